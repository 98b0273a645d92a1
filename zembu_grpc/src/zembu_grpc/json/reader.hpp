// A strict streaming JSON reader: the caller pulls values in input order and no document is built.
// Every error carries the place in the input where it was found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zembu_grpc::json {

/// A reading failure: its message and the place in the input.
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  /// The message followed by " at line L column C".
  std::string text() const;
  bool operator==(const Error&) const = default;
};

/// A number as the input wrote it: a non-negative integer, a negative integer, or anything else.
struct Number {
  enum class Kind { Unsigned, Negative, Float } kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

class Reader {
 public:
  enum class Kind { Null, Bool, Number, String, Array, Object, End, Invalid };

  explicit Reader(std::string_view input) : input_(input) {}

  /// Skips blanks and tells what the next value is, without consuming it.
  Kind peek() {
    skip_blanks();
    return pos_ == input_.size() ? Kind::End : kind_of(input_[pos_]);
  }

  /// Each reads the value peek() announced; false after recording an error.
  bool read_string(std::string& out);
  /// Reads a string without copying it where it holds no escape: `out` views the input, or else a
  /// buffer of this reader that the next string read as a view (a key included) overwrites.
  bool read_string_view(std::string_view& out);
  bool read_number(Number& out);
  bool read_bool(bool& out);
  bool read_null();
  /// Reads and drops one value of any kind and depth.
  bool skip_value();

  /// Consumes "{"; then next_key() gives each key until it reports the end ("}").
  bool begin_object();
  /// Reads the next key into `key`; `more` is false at the closing brace. The caller then checks
  /// the key and calls colon() before reading the value.
  bool next_key(std::string& key, bool& more);
  /// The same with the key as read_string_view gives it: valid until the next string is read.
  bool next_key(std::string_view& key, bool& more);
  /// The same, trying `likely` first: when the key is written exactly as `likely` (printable ASCII
  /// with no quote or backslash), `key` is `likely` itself and the string is neither scanned nor
  /// checked again.
  bool next_key(std::string_view& key, bool& more, std::string_view likely);
  /// Consumes the ":" between a key and its value.
  bool colon() {
    if (pos_ < input_.size() && input_[pos_] == ':') {  // the usual case, inline
      ++pos_;
      return true;
    }
    return colon_after_blanks();
  }
  /// Consumes "["; then next_element() says whether another element follows.
  bool begin_array();
  bool next_element(bool& more);
  /// How many elements of `element_size` bytes to make room for before reading the array peek()
  /// announced: its number of elements, counted by a quick pass that only follows strings and
  /// brackets, so that a list of records is allocated once at its size rather than grown by
  /// doubling (which holds half again the room at the peak). For a malformed array the figure is of
  /// no use but harmless: it never asks for more than 16 bytes of room per byte of input.
  std::size_t elements_to_reserve(std::size_t element_size) const;
  /// Ends an object or array begun with begin_object/begin_array (for the nesting limit).
  void leave() { --depth_; }

  /// Checks that nothing but blanks follows the value.
  bool finish();

  /// Records an error at the place after the last byte read.
  bool fail(std::string message);
  /// Records an error at the next byte (the one that could not be used).
  bool fail_at_next(std::string message);
  /// Describes the value peek() announced, consuming it when it is a scalar ("integer `5`",
  /// "string \"x\"", "null", "map", "sequence").
  std::string describe_next();

  const Error& error() const { return error_; }
  Error take_error() { return std::move(error_); }

 private:
  static Kind kind_of(char c) {
    switch (c) {
      case 'n':
        return Kind::Null;
      case 't':
      case 'f':
        return Kind::Bool;
      case '"':
        return Kind::String;
      case '[':
        return Kind::Array;
      case '{':
        return Kind::Object;
      default:
        return c == '-' || (c >= '0' && c <= '9') ? Kind::Number : Kind::Invalid;
    }
  }
  bool read_literal(std::string_view word);
  bool at_key(bool& more);
  bool colon_after_blanks();
  bool scan_run(std::size_t start);
  bool read_escaped_rest(std::string& out);
  bool enter();
  // Inline for the common case of no blank at all (compact bodies).
  void skip_blanks() {
    while (pos_ < input_.size() && static_cast<unsigned char>(input_[pos_]) <= ' ' && is_blank(input_[pos_]))
      ++pos_;
  }
  static bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
  Error at(std::size_t index, std::string message) const;

  std::string_view input_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool fresh_ = false;  // inside a container whose first entry is still to come
  Error error_;
  std::string escaped_;  // the text of the last string read as a view that held an escape
};

/// The description of a number in error texts ("integer `5`", "floating point `1.5`").
std::string describe_number(const Number& n);

}  // namespace zembu_grpc::json
