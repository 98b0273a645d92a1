// The partner's own frameworks and QPU flavors in the platform's catalogue: list, read, create,
// change and delete them. Each tries its gRPC service first and sends one REST request under
// "framework" or "qpu" when that road fails (remote.hpp). A change or a deletion gives nothing
// back: it logs nothing on gRPC success and never reads the REST answer's body. An id that is
// empty, "." or ".." is refused before either road.
#pragma once

#include <expected>
#include <string_view>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/ai/error.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>

namespace zembu_common::ai::dez {

/// The one page of frameworks the platform answers with, of the type `type` unless it is empty (a
/// type of blanks is a type: sent as it is).
std::expected<model::utils::Page<zembu_grpc::ai::v1::Framework>, error::Error> list_frameworks(
    const DezClient& client, std::string_view type);

std::expected<zembu_grpc::ai::v1::Framework, error::Error> get_framework(const DezClient& client,
                                                                         std::string_view id);

/// Creates a framework from `spec`; the framework the platform made. Not sent again over REST once
/// the gRPC call may have reached the platform.
std::expected<zembu_grpc::ai::v1::Framework, error::Error> create_framework(
    const DezClient& client, const zembu_grpc::ai::v1::CreateFramework& spec);

/// Applies the fields `changes` sets; a set reset_saved_paths is sent even when false.
std::expected<void, error::Error> update_framework(const DezClient& client, std::string_view id,
                                                   const zembu_grpc::ai::v1::UpdateFramework& changes);

std::expected<void, error::Error> delete_framework(const DezClient& client, std::string_view id);

/// The one page of QPU flavors the platform lists for the caller: no filter, no paging.
std::expected<model::utils::Page<zembu_grpc::ai::v1::QpuFlavor>, error::Error> list_qpu_flavors(
    const DezClient& client);

std::expected<zembu_grpc::ai::v1::QpuFlavor, error::Error> get_qpu_flavor(const DezClient& client,
                                                                          std::string_view id);

/// Creates a QPU flavor from `spec`; the flavor the platform made. Not sent again over REST once
/// the gRPC call may have reached the platform.
std::expected<zembu_grpc::ai::v1::QpuFlavor, error::Error> create_qpu_flavor(
    const DezClient& client, const zembu_grpc::ai::v1::CreateQpuFlavor& spec);

/// Applies the fields `changes` sets, an empty text or 0 included.
std::expected<void, error::Error> update_qpu_flavor(const DezClient& client, std::string_view id,
                                                    const zembu_grpc::ai::v1::UpdateQpuFlavor& changes);

std::expected<void, error::Error> delete_qpu_flavor(const DezClient& client, std::string_view id);

}  // namespace zembu_common::ai::dez
