// The event engine the gRPC runtime runs its tasks and timers on in this program. The runtime's own
// engine starts a thread per processor and a timer thread the first time a channel opens; on
// machines where starting a thread is slow, that alone took longer than the rest of a call. What
// the runtime hands its engine here is a few short tasks and timers, which two threads run as well:
// one can wait on a blocking task (a name lookup) while the other keeps the timers going. They start
// with the first task, and a short command's channel often never hands over one.
//
// Connections, listeners and name lookups stay with the runtime's own transport: the runtime this
// was written against never asks an engine for them. Should a later one ask, the program stops,
// naming the call: answering with an error would fail every gRPC call, and the operations would
// go over REST without a word.
#pragma once

#include <grpc/event_engine/event_engine.h>

#include <memory>

namespace zembu_common::ai::rpc {

class WorkerEventEngine final : public grpc_event_engine::experimental::EventEngine {
 public:
  /// Threads that run the engine's tasks.
  static constexpr int kWorkers = 2;

  WorkerEventEngine();
  /// Stops the workers: tasks not yet run are dropped (the runtime leaves none behind). Safe on a
  /// worker, which then ends once its task has returned.
  ~WorkerEventEngine() override;

  bool IsWorkerThread() override;
  /// Never asked for: stops the program.
  std::unique_ptr<DNSResolver> GetDNSResolver(const DNSResolver::ResolverOptions& options) override;
  void Run(Closure* closure) override;
  void Run(absl::AnyInvocable<void()> closure) override;
  TaskHandle RunAfter(Duration when, Closure* closure) override;
  TaskHandle RunAfter(Duration when, absl::AnyInvocable<void()> closure) override;
  bool Cancel(TaskHandle handle) override;

  /// These two are never asked for: each stops the program.
  absl::StatusOr<std::unique_ptr<Listener>> CreateListener(
      Listener::AcceptCallback on_accept, absl::AnyInvocable<void(absl::Status)> on_shutdown,
      const grpc_event_engine::experimental::EndpointConfig& config,
      std::unique_ptr<grpc_event_engine::experimental::MemoryAllocatorFactory> memory_allocator_factory)
      override;
  ConnectionHandle Connect(OnConnectCallback on_connect, const ResolvedAddress& addr,
                           const grpc_event_engine::experimental::EndpointConfig& args,
                           grpc_event_engine::experimental::MemoryAllocator memory_allocator,
                           Duration timeout) override;
  bool CancelConnect(ConnectionHandle handle) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zembu_common::ai::rpc
