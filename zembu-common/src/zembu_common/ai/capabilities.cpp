/*
 * Reads the capability catalogue from a table: a constexpr row describes one GET, and the template
 * `read` turns that row into a route and the answer into the row's result type. The public
 * functions just pick a row and pass on their filter values or entry id. A new read therefore
 * needs a row and a one-line function. The row's template arguments fix the result type and the
 * number of path segments and filters, so the function's declared result has to agree with its
 * row.
 */
#include <array>
#include <cstddef>
#include <zembu_common/ai/capabilities.hpp>
#include <zembu_common/ai/remote.hpp>

namespace zembu_common::ai::dez {

namespace {

namespace v1 = zembu_grpc::ai::v1;
namespace m = model::capabilities;
using error::Error;

/// Stands in a path for the id of the entry read.
constexpr std::string_view kId = "{id}";

/// One catalogue read: its path under the REST base, the query keys of its filters (sent in this
/// order on every call, empty values included), whether it carries the token, and what the answer
/// reads as.
template <class Result, std::size_t Depth, std::size_t Filters = 0>
struct Read {
  // Depth counts the kId placeholder as a segment. A row with more segments than Depth does not
  // compile, but one with fewer does, and leaves empty segments at the end of the path.
  std::array<std::string_view, Depth> path;
  std::array<std::string_view, Filters> filters = {};
  // True unless a row says otherwise, so a new row sends the token by default.
  bool authenticated = true;
};

// Keeps the rows and signatures below short; the public header spells the same type as
// std::vector.
template <class T>
using List = std::vector<T>;

// clang-format off
constexpr Read<v1::ProjectQuotas, 2>                   kQuotas{{"capabilities", "quota"}};
// In the rows the first number is the path's depth and the second, where given, the count of
// filters. A row that reads one entry ends in kId and has one segment more than its list.
constexpr Read<List<m::Flavor>, 2>                     kFlavors{{"capabilities", "flavor"}};
constexpr Read<m::Flavor, 3>                           kFlavor{{"capabilities", "flavor", kId}};
constexpr Read<List<m::Preset>, 2>                     kPresets{{"capabilities", "preset"}};
constexpr Read<m::Preset, 3>                           kPreset{{"capabilities", "preset", kId}};
// The empty braces stand for the filters, which come before `authenticated`; they are needed so
// that false lands on the right member.
constexpr Read<List<m::Region>, 3>                     kRegions{{"capabilities", "data", "region"}, {}, false};
constexpr Read<List<m::CapabilityFramework>, 3, 1>     kOldFrameworks{{"notebook", "capabilities", "framework"}, {"compatibleWithEditor"}};
constexpr Read<m::CapabilityFramework, 4>              kOldFramework{{"notebook", "capabilities", "framework", kId}};
constexpr Read<List<m::CapabilityEditor>, 3, 1>        kOldEditors{{"notebook", "capabilities", "editor"}, {"compatibleWithFramework"}};
constexpr Read<m::CapabilityEditor, 4>                 kOldEditor{{"notebook", "capabilities", "editor", kId}};
constexpr Read<List<v1::AppImage>, 3>                  kAppImages{{"capabilities", "app", "image"}};
constexpr Read<List<v1::JobImage>, 3>                  kJobImages{{"capabilities", "job", "image"}};
constexpr Read<List<m::NotebookEditor>, 3, 1>          kEditors{{"capabilities", "notebook", "editor"}, {"compatibleWithFramework"}};
constexpr Read<m::NotebookEditor, 4>                   kEditor{{"capabilities", "notebook", "editor", kId}};
// The one row with two filters. Their order here is the order in which the caller must give the
// values.
constexpr Read<List<m::NotebookFramework>, 3, 2>       kFrameworks{{"capabilities", "notebook", "framework"}, {"compatibleWithEditor", "type"}};
constexpr Read<m::NotebookFramework, 4>                kFramework{{"capabilities", "notebook", "framework", kId}};
constexpr Read<List<m::CapabilityQPUFlavor>, 2, 1>     kQpuFlavors{{"capabilities", "qpu"}, {"compatibleWithFramework"}};
constexpr Read<m::CapabilityQPUFlavor, 3>              kQpuFlavor{{"capabilities", "qpu", kId}};
// clang-format on

/// The read of `row`, with `values` for its filters and `id` in place of kId.
template <class Result, std::size_t Depth, std::size_t Filters>
std::expected<Result, Error> read(const DezClient& c, const Read<Result, Depth, Filters>& row,
                                  const std::array<std::string_view, Filters>& values = {},
                                  std::string_view id = {}) {
  // No method is set, so the route stays a GET.
  RestRoute route{.authenticated = row.authenticated};
  // Replaces the placeholder by comparing contents: kFlavor read with the id "abc" gives the
  // segments capabilities, flavor, abc. Rows without kId ignore `id`, so an id passed to one of
  // them by mistake would go unnoticed.
  for (const std::string_view segment : row.path) route.segments.push_back(segment == kId ? id : segment);
  // Pairs key and value by position. For kFrameworks with the values "lab" and "" this gives
  // compatibleWithEditor=lab and then type with an empty value; a row without filters adds
  // nothing.
  for (std::size_t i = 0; i < Filters; ++i) route.query.emplace_back(row.filters[i], values[i]);
  return rest_json<Result>(c, route);
}

}  // namespace

std::expected<v1::ProjectQuotas, Error> capabilities_get_quotas(const DezClient& c) {
  // Result, Depth and Filters are all deduced from the row, so the call needs no template
  // arguments.
  return read(c, kQuotas);
}

std::expected<List<m::Flavor>, Error> capabilities_get_flavors(const DezClient& c) {
  return read(c, kFlavors);
}

std::expected<m::Flavor, Error> capabilities_get_flavor(const DezClient& c, std::string_view id) {
  // The empty braces are the filter values, of which this row has none; they are written out so
  // that `id` reaches the last parameter.
  return read(c, kFlavor, {}, id);
}

std::expected<List<m::Preset>, Error> capabilities_get_presets(const DezClient& c) {
  return read(c, kPresets);
}

std::expected<m::Preset, Error> capabilities_get_preset(const DezClient& c, std::string_view id) {
  return read(c, kPreset, {}, id);
}

std::expected<List<m::Region>, Error> capabilities_get_data_regions(const DezClient& c) {
  // The row itself switches the token off, so nothing at the call shows that this read differs.
  return read(c, kRegions);
}

std::expected<List<m::CapabilityFramework>, Error> capabilities_get_notebook_frameworks(
    const DezClient& c, std::string_view compatible_with_editor) {
  // The braces become an array of exactly as many values as the row has filters: too many do not
  // compile, too few are sent as empty.
  return read(c, kOldFrameworks, {compatible_with_editor});
}

std::expected<m::CapabilityFramework, Error> capabilities_get_notebook_framework(const DezClient& c,
                                                                                 std::string_view id) {
  return read(c, kOldFramework, {}, id);
}

std::expected<List<m::CapabilityEditor>, Error> capabilities_get_notebook_editors(
    const DezClient& c, std::string_view compatible_with_framework) {
  return read(c, kOldEditors, {compatible_with_framework});
}

std::expected<m::CapabilityEditor, Error> capabilities_get_notebook_editor(const DezClient& c,
                                                                           std::string_view id) {
  return read(c, kOldEditor, {}, id);
}

std::expected<List<v1::AppImage>, Error> list_capabilities_app_images(const DezClient& c) {
  return read(c, kAppImages);
}

std::expected<List<v1::JobImage>, Error> list_capabilities_job_images(const DezClient& c) {
  return read(c, kJobImages);
}

std::expected<List<m::NotebookEditor>, Error> list_capabilities_notebook_editors(
    const DezClient& c, std::string_view compatible_with_framework) {
  return read(c, kEditors, {compatible_with_framework});
}

std::expected<m::NotebookEditor, Error> get_capabilities_notebook_editor(const DezClient& c,
                                                                         std::string_view id) {
  return read(c, kEditor, {}, id);
}

std::expected<List<m::NotebookFramework>, Error> list_capabilities_notebook_frameworks(
    const DezClient& c, std::string_view compatible_with_editor, std::string_view framework_type) {
  // Editor first, then type, as in kFrameworks. Both are string views, so the compiler would
  // accept them swapped and each value would go out under the other's key.
  return read(c, kFrameworks, {compatible_with_editor, framework_type});
}

std::expected<m::NotebookFramework, Error> get_capabilities_notebook_framework(const DezClient& c,
                                                                               std::string_view id) {
  return read(c, kFramework, {}, id);
}

std::expected<List<m::CapabilityQPUFlavor>, Error> list_capabilities_qpu_flavors(
    const DezClient& c, std::string_view compatible_with_framework) {
  // Filters by framework like the notebook editors, but through a row with a path of two segments.
  return read(c, kQpuFlavors, {compatible_with_framework});
}

std::expected<m::CapabilityQPUFlavor, Error> get_capabilities_qpu_flavor(const DezClient& c,
                                                                         std::string_view id) {
  return read(c, kQpuFlavor, {}, id);
}

}  // namespace zembu_common::ai::dez
