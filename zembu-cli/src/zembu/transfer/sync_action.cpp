// The outside forms of the actions: ready events, dry-run cells and JSON.
#include <fmt/format.h>

#include <descriptor/record.hpp>
#include <descriptor/record_impl.hpp>
#include <descriptor/style.hpp>
#include <tuple>
#include <zembu/transfer/sync_action.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu::transfer::sync_action {
namespace {

// Merges the call operators of several lambdas into one overload set, from which std::visit picks
// by the alternative held. Without a generic lambda among them, an alternative added to a variant
// fails to compile until it gets its own handler.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

using U = UploadAction;
using D = DownloadAction;
using descriptor::Styled;

// Anything other than NoOverride reads as "UpToDate", so a new reason needs its own case here and
// in skip_state.
std::string_view reason_name(SkipReason reason) {
  return reason == SkipReason::NoOverride ? "NoOverride" : "UpToDate";
}

// ---- JSON: each variant's payload, written as one value or as an array of several.

auto payload(const U::SkipUpload& a) {
  // The tuple holds references into the action, so it must be used while the action lives. Its
  // order is the order of the JSON array, and its length decides whether there is an array at all.
  return std::tie(a.local, a.remote, a.reason);
}
auto payload(const U::Upload& a) {
  return std::tie(a.file, a.remote);
}
auto payload(const U::UploadArchive& a) {
  return std::tie(a.file, a.remote);
}
// A single element is written bare, giving {"DeleteRemote":remote} rather than a one-element
// array.
auto payload(const U::DeleteRemote& a) {
  return std::tie(a.remote);
}
auto payload(const U::MoveRemoteToTrash& a) {
  return std::tie(a.remote, a.trash);
}
auto payload(const D::SkipDownload& a) {
  return std::tie(a.local, a.remote, a.reason);
}
// The `output` member is left out of the JSON, although it takes part in comparing two downloads.
auto payload(const D::Download& a) {
  return std::tie(a.local, a.object);
}
auto payload(const D::DownloadArchive& a) {
  return std::tie(a.local, a.archive);
}
auto payload(const D::DeleteLocal& a) {
  return std::tie(a.local);
}
auto payload(const D::MoveLocalToTrash& a) {
  return std::tie(a.local, a.trash);
}

void write_value(zembu_grpc::json::Emitter& e, const std::string& text) {
  e.string(text);
}
void write_value(zembu_grpc::json::Emitter& e, SkipReason reason) {
  e.string(reason_name(reason));
}
// Strings and skip reasons match the plain overloads above, which win over a template on an equal
// match; other payload types land here and are written by their own json_write.
template <class T>
void write_value(zembu_grpc::json::Emitter& e, const T& value) {
  using zembu_common::data::dynamic_object::json_write;
  using zembu_common::utils::local_file::json_write;
  json_write(e, value);
}

template <class Variant>
void write_inner(zembu_grpc::json::Emitter& e, const Variant& variant) {
  std::visit(
      [&](const auto& action) {
        // decltype(action) is a reference type, which has no members to name, so it is stripped
        // before the static tag is read.
        e.begin_variant(std::remove_cvref_t<decltype(action)>::name);
        // Unpacks the tuple into a parameter pack; the comma fold writes the values from left to
        // right, which keeps the payload's order.
        std::apply(
            [&](const auto&... values) {
              if constexpr (sizeof...(values) == 1) {
                (write_value(e, values), ...);
              } else {
                e.begin_array(false);
                (write_value(e, values), ...);
                e.end_array();
              }
            },
            payload(action));
        e.end_variant();
      },
      variant);
}

// ---- Dry-run cells.

struct Cells {
  // One row in the same form for both directions. The side that will change carries the colour:
  // yellow where something is written, red where something is removed.
  Styled state, local_file, remote_object;
};

Styled plain(std::string_view text) {
  return descriptor::styled(text, {});
}
Styled yellow(std::string_view text) {
  return descriptor::styled(text, {.foreground = descriptor::colour::yellow});
}
Styled red(std::string_view text) {
  return descriptor::styled(text, {.foreground = descriptor::colour::red});
}
Styled skip_state(SkipReason reason) {
  return reason == SkipReason::NoOverride ? yellow("(no override)") : plain("(up to date)");
}

// The outer visit picks the direction and the inner one the kind. An upload of "a" to an object
// "a" gives "(not in sync)", "a" and a yellow "a (will be uploaded)".
Cells cells_of(const Action& action) {
  return std::visit(
      Overloaded{
          [](const UploadAction& upload) {
            return std::visit(
                Overloaded{[](const U::SkipUpload& a) {
                             return Cells{skip_state(a.reason), plain(a.local.path), plain(a.remote.name())};
                           },
                           [](const U::Upload& a) {
                             return Cells{plain("(not in sync)"), plain(a.file.path()),
                                          yellow(a.remote.name() + " (will be uploaded)")};
                           },
                           [](const U::UploadArchive& a) {
                             return Cells{plain("(archive)"), plain(a.file.path()),
                                          yellow(a.remote.name() + " (will be uploaded)")};
                           },
                           [](const U::DeleteRemote& a) {
                             return Cells{plain("(missing)"), plain("-"),
                                          red(a.remote.name() + " (will be deleted)")};
                           },
                           [](const U::MoveRemoteToTrash& a) {
                             // The trash destination is not shown in the table; only the JSON form
                             // carries it.
                             return Cells{plain("(trash)"), plain("-"),
                                          red(a.remote.name() + " (will be moved to the trash)")};
                           }},
                upload.kind);
          },
          [](const DownloadAction& download) {
            return std::visit(
                Overloaded{
                    [](const D::SkipDownload& a) {
                      return Cells{skip_state(a.reason), plain(a.local.path), plain(a.remote.name())};
                    },
                    [](const D::Download& a) {
                      return Cells{plain("(not in sync)"), yellow(a.local.path + " (will be downloaded)"),
                                   plain(a.object.name())};
                    },
                    [](const D::DownloadArchive& a) {
                      return Cells{plain("(archive)"), yellow(a.local.path + " (will be downloaded)"),
                                   plain(a.archive)};
                    },
                    [](const D::DeleteLocal& a) {
                      return Cells{plain("(missing)"), red(a.local.path + " (will be deleted)"), plain("-")};
                    },
                    [](const D::MoveLocalToTrash& a) {
                      return Cells{plain("(trash)"), red(a.local.path + " (will be moved to the trash)"),
                                   plain("-")};
                    }},
                download.kind);
          }},
      action.kind);
}

}  // namespace

