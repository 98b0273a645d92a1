// Helpers for the tests of the REST records.
#pragma once

#include <expected>
#include <string>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::model::testing {

/// The record a JSON text reads as, or the reader's error text.
template <class T>
std::expected<T, std::string> read(const std::string& json) {
  auto r = zembu_grpc::json::from_json<T>(json);
  if (!r) return std::unexpected(r.error().text());
  return std::move(*r);
}

/// The record a JSON text reads as, written back as JSON; or the reader's error text.
template <class T>
std::string read_back(const std::string& json) {
  auto r = zembu_grpc::json::from_json<T>(json);
  if (!r) return r.error().text();
  return zembu_grpc::json::to_json(*r).value();
}

}  // namespace zembu_common::model::testing
