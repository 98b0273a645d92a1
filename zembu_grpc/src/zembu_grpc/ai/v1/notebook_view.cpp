// The views of every message of notebook.hpp, compiled once.
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(NotebookState, NotebookStateForBackup, NotebookEnv, NotebookSpec, NotebookSpecUpdate,
                   NotebookFramework, NotebookBackup, NotebookForkInfo,
                   NotebookWorkspaceBackupRetentionPolicy, UpdateNotebookWorkspaceRetentionPolicyRequest,
                   NotebookGetNotebookWorkspaceRetentionPolicyRequest,
                   NotebookUpdateNotebookWorkspaceRetentionPolicyRequest, Editor, EditorList)

}  // namespace zembu_grpc::ai::v1

ZEMBU_V1_NOTEBOOK_MESSAGES(ZEMBU_DEFINE_VIEW)
