/*
 * Implements the state-time lookups of an app's status and the chainable setters of its
 * specification. The lookups share one backward search over the history and differ only in the
 * state they ask for. The setters write straight into the specification without checking values,
 * so when two of them touch the same part, the later call wins. The overloads for temporaries call
 * these lvalue versions, because `*this` is an lvalue inside them, and then move the result.
 */
#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/time.hpp>

namespace zembu_grpc::ai::v1 {
namespace {

/// The date of the last history entry in `wanted`, read as RFC 3339 (the epoch when it is not);
/// nothing when no entry has that state.
std::optional<AppStatus::Time> last_entered(const std::vector<AppStateHistory>& history,
                                            app_state::AppState wanted) {
  // Position decides, not the dates: with INITIALIZING at 10:00, RUNNING, then INITIALIZING at
  // 12:00, the backward walk returns 12:00. An unreadable date ends the search too, without
  // falling back to an earlier entry.
  for (auto entry = history.rbegin(); entry != history.rend(); ++entry)
    if (entry->state == wanted) return time::parse_rfc3339(entry->date).value_or(AppStatus::Time{});
  return std::nullopt;
}

}  // namespace

std::optional<AppStatus::Time> AppStatus::initializing_at() const {
  return last_entered(history, app_state::AppState::INITIALIZING);
}

std::optional<AppStatus::Time> AppStatus::stopping_at() const {
  return last_entered(history, app_state::AppState::STOPPING);
}

AppSpec& AppSpec::set_cpu(std::uint32_t count) & {
  // `set_cpu(2)` followed by `set_gpu(1)` leaves just the GPU flavor with a count of 1.
  resources = Resources{.cpu = count, .flavor = "zb1-1-cpu"};
  return *this;
}

AppSpec& AppSpec::set_gpu(std::uint32_t count) & {
  resources = Resources{.flavor = "zb1-1-gpu", .gpu = count};
  return *this;
}

AppSpec& AppSpec::set_image(std::string_view new_image) & {
  image = new_image;
  return *this;
}

AppSpec& AppSpec::set_partner(std::string_view new_partner_id) & {
  // An empty id still leaves the optional engaged, so this setter cannot clear the partner.
  partner_id = std::string(new_partner_id);
  return *this;
}

AppSpec& AppSpec::set_fixed_scaling_strategy(std::uint32_t replicas) & {
  scaling_strategy = ScalingStrategy{.fixed = FixedScalingStrategy{.replicas = replicas}};
  return *this;
}

AppSpec& AppSpec::set_automatic_scaling_strategy(
    std::uint32_t replicas_min, std::uint32_t replicas_max,
    std::optional<scaling_resource_type::ScalingResourceType> resource_type,
    std::optional<std::uint32_t> average_usage_target,
    std::optional<std::uint32_t> scale_up_stabilization_window_seconds,
    std::optional<std::uint32_t> scale_down_stabilization_window_seconds,
    std::optional<std::uint32_t> cooldown_period_seconds) & {
  // Designators must follow declaration order, which puts the maximum before the minimum, the
  // reverse of the parameters.
  scaling_strategy =
      ScalingStrategy{.automatic = AutomaticScalingStrategy{
                          .average_usage_target = average_usage_target,
                          .replicas_max = replicas_max,
                          .replicas_min = replicas_min,
                          .resource_type = resource_type,
                          .custom_metrics = std::nullopt,
                          .scale_up_stabilization_window_seconds = scale_up_stabilization_window_seconds,
                          .scale_down_stabilization_window_seconds = scale_down_stabilization_window_seconds,
                          .cooldown_period_seconds = cooldown_period_seconds}};
  return *this;
}

AppSpec& AppSpec::set_probe(Probe new_probe) & {
  probe = std::move(new_probe);
  return *this;
}

AppSpec& AppSpec::set_liveness_probe(Probe new_probe) & {
  liveness_probe = std::move(new_probe);
  return *this;
}

AppSpec& AppSpec::add_volume(Volume volume) & {
  // Volumes accumulate across calls, duplicates included, whereas the other setters replace.
  volumes.push_back(std::move(volume));
  return *this;
}

AppSpec& AppSpec::set_resource(Resources new_resources) & {
  resources = std::move(new_resources);
  return *this;
}

}  // namespace zembu_grpc::ai::v1
