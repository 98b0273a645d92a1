/*
 * Pins the exact text that the display helpers give for sizes, ages, dates, coloured states,
 * enumeration names and scaling summaries, and what becomes of an argument that may name a file.
 * Most tests are tables: a local Case pairs an input with its expected text, and one loop runs the
 * rows and prints the input when one fails. Ages are measured against a fixed `now` passed in by
 * the test, so they don't depend on the real clock. The colour and file tests do depend on the
 * process environment, so a scoped object sets that up before the first call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <descriptor/values.hpp>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/job.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/display.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_grpc::display {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using std::chrono::seconds;
using zembu::testing::ScopedEnv;
using zembu::testing::TempHome;

constexpr std::uint64_t kMax = UINT64_MAX;

TEST(HumanNumbers, BordersOfEachUnit) {
  struct Case {
    // The formatters share one signature, so a plain function pointer lets one table hold them
    // side by side.
    std::string (*format)(std::uint64_t);
    std::uint64_t in;
    std::string out;
  };
  // Bytes and counts step by 1024, bit rates by 1000. Durations move to a larger unit only once
  // two of it fit, and then drop the remainder: 119 stays in seconds, 120 is 2m, and 7199 / 60 =
  // 119.98 gives 119m.
  const Case cases[] = {
      {human_bytes, 0, "0 B"},
      {human_bytes, 1023, "1023 B"},
      {human_bytes, 1024, "1.0 KiB"},
      {human_bytes, 1280, "1.2 KiB"},  // 1.25: the tie goes to the even tenth
      {human_bytes, 1536, "1.5 KiB"},
      {human_bytes, 1792, "1.8 KiB"},
      {human_bytes, 1048575, "1024.0 KiB"},  // the prefix is chosen before rounding
      {human_bytes, 1048576, "1.0 MiB"},
      {human_bytes, kMax, "16.0 EiB"},
      {human_count, 1023, "1023"},
      {human_count, 1024, "1.0 Ki"},
      {human_count, 1536, "1.5 Ki"},
      {human_count, 2097152, "2.0 Mi"},
      {human_bits_speed, 0, "0 bps"},
      {human_bits_speed, 999, "999 bps"},
      {human_bits_speed, 1000, "1.0 kbps"},
      {human_bits_speed, 1500, "1.5 kbps"},
      {human_bits_speed, 999999, "1000.0 kbps"},
      {human_bits_speed, 1000000, "1.0 Mbps"},
      {human_bits_speed, 2500000, "2.5 Mbps"},
      {human_bits_speed, kMax, "18.4 Ebps"},
      {human_duration, 0, "0s"},
      {human_duration, 119, "119s"},
      {human_duration, 120, "2m"},
      {human_duration, 7199, "119m"},
      {human_duration, 7200, "2h"},
      {human_duration, 172799, "47h"},
      {human_duration, 172800, "2d"},
      {human_duration, kMax, "213503982334601d"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.format(c.in), c.out) << c.in;
  // A missing size shows as a tilde, which keeps it apart from a known size of zero, "0 B".
  EXPECT_EQ(maybe_human_bytes(std::nullopt), "~");
  EXPECT_EQ(maybe_human_bytes(1536), "1.5 KiB");
}

TEST(Age, WholeSecondsSinceThenNeverNegative) {
  const Time now = *time::parse_rfc3339("2024-03-05T12:00:00Z");
  struct Case {
    // Kept in the clock's own resolution so that rows can hold fractions of a second; a negative
    // value puts the creation time after `now`.
    Time::duration ago;
    std::string out;
  };
  const Case cases[] = {
      {seconds(119), "119s"},
      {seconds(120), "2m"},
      {std::chrono::milliseconds(1999), "1s"},  // truncated, not rounded
      {std::chrono::hours(47) + std::chrono::minutes(59), "47h"},
      {std::chrono::hours(53), "2d"},
      {std::chrono::milliseconds(-900), "0s"},
      {-seconds(3600), "0s"},  // created ahead of a clock that runs behind
  };
  for (const auto& c : cases) EXPECT_EQ(age(now - c.ago, now), c.out) << c.ago.count();

  // 13:59 at +02:00 is 11:59 UTC, one minute before `now`; 60 is below the two-minute border, so
  // it stays in seconds. Text that isn't a date gives the placeholder instead of an error.
  EXPECT_EQ(age_of("2024-03-05T13:59:00+02:00", now), "60s");
  EXPECT_EQ(age_of("yesterday", now), "~");
  EXPECT_EQ(age_of("", now), "~");
}

TEST(AgeEntity, AgeColumnOfAJob) {
  using D = descriptor::Describe<AgeEntity>;
  const Time now = *time::parse_rfc3339("2024-03-05T12:00:00Z");
  v1::Job job;
  job.created_at = "2024-03-05T11:58:01Z";
  const AgeEntity entity = AgeEntity::from(job, now);
  EXPECT_EQ(D::to_field(entity, "age"), "119s");
  // Only the part before the dot picks the field, and it must match whole: "age.anything" finds
  // the age, "ages" does not. An unknown field gives a message as its text, whereas an unknown
  // header gives no value.
  EXPECT_EQ(D::to_field(entity, "age.anything"), "119s");
  EXPECT_EQ(D::to_field(entity, "ages"), "field not found");
  EXPECT_EQ(D::header_name("age.x"), "AGE");
  EXPECT_EQ(D::header_name("id"), std::nullopt);
  EXPECT_EQ(D::default_headers(), std::vector<std::string>{"age"});
  job.created_at = "not a date";
  EXPECT_EQ(AgeEntity::from(job, now).age, "~");
}

TEST(DescribedDateTime, UtcDayMonthYearAndTime) {
  struct Case {
    // A missing text and an unreadable one end alike, but the two types differ in what they show
    // for it: the plain one falls back to the epoch, the optional one to a tilde.
    std::optional<std::string> in;
    std::string date, option;
  };
  // Dates are converted to UTC before printing, which can change the day: 01:30 on the 5th at
  // +02:00 is 23:30 on the 4th. The year keeps two digits, so 1969 prints as 69.
  const Case cases[] = {
      {"2024-03-05T14:07:09.5Z", "05-03-24 14:07:09", "05-03-24 14:07:09"},  // fraction dropped
      {"2024-03-05T01:30:00+02:00", "04-03-24 23:30:00", "04-03-24 23:30:00"},
      {"1999-12-31T23:59:59Z", "31-12-99 23:59:59", "31-12-99 23:59:59"},
      {"1969-12-31T23:59:59Z", "31-12-69 23:59:59", "31-12-69 23:59:59"},
      {"2000-01-01T00:00:00Z", "01-01-00 00:00:00", "01-01-00 00:00:00"},
      {"2024-03-05 14:07:09", "01-01-70 00:00:00", "~"},  // no offset: not a date
      {"", "01-01-70 00:00:00", "~"},
      {std::nullopt, "01-01-70 00:00:00", "~"},
  };
  for (const auto& c : cases) {
    // The plain type takes a string, not an optional, so a missing input is passed to it as empty
    // text.
    const std::string in = c.in.value_or("");
    EXPECT_EQ(descriptor::to_field(DescribedDateTime::from_text(in), "any"), c.date) << in;
    EXPECT_EQ(descriptor::to_field(OptionDescribedDateTime::from_text(c.in), "any"), c.option) << in;
  }
}

TEST(DescribedDateTime, FromTimestampOrEpoch) {
  struct Case {
    std::optional<Timestamp> in;
    std::string out;
  };
  // Nanoseconds are dropped, not rounded up, even at 999'999'999. Values of a full second or more
  // pass only at second 59 and below two seconds, where they print as :60. A negative fraction,
  // seconds out of range or no timestamp gives the epoch, which then looks the same as a real time
  // of zero.
  const Case cases[] = {
      {Timestamp{1709647629, 999'999'999}, "05-03-24 14:07:09"},
      {Timestamp{-1, 0}, "31-12-69 23:59:59"},
      {Timestamp{59, 1'500'000'000}, "01-01-70 00:00:60"},  // a leap second
      {Timestamp{58, 1'000'000'000}, "01-01-70 00:00:00"},  // too many nanoseconds off :59
      {Timestamp{59, 2'000'000'000}, "01-01-70 00:00:00"},
      {Timestamp{1709647629, -1}, "01-01-70 00:00:00"},
      {Timestamp{INT64_MAX, 0}, "01-01-70 00:00:00"},
      {std::nullopt, "01-01-70 00:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DescribedDateTime::from_timestamp(c.in).text(), c.out) << (c.in ? c.in->seconds : 0);
}

TEST(DescribedStyledContent, ExactSgrSequences) {
  // NO_COLOR is the common switch for turning terminal colour off. The expected texts contain the
  // colour sequences, so a value inherited from the shell could change the result. It is dealt
  // with before the table because building the rows already calls the styling functions.
  ScopedEnv colours("NO_COLOR", std::nullopt);
  struct Case {
    DescribedStyledContent in;
    std::string out;
  };
  // "38;5;n" selects palette colour n and "39" restores only the default foreground, while
  // underline, bold and plain cells end with the full reset "0". Good states use 10, failures 9,
  // TIMEOUT and INTERRUPTING 11, DELETING 7, and other names or unknown numbers 12. Job and app
  // states are numbered separately: 9 is DONE for a job but STANDBY for an app.
  const Case cases[] = {
      {color_status_from_job_state(5), "\x1b[38;5;10mRUNNING\x1b[39m"},
      {color_status_from_job_state(9), "\x1b[38;5;10mDONE\x1b[39m"},
      {color_status_from_job_state(7), "\x1b[38;5;9mFAILED\x1b[39m"},
      {color_status_from_job_state(8), "\x1b[38;5;9mERROR\x1b[39m"},
      {color_status_from_job_state(6), "\x1b[38;5;11mTIMEOUT\x1b[39m"},
      {color_status_from_job_state(11), "\x1b[38;5;11mINTERRUPTING\x1b[39m"},
      {color_status_from_job_state(3), "\x1b[38;5;12mINITIALIZING\x1b[39m"},
      {color_status_from_job_state(12), "\x1b[38;5;12mSYNC_FAILED\x1b[39m"},
      {color_status_from_job_state(14), "\x1b[38;5;7mDELETING\x1b[39m"},
      {color_status_from_job_state(15), "\x1b[38;5;12m15\x1b[39m"},  // unknown to this client
      {color_status_from_job_state(-1), "\x1b[38;5;12m-1\x1b[39m"},
      {color_status_from_app_state(4), "\x1b[38;5;10mRUNNING\x1b[39m"},
      {color_status_from_app_state(9), "\x1b[38;5;12mSTANDBY\x1b[39m"},
      {color_status_from_app_state(7), "\x1b[38;5;9mFAILED\x1b[39m"},
      {color_status_from_app_state(10), "\x1b[38;5;12m10\x1b[39m"},
      {color_status("SUCCEEDED"), "\x1b[38;5;10mSUCCEEDED\x1b[39m"},
      {color_status("running"), "\x1b[38;5;12mrunning\x1b[39m"},  // compared exactly
      {color_status("RUNNING "), "\x1b[38;5;12mRUNNING \x1b[39m"},
      {color_status(""), "\x1b[38;5;12m\x1b[39m"},
      {underlined("https://job.example"), "\x1b[4mhttps://job.example\x1b[0m"},
      {maybe_underlined(std::nullopt), "\x1b[4m\x1b[0m"},
      {bold_option("name"), "\x1b[1mname\x1b[0m"},
      {bold_option(std::nullopt), "\x1b[1m\x1b[0m"},
      {token_kind(2), "\x1b[0moauth\x1b[0m"},
      {token_kind(0), "\x1b[0munknown\x1b[0m"},
      {token_kind(4), "\x1b[0m4\x1b[0m"},
      {app_scaling_strategy_resource_type(1), "\x1b[0mCPU\x1b[0m"},
      {maybe_app_scaling_strategy_resource_type(2), "\x1b[0mRAM\x1b[0m"},
      {maybe_app_scaling_strategy_resource_type(std::nullopt), "\x1b[0m~\x1b[0m"},
      {app_scaling_strategy_resource_type(3), "\x1b[0m3\x1b[0m"},
      {custom_metrics_format(4), "\x1b[0mPROMETHEUS\x1b[0m"},
      {maybe_custom_metrics_format(std::nullopt), "\x1b[0m~\x1b[0m"},
      {custom_metrics_format(5), "\x1b[0m5\x1b[0m"},
      {custom_metrics_aggregation_type(2), "\x1b[0mMIN\x1b[0m"},
      {maybe_custom_metrics_aggregation_type(3), "\x1b[0mMAX\x1b[0m"},
      {custom_metrics_aggregation_type(5), "\x1b[0m5\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(descriptor::to_field(c.in, "any.key"), c.out) << c.in.text;
}

TEST(EnumCell, CamelCaseNameOrNumber) {
  EXPECT_EQ(enum_cell(v1::job_state::JobState::SYNC_FAILED), "SyncFailed");
  EXPECT_EQ(enum_cell(v1::role::Role::model_forge_operator), "ModelForgeOperator");
  // The trailing underscore of the enumerator's name does not reach the cell.
  EXPECT_EQ(enum_cell(v1::custom_metrics_aggregation_type::CustomMetricsAggregationType::MIN_), "Min");
  EXPECT_EQ(enum_cell(v1::token_kind::TokenKind::oauth), "Oauth");
  // A value without a name gives "Unknown" here, unlike the state cells above, which print the
  // number.
  EXPECT_EQ(enum_cell(static_cast<v1::notebook_state::NotebookState>(1)), "Unknown");  // no value 1
}

TEST(Reformat, EnvAndCommand) {
  const std::vector<v1::Env> env = {{"A", "1"}, {"B", "2"}, {"A", "3"}};
  // The result is keyed by name, so of two entries called A the later one wins.
  EXPECT_EQ(reformat_env(env), (std::map<std::string, std::string>{{"A", "3"}, {"B", "2"}}));
  EXPECT_TRUE(reformat_env({}).empty());
  // Arguments are joined by single spaces without quoting, so one that contains a space can't be
  // told from two. An empty argument still takes its separator, hence the leading space in the
  // next check.
  EXPECT_EQ(reformat_command({"python", "train.py", "--lr=0.1 x"}), "python train.py --lr=0.1 x");
  EXPECT_EQ(reformat_command({"", "b"}), " b");
  EXPECT_EQ(reformat_command({}), "");
}

TEST(ScalingStrategySummary, FirstRuleThatApplies) {
  using v1::AutomaticScalingStrategy;
  using v1::AutomaticScalingStrategyCustomMetrics;
  using v1::ScalingStrategy;
  const auto cpu = v1::scaling_resource_type::ScalingResourceType::CPU;
  const AutomaticScalingStrategyCustomMetrics metrics{
      .api_url = "http://app/metrics", .value_location = "$.load", .target_value = 0.5f};
  // A copy that differs only in the format, to show that the format part is left out when unset
  // and printed as its number when set.
  auto with_format = metrics;
  with_format.format = v1::custom_metrics_format::CustomMetricsFormat::PROMETHEUS;
  struct Case {
    // Outer empty means an app without a specification, inner empty a specification without a
    // strategy; both print "N/A". A strategy that is there but has neither kind set prints
    // "undefined".
    std::optional<std::optional<ScalingStrategy>> strategy;  // outer: the specification
    std::string out;
  };
  // A fixed strategy wins when both kinds are set. An automatic one prints minimum-maximum first,
  // then either the resource type as a number with its target, so CPU at 75 gives "1, 75%", or the
  // custom metrics.
  const Case cases[] = {
      {std::nullopt, "N/A"},
      {std::optional<ScalingStrategy>{}, "N/A"},
      {ScalingStrategy{}, "undefined"},
      {ScalingStrategy{.fixed = v1::FixedScalingStrategy{2}}, "fixed (2)"},
      {ScalingStrategy{.automatic = AutomaticScalingStrategy{.replicas_max = 3, .replicas_min = 1},
                       .fixed = v1::FixedScalingStrategy{2}},
       "fixed (2)"},
      {ScalingStrategy{.automatic = AutomaticScalingStrategy{.replicas_max = 3, .replicas_min = 1}},
       "auto (1-3)"},
      {ScalingStrategy{.automatic = AutomaticScalingStrategy{.average_usage_target = 75,
                                                             .replicas_max = 3,
                                                             .replicas_min = 1,
                                                             .resource_type = cpu}},
       "auto (1-3, 1, 75%)"},
      {ScalingStrategy{
           .automatic =
               AutomaticScalingStrategy{.replicas_max = 4, .replicas_min = 2, .custom_metrics = metrics}},
       "auto (2-4, custom-metrics based (API URL = http://app/metrics, metric location : $.load, metric "
       "target "
       "value = 0.5))"},
      {ScalingStrategy{
           .automatic =
               AutomaticScalingStrategy{.replicas_max = 4, .replicas_min = 2, .custom_metrics = with_format}},
       "auto (2-4, custom-metrics based (API URL = http://app/metrics, metric location : $.load, metric "
       "target "
       "value = 0.5, metric format = 4))"},
  };
  using D = descriptor::Describe<ScalingStrategySummary>;
  for (const auto& c : cases) {
    v1::App app;
    if (c.strategy) {
      // The specification is created only for rows that have one, so the first row really tests an
      // app without it.
      app.spec.emplace();
      app.spec->scaling_strategy = *c.strategy;
    }
    EXPECT_EQ(D::to_field(ScalingStrategySummary::from(app), "scaling_strategy.x"), c.out);
  }
  EXPECT_EQ(D::to_field(ScalingStrategySummary{"N/A"}, "scaling"), "field not found");
  EXPECT_EQ(D::header_name("scaling_strategy"), "SCALING_STRATEGY");
}

TEST(ExpandLeadingTilde, OnlyALeadingTildeOfItsOwnIsExpanded) {
  // The home folder is an argument here, so these rows need no change to the environment. The
  // tilde counts only when it is the whole text or is followed by a slash or backslash; the rest
  // of the text is kept as typed, and without a home nothing changes.
  struct Case {
    std::string in;
    std::optional<std::filesystem::path> home;
    std::string out;
  };
  const std::optional<std::filesystem::path> home = "/home/ada";
  const Case cases[] = {
      {"~", home, "/home/ada"},
      {"~/.ssh/id_ed25519", home, "/home/ada/.ssh/id_ed25519"},
      {"~\\keys\\id", home, "/home/ada\\keys\\id"},
      {"~/", home, "/home/ada/"},
      {"~ada/.ssh/id", home, "~ada/.ssh/id"},  // another user's home is not looked up
      {"~~", home, "~~"},
      {"keys/~/id", home, "keys/~/id"},
      {" ~/id", home, " ~/id"},
      {"", home, ""},
      {"~/id", std::nullopt, "~/id"},
      {"~", std::nullopt, "~"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_leading_tilde(c.in, c.home), c.out) << c.in;
}

TEST(FileContentOrString, ReadsTheNamedFileOrKeepsTheText) {
  // Must exist before the calls below, since the rows that begin with a tilde are resolved through
  // the home folder it provides.
  TempHome home;
  const std::string dir = home.path().string();
  const std::string key = home.write("id_key", "-----BEGIN KEY-----\nabc\n-----END KEY-----\n");
  const std::string empty = home.write("empty", "");
  const std::string utf8 = home.write("utf8", "clé 🔑");
  // The byte 0xff can't occur in UTF-8, so this content is not valid text.
  const std::string binary = home.write("binary", "\xff\xfe key");
  // These two files sit on either side of the limit: exactly kMaxFileContent bytes are still read,
  // one more is not.
  const std::string at_limit = home.write("at_limit", std::string(kMaxFileContent, 'k'));
  const std::string too_large = home.write("too_large", std::string(kMaxFileContent + 1, 'k'));

  struct Case {
    std::string in, out;
  };
  // Whatever can't be read as a text file falls back to the argument after tilde expansion, not to
  // what was typed: "~" gives the folder's full path. Key text passed directly names no file and
  // so comes back unchanged.
  const Case cases[] = {
      {key, "-----BEGIN KEY-----\nabc\n-----END KEY-----\n"},
      {"~/id_key", "-----BEGIN KEY-----\nabc\n-----END KEY-----\n"},
      {empty, ""},  // an empty file is read, not mistaken for a missing one
      {utf8, "clé 🔑"},
      {binary, binary},  // not UTF-8: the path itself
      {at_limit, std::string(kMaxFileContent, 'k')},
      {too_large, too_large},           // a path to a large file is no key
      {"~", dir},                       // the home directory cannot be read as a file
      {dir, dir},                       // nor can any directory
      {"~/missing", dir + "/missing"},  // expanded even when nothing is found
      {"/nonexistent/zembu/key", "/nonexistent/zembu/key"},
      {"ssh-ed25519 AAAAC3Nza user@host", "ssh-ed25519 AAAAC3Nza user@host"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(file_content_or_string(c.in), c.out) << c.in;
}

TEST(FileContentOrString, SpecialFilesAreReadOnlyWhenTheyEndAtOnce) {
  TempHome home;
  const std::string fifo = (home.path() / "pipe").string();
  // Asserted because a missing pipe would also give back its path, and the check below would pass
  // without testing anything. Opening a pipe for reading normally blocks until a writer appears,
  // so a plain open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string to_null = (home.path() / "null_key").string();
  ASSERT_EQ(::symlink("/dev/null", to_null.c_str()), 0);
  // Neither waits for a writer nor reads without end; a file that ends at once holds nothing.
  EXPECT_EQ(file_content_or_string(fifo), fifo);
  // The device reports a size of 0 yet never ends, so looking at the reported size alone would not
  // stop the read.
  EXPECT_EQ(file_content_or_string("/dev/zero"), "/dev/zero");
  EXPECT_EQ(file_content_or_string("/dev/null"), "");
  EXPECT_EQ(file_content_or_string(to_null), "");
}

TEST(FileContentOrString, UnreadableFileGivesItsPath) {
  // Permission bits don't stop the superuser: the file would be read and its content returned
  // instead of the path.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  TempHome home;
  const std::string locked = home.write("locked", "secret");
  // Mode 0 doesn't hinder the later removal of the file, which depends on the permissions of its
  // folder.
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(file_content_or_string(locked), locked);
}

}  // namespace
}  // namespace zembu_grpc::display
