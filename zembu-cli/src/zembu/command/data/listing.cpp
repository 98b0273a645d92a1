/*
 * Produces the names a deletion or copy works on from a spawned task, so the reader can start
 * before a long listing has ended.
 */
#include <utility>
#include <zembu/command/data/listing.hpp>

namespace zembu::command::data::listing {

NameStream list_objects_to_handle(zembu_common::data::api::DynamicDataApi api, std::string container,
                                  std::vector<std::string> names, std::optional<std::string> prefix) {
  using Item = NameStream::Item;
  // The task may outlive this call, so it owns its arguments; `mutable` lets it move them onwards.
  return zembu_common::utils::paging::spawn_stream<std::string, Error>(
      [api = std::move(api), container = std::move(container), names = std::move(names),
       prefix = std::move(prefix)](zembu_common::utils::task::Sender<Item>& sender) mutable {
        if (!names.empty()) {
          for (std::string& name : names)
            if (!sender.send(std::move(name))) return;
          return;
        }
        auto objects = api.list_all_objects(std::move(container), std::move(prefix));
        while (auto entry = objects.recv()) {
          Item item =
              *entry ? Item(entry->value().name()) : Item(std::unexpected(Error(std::move(entry->error()))));
          // A failed send ends the task, since nobody reads any more; an error item by itself does
          // not end the loop.
          if (!sender.send(std::move(item))) return;
        }
      });
}

}  // namespace zembu::command::data::listing
