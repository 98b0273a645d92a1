// Declaring one subcommand of a command family: its options are bound into a record of their own,
// and the record becomes the family's chosen command when the user picks that subcommand.
#pragma once

#include <CLI/App.hpp>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zembu::opts {

/// Declarations held back while a command line is declared: a subcommand keeps its name and help,
/// but what lies below it (its options, its own subcommands) is declared only once a word of the
/// command line names it, since the parser can only enter a subcommand through its name or alias.
class HeldDeclarations {
 public:
  /// Holds back the declarations of this thread's `add_variant_command` calls until `release`.
  explicit HeldDeclarations(std::span<const std::string_view> words);
  ~HeldDeclarations();
  HeldDeclarations(const HeldDeclarations&) = delete;
  HeldDeclarations& operator=(const HeldDeclarations&) = delete;

  /// Whether a word names `app`, by its name or an alias.
  bool names(const CLI::App& app) const;
  /// How many declarations have been held back so far.
  std::size_t held() const { return held_.size(); }
  /// Declares what was held back, from the `first`-th on, below each subcommand a word names. Each
  /// runs once the declaration that held it back is over, as the subcommand's own settings (an
  /// alias, a group) are then in place; and releases in turn what it holds back.
  void release(std::size_t first);

  /// Declares `declare` below `app` now, or once a word names `app`.
  static void declare_below(CLI::App& app, std::function<void()> declare);

 private:
  std::span<const std::string_view> words_;
  std::vector<std::pair<CLI::App*, std::function<void()>>> held_;
  HeldDeclarations* outer_;
};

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
  HeldDeclarations::declare_below(*sub, [sub, record, bind] { bind(*sub, *record); });
  sub->callback([record, &shim, check] {
    check(std::as_const(*record));
    // Emplaced rather than assigned: assigning would build a temporary of the whole variant and
    // move it in, instantiating every alternative's moves, which doubled the compile of a family.
    shim.command.template emplace<Record>(*record);
  });
  return sub;
}

}  // namespace zembu::opts
