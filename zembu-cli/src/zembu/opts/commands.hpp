// The top-level commands declared one by one: a translation unit of its own, since every family's
// record and its declaration are instantiated here.
#pragma once

#include <zembu/opts/opts.hpp>

namespace CLI {
class App;
}

namespace zembu::opts {

/// Declares the command `info` under `root`, with everything below it, bound to `opts`.
CLI::App* declare_command(CLI::App& root, const CommandInfo& info, Opts& opts);

}  // namespace zembu::opts
