// The views of every message of datastore.hpp, compiled once.
#include <zembu_grpc/ai/v1/datastore.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(DataStoreOwner, DataStoreType, HttpsBasicAuth, SshKeyPair, GitCredentials, S3Credentials,
                   Credentials, DataStore, DataStoreNewRequest, DataStoreEditRequest, DataStoreGetRequest,
                   DataStoreGetAuthRequest, DataStoreDeleteRequest, DataStoreGetAllRequest, DataStoreList)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_DATASTORE_MESSAGES(ZEMBU_DEFINE_VIEW)
