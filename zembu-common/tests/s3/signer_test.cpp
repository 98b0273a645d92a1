// Our SigV4 signatures against the signer bundled in Debian's awscli, for the same requests at the
// same instant: the addressing, the encoding of keys and query pairs, the sorting and the signed
// headers must all agree for the signatures to be equal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <zembu_common/data/s3/client.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::testing {

using zembu::testing::TempFolderTest;
namespace {

using data::s3::client::Operation;
using data::s3::client::S3Client;

/// A body that is never read: prepare only needs to know that one is streamed.
class UnreadBody final : public data::api::GetNewRequestBody {
 public:
  // If preparing a request tried to read the body, it would get this error instead of data.
  data::api::Result<std::unique_ptr<data::api::BodyReader>> get_new_request_body() const override {
    return std::unexpected(data::error::Error::Io{"not read"});
  }
  std::uint64_t get_content_length() const override { return 0; }
};

// The defaults describe a plain GET on "bucket", so a row states only what it is about. Designated
// initializers must follow the order of the fields, which matters when a field is added or moved.
struct SignCase {
  std::string name;
  std::string endpoint;
  // Passed to the reference signer only. Our client is not told, and must reach the same choice
  // from the endpoint and bucket name.
  bool virtual_host = false;
  std::string method = "GET";
  std::string bucket = "bucket";
  std::string key;
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  // Absent and empty are different here: an absent body goes to the reference signer as JSON null.
  std::optional<std::string> body;
  bool streamed = false;
  std::string access_key = "AKIDEXAMPLE";
  std::string secret_key = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
  std::optional<std::string> token;
};

// An address with a port, so the port has to appear in the signed Host value as well.
const std::string kLocal = "http://127.0.0.1:9000";
const std::string kHosted = "https://objects.example.com";
// 2026-12-14T12:34:56Z
constexpr std::chrono::system_clock::time_point kInstant{std::chrono::seconds(1797251696)};

std::vector<SignCase> sign_cases() {
  // On the hosted endpoint only "my-bucket" moves into the host name. A bucket with a dot would
  // not fit a wildcard certificate, and capitals are lost in host names, so those two rows stay
  // path-style. The row with an empty bucket addresses the service itself.
  return {
      {.name = "plain key", .endpoint = kLocal, .key = "dir/file.txt"},
      {.name = "blanks", .endpoint = kLocal, .method = "PUT", .key = "a b/c  d .txt", .streamed = true},
      {.name = "utf-8",
       .endpoint = kLocal,
       .key = "\xc3\xaa\xc3\xa9/Hello, \xe4\xb8\x96\xe7\x95\x8c/\xe2\x89\xa0.txt"},
      {.name = "plus tilde percent", .endpoint = kLocal, .key = "a+b~c%20d%.txt"},
      {.name = "hostile",
       .endpoint = kLocal,
       .method = "HEAD",
       .key = "hello? sausage/\xc3\xaa\xc3\xa9/Hello, \xe4\xb8\x96\xe7\x95\x8c/ \" ' @ < > & ? + "
              "\xe2\x89\xa0/z.txt"},
      {.name = "unsorted query",
       .endpoint = kLocal,
       .query = {{"start-after", "z~%/\xc3\xa9 +"},
                 {"list-type", "2"},
                 {"prefix", "a b+c/"},
                 {"max-keys", "1000"}}},
      {.name = "empty values", .endpoint = kLocal, .method = "POST", .key = "k", .query = {{"uploads", ""}}},
      {.name = "session token",
       .endpoint = kLocal,
       .method = "DELETE",
       .key = "k",
       .query = {{"uploadId", "2~x/y+z="}},
       .token = "FQoGZXIvYXdzE+token/with=chars"},
      {.name = "access key with colon",
       .endpoint = kLocal,
       .bucket = "",
       .access_key = "test:tester",
       .secret_key = "testing"},
      {.name = "xml body",
       .endpoint = kLocal,
       .method = "POST",
       .key = "big",
       .query = {{"uploadId", "u-1"}},
       .body = "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber></Part></CompleteMultipartUpload>"},
      {.name = "copy source and blank runs",
       .endpoint = kLocal,
       .method = "PUT",
       .key = "to/x",
       .headers = {{"x-amz-copy-source", "src/a%20b/%C3%A9"}, {"x-amz-meta-note", "  two   blank  runs "}}},
      {.name = "virtual host",
       .endpoint = kHosted,
       .virtual_host = true,
       .bucket = "my-bucket",
       .key = "a/b c"},
      {.name = "dotted bucket", .endpoint = kHosted, .bucket = "my.bucket", .key = "k"},
      {.name = "bucket with capitals", .endpoint = kHosted, .bucket = "MyBucket", .key = "k"},
      {.name = "localhost", .endpoint = "http://localhost:8080", .bucket = "plain", .key = "k"},
  };
}

class SignerTest : public TempFolderTest {};

TEST_F(SignerTest, SignaturesAgreeWithTheBundledClientsSigner) {
  const auto cases = sign_cases();
  // Filled in step with the list of our requests, so index i means the same case in both. The
  // reference signer then runs once for the whole list.
  nlohmann::json sent = nlohmann::json::array();
  std::vector<utils::http_client::Request> ours;
  const UnreadBody unread;
  for (const SignCase& c : cases) {
    auto credentials =
        ai::dez::S3DataCredentials::make(c.endpoint, c.access_key, c.secret_key, "eu-west-3", c.token);
    ASSERT_TRUE(credentials) << c.name;
    const S3Client client(*credentials, utils::http_client::HttpClient::make());
    Operation operation{.method = c.method, .bucket = c.bucket, .key = c.key, .body = c.body};
    // Query pairs are added in the order of the row, sorted or not; putting them in signing order
    // is left to prepare().
    for (const auto& pair : c.query) operation.query.push_back(pair);
    for (const auto& [name, value] : c.headers) operation.headers.push_back({name, value});
    // The operation holds only a pointer, so the body is declared outside the loop and outlives
    // each use.
    if (c.streamed) operation.upload = &unread;
    // The instant is passed in instead of being read from the clock. It must be the same moment as
    // the "time" text below, or no signature would match.
    ours.push_back(client.prepare(operation, kInstant));
    // The query stays a list of pairs, which keeps its order for the other signer. The headers go
    // through a map to become a JSON object, so a row must not repeat a header name.
    sent.push_back({{"endpoint", c.endpoint},
                    {"virtual_host", c.virtual_host},
                    {"method", c.method},
                    {"bucket", c.bucket},
                    {"key", c.key},
                    {"query", c.query},
                    {"headers", nlohmann::json(std::map(c.headers.begin(), c.headers.end()))},
                    {"body", c.body ? nlohmann::json(*c.body) : nlohmann::json()},
                    {"unsigned", c.streamed},
                    {"access_key", c.access_key},
                    {"secret_key", c.secret_key},
                    {"token", c.token ? nlohmann::json(*c.token) : nlohmann::json()},
                    {"region", "eu-west-3"},
                    {"time", "20261214T123456Z"}});
  }
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the script opens it.
  std::ofstream(root_ / "cases.json") << sent.dump();
  const auto script = std::filesystem::path(ZEMBU_S3_TEST_DIR) / "sign_with_botocore.py";
  const auto printed = run({"/usr/bin/python3", script.string(), (root_ / "cases.json").string()});
  ASSERT_TRUE(printed) << "the bundled signer did not run: is awscli installed?";
  const auto theirs = nlohmann::json::parse(*printed);
  // The loop below reads both lists by the same index, so a missing result must stop the test
  // here.
  ASSERT_EQ(theirs.size(), cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& request = ours[i];
    // Names are compared exactly, including case. An absent header gives "(none)", which then
    // shows up as an ordinary mismatch in the checks below.
    auto header = [&](std::string_view name) {
      for (const auto& h : request.headers)
        if (h.name == name) return h.value;
      return std::string("(none)");
    };
    const std::string expected_url = fmt::format(
        "{}://{}{}{}{}", cases[i].endpoint.substr(0, cases[i].endpoint.find(':')),
        theirs[i]["host"].get<std::string>(), theirs[i]["path"].get<std::string>(),
        theirs[i]["query"].get<std::string>().empty() ? "" : "?", theirs[i]["query"].get<std::string>());
    EXPECT_EQ(request.url, expected_url);
    EXPECT_EQ(header("Host"), theirs[i]["host"].get<std::string>());
    // This one header holds the access key, the scope, the names of the signed headers and the
    // signature, so a difference in any signed part of the request shows up here.
    EXPECT_EQ(header("Authorization"), theirs[i]["authorization"].get<std::string>());
  }
}

TEST(SignerSecrets, TheSecretKeyAndTokenStayOutOfWhatIsShown) {
  auto credentials =
      ai::dez::S3DataCredentials::make(kLocal, "AKID", "very-secret-key", "us-east-1", "the-token");
  ASSERT_TRUE(credentials);
  const S3Client client(*credentials, utils::http_client::HttpClient::make());
  // The request is only prepared, not sent, so no server is needed.
  const auto request = client.prepare(Operation{.method = "GET", .bucket = "b"}, kInstant);
  for (const auto& header : request.headers) {
    // The secret key only feeds the signature and must not appear in a header. The token does
    // travel in one, so for it the test asks that the header be marked sensitive.
    EXPECT_THAT(header.value, ::testing::Not(::testing::HasSubstr("very-secret-key"))) << header.name;
    // What would reveal a credential is never shown in a diagnostic.
    if (header.name == "Authorization" || header.name == "x-amz-security-token") {
      EXPECT_TRUE(header.sensitive) << header.name;
    }
  }
  // A token can also be carried in a query; here it must stay in the headers, because URLs are
  // readily shown in messages.
  EXPECT_THAT(request.url, ::testing::Not(::testing::HasSubstr("the-token")));
}

}  // namespace
}  // namespace zembu_common::testing
