// The options of `zembu token`: create, delete, renew and list application tokens.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <zembu/opts/utils.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::token {

/// `zembu token create NAME -r ROLE [-l name=value] [-o OUTPUT]`.
struct TokenCreate {
  std::string name;
  utils::Role role;
  std::optional<utils::NameValue> label_selector;
  std::optional<utils::OutputObject> output;
  bool operator==(const TokenCreate&) const = default;
};
/// `zembu token delete ID`.
struct TokenDelete {
  std::string id;
  bool operator==(const TokenDelete&) const = default;
};
/// `zembu token renew ID [-o OUTPUT]`.
struct TokenRenew {
  std::string id;
  std::optional<utils::OutputObject> output;
  bool operator==(const TokenRenew&) const = default;
};
/// `zembu token list [-o OUTPUT]` (also `ls`).
struct TokenList {
  utils::ListOutput output;
  bool operator==(const TokenList&) const = default;
};

struct TokenShim {
  std::variant<std::monostate, TokenCreate, TokenDelete, TokenRenew, TokenList> command;
  bool operator==(const TokenShim&) const = default;
};

/// Declares create, delete, renew and list (alias ls) under the `token` command.
void add_token_commands(CLI::App& family, TokenShim& shim);

}  // namespace zembu::opts::token
