// The gRPC services of ai.v1Admin, declared once in the form of the ai.v1 services: for every method
// its path, the message it sends, the message it answers, and whether it creates something on the
// platform. Every method is unary; the records they answer with are ai.v1 messages.
//
//   using M = ai::v1_admin::PartnerService::PartnerGet;
//   M::path      "/ai.v1Admin.PartnerService/PartnerGet"
//   M::Request   ai::v1_admin::PartnerSimpleRequest
//   M::Response  ai::v1::Partner
#pragma once

#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1/services.hpp>
#include <zembu_grpc/ai/v1_admin/catalogue.hpp>
#include <zembu_grpc/ai/v1_admin/partner.hpp>

namespace zembu_grpc::ai::v1_admin {

using v1::kCreates;
using v1::UnaryMethod;

// The nested structs are types that serve as method tags and hold no data: UnaryMethod takes the
// service, the method's name and the two message types, and so fixes everything a call needs at
// compile time. Inside this struct PartnerCreate and PartnerUpdate name the methods and hide the
// messages of the same names, which is why the bases use the Request messages and qualify
// v1::PartnerList.
struct PartnerService {
  // The first half of each path, so it must match the platform's spelling exactly: "ai.v1Admin"
  // here, not the "ai.v1_admin" of kPackage, which names messages in JSON errors. Keep it ahead of
  // the methods, whose bases are instantiated while the service is still an incomplete type.
  static constexpr FixedString name = "ai.v1Admin.PartnerService";
  struct PartnerList : UnaryMethod<PartnerService, "PartnerList", Empty, v1::PartnerList> {};
  // kCreates marks a call that makes a new thing, so sending it twice is not the same as sending
  // it once. The caller picks the partner's id inside partner_spec.
  struct PartnerCreate
      : UnaryMethod<PartnerService, "PartnerCreate", PartnerCreateRequest, v1::Partner, kCreates> {};
  struct PartnerGet : UnaryMethod<PartnerService, "PartnerGet", PartnerSimpleRequest, v1::Partner> {};
  // Answers Empty, so a caller that needs the changed record must ask for it with PartnerGet.
  struct PartnerUpdate : UnaryMethod<PartnerService, "PartnerUpdate", PartnerUpdateRequest, Empty> {};
  struct PartnerDelete : UnaryMethod<PartnerService, "PartnerDelete", PartnerSimpleRequest, Empty> {};
};

struct EditorService {
  static constexpr FixedString name = "ai.v1Admin.EditorService";
  struct EditorList : UnaryMethod<EditorService, "EditorList", Empty, v1::EditorList> {};
  struct EditorCreate
      : UnaryMethod<EditorService, "EditorCreate", EditorCreateRequest, v1::Editor, kCreates> {};
  struct EditorGet : UnaryMethod<EditorService, "EditorGet", EditorSimpleRequest, v1::Editor> {};
  // Unlike a partner update, this one can clear a field: doc_url set to "" empties it, while an
  // unset doc_url leaves it as it was.
  struct EditorUpdate : UnaryMethod<EditorService, "EditorUpdate", EditorUpdateRequest, Empty> {};
  struct EditorDelete : UnaryMethod<EditorService, "EditorDelete", EditorSimpleRequest, Empty> {};
};

struct AdminFrameworkService {
  static constexpr FixedString name = "ai.v1Admin.AdminFrameworkService";
  // The method names repeat the Admin prefix of the service, giving
  // "/ai.v1Admin.AdminFrameworkService/AdminFrameworkList".
  struct AdminFrameworkList : UnaryMethod<AdminFrameworkService, "AdminFrameworkList",
                                          AdminFrameworkListRequest, v1::FrameworkList> {};
  struct AdminFrameworkCreate : UnaryMethod<AdminFrameworkService, "AdminFrameworkCreate",
                                            AdminFrameworkCreateRequest, v1::Framework, kCreates> {};
  struct AdminFrameworkGet
      : UnaryMethod<AdminFrameworkService, "AdminFrameworkGet", AdminFrameworkSimpleRequest, v1::Framework> {
  };
  struct AdminFrameworkUpdate
      : UnaryMethod<AdminFrameworkService, "AdminFrameworkUpdate", AdminFrameworkUpdateRequest, Empty> {};
  struct AdminFrameworkDelete
      : UnaryMethod<AdminFrameworkService, "AdminFrameworkDelete", AdminFrameworkSimpleRequest, Empty> {};
};

struct AdminImageService {
  static constexpr FixedString name = "ai.v1Admin.AdminImageService";
  using S = AdminImageService;
  struct AdminImageList : UnaryMethod<S, "AdminImageList", AdminImagePartnerRequest, v1::ImageList> {};
  // Sends Empty, so only the method name says that the list spans the partners; the answer has the
  // same type as AdminImageList, and one reader can handle both.
  struct AdminImageListAllPartners : UnaryMethod<S, "AdminImageListAllPartners", Empty, v1::ImageList> {};
  struct AdminImageCreate : UnaryMethod<S, "AdminImageCreate", AdminImageCreateRequest, v1::Image, kCreates> {
  };
  struct AdminImageGet : UnaryMethod<S, "AdminImageGet", AdminImageSimpleRequest, v1::Image> {};
  struct AdminImageUpdate : UnaryMethod<S, "AdminImageUpdate", AdminImageUpdateRequest, Empty> {};
  struct AdminImageDelete : UnaryMethod<S, "AdminImageDelete", AdminImageSimpleRequest, Empty> {};
  struct AdminImageVersionList
      : UnaryMethod<S, "AdminImageVersionList", AdminImageVersionListRequest, v1::ImageVersionList> {};
  struct AdminImageVersionCreate : UnaryMethod<S, "AdminImageVersionCreate", AdminImageVersionCreateRequest,
                                               v1::ImageVersion, kCreates> {};
  // Mirroring makes a copy in the platform's registry: sent twice, it would start a second copy.
  struct AdminImageVersionMirror
      : UnaryMethod<S, "AdminImageVersionMirror", AdminImageVersionSimpleRequest, Empty, kCreates> {};
  // Mirror, Get and Delete of a version take the same request type, so the compiler cannot catch a
  // mix-up: the method type alone decides what happens to the version.
  struct AdminImageVersionGet
      : UnaryMethod<S, "AdminImageVersionGet", AdminImageVersionSimpleRequest, v1::ImageVersion> {};
  struct AdminImageVersionUpdate
      : UnaryMethod<S, "AdminImageVersionUpdate", AdminImageVersionUpdateRequest, Empty> {};
  struct AdminImageVersionUpdateMirrorStatus
      : UnaryMethod<S, "AdminImageVersionUpdateMirrorStatus", AdminImageVersionUpdateMirrorStatusRequest,
                    Empty> {};
  struct AdminImageVersionDelete
      : UnaryMethod<S, "AdminImageVersionDelete", AdminImageVersionSimpleRequest, Empty> {};
};

struct FilesystemService {
  static constexpr FixedString name = "ai.v1Admin.FilesystemService";
  // Answers with this package's own FilesystemList, where the lists of the other services are
  // ai.v1 records.
  struct List : UnaryMethod<FilesystemService, "List", Empty, FilesystemList> {};
  struct Cordon : UnaryMethod<FilesystemService, "Cordon", FilesystemSimpleRequest, Empty> {};
  // The capital C is part of the path, "/ai.v1Admin.FilesystemService/UnCordon", and gRPC paths
  // are case-sensitive.
  struct UnCordon : UnaryMethod<FilesystemService, "UnCordon", FilesystemSimpleRequest, Empty> {};
};

// The platform spells QPU in capitals in this service's paths.
struct AdminQpuFlavorService {
  // Only the service and method names carry the capitals; the C++ service type and the messages
  // keep Qpu. Respelling this text to match them would change the path.
  static constexpr FixedString name = "ai.v1Admin.AdminQPUFlavorService";
  using S = AdminQpuFlavorService;
  struct AdminQPUFlavorList
      : UnaryMethod<S, "AdminQPUFlavorList", AdminQpuFlavorListRequest, v1::QpuFlavorList> {};
  struct AdminQPUFlavorCreate
      : UnaryMethod<S, "AdminQPUFlavorCreate", AdminQpuFlavorCreateRequest, v1::QpuFlavor, kCreates> {};
  struct AdminQPUFlavorGet : UnaryMethod<S, "AdminQPUFlavorGet", AdminQpuFlavorSimpleRequest, v1::QpuFlavor> {
  };
  struct AdminQPUFlavorUpdate : UnaryMethod<S, "AdminQPUFlavorUpdate", AdminQpuFlavorUpdateRequest, Empty> {};
  struct AdminQPUFlavorDelete : UnaryMethod<S, "AdminQPUFlavorDelete", AdminQpuFlavorSimpleRequest, Empty> {};
};

}  // namespace zembu_grpc::ai::v1_admin
