// The image catalogue messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/image.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every image message with a wire form.
using ImageWireMessages =
    TypeList<ai::v1::ProductType, ai::v1::ImageMirrorState, ai::v1::LicensingType, ai::v1::Image,
             ai::v1::ImageVersion, ai::v1::ImageMirrorStatus, ai::v1::CreateImage, ai::v1::UpdateImage,
             ai::v1::CreateImageVersion, ai::v1::UpdateImageVersion, ai::v1::ImageCreateRequest,
             ai::v1::ImageUpdateRequest, ai::v1::ImageSimpleRequest, ai::v1::ImageVersionCreateRequest,
             ai::v1::ImageVersionSimpleRequest, ai::v1::ImageVersionListRequest,
             ai::v1::ImageVersionUpdateRequest, ai::v1::ImageList, ai::v1::ImageVersionList>;
/// The image messages that arrive at the top level, one per gRPC answer.
using ImageAnswerMessages =
    TypeList<ai::v1::Image, ai::v1::ImageList, ai::v1::ImageVersion, ai::v1::ImageVersionList>;

}  // namespace zembu_grpc::testing
