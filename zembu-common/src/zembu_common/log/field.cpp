#include <nlohmann/json.hpp>
#include <zembu_common/log/field.hpp>

namespace zembu_common::log {
namespace {

using Json = nlohmann::ordered_json;

/// `value` as a JSON document, members in their order.
Json document(const Value& value) {
  struct Visit {
    Json operator()(std::nullptr_t) const { return nullptr; }
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t n) const { return n; }
    Json operator()(std::uint64_t n) const { return n; }
    Json operator()(double x) const { return x; }
    Json operator()(const std::string& text) const { return text; }
    Json operator()(const Value::Object& members) const {
      Json object = Json::object();
      // emplace leaves a name already there as it is: the first of two values is kept.
      for (const Field& member : members) object.emplace(member.name, document(member.value));
      return object;
    }
  };
  return std::visit(Visit{}, value.data());
}

}  // namespace

std::string json_text(const Value& value) {
  return document(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zembu_common::log
