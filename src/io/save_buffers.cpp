// libxlsxwriter writes every part of a workbook (and, in its constant-memory mode, every
// worksheet's rows) to a temporary file of its own, made by lxw_tmpfile() in the temporary
// folder, and it does not check those writes: a full temporary folder gave a package of empty
// parts reported as saved, and each worksheet kept a file open until the end, so that a
// workbook of more sheets than the open-file limit could not be saved at all.
//
// This definition of lxw_tmpfile stands in front of the library's own (the library calls it
// through its procedure linkage table, which reaches the first definition the dynamic linker
// finds) and, while a SaveBuffers object lives, answers with a stream kept in memory whose
// failed writes are recorded. Outside a save it hands the call on to the library.

#include "io/save_buffers.h"

#include <dlfcn.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace sp::io {

namespace {
thread_local SaveBuffers* t_buffers = nullptr;
}

struct SaveBufferAccess {
  static void Fail(SaveBuffers* b) {
    if (b) b->failed_ = true;
  }
  static SaveSlabs& Slabs(SaveBuffers* b) { return *b->slabs_; }
  static bool Opened(SaveBuffers* b, FILE* f, SaveBufferFile* file) {
    try {
      b->files_.emplace_back(f, file);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  static void Closed(SaveBuffers* b, FILE* f) {
    std::erase_if(b->files_, [f](const auto& open) { return open.first == f; });
  }
  static const std::vector<std::pair<std::string, std::string>>* StandIns(SaveBuffers* b) {
    return b && !b->standIns_.empty() ? &b->standIns_ : nullptr;
  }
};

std::string SaveBuffers::StandIn(const std::string& value) {
  // Control characters never reach the library's attributes otherwise: the stand-in cannot be
  // met in anything else it writes.
  std::string token = "\x01sp" + std::to_string(standIns_.size()) + "\x01";
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  standIns_.emplace_back(token, std::move(escaped));
  return token;
}

// Memory for the large pieces of the buffers: slabs of 64 KB cut from blocks of 2 MB that lie on
// huge pages (a worksheet's rows make tens of megabytes, and memory touched for the first time
// costs the kernel a fault and a cleared page). A slab given back is used again before a block is
// cut further: the part assembled from a worksheet's rows takes the slabs of the rows already read
// (see SaveBuffers::DrainOnRead), and each part takes those of the parts written before it.
class SaveSlabs {
 public:
  static constexpr size_t kSlab = size_t{64} << 10;
  static constexpr size_t kBlock = size_t{2} << 20;

  SaveSlabs() = default;
  SaveSlabs(const SaveSlabs&) = delete;
  SaveSlabs& operator=(const SaveSlabs&) = delete;
  ~SaveSlabs() {
    for (char* b : blocks_) std::free(b);
  }

  // A slab, or null when memory ran out.
  char* Take() {
    if (!free_.empty()) {
      char* s = free_.back();
      free_.pop_back();
      return s;
    }
    if (left_ == 0) {
      constexpr size_t kPerBlock = kBlock / kSlab;
      try {
        if (blocks_.size() == blocks_.capacity()) blocks_.reserve(blocks_.size() * 2 + 4);
        // Room for every slab to come back without allocating.
        free_.reserve(blocks_.capacity() * kPerBlock);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
      void* block = std::aligned_alloc(kBlock, kBlock);
      if (!block) return nullptr;
#ifdef MADV_HUGEPAGE
      madvise(block, kBlock, MADV_HUGEPAGE);
#endif
      blocks_.push_back(static_cast<char*>(block));
      next_ = static_cast<char*>(block);
      left_ = kPerBlock;
    }
    --left_;
    char* s = next_;
    next_ += kSlab;
    return s;
  }

  void Give(char* slab) noexcept { free_.push_back(slab); }  // never grows (see Take)

 private:
  std::vector<char*> blocks_;
  std::vector<char*> free_;
  char* next_ = nullptr;
  size_t left_ = 0;  // slabs not yet cut from the newest block
};

namespace {

// The bytes of one temporary file, in pieces that are never moved (one growing string was
// copied again at every doubling): four small pieces of 4 to 32 KB for the many small parts,
// then slabs. Pieces before the point up to which the file was released have been given back.
class Chunks {
 public:
  explicit Chunks(SaveSlabs& slabs) : slabs_(slabs) {}
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  ~Chunks() {
    for (size_t i = 0; i < pieces_.size(); ++i) Drop(i);
  }

  size_t Size() const { return size_; }
  // Bytes before this point have been given back.
  size_t Released() const { return Start(released_); }

  // Writes `n` bytes at `at` (past the end: the gap reads as NUL bytes). False when memory ran
  // out or `at` lies in what was released; what was there stays.
  bool Write(size_t at, const char* in, size_t n) {
    if (at < Released()) return false;
    if (at + n > Capacity() && !Reserve(at + n)) return false;
    if (at > size_) Fill(size_, at - size_);
    Copy(at, n, [&](char* piece, size_t len) {
      std::memcpy(piece, in, len);
      in += len;
    });
    size_ = std::max(size_, at + n);
    return true;
  }

  // Reads up to `n` bytes from `at` (not in what was released); how many were read.
  size_t Read(size_t at, char* out, size_t n) const {
    if (at >= size_) return 0;
    n = std::min(n, size_ - at);
    const_cast<Chunks*>(this)->Copy(at, n, [&](char* piece, size_t len) {
      std::memcpy(out, piece, len);
      out += len;
    });
    return n;
  }

  // Gives back the pieces that lie wholly before `at`.
  void Release(size_t at) {
    while (released_ < pieces_.size() && Start(released_ + 1) <= at) Drop(released_++);
  }

  bool Contains(char c) const {
    for (size_t i = released_; i < pieces_.size() && Start(i) < size_; ++i)
      if (std::memchr(pieces_[i], c, std::min(PieceSize(i), size_ - Start(i)))) return true;
    return false;
  }

  std::string Flat() const {
    std::string out(size_, '\0');
    Read(0, out.data(), size_);
    return out;
  }

  bool Assign(const std::string& bytes) {
    size_ = 0;
    return Write(0, bytes.data(), bytes.size());
  }

 private:
  static constexpr size_t kFirst = size_t{4} << 10;
  static constexpr size_t kSmall = 4;                 // pieces before the slabs
  static constexpr size_t kSmallBytes = kFirst * 15;  // 4 + 8 + 16 + 32 KB
  static_assert(kFirst << kSmall == SaveSlabs::kSlab);

  static size_t PieceSize(size_t i) { return i < kSmall ? kFirst << i : SaveSlabs::kSlab; }
  // Where piece i begins in the file.
  static size_t Start(size_t i) {
    return i <= kSmall ? kFirst * ((size_t{1} << i) - 1)
                       : kSmallBytes + (i - kSmall) * SaveSlabs::kSlab;
  }
  // The piece holding byte `at`.
  static size_t PieceOf(size_t at) {
    if (at >= kSmallBytes) return kSmall + (at - kSmallBytes) / SaveSlabs::kSlab;
    size_t i = 0;
    while (Start(i + 1) <= at) ++i;
    return i;
  }
  size_t Capacity() const { return Start(pieces_.size()); }

  bool Reserve(size_t bytes) {
    while (Capacity() < bytes) {
      size_t i = pieces_.size();
      try {
        pieces_.reserve(i + 1);
      } catch (const std::bad_alloc&) {
        return false;
      }
      char* piece = i < kSmall ? static_cast<char*>(std::malloc(PieceSize(i))) : slabs_.Take();
      if (!piece) return false;
      pieces_.push_back(piece);
    }
    return true;
  }

  void Drop(size_t i) {
    if (!pieces_[i]) return;
    if (i < kSmall)
      std::free(pieces_[i]);
    else
      slabs_.Give(pieces_[i]);
    pieces_[i] = nullptr;
  }

  void Fill(size_t at, size_t n) {
    Copy(at, n, [](char* piece, size_t len) { std::memset(piece, 0, len); });
  }

  // Calls f(piece, length) for the stretches of the pieces that [at, at + n) covers, in order.
  template <typename F>
  void Copy(size_t at, size_t n, F&& f) {
    for (size_t i = PieceOf(at); n > 0; ++i) {
      size_t offset = at - Start(i);
      size_t len = std::min(n, PieceSize(i) - offset);
      f(pieces_[i] + offset, len);
      at += len;
      n -= len;
    }
  }

  SaveSlabs& slabs_;
  std::vector<char*> pieces_;
  size_t released_ = 0;  // pieces given back, from the first
  size_t size_ = 0;
};

}  // namespace

// One temporary file: bytes and a position.
struct SaveBufferFile {
  SaveBufferFile(SaveBuffers* o, SaveSlabs& slabs) : owner(o), bytes(slabs) {}
  SaveBuffers* owner;
  FILE* file = nullptr;
  Chunks bytes;
  size_t pos = 0;
  bool resolved = false;  // stand-ins replaced
  bool drain = false;     // given back as it is read
};

namespace {

using Buffer = SaveBufferFile;

// Replaces the stand-ins in what was written, once, before the library reads it back or asks
// for its size.
bool Resolve(Buffer* b) {
  if (b->resolved) return true;
  b->resolved = true;
  const auto* standIns = SaveBufferAccess::StandIns(b->owner);
  if (!standIns || !b->bytes.Contains('\x01')) return true;
  try {
    std::string flat = b->bytes.Flat();
    for (const auto& [token, value] : *standIns)
      for (size_t at = flat.find(token); at != std::string::npos;
           at = flat.find(token, at + value.size()))
        flat.replace(at, token.size(), value);
    if (!b->bytes.Assign(flat)) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    SaveBufferAccess::Fail(b->owner);
    errno = ENOMEM;
    return false;
  }
  return true;
}

// Reading or writing what a drained buffer gave back: the library did not read the buffer as
// SaveBuffers::DrainOnRead says.
ssize_t Gone(Buffer* b) {
  SaveBufferAccess::Fail(b->owner);
  errno = EINVAL;
  return -1;
}

ssize_t BufferRead(void* cookie, char* out, size_t size) {
  auto* b = static_cast<Buffer*>(cookie);
  if (!Resolve(b)) return -1;
  if (b->pos < b->bytes.Released()) return Gone(b);
  size_t n = b->bytes.Read(b->pos, out, size);
  b->pos += n;
  if (b->drain) b->bytes.Release(b->pos);
  return static_cast<ssize_t>(n);
}

ssize_t BufferWrite(void* cookie, const char* in, size_t size) {
  auto* b = static_cast<Buffer*>(cookie);
  if (b->pos < b->bytes.Released()) return Gone(b);
  if (!b->bytes.Write(b->pos, in, size)) {
    SaveBufferAccess::Fail(b->owner);
    errno = ENOMEM;
    return -1;
  }
  b->pos += size;
  return static_cast<ssize_t>(size);
}

int BufferSeek(void* cookie, off64_t* offset, int whence) {
  auto* b = static_cast<Buffer*>(cookie);
  if (whence == SEEK_END && !Resolve(b)) return -1;
  off64_t base = whence == SEEK_SET   ? 0
                 : whence == SEEK_CUR ? static_cast<off64_t>(b->pos)
                 : whence == SEEK_END ? static_cast<off64_t>(b->bytes.Size())
                                      : -1;
  if (base < 0 || base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  b->pos = static_cast<size_t>(base + *offset);
  *offset = static_cast<off64_t>(b->pos);
  return 0;
}

int BufferClose(void* cookie) {
  auto* b = static_cast<Buffer*>(cookie);
  SaveBufferAccess::Closed(b->owner, b->file);
  delete b;
  return 0;
}

}  // namespace

SaveBuffers::SaveBuffers() : previous_(t_buffers), slabs_(std::make_unique<SaveSlabs>()) {
  t_buffers = this;
}

SaveBuffers::~SaveBuffers() {
  // Closing takes each buffer off the list (and gives its slabs back before they go).
  while (!files_.empty()) fclose(files_.back().first);
  t_buffers = previous_;
}

void SaveBuffers::DrainOnRead(FILE* file) {
  for (auto& [f, buffer] : files_)
    if (f == file) buffer->drain = true;
}

}  // namespace sp::io

extern "C" FILE* lxw_tmpfile(char* tmpdir) {
  using Fn = FILE* (*)(char*);
  sp::io::SaveBuffers* owner = sp::io::t_buffers;
  if (!owner) {
    static const Fn library = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "lxw_tmpfile"));
    return library ? library(tmpdir) : nullptr;
  }
  auto* b =
      new (std::nothrow) sp::io::SaveBufferFile(owner, sp::io::SaveBufferAccess::Slabs(owner));
  if (!b) {
    sp::io::SaveBufferAccess::Fail(owner);
    return nullptr;
  }
  cookie_io_functions_t io{sp::io::BufferRead, sp::io::BufferWrite, sp::io::BufferSeek,
                           sp::io::BufferClose};
  FILE* f = fopencookie(b, "w+", io);
  if (!f) {
    delete b;
    sp::io::SaveBufferAccess::Fail(owner);
    return nullptr;
  }
  b->file = f;
  if (!sp::io::SaveBufferAccess::Opened(owner, f, b)) {
    fclose(f);
    sp::io::SaveBufferAccess::Fail(owner);
    return nullptr;
  }
  return f;
}
