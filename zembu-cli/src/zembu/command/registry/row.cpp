/*
 * Defines how a registry row looks in each output form. Tables draw on the declared view,
 * descriptions on a hand-written function hooked into that view, and JSON or YAML on a separate
 * writer. The styled kind text is shared by tables and descriptions, while the JSON writer uses
 * the model's own form of the kind. A change to the fields therefore has to be made in each form
 * that should show it.
 */
#include <descriptor/record_impl.hpp>
#include <string_view>
#include <zembu/command/registry/row.hpp>

namespace zembu::command::registry {
namespace {

using descriptor::Context;
using descriptor::Result;
using descriptor::Writer;
using zembu_grpc::display::DescribedDateTime;

/// The kind column: the same styled text whatever the rest of the key.
zembu_grpc::display::DescribedStyledContent kind_cell(const Registry& row) {
  return registry_kind_map(row.kind);
}

/// The record's texts under titles padded to one width, then the kind; the password never shows.
Result describe_row(const Registry& row, Writer& out, const Context& ctx) {
  constexpr std::size_t kWidth = 11;  // "Created At:" and "Updated At:"
  const Context record = ctx.pad(kWidth);
  const zembu_grpc::ai::v1::Registry& r = row.registry;
  // Writes one title and its value, stopping at the first failed write. The context passed in
  // decides whether the title is padded, and only the opening field passes true for `first`.
  auto field = [&](const Context& in, std::string_view title, const auto& value, bool first) -> Result {
    if (auto written = in.write_title(out, title, first); !written) return written;
    return descriptor::describe(value, out, in.indent(kWidth, title.size()));
  };
  if (auto w = field(record, "Created At", DescribedDateTime::from_text(r.created_at), true); !w) return w;
  if (auto w = field(record, "Id", r.id, false); !w) return w;
  if (auto w = field(record, "Updated At", DescribedDateTime::from_text(r.updated_at), false); !w) return w;
  if (auto w = field(record, "Url", r.url, false); !w) return w;
  if (auto w = field(record, "User", r.user, false); !w) return w;
  if (auto w = field(record, "Username", r.username, false); !w) return w;
  // The kind stands beside the record's fields rather than among them.
  return field(ctx, "Kind", registry_kind_map(row.kind), false);
}

}  // namespace

// The record is nested under "registry", which is why the default columns name its fields with
// that prefix while the computed "kind" stands alone.
constexpr auto describe_view(const Registry*) {
  using namespace descriptor::view;
  return descriptor::record<Registry>(column<&Registry::registry>("registry"), computed("kind", &kind_cell))
      .default_columns("registry.id", "kind", "registry.url")
      .describe_with(&describe_row);
}

zembu_grpc::display::DescribedStyledContent registry_kind_map(RegistryKind kind) {
  // Anything other than the shared kind gets blue, so a kind added later would look like a private
  // one until it is handled here.
  const descriptor::Colour colour =
      kind == RegistryKind::Shared ? descriptor::colour::yellow : descriptor::colour::blue;
  return {std::string(zembu_common::model::registry::text(kind)), {.foreground = colour}};
}

void json_write(zembu_grpc::json::Emitter& e, const Registry& row) {
  const zembu_grpc::ai::v1::Registry& r = row.registry;
  e.begin_object(false);
  for (const auto& [key, text] : {std::pair<std::string_view, const std::string&>{"createdAt", r.created_at},
                                  {"id", r.id},
                                  {"password", r.password},
                                  {"updatedAt", r.updated_at},
                                  {"url", r.url},
                                  {"user", r.user},
                                  {"username", r.username}}) {
    // Empty texts lose their key altogether rather than appear as "". A shared row, for instance,
    // has its two dates, its url and its kind, but no "username".
    if (text.empty()) continue;
    e.key(key);
    e.string(text);
  }
  e.key("kind");
  zembu_common::model::registry::json_write(e, row.kind);
  e.end_object();
}

// Fails through the reader and leaves the row argument untouched.
bool json_read(zembu_grpc::json::Reader& r, Registry&) {
  return r.fail("a registry row is not read");
}

}  // namespace zembu::command::registry

// Stands outside the namespace and after `describe_view`, pairing with the declaration in row.hpp.
DESCRIPTOR_DEFINE_VIEW(zembu::command::registry::Registry)
