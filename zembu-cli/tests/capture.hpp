// Redirects one of the process's file descriptors into a temporary file for the life of the object.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace zembu::testing {

/// A success line as the printer writes it on standard output with colour off.
inline std::string success_line(std::string_view text) {
  return std::string(text) + "\n";
}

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

/// What a call wrote on standard output and standard error, and the text of the error it returned
/// (empty on success).
struct Outcome {
  std::string out, err, error;
  bool operator==(const Outcome&) const = default;
  friend void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{out: \"" << o.out << "\", err: \"" << o.err << "\", error: \"" << o.error << "\"}";
  }
};

template <class Call>
Outcome outcome_of(Call&& call) {
  CaptureFd out(1);
  CaptureFd err(2);
  const auto result = std::forward<Call>(call)();
  std::string printed = out.text();
  std::string warned = err.text();
  return {std::move(printed), std::move(warned), result ? "" : result.error().text()};
}

}  // namespace zembu::testing
