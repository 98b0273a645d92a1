/*
 * Turns the parsed bucket and object options into calls of the transfer layer, after asking the
 * platform for the store's type and refusing one that does not hold objects. Listing, creating,
 * uploading, downloading and deleting objects share one path: check the store, open it, then run a
 * lambda on the open API. Deleting containers and copying or moving objects make the same check
 * but leave the opening to the transfer function they call. A refusal ends the handler before the
 * transfer layer is reached, and its error is returned unchanged.
 */
#include <fmt/format.h>

#include <cstdint>
#include <utility>
#include <zembu/command/bucket/command.hpp>
#include <zembu/transfer/copy_task.hpp>
#include <zembu/transfer/delete_command.hpp>
#include <zembu/transfer/list_command.hpp>
#include <zembu/transfer/transfer_run.hpp>
#include <zembu_common/ai/data_store.hpp>

namespace zembu::command::bucket {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using utils::error::Error;
using zembu_common::data::api::DynamicDataApi;
using Kind = utils::error::DataStoreKind;

/// Bucket commands never prompt for a store's credentials.
constexpr bool kDisableWizard = true;

/// Checks the store, then runs `work` on it opened in `working_directory`.
dispatch::Result on_object_store(const DataCommand& command, dispatch::Env& env, std::string_view alias,
                                 std::optional<std::filesystem::path> working_directory,
                                 const transfer::StoreWork& work) {
  // The check comes first, so a Git store is refused before with_data_api is called for it.
  if (auto checked = expect_object_data_store(command.client, alias); !checked) return checked;
  // The directory is moved, since this function has no further use for it. Handlers that name no
  // local path pass std::nullopt.
  return transfer::with_data_api(command, env, alias, kDisableWizard, std::move(working_directory), work);
}

/// A copy or move of the bucket's objects, after the store check.
dispatch::Result copy(const opts::bucket::ObjectCopy& o, dispatch::Env& env, const DataCommand& command,
                      bool move) {
  // copy_objects takes the alias instead of an open API, so this path cannot go through
  // on_object_store and makes the check itself.
  if (auto checked = expect_object_data_store(command.client, o.alias); !checked) return checked;
  transfer::CopyTask task = transfer::CopyTask::from(o.copy);
  // Set after the conversion, so the caller's choice replaces whatever CopyTask::from left in the
  // flag.
  task.move = move;
  return transfer::copy_objects(command, env, o.alias, kDisableWizard, std::move(task));
}

}  // namespace

// Makes one platform lookup on each call and keeps nothing, so every command asks again for the
// store's current type.
dispatch::Result expect_object_data_store(const zembu_common::ai::dez::DezClient& client,
                                          std::string_view alias) {
  auto store = zembu_common::ai::dez::data_store_get(client, std::string(alias));
  // A failed lookup is wrapped in the command's error type and returned here. Below this line
  // `store` holds a value and may be dereferenced.
  if (!store) return std::unexpected(Error(std::move(store.error())));
  using Type = v1::data_store_type::DataStoreType;
  // There is no default label: a type number without a case leaves the switch and reaches the
  // error after it. A new object-storage type has to be added beside swift and s3, or its stores
  // are refused.
  switch (store->type) {
    case Type::swift:
    case Type::s3:
      return {};
    case Type::git:
      return std::unexpected(Error(Error::UnsupportedDataStoreType{store->alias, Kind::Git}));
    case Type::UNKNOWN:
      return std::unexpected(Error(Error::UnsupportedDataStoreType{store->alias, Kind::Unknown}));
  }
  // The number is cast so that it can be printed: a type 99 without a case would give a message
  // ending in "unknown enumeration value 99".
  return std::unexpected(Error::custom(fmt::format("expect_object_data_store : unknown enumeration value {}",
                                                   static_cast<std::int32_t>(store->type))));
}

