// The views of the notebook records, compiled once.
#include <optional>
#include <string>
#include <zembu_common/model/notebook.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_common::model::notebook {

namespace {

namespace display = zembu_grpc::display;

/// A link shown underlined; "~" when there is none.
std::optional<display::DescribedStyledContent> underlined_link(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  return display::underlined(*link);
}

/// The age column reads the clock each time a cell is asked for.
display::AgeEntity age_now(const Notebook& notebook) {
  return age_entity(notebook, display::now());
}

/// The workspace is described as one line of storage.
descriptor::Result describe_workspace(const NotebookWorkspace& workspace, descriptor::Writer& out,
                                      const descriptor::Context& ctx) {
  return descriptor::describe(NotebookWorkspaceDescribe::from(workspace), out, ctx);
}

}  // namespace

constexpr auto describe_view(const NotebookEnv*) {
  using namespace descriptor::view;
  using E = NotebookEnv;
  return descriptor::record<E>(column<&E::framework_id>("framework_id").heading("FRAMEWORK"),
                               column<&E::framework_version>("framework_version").heading("VERSION"),
                               column<&E::editor_id>("editor_id").heading("EDITOR"));
}

/// Labels and environment variables are maps: columns of their own, but none of the defaults.
constexpr auto describe_view(const NotebookSpec*) {
  using namespace descriptor::view;
  using S = NotebookSpec;
  return descriptor::record<S>(column<&S::name>("name").heading("NAME"), column<&S::labels>("labels"),
                               column<&S::resources>("resources").keys_from_default_columns(),
                               column<&S::volumes>("volumes"), column<&S::unsecure_http>("unsecure_http"),
                               column<&S::env>("env"),
                               column<&S::env_vars>("env_vars").as(display::reformat_env),
                               column<&S::ssh_public_keys>("ssh_public_keys"),
                               column<&S::timeout_auto_restart>("timeout_auto_restart"),
                               column<&S::quantum_resources>("quantum_resources"))
      .default_columns_except("labels", "env_vars");
}

/// Raw byte counts in cells; one line of human sizes in descriptions.
constexpr auto describe_view(const NotebookWorkspace*) {
  using namespace descriptor::view;
  using W = NotebookWorkspace;
  return descriptor::record<W>(column<&W::storage_free>("storage_free"),
                               column<&W::storage_used>("storage_used"))
      .describe_with(describe_workspace);
}

constexpr auto describe_view(const NotebookWorkspaceDescribe*) {
  using namespace descriptor::view;
  return descriptor::record<NotebookWorkspaceDescribe>(
      column<&NotebookWorkspaceDescribe::storage>("storage"));
}

/// The state in its colour, the notebook's own links underlined.
constexpr auto describe_view(const NotebookStatus*) {
  using namespace descriptor::view;
  using S = NotebookStatus;
  return descriptor::record<S>(
      column<&S::last_transition_date>("last_transition_date"),
      column<&S::info>("info").keys_from_default_columns(),
      column<&S::state>("state").heading("STATE").as(display::color_status), column<&S::duration>("duration"),
      column<&S::url>("url").heading("URL").as(underlined_link),
      column<&S::grpc_address>("grpc_address").heading("gRPC Address").as(underlined_link),
      column<&S::info_url>("info_url").as(underlined_link), column<&S::monitoring_url>("monitoring_url"),
      column<&S::ssh_url>("ssh_url"), column<&S::last_started_at>("last_started_at"),
      column<&S::last_stopped_at>("last_stopped_at"), column<&S::data_sync>("data_sync"),
      column<&S::workspace>("workspace"),
      column<&S::last_job_status>("last_job_status").keys_from_default_columns(),
      column<&S::volumes>("volumes"));
}

/// The age is a column of tables only; any key that names no field reaches it whole.
constexpr auto describe_view(const Notebook*) {
  using namespace descriptor::view;
  using N = Notebook;
  return descriptor::record<N>(column<&N::id>("id"), column<&N::created_at>("created_at"),
                               column<&N::updated_at>("updated_at"), column<&N::user>("user"),
                               column<&N::spec>("spec").keys_from_default_columns(),
                               column<&N::status>("status"), extra(age_now))
      .default_columns("id", "spec.name", "status.state", "age", "spec.env.framework_id",
                       "spec.env.framework_version", "spec.env.editor_id", "status.url");
}

}  // namespace zembu_common::model::notebook

ZEMBU_COMMON_NOTEBOOK_VIEWS(ZEMBU_DEFINE_VIEW)
