// Redirects one of the process's file descriptors into a temporary file for the life of the object.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace zembu::testing {

class CaptureFd {
 public:
  /// Sends `fd` (and its stdio stream, if any, once flushed) to a temporary file.
  explicit CaptureFd(int fd, const char* target = nullptr) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = dup(fd);
    file_ = target ? std::fopen(target, "w") : std::tmpfile();
    dup2(fileno(file_), fd);
  }
  ~CaptureFd() { restore(); }

  /// Puts the descriptor back and returns everything written to it.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }

  int fd_;
  int saved_ = -1;
  std::FILE* file_;
};

}  // namespace zembu::testing
