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
  static void Opened(SaveBuffers* b, FILE* f) {
    if (b) b->files_.push_back(f);
  }
  static void Closed(SaveBuffers* b, FILE* f) {
    if (b) std::erase(b->files_, f);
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

namespace {

// The bytes of one temporary file, in pieces that are never moved: a worksheet's rows make
// tens of megabytes, which one growing string copied again at every doubling (and whose fresh
// pages the kernel zeroed each time). The first pieces are small, for the many small parts;
// large pieces lie on huge pages.
class Chunks {
 public:
  Chunks() = default;
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  ~Chunks() {
    for (char* c : pieces_) std::free(c);
  }

  size_t Size() const { return size_; }

  // Writes `n` bytes at `at` (past the end: the gap reads as NUL bytes). False when memory ran
  // out; what was there stays.
  bool Write(size_t at, const char* in, size_t n) {
    if (at + n > Capacity() && !Reserve(at + n)) return false;
    if (at > size_) Fill(size_, at - size_);
    Copy(at, n, [&](char* piece, size_t len) {
      std::memcpy(piece, in, len);
      in += len;
    });
    size_ = std::max(size_, at + n);
    return true;
  }

  // Reads up to `n` bytes from `at`; how many were read.
  size_t Read(size_t at, char* out, size_t n) const {
    if (at >= size_) return 0;
    n = std::min(n, size_ - at);
    const_cast<Chunks*>(this)->Copy(at, n, [&](char* piece, size_t len) {
      std::memcpy(out, piece, len);
      out += len;
    });
    return n;
  }

  bool Contains(char c) const {
    for (size_t i = 0; i < pieces_.size(); ++i) {
      size_t begin = starts_[i];
      if (begin >= size_) break;
      if (std::memchr(pieces_[i], c, std::min(PieceSize(i), size_ - begin))) return true;
    }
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
  static constexpr size_t kLargest = size_t{4} << 20;
  static constexpr size_t kHuge = size_t{2} << 20;

  size_t PieceSize(size_t i) const { return std::min(kFirst << std::min<size_t>(i, 16), kLargest); }
  size_t Capacity() const {
    return pieces_.empty() ? 0 : starts_.back() + PieceSize(pieces_.size() - 1);
  }

  bool Reserve(size_t bytes) {
    while (Capacity() < bytes) {
      size_t i = pieces_.size();
      size_t size = PieceSize(i);
      void* piece = size >= kHuge ? std::aligned_alloc(kHuge, size) : std::malloc(size);
      if (!piece) return false;
#ifdef MADV_HUGEPAGE
      if (size >= kHuge) madvise(piece, size, MADV_HUGEPAGE);
#endif
      starts_.push_back(Capacity());
      pieces_.push_back(static_cast<char*>(piece));
    }
    return true;
  }

  void Fill(size_t at, size_t n) {
    Copy(at, n, [](char* piece, size_t len) { std::memset(piece, 0, len); });
  }

  // Calls f(piece, length) for the stretches of the pieces that [at, at + n) covers, in order.
  template <typename F>
  void Copy(size_t at, size_t n, F&& f) {
    size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) -
                                   starts_.begin()) -
               1;
    while (n > 0) {
      size_t offset = at - starts_[i];
      size_t len = std::min(n, PieceSize(i) - offset);
      f(pieces_[i] + offset, len);
      at += len;
      n -= len;
      ++i;
    }
  }

  std::vector<char*> pieces_;
  std::vector<size_t> starts_;  // where each piece begins in the file
  size_t size_ = 0;
};

// One temporary file: bytes and a position.
struct Buffer {
  SaveBuffers* owner;
  FILE* file = nullptr;
  Chunks bytes;
  size_t pos = 0;
  bool resolved = false;  // stand-ins replaced
};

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

ssize_t BufferRead(void* cookie, char* out, size_t size) {
  auto* b = static_cast<Buffer*>(cookie);
  if (!Resolve(b)) return -1;
  size_t n = b->bytes.Read(b->pos, out, size);
  b->pos += n;
  return static_cast<ssize_t>(n);
}

ssize_t BufferWrite(void* cookie, const char* in, size_t size) {
  auto* b = static_cast<Buffer*>(cookie);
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

SaveBuffers::SaveBuffers() : previous_(t_buffers) { t_buffers = this; }
SaveBuffers::~SaveBuffers() {
  // Closing takes each buffer off the list.
  while (!files_.empty()) fclose(files_.back());
  t_buffers = previous_;
}

}  // namespace sp::io

extern "C" FILE* lxw_tmpfile(char* tmpdir) {
  using Fn = FILE* (*)(char*);
  sp::io::SaveBuffers* owner = sp::io::t_buffers;
  if (!owner) {
    static const Fn library = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "lxw_tmpfile"));
    return library ? library(tmpdir) : nullptr;
  }
  auto* b = new (std::nothrow) sp::io::Buffer{owner, nullptr, {}, 0};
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
  sp::io::SaveBufferAccess::Opened(owner, f);
  return f;
}
