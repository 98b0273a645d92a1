// `zembu bucket` and `zembu bucket object`: containers and objects of object-storage data stores
// (Swift or S3). Every command first makes sure that its store is one, before anything is listed,
// created, deleted, transferred or copied, then runs the data layer on the run's one DataCommand,
// always with the credentials wizard off: a bucket command never prompts for credentials.
#pragma once

#include <string_view>
#include <zembu/dispatch.hpp>
#include <zembu/opts/bucket.hpp>
#include <zembu/transfer/store.hpp>

namespace zembu::command::bucket {

using DataCommand = transfer::DataCommand;

/// Succeeds when the platform's store `alias` is a Swift or S3 store; otherwise
/// UnsupportedDataStoreType (the alias the platform returned and "Git" or "Unknown"), or for a type
/// number this client does not know, "expect_object_data_store : unknown enumeration value N". The
/// platform's failure is "Model Forge error: ...".
dispatch::Result expect_object_data_store(const zembu_common::ai::dez::DezClient& client,
                                          std::string_view alias);

dispatch::Result run(const opts::bucket::BucketList& options, dispatch::Env& env, const DataCommand& command);
/// Prints nothing on success; the store's refusal is "Data API error: ...".
dispatch::Result run(const opts::bucket::BucketCreate& options, dispatch::Env& env,
                     const DataCommand& command);
dispatch::Result run(const opts::bucket::BucketDelete& options, dispatch::Env& env,
                     const DataCommand& command);
dispatch::Result run(const opts::bucket::ObjectList& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::bucket::ObjectUpload& options, dispatch::Env& env,
                     const DataCommand& command);
dispatch::Result run(const opts::bucket::ObjectDownload& options, dispatch::Env& env,
                     const DataCommand& command);
dispatch::Result run(const opts::bucket::ObjectDelete& options, dispatch::Env& env,
                     const DataCommand& command);
dispatch::Result run(const opts::bucket::ObjectCopy& options, dispatch::Env& env, const DataCommand& command);
dispatch::Result run(const opts::bucket::ObjectMove& options, dispatch::Env& env, const DataCommand& command);

}  // namespace zembu::command::bucket
