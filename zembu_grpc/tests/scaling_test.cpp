/*
 * Pins the scaling, probe, restart and deployment messages to exact bytes, error texts and debug
 * texts, and checks the enumerations and their accessors. Many tests are tables: each row computes
 * its actual text while the table is built, and a loop then compares it with the expected text.
 * encoded and decode_error turn a message or a failed decode into such text. Two rules recur: an
 * optional field is written when set, even to 0, and an enumeration field keeps a number it does
 * not know. The tests are independent of each other.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <utility>
#include <zembu_grpc/ai/v1/scaling.hpp>
#include <zembu_grpc/debug.hpp>
#include <zembu_grpc/wire.hpp>

#include "wire_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using testing::bytes;
using testing::hex;
using Aggregation = custom_metrics_aggregation_type::CustomMetricsAggregationType;
using Format = custom_metrics_format::CustomMetricsFormat;
using ResourceType = scaling_resource_type::ScalingResourceType;
using Shutdown = shutdown_strategy::ShutdownStrategy;

// Runs while a case table is being built, so a wrong encoded_length is reported under the
// message's type name rather than the row's. EXPECT_EQ does not stop the test, and the hex is
// still returned for the comparison.
template <class T>
std::string encoded(const T& msg) {
  std::string out = encode_to_string(msg);
  EXPECT_EQ(out.size(), encoded_length(msg)) << T::type_name;
  return hex(out);
}

// actual owns its text because it is computed per row; what and expected point to string literals.
struct BytesCase {
  const char* what;
  std::string actual;
  const char* expected;
};

TEST(ScalingWire, Encodings) {
  // Keys are field number * 8 + wire type. 0.5f has the bits 3f000000, sent low byte first after
  // key 25 (field 4, four bytes). -0.0f compares equal to 0 and is left out, while NaN equals
  // nothing and is written. -1 is sent as 64 one bits, which in groups of seven take ten bytes:
  // nine ff and 01. 4294967296 is 2^32: four groups of seven zero bits give 80 80 80 80, and the
  // remaining bit gives 10.
  const BytesCase cases[] = {
      {"fixed 3 replicas", encoded(ScalingStrategy{.fixed = FixedScalingStrategy{3}}), "12 02 08 03"},
      {"fixed 0 replicas is still present", encoded(ScalingStrategy{.fixed = FixedScalingStrategy{0}}),
       "12 00"},
      {"both strategies, automatic first",
       encoded(ScalingStrategy{.automatic = AutomaticScalingStrategy{}, .fixed = FixedScalingStrategy{2}}),
       "0a 00 12 02 08 02"},
      {"maximum is written before minimum",
       encoded(AutomaticScalingStrategy{.replicas_max = 3, .replicas_min = 1}), "10 03 18 01"},
      {"usage target set to 0", encoded(AutomaticScalingStrategy{.average_usage_target = 0}), "08 00"},
      {"resource type RAM", encoded(AutomaticScalingStrategy{.resource_type = ResourceType::RAM}), "20 02"},
      {"optional durations set to 0",
       encoded(AutomaticScalingStrategy{.scale_up_stabilization_window_seconds = 0,
                                        .scale_down_stabilization_window_seconds = 0,
                                        .cooldown_period_seconds = 0}),
       "30 00 38 00 40 00"},
      {"unset optionals are not written", encoded(AutomaticScalingStrategy{}), ""},
      {"target value 0.5", encoded(AutomaticScalingStrategyCustomMetrics{.target_value = 0.5f}),
       "25 00 00 00 3f"},
      {"target value 0.0", encoded(AutomaticScalingStrategyCustomMetrics{.target_value = 0.0f}), ""},
      {"target value -0.0", encoded(AutomaticScalingStrategyCustomMetrics{.target_value = -0.0f}), ""},
      {"target value NaN is written",
       encoded(
           AutomaticScalingStrategyCustomMetrics{.target_value = std::numeric_limits<float>::quiet_NaN()}),
       "25 00 00 c0 7f"},
      {"format and aggregation set to UNKNOWN",
       encoded(AutomaticScalingStrategyCustomMetrics{.format = Format::UNKNOWN,
                                                     .aggregation_type = Aggregation::UNKNOWN}),
       "10 00 28 00"},
      {"negative progress deadline takes ten bytes",
       encoded(AppDeploymentStrategy{.progress_deadline_seconds = -1}), "18 ff ff ff ff ff ff ff ff ff 01"},
      {"deployment texts set to empty",
       encoded(AppDeploymentStrategy{.max_surge = "", .max_unavailable = ""}), "0a 00 12 00"},
      {"probe grace period beyond 32 bits", encoded(Probe{.termination_grace_period_seconds = 4294967296u}),
       "40 80 80 80 80 10"},
      {"probe path and port present at their defaults", encoded(Probe{.path = "", .port = 0}), "0a 00 10 00"},
      {"default restart policy", encoded(RestartPolicy{}), ""},
      {"negative restart attempts", encoded(RestartPolicy{.enabled = true, .max_attempts = -1}),
       "08 01 10 ff ff ff ff ff ff ff ff ff 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(ScalingWire, RoundTripsKeepPresenceAndWidth) {
  // An average_usage_target of 0 must not come back unset, and fixed with 0 replicas travels as an
  // empty message that must still be present afterwards.
  const ScalingStrategy both{
      .automatic =
          AutomaticScalingStrategy{
              .average_usage_target = 0,
              .replicas_max = 5,
              .replicas_min = 1,
              .resource_type = ResourceType::CPU,
              .custom_metrics = AutomaticScalingStrategyCustomMetrics{.api_url = "http://m",
                                                                      .format = Format::PROMETHEUS,
                                                                      .value_location = "a.b",
                                                                      .target_value = 0.75f,
                                                                      .aggregation_type = Aggregation::MAX_},
              .cooldown_period_seconds = 30},
      .fixed = FixedScalingStrategy{0}};
  EXPECT_EQ(decode_message<ScalingStrategy>(encode_to_string(both)).value(), both);

  // 2^32 is the smallest positive value that a 32-bit field would cut to 0.
  const Probe probe{.path = "/health", .port = 8080, .termination_grace_period_seconds = 4294967296u};
  EXPECT_EQ(decode_message<Probe>(encode_to_string(probe)).value(), probe);

  // The ten-byte form of a negative number has to come back as -1, not as a large positive one.
  const AppDeploymentStrategy deployment{.progress_deadline_seconds = -1,
                                         .termination_grace_period_seconds = 0};
  EXPECT_EQ(decode_message<AppDeploymentStrategy>(encode_to_string(deployment)).value(), deployment);
}

TEST(ScalingWire, DecodingFillsEachStrategyWithoutTouchingTheOther) {
  // Fixed first on the wire, then automatic: neither replaces the other.
  auto decoded = decode_message<ScalingStrategy>(bytes("12 02 08 04 0a 02 18 02"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->fixed, FixedScalingStrategy{4});
  EXPECT_EQ(decoded->automatic, AutomaticScalingStrategy{.replicas_min = 2});
}

template <class T>
std::string decode_error(const std::string& input) {
  auto result = decode_message<T>(input);
  return result ? "decoded" : result.error().text();
}

TEST(ScalingWire, DecodeErrorsNameTheirFields) {
  // In 0a 05 2a 03 25 00 00 the lengths agree: five bytes for automatic, three for custom_metrics,
  // then key 25 with two bytes where a float needs four. The error lists target_value first and
  // the enclosing fields after it. In 12 02 08 80 the last byte has its continuation bit set and
  // nothing follows. 42 is field 8 as a length and 15 is field 2 as a fixed32, both where a varint
  // belongs.
  const BytesCase cases[] = {
      {"float with three bytes left",
       decode_error<AutomaticScalingStrategyCustomMetrics>(bytes("25 00 00 3f")),
       "failed to decode Protobuf message: AutomaticScalingStrategyCustomMetrics.target_value: buffer "
       "underflow"},
      {"float underflow two levels down", decode_error<ScalingStrategy>(bytes("0a 05 2a 03 25 00 00")),
       "failed to decode Protobuf message: AutomaticScalingStrategyCustomMetrics.target_value: "
       "AutomaticScalingStrategy.custom_metrics: ScalingStrategy.automatic: buffer underflow"},
      {"truncated replica count", decode_error<ScalingStrategy>(bytes("12 02 08 80")),
       "failed to decode Protobuf message: FixedScalingStrategy.replicas: ScalingStrategy.fixed: invalid "
       "varint"},
      {"grace period as a length", decode_error<Probe>(bytes("42 00")),
       "failed to decode Protobuf message: Probe.termination_grace_period_seconds: "
       "invalid wire type: LengthDelimited (expected Varint)"},
      {"attempts as a fixed32", decode_error<RestartPolicy>(bytes("15 00 00 00 00")),
       "failed to decode Protobuf message: RestartPolicy.max_attempts: invalid wire type: ThirtyTwoBit "
       "(expected Varint)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

TEST(CustomMetricsAccessors, FoldUnsetAndUnknownNumbersIntoUnknown) {
  // stored goes into both fields, which works because both enumerations name the numbers 1 to 4;
  // nullopt leaves both unset.
  struct Case {
    std::optional<std::int32_t> stored;
    Format format;
    Aggregation aggregation;
  };
  const Case cases[] = {
      {std::nullopt, Format::UNKNOWN, Aggregation::UNKNOWN},
      {0, Format::UNKNOWN, Aggregation::UNKNOWN},
      {1, Format::JSON, Aggregation::AVERAGE},
      {2, Format::XML, Aggregation::MIN_},
      {3, Format::YAML, Aggregation::MAX_},
      {4, Format::PROMETHEUS, Aggregation::SUM},
      {5, Format::UNKNOWN, Aggregation::UNKNOWN},
      {7, Format::UNKNOWN, Aggregation::UNKNOWN},
      {-1, Format::UNKNOWN, Aggregation::UNKNOWN},
  };
  for (const auto& c : cases) {
    AutomaticScalingStrategyCustomMetrics m;
    if (c.stored) {
      m.format = Format{*c.stored};
      m.aggregation_type = Aggregation{*c.stored};
    }
    // -99 only labels the unset row in a failure message; no row stores it.
    EXPECT_EQ(m.known_format(), c.format) << c.stored.value_or(-99);
    EXPECT_EQ(m.known_aggregation_type(), c.aggregation) << c.stored.value_or(-99);
  }
  // Decoding keeps the number the platform sent.
  auto decoded = decode_message<AutomaticScalingStrategyCustomMetrics>(bytes("10 07"));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->format, Format{7});
  // The accessor folds 7 into UNKNOWN for its caller, while the field itself still holds 7.
  EXPECT_EQ(decoded->known_format(), Format::UNKNOWN);
}

// E has to be given explicitly, as the nested braces do not let it be deduced. nullopt marks a
// text that must be refused.
template <class E>
void expect_names(std::initializer_list<std::pair<const char*, std::optional<E>>> cases) {
  // The quotes make stray spaces visible in a failure message, as in "MAX ".
  for (const auto& [text, value] : cases) EXPECT_EQ(from_str_name<E>(text), value) << '"' << text << '"';
}

TEST(ScalingEnumerations, NamesAreExactAndCaseSensitive) {
  expect_names<Shutdown>({{"Stop", Shutdown::Stop},
                          {"Restart", Shutdown::Restart},
                          {"UNKNOWN", Shutdown::UNKNOWN},
                          {"STOP", std::nullopt},
                          {"stop", std::nullopt},
                          {"Unknown", std::nullopt}});
  expect_names<ResourceType>({{"CPU", ResourceType::CPU},
                              {"RAM", ResourceType::RAM},
                              {"cpu", std::nullopt},
                              {"Cpu", std::nullopt},
                              {"", std::nullopt}});
  expect_names<Format>({{"PROMETHEUS", Format::PROMETHEUS},
                        {"JSON", Format::JSON},
                        {"Json", std::nullopt},
                        {"json", std::nullopt}});
  // The underscore of MIN_ and MAX_ belongs to the C++ enumerator alone: the protocol name is MIN,
  // and the text MIN_ is refused.
  expect_names<Aggregation>({{"AVERAGE", Aggregation::AVERAGE},
                             {"MIN", Aggregation::MIN_},
                             {"MAX", Aggregation::MAX_},
                             {"SUM", Aggregation::SUM},
                             {"Average", std::nullopt},
                             {"MIN_", std::nullopt},
                             {"MAX ", std::nullopt}});
}

TEST(ScalingEnumerations, NumberConversionAcceptsOnlyTheTable) {
  // valid is a plain function pointer, so enumerations of different types share one table. last is
  // the highest listed number; the listed numbers run from 0 without gaps.
  struct Case {
    const char* name;
    bool (*valid)(std::int32_t);
    std::int32_t last;
  };
  const Case cases[] = {
      {"ScalingResourceType", is_valid<ResourceType>, 2},
      {"ShutdownStrategy", is_valid<Shutdown>, 2},
      {"CustomMetricsFormat", is_valid<Format>, 4},
      {"CustomMetricsAggregationType", is_valid<Aggregation>, 4},
  };
  for (const auto& c : cases) {
    for (std::int32_t n = 0; n <= c.last; ++n) EXPECT_TRUE(c.valid(n)) << c.name << ' ' << n;
    for (std::int32_t n : {-1, c.last + 1, std::numeric_limits<std::int32_t>::min()})
      EXPECT_FALSE(c.valid(n)) << c.name << ' ' << n;
  }
  EXPECT_EQ(from_i32<Aggregation>(3), Aggregation::MAX_);
  // 3 is one past the last Shutdown value, though the same number is valid for Aggregation.
  EXPECT_EQ(from_i32<Shutdown>(3), std::nullopt);
}

TEST(ScalingDebugText, Examples) {
  // A message without fields prints as its bare name. Optional members print as None or Some(...),
  // so second set to 0 shows as Some(0) while minute stays None. A number without a name is
  // printed as it is, Some(7), and a whole float keeps its decimal, 0.0.
  const std::pair<std::string, const char*> cases[] = {
      {debug_text(RestartPolicy{.enabled = true, .max_attempts = 3}),
       "RestartPolicy { enabled: true, max_attempts: 3 }"},
      {debug_text(ShutdownStrategy{}), "ShutdownStrategy"},
      {debug_text(CustomMetricsAggregationType{}), "CustomMetricsAggregationType"},
      {debug_text(AutomaticScalingStrategyCustomMetrics{
           .format = Format::PROMETHEUS, .target_value = 0.5f, .aggregation_type = Aggregation::MIN_}),
       "AutomaticScalingStrategyCustomMetrics { api_url: \"\", format: Some(Prometheus), value_location: "
       "\"\", "
       "target_value: 0.5, aggregation_type: Some(Min) }"},
      {debug_text(
           AutomaticScalingStrategyCustomMetrics{.format = Format{7}, .aggregation_type = Aggregation::MAX_}),
       "AutomaticScalingStrategyCustomMetrics { api_url: \"\", format: Some(7), value_location: \"\", "
       "target_value: 0.0, aggregation_type: Some(Max) }"},
      {debug_text(ScalingStrategy{.fixed = FixedScalingStrategy{2}}),
       "ScalingStrategy { automatic: None, fixed: Some(FixedScalingStrategy { replicas: 2 }) }"},
      {debug_text(EndpointScaling{.besteffort = true}),
       "EndpointScaling { custom_metrics: None, besteffort: true }"},
      {debug_text(EndpointsConfiguration{
           .rate_limit_tiers = {{"free", EndpointRateLimitTiers{.second = 0, .year = 1}}}}),
       "EndpointsConfiguration { uuid: \"\", names: [], http: None, grpc: None, openai_compat: false, "
       "scaling: None, "
       "rate_limit_tiers: {\"free\": EndpointRateLimitTiers { second: Some(0), minute: None, hour: None, "
       "day: None, "
       "month: None, year: Some(1) }}, has_kong_access: false }"},
  };
  for (const auto& [actual, expected] : cases) EXPECT_EQ(actual, expected);
  // The debug names of every value follow the protocol names, including the hand-written table.
  EXPECT_EQ(debug_name(Aggregation::MIN_), "Min");
  EXPECT_EQ(debug_name(Aggregation::AVERAGE), "Average");
  // Only the first letter stays upper case, so CPU becomes Cpu.
  EXPECT_EQ(debug_name(ResourceType::CPU), "Cpu");
  EXPECT_EQ(debug_name(Format::YAML), "Yaml");
  EXPECT_EQ(debug_name(Shutdown::Restart), "Restart");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
