// The top-level commands declared one by one: translation units of their own, since every family's
// record and its declaration are instantiated there.
#pragma once

#include <zembu/opts/opts.hpp>

namespace CLI {
class App;
}

namespace zembu::opts {

/// Declares the command `info` under `root`, with everything below it, bound to `opts`.
CLI::App* declare_command(CLI::App& root, const CommandInfo& info, Opts& opts);

/// declare_command for the commands of the stores and of the program's own settings (data, bucket,
/// datastore, volume, config, feature, capabilities): a translation unit of their own, as the
/// families' records and declarations instantiated in one took nearly the limit of an object's
/// compile.
CLI::App* declare_store_command(CLI::App& root, const CommandInfo& info, Opts& opts);

}  // namespace zembu::opts
