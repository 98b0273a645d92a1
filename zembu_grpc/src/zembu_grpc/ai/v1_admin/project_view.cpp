// The views of every record of project.hpp, compiled once.
#include <zembu_grpc/ai/v1_admin/project.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1_admin {

ZEMBU_ROW_VIEWS(HscStatus, HscQualification, ProjectStatus)

// The times are the texts received, shown as dates (the epoch when they do not read); the
// enumerations show their numbers.
constexpr auto describe_view(const Project*) {
  using namespace zembu_grpc::view;
  return family<Project>()
      .with<&Project::created_at>(as(date))
      .with<&Project::updated_at>(as(date))
      .without_description();
}

}  // namespace zembu_grpc::ai::v1_admin

ZEMBU_V1_ADMIN_PROJECT_MESSAGES(ZEMBU_DEFINE_VIEW)
