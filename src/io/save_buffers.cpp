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
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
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

// One temporary file: bytes and a position.
struct Buffer {
  SaveBuffers* owner;
  FILE* file = nullptr;
  std::string bytes;
  size_t pos = 0;
  bool resolved = false;  // stand-ins replaced
};

// Replaces the stand-ins in what was written, once, before the library reads it back or asks
// for its size.
bool Resolve(Buffer* b) {
  if (b->resolved) return true;
  b->resolved = true;
  const auto* standIns = SaveBufferAccess::StandIns(b->owner);
  if (!standIns || b->bytes.find('\x01') == std::string::npos) return true;
  try {
    for (const auto& [token, value] : *standIns)
      for (size_t at = b->bytes.find(token); at != std::string::npos;
           at = b->bytes.find(token, at + value.size()))
        b->bytes.replace(at, token.size(), value);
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
  size_t n = b->pos < b->bytes.size() ? std::min(size, b->bytes.size() - b->pos) : 0;
  std::memcpy(out, b->bytes.data() + b->pos, n);
  b->pos += n;
  return static_cast<ssize_t>(n);
}

ssize_t BufferWrite(void* cookie, const char* in, size_t size) {
  auto* b = static_cast<Buffer*>(cookie);
  try {
    if (b->pos > b->bytes.size()) b->bytes.resize(b->pos, '\0');
    size_t over = std::min(size, b->bytes.size() - b->pos);
    b->bytes.replace(b->pos, over, in, size);
  } catch (const std::bad_alloc&) {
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
                 : whence == SEEK_END ? static_cast<off64_t>(b->bytes.size())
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
