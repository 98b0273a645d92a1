#include <descriptor/context.hpp>

namespace descriptor {
namespace {

/// `n - m`, or 0 where a caller broke the invariant that keeps it positive.
std::size_t less(std::size_t n, std::size_t m) {
  return n > m ? n - m : 0;
}

}  // namespace

Result Context::write_title(Writer& out, std::string_view title, bool first) const {
  std::string line = "\n";
  if (first && list_item) {
    line.append(less(indentation, 2), ' ');
    line += "- ";
  } else {
    line.append(indentation, ' ');
  }
  line += title;
  line += ':';
  return out.write(line);
}

Result Context::write_value(Writer& out, std::string value) const {
  std::string piece;
  if (list_item) {
    piece = "\n";
    piece.append(less(indentation, 2), ' ');
    piece += "- ";
  } else {
    piece.append(less(key_width, title_len), ' ');
  }
  piece += value;
  return out.write(piece);
}

}  // namespace descriptor
