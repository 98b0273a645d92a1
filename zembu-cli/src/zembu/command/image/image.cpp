/*
 * Carries out the image subcommands and, one level down, those for the versions of an image.
 * Chosen walks from the family record to the record of the command itself and calls the `handle`
 * overload for its type. Each handler makes one API call and gives the outcome to print_outcome,
 * with either the chosen output form or a fixed success line. An image is addressed by its id, a
 * version by the image id and its tag together.
 */
#include <fmt/format.h>

#include <zembu/command/image/image.hpp>
#include <zembu/command/result.hpp>
#include <zembu_common/ai/image.hpp>

namespace zembu::command::image {
namespace {

namespace api = zembu_common::ai::dez;
namespace o = opts::image;
namespace v1 = zembu_grpc::ai::v1;
using dispatch::Env;
using dispatch::Result;

/// The product named on the command line; none for "unknown", which no product type is named.
std::optional<v1::product_type::ProductType> product_type(std::string_view name) {
  // A name that matches no product type gives nullopt, not an error; create and update each decide
  // what that means.
  return zembu_grpc::from_str_name<v1::product_type::ProductType>(name);
}

Result handle(const o::ImageListParams& r, const Client& c) {
  return print_outcome(api::list_images(c), r.output);
}

Result handle(const o::ImageGetParams& r, const Client& c) {
  return print_outcome(api::get_image(c, r.id), r.output);
}

Result handle(const o::ImageCreateParams& r, const Client& c) {
  // A create has no stored product to keep, so a name without a product type is sent as UNKNOWN,
  // where an update leaves the field unset.
  const v1::CreateImage spec{
      .description = r.description,
      .doc_url = r.doc_url,
      .editor_id = r.editor_id,
      .framework_id = r.framework_id,
      .id = r.id,
      .logo_url = r.logo_url,
      .name = r.name,
      .product = product_type(r.product).value_or(v1::product_type::ProductType::UNKNOWN),
      .source = r.source,
      .licensing = r.licensing};
  return print_outcome(api::create_image(c, spec), r.output);
}

Result handle(const o::ImageUpdateParams& r, const Client& c) {
  // "unknown" leaves the product as it is, like leaving the option out.
  const v1::UpdateImage changes{.description = r.description,
                                .doc_url = r.doc_url,
                                .editor_id = r.editor_id,
                                .framework_id = r.framework_id,
                                .logo_url = r.logo_url,
                                .name = r.name,
                                .product = r.product ? product_type(*r.product) : std::nullopt,
                                .source = r.source};
  return print_outcome(api::update_image(c, r.id, changes), fmt::format("Image {} updated.", r.id));
}

Result handle(const o::ImageDeleteParams& r, const Client& c) {
  return print_outcome(api::delete_image(c, r.id), fmt::format("Image {} deleted.", r.id));
}

Result handle(const o::ImageVersionListParams& r, const Client& c) {
  return print_outcome(api::list_image_versions(c, r.image_id), r.output);
}

Result handle(const o::ImageVersionGetParams& r, const Client& c) {
  return print_outcome(api::get_image_version(c, r.image_id, r.tag), r.output);
}

Result handle(const o::ImageVersionCreateParams& r, const Client& c) {
  const v1::CreateImageVersion spec{
      .tag = r.tag, .editor_version = r.editor_version, .framework_version = r.framework_version};
  // The spec comes before the image id here, while the update call takes the image id and the tag
  // first and the changes last.
  return print_outcome(api::create_image_version(c, spec, r.image_id), r.output);
}

Result handle(const o::ImageVersionMirrorParams& r, const Client& c) {
  // The line names the tag that was asked for, not an id of the task, and says only that the work
  // was enqueued: it does not tell that the mirroring is done.
  return print_outcome(api::mirror_image_version(c, r.image_id, r.tag),
                       fmt::format("Version mirroring task {} enqueued.", r.tag));
}

Result handle(const o::ImageVersionUpdateParams& r, const Client& c) {
  // The option `publish` fills the field `published`; the tag only addresses the version and is
  // not among the changes.
  const v1::UpdateImageVersion changes{.default_ = r.default_,
                                       .editor_version = r.editor_version,
                                       .framework_version = r.framework_version,
                                       .published = r.publish};
  return print_outcome(api::update_image_version(c, r.image_id, r.tag, changes),
                       fmt::format("Version {} updated.", r.tag));
}

Result handle(const o::ImageVersionDeleteParams& r, const Client& c) {
  // As with mirroring, the line reports a request handed in, not a version that is already gone.
  return print_outcome(api::delete_image_version(c, r.image_id, r.tag),
                       fmt::format("Version {} deletion submitted.", r.tag));
}

/// Runs the handler of the record a family record holds, down through the version group.
struct Chosen {
  // Held by reference, so the client must outlive the dispatch; `run` builds the object for the
  // length of one call.
  const Client& client;
  template <class Record>
  Result operator()(const Record& r, Env& env) const {
    // Decided at compile time by whether the record has a member `command`. A group has one and is
    // dispatched again with this same object; a record without it goes to its handler. A command
    // record that gained a member of that name would be taken for a group.
    if constexpr (requires { r.command; })
      return dispatch::run_family(r, env, *this);
    else
      return handle(r, client);
  }
};

}  // namespace

Result run(const o::ImageShim& shim, Env& env, const Client& client) {
  // For a version command this passes through Chosen twice: first with the version group, then
  // with the record inside it, such as ImageVersionGetParams.
  return dispatch::run_family(shim, env, Chosen{client});
}

}  // namespace zembu::command::image
