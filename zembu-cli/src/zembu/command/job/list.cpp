// `zembu job list`: one page as asked, every job matching the filters, or, with no filter at all,
// the jobs that ended in the last 12 hours followed by every job still going.
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <zembu/command/job/job.hpp>
#include <zembu/command/listing.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/job.hpp>

namespace zembu::command::job {
namespace {

namespace api = zembu_common::ai::dez;
using utils::ui::printer::Output;
using utils::ui::printer::Printer;

/// How far back the default listing looks for ended jobs.
constexpr std::chrono::seconds kRecent = std::chrono::hours(12);

/// The states a job ends in; a job in TIMEOUT, RESTARTING, DELETING or UNKNOWN is in neither list.
constexpr std::array<std::string_view, 4> kTerminalStates = {"FAILED", "ERROR", "DONE", "INTERRUPTED"};
constexpr std::array<std::string_view, 7> kNotTerminalStates = {
    "QUEUED", "PENDING", "INITIALIZING", "RUNNING", "INTERRUPTING", "FINALIZING", "SYNC_FAILED"};

constexpr std::string_view kDefaultListingNote =
    "\nOnly non terminated jobs or updated in the last 12 hours are displayed by default.\n";

template <std::size_t N>
std::vector<std::string> names(const std::array<std::string_view, N>& states) {
  return {states.begin(), states.end()};
}

/// Whether the user gave no filter, order or paging at all.
bool is_default_listing(const opts::job::JobList& o) {
  return !o.all && !o.states && !o.sort.updated_after && !o.sort.updated_before && !o.sort.order &&
         !o.sort.sort && !o.label_selector && !o.page.page_index && !o.page.page_size;
}

/// The two listings chained: every item of `first`, then every item of `second`. Both paging tasks
/// run from the start, the second filling its channel while the first is printed.
template <class Stream>
auto chained(Stream first, Stream second) {
  return [first = std::move(first), second = std::move(second), on_first = true]() mutable {
    if (on_first) {
      if (auto item = first.recv()) return item;
      on_first = false;
    }
    return second.recv();
  };
}

/// The jobs that ended in the last 12 hours, then the jobs that have not ended, as they arrive.
auto recent_or_not_terminated_jobs(const Client& client) {
  const auto now = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  api::JobListQuery recent{.states = names(kTerminalStates)};
  recent.sort.updated_after = (now - kRecent).time_since_epoch().count();
  api::JobListQuery running{.states = names(kNotTerminalStates)};
  return chained(api::job_list_all(client, std::move(recent)), api::job_list_all(client, std::move(running)));
}

}  // namespace

dispatch::Result run(const opts::job::JobList& o, dispatch::Env&, const Client& client) {
  const Output output = o.output.into_output();
  if (is_default_listing(o)) {
    if (auto done = Printer::print_stream(recent_or_not_terminated_jobs(client), output); !done) return done;
    if (output.form == Output::Form::Table)
      if (auto written = utils::ui::printer::stdout_().write(kDefaultListingNote); !written)
        return std::unexpected(utils::error::Error(written.error()));
    return {};
  }
  return print_workload_listing(client, o.page, output, workload_query(o.states, o.sort, o.label_selector),
                                api::job_list);
}

}  // namespace zembu::command::job
