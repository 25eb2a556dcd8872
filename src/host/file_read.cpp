/*
 * Loads a whole regular file into memory within a byte limit, or throws a reason worded for the
 * user. Kind and size are checked by path and again on the open descriptor, since the name may
 * lead elsewhere by then. The loop then reads until the end is reported, growing the buffer for a
 * longer file and trimming it for a shorter one.
 */
#include "host/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "host/system_errors.h"

namespace sp {

namespace {

[[noreturn]] void Refuse(const std::string& reason) { throw FileRefused{reason}; }

// What a file that is not a regular file is, said to the user.
std::string KindRefusal(mode_t mode) {
  if (S_ISDIR(mode)) return "这是一个文件夹，不是文件。";
  if (S_ISFIFO(mode)) return "这是一个管道（FIFO），不是普通文件，不能读取。";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "这是一个设备，不是普通文件，不能读取。";
  if (S_ISSOCK(mode)) return "这是一个套接字，不是普通文件，不能读取。";
  return "这不是普通文件，不能读取。";
}

// Closes the file on each way out of the reader, including throws from Refuse. Copying is deleted
// because two owners would close one descriptor twice.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string ByteSizeText(std::uintmax_t bytes) {
  constexpr std::uintmax_t kMiB = 1024 * 1024, kGiB = kMiB * 1024;
  // Gigabytes are used for exact multiples only: 1.5 GiB reads as 1536 MB. Smaller units round
  // down, so 1536 bytes read as 1 KB.
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GB";
  if (bytes >= kMiB) return std::to_string(bytes / kMiB) + " MB";
  if (bytes >= 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes) + " 字节";
}

std::string ReadRegularFile(const std::string& path, std::uintmax_t maxBytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    if (err == ENOENT) Refuse("文件不存在。");
    if (err == ELOOP) Refuse("路径中的符号链接形成了循环，找不到文件。");
    Refuse("无法访问文件：" + SystemErrorText(err) + "。");
  }
  if (!S_ISREG(st.st_mode)) Refuse(KindRefusal(st.st_mode));
  auto tooLarge = [&] { Refuse("文件太大（超过 " + ByteSizeText(maxBytes) + "），不能读取。"); };
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) tooLarge();

  // Opened without waiting (a name swapped for a FIFO in between must not block) and checked
  // again through the descriptor, which is what is read.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    int err = errno;
    if (err == ELOOP) Refuse("路径中的符号链接形成了循环，找不到文件。");
    Refuse("无法读取文件：" + SystemErrorText(err) + "。");
  }
  if (::fstat(fd.get(), &st) != 0) Refuse("无法读取文件：" + SystemErrorText(errno) + "。");
  if (!S_ISREG(st.st_mode)) Refuse(KindRefusal(st.st_mode));
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) tooLarge();

  std::string content;
  content.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  for (;;) {
    // A file that grew since it was measured is read on, up to the limit.
    if (done == content.size()) {
      if (content.size() >= maxBytes) {
        // A full buffer at the limit may hold the whole file or the start of a longer one; one
        // more byte tells them apart.
        char probe;
        ssize_t n = ::read(fd.get(), &probe, 1);
        if (n > 0) tooLarge();
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Refuse("读取文件时出错：" + SystemErrorText(errno) + "。");
        break;
      }
      // Below the limit, even an unchanged file grows the buffer once, because only a read
      // returning 0 shows the end. A 10 KiB file gets 74 KiB, a 100 KiB one 200 KiB, capped at
      // maxBytes.
      std::uintmax_t grow = std::max<std::uintmax_t>(content.size(), 64 * 1024);
      content.resize(
          static_cast<size_t>(std::min<std::uintmax_t>(content.size() + grow, maxBytes)));
    }
    ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Refuse("读取文件时出错：" + SystemErrorText(errno) + "。");
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  content.resize(done);
  return content;
}

}  // namespace sp
