// The arguments of a workload listing (jobs, apps) and how they fill both roads. The gRPC request and
// the REST query ask slightly different questions, on purpose:
//   - a state name that names no state is sent over REST only;
//   - without an order the gRPC road asks for "desc" while REST names none;
//   - without paging the gRPC fields stay 0 while REST sends no pair.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <zembu_common/ai/dez.hpp>
#include <zembu_common/utils/paging.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/ai/v1/common.hpp>
#include <zembu_grpc/message.hpp>

namespace zembu_common::ai::dez {

/// The arguments of a listing, in the order of the call.
struct ListQuery {
  /// The states to keep, by their value names; names that are none are sent over REST only.
  std::optional<std::vector<std::string>> states;
  utils::util::SortQueryParams sort;
  utils::util::PageQueryParams page;
  /// A label selector expression, passed on as it is.
  std::optional<std::string> label_selector;

  /// The REST query pairs: "statusState" for each state as given (known or not), "labelSelector",
  /// then the sort and paging pairs; each only when present.
  std::vector<QueryPair> rest_query() const {
    std::vector<QueryPair> pairs;
    if (states)
      for (const std::string& name : *states) pairs.emplace_back("statusState", name);
    if (label_selector) pairs.emplace_back("labelSelector", *label_selector);
    return page.enrich_query(sort.enrich_query(pairs));
  }
  bool operator==(const ListQuery&) const = default;
};

/// Fills the gRPC list request `request`, whose state filter holds `State` values, from `query`,
/// and returns the REST road's query pairs: every state name, the selector, the sort keys and the
/// paging, in that order.
template <class State, class Request>
std::vector<QueryPair> fill_list_request(Request& request, ListQuery query) {
  request.page = query.page.page.value_or(0);
  request.size = query.page.size.value_or(0);
  std::vector<QueryPair> pairs = query.rest_query();
  for (const std::string& name : query.states.value_or(std::vector<std::string>{}))
    if (auto state = zembu_grpc::from_str_name<State>(name)) request.push_status_state(*state);
  request.order =
      zembu_grpc::from_str_name<zembu_grpc::ai::v1::order::Order>(query.sort.order.value_or("desc"))
          .value_or(zembu_grpc::ai::v1::order::Order::UNKNOWN);
  request.sort = query.sort.sort.value_or("");
  // The message holds the timestamps unsigned; a negative one travels with the same wire bytes.
  if (query.sort.updated_after) request.updated_after = static_cast<std::uint64_t>(*query.sort.updated_after);
  if (query.sort.updated_before)
    request.updated_before = static_cast<std::uint64_t>(*query.sort.updated_before);
  request.label_selector = std::move(query.label_selector);
  return pairs;
}

/// Every item that `list` (a one-page listing) gives for `query`, page after page from page 1 in
/// pages of `query.page.size`, as the paging task streams them.
template <class List>
auto list_all_pages(DezClient client, ListQuery query, List list) {
  return utils::paging::list_all_paginated(std::move(client),
                                           [query = std::move(query), list](DezClient c, std::uint32_t page) {
                                             ListQuery one = query;
                                             one.page.page = page;
                                             return list(c, std::move(one));
                                           });
}

}  // namespace zembu_common::ai::dez
