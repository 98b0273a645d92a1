/*
 * Reads the tag or debug form of whichever variant an event holds, and pairs each event a Worker
 * sends with that worker's id.
 */
#include <zembu_common/data/event.hpp>
#include <zembu_common/utils/error_kind.hpp>

namespace zembu_common::data::event {

std::string_view DataEvent::text() const {
  // The tags are static literals, so the view outlives the event.
  return std::visit([](const auto& kind) { return std::decay_t<decltype(kind)>::tag; }, kind);
}

std::string DataEvent::debug() const {
  return utils::error_kind::debug(kind);
}

Worker::Worker(std::uint32_t id, EventSender sender, std::optional<DataLogContext> context)
    : id_(id), sender_(std::move(sender)) {
  if (context) context_ = context->with_worker_id(id);
}

void Worker::send_event(DataEvent event) const {
  sender_.send({id_, std::move(event)});
}

}  // namespace zembu_common::data::event
