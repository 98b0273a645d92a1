#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <zembu/command/delete_all.hpp>
#include <zembu/command/result.hpp>
#include <zembu/command/volume/volume.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/volume.hpp>
#include <zembu_grpc/volume_describe.hpp>

namespace zembu::command::volume {
namespace {

namespace api = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using utils::error::Error;
using utils::ui::printer::Output;
using utils::ui::printer::Printer;

constexpr std::string_view kKind = "volume";

/// The table columns `--fields` asks for. Its "source" is the source's text column of the rows;
/// "target" names no column of a user volume and shows as such.
std::vector<std::string> columns(std::vector<std::string> fields) {
  for (std::string& field : fields)
    if (field == "source") field = "volume_source_string";
  return fields;
}

/// Every volume as the flat record a table row shows, as the listing brings them.
auto volume_rows(const Client& client) {
  return [volumes = api::volume_list_all(client)]() mutable
         -> std::optional<std::expected<zembu_grpc::UserVolumeDescribe, zembu_common::ai::error::Error>> {
    auto volume = volumes.recv();
    if (!volume) return std::nullopt;
    if (!*volume) return std::unexpected(std::move(volume->error()));
    return zembu_grpc::UserVolumeDescribe::from(**volume);
  };
}

/// The platform's request for a new volume: standalone, or bound to a data-store container, its
/// texts sent as given.
v1::UserVolumeCreate creation_request(const opts::volume::VolumeCreate& o) {
  namespace source = v1::volume_source;
  const source::Settings settings =
      o.standalone ? source::Settings(source::Standalone{{o.container}})
                   : source::Settings(source::DataStore{v1::DataStoreVolumeSource::make(
                         o.container, o.alias.value_or(""), o.prefix.value_or(""), std::nullopt)});
  return {.cache = o.cache, .volume_source = v1::VolumeSource{settings}};
}

}  // namespace

dispatch::Result run(const opts::volume::VolumeGet& o, dispatch::Env&, const Client& client) {
  return print_result(api::volume_get(client, o.id), o.output);
}

dispatch::Result run(const opts::volume::VolumeList& o, dispatch::Env&, const Client& client) {
  opts::utils::ListOutput shown = o.output;
  shown.fields = columns(std::move(shown.fields));
  const Output output = shown.into_output();
  // Tables show the flat rows; JSON and YAML the volumes as the platform sent them.
  if (output.form == Output::Form::Table) return Printer::print_stream(volume_rows(client), output);
  return Printer::print_stream(api::volume_list_all(client), output);
}

dispatch::Result run(const opts::volume::VolumeDelete& o, dispatch::Env&, const Client& client) {
  // Refused before the question: nothing would be deleted whatever the answer.
  if (auto checked = check_ids(o.id); !checked) return checked;
  if (!o.force) {
    auto confirmed = Printer::confirm("WARNING: are you sure you want to delete these volumes?");
    if (!confirmed) return std::unexpected(Error(confirmed.error()));
  }
  return delete_all(kKind, o.id, [&](const std::string& id) -> Deleted {
    if (auto deleted = api::volume_delete(client, id); !deleted)
      return std::unexpected(Error(std::move(deleted.error())));
    return {};
  });
}

dispatch::Result run(const opts::volume::VolumeCreate& o, dispatch::Env&, const Client& client) {
  return print_result(api::volume_create(client, creation_request(o)), o.output);
}

}  // namespace zembu::command::volume
