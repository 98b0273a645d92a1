// The codecs of one list of message types, for the differential tests' tool. Each list is
// registered from a translation unit of its own (codecs.cpp, compiled once per list), so that no
// single compile instantiates the codecs of every message.
#pragma once

#include <functional>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/utf8.hpp>
#include <zembu_grpc/wire.hpp>

#include "../wire_testing.hpp"

namespace zembu_grpc::oracle {

// Fills messages with random values for the tool's random mode. The sequence depends on the seed
// alone within one standard library; the distributions may draw differently in another.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}
  // n must be at least 1: for 0, n - 1 would wrap to the largest size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_); }
  bool coin() { return below(2) == 0; }

  // Picks a branch by type at compile time and overwrites v. depth grows by one per nested
  // message, not per container: the top message's fields are at depth 1, its child's at 2, a
  // grandchild's at 3. Past depth 2, below(1) can only give 0, so vectors and maps stay empty,
  // which limits growth.
  template <class T>
  void fill(T& v, int depth) {
    if constexpr (OneOf<T>) {
      v.reset();
      constexpr std::size_t n = std::variant_size_v<typename T::value_type>;
      // One choice more than there are alternatives: n leaves the field unset. With three
      // alternatives, each of the four outcomes is equally likely.
      std::size_t choice = below(n + 1);
      if (choice < n) {
        v.emplace(variant_at<typename T::value_type>(choice));
        std::visit([&](auto& m) { fill(m.value, depth); }, *v);
      }
    } else if constexpr (is_optional<T>::value) {
      v.reset();
      if (coin()) fill(v.emplace(), depth);
    } else if constexpr (is_vector<T>::value) {
      v.clear();
      for (std::size_t i = below(depth > 2 ? 1 : 4); i > 0; --i) fill(v.emplace_back(), depth);
    } else if constexpr (is_map<T>::value) {
      v.clear();
      // A key drawn twice refills the same entry, so the map may end up smaller than the count.
      for (std::size_t i = below(depth > 2 ? 1 : 4); i > 0; --i) {
        std::string key;
        fill(key, depth);
        fill(v[key], depth);
      }
    } else if constexpr (Message<T>) {
      for_each_field<T>([&](const auto& f) { fill(f.get(v), depth + 1); });
    } else if constexpr (std::same_as<T, std::string>) {
      // The explicit length 5 keeps the text after the NUL. 200 characters need a two-byte length
      // prefix, since one varint byte holds at most 127.
      static const std::string pool[] = {
          "",     "a",       "say \"hi\"\\", std::string("nul\0x", 5), "tab\tnew\nline", "héllo",
          "世界", "🌍 emoji", "label=value",  std::string(200, 'x')};
      v = below(3) == 0 ? pool[below(std::size(pool))] : random_text();
    } else if constexpr (std::same_as<T, bool>) {
      v = coin();
    } else if constexpr (std::same_as<T, float>) {
      static const float pool[] = {0.0f,
                                   -0.0f,
                                   1.0f,
                                   -2.5f,
                                   1e-30f,
                                   3.4e38f,
                                   1e16f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity()};
      v = coin() ? pool[below(std::size(pool))] : std::uniform_real_distribution<float>(-1e6f, 1e6f)(engine_);
    } else if constexpr (ProtoEnum<T>) {
      const auto& values = enum_values<T>;
      // A quarter of the draws are arbitrary 32-bit numbers, so values outside the enumeration's
      // table occur too.
      v = below(4) == 0 ? static_cast<T>(static_cast<std::int32_t>(engine_()))
                        : values[below(values.size())].value;
    } else {
      static const T pool[] = {0, 1, static_cast<T>(-1), std::numeric_limits<T>::min(),
                               std::numeric_limits<T>::max()};
      v = coin() ? pool[below(std::size(pool))] : static_cast<T>(engine_());
    }
  }

 private:
  // Turns a run-time index into a compile-time one by trying I = 0, 1, ... in turn. The last
  // alternative is taken without a comparison, so index must be below the variant's size.
  template <class V, std::size_t I = 0>
  static V variant_at(std::size_t index) {
    if constexpr (I + 1 < std::variant_size_v<V>)
      if (index != I) return variant_at<V, I + 1>(index);
    return V{std::in_place_index<I>};
  }

