// A small driver over one data-store back end, for whole-process timing beside other clients of
// the same store (bench/store.sh). The back end and its store come from the environment:
//
//   ZEMBU_BENCH_STORE=s3      S3_ENDPOINT_URL, S3_ACCESS_KEY, S3_SECRET_KEY, S3_REGION
//   ZEMBU_BENCH_STORE=swift   SWIFT_AUTH_URL, SWIFT_USER, SWIFT_KEY (signed in once, with the
//                             store's own version 1 authentication, before the operation)
//                             (the names of scripts/test-services/swift's env file)
//
//   store_bench make BUCKET             creates the bucket (container)
//   store_bench up BUCKET KEY FILE      stores FILE as one object, read as it is sent
//   store_bench down BUCKET KEY FILE    writes the object to FILE as it arrives
//   store_bench fill BUCKET PREFIX N    stores N one-byte objects PREFIX000000… (16 at a time)
//   store_bench list BUCKET             lists every object, printing the count
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <zembu_common/data/http/http_data_api.hpp>
#include <zembu_common/data/s3/api.hpp>
#include <zembu_common/utils/http_client.hpp>
#include <zembu_common/utils/platform.hpp>

namespace {

using zembu_common::data::api::BodyReader;
using zembu_common::data::api::DynamicDataApi;
using zembu_common::data::api::GetNewRequestBody;
using zembu_common::data::api::Result;
using zembu_common::data::api::UploadRequest;
using zembu_common::data::error::Error;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) {
    fmt::print(stderr, "{} is not set\n", name);
    std::exit(2);
  }
  return value;
}

/// How the program retries its requests.
constexpr zembu_common::ai::dez::RetryPolicy kRetries{.retries = 5, .delay = std::chrono::seconds(1)};

DynamicDataApi open_s3() {
  auto credentials = zembu_common::ai::dez::S3DataCredentials::make(
      env("S3_ENDPOINT_URL"), env("S3_ACCESS_KEY"), env("S3_SECRET_KEY"), env("S3_REGION"), std::nullopt);
  if (!credentials) {
    fmt::print(stderr, "S3_ENDPOINT_URL: {}\n", credentials.error().text());
    std::exit(2);
  }
  return DynamicDataApi(zembu_common::data::s3::S3DataApi::make(std::move(*credentials), std::nullopt)
                            .with_retry_policy(kRetries));
}

/// Signs in with a user and key for the storage URL and a token, as the platform would hand them.
DynamicDataApi open_swift() {
  namespace client = zembu_common::utils::http_client;
  const std::string auth_url = env("SWIFT_AUTH_URL");
  auto answer = client::HttpClient::make()->send(
      {.method = "GET",
       .url = auth_url,
       .headers = {{.name = "X-Auth-User", .value = env("SWIFT_USER")},
                   {.name = "X-Auth-Key", .value = env("SWIFT_KEY"), .sensitive = true}}},
      {.accepted = client::bound::kRecord});
  const auto storage_url = answer ? answer->header("X-Storage-Url") : std::nullopt;
  const auto token = answer ? answer->header("X-Auth-Token") : std::nullopt;
  if (!storage_url || !token) {
    fmt::print(stderr, "signing in at {} failed: {}\n", auth_url,
               answer ? fmt::format("status {}", answer->status) : answer.error().message);
    std::exit(2);
  }
  auto url = zembu_common::utils::http::Url::parse(*storage_url);
  if (!url) {
    fmt::print(stderr, "{}: not a storage URL\n", *storage_url);
    std::exit(2);
  }
  zembu_common::ai::dez::SwiftDataCredentials credentials{
      .url = std::move(*url), .token = zembu_common::utils::secret::Secret::from(std::string(*token))};
  return DynamicDataApi(zembu_common::data::http::HttpDataApi::new_(std::move(credentials), std::nullopt)
                            .with_retry_policy(kRetries));
}

DynamicDataApi open_store() {
  const std::string store = env("ZEMBU_BENCH_STORE");
  if (store == "s3") return open_s3();
  if (store == "swift") return open_swift();
  fmt::print(stderr, "ZEMBU_BENCH_STORE: s3 or swift, not {}\n", store);
  std::exit(2);
}

