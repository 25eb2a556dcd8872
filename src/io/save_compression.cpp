// The compression level of saved workbooks.
//
// libxlsxwriter compresses the parts of an .xlsx with zlib's default level (6) and has no
// setting for it; at that level compression takes about half the time of a save. This
// definition of zlib's deflateInit2_ stands in front of zlib's own (the library's calls reach
// the first definition the dynamic linker finds) and, only while a save asks for it, lowers
// the default level before handing the call on to zlib.

#include "io/save_compression.h"

#include <dlfcn.h>
#include <zlib.h>

namespace sp::io {

namespace {
thread_local int t_level = Z_DEFAULT_COMPRESSION;
}

SaveCompression::SaveCompression(int level) : previous_(t_level) { t_level = level; }
SaveCompression::~SaveCompression() { t_level = previous_; }

}  // namespace sp::io

extern "C" int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel,
                             int strategy, const char* version, int stream_size) {
  using Fn = int (*)(z_streamp, int, int, int, int, int, const char*, int);
  static const Fn zlib = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "deflateInit2_"));
  if (!zlib) return Z_VERSION_ERROR;
  if (level == Z_DEFAULT_COMPRESSION) level = sp::io::t_level;
  return zlib(strm, level, method, windowBits, memLevel, strategy, version, stream_size);
}
