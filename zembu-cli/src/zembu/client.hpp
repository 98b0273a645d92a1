// Builds the platform client a command talks through, from the current configuration and the
// context store.
#pragma once

#include <expected>
#include <string_view>
#include <zembu/error.hpp>
#include <zembu_common/ai/dez.hpp>

namespace zembu::config {
class Context;
}

namespace zembu::client {

/// The program's name and version as every request names them.
inline constexpr std::string_view kProgramName = "zembu";
inline constexpr std::string_view kProgramVersion = "3.34.0";

/// A client on the current configuration's endpoints carrying the run's token: the application
/// token when there is one (its claims unchecked), else the stored access token of the current
/// configuration (refused when unreadable or expired), else none. Either is refused when no
/// request header can carry it, naming where it came from (--token, or the context file with the
/// way out: `zembu login`). Never a project id: the platform scopes a
/// token by itself. `context` is the store the caller holds (Context::get()) for the whole
/// construction; nothing here asks for it again.
std::expected<zembu_common::ai::dez::DezClient, Error> build_dez_client(const config::Context& context);

}  // namespace zembu::client
