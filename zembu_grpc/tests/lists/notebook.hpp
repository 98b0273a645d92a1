// The notebook messages, for the tests that run over every message type.
#pragma once

#include <zembu_grpc/ai/v1/notebook.hpp>

#include "type_list.hpp"

namespace zembu_grpc::testing {

/// Every notebook message with a wire form.
using NotebookWireMessages = TypeList<
    ai::v1::NotebookState, ai::v1::NotebookStateForBackup, ai::v1::NotebookWorkspaceBackupRetentionPolicy,
    ai::v1::UpdateNotebookWorkspaceRetentionPolicyRequest,
    ai::v1::NotebookGetNotebookWorkspaceRetentionPolicyRequest,
    ai::v1::NotebookUpdateNotebookWorkspaceRetentionPolicyRequest, ai::v1::Editor, ai::v1::EditorList>;
/// The notebook messages that arrive at the top level, one per gRPC answer.
using NotebookAnswerMessages =
    TypeList<ai::v1::Editor, ai::v1::EditorList, ai::v1::NotebookWorkspaceBackupRetentionPolicy>;

}  // namespace zembu_grpc::testing
