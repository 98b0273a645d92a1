// A log subscriber for tests that keeps every line it is given, for the life of the fixture (the
// test links the library whose log it captures).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <zembu_common/log/subscriber.hpp>

namespace zembu::testing {

using zembu_common::log::LineWriter;
using zembu_common::log::Options;
using zembu_common::log::ScopedSubscriber;

/// Lines written by a subscriber, shared with the writer that fills them.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
};

class CaptureWriter final : public LineWriter {
 public:
  explicit CaptureWriter(std::shared_ptr<Lines> lines) : lines_(std::move(lines)) {}
  void write(std::string_view line) override {
    const std::lock_guard lock(lines_->mutex);
    lines_->lines.emplace_back(line);
  }

 private:
  std::shared_ptr<Lines> lines_;
};

/// Makes a capturing subscriber with `options` the process's for the fixture's life.
class CapturedLog {
 public:
  explicit CapturedLog(Options options)
      : lines_(std::make_shared<Lines>()), guard_(std::make_unique<CaptureWriter>(lines_), options) {}

  /// The lines written so far, in order.
  std::vector<std::string> lines() const {
    const std::lock_guard lock(lines_->mutex);
    return lines_->lines;
  }

 private:
  std::shared_ptr<Lines> lines_;
  ScopedSubscriber guard_;
};

}  // namespace zembu::testing
