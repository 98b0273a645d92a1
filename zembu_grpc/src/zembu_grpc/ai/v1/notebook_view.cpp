// The views of every message of notebook.hpp, compiled once.
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

// Sorts the messages of the notebook list into shared family views, shared row views and two
// descriptions written out by hand. Each message appears in exactly one of these groups, so a
// message added to the list needs a place here too.
ZEMBU_FAMILY_VIEWS(NotebookState, NotebookStateForBackup, NotebookWorkspaceBackupRetentionPolicy)
ZEMBU_ROW_VIEWS(NotebookEnv, NotebookSpec, NotebookSpecUpdate, NotebookFramework, NotebookForkInfo,
                UpdateNotebookWorkspaceRetentionPolicyRequest,
                NotebookGetNotebookWorkspaceRetentionPolicyRequest,
                NotebookUpdateNotebookWorkspaceRetentionPolicyRequest, EditorList)

constexpr auto describe_view(const NotebookBackup*) {
  using namespace zembu_grpc::view;
  return family<NotebookBackup>()
      .with<&NotebookBackup::created_at>(as(date))
      .with<&NotebookBackup::updated_at>(as(date));
}

constexpr auto describe_view(const Editor*) {
  using namespace zembu_grpc::view;
  // The default columns leave out doc_url, logo_url and probe_path.
  return family<Editor>().default_columns("id", "name", "description").without_description();
}

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_NOTEBOOK_MESSAGES(ZEMBU_DEFINE_VIEW)
