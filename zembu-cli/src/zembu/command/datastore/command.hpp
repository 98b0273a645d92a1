// `zembu datastore`: lists and shows the data stores declared on the platform, declares (adds) an S3
// store or a git store reached over SSH or HTTP, updates one and removes one. Each is one platform
// request; after a successful add, update or remove, the credentials kept on this machine follow the
// platform (config::Context::update_datastore_locally), whose report line is the only output of a
// success besides listings. Git over HTTP is warned against first, before any password is asked.
#pragma once

#include <descriptor/style.hpp>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <zembu/dispatch.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu_common/ai/dez.hpp>
#include <zembu_grpc/ai/v1/datastore.hpp>

namespace zembu::command::datastore {

using Client = zembu_common::ai::dez::DezClient;

/// `datastore list`: every store, as a table of the default columns, JSON or YAML.
struct DataStoreList {
  opts::utils::ListOutput output;
  bool operator==(const DataStoreList&) const = default;
};

/// `datastore get ALIAS`: one store, as a description, JSON or YAML.
struct DataStoreGet {
  std::string alias;
  opts::utils::OutputObject output;
  bool operator==(const DataStoreGet&) const = default;
};

/// How a declared store is reached; it decides the warning and which flags count.
enum class Transport { S3, GitSsh, GitHttp };

/// The declaration to send, or why it could not be made.
using Declaration = std::expected<zembu_grpc::ai::v1::DataStore, utils::error::Error>;
/// Makes the declaration from the command's options. It may read a secret (from the options, the
/// environment, standard input or a prompt), so the handler calls it once, after any warning.
using Declare = std::function<Declaration()>;

/// `datastore add s3|git ssh|git http`. The flags count only where the store has them: git over
/// SSH keeps nothing locally, and only S3 adds may skip the platform's connection check.
struct DataStoreAdd {
  Transport transport = Transport::S3;
  Declare declare;
  bool store_credentials_locally = false;
  bool skip_connection_check = false;
};

/// `datastore update s3|git ssh|git http`; the flag as for DataStoreAdd.
struct DataStoreUpdate {
  Transport transport = Transport::S3;
  Declare declare;
  bool store_credentials_locally = false;
};

/// `datastore remove ALIAS`.
struct DataStoreRemove {
  std::string alias;
  bool operator==(const DataStoreRemove&) const = default;
};

dispatch::Result run(const DataStoreList& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const DataStoreGet& options, dispatch::Env& env, const Client& client);
/// Warns first for git over HTTP, then declares; a declaration that cannot be made sends nothing.
dispatch::Result run(const DataStoreAdd& options, dispatch::Env& env, const Client& client);
dispatch::Result run(const DataStoreUpdate& options, dispatch::Env& env, const Client& client);
/// Removes the store, then forgets the credentials kept for it, if any.
dispatch::Result run(const DataStoreRemove& options, dispatch::Env& env, const Client& client);

/// Declares `store` on the platform, then brings the kept credentials in line with it. A refused
/// declaration is the platform's error and leaves the context store alone.
dispatch::Result add_datastore(const Client& client, dispatch::Env& env, zembu_grpc::ai::v1::DataStore store,
                               bool skip_connection_check, bool store_credentials_locally);
/// The same with the platform's update.
dispatch::Result update_datastore(const Client& client, dispatch::Env& env,
                                  zembu_grpc::ai::v1::DataStore store, bool store_credentials_locally);
/// Context::update_datastore_locally on the run's context store; its failure as "Config error: ".
dispatch::Result update_datastore_locally(dispatch::Env& env, bool store_credentials_locally,
                                          std::string_view alias,
                                          std::optional<zembu_grpc::ai::v1::DataStore> data_store);

/// The warning against git over HTTP with basic authentication, in yellow.
descriptor::Styled warning_git_http();

}  // namespace zembu::command::datastore
