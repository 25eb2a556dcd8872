#include "io/quiet_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace sp::io {

namespace {

void FlushAll() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

}  // namespace

LibraryOutputSilenced::LibraryOutputSilenced() {
  // What was written before belongs to the user and goes out first.
  FlushAll();
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  for (int i = 0; i < 2; ++i) {
    int fd = STDOUT_FILENO + i;
    saved_[i] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (saved_[i] >= 0 && ::dup2(null, fd) < 0) {
      ::close(saved_[i]);
      saved_[i] = -1;
    }
  }
  ::close(null);
}

LibraryOutputSilenced::~LibraryOutputSilenced() {
  // Whatever the libraries left in the buffers is dropped with the rest.
  FlushAll();
  for (int i = 0; i < 2; ++i) {
    if (saved_[i] < 0) continue;
    ::dup2(saved_[i], STDOUT_FILENO + i);
    ::close(saved_[i]);
  }
}

}  // namespace sp::io
