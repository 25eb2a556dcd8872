#pragma once
// Reading a file the user named. Only a regular file is read: a FIFO, a device, a folder or a
// name whose symbolic links loop is refused before a byte is read (a FIFO would wait for a
// writer forever, /dev/zero never ends).

#include <cstdint>
#include <string>

namespace sp {

// Why a file was not read, in Chinese, without the file name ("这是一个设备，不是文件。").
struct FileRefused {
  std::string reason;
};

// The whole content of the regular file `path`, at most `maxBytes` long. Raises FileRefused.
std::string ReadRegularFile(const std::string& path, std::uintmax_t maxBytes);

// "12 MB", "3 GB": a byte limit as the user reads it.
std::string ByteSizeText(std::uintmax_t bytes);

}  // namespace sp
