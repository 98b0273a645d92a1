/*
 * Supplies the names that bulk commands work on and the string rules that map them. Names come
 * from a producer that feeds a stream, either from a given list or from the store's listing. The
 * mapping functions share one rule, that a single leading "./" does not count when prefixes are
 * compared, and Prefixes builds on them for synchronisation. The marker function stands apart and
 * works on the last UTF-8 character of a name.
 */
#include <cstdint>
#include <utility>
#include <zembu/transfer/listing.hpp>

namespace zembu::transfer::listing {

NameStream list_objects_to_handle(zembu_common::data::api::DynamicDataApi api, std::string container,
                                  std::vector<std::string> names, std::optional<std::string> prefix) {
  using Item = NameStream::Item;
  // The producer owns its arguments, since it may still be running after this function has
  // returned.
  return zembu_common::utils::paging::spawn_stream<std::string, Error>(
      [api = std::move(api), container = std::move(container), names = std::move(names),
       prefix = std::move(prefix)](zembu_common::utils::task::Sender<Item>& sender) mutable {
        if (!names.empty()) {
          // Given names are passed on unchecked and the prefix is ignored. A refused send ends the
          // producer.
          for (std::string& name : names)
            if (!sender.send(std::move(name))) return;
          return;
        }
        auto objects = api.list_all_objects(std::move(container), std::move(prefix));
        // An error is sent as an item and does not end the loop; only the end of the listing or a
        // refused send does.
        while (auto entry = objects.recv()) {
          Item item =
              *entry ? Item(entry->value().name()) : Item(std::unexpected(Error(std::move(entry->error()))));
          if (!sender.send(std::move(item))) return;
        }
      });
}

namespace {

std::string_view without_dot_slash(std::string_view text) {
  if (text.starts_with("./")) text.remove_prefix(2);
  return text;
}

/// Appends the UTF-8 form of the scalar value `c`.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example, U+D7FF becomes ED 9F BF.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string prefixed_path(std::string_view text, const std::optional<std::string>& remove_prefix,
                          const std::optional<std::string>& add_prefix) {
  text = without_dot_slash(text);
  if (remove_prefix) {
    const std::string_view removed = without_dot_slash(*remove_prefix);
    // A plain comparison of characters, not of path components: removing "da" from "data/a" leaves
    // "ta/a". Text without the prefix stays whole, yet still gets the added one.
    if (text.starts_with(removed)) text.remove_prefix(removed.size());
  }
  std::string out = add_prefix.value_or("");
  out += text;
  return out;
}

bool strips_part_of(const std::optional<std::string>& remove_prefix, std::string_view base) {
  if (!remove_prefix) return false;
  // Both without a leading "./", as the mapping compares them.
  const std::string removed = prefixed_path(*remove_prefix, std::nullopt, std::nullopt);
  const std::string stem = prefixed_path(base, std::nullopt, std::nullopt);
  // True only when the removed prefix goes beyond the base: "data/2024/" does for "data/", while
  // "data/" itself does not.
  return removed.starts_with(stem) && removed.size() > stem.size();
}

// Builds a string that sorts just before the name, by lowering its last character by one and
// appending the highest code points: "b" becomes "a" followed by four U+10FFFF. The name must be
// valid UTF-8.
std::optional<std::string> file_to_marker(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // The last character starts at the last byte that is not a UTF-8 continuation byte.
  std::size_t start = name.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;
  const auto lead = static_cast<unsigned char>(name[start]);
  const std::size_t length = name.size() - start;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = start + 1; i < name.size(); ++i)
    c = (c << 6) | (static_cast<unsigned char>(name[i]) & 0x3F);

  std::string marker(name.substr(0, start));
  // NUL has nothing below it. The shortened name serves here, as a proper prefix also sorts before
  // the whole.
  if (c == U' ' || c == 0) return marker;
  char32_t before = c - 1;
  // Surrogates have no UTF-8 form, so U+E000 steps down to U+D7FF.
  if (before >= 0xD800 && before <= 0xDFFF) before = 0xD7FF;
  append_utf8(marker, before);
  for (int i = 0; i < 4; ++i) append_utf8(marker, 0x10FFFF);
  return marker;
}

}  // namespace zembu::transfer::listing

namespace zembu::transfer::sync_local_file {

std::string Prefixes::relative(std::string_view text) const {
  std::string out = listing::prefixed_path(text, remove_prefix, std::nullopt);
  // Removing "data" from "data/a" leaves "/a", which would be an absolute path locally. Text made
  // only of slashes becomes empty.
  if (to_local) out.erase(0, out.find_first_not_of('/'));
  return out;
}

std::string Prefixes::map(std::string_view text) const {
  // The prefix is added after the slashes are stripped, so its own leading "/" survives.
  return add_prefix.value_or("") + relative(text);
}

}  // namespace zembu::transfer::sync_local_file
