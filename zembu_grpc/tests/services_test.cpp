// Every method of the service table: its exact path, the message types it carries, and whether
// it creates something on the platform.

#include <gtest/gtest.h>

#include <string_view>
#include <type_traits>
#include <zembu_grpc/ai/v1/services.hpp>

namespace zembu_grpc::ai::v1 {
namespace {

// Checks the static description of RPC method types against literals written out by hand. The row
// template reads the path, the message type names and the creates flag from a method type and
// stores them beside the expected values in one Row. The single test lists a Row for each method,
// has the compiler check how many there are, and then compares the two halves field by field at
// run time. The actual values come from the services header and the expected ones from the table,
// so an edit to one side alone makes the test fail.
struct Row {
  // The actual half comes first. These members are filled by position in row(), and six of the
  // eight have the same type, so a changed order would still compile but compare the wrong values.
  std::string_view path, request, response;
  // The flag has to be stated for each method because neither name nor response gives it away:
  // ImageVersionMirror answers with Empty and still counts as creating, and so does TokenRenew.
  bool creates;
  // The expected half mirrors the order of the actual half. Views are enough here, since the table
  // passes string literals, which live as long as the program.
  std::string_view expected_path, expected_request, expected_response;
  // Kept last so that it closes the second group of four, just as creates closes the first.
  bool expected_creates;
};

// M is given as a type and no object of it is made. It must offer static path and creates members
// and nested Request and Response types that have a type_name, so a method type lacking one of
// these stops the build rather than failing a comparison.
template <class M>
constexpr Row row(std::string_view path, std::string_view request, std::string_view response, bool creates) {
  // Four values read from M, then the four arguments, in the order in which Row declares them. For
  // AppGet the response slot receives App's type_name and the expected_response slot receives the
  // literal "App".
  return {M::path, M::Request::type_name, M::Response::type_name, M::creates, path, request, response,
          creates};
}

// The paths are spelled out instead of being built from the C++ names because the two can differ:
// QpuFlavorService has paths under QPUFlavorService, while its messages are spelled QpuFlavor.
// Message names cannot be derived from the method either, as FrameworkGet and FrameworkDelete
// share FrameworkSimpleRequest, and ImageList takes Empty.
TEST(ServiceTable, EveryMethodHasItsPathTypesAndEffect) {
  // The array takes its size from the initialiser, which lets the assertion after it check the
  // number of rows. Rows are grouped by service, and alphabetical within a service, so the place
  // for a new method is easy to find.
  const Row rows[] = {
      row<AppService::AppCreate>("/ai.v1.AppService/AppCreate", "AppCreateRequest", "App", true),
      row<AppService::AppDataSync>("/ai.v1.AppService/AppDataSync", "AppDataSyncRequest", "DataSync", true),
      row<AppService::AppDelete>("/ai.v1.AppService/AppDelete", "AppDeleteRequest", "Empty", false),
      row<AppService::AppGet>("/ai.v1.AppService/AppGet", "AppGetRequest", "App", false),
      row<AppService::AppGetAll>("/ai.v1.AppService/AppGetAll", "AppGetAllRequest", "AppList", false),
      row<AppService::AppStart>("/ai.v1.AppService/AppStart", "AppStartRequest", "Empty", false),
      row<AppService::AppStop>("/ai.v1.AppService/AppStop", "AppStopRequest", "Empty", false),
      row<AppService::AppUpdateImage>("/ai.v1.AppService/AppUpdateImage", "AppUpdateImageRequest",
                                      "AppUpdateImageResponse", false),
      row<AppService::AppUpdateLabel>("/ai.v1.AppService/AppUpdateLabel", "AppUpdateLabelRequest", "Empty",
                                      false),
      row<AppService::AppUpdateScalingStrategy>("/ai.v1.AppService/AppUpdateScalingStrategy",
                                                "AppUpdateScalingStrategyRequest", "Empty", false),
      row<CapabilitiesService::CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy>(
          "/ai.v1.CapabilitiesService/CapabilitiesGetProjectNotebookWorkspaceRetentionPolicy", "Empty",
          "NotebookWorkspaceBackupRetentionPolicy", false),
      row<CapabilitiesService::CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy>(
          "/ai.v1.CapabilitiesService/CapabilitiesUpdateProjectNotebookWorkspaceRetentionPolicy",
          "UpdateNotebookWorkspaceRetentionPolicyRequest", "NotebookWorkspaceBackupRetentionPolicy", false),
      row<DataStoreService::DataStoreDelete>("/ai.v1.DataStoreService/DataStoreDelete",
                                             "DataStoreDeleteRequest", "Empty", false),
      row<DataStoreService::DataStoreEdit>("/ai.v1.DataStoreService/DataStoreEdit", "DataStoreEditRequest",
                                           "Empty", false),
      row<DataStoreService::DataStoreGet>("/ai.v1.DataStoreService/DataStoreGet", "DataStoreGetRequest",
                                          "DataStore", false),
      row<DataStoreService::DataStoreGetAll>("/ai.v1.DataStoreService/DataStoreGetAll",
                                             "DataStoreGetAllRequest", "DataStoreList", false),
      row<DataStoreService::DataStoreGetAuth>("/ai.v1.DataStoreService/DataStoreGetAuth",
                                              "DataStoreGetAuthRequest", "AuthInfo", false),
      row<DataStoreService::DataStoreNew>("/ai.v1.DataStoreService/DataStoreNew", "DataStoreNewRequest",
                                          "DataStore", true),
      row<FrameworkService::FrameworkCreate>("/ai.v1.FrameworkService/FrameworkCreate",
                                             "FrameworkCreateRequest", "Framework", true),
      row<FrameworkService::FrameworkDelete>("/ai.v1.FrameworkService/FrameworkDelete",
                                             "FrameworkSimpleRequest", "Empty", false),
      row<FrameworkService::FrameworkGet>("/ai.v1.FrameworkService/FrameworkGet", "FrameworkSimpleRequest",
                                          "Framework", false),
      row<FrameworkService::FrameworkList>("/ai.v1.FrameworkService/FrameworkList", "FrameworkListRequest",
                                           "FrameworkList", false),
      row<FrameworkService::FrameworkUpdate>("/ai.v1.FrameworkService/FrameworkUpdate",
                                             "FrameworkUpdateRequest", "Empty", false),
      row<ImageService::ImageCreate>("/ai.v1.ImageService/ImageCreate", "ImageCreateRequest", "Image", true),
      row<ImageService::ImageDelete>("/ai.v1.ImageService/ImageDelete", "ImageSimpleRequest", "Empty", false),
      row<ImageService::ImageGet>("/ai.v1.ImageService/ImageGet", "ImageSimpleRequest", "Image", false),
      row<ImageService::ImageList>("/ai.v1.ImageService/ImageList", "Empty", "ImageList", false),
      row<ImageService::ImageUpdate>("/ai.v1.ImageService/ImageUpdate", "ImageUpdateRequest", "Empty", false),
      row<ImageService::ImageVersionCreate>("/ai.v1.ImageService/ImageVersionCreate",
                                            "ImageVersionCreateRequest", "ImageVersion", true),
      row<ImageService::ImageVersionDelete>("/ai.v1.ImageService/ImageVersionDelete",
                                            "ImageVersionSimpleRequest", "Empty", false),
      row<ImageService::ImageVersionGet>("/ai.v1.ImageService/ImageVersionGet", "ImageVersionSimpleRequest",
                                         "ImageVersion", false),
      row<ImageService::ImageVersionList>("/ai.v1.ImageService/ImageVersionList", "ImageVersionListRequest",
                                          "ImageVersionList", false),
      row<ImageService::ImageVersionMirror>("/ai.v1.ImageService/ImageVersionMirror",
                                            "ImageVersionSimpleRequest", "Empty", true),
      row<ImageService::ImageVersionUpdate>("/ai.v1.ImageService/ImageVersionUpdate",
                                            "ImageVersionUpdateRequest", "Empty", false),
      row<JobService::JobDelete>("/ai.v1.JobService/JobDelete", "JobDeleteRequest", "Empty", false),
      row<JobService::JobEdit>("/ai.v1.JobService/JobEdit", "JobEditRequest", "Empty", false),
      row<JobService::JobEditLabel>("/ai.v1.JobService/JobEditLabel", "JobEditLabelRequest", "Empty", false),
      row<JobService::JobGet>("/ai.v1.JobService/JobGet", "JobGetRequest", "Job", false),
      row<JobService::JobGetAll>("/ai.v1.JobService/JobGetAll", "JobGetAllRequest", "JobList", false),
      row<JobService::JobKill>("/ai.v1.JobService/JobKill", "JobKillRequest", "Empty", false),
      row<JobService::JobNew>("/ai.v1.JobService/JobNew", "JobNewRequest", "Job", true),
      row<MeService::MeGet>("/ai.v1.MeService/MeGet", "Empty", "Me", false),
      row<NotebookService::NotebookGetNotebookWorkspaceRetentionPolicy>(
          "/ai.v1.NotebookService/NotebookGetNotebookWorkspaceRetentionPolicy",
          "NotebookGetNotebookWorkspaceRetentionPolicyRequest", "NotebookWorkspaceBackupRetentionPolicy",
          false),
      row<NotebookService::NotebookUpdateNotebookWorkspaceRetentionPolicy>(
          "/ai.v1.NotebookService/NotebookUpdateNotebookWorkspaceRetentionPolicy",
          "NotebookUpdateNotebookWorkspaceRetentionPolicyRequest", "NotebookWorkspaceBackupRetentionPolicy",
          false),
      row<QpuFlavorService::QPUFlavorCreate>("/ai.v1.QPUFlavorService/QPUFlavorCreate",
                                             "QpuFlavorCreateRequest", "QpuFlavor", true),
      row<QpuFlavorService::QPUFlavorDelete>("/ai.v1.QPUFlavorService/QPUFlavorDelete",
                                             "QpuFlavorSimpleRequest", "Empty", false),
      row<QpuFlavorService::QPUFlavorGet>("/ai.v1.QPUFlavorService/QPUFlavorGet", "QpuFlavorSimpleRequest",
                                          "QpuFlavor", false),
      row<QpuFlavorService::QPUFlavorList>("/ai.v1.QPUFlavorService/QPUFlavorList", "Empty", "QpuFlavorList",
                                           false),
      row<QpuFlavorService::QPUFlavorUpdate>("/ai.v1.QPUFlavorService/QPUFlavorUpdate",
                                             "QpuFlavorUpdateRequest", "Empty", false),
      row<RegistryService::RegistryDelete>("/ai.v1.RegistryService/RegistryDelete", "RegistryDeleteRequest",
                                           "Empty", false),
      row<RegistryService::RegistryGet>("/ai.v1.RegistryService/RegistryGet", "RegistryGetRequest",
                                        "Registry", false),
      row<RegistryService::RegistryGetAll>("/ai.v1.RegistryService/RegistryGetAll", "RegistryGetAllRequest",
                                           "RegistryList", false),
      row<RegistryService::RegistryNew>("/ai.v1.RegistryService/RegistryNew", "RegistryNewRequest",
                                        "Registry", true),
      row<RegistryService::RegistryUpdate>("/ai.v1.RegistryService/RegistryUpdate", "RegistryUpdateRequest",
                                           "Empty", false),
      row<TokenService::TokenDelete>("/ai.v1.TokenService/TokenDelete", "TokenDeleteRequest", "Empty", false),
      row<TokenService::TokenGetAll>("/ai.v1.TokenService/TokenGetAll", "TokenGetAllRequest", "TokenList",
                                     false),
      row<TokenService::TokenNew>("/ai.v1.TokenService/TokenNew", "TokenNewRequest", "Token", true),
      row<TokenService::TokenRenew>("/ai.v1.TokenService/TokenRenew", "TokenRenewRequest", "Token", true),
  };
  // The sum by service, in table order, is 10 + 2 + 6 + 5 + 11 + 7 + 1 + 2 + 5 + 5 + 4 = 58. A row
  // lost or added by accident stops the build. The number counts the rows of this table, so a
  // method added to the header needs both its own row and a new total here.
  static_assert(std::extent_v<decltype(rows)> == 58);
  // All rows are visited even after a mismatch, because the EXPECT checks in the body record a
  // failure and carry on.
  for (const Row& r : rows) {
    // Adds the method to any failure message of this iteration. It uses the expected path because
    // that literal still identifies the row when the actual path is the value that is wrong.
    SCOPED_TRACE(r.expected_path);
    // Both sides are string views, so the characters are compared and not the addresses. Case
    // counts: "QPUFlavorService" and "QpuFlavorService" differ.
    EXPECT_EQ(r.path, r.expected_path);
    // Compares type names, so two request types with the same fields but different names are still
    // told apart.
    EXPECT_EQ(r.request, r.expected_request);
    // A method with nothing to return is expected to name "Empty" here, not an empty string.
    EXPECT_EQ(r.response, r.expected_response);
    // Checked in both directions: a creating method marked false fails just like a reading method
    // marked true.
    EXPECT_EQ(r.creates, r.expected_creates);
  }
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
