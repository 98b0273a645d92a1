/*
 * Each command hands the store's listing stream directly to the shared printer and returns the
 * printer's result, so rows, formats and listing errors are all dealt with there.
 */
#include <zembu/transfer/list_command.hpp>
#include <zembu/utils/ui/printer.hpp>

namespace zembu::transfer {

using utils::ui::printer::Printer;

dispatch::Result list_containers(const zembu_common::data::api::DynamicDataApi& api,
                                 const ContainerList& input) {
  return Printer::print_stream(api->list_all_containers(input.prefix), input.output);
}

dispatch::Result list_objects(const zembu_common::data::api::DynamicDataApi& api, const ObjectList& input) {
  return Printer::print_stream(api.list_all_objects(input.container, input.prefix), input.output);
}

}  // namespace zembu::transfer
