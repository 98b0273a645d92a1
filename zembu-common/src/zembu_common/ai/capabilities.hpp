// The platform's capability catalogue, read only: the project's quotas, compute flavors, presets,
// data regions, the frameworks and editors a notebook starts with, the images offered for apps and
// jobs, and QPU flavors. REST only: one GET each, no paging, no retry. A filter argument is always
// sent, an empty one as its key with an empty value. Every read needs the token except the data
// regions, which are public.
//
// Two families read the notebook catalogue: the capabilities/notebook paths (`*_capabilities_
// notebook_*`, NotebookFramework and NotebookEditor) and the older notebook/capabilities paths
// (`capabilities_get_notebook_*`, CapabilityFramework and CapabilityEditor).
#pragma once

#include <expected>
#include <string_view>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/capabilities.hpp>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>

namespace zembu_common::ai::dez {

std::expected<zembu_grpc::ai::v1::ProjectQuotas, error::Error> capabilities_get_quotas(
    const DezClient& client);
std::expected<std::vector<model::capabilities::Flavor>, error::Error> capabilities_get_flavors(
    const DezClient& client);
std::expected<model::capabilities::Flavor, error::Error> capabilities_get_flavor(const DezClient& client,
                                                                                 std::string_view id);
std::expected<std::vector<model::capabilities::Preset>, error::Error> capabilities_get_presets(
    const DezClient& client);
std::expected<model::capabilities::Preset, error::Error> capabilities_get_preset(const DezClient& client,
                                                                                 std::string_view id);
/// Sent without the token, with or without one in the client; the project id still goes along.
std::expected<std::vector<model::capabilities::Region>, error::Error> capabilities_get_data_regions(
    const DezClient& client);

std::expected<std::vector<model::capabilities::CapabilityFramework>, error::Error>
capabilities_get_notebook_frameworks(const DezClient& client, std::string_view compatible_with_editor);
std::expected<model::capabilities::CapabilityFramework, error::Error> capabilities_get_notebook_framework(
    const DezClient& client, std::string_view id);
std::expected<std::vector<model::capabilities::CapabilityEditor>, error::Error>
capabilities_get_notebook_editors(const DezClient& client, std::string_view compatible_with_framework);
std::expected<model::capabilities::CapabilityEditor, error::Error> capabilities_get_notebook_editor(
    const DezClient& client, std::string_view id);

std::expected<std::vector<zembu_grpc::ai::v1::AppImage>, error::Error> list_capabilities_app_images(
    const DezClient& client);
std::expected<std::vector<zembu_grpc::ai::v1::JobImage>, error::Error> list_capabilities_job_images(
    const DezClient& client);

std::expected<std::vector<model::capabilities::NotebookEditor>, error::Error>
list_capabilities_notebook_editors(const DezClient& client, std::string_view compatible_with_framework);
std::expected<model::capabilities::NotebookEditor, error::Error> get_capabilities_notebook_editor(
    const DezClient& client, std::string_view id);
/// The frameworks that work with the editor, of the type `framework_type`.
std::expected<std::vector<model::capabilities::NotebookFramework>, error::Error>
list_capabilities_notebook_frameworks(const DezClient& client, std::string_view compatible_with_editor,
                                      std::string_view framework_type);
std::expected<model::capabilities::NotebookFramework, error::Error> get_capabilities_notebook_framework(
    const DezClient& client, std::string_view id);
std::expected<std::vector<model::capabilities::CapabilityQPUFlavor>, error::Error>
list_capabilities_qpu_flavors(const DezClient& client, std::string_view compatible_with_framework);
std::expected<model::capabilities::CapabilityQPUFlavor, error::Error> get_capabilities_qpu_flavor(
    const DezClient& client, std::string_view id);

}  // namespace zembu_common::ai::dez
