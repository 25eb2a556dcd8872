#pragma once
// Where libxlsxwriter keeps the parts of a workbook while it writes it. See save_buffers.cpp.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sp::io {

class SaveSlabs;
struct SaveBufferFile;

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

  // Says that the library reads the buffer `file` once, from its start to its end, and then
  // closes it, as it reads a worksheet's row buffer when it assembles the sheet's part: its
  // memory is then given back as it is read, for the part being written from it. Reading or
  // writing what was read before fails (and the save with it).
  void DrainOnRead(FILE* file);

 private:
  friend struct SaveBufferAccess;
  SaveBuffers* previous_;
  bool failed_ = false;
  // Memory for the pieces of large buffers, used again once a buffer gives it back.
  std::unique_ptr<SaveSlabs> slabs_;
  // The buffers open now, with their state. A save given up part of the way frees the
  // library's workbook, which does not close the worksheets' row buffers: they are closed when
  // the save ends.
  std::vector<std::pair<FILE*, SaveBufferFile*>> files_;
  std::vector<std::pair<std::string, std::string>> standIns_;  // stand-in -> escaped value
};

}  // namespace sp::io