  std::string random_text() {
    // Inclusive ranges whose characters take 1, 1, 2, 3 and 4 bytes in UTF-8. None touches the
    // surrogates d800 to dfff, which UTF-8 cannot encode.
    static const char32_t ranges[][2] = {
        {0x20, 0x7e}, {0x00, 0x1f}, {0xa0, 0x2ff}, {0x4e00, 0x4fff}, {0x1f300, 0x1f5ff}};
    std::string out;
    for (std::size_t n = below(12); n > 0; --n) {
      const auto& r = ranges[below(std::size(ranges))];
      // The + 1 makes the upper end reachable: 0x20 to 0x7e is 95 characters.
      append_utf8(out, static_cast<char32_t>(r[0] + below(r[1] - r[0] + 1)));
    }
    return out;
  }

  std::mt19937_64 engine_;
};

// The tool splits its lines at spaces, so a message has to be one unbroken run of digits.
inline std::string to_hex(std::string_view bytes) {
  std::string out = testing::hex(bytes);
  std::erase(out, ' ');
  return out;
}

// Hides the message type behind plain functions, so a name read at run time can select it.
// roundtrip and same take raw wire bytes and random returns them, but to_json takes hex digits.
struct Codec {
  std::function<std::string(std::string_view, std::string&)> roundtrip;  // returns the error text
  std::function<std::string(std::string_view, std::string_view)> same;   // "" when equal
  std::function<std::string(Random&)> random;
  std::function<std::string(std::string_view)> to_json;    // "OK <json>" or "ERR <text>"
  std::function<std::string(std::string_view)> from_json;  // "OK <hex>" or "ERR <text>"
};

using CodecTable = std::unordered_map<std::string, Codec>;

/// Adds the codecs of every type of `List` to `t`.
template <class List>
void add_codecs(CodecTable& t) {
  List::for_each([&]<class T>(std::type_identity<T>) {
    // The lambdas stand in the order of Codec's members. to_json and from_json have the same
    // signature, so swapping them would still compile. A second type with the same full name would
    // replace the first.
    t[full_name<T>()] = Codec{[](std::string_view in, std::string& out) -> std::string {
                                auto m = decode_message<T>(in);
                                if (!m) return m.error().text();
                                out = encode_to_string(*m);
                                return {};
                              },
                              [](std::string_view a, std::string_view b) -> std::string {
                                auto ma = decode_message<T>(a);
                                auto mb = decode_message<T>(b);
                                if (!ma) return "first: " + ma.error().text();
                                if (!mb) return "second: " + mb.error().text();
                                if (*ma == *mb) return {};
                                return debug_text(*ma) + " | " + debug_text(*mb);
                              },
                              [](Random& rng) {
                                T m;
                                rng.fill(m, 0);
                                return encode_to_string(m);
                              },
                              [](std::string_view hex) -> std::string {
                                auto m = decode_message<T>(testing::bytes(hex));
                                if (!m) return "ERR decode: " + m.error().text();
                                auto text = json::to_json(*m);
                                return text ? "OK " + *text : "ERR " + text.error().text();
                              },
                              [](std::string_view text) -> std::string {
                                auto m = json::from_json<T>(text);
                                return m ? "OK " + to_hex(encode_to_string(*m)) : "ERR " + m.error().text();
                              }};
  });
}

// One registration function per topic list of the protocol (see all_messages.hpp).
// clang-format off: the formatter never settles on a layout for this list
#define ZEMBU_ORACLE_LISTS(X) \
  X(Common)                   \
  X(Volume)                   \
  X(Scaling)                  \
  X(Datasync)                 \
  X(Job)                      \
  X(App)                      \
  X(Notebook)                 \
  X(Datastore)                \
  X(Registry)                 \
  X(Framework)                \
  X(Image)                    \
  X(AdminPartner)             \
  X(AdminCatalogue)           \
  X(AdminProject)             \
  X(AdminSuggestion)
// clang-format on
#define ZEMBU_ORACLE_DECLARE(Topic) void add_##Topic##_codecs(CodecTable& t);
// Declares add_Common_codecs, add_Volume_codecs and so on. The tool calls each of them, so a topic
// added to the list needs its own build of codecs.cpp or linking fails.
ZEMBU_ORACLE_LISTS(ZEMBU_ORACLE_DECLARE)
#undef ZEMBU_ORACLE_DECLARE

}  // namespace zembu_grpc::oracle
