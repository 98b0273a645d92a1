/*
 * Turns keys into headings and titles, and lays out tables whose cells are already text. Both name
 * functions split the key with words(), each with its own separators and cut rule, then change the
 * case and join the pieces. write_table() first measures the headings and all cells to fix the
 * column widths, and only then writes line by line, stopping at the first failed write. The letter
 * tests cover ASCII only, so bytes of other UTF-8 characters pass through unchanged.
 */
#include <algorithm>
#include <descriptor/table.hpp>

namespace descriptor {
namespace {

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return is_lower(c) || is_upper(c);
}
// The four ASCII ranges of printable characters that are neither letters, digits nor the space.
bool is_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
char upper(char c) {
  return is_lower(c) ? char(c - 'a' + 'A') : c;
}

/// Splits `key` into words: at each separator, and before each character for which `cut(text, i)`
/// holds. Empty words are dropped.
template <class Cut>
std::vector<std::string_view> words(std::string_view key, std::string_view separators, Cut&& cut) {
  // The words are views into key, so they must not outlive its text.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) out.push_back(key.substr(start, end - start));
  };
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (separators.find(key[i]) != std::string_view::npos) {
      flush(i);
      start = i + 1;
    } else if (i > start && cut(key, i)) {
      flush(i);
      // The character at a cut starts the next word, whereas a separator is skipped. The test i >
      // start above means cut can read text[i - 1] and find it in the same word.
      start = i;
    }
  }
  flush(key.size());
  return out;
}

/// `text` after `indentation` spaces and before `fill` spaces, made in `piece` (reused from cell to
/// cell).
std::string_view padded(std::string& piece, std::size_t indentation, std::string_view text,
                        std::size_t fill) {
  piece.assign(indentation, ' ');
  piece += text;
  piece.append(fill, ' ');
  return piece;
}

}  // namespace

std::string upper_snake_case(std::string_view key) {
  // Punctuation is not plain, so a digit next to a dot causes no cut: "v1.2" splits only between
  // "v" and "1", while "sha256sum" becomes "SHA_256_SUM".
  auto plain = [](char c) { return !is_digit(c) && !is_punct(c); };
  auto cut = [&](std::string_view s, std::size_t i) {
    char a = s[i - 1], b = s[i];
    if (is_lower(a) && is_upper(b)) return true;
    if (is_digit(a) && plain(b)) return true;
    if (plain(a) && is_digit(b)) return true;
    // "HTTPServer": the last capital of a run starts the next word
    return is_upper(a) && is_upper(b) && i + 1 < s.size() && is_lower(s[i + 1]);
  };
  std::string out;
  for (auto word : words(key, "-_ ", cut)) {
    if (!out.empty()) out += '_';
    for (char c : word) out += upper(c);
  }
  return out;
}

// Only the first character of each word changes, so "exit_code" gives "Exit Code", "sha256" gives
// "Sha 256" and "jobID" gives "JobID". Taking word.front() is valid because words() drops empty
// words.
std::string title_case(std::string_view key) {
  if (key.starts_with("r#")) key.remove_prefix(2);
  auto cut = [](std::string_view s, std::size_t i) {
    char a = s[i - 1], b = s[i];
    return (is_letter(a) && is_digit(b)) || (is_digit(a) && is_letter(b));
  };
  std::string out;
  for (auto word : words(key, "_", cut)) {
    if (!out.empty()) out += ' ';
    out += upper(word.front());
    out += word.substr(1);
  }
  return out;
}

namespace detail {

// The caller must supply exactly rows * headings.size() cells, since they are indexed without a
// check.
Result write_table(const std::vector<std::string>& headings, const std::vector<std::string>& cells,
                   std::size_t rows, Writer& out, std::size_t indentation, bool final_line_end) {
  const std::size_t columns = headings.size();
  std::vector<std::size_t> widths(columns);
  // A column is at least as wide as its heading, which is measured in plain bytes.
  for (std::size_t j = 0; j < columns; ++j) widths[j] = headings[j].size();
  // Each cell's width is measured once, for its column and then for its padding.
  std::vector<std::size_t> cell_widths(rows * columns);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t j = 0; j < columns; ++j) {
      cell_widths[r * columns + j] = display_width(cells[r * columns + j]);
      widths[j] = std::max(widths[j], cell_widths[r * columns + j]);
    }

  // One write per separating space, and one per heading or cell with its indentation and padding.
  std::string piece;
  auto line = [&](auto text_of, auto width_of) -> Result {
    for (std::size_t j = 0; j < columns; ++j) {
      if (j)
        if (auto written = out.write(" "); !written) return written;
      // widths[j] is the maximum over the heading and all cells of the column, so the subtraction
      // cannot wrap below zero. With cells "a1" and "b22" under "ID" the width is 3, and both "ID"
      // and "a1" get one space of fill.
      std::size_t fill = j + 1 < columns ? widths[j] - width_of(j) : 0;
      if (auto written = out.write(padded(piece, indentation, text_of(j), fill)); !written) return written;
    }
    return {};
  };
  if (auto written = line([&](std::size_t j) -> const std::string& { return headings[j]; },
                          [&](std::size_t j) { return headings[j].size(); });
      !written)
    return written;
  if (rows == 0) {
    if (auto written = out.write("Empty list\n"); !written) return written;
  }
  for (std::size_t r = 0; r < rows; ++r) {
    const std::string* row = cells.data() + r * columns;
    const std::size_t* row_widths = cell_widths.data() + r * columns;
    // The line end goes before each row, so the last row stays open and final_line_end alone
    // decides whether it is closed; a nested table leaves that to what follows.
    if (auto written = out.write("\n"); !written) return written;
    if (auto written = line([&](std::size_t j) -> const std::string& { return row[j]; },
                            [&](std::size_t j) { return row_widths[j]; });
        !written)
      return written;
  }
  return final_line_end ? out.write("\n") : Result{};
}

}  // namespace detail
}  // namespace descriptor
