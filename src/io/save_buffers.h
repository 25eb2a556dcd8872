#pragma once
// Where libxlsxwriter keeps the parts of a workbook while it writes it. See save_buffers.cpp.

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace sp::io {

// While an object of this class lives (on this thread), the library's temporary files are
// buffers in memory: they take no file descriptor and no space in the temporary folder, and
// every write to them is checked.
class SaveBuffers {
 public:
  SaveBuffers();
  ~SaveBuffers();
  SaveBuffers(const SaveBuffers&) = delete;
  SaveBuffers& operator=(const SaveBuffers&) = delete;

  // True when some write to a buffer failed (memory ran out): what the library wrote is then
  // incomplete, whatever it reports.
  bool Failed() const { return failed_; }
  // How many buffers the library has opened and not yet closed.
  int Open() const { return static_cast<int>(files_.size()); }

  // A short stand-in for an attribute value that the library cannot take whole (it cuts number
  // formats at 127 bytes): the library writes the stand-in, and a buffer read back after that
  // holds `value` (escaped for an XML attribute) in its place.
  std::string StandIn(const std::string& value);

 private:
  friend struct SaveBufferAccess;
  SaveBuffers* previous_;
  bool failed_ = false;
  // The buffers open now. A save given up part of the way frees the library's workbook, which
  // does not close the worksheets' row buffers: they are closed when the save ends.
  std::vector<FILE*> files_;
  std::vector<std::pair<std::string, std::string>> standIns_;  // stand-in -> escaped value
};

}  // namespace sp::io
