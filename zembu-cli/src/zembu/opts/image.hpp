// The options of `zembu partner-admin image`: a partner's catalogue images (list, get, create,
// update, delete) and, under `image version`, their versions (list, get, create, mirror, update,
// delete). Texts are kept as typed, empty ones included; an option not given stays unset.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::image {

/// `image list [-o OUTPUT]`.
struct ImageListParams {
  utils::ListOutput output;
  bool operator==(const ImageListParams&) const = default;
};
/// `image get IMAGE_ID [-o OUTPUT]`.
struct ImageGetParams {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const ImageGetParams&) const = default;
};
/// `image create -i ID -n NAME -s SOURCE -p PRODUCT [...]`. `product` is one of "unknown", "job",
/// "notebook", "app", and with "notebook" both `framework_id` and `editor_id` are given;
/// `licensing` is one of "unknown", "per-resource", "per-replica", "per-app", sent as typed.
struct ImageCreateParams {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string source;
  std::optional<std::string> doc_url;
  std::optional<std::string> logo_url;
  std::string product;
  std::optional<std::string> licensing;
  std::optional<std::string> framework_id;
  std::optional<std::string> editor_id;
  std::optional<utils::OutputObject> output;
  bool operator==(const ImageCreateParams&) const = default;
};
/// `image update IMAGE_ID [...]`: a set member changes the attribute, an empty text clears it.
struct ImageUpdateParams {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> source;
  std::optional<std::string> doc_url;
  std::optional<std::string> logo_url;
  std::optional<std::string> product;
  std::optional<std::string> framework_id;
  std::optional<std::string> editor_id;
  bool operator==(const ImageUpdateParams&) const = default;
};
/// `image delete IMAGE_ID`: at once, nothing asked.
struct ImageDeleteParams {
  std::string id;
  bool operator==(const ImageDeleteParams&) const = default;
};

/// `image version list IMAGE_ID [-o OUTPUT]`.
struct ImageVersionListParams {
  std::string image_id;
  utils::ListOutput output;
  bool operator==(const ImageVersionListParams&) const = default;
};
/// `image version get IMAGE_ID TAG [-o OUTPUT]`.
struct ImageVersionGetParams {
  std::string image_id;
  std::string tag;
  std::optional<utils::OutputObject> output;
  bool operator==(const ImageVersionGetParams&) const = default;
};
/// `image version create IMAGE_ID -t TAG [-f VERSION] [-e VERSION] [-o OUTPUT]`.
struct ImageVersionCreateParams {
  std::string image_id;
  std::string tag;
  std::optional<std::string> framework_version;
  std::optional<std::string> editor_version;
  std::optional<utils::OutputObject> output;
  bool operator==(const ImageVersionCreateParams&) const = default;
};
/// `image version mirror IMAGE_ID TAG`.
struct ImageVersionMirrorParams {
  std::string image_id;
  std::string tag;
  bool operator==(const ImageVersionMirrorParams&) const = default;
};
/// `image version update IMAGE_ID TAG [-f VERSION] [-e VERSION] [-p true|false] [-d true|false]`.
struct ImageVersionUpdateParams {
  std::string image_id;
  std::string tag;
  std::optional<std::string> framework_version;
  std::optional<std::string> editor_version;
  std::optional<bool> publish;
  std::optional<bool> default_;
  bool operator==(const ImageVersionUpdateParams&) const = default;
};
/// `image version delete IMAGE_ID TAG`: at once, nothing asked.
struct ImageVersionDeleteParams {
  std::string image_id;
  std::string tag;
  bool operator==(const ImageVersionDeleteParams&) const = default;
};

struct ImageVersionShim {
  std::variant<std::monostate, ImageVersionListParams, ImageVersionGetParams, ImageVersionCreateParams,
               ImageVersionMirrorParams, ImageVersionUpdateParams, ImageVersionDeleteParams>
      command;
  bool operator==(const ImageVersionShim&) const = default;
};

struct ImageShim {
  std::variant<std::monostate, ImageListParams, ImageGetParams, ImageCreateParams, ImageUpdateParams,
               ImageDeleteParams, ImageVersionShim>
      command;
  bool operator==(const ImageShim&) const = default;
};

/// Declares list, get, create, update, delete and the `version` group under `image`.
void add_image_commands(CLI::App& family, ImageShim& shim);

}  // namespace zembu::opts::image
