// The gRPC services of ai.v1, declared once: for every method its path, the message it sends, the
// message it answers, and whether it creates something on the platform. Every method is unary.
//
//   using M = ai::v1::JobService::JobGet;
//   M::path      "/ai.v1.JobService/JobGet"
//   M::Request   ai::v1::JobGetRequest
//   M::Response  ai::v1::Job
//   M::creates   false
#pragma once

#include <string_view>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/ai/v1/datasync.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/joined.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_grpc::ai::v1 {

/// What a method does on the platform, as far as sending it again matters: a create that failed
/// after it may have reached the platform must not be repeated by another road.
enum class Effect { Other, Creates };

/// One unary method `Name` of service `S`, sending `Req` and answering `Resp`.
template <class S, FixedString Name, class Req, class Resp, Effect E = Effect::Other>
struct UnaryMethod {
  using Service = S;
  using Request = Req;
  using Response = Resp;
  // The view reads from the template argument itself, which has static storage, so it stays valid
  // for the whole run of the program.
  static constexpr std::string_view name = Name.view();
  // Joined at compile time: "ai.v1.AppService" and "AppGet" give "/ai.v1.AppService/AppGet".
  // S::name is itself a template argument here, so each service has to declare it as a constexpr
  // FixedString; a string_view would not compile.
  static constexpr std::string_view path = joined<"/", S::name, "/", Name>;
  // False unless the declaration passes the fifth argument, so a creating method declared without
  // it still compiles and counts as one that may be repeated.
  static constexpr bool creates = E == Effect::Creates;
};

// Spares the declarations below the qualified enumerator; a method that leaves it out falls back
// to Effect::Other.
inline constexpr Effect kCreates = Effect::Creates;

// Each method is a nested type deriving from UnaryMethod, with its own service as the first
// argument. The service is still incomplete at that point, which is fine because UnaryMethod needs
// only its type and its name.
struct AppService {
  // Carries the package prefix but no slashes, since UnaryMethod::path adds those on both sides.
  static constexpr FixedString name = "ai.v1.AppService";
  struct AppCreate : UnaryMethod<AppService, "AppCreate", AppCreateRequest, App, kCreates> {};
  // Marked as creating although its name does not say so: it answers a DataSync, not the App.
  struct AppDataSync : UnaryMethod<AppService, "AppDataSync", AppDataSyncRequest, DataSync, kCreates> {};
  struct AppDelete : UnaryMethod<AppService, "AppDelete", AppDeleteRequest, Empty> {};
  struct AppGet : UnaryMethod<AppService, "AppGet", AppGetRequest, App> {};
  struct AppGetAll : UnaryMethod<AppService, "AppGetAll", AppGetAllRequest, AppList> {};
  // Start and stop answer Empty, so the reply does not carry the app; AppGet is the method that
  // answers it.
  struct AppStart : UnaryMethod<AppService, "AppStart", AppStartRequest, Empty> {};
  struct AppStop : UnaryMethod<AppService, "AppStop", AppStopRequest, Empty> {};
  // The one update of this service with a reply of its own; the label and scaling updates answer
  // Empty.
  struct AppUpdateImage
      : UnaryMethod<AppService, "AppUpdateImage", AppUpdateImageRequest, AppUpdateImageResponse> {};
  struct AppUpdateLabel : UnaryMethod<AppService, "AppUpdateLabel", AppUpdateLabelRequest, Empty> {};
  struct AppUpdateScalingStrategy
      : UnaryMethod<AppService, "AppUpdateScalingStrategy", AppUpdateScalingStrategyRequest, Empty> {};
};

struct CapabilitiesService {
  static constexpr FixedString name = "ai.v1.CapabilitiesService";
  // The request is Empty, so the call itself names no project.
  struct CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy
      : UnaryMethod<CapabilitiesService, "CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy", Empty,
                    NotebookWorkspaceBackupRetentionPolicy> {};
  // Answers the same policy type as the getter, so a caller can handle both replies alike.
  struct CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy
      : UnaryMethod<CapabilitiesService, "CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy",
                    UpdateNotebookWorkspaceRetentionPolicyRequest, NotebookWorkspaceBackupRetentionPolicy> {};
};

