#pragma once
// The file-format libraries print their own diagnostics (English, to standard output and
// standard error); the user sees one Chinese message per failure instead. While an object of
// this class lives, whatever the process writes to standard output and standard error is
// dropped.

namespace sp::io {

class LibraryOutputSilenced {
 public:
  LibraryOutputSilenced();
  ~LibraryOutputSilenced();
  LibraryOutputSilenced(const LibraryOutputSilenced&) = delete;
  LibraryOutputSilenced& operator=(const LibraryOutputSilenced&) = delete;

 private:
  int saved_[2] = {-1, -1};  // the original standard output and standard error
};

}  // namespace sp::io
