// The libgit2 side of a git transport that runs one git command on its server over one connection
// and talks the smart protocol on it (SSH, the git daemon's protocol): a smart subtransport whose
// stream is that connection, the command started for the listing going on with the transfer.
//
// A transport supplies a Connection: made by `Connection::open(owner, url, program)`, answering the
// connection with `program` (git-upload-pack, git-receive-pack) running on the repository of `url`,
// and reading (`read(buffer, size)`, up to size bytes, none at the end) and writing (`write(data)`)
// its output and input, each step a command_stream::Step.
#pragma once

#include <git2/errors.h>
#include <git2/sys/transport.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <zembu_common/data/git/handles.hpp>
#include <zembu_common/data/git/pkt_meter.hpp>
#include <zembu_common/utils/answer_pace.hpp>

namespace zembu_common::data::git::command_stream {

/// A failure of a transport: libgit2's code for it and its text.
struct Failed {
  int code = GIT_ERROR;
  std::string text;
};
template <class T>
using Step = std::expected<T, Failed>;

/// The meter of the output of `program` on the server named `server`: its parts from the ref
/// advertisement on, each with its bounds.
inline PktMeter output_parts(std::string server, std::string_view program) {
  return PktMeter(
      std::move(server),
      program == "git-upload-pack" ? PktMeter::Service::upload_pack : PktMeter::Service::receive_pack,
      GitPart::advertisement);
}

/// `rule` judging silence alone: the output's parts have their floors in the pkt-line meter.
inline utils::answer_pace::Rule silence_only(utils::answer_pace::Rule rule) {
  rule.per_second = 0;
  return rule;
}

/// The smart transport over connections of type `Connection`, whose failures libgit2 files under
/// `error_class`.
template <class Connection, int error_class>
class Transport {
 public:
  /// The callback git_transport_register takes.
  static int make(git_transport** out, git_remote* owner, void*) {
    return git_transport_smart(out, owner, &kDefinition);
  }

 private:
  struct Subtransport;
  struct Stream {
    git_smart_subtransport_stream parent;
    Subtransport* owner;
    std::unique_ptr<Connection> connection;
  };
  struct Subtransport {
    git_smart_subtransport parent;
    git_transport* owner;
    Stream* current;
  };

  /// Hands `failed` to libgit2 as its last error: the code to return.
  static int report(const Failed& failed) {
    git_error_set_str(error_class, failed.text.c_str());
    return failed.code;
  }

  static int read(git_smart_subtransport_stream* base, char* buffer, size_t size, size_t* bytes_read) {
    auto* stream = reinterpret_cast<Stream*>(base);
    *bytes_read = 0;
    auto got = stream->connection->read(buffer, size);
    if (!got) return report(got.error());
    *bytes_read = *got;
    return transported();
  }

  static int write(git_smart_subtransport_stream* base, const char* buffer, size_t length) {
    auto* stream = reinterpret_cast<Stream*>(base);
    if (auto put = stream->connection->write(std::string_view(buffer, length)); !put)
      return report(put.error());
    return 0;
  }

  static void free_stream(git_smart_subtransport_stream* base) {
    auto* stream = reinterpret_cast<Stream*>(base);
    if (stream->owner->current == stream) stream->owner->current = nullptr;
    delete stream;
  }

  static int action(git_smart_subtransport_stream** out, git_smart_subtransport* base, const char* url,
                    git_smart_service_t service) {
    auto* self = reinterpret_cast<Subtransport*>(base);
    *out = nullptr;
    if (service == GIT_SERVICE_UPLOADPACK || service == GIT_SERVICE_RECEIVEPACK) {
      // The command started for the listing goes on with the transfer.
      if (self->current == nullptr) {
        git_error_set_str(GIT_ERROR_NET, "the connection was not opened before the transfer");
        return GIT_ERROR;
      }
      *out = &self->current->parent;
      return 0;
    }
    if (self->current != nullptr) free_stream(&self->current->parent);
    auto connection =
        Connection::open(self->owner, url ? url : "",
                         service == GIT_SERVICE_UPLOADPACK_LS ? "git-upload-pack" : "git-receive-pack");
    if (!connection) return report(connection.error());
    auto* stream = new Stream{{}, self, std::move(*connection)};
    stream->parent.subtransport = base;
    stream->parent.read = &read;
    stream->parent.write = &write;
    stream->parent.free = &free_stream;
    self->current = stream;
    *out = &stream->parent;
    return 0;
  }

  static int close(git_smart_subtransport* base) {
    auto* self = reinterpret_cast<Subtransport*>(base);
    if (self->current != nullptr) free_stream(&self->current->parent);
    return 0;
  }

  static void free_subtransport(git_smart_subtransport* base) {
    close(base);
    delete reinterpret_cast<Subtransport*>(base);
  }

  static int make_subtransport(git_smart_subtransport** out, git_transport* owner, void*) {
    auto* made = new Subtransport{{}, owner, nullptr};
    made->parent.action = &action;
    made->parent.close = &close;
    made->parent.free = &free_subtransport;
    *out = &made->parent;
    return 0;
  }

  static inline git_smart_subtransport_definition kDefinition = {&make_subtransport, 0, nullptr};
};

}  // namespace zembu_common::data::git::command_stream
