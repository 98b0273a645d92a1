/*
 * Moves an instant between RFC 3339 text, JSON and the form that tables show, and defines the view
 * of Info. Reading JSON goes through DateTime::parse and writing through text(), so both
 * directions share one text form. The display paths first floor the nanoseconds to the coarser
 * unit their display type takes.
 */
#include <chrono>
#include <descriptor/record_impl.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/display.hpp>

namespace zembu_common::model::utils {

std::optional<DateTime> DateTime::parse(std::string_view text) {
  auto time = zembu_grpc::time::parse_rfc3339_nanos(text);
  if (!time) return std::nullopt;
  return DateTime{*time};
}

void json_write(zembu_grpc::json::Emitter& e, const DateTime& date) {
  e.string(date.text());
}

bool json_read(zembu_grpc::json::Reader& r, DateTime& date) {
  std::string_view text;
  if (!zembu_grpc::json::read_text(r, text, "an RFC 3339 date and time")) return false;
  auto parsed = DateTime::parse(text);
  if (!parsed) {
    std::string shown;
    zembu_grpc::debug::write_string(shown, text);
    return r.fail("invalid value: string " + shown + ", expected an RFC 3339 date and time");
  }
  // Assigned only once the text has parsed, so a refused value leaves `date` as it was.
  date = *parsed;
  return true;
}

zembu_grpc::display::DescribedDateTime DateTime::described() const {
  return {std::chrono::floor<zembu_grpc::time::Time::duration>(time)};
}

zembu_grpc::display::OptionDescribedDateTime option_described(const std::optional<DateTime>& value) {
  if (!value) return {};
  return {value->described()};
}

constexpr auto describe_view(const Info*) {
  using namespace descriptor::view;
  return descriptor::record<Info>(column<&Info::message>("message"));
}

}  // namespace zembu_common::model::utils

namespace descriptor {

std::string Describe<zembu_common::model::utils::DateTime>::to_field(
    const zembu_common::model::utils::DateTime& date, std::string_view) {
  // Floor rounds toward the past on both sides of 1970: -1500 ns becomes -2 µs, where a truncating
  // cast would give -1 µs.
  return zembu_grpc::display::DescribedDateTime{std::chrono::floor<std::chrono::microseconds>(date.time)}
      .text();
}

}  // namespace descriptor

DESCRIPTOR_DEFINE_VIEW(zembu_common::model::utils::Info)
