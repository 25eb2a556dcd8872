#pragma once
// The zlib compression level used by saves while an object of this class lives (on this
// thread). See save_compression.cpp.

namespace sp::io {

class SaveCompression {
 public:
  explicit SaveCompression(int level);
  ~SaveCompression();
  SaveCompression(const SaveCompression&) = delete;
  SaveCompression& operator=(const SaveCompression&) = delete;

 private:
  int previous_;
};

}  // namespace sp::io
