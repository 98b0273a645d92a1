// One operation of the git data store, run once, for timing from outside (bench/git.sh):
//   git_store_bench download|upload <url> <working directory> <branch>
// Credentials from the environment: GIT_BENCH_USER and GIT_BENCH_PASS (basic auth), or
// GIT_BENCH_SSH_KEY (a private key file); none for a public repository.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <zembu_common/data/git/git_data_api.hpp>
#include <zembu_common/utils/platform.hpp>

namespace {

using zembu_common::ai::dez::GitDataCredentials;
using zembu_common::data::git::GitDataApi;

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  zembu_common::utils::platform::keep_freed_memory();  // as the program does
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s download|upload <url> <working directory> <branch>\n", argv[0]);
    return 2;
  }
  const std::string operation = argv[1], branch = argv[4];
  std::optional<zembu_grpc::ai::v1::HttpsBasicAuth> basic;
  if (auto user = env("GIT_BENCH_USER"))
    basic = zembu_grpc::ai::v1::HttpsBasicAuth{env("GIT_BENCH_PASS").value_or(""), *user};
  std::optional<zembu_grpc::ai::v1::SshKeyPair> pair;
  if (auto key = env("GIT_BENCH_SSH_KEY")) {
    std::stringstream text;
    text << std::ifstream(*key).rdbuf();
    pair = zembu_grpc::ai::v1::SshKeyPair{text.str(), std::nullopt};
  }
  auto credentials = GitDataCredentials::make(argv[2], basic, pair);
  if (!credentials) {
    std::fprintf(stderr, "%s\n", credentials.error().text().c_str());
    return 1;
  }
  const auto api = GitDataApi::new_(std::move(*credentials)).with_working_directory(argv[3]);
  if (operation == "download") {
    auto response = api.download(branch, "");
    if (!response) {
      std::fprintf(stderr, "%s\n", response.error().text().c_str());
      return 1;
    }
    while (auto count = response->nb_bytes_stream->recv())
      if (!*count) return 1;
    return 0;
  }
  auto uploaded = api.upload(branch, "", zembu_common::data::api::UploadRequest::StartMultipart{});
  if (!uploaded) {
    std::fprintf(stderr, "%s\n", uploaded.error().text().c_str());
    return 1;
  }
  return 0;
}
