/*
 * Keeps the sink in one atomic pointer, so `set_sink` and `emit` can run on different threads
 * without a lock.
 */
#include <atomic>
#include <zembu_grpc/log.hpp>

namespace zembu_grpc::log {

namespace {
std::atomic<Sink> installed{nullptr};
}

void set_sink(Sink sink) {
  installed.store(sink, std::memory_order_release);
}

void emit(Level level, std::string_view target, std::string_view message) {
  if (Sink sink = installed.load(std::memory_order_acquire)) sink(level, target, message);
}

}  // namespace zembu_grpc::log