/// A whole file, opened afresh for every attempt.
class FileBody final : public GetNewRequestBody {
 public:
  explicit FileBody(std::string path) : path_(std::move(path)) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) fail(path_);
    length_ = static_cast<std::uint64_t>(st.st_size);
  }
  Result<std::unique_ptr<BodyReader>> get_new_request_body() const override {
    struct Reader final : BodyReader {
      int fd = -1;
      ~Reader() override { ::close(fd); }
      Result<std::size_t> read(std::span<char> buffer) override {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(Error(std::error_code(errno, std::generic_category())));
        return static_cast<std::size_t>(n);
      }
    };
    auto reader = std::make_unique<Reader>();
    reader->fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader->fd < 0) return std::unexpected(Error(std::error_code(errno, std::generic_category())));
    return reader;
  }
  std::uint64_t get_content_length() const override { return length_; }

 private:
  [[noreturn]] static void fail(const std::string& what) {
    fmt::print(stderr, "{}: cannot be read\n", what);
    std::exit(1);
  }
  std::string path_;
  std::uint64_t length_ = 0;
};

/// A few bytes held in memory.
class TextBody final : public GetNewRequestBody {
 public:
  explicit TextBody(std::string text) : text_(std::move(text)) {}
  Result<std::unique_ptr<BodyReader>> get_new_request_body() const override {
    struct Reader final : BodyReader {
      std::string_view left;
      Result<std::size_t> read(std::span<char> buffer) override {
        const std::size_t n = std::min(buffer.size(), left.size());
        std::copy_n(left.data(), n, buffer.data());
        left.remove_prefix(n);
        return n;
      }
    };
    auto reader = std::make_unique<Reader>();
    reader->left = text_;
    return reader;
  }
  std::uint64_t get_content_length() const override { return text_.size(); }

 private:
  std::string text_;
};

template <class T>
T checked(Result<T> result) {
  if (!result) {
    fmt::print(stderr, "{}\n", result.error().text());
    std::exit(1);
  }
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace

int main(int argc, char** argv) {
  zembu_common::utils::platform::keep_freed_memory();  // as the program does
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) {
    fmt::print(stderr, "usage: store_bench make|up|down|fill|list BUCKET ...\n");
    return 2;
  }
  const DynamicDataApi store = open_store();
  const std::string& bucket = args[1];
  if (args[0] == "make" && args.size() == 2) {
    checked(store->create_container(bucket));
  } else if (args[0] == "up" && args.size() == 4) {
    const FileBody body(args[3]);
    checked(store->upload(bucket, args[2], UploadRequest::Regular{body, std::nullopt}));
  } else if (args[0] == "down" && args.size() == 4) {
    auto download = checked(store->download(bucket, args[2]));
    // Each chunk written as it comes, as the program's download writes its files.
    zembu_common::utils::platform::File out(
        ::open(args[3].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.fd() < 0) return 1;
    while (auto chunk = download.bytes_stream->recv()) {
      if (!*chunk) {
        fmt::print(stderr, "{}\n", chunk->error().text());
        return 1;
      }
      if (!out.write_all(**chunk)) return 1;
    }
    if (!out.close()) return 1;
  } else if (args[0] == "fill" && args.size() == 4) {
    const std::size_t count = std::stoul(args[3]);
    std::atomic<std::size_t> next{0}, failed{0};
    const TextBody body("x");
    std::vector<std::thread> workers;
    for (int w = 0; w < 16; ++w) {
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < count;) {
          if (!store->upload(bucket, fmt::format("{}{:06}", args[2], i),
                             UploadRequest::Regular{body, std::nullopt}))
            ++failed;
        }
      });
    }
    for (auto& worker : workers) worker.join();
    if (failed) {
      fmt::print(stderr, "{} uploads failed\n", failed.load());
      return 1;
    }
  } else if (args[0] == "list" && args.size() == 2) {
    std::size_t count = 0;
    auto listing = store.list_all_objects(bucket, std::nullopt);
    while (auto item = listing.recv()) {
      if (!*item) {
        fmt::print(stderr, "{}\n", item->error().text());
        return 1;
      }
      ++count;
    }
    fmt::print("{}\n", count);
  } else {
    fmt::print(stderr, "usage: store_bench make|up|down|fill|list BUCKET ...\n");
    return 2;
  }
  return 0;
}
