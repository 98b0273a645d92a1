// `zembu app list` (also `ls`): the one page asked for, or every app page after page.
#include <zembu/command/app/app.hpp>
#include <zembu/command/listing.hpp>
#include <zembu_common/ai/app.hpp>

namespace zembu::command::app {

dispatch::Result run(const opts::app::AppList& o, dispatch::Env& env, const Client& client) {
  // Before any request, whatever the output form.
  if (auto banner = print_partners_banner(env); !banner) return banner;
  namespace api = zembu_common::ai::dez;
  return print_workload_listing(client, o.page, o.output.into_output(),
                                workload_query(o.states, o.sort, o.label_selector), api::app_list);
}

}  // namespace zembu::command::app
