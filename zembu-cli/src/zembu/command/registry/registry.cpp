/*
 * Carries out the registry subcommands against the platform and prints what comes back. Adding and
 * updating collect a username and a password, from the options or else from prompts, and only then
 * send their one request, so a failed or abandoned prompt changes nothing on the platform. Getting
 * one registry and adding one share the same printing step. Listing places a row built here, from
 * the configuration and the user's tenant, ahead of the private registries streamed from the
 * platform.
 */
#include <array>
#include <chrono>
#include <optional>
#include <utility>
#include <zembu/command/registry/registry.hpp>
#include <zembu/config/view.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/account.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_common/utils/uuid.hpp>
#include <zembu_grpc/debug.hpp>

namespace zembu::command::registry {
namespace {

namespace api = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using utils::error::Error;
using utils::ui::printer::Printer;

// Takes the error by value, so callers move theirs in; platform errors and prompt errors both
// become the handler's error this way.
template <class T>
dispatch::Result failed(T error) {
  return std::unexpected(Error(std::move(error)));
}

/// Prints one registry the platform returned, a description unless -o says otherwise.
dispatch::Result print_private(std::expected<v1::Registry, zembu_common::ai::error::Error> registry,
                               const std::optional<opts::utils::OutputObject>& output) {
  // The error is checked before the record is touched: a failed operation prints nothing.
  if (!registry) return failed(std::move(registry.error()));
  const auto form = output.value_or(opts::utils::OutputObject::Description).into_output();
  return utils::ui::printer::printed(
      Printer::print_object(Registry{std::move(*registry), RegistryKind::Private}, form));
}

/// The line break that follows a hidden prompt on standard output.
dispatch::Result end_password_prompt() {
  return utils::ui::printer::printed(utils::ui::printer::detail::put("\n"));
}

/// The date text of the shared row: "2024-05-06 07:08:09.123456700 UTC", the fraction only when
/// not zero, in the fewest of 3, 6 or 9 digits.
std::string shared_row_date(zembu_grpc::time::NanoTime now) {
  std::string text = zembu_grpc::time::format_rfc3339(now);  // 2024-05-06T07:08:09.123Z
  // Both edits rely on the RFC 3339 shape with a "T" in the middle and a one-letter "Z" at the
  // end: "2024-05-06T07:08:09Z" becomes "2024-05-06 07:08:09", to which the zone is added back as
  // a word.
  text[text.find('T')] = ' ';
  text.pop_back();
  return text + " UTC";
}

}  // namespace

std::expected<Registry, zembu_common::ai::error::Error> shared_row(std::string_view shared_registry,
                                                                   std::string_view tenant,
                                                                   zembu_grpc::time::NanoTime now) {
  const auto uuid = zembu_common::utils::uuid::Uuid::parse(tenant);
  if (!uuid) {
    std::string reason = "the tenant in the platform's answer to /me is not a UUID: ";
    zembu_grpc::debug::write_string(reason, zembu_common::utils::util::cut_text(tenant));
    return std::unexpected(zembu_common::ai::error::Error::DeserializeJson{{std::move(reason)}});
  }
  // Only the dates and the address are filled in. The other texts keep their defaults, since the
  // platform holds no record for this row.
  Registry row{.kind = RegistryKind::Shared};
  row.registry.created_at = shared_row_date(now);
  row.registry.updated_at = row.registry.created_at;
  row.registry.url = std::string(shared_registry) + "/" + uuid->text();
  return row;
}

dispatch::Result run(const opts::registry::RegistryAdd& o, dispatch::Env&, const Client& client) {
  // Standard input is read before any prompt shows.
  auto password = opts::secret::resolve(o.password);
  if (!password) return std::unexpected(std::move(password.error()));
  v1::Registry registry{.url = o.url};
  if (o.username) {
    registry.username = *o.username;
  } else if (auto typed = Printer::ask_input("User"); typed) {
    registry.username = std::move(*typed);
  } else {
    return failed(typed.error());
  }
  // The test is whether a password was given, not whether it has text, so an empty one from the
  // option is sent without a prompt.
  if (*password) {
    registry.password = std::move(**password);
  } else if (auto typed = Printer::ask_password("Password"); typed) {
    registry.password = std::move(*typed);
    // If the line break cannot be written, the command ends here and no registry is added.
    if (auto ended = end_password_prompt(); !ended) return ended;
  } else {
    return failed(typed.error());
  }
  return print_private(api::registry_add(client, registry), o.output);
}

dispatch::Result run(const opts::registry::RegistryUpdate& o, dispatch::Env&, const Client& client) {
  // An id that names no registry is refused before the user is asked anything.
  if (auto checked = api::check_segments(std::array{std::string_view(o.id)}); !checked)
    return failed(std::move(checked.error()));
  // Resolved after the id check but ahead of both prompts, so a password that cannot be read fails
  // before the user types anything.
  auto password = opts::secret::resolve(o.password);
  if (!password) return std::unexpected(std::move(password.error()));
  // Values given on the command line go as given, empty ones included; an empty answer at a prompt
  // keeps the current value: the field is not sent.
  v1::RegistryUpdate update{.url = o.url};
  if (o.username) {
    update.username = o.username;
  } else if (auto typed = Printer::ask_input_or_empty("User (leave empty to keep the current one)"); typed) {
    // An empty answer leaves the optional unset; storing the empty string instead would send it as
    // the new username.
    if (!typed->empty()) update.username = std::move(*typed);
  } else {
    return failed(typed.error());
  }
  if (*password) {
    update.password = std::move(*password);
  } else if (auto typed = Printer::ask_password_or_empty("Password (leave empty to keep the current one)");
             typed) {
    if (!typed->empty()) update.password = std::move(*typed);
    // The line break is due after an empty answer too, because the hidden prompt leaves the cursor
    // on its line either way.
    if (auto ended = end_password_prompt(); !ended) return ended;
  } else {
    return failed(typed.error());
  }
  if (auto done = api::registry_update(client, o.id, update); !done) return failed(std::move(done.error()));
  return {};
}

// Success prints nothing, and the user is not asked to confirm.
dispatch::Result run(const opts::registry::RegistryDelete& o, dispatch::Env&, const Client& client) {
  if (auto done = api::registry_delete(client, o.id); !done) return failed(std::move(done.error()));
  return {};
}

dispatch::Result run(const opts::registry::RegistryGet& o, dispatch::Env&, const Client& client) {
  return print_private(api::registry_get(client, o.id), o.output);
}

dispatch::Result run(const opts::registry::RegistryList& o, dispatch::Env&, const Client& client) {
  const std::string shared_registry = config::Config::get().config.shared_registry;
  // The first pages are on their way while the user's tenant is asked for.
  auto private_registries = api::registry_list_all(client);
  // A failure here or in building the shared row ends the command before any row is printed, even
  // if private pages have already arrived.
  auto me = api::me(client);
  if (!me) return failed(std::move(me.error()));
  auto row =
      shared_row(shared_registry, me->tenant,
                 std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()));
  if (!row) return failed(std::move(row.error()));
  std::optional<Registry> shared = std::move(*row);
  // Hands the printer one row per call: first the shared one, then each private one as it is
  // received. An empty optional ends the stream; an error is passed on in place of a row.
  auto rows = [&]() -> std::optional<std::expected<Registry, zembu_common::ai::error::Error>> {
    if (shared) {
      Registry first = std::move(*shared);
      // Moving the value out leaves the optional engaged, so without this reset every call would
      // return the shared row again and the private ones would never be reached.
      shared.reset();
      return first;
    }
    auto item = private_registries.recv();
    if (!item) return std::nullopt;
    if (!*item) return std::unexpected(std::move(item->error()));
    return Registry{std::move(**item), RegistryKind::Private};
  };
  return Printer::print_stream(rows, o.output.into_output());
}

}  // namespace zembu::command::registry
