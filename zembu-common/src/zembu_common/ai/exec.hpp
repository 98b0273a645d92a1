// Remote exec: a command run inside a running job or notebook, connected to local input and output
// over one WebSocket. Every data message is binary and starts with its channel byte: 0 standard
// input, 1 standard output, 2 standard error, 4 a terminal size.
#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/ai/ws/writer.hpp>
#include <zembu_common/utils/task.hpp>
#include <zembu_common/utils/terminal.hpp>

namespace zembu_common::ai::exec {

/// Most bytes of standard input sent in one message, so keystrokes in raw mode go out at once.
inline constexpr std::size_t kStdinChunk = 32;

/// The local ends of a remote command.
struct Streams {
  int stdin_fd = 0;  ///< read in chunks as it becomes readable; not owned
  ws::ByteWriter& stdout_writer;
  ws::ByteWriter& stderr_writer;
};

/// Runs `command` over the WebSocket at `segments`: local input is forwarded as it arrives, output
/// written and flushed per message, each size from `resize` sent. `stdin_flag` and `tty_flag` only
/// tell the server what the caller wants. Success when the server closes (or local input fails);
/// Error::WebSocket when opening fails, a send fails or the connection is lost.
std::expected<void, error::Error> exec(const dez::DezClient& client, std::vector<std::string> command,
                                       std::array<std::string_view, 3> segments, Streams streams,
                                       utils::task::Receiver<utils::terminal::TerminalSize> resize,
                                       bool stdin_flag, bool tty_flag);

/// `exec` of `command` in the job `id`.
std::expected<void, error::Error> job_exec(const dez::DezClient& client, std::string_view id,
                                           std::vector<std::string> command, Streams streams, bool stdin_flag,
                                           bool tty_flag,
                                           utils::task::Receiver<utils::terminal::TerminalSize> resize);

/// `exec` of `command` in the notebook `id`, with no terminal size; what the command wrote to its
/// standard output and standard error, apart.
std::expected<std::pair<std::string, std::string>, error::Error> notebook_exec(
    const dez::DezClient& client, std::string_view id, std::vector<std::string> command, int stdin_fd,
    bool stdin_flag, bool tty_flag);

}  // namespace zembu_common::ai::exec
