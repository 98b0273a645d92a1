// Text forms of structured values: the events a writer of messages produces, and the JSON form of
// them, compact or pretty. The YAML form (yaml.hpp) takes the same events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembu_grpc::json {

/// Receives a structured value as a stream of events. Containers say up front whether they are
/// empty, because the pretty and YAML layouts write an empty container on one line.
class Emitter {
 public:
  virtual ~Emitter() = default;
  virtual void begin_object(bool empty) = 0;
  virtual void key(std::string_view key) = 0;
  virtual void end_object() = 0;
  virtual void begin_array(bool empty) = 0;
  virtual void end_array() = 0;
  virtual void string(std::string_view text) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void boolean(bool value) = 0;
  virtual void floating(float value) = 0;
  virtual void null() = 0;

  /// Starts the value of an enumeration's variant that carries a payload: written here as an
  /// object whose one key is the variant's name ({"SLO":"…"}); YAML marks the payload with the tag
  /// !name instead. The payload's events follow, then end_variant(). Names are letters and digits.
  virtual void begin_variant(std::string_view name) {
    begin_object(false);
    key(name);
  }
  virtual void end_variant() { end_object(); }
};

enum class Layout {
  Compact,  // no blank or line break anywhere
  Pretty,   // one entry per line, two blanks of indentation per level, ": " after keys
};

/// Writes JSON text into a string. A text that is not UTF-8 is written with U+FFFD in place of each
/// byte that is not part of a character, so that the JSON stays valid; the place of the first such
/// text is kept, for writers that must refuse it instead.
class JsonEmitter final : public Emitter {
 public:
  JsonEmitter(std::string& out, Layout layout) : out_(out), pretty_(layout == Layout::Pretty) {}

  void begin_object(bool empty) override { open('{', empty); }
  void key(std::string_view key) override;
  void end_object() override { close('}'); }
  void begin_array(bool empty) override { open('[', empty); }
  void end_array() override { close(']'); }
  void string(std::string_view text) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void boolean(bool value) override;
  void floating(float value) override;
  void null() override;

  /// The path of the first text written that was not UTF-8 ("spec.env[1].value"; for a key, the
  /// object holding it), if any.
  const std::optional<std::string>& invalid_text_at() const { return invalid_text_at_; }

 private:
  void before_value();
  void quoted(std::string_view text, bool is_key);
  void open(char bracket, bool empty);
  void close(char bracket);
  void newline();

  std::string& out_;
  bool pretty_;
  struct Level {
    bool array = false;
    std::size_t count = 0;  // entries written so far
    std::string_view key;   // the key of the object's current entry
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
  std::optional<std::string> invalid_text_at_;
};

/// Appends `text` as a JSON string: quotes, backslashes and C0 and C1 control characters escaped
/// ("\u001b", "\u009b"), each byte that is not part of a UTF-8 character replaced by U+FFFD,
/// everything else as it is. Whether the text was UTF-8, all of it.
bool append_quoted(std::string& out, std::string_view text);

/// The shortest decimal form that reads back as the same single-precision value ("1.0", "0.25",
/// "1e20", "1.5e-7"); the caller handles NaN and the infinities.
void append_shortest(std::string& out, float value);
/// The same for a double, used to describe numbers found in the input.
void append_shortest(std::string& out, double value);

}  // namespace zembu_grpc::json