// A shared_ptr runs its deleter when the last copy goes, even for a null pointer, and here that
// sets the promise. With three deletions holding copies, the third release wakes the waiters,
// provided the caller has dropped its own copy too; a forgotten copy blocks the downloads in
// Action::exec. The holder tests as false even while it holds, so never check it as a boolean.
std::pair<std::shared_ptr<void>, std::shared_future<void>> Clearing::make() {
  auto promise = std::make_shared<std::promise<void>>();
  // get_future may be called only once per promise; sharing the result lets several downloads wait
  // on it.
  std::shared_future<void> cleared = promise->get_future().share();
  return {std::shared_ptr<void>(nullptr, [promise](std::nullptr_t) { promise->set_value(); }),
          std::move(cleared)};
}

// The generic lambda takes what the others do not, here deletions and trash moves. A new
// alternative with a `remote` would fall into it without a compile error.
DataEvent UploadAction::ready_event() const {
  return DataEvent::Ready{std::visit(
      Overloaded{
          [](const SkipUpload& a) { return a.local.path; }, [](const Upload& a) { return a.file.path(); },
          [](const UploadArchive& a) { return fmt::format("{} into {}", a.file.path(), a.remote.name()); },
          [](const auto& a) { return a.remote.name(); }},
      kind)};
}

DataEvent DownloadAction::ready_event() const {
  return DataEvent::Ready{std::visit(
      Overloaded{[](const DownloadArchive& a) { return fmt::format("{} into {}", a.archive, a.local.path); },
                 [](const auto& a) { return a.local.path; }},
      kind)};
}

std::pair<std::string, std::string> UploadAction::split_trash_components(std::string_view trash) {
  // "bin/old" gives {"bin", "old/"}, "bin/old/" gives the same, and both "bin" and "bin/" give
  // {"bin", "/"}.
  const std::size_t slash = trash.find('/');
  std::string container(trash.substr(0, slash));
  // Without the npos test, slash + 1 would wrap to 0 and a bare container name would be repeated
  // as the prefix.
  std::string prefix = slash == std::string_view::npos ? std::string() : std::string(trash.substr(slash + 1));
  if (!prefix.ends_with('/')) prefix += '/';
  return {std::move(container), std::move(prefix)};
}

std::vector<std::string> UploadAction::headers() {
  return {"state", "local_file", "remote_object"};
}
// The order differs from an upload's so that the destination comes last in both. The names must
// stay those of the columns in describe_view.
std::vector<std::string> DownloadAction::headers() {
  return {"state", "remote_object", "local_file"};
}

std::string Action::to_field(std::string_view key) const {
  return descriptor::Describe<Action>::to_field(*this, key);
}

// Two nested tags, direction then kind, as in {"Upload":{"DeleteRemote":remote}}. The clearing and
// place of an action are not written.
void json_write(zembu_grpc::json::Emitter& e, const Action& action) {
  std::visit(Overloaded{[&](const UploadAction& a) {
                          e.begin_variant("Upload");
                          write_inner(e, a.kind);
                          e.end_variant();
                        },
                        [&](const DownloadAction& a) {
                          e.begin_variant("Download");
                          write_inner(e, a.kind);
                          e.end_variant();
                        }},
             action.kind);
}

bool json_read(zembu_grpc::json::Reader& r, Action&) {
  // The value is consumed before the refusal is reported; if skipping it fails, that failure
  // stands and the message is not set. The action is left untouched.
  return r.skip_value() && r.fail("transfer actions are written, never read");
}

// The pointer parameter only selects the overload by type and is never read. Each column calls
// cells_of afresh and keeps one of its three cells.
constexpr auto describe_view(const Action*) {
  using namespace descriptor::view;
  return descriptor::record<Action>(
             computed("state", [](const Action& a) { return cells_of(a).state; }).heading("STATE"),
             computed("local_file", [](const Action& a) { return cells_of(a).local_file; })
                 .heading("LOCAL_FILE"),
             computed("remote_object", [](const Action& a) { return cells_of(a).remote_object; })
                 .heading("REMOTE_OBJECT"))
      .without_description();
}

}  // namespace zembu::transfer::sync_action

DESCRIPTOR_DEFINE_VIEW(zembu::transfer::sync_action::Action)