dispatch::Result run(const opts::bucket::BucketList& o, dispatch::Env& env, const DataCommand& command) {
  // The lambda refers to `o` by reference, so it has to run before this handler returns. The same
  // holds for the other handlers that capture with `&`.
  return on_object_store(command, env, o.data_store, std::nullopt, [&](const DynamicDataApi& api) {
    return transfer::list_containers(api, {.prefix = o.prefix, .output = o.output.into_output()});
  });
}

dispatch::Result run(const opts::bucket::BucketCreate& o, dispatch::Env& env, const DataCommand& command) {
  // The return type is spelled out because the two returns, std::unexpected and `{}`, give the
  // compiler no common type to deduce.
  return on_object_store(command, env, o.data_store, std::nullopt,
                         [&](const DynamicDataApi& api) -> dispatch::Result {
                           if (auto created = api.api->create_container(o.container); !created)
                             return std::unexpected(Error(std::move(created.error())));
                           return {};
                         });
}

dispatch::Result run(const opts::bucket::BucketDelete& o, dispatch::Env& env, const DataCommand& command) {
  // delete_containers knows nothing of this check, so it has to come before the call.
  if (auto checked = expect_object_data_store(command.client, o.data_store); !checked) return checked;
  const transfer::ContainerDelete input{.alias = o.data_store,
                                        .names = o.target.deleted_items,
                                        .prefix = o.target.prefix,
                                        .workers = o.workers,
                                        .yes = o.yes};
  // The store is passed as a function that opens it, not as an open API, so delete_containers
  // decides when the opening takes place.
  return transfer::delete_containers(input, [&] {
    return command.create_data_api(env.context, o.data_store, kDisableWizard, std::nullopt);
  });
}

dispatch::Result run(const opts::bucket::ObjectList& o, dispatch::Env& env, const DataCommand& command) {
  return on_object_store(command, env, o.bucket.alias, std::nullopt, [&](const DynamicDataApi& api) {
    return transfer::list_objects(
        api, {.container = o.bucket.container, .prefix = o.prefix, .output = o.output.into_output()});
  });
}

dispatch::Result run(const opts::bucket::ObjectUpload& o, dispatch::Env& env, const DataCommand& command) {
  // The working directory the store is opened with comes from the upload's own paths, through
  // first_path.
  return on_object_store(
      command, env, o.bucket.alias, transfer::first_path(o.upload.paths), [&](const DynamicDataApi& api) {
        return transfer::run_transfer(api, o.bucket.container, o.upload, command.verbosity);
      });
}

dispatch::Result run(const opts::bucket::ObjectDownload& o, dispatch::Env& env, const DataCommand& command) {
  // Here the working directory is derived from the download options, by download_directory. The
  // type of the options passed to run_transfer tells a download from an upload.
  return on_object_store(
      command, env, o.bucket.alias, transfer::download_directory(o.download), [&](const DynamicDataApi& api) {
        return transfer::run_transfer(api, o.bucket.container, o.download, command.verbosity);
      });
}

dispatch::Result run(const opts::bucket::ObjectDelete& o, dispatch::Env& env, const DataCommand& command) {
  return on_object_store(command, env, o.bucket.alias, std::nullopt, [&](const DynamicDataApi& api) {
    // Names and prefix are both passed as given; choosing between them, and acting on `yes`, is
    // left to delete_objects.
    return transfer::delete_objects(api, {.container = o.bucket.container,
                                          .names = o.target.deleted_items,
                                          .prefix = o.target.prefix,
                                          .workers = o.workers,
                                          .yes = o.yes,
                                          .json = o.json});
  });
}

dispatch::Result run(const opts::bucket::ObjectCopy& o, dispatch::Env& env, const DataCommand& command) {
  // Copy and move differ only in this last flag; the store check and the options are shared.
  return copy(o, env, command, false);
}

dispatch::Result run(const opts::bucket::ObjectMove& o, dispatch::Env& env, const DataCommand& command) {
  return copy(o, env, command, true);
}

}  // namespace zembu::command::bucket
