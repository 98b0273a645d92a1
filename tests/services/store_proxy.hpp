// A side of the object store, or a git peer over HTTP, behind tests/services/fault_proxy.py, for the
// tests of the built program that script the store's answers or count the requests it received. The including
// test defines ZEMBU_FAULT_PROXY, the proxy script's path (tests/services/CMakeLists.txt).
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fault_proxy.hpp"
#include "store_cli.hpp"

namespace zembu::e2e {

/// A system tool, in a locale that shows names as they are.
inline Output proxy_tool(const std::vector<std::string>& argv) {
  return run_program(argv, {{"LC_ALL", "C.UTF-8"}});
}

/// A side of the object store behind fault_proxy.py, which answers as each test tells it.
class BehindAProxy : public StoreCliTest {
 protected:
  using json = nlohmann::json;
  /// Starts the proxy in front of `store` and serves the store at the proxy's address (a git store's
  /// repository keeps its path).
  void front(Store store) {
    store_ = std::move(store);
    const std::string endpoint = store_.endpoint;  // http://HOST:PORT, then the Swift account's path
    const std::size_t path = std::min(endpoint.find('/', 7), endpoint.size());
    ::zembu::services::start_fault_proxy(endpoint.substr(7, path - 7), home_.path(), proxy_, proxy_url_);
    if (HasFatalFailure()) return;
    account_ = endpoint.substr(path);
    store_.endpoint = proxy_url_ + account_;
    store_.credentials[store_.type == "s3"    ? "s3_url"
                       : store_.type == "git" ? "git_url"
                                              : "url"] = store_.endpoint;
    // A git store is reached by `data` only, which never looks a store up.
    if (store_.type == "git")
      hand_out(store_);
    else
      serve(store_);
  }
  void TearDown() override {
    ::zembu::services::stop_fault_proxy(proxy_);
    StoreCliTest::TearDown();
  }
  /// Replaces the proxy's rules.
  void faults(const json& rules) const {
    const Output put = proxy_tool(
        {"/usr/bin/curl", "-sf", "-X", "PUT", "--data-binary", rules.dump(), proxy_url_ + "/__faults"});
    ASSERT_EQ(put.code, 0) << put.err;
  }
  /// The proxy answers every GET of `name` in `container` itself, with `headers` and `body`.
  void answer_get(const std::string& container, const std::string& name, const json& headers,
                  const std::string& body) const {
    faults({{{"method", "GET"},
             {"path", path_of(container, name)},
             {"action", "answer"},
             {"headers", headers},
             {"body", body}}});
  }
  /// `bucket object download` of `container` into work()/down/.
  Output download(const std::string& container) const {
    return zembu_in(work(),
                    {"bucket", "object", "download", container + "@" + store_.alias, "--output", "down/"});
  }
  /// The path of a request for `container` (and `name`) on the store's side.
  std::string path_of(const std::string& container, const std::string& name = "") const {
    return account_ + "/" + container + (name.empty() ? "" : "/" + name);
  }
  /// A request the proxy received: its method, its target (with its query), and when it came, in
  /// seconds of the proxy's steady clock.
  struct Received {
    std::string method;
    std::string target;
    double at = 0;
  };
  /// Each request for `path` (the query aside) since the rules were last set; every request when
  /// `path` is empty.
  std::vector<Received> received(const std::string& path) const {
    const json log = json::parse(proxy_tool({"/usr/bin/curl", "-sf", proxy_url_ + "/__faults"}).out);
    std::vector<Received> found;
    for (const json& request : log["seen"]) {
      const std::string target = request[1];
      if (path.empty() || target.substr(0, target.find('?')) == path)
        found.push_back({request[0], target, request[2]});
    }
    return found;
  }
  /// The method and target (with its query) of each request for `path` (the query aside) since the
  /// rules were last set.
  std::vector<std::pair<std::string, std::string>> requests(const std::string& path) const {
    std::vector<std::pair<std::string, std::string>> found;
    for (Received& request : received(path))
      found.emplace_back(std::move(request.method), std::move(request.target));
    return found;
  }
  /// The methods of the requests for `path` (the query aside) since the rules were last set.
  std::vector<std::string> seen(const std::string& path) const {
    std::vector<std::string> methods;
    for (auto& [method, target] : requests(path)) methods.push_back(std::move(method));
    return methods;
  }

  Store store_;
  std::string proxy_url_;
  std::string account_;  // the Swift account's path ("/v1/AUTH_…"); empty on the S3 side
  pid_t proxy_ = 0;
};

}  // namespace zembu::e2e
