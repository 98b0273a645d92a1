// The user's browser, started on a login page: the program named by $BROWSER, else xdg-open, given
// the page's address as its one argument, never through a shell.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <zembu/utils/error.hpp>

namespace zembu::command::auth {

class Browser {
 public:
  /// Starts the browser on `url`, its standard streams on /dev/null; UserInput when it cannot be
  /// started.
  static std::expected<Browser, utils::error::Error> open(const std::string& url);
  Browser(Browser&& other) noexcept;
  Browser& operator=(Browser&&) = delete;
  /// Collects the browser's exit if it has ended; a browser still running is left to run.
  ~Browser();

  /// UserInput once the browser has ended other than with status 0; nothing while it runs or after
  /// it ended well (an opener hands the page on and leaves).
  std::expected<void, utils::error::Error> check();

 private:
  explicit Browser(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
  bool ended_ = false;
};

}  // namespace zembu::command::auth
