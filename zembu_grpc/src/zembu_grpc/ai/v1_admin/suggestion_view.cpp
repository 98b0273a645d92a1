// The views of every message of suggestion.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/suggestion.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1_admin {

ZEMBU_ROW_VIEWS(SuggestionResources, AppSuggestion, NotebookSuggestionFramework, NotebookSuggestionEditor,
                NotebookSuggestion, JobSuggestion, SyncUsersWithKongResponse,
                CleanNotebookBackupWorkspacesRequest)

}  // namespace zembu_grpc::ai::v1_admin

ZEMBU_V1_ADMIN_SUGGESTION_MESSAGES(ZEMBU_DEFINE_VIEW)