struct DataStoreService {
  static constexpr FixedString name = "ai.v1.DataStoreService";
  struct DataStoreDelete : UnaryMethod<DataStoreService, "DataStoreDelete", DataStoreDeleteRequest, Empty> {};
  struct DataStoreEdit : UnaryMethod<DataStoreService, "DataStoreEdit", DataStoreEditRequest, Empty> {};
  struct DataStoreGet : UnaryMethod<DataStoreService, "DataStoreGet", DataStoreGetRequest, DataStore> {};
  struct DataStoreGetAll
      : UnaryMethod<DataStoreService, "DataStoreGetAll", DataStoreGetAllRequest, DataStoreList> {};
  // Answers AuthInfo, a separate message from the DataStore that DataStoreGet returns.
  struct DataStoreGetAuth
      : UnaryMethod<DataStoreService, "DataStoreGetAuth", DataStoreGetAuthRequest, AuthInfo> {};
  struct DataStoreNew
      : UnaryMethod<DataStoreService, "DataStoreNew", DataStoreNewRequest, DataStore, kCreates> {};
};

struct FrameworkService {
  static constexpr FixedString name = "ai.v1.FrameworkService";
  struct FrameworkCreate
      : UnaryMethod<FrameworkService, "FrameworkCreate", FrameworkCreateRequest, Framework, kCreates> {};
  // Delete and get share one request type, so the compiler cannot tell a mix-up: only the name
  // string, and through it the path, decides which of the two is called.
  struct FrameworkDelete : UnaryMethod<FrameworkService, "FrameworkDelete", FrameworkSimpleRequest, Empty> {};
  struct FrameworkGet : UnaryMethod<FrameworkService, "FrameworkGet", FrameworkSimpleRequest, Framework> {};
  // The v1:: is needed: inside this struct, plain FrameworkList names the method being declared,
  // not the message it answers.
  struct FrameworkList
      : UnaryMethod<FrameworkService, "FrameworkList", FrameworkListRequest, v1::FrameworkList> {};
  struct FrameworkUpdate : UnaryMethod<FrameworkService, "FrameworkUpdate", FrameworkUpdateRequest, Empty> {};
};

struct ImageService {
  static constexpr FixedString name = "ai.v1.ImageService";
  struct ImageCreate : UnaryMethod<ImageService, "ImageCreate", ImageCreateRequest, Image, kCreates> {};
  struct ImageDelete : UnaryMethod<ImageService, "ImageDelete", ImageSimpleRequest, Empty> {};
  struct ImageGet : UnaryMethod<ImageService, "ImageGet", ImageSimpleRequest, Image> {};
  // Qualified for the same reason as FrameworkList: the method hides the message of the same name.
  struct ImageList : UnaryMethod<ImageService, "ImageList", Empty, v1::ImageList> {};
  struct ImageUpdate : UnaryMethod<ImageService, "ImageUpdate", ImageUpdateRequest, Empty> {};
  struct ImageVersionCreate
      : UnaryMethod<ImageService, "ImageVersionCreate", ImageVersionCreateRequest, ImageVersion, kCreates> {};
  // Delete, get and mirror of a version all send ImageVersionSimpleRequest and differ by path
  // alone, or by path and reply.
  struct ImageVersionDelete
      : UnaryMethod<ImageService, "ImageVersionDelete", ImageVersionSimpleRequest, Empty> {};
  struct ImageVersionGet
      : UnaryMethod<ImageService, "ImageVersionGet", ImageVersionSimpleRequest, ImageVersion> {};
  struct ImageVersionList
      : UnaryMethod<ImageService, "ImageVersionList", ImageVersionListRequest, v1::ImageVersionList> {};
  // Counts as creating even though it answers Empty: the mark follows what the call does on the
  // platform, not whether the reply holds a new object.
  struct ImageVersionMirror
      : UnaryMethod<ImageService, "ImageVersionMirror", ImageVersionSimpleRequest, Empty, kCreates> {};
  struct ImageVersionUpdate
      : UnaryMethod<ImageService, "ImageVersionUpdate", ImageVersionUpdateRequest, Empty> {};
};

struct JobService {
  static constexpr FixedString name = "ai.v1.JobService";
  struct JobDelete : UnaryMethod<JobService, "JobDelete", JobDeleteRequest, Empty> {};
  struct JobEdit : UnaryMethod<JobService, "JobEdit", JobEditRequest, Empty> {};
  struct JobEditLabel : UnaryMethod<JobService, "JobEditLabel", JobEditLabelRequest, Empty> {};
  struct JobGet : UnaryMethod<JobService, "JobGet", JobGetRequest, Job> {};
  struct JobGetAll : UnaryMethod<JobService, "JobGetAll", JobGetAllRequest, JobList> {};
  struct JobKill : UnaryMethod<JobService, "JobKill", JobKillRequest, Empty> {};
  // The only method of this service marked as creating; the edits, the kill and the delete keep
  // the default.
  struct JobNew : UnaryMethod<JobService, "JobNew", JobNewRequest, Job, kCreates> {};
};

