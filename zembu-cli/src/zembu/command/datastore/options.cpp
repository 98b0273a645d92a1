/*
 * Turns the data-store records of the command line into the handler's own records and passes them
 * to the handler's `run` overloads. Add and update are templates over the kind of store:
 * StoreTraits gives the transport and the credentials flag, and declaration_of wraps the store's
 * conversion in a callable, so nothing is converted here. The overload for DataStoreShim is the
 * way in for the whole family and leads back to the others.
 */
#include <concepts>
#include <utility>
#include <zembu/command/datastore/options.hpp>

namespace zembu::command::datastore {
namespace {

using OutputObject = opts::utils::OutputObject;

/// How a kind of store is reached, and which of its flags count.
template <class Store>
struct StoreTraits;
template <>
struct StoreTraits<options::S3DataStore> {
  static constexpr Transport transport = Transport::S3;
  static bool keep(const options::S3DataStore& s) { return s.store_credentials_locally; }
};
template <>
struct StoreTraits<options::GitSshDataStore> {
  static constexpr Transport transport = Transport::GitSsh;
  // The SSH options are not consulted: an add or update of this kind carries
  // store_credentials_locally = false whatever was typed.
  static bool keep(const options::GitSshDataStore&) { return false; }
};
template <>
struct StoreTraits<options::GitHttpDataStore> {
  static constexpr Transport transport = Transport::GitHttp;
  static bool keep(const options::GitHttpDataStore& s) { return s.store_credentials_locally; }
};

// The callable holds its own copy of the store, so it stays usable after the options record is
// gone. A failure of the conversion shows up when the handler calls it, not here.
template <class Store>
Declare declaration_of(const Store& store) {
  return [store] { return options::into_data_store(store); };
}

}  // namespace

dispatch::Result run(const options::DataStoreList& o, dispatch::Env& env, const Client& client) {
  // Not a recursion: the unqualified DataStoreList is the handler's record, while the parameter is
  // the one from `options`, so overload resolution picks the handler's `run`.
  return run(DataStoreList{.output = o.output}, env, client);
}

dispatch::Result run(const options::DataStoreGet& o, dispatch::Env& env, const Client& client) {
  return run(DataStoreGet{.alias = o.alias, .output = o.output.value_or(OutputObject::Description)}, env,
             client);
}

template <class Store>
dispatch::Result run(const options::DataStoreAdd<Store>& o, dispatch::Env& env, const Client& client) {
  bool skip = false;
  // The member is read for S3 only. For the two Git kinds `if constexpr` discards the statement,
  // so their options need no such member and `skip` stays false.
  if constexpr (std::same_as<Store, options::S3DataStore>) skip = o.store.skip_data_store_connection_check;
  return run(DataStoreAdd{.transport = StoreTraits<Store>::transport,
                          .declare = declaration_of(o.store),
                          .store_credentials_locally = StoreTraits<Store>::keep(o.store),
                          .skip_connection_check = skip},
             env, client);
}

template <class Store>
dispatch::Result run(const options::DataStoreUpdate<Store>& o, dispatch::Env& env, const Client& client) {
  return run(DataStoreUpdate{.transport = StoreTraits<Store>::transport,
                             .declare = declaration_of(o.store),
                             .store_credentials_locally = StoreTraits<Store>::keep(o.store)},
             env, client);
}

dispatch::Result run(const options::DataStoreRemove& o, dispatch::Env& env, const Client& client) {
  return run(DataStoreRemove{.alias = o.alias}, env, client);
}

dispatch::Result run(const options::DataStoreShim& shim, dispatch::Env& env, const Client& client) {
  // The generic lambda lets the type of the chosen record select the overload, so a new command in
  // the family needs a `run` of its own to compile.
  return dispatch::run_family(shim, env,
                              [&client](const auto& r, dispatch::Env& e) { return run(r, e, client); });
}

// The header only declares the add and update templates, so callers elsewhere link against these
// instantiations. A further kind of store needs a StoreTraits specialization and one line here for
// each of the two commands.
template dispatch::Result run(const options::DataStoreAdd<options::S3DataStore>&, dispatch::Env&,
                              const Client&);
template dispatch::Result run(const options::DataStoreAdd<options::GitSshDataStore>&, dispatch::Env&,
                              const Client&);
template dispatch::Result run(const options::DataStoreAdd<options::GitHttpDataStore>&, dispatch::Env&,
                              const Client&);
template dispatch::Result run(const options::DataStoreUpdate<options::S3DataStore>&, dispatch::Env&,
                              const Client&);
template dispatch::Result run(const options::DataStoreUpdate<options::GitSshDataStore>&, dispatch::Env&,
                              const Client&);
template dispatch::Result run(const options::DataStoreUpdate<options::GitHttpDataStore>&, dispatch::Env&,
                              const Client&);

}  // namespace zembu::command::datastore
