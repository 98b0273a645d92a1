/*
 * Secrets read from JSON are built through from(), so they too are registered for masking, while
 * both output forms write only text(), the mask.
 */
#include <ostream>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/secret.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_common::utils::secret {

Secret Secret::from(std::string text) {
  // Must come before the move below, which leaves `text` unspecified.
  log::register_secret(text);
  Secret s;
  s.value_ = std::move(text);
  return s;
}

void json_write(zembu_grpc::json::Emitter& e, const Secret& secret) {
  e.string(secret.text());
}

bool json_read(zembu_grpc::json::Reader& r, Secret& secret) {
  std::string text;
  // On failure `secret` keeps its earlier value.
  if (!zembu_grpc::json::read_text(r, text, "a string")) return false;
  secret = Secret::from(std::move(text));
  return true;
}

std::ostream& operator<<(std::ostream& out, const Secret& secret) {
  return out << secret.text();
}

}  // namespace zembu_common::utils::secret
