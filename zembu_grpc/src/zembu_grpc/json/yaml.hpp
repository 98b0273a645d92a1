// The YAML form of structured values: block mappings and sequences, no document marker, a sequence
// under a key at the key's indentation, strings that would read back as another type in single
// quotes, multi-line strings as literal blocks, and a final line break.
#pragma once

#include <expected>
#include <string>
#include <vector>
#include <zembu_grpc/json/emitter.hpp>
#include <zembu_grpc/json/mapping.hpp>

namespace zembu_grpc::yaml {

class YamlEmitter final : public json::Emitter {
 public:
  explicit YamlEmitter(std::string& out) : out_(out) {}

  void begin_object(bool empty) override { open(true, empty); }
  void key(std::string_view key) override;
  void end_object() override { close(); }
  void begin_array(bool empty) override { open(false, empty); }
  void end_array() override { close(); }
  void string(std::string_view text) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void boolean(bool value) override;
  void floating(float value) override;
  void null() override;
  /// The payload is written with the tag !name in front.
  void begin_variant(std::string_view name) override;
  void end_variant() override {}

 private:
  struct Frame {
    bool mapping;
    bool empty;
    int indent;  // of the keys or dashes of this collection
  };
  void open(bool mapping, bool empty);
  void close();
  /// Starts a key or a sequence element: a new line at the collection's indentation, unless the
  /// entry continues the line of a "- ".
  void begin_entry(int indent);
  /// Writes a scalar in the place the events have reached; `plain` is its text when no quoting is
  /// needed (numbers, booleans), otherwise the string is styled by its content.
  void scalar(std::string_view text, bool is_string);
  void end_document_if_done();

  std::string& out_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
  bool inline_ = false;
  std::string tag_;  // the tag of the next value, written in front of it
};

/// Appends `text` as a YAML scalar that reads back as the same string under YAML 1.1 and 1.2
/// readers: plain where nothing in it is taken for another type or for syntax, otherwise in single
/// quotes; a literal block with its lines at `indent` (two past the enclosing collection) when it
/// holds a line feed; double quotes with escapes when it holds characters that cannot stand
/// unescaped.
void append_string(std::string& out, std::string_view text, int indent);
/// The same for a mapping key, which must stay on its line: a key with a line feed is double-quoted.
void append_key(std::string& out, std::string_view text);

/// The YAML text of `value` (a message, or a list of messages).
template <class T>
std::expected<std::string, json::WriteError> to_yaml(const T& value) {
  std::string out;
  YamlEmitter e(out);
  if (auto r = json::write(e, value); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace zembu_grpc::yaml