struct MeService {
  static constexpr FixedString name = "ai.v1.MeService";
  struct MeGet : UnaryMethod<MeService, "MeGet", Empty, Me> {};
};

struct NotebookService {
  static constexpr FixedString name = "ai.v1.NotebookService";
  // Same reply as the policy getter of CapabilitiesService, but with a request message of its own
  // where that one sends Empty.
  struct NotebookGetNotebookWorkspaceRetentionPolicy
      : UnaryMethod<NotebookService, "NotebookGetNotebookWorkspaceRetentionPolicy",
                    NotebookGetNotebookWorkspaceRetentionPolicyRequest,
                    NotebookWorkspaceBackupRetentionPolicy> {};
  struct NotebookUpdateNotebookWorkspaceRetentionPolicy
      : UnaryMethod<NotebookService, "NotebookUpdateNotebookWorkspaceRetentionPolicy",
                    NotebookUpdateNotebookWorkspaceRetentionPolicyRequest,
                    NotebookWorkspaceBackupRetentionPolicy> {};
};

// The platform spells QPU in capitals in this service's paths.
struct QpuFlavorService {
  // Paths come from these strings and not from the C++ names, so QpuFlavorService still yields
  // "/ai.v1.QPUFlavorService/QPUFlavorGet". Changing the case of a string changes the path.
  static constexpr FixedString name = "ai.v1.QPUFlavorService";
  struct QPUFlavorCreate
      : UnaryMethod<QpuFlavorService, "QPUFlavorCreate", QpuFlavorCreateRequest, QpuFlavor, kCreates> {};
  struct QPUFlavorDelete : UnaryMethod<QpuFlavorService, "QPUFlavorDelete", QpuFlavorSimpleRequest, Empty> {};
  struct QPUFlavorGet : UnaryMethod<QpuFlavorService, "QPUFlavorGet", QpuFlavorSimpleRequest, QpuFlavor> {};
  // No v1:: is needed here: QPUFlavorList and QpuFlavorList differ in case, so the method does not
  // hide the message.
  struct QPUFlavorList : UnaryMethod<QpuFlavorService, "QPUFlavorList", Empty, QpuFlavorList> {};
  struct QPUFlavorUpdate : UnaryMethod<QpuFlavorService, "QPUFlavorUpdate", QpuFlavorUpdateRequest, Empty> {};
};

struct RegistryService {
  static constexpr FixedString name = "ai.v1.RegistryService";
  struct RegistryDelete : UnaryMethod<RegistryService, "RegistryDelete", RegistryDeleteRequest, Empty> {};
  struct RegistryGet : UnaryMethod<RegistryService, "RegistryGet", RegistryGetRequest, Registry> {};
  // The method and its reply, RegistryList, have different names, so the reply needs no
  // qualification either.
  struct RegistryGetAll
      : UnaryMethod<RegistryService, "RegistryGetAll", RegistryGetAllRequest, RegistryList> {};
  struct RegistryNew : UnaryMethod<RegistryService, "RegistryNew", RegistryNewRequest, Registry, kCreates> {};
  struct RegistryUpdate : UnaryMethod<RegistryService, "RegistryUpdate", RegistryUpdateRequest, Empty> {};
};

struct TokenService {
  static constexpr FixedString name = "ai.v1.TokenService";
  struct TokenDelete : UnaryMethod<TokenService, "TokenDelete", TokenDeleteRequest, Empty> {};
  struct TokenGetAll : UnaryMethod<TokenService, "TokenGetAll", TokenGetAllRequest, TokenList> {};
  struct TokenNew : UnaryMethod<TokenService, "TokenNew", TokenNewRequest, Token, kCreates> {};
  // A renewal answers a Token just as TokenNew does and is marked as creating too, so it must not
  // be repeated after a failure that may have reached the platform.
  struct TokenRenew : UnaryMethod<TokenService, "TokenRenew", TokenRenewRequest, Token, kCreates> {};
};

}  // namespace zembu_grpc::ai::v1
