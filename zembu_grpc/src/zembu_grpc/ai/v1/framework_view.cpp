// The views of every message of framework.hpp, compiled once.
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/view.hpp>

namespace zembu_grpc::ai::v1 {

ZEMBU_FAMILY_VIEWS(TermsOfServiceLocale)

// The service's forms, requests and pages are never described on their own.
ZEMBU_ROW_VIEWS(CreateFramework, FrameworkCreateRequest, FrameworkListRequest, FrameworkUpdateRequest,
                FrameworkList, PartnerList, CreateQpuFlavor, UpdateQpuFlavor, QpuFlavorCreateRequest,
                QpuFlavorSimpleRequest, QpuFlavorUpdateRequest, QpuFlavorList, FrameworkSimpleRequest)

constexpr auto describe_view(const Framework*) {
  using namespace zembu_grpc::view;
  // The default columns are picked by field name, so they must match the names in `fields()`.
  return family<Framework>()
      .with<&Framework::partner_id>(heading("PARTNER ID"))
      .with<&Framework::type>(heading("FRAMEWORK TYPE"))
      .default_columns("id", "name", "description");
}

// The unnamed pointer only selects the overload by type; no object is read.
constexpr auto describe_view(const UpdateFramework*) {
  using namespace zembu_grpc::view;
  return family<UpdateFramework>().with<&UpdateFramework::type>(heading("TYPE")).without_description();
}

constexpr auto describe_view(const Contract*) {
  using namespace zembu_grpc::view;
  // Both are plain strings, hence `date`; datasync_view.cpp uses `option_date` for optional
  // timestamps.
  return family<Contract>().with<&Contract::created_at>(as(date)).with<&Contract::updated_at>(as(date));
}

constexpr auto describe_view(const Partner*) {
  using namespace zembu_grpc::view;
  // Timestamps, `uuid` and the contract stay outside the default columns.
  return family<Partner>()
      .with<&Partner::created_at>(as(date))
      .with<&Partner::updated_at>(as(date))
      .default_columns("id", "name", "description", "project_uuid");
}

constexpr auto describe_view(const QpuFlavor*) {
  using namespace zembu_grpc::view;
  // Only the heading differs from the family's defaults.
  return family<QpuFlavor>().with<&QpuFlavor::partner_id>(heading("PARTNER ID"));
}

}  // namespace zembu_grpc::ai::v1

// Keep this below the overloads: a function with a deduced return type cannot be used before its
// definition.
ZEMBU_V1_FRAMEWORK_MESSAGES(ZEMBU_DEFINE_VIEW)
