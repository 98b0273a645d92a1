// Declaring one subcommand of a command family: its options are bound into a record of their own,
// and the record becomes the family's chosen command when the user picks that subcommand.
#pragma once

#include <CLI/App.hpp>
#include <concepts>
#include <memory>
#include <string>
#include <utility>

namespace zembu::opts {

/// The check of a record whose options need no rule across them.
struct NoCheck {
  void operator()(const auto&) const {}
};

/// Adds the subcommand `name` with the one-line `help` under `family`; `bind(app, record)` declares
/// its options into a Record that lives as long as the command line, and `shim.command` becomes that
/// record once the subcommand is chosen. `check(record)` runs first, once the whole command line is
/// read: a rule across options that the parser cannot state throws a CLI::ParseError there, which
/// refuses the command line like any other. Returns the subcommand, e.g. to add an alias.
template <class Record, class Shim, std::invocable<CLI::App&, Record&> Bind,
          std::invocable<const Record&> Check = NoCheck>
CLI::App* add_variant_command(CLI::App& family, std::string name, std::string help, Shim& shim, Bind bind,
                              Check check = {}) {
  auto record = std::make_shared<Record>();
  CLI::App* sub = family.add_subcommand(std::move(name), std::move(help));
  bind(*sub, *record);
  sub->callback([record, &shim, check] {
    check(std::as_const(*record));
    shim.command = *record;
  });
  return sub;
}

}  // namespace zembu::opts
