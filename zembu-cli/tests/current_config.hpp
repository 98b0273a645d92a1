// The process's configuration set, replaced for one test by a set of named configurations, one of
// them current; the set is loaded once per process, so the one before is put back afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>
#include <zembu/config/view.hpp>

#include "home.hpp"

namespace zembu::testing {

class ScopedConfigSet {
 public:
  /// `names`, each with the placeholder's endpoints, the first one current.
  explicit ScopedConfigSet(std::vector<std::string> names) {
    test_home();
    zembu_common::config::AllConfig all;
    all.current_config_name = zembu_common::config::ConfigName::from(names.front());
    for (const std::string& name : names) all.configs[name] = config::Config::placeholder().config;
    auto set = config::Config::get_all();
    saved_ = std::exchange(set->config(), std::move(all));
  }
  ~ScopedConfigSet() { config::Config::get_all()->config() = std::move(saved_); }
  ScopedConfigSet(const ScopedConfigSet&) = delete;
  ScopedConfigSet& operator=(const ScopedConfigSet&) = delete;

  /// Makes `name` the current configuration, as `zembu config set` does in memory.
  static void make_current(const std::string& name) {
    config::Config::get_all()->config().current_config_name = zembu_common::config::ConfigName::from(name);
  }

 private:
  zembu_common::config::AllConfig saved_;
};

}  // namespace zembu::testing
