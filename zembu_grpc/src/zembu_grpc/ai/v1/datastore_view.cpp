// The views of every message of datastore.hpp, compiled once.
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/datasync_describe.hpp>
#include <zembu_grpc/userinfo.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(DataStoreOwner, DataStoreType, GitCredentials, Credentials, DataStoreNewRequest,
                   DataStoreEditRequest, DataStoreGetRequest, DataStoreGetAuthRequest, DataStoreDeleteRequest,
                   DataStoreGetAllRequest, DataStoreList)

namespace {

/// A store's address, which may carry a password or a token before its "@": shown with that part
/// masked as the credentials are ("https://******@host/r.git", "******@host:r.git"), "~" when
/// absent.
std::optional<std::string> masked_url_option(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  return userinfo::masked_address(*url);
}

}  // namespace

constexpr auto describe_view(const HttpsBasicAuth*) {
  using namespace zembu_grpc::view;
  return family<HttpsBasicAuth>().with<&HttpsBasicAuth::password>(as(masked));
}

constexpr auto describe_view(const SshKeyPair*) {
  using namespace zembu_grpc::view;
  return family<SshKeyPair>().with<&SshKeyPair::private_key>(as(masked_option));
}

constexpr auto describe_view(const S3Credentials*) {
  using namespace zembu_grpc::view;
  return family<S3Credentials>().with<&S3Credentials::secret_key>(as(masked));
}

constexpr auto describe_view(const DataStore*) {
  using namespace zembu_grpc::view;
  return family<DataStore>()
      .with<&DataStore::owner>(as(display::data_store_owner))
      .with<&DataStore::type>(heading("STORE_TYPE"), as(display::data_store_type))
      .with<&DataStore::endpoint>(as(masked_url_option))
      .default_columns("alias", "r#type", "owner", "endpoint");
}

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_DATASTORE_MESSAGES(ZEMBU_DEFINE_VIEW)
