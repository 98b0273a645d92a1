// The data-store commands as the command line gives them, under `zembu datastore` and `zembu data
// store` alike: each record becomes the handler's own, whose declaration of an added or updated
// store is the conversion of the options (run once, after any warning).
#pragma once

#include <zembu/command/datastore/command.hpp>
#include <zembu/opts/data_store.hpp>

namespace zembu::command::datastore {

namespace options = opts::data_store;

dispatch::Result run(const options::DataStoreList& o, dispatch::Env& env, const Client& client);
dispatch::Result run(const options::DataStoreGet& o, dispatch::Env& env, const Client& client);
template <class Store>
dispatch::Result run(const options::DataStoreAdd<Store>& o, dispatch::Env& env, const Client& client);
template <class Store>
dispatch::Result run(const options::DataStoreUpdate<Store>& o, dispatch::Env& env, const Client& client);
dispatch::Result run(const options::DataStoreRemove& o, dispatch::Env& env, const Client& client);
/// The chosen command of the family.
dispatch::Result run(const options::DataStoreShim& shim, dispatch::Env& env, const Client& client);

}  // namespace zembu::command::datastore
