// Small records shaped like the platform's: a job with a nested spec (holding resources, a map and
// lists), a status with a history shown as a nested table, and an age computed from the whole job.
#pragma once

#include <cstdint>
#include <descriptor/describe.hpp>
#include <descriptor/record_impl.hpp>  // the views below are compiled where they are used
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct Resources {
  std::uint32_t cpu = 0;
  // Optional, so that a record can show a present cpu beside an absent memory ("~").
  std::optional<std::uint64_t> memory;
};
constexpr auto describe_view(const Resources*) {
  using namespace descriptor::view;
  // The heading serves tables only; a description still titles the field from its key, as "Cpu".
  return descriptor::record<Resources>(column<&Resources::cpu>("cpu").heading("CPU"),
                                       column<&Resources::memory>("memory"));
}

struct Spec {
  std::string name;
  std::vector<std::string> command;
  std::map<std::string, std::string> labels;
  std::optional<Resources> resources;
  std::vector<std::string> ssh_keys;
};
inline std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  // The parentheses are needed: without them "+ w" would belong to the " " branch alone, the first
  // word would add nothing, and the result would stay empty for any input. {"python", "train.py"}
  // gives "python train.py", and no words give an empty text.
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}
constexpr auto describe_view(const Spec*) {
  using namespace descriptor::view;
  return descriptor::record<Spec>(column<&Spec::name>("name").heading("NAME"),
                                  column<&Spec::command>("command").as(join_words),
                                  column<&Spec::labels>("labels"), column<&Spec::resources>("resources"),
                                  column<&Spec::ssh_keys>("ssh_keys"));
}

struct History {
  std::string date;
  std::string state;
};
// Returns Styled and not a string because a string's cell is sanitized, which would show the
// colour sequences as escapes. Tests build their expected text with this same function, so they
// agree with the output whether or not NO_COLOR is set.
inline descriptor::Styled green(const std::string& text) {
  return descriptor::styled(text, {.foreground = descriptor::colour::green});
}
constexpr auto describe_view(const History*) {
  using namespace descriptor::view;
  // Without a description of its own, a History is meant to be seen as a row of the status's
  // table.
  return descriptor::record<History>(column<&History::date>("date"),
                                     column<&History::state>("state").as(green))
      .without_description();
}

struct Status {
  std::string state;
  std::vector<History> history;
  std::optional<std::string> last_transition_date;
};
constexpr auto describe_view(const Status*) {
  using namespace descriptor::view;
  // The hidden column is left out of the description but keeps its key and cell, and its title
  // still counts towards the width of the others.
  return descriptor::record<Status>(column<&Status::state>("state").heading("STATE").as(green),
                                    column<&Status::history>("history").table(),
                                    column<&Status::last_transition_date>("last_transition_date").hidden());
}

struct Job;
/// A record computed from a whole job, answering the key "age".
struct Age {
  std::string text;
};
constexpr auto describe_view(const Age*) {
  using namespace descriptor::view;
  // The key differs from the member's name: the column is "age", while the value lives in text.
  return descriptor::record<Age>(column<&Age::text>("age"));
}

struct Job {
  std::string id;
  std::string created_at;
  std::optional<Spec> spec;
  std::optional<Status> status;
};
constexpr auto describe_view(const Job*) {
  using namespace descriptor::view;
  // The extra part is computed from the whole job each time and its keys stand beside the job's
  // own, so "age" needs no prefix. It depends only on the id: "5m" when there is one, "?" when it
  // is empty. The default columns reach into nested records by dotted path.
  return descriptor::record<Job>(column<&Job::id>("id"), column<&Job::created_at>("created_at"),
                                 column<&Job::spec>("spec"), column<&Job::status>("status"),
                                 extra([](const Job& j) { return Age{j.id.empty() ? "?" : "5m"}; }))
      .default_columns("id", "spec.name", "status.state", "age");
}

// Leaves last_transition_date unset and gives label keys in mixed case and out of order; the
// golden texts depend on both.
inline Job sample_job() {
  return Job{
      .id = "j-1",
      .created_at = "01-02-24 10:00:00",
      .spec = Spec{.name = "train",
                   .command = {"python", "train.py"},
                   .labels = {{"team", "ml"}, {"Owner", "ana"}, {"a", "1"}},
                   .resources = Resources{.cpu = 4, .memory = 2048},
                   .ssh_keys = {"ssh-ed25519 AAA", "ssh-rsa BBB"}},
      .status = Status{.state = "RUNNING",
                       .history = {{"01-02-24 10:00:00", "QUEUED"}, {"01-02-24 10:01:00", "RUNNING"}}}};
}

}  // namespace fixture
