// A secret of the run quoted by an answer's text, as the log lines and the failure texts show it:
// masked where it stands in the text, before the text is quoted, read as JSON again or cut.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <zembu_common/ai/api.hpp>
#include <zembu_common/data/http/records.hpp>
#include <zembu_common/log/event.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/subscriber.hpp>
#include <zembu_common/utils/util.hpp>
#include <zembu_grpc/ai/v1/job.hpp>

namespace zembu_common::log {
namespace {

class Lines final : public LineWriter {
 public:
  explicit Lines(std::string& out) : out_(out) {}
  void write(std::string_view line) override { out_ += line; }

 private:
  std::string& out_;
};

constexpr Logger logger("zembu_common::ai::api");

TEST(AnswerText, ASecretIsMaskedInEveryFieldAndMessageBeforeTheLineQuotesIt) {
  const std::string secret = R"(Qs7"tok\Zk9Wq)";
  register_secret(secret);
  const std::string escaped = R"(Qs7\"tok\\Zk9Wq)";  // as an answer's JSON quotes it
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "JSON lines" : "text lines");
    std::string out;
    {
      const ScopedSubscriber subscriber(std::make_unique<Lines>(out),
                                        {.json = json, .color = false, .max_level = Level::Trace});
      logger.debug("quoted " + secret, {{"body", R"({"note":"token )" + escaped + R"("})"}});
      logger.debug("nested", {{"answer", {{"text", secret}, {"escaped", escaped}}}});
    }
    EXPECT_EQ(out.find("Qs7"), std::string::npos) << out;
    EXPECT_EQ(out.find("Zk9Wq"), std::string::npos) << out;
    EXPECT_NE(out.find("******"), std::string::npos) << out;
  }
}

// Occurrences of two forms of a secret that overlap are masked as one: masking one of them first
// would leave the rest of the other in clear.
TEST(AnswerText, OverlappingFormsOfASecretAreMaskedTogether) {
  register_secret(R"(Ov6def"Ov6def)");
  EXPECT_EQ(mask_registered(R"(<Ov6def"Ov6def\"Ov6def>)"), "<******>");
  EXPECT_EQ(mask_registered(R"(Ov6def"Ov6def and Ov6def"Ov6def)"), "****** and ******");
}

// A body as a log line or a failure shows it: the secret masked where it stands even when reading
// the JSON around it writes its strings again, and a long body cut after the masking.
TEST(AnswerText, BodiesAreMaskedWhereTheSecretStandsThenCut) {
  register_secret(R"(Rq5Key\u0041Tk9Wz)");
  register_secret("Cut8AcrossTok");
  const std::string rewritten = R"({"m":"x {\"password\":\"pw\"} Rq5Key\u0041Tk9Wz"})";
  const std::string across =
      "refused: " + std::string(4080, 'a') + " Cut8AcrossTok " + std::string(1 << 20, 'b');
  struct Case {
    const char* name;
    std::function<std::string(std::string_view)> show;
  };
  const Case shows[] = {
      {"shown_body", [](std::string_view body) { return utils::util::shown_body(body); }},
      {"logged_body", [](std::string_view body) { return utils::util::logged_body(body); }},
  };
  for (const Case& c : shows) {
    SCOPED_TRACE(c.name);
    const std::string shown = c.show(rewritten);
    EXPECT_EQ(shown.find("Rq5Key"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Tk9Wz"), std::string::npos) << shown;
    const std::string cut = c.show(across);
    EXPECT_LT(cut.size(), utils::util::kShownBodyLimit + 64);
    EXPECT_EQ(cut.find("Cut8"), std::string::npos) << cut.substr(4000);
    EXPECT_NE(cut.find("more bytes)"), std::string::npos);
  }
}

// The reader's message quotes what it refused (a name it does not know, a text where a list
// belongs) at the length the answer gave it: where it becomes the failure of the platform's records
// or of a store's listing, it is masked and cut as the body after it is, and its place still holds.
TEST(AnswerText, AReadersMessageQuotingTheAnswerIsMaskedAndCutItsPlaceKept) {
  register_secret("Rd7QuotedTok");
  const std::string value = "Rd7QuotedTok " + std::string(2 << 20, 'v');
  const std::string record = R"({"state":")" + value + R"("})";
  const std::string listing = R"(")" + value + R"(")";
  struct Case {
    const char* name;
    std::function<std::string()> failure;
    std::string begins;  // what the failure shows of the message
    std::string place;
  };
  const Case cases[] = {
      {"a platform record",
       [&] {
         auto read = zembu_grpc::json::from_json<zembu_grpc::ai::v1::JobStatus>(record);
         return ai::api::deserialize_error(std::move(read.error()), record).text();
       },
       "deserialize error: unknown variant `****** vvvv",
       " at line 1 column " + std::to_string(record.size() - 1)},
      {"a store's listing", [&] { return data::http::records::read_objects(listing).error().text(); },
       R"(Deserialize error: invalid type: string "****** vvvv)",
       " at line 1 column " + std::to_string(listing.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string failure = c.failure();
    EXPECT_EQ(failure.find("Rd7Quoted"), std::string::npos) << failure.substr(0, 200);
    EXPECT_EQ(failure.find(c.begins), 0u) << failure.substr(0, 200);
    EXPECT_NE(failure.find("more bytes)" + c.place), std::string::npos);
    EXPECT_LT(failure.size(), 3 * utils::util::kShownBodyLimit);
  }
}

}  // namespace
}  // namespace zembu_common::log
