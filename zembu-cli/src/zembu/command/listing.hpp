// How the list commands of the platform print a listing: the one page the user names, or every page
// as it arrives.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <zembu/dispatch.hpp>
#include <zembu/opts/utils.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/list_query.hpp>
#include <zembu_common/utils/paging.hpp>

namespace zembu::command {

/// A list operation asked for one page: `fetch(client, page, size)`, each of page number and page
/// size sent only when given, returns the page or the platform's error.
template <class Fetch, class Client>
concept PageFetch =
    std::invocable<const Fetch&, const Client&, std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

/// Prints a platform listing in `output`. With --page-index or --page-size: the one page they name,
/// printed whole. Without: every page, asked for one after the other with no page size while the
/// printer prints them (a table every 100 items, JSON or YAML once at the end). A failed page, like a
/// failed print, ends the command; what was printed before it stays.
template <std::copy_constructible Client, PageFetch<Client> Fetch>
dispatch::Result print_listing(const Client& client, const opts::utils::PageParams& paging,
                               const utils::ui::printer::Output& output, Fetch fetch) {
  using utils::ui::printer::Printer;
  if (paging.page_index || paging.page_size) {
    auto page = fetch(client, paging.page_index, paging.page_size);
    if (!page) return std::unexpected(utils::error::Error(std::move(page.error())));
    return utils::ui::printer::printed(Printer::print_list(page->items, output));
  }
  return Printer::print_stream(
      zembu_common::utils::paging::list_all_paginated(
          client, [fetch = std::move(fetch)](Client copy,
                                             std::uint32_t page) { return fetch(copy, page, std::nullopt); }),
      output);
}

/// The query of a workload listing (jobs, apps) from its list options, without paging.
inline zembu_common::ai::dez::ListQuery workload_query(
    const std::optional<std::vector<std::string>>& states, const opts::utils::SortParams& sort,
    const std::optional<opts::utils::NameValue>& label_selector) {
  return {.states = states,
          .sort = sort.to_query_param(),
          .label_selector = label_selector ? std::optional(label_selector->text()) : std::nullopt};
}

/// print_listing for a workload listing: `list(client, query)` asked with `query` and, page by
/// page, the page number and size.
template <std::copy_constructible Client, class List>
dispatch::Result print_workload_listing(const Client& client, const opts::utils::PageParams& paging,
                                        const utils::ui::printer::Output& output,
                                        zembu_common::ai::dez::ListQuery query, List list) {
  return print_listing(
      client, paging, output,
      [query = std::move(query), list = std::move(list)](const Client& c, std::optional<std::uint32_t> page,
                                                         std::optional<std::uint32_t> size) {
        zembu_common::ai::dez::ListQuery one = query;
        one.page = {page, size};
        return list(c, std::move(one));
      });
}

}  // namespace zembu::command
