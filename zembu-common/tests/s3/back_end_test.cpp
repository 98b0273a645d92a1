// The S3 back end against a scripted server (the fake platform's REST side, path-style on
// 127.0.0.1): what it sends for each operation, how it reads answers the real stores rarely give
// (an error document in a 200, a server error, a body that breaks off, a page that is no XML), and
// what it sends to clean up a multipart upload that cannot finish.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <zembu_common/data/open.hpp>
#include <zembu_common/data/s3/api.hpp>
#include <zembu_common/data/s3/xml.hpp>

#include "data_testing/memory_data_api.hpp"
#include "rest/rest_fixture.hpp"
#include "silent_listener.hpp"

namespace zembu_common::testing {
namespace {

using data::api::UploadRequest;
using data::s3::S3DataApi;
using data::testing::MemoryBody;
using fake_platform::Side;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Given to the store as its secret key and then searched for in the debug text of errors, so it
// has to be a string that would not turn up there by chance.
constexpr std::string_view kSecret = "s3cr3t-key-never-shown";

// The SignatureProvided element imitates a service that echoes part of the request. Its value is
// fixed so that a test can check that the echo does not reach the debug text of an error.
std::string error_document(std::string_view code, std::string_view message = "What happened") {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>{}</Code><Message>{}</Message>"
      "<SignatureProvided>0123abcd</SignatureProvided></Error>",
      code, message);
}

// Tests script answers first, then call the store, then compare the requests the fake recorded.
// The scripts and records live in the fake and are cleared by its reset(), while the store and the
// upload ids it remembers last for the whole test.
class S3BackEndTest : public RestTest {
 protected:
  // Runs while the fixture object is being built, before SetUp, so the fake must already be up for
  // the suite. Two retries mean at most three attempts for an ordinary operation, and the delay of
  // one millisecond keeps the failing cases quick.
  S3DataApi store_ = [] {
    auto credentials = ai::dez::S3DataCredentials::make(fake_->url(Side::http), "AKID", std::string(kSecret),
                                                        "us-east-1", std::nullopt);
    // EXPECT is used because the lambda returns a store, and the bare return inside ASSERT would
    // not compile here.
    EXPECT_TRUE(credentials);
    return S3DataApi::make(std::move(*credentials), std::nullopt)
        .with_retry_policy({.retries = 2, .delay = std::chrono::milliseconds(1), .delay_factor = 1.0});
  }();

  /// Scripts `times` answers (0: any number) to `method` on `path`, with `query` among its pairs.
  static void answer(std::string method, std::string path, json answer, int times = 1,
                     json query = json::object()) {
    // Without a query in the match, an answer fits whatever query the request carries: "GET" on
    // "/b" also answers "/b?encoding-type=url&list-type=2&max-keys=1000".
    json match = {{"method", std::move(method)}, {"path", std::move(path)}};
    if (!query.empty()) match["query"] = std::move(query);
    auto id =
        fake_->script({{"kind", "rest"}, {"match", match}, {"answer", std::move(answer)}, {"times", times}});
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // and may report further failures.
    ASSERT_TRUE(id) << id.error();
  }
  static json xml(int status, std::string body, json headers = json::object()) {
    // Set after the caller's headers are taken, so a content type passed in by the caller is
    // replaced.
    headers["content-type"] = "application/xml";
    return {{"status", status}, {"body", std::move(body)}, {"headers", std::move(headers)}};
  }
  /// "METHOD path?query" of each request the fake received.
  static std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const auto& record : rest_records()) {
      // The record's query may be something other than a string, which counts as no query. The
      // line then ends at the path, as in "DELETE /b/k".
      const std::string query = record["query"].is_string() ? record["query"].get<std::string>() : "";
      out.push_back(record["method"].get<std::string>() + " " + record["path"].get<std::string>() +
                    (query.empty() ? "" : "?" + query));
    }
    return out;
  }
  /// Starts a multipart upload of b/big whose id is `id`.
  void start(const std::string& id) {
    // The answer has to be in place before the upload call below, which sends the request at once.
    answer("POST", "/b/big",
           xml(200, "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>big</Key><UploadId>" + id +
                        "</UploadId></InitiateMultipartUploadResult>"));
    // The id is not handed to the test: the store keeps it under the bucket and object name, and
    // later Segment and FinalizeMultipart calls for b/big pick it up from there.
    auto started = store_.upload("b", "big", UploadRequest::StartMultipart{});
    ASSERT_TRUE(started) << started.error().debug();
  }
};

template <class T>
std::string text_of(const data::api::Result<T>& result) {
  // Giving success a text of its own lets a table hold good and bad outcomes in one column. The
  // value of a successful result is not looked at.
  return result ? std::string("ok") : result.error().text();
}

TEST_F(S3BackEndTest, ServiceErrorsAreToldApartByTheirCodeAndShowNoSecret) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // The three rows with status 403 give two different texts, so the code in the document decides,
  // not the status. A code without a text of its own is shown with its message, and a body that is
  // no error document falls back to the status line, "400 Bad Request".
  const Case cases[] = {
      {404, error_document("NoSuchBucket"), "Container not found"},
      {403, error_document("SignatureDoesNotMatch"), "Invalid credentials"},
      {403, error_document("InvalidAccessKeyId"), "Invalid credentials"},
      {403, error_document("AccessDenied"), "Permission denied"},
      {400, error_document("InvalidArgument", "Bad max-keys"), "S3 error: InvalidArgument: Bad max-keys"},
      {400, "<html>no</html>", "S3 error: 400 Bad Request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Clears the previous row's script and records, so each row meets only its own answer.
    ASSERT_TRUE(fake_->reset());
    answer("GET", "/b", xml(c.status, c.body));
    auto page = store_.list_objects_from_marker("b", std::nullopt, std::nullopt);
    EXPECT_EQ(text_of(page), c.text);
    if (!page) {
      // This is the signature that error_document() puts into each document; it must not reach the
      // debug text even though the service sent it.
      EXPECT_THAT(page.error().debug(), Not(HasSubstr("0123abcd")));
      EXPECT_THAT(page.error().debug(), Not(HasSubstr(kSecret)));
    }
  }
}

TEST_F(S3BackEndTest, ListingPagesAskForAThousandKeysAndSayWhetherMoreFollow) {
  // The second entry has only a key and a size, so the page must also be accepted when the tag,
  // date and storage class are missing.
  answer(
      "GET", "/b",
      xml(200,
          "<ListBucketResult><IsTruncated>true</IsTruncated>"
          "<Contents><Key>a b</Key><Size>3</Size><ETag>\"abc\"</ETag>"
          "<LastModified>2026-01-02T03:04:05.000Z</LastModified><StorageClass>EXPRESS_ONEZONE</StorageClass>"
          "</Contents><Contents><Key>\xc3\xa9</Key><Size>0</Size></Contents></ListBucketResult>"));
  auto page = store_.list_objects_from_marker("b", "p/", "a");
  ASSERT_TRUE(page) << page.error().debug();
  EXPECT_TRUE(page->more);
  EXPECT_EQ(page->entry_count, 2u);
  // The answer carries no marker of its own: the next page starts after the last key of this one.
  EXPECT_EQ(page->next_marker, "\xc3\xa9");
  const auto& first = std::get<model::object::S3Object>(page->entries.at(0).value);
  EXPECT_EQ(first.key, "a b");
  EXPECT_EQ(first.size, 3u);
  // The store's own class name is translated for display: EXPRESS_ONEZONE is reported as
  // HIGH_PERF.
  EXPECT_EQ(first.storage_class, "HIGH_PERF");
  EXPECT_THAT(requests(),
              ElementsAre("GET /b?encoding-type=url&list-type=2&max-keys=1000&prefix=p%2F&start-after=a"));

  // An answer that is no listing: Deserialize, with no more of the body than 4 KiB.
  ASSERT_TRUE(fake_->reset());
  // 10013 bytes in all: 6 for the opening tag, 10000 of filler and 7 for the closing tag, well
  // past what the error may keep.
  const std::string page_of_html = "<html>" + std::string(10000, 'x') + "</html>";
  answer("GET", "/b", {{"status", 200}, {"body", page_of_html}});
  auto refused = store_.list_objects_from_marker("b", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().is<data::error::Error::Deserialize>()) << refused.error().debug();
  const auto& bytes = std::get<data::error::Error::Deserialize>(refused.error().kind).bytes.bytes;
  // The first 4096 bytes fit under this bound with a little room to spare, while the whole page
  // would not.
  EXPECT_LT(bytes.size(), 4200u);
  EXPECT_TRUE(bytes.starts_with("<html>xxx"));
}

TEST_F(S3BackEndTest, OneObjectIsAskedForAsAPageOfOneKey) {
  // IsTruncated is true on purpose: more keys follow, yet neither call may go on to a second page.
  const json one = xml(200,
                       "<ListBucketResult><IsTruncated>true</IsTruncated>"
                       "<Contents><Key>p/x</Key><Size>1</Size></Contents></ListBucketResult>");
  // Two uses, one for each of the two calls below.
  answer("GET", "/b", one, 2);
  auto first = store_.first_object_from_marker("b", "p/", "p/a");
  ASSERT_TRUE(first) << first.error().debug();
  ASSERT_TRUE(*first);
  EXPECT_EQ((*first)->name(), "p/x");
  // The lookup is a listing too, with the object's full name as prefix and no start-after, which
  // is what the second expected request shows.
  auto found = store_.get_object("b", "p/x");
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_TRUE(*found);
  EXPECT_THAT(requests(),
              ElementsAre("GET /b?encoding-type=url&list-type=2&max-keys=1&prefix=p%2F&start-after=p%2Fa",
                          "GET /b?encoding-type=url&list-type=2&max-keys=1&prefix=p%2Fx"));
}

TEST_F(S3BackEndTest, ListingsAskForEncodedNamesAndDecodeEveryNameOfTheAnswer) {
  // An escape, "+" for a space, an encoded "+" and "%", and a "/" left as it is.
  answer("GET", "/b",
         xml(200,
             "<ListBucketResult><EncodingType>url</EncodingType><Prefix>p%2F+</Prefix>"
             "<StartAfter>p/+a</StartAfter><IsTruncated>true</IsTruncated>"
             "<Contents><Key>p/+odd%1Bname.txt</Key><Size>1</Size></Contents>"
             "<Contents><Key>p/+c%2B%2B+%25+sure</Key><Size>2</Size></Contents></ListBucketResult>"));
  // The prefix and marker are given as plain names with a blank. They must leave as "p%2F%20" and
  // "p%2F%20a", with the blank as %20 and not as "+".
  auto page = store_.list_objects_from_marker("b", "p/ ", "p/ a");
  ASSERT_TRUE(page) << page.error().debug();
  ASSERT_EQ(page->entries.size(), 2u);
  EXPECT_EQ(page->entries[0].name(), "p/ odd\x1bname.txt");
  EXPECT_EQ(page->entries[1].name(), "p/ c++ % sure");
  // The next page starts after the name itself, sent encoded once.
  EXPECT_EQ(page->next_marker, "p/ c++ % sure");
  EXPECT_THAT(requests(), ElementsAre("GET /b?encoding-type=url&list-type=2&max-keys=1000&prefix=p%2F%20"
                                      "&start-after=p%2F%20a"));

  // Every name, prefix and marker of either version of the answer, and only when it says they are
  // encoded: a store that ignores the request sends them as they are.
  struct Case {
    const char* what;
    std::string body;
    // The order must match the vector built from the parsed page below. An element that is present
    // but empty gives "", as for the version 1 prefix, while a missing one gives std::nullopt.
    std::vector<std::optional<std::string>> texts;  // prefix, delimiter, start after, marker, next marker
    std::vector<std::string> common_prefixes;
    std::string key;
  };
  const Case cases[] = {
      {"version 2",
       "<ListBucketResult><EncodingType>url</EncodingType><Prefix>a%20b</Prefix><Delimiter>%2F</Delimiter>"
       "<StartAfter>a+b%2Fx</StartAfter>"
       "<CommonPrefixes><Prefix>a+b%1B/</Prefix></CommonPrefixes><CommonPrefixes><Prefix>a+b%2B/</Prefix>"
       "</CommonPrefixes><Contents><Key>a+b%C3%A9</Key></Contents></ListBucketResult>",
       {"a b", "/", "a b/x", std::nullopt, std::nullopt},
       {"a b\x1b/", "a b+/"},
       "a b\xc3\xa9"},
      {"version 1",
       "<ListBucketResult><EncodingType>url</EncodingType><Prefix></Prefix><Marker>m+1</Marker>"
       "<NextMarker>m%0A2</NextMarker><Contents><Key>k%25</Key></Contents></ListBucketResult>",
       {"", std::nullopt, std::nullopt, "m 1", "m\n2"},
       {},
       "k%"},
      {"not encoded",
       "<ListBucketResult><Prefix>a+b%20</Prefix><StartAfter>a+b%1B</StartAfter>"
       "<CommonPrefixes><Prefix>a+b%2B/</Prefix></CommonPrefixes><Contents><Key>a+b%20c</Key></Contents>"
       "</ListBucketResult>",
       {"a+b%20", std::nullopt, "a+b%1B", std::nullopt, std::nullopt},
       {"a+b%2B/"},
       "a+b%20c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The parser is called directly, without a request, because these fields are not all visible
    // in the page that the store returns.
    const auto parsed = data::s3::xml::object_page(c.body);
    ASSERT_TRUE(parsed) << parsed.error().message;
    EXPECT_EQ((std::vector{parsed->prefix, parsed->delimiter, parsed->start_after, parsed->marker,
                           parsed->next_marker}),
              c.texts);
    EXPECT_EQ(parsed->common_prefixes, c.common_prefixes);
    // Stops here if the count is wrong, since the next line indexes the first object.
    ASSERT_EQ(parsed->objects.size(), 1u);
    EXPECT_EQ(parsed->objects[0].key, c.key);
  }
}

TEST_F(S3BackEndTest, ServerErrorsAreSentAgainThenReported) {
  // Two refusals use up both retries, so the third and last allowed attempt gets the good answer
  // scripted next.
  answer("GET", "/", xml(503, error_document("SlowDown")), 2);
  answer("GET", "/",
         xml(200,
             "<ListAllMyBucketsResult><Buckets><Bucket><Name>data</Name></Bucket>"
             "<Bucket><Name>other</Name></Bucket></Buckets></ListAllMyBucketsResult>"));
  // The server's answer names both buckets whatever was asked, so leaving out "other" for the
  // prefix "da" is the store's own work.
  auto buckets = store_.list_all_containers("da");
  std::vector<std::string> names;
  // recv() gives nothing at the end of the stream; each item before that is itself a result that
  // may hold an error.
  while (auto item = buckets.recv()) {
    ASSERT_TRUE(*item) << item->error().debug();
    names.push_back((*item)->name());
  }
  EXPECT_THAT(names, ElementsAre("data"));
  EXPECT_EQ(requests().size(), 3u);

  ASSERT_TRUE(fake_->reset());
  // With times set to 0 the script never runs out, so the count of three below comes from the
  // retry policy alone.
  answer("DELETE", "/b", xml(500, error_document("InternalError", "boom")), 0);
  EXPECT_EQ(text_of(store_.delete_container("b")), "S3 error: InternalError: boom");
  EXPECT_EQ(requests().size(), 3u);  // the first attempt and two retries
}

TEST_F(S3BackEndTest, AnErrorDocumentInA200IsAFailure) {
  // A copy: the store answered 200, then failed while copying.
  answer("PUT", "/dst/to", xml(200, error_document("InternalError", "copy failed")), 0);
  // The status alone would pass for success, so the body has to be read. Such an answer is retried
  // like a server error, and the text adds that it came in a 200.
  EXPECT_EQ(text_of(store_.copy_object("src", "dir/a b/\xc3\xa9", "dst", "to")),
            "S3 error: InternalError: copy failed (in a 200 answer)");
  const auto records = rest_records();
  ASSERT_EQ(records.size(), 3u);
  // The source travels in a header, where each part of the key is percent-encoded but the slashes
  // between bucket, folders and name stay.
  EXPECT_EQ(records[0]["headers"]["x-amz-copy-source"], "src/dir/a%20b/%C3%A9");

  // A completion: five failed attempts in a row, then success.
  ASSERT_TRUE(fake_->reset());
  start("u1");
  // The match on uploadId separates completions from the start, which is also a POST to /b/big.
  // Five failures are more than the store's two retries would allow, so completion must follow a
  // longer count of its own.
  answer("POST", "/b/big", xml(200, error_document("InternalError")), 5, {{"uploadId", "u1"}});
  answer("POST", "/b/big",
         xml(200,
             "<CompleteMultipartUploadResult><ETag>\"3858f62230ac3c915f300c664312c11f-2\"</ETag>"
             "</CompleteMultipartUploadResult>"),
         1, {{"uploadId", "u1"}});
  // The part number comes from the position in this array, counted from 1. The second part has no
  // tag, and its ETag element is left out of the body instead of being sent empty.
  const data::api::UploadResponse parts[] = {{"b", "big", model::e_tag::ETag::from("\"aa\""), 5},
                                             {"b", "big", std::nullopt, 1}};
  auto done = store_.upload("b", "big", UploadRequest::FinalizeMultipart{parts});
  ASSERT_TRUE(done) << done.error().debug();
  // The answer quotes the tag and the expectation does not; the two must still compare equal.
  EXPECT_EQ(done->e_tag, model::e_tag::ETag::from("3858f62230ac3c915f300c664312c11f-2"));
  const auto completions = rest_records();
  // One start, five failed completions and the one that succeeded.
  ASSERT_EQ(completions.size(), 7u);
  EXPECT_EQ(
      completions.back()["body"],
      "<?xml version=\"1.0\"?><CompleteMultipartUpload "
      "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Part><ETag>\"aa\"</ETag>"
      "<PartNumber>1</PartNumber></Part><Part><PartNumber>2</PartNumber></Part></CompleteMultipartUpload>");
  // The upload is finished: its id is gone.
  EXPECT_THAT(
      text_of(store_.upload("b", "big", UploadRequest::FinalizeMultipart{parts})),
      HasSubstr("failure trying to get the upload_id for the multipart object MultipartId { bucket: \"b\", "
                "object_name: \"big\" }"));
}

TEST_F(S3BackEndTest, UploadsThatCannotFinishAreAborted) {
  // A new start replaces the upload before it.
  start("u1");
  // Scripted before the second start because that start itself sends this deletion. The expected
  // requests show the order: the new upload is opened first, and only then is the old one aborted.
  answer("DELETE", "/b/big", {{"status", 204}}, 1, {{"uploadId", "u1"}});
  start("u2");
  // A part that fails for good.
  const MemoryBody body("12345");
  // Answers each attempt with a failure, however many are made, so the store gives up by its own
  // policy after three.
  answer("PUT", "/b/big", xml(500, error_document("InternalError")), 0, {{"uploadId", "u2"}});
  answer("DELETE", "/b/big", {{"status", 204}}, 1, {{"uploadId", "u2"}});
  // Segments are counted from 0 and part numbers from 1, so segment 0 is sent as partNumber=1. The
  // error returned is that of the part; the abort that follows does not replace it.
  EXPECT_EQ(text_of(store_.upload("b", "big", UploadRequest::Segment{0, body})),
            "S3 error: InternalError: What happened");
  // One reader per attempt: a reader that was partly used cannot be sent again from the start.
  EXPECT_EQ(body.readers_made(), 3u);
  EXPECT_THAT(requests(),
              ElementsAre("POST /b/big?uploads=", "POST /b/big?uploads=", "DELETE /b/big?uploadId=u1",
                          "PUT /b/big?partNumber=1&uploadId=u2", "PUT /b/big?partNumber=1&uploadId=u2",
                          "PUT /b/big?partNumber=1&uploadId=u2", "DELETE /b/big?uploadId=u2"));

  // A completion that fails all six times.
  ASSERT_TRUE(fake_->reset());
  start("u3");
  // Exactly six answers, the first attempt and five retries, in step with the completion above
  // that succeeded on its sixth try.
  answer("POST", "/b/big", xml(500, error_document("InternalError")), 6, {{"uploadId", "u3"}});
  answer("DELETE", "/b/big", {{"status", 204}}, 1, {{"uploadId", "u3"}});
  EXPECT_EQ(text_of(store_.upload("b", "big", UploadRequest::FinalizeMultipart{})),
            "S3 error: InternalError: What happened");
  // The abort must come after the last completion attempt, since it ends the upload that those
  // attempts are trying to finish.
  EXPECT_EQ(requests().back(), "DELETE /b/big?uploadId=u3");
}

TEST_F(S3BackEndTest, BodiesAreSentWholeAndReadAfreshForEachAttempt) {
  // Counts the readers it hands out, which shows below that the second attempt did not go on with
  // the reader of the first.
  const MemoryBody body("hello world");
  answer("PUT", "/b/k", xml(503, error_document("SlowDown")));
  answer("PUT", "/b/k", {{"status", 200}, {"headers", {{"etag", "\"5eb63bbbe01eeed093cb22bb8f5acdc3\""}}}});
  auto stored = store_.upload("b", "k", UploadRequest::Regular{body, 0644});
  ASSERT_TRUE(stored) << stored.error().debug();
  EXPECT_EQ(stored->e_tag, model::e_tag::ETag::from("5eb63bbbe01eeed093cb22bb8f5acdc3"));
  // The size is the length of the body, 11 bytes; the answer does not mention it.
  EXPECT_EQ(stored->size, 11u);
  EXPECT_EQ(body.readers_made(), 2u);
  const auto records = rest_records();
  ASSERT_EQ(records.size(), 2u);
  // Both records are checked, because an attempt that reused a spent reader would show up as a
  // short or empty body in the second.
  for (const auto& record : records) {
    EXPECT_EQ(record["body"], "hello world");
    // The payload is declared unsigned, so the body need not be read through once for a hash
    // before it is sent.
    EXPECT_EQ(record["headers"]["x-amz-content-sha256"], "UNSIGNED-PAYLOAD");
    EXPECT_EQ(record["headers"]["content-length"], "11");
  }
}

TEST(S3Uploads, ABodyThatEndsEarlyFailsWithoutBeingSentAgain) {
  // A file that shrank after its length was taken: its reader ends before the announced length.
  struct ShrunkBody final : data::api::GetNewRequestBody {
    data::api::Result<std::unique_ptr<data::api::BodyReader>> get_new_request_body() const override {
      // Counts attempts: each one has to ask for a new reader, so a single call means the request
      // was not sent again.
      ++opened;
      return inner.get_new_request_body();
    }
    // Announces 10 bytes while the reader yields the 4 of "four"; the error text below reports
    // both numbers.
    std::uint64_t get_content_length() const override { return 10; }
    MemoryBody inner{"four"};
    // Mutable because the interface makes get_new_request_body() const.
    mutable int opened = 0;
  };
  // A listener that never answers: the request fails on the client's side, whatever a server would do.
  const SilentListener silent;
  auto credentials = ai::dez::S3DataCredentials::make(fmt::format("http://127.0.0.1:{}", silent.port()),
                                                      "AKID", "secret", "us-east-1", std::nullopt);
  ASSERT_TRUE(credentials);
  // Retries are switched on deliberately: without them, a count of one opening would prove nothing
  // about this failure being final.
  const S3DataApi store = S3DataApi::make(std::move(*credentials), std::nullopt)
                              .with_retry_policy({.retries = 2, .delay = std::chrono::milliseconds(1)});
  const ShrunkBody body;
  EXPECT_EQ(text_of(store.upload("b", "k", UploadRequest::Regular{body, std::nullopt})),
            "IO error: the body ended after 4 of 10 bytes");
  EXPECT_EQ(body.opened, 1);
}

TEST_F(S3BackEndTest, CreatingABucketThatExistsSucceedsOnlyWhenItIsOurs) {
  struct Case {
    std::string code;
    std::optional<int> head;  // the HEAD asked next, and its answer
    std::string text;
  };
  // Only BucketAlreadyExists leads to a second question: a HEAD that succeeds means that the
  // bucket is within reach and counts as ours, while a 403 means that it belongs to someone else.
  // Credential and permission errors keep their own texts, and other codes share the general one.
  const Case cases[] = {
      {"BucketAlreadyOwnedByYou", std::nullopt, "ok"},
      {"BucketAlreadyExists", 200, "ok"},
      {"BucketAlreadyExists", 403, "Internal server error: Failed to create bucket"},
      {"InvalidBucketName", std::nullopt, "Internal server error: Failed to create bucket"},
      {"InvalidAccessKeyId", std::nullopt, "Invalid credentials"},
      {"AccessDenied", std::nullopt, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " " + c.text);
    ASSERT_TRUE(fake_->reset());
    // Each row uses status 409, even AccessDenied, so that only the code can account for the
    // different results.
    answer("PUT", "/b", xml(409, error_document(c.code)));
    // A HEAD is scripted only for the rows that should ask one.
    if (c.head) answer("HEAD", "/b", {{"status", *c.head}});
    EXPECT_EQ(text_of(store_.create_container("b")), c.text);
    // Checked in each round, before the next reset.
    EXPECT_EQ(fake_->problems(), "");
  }
}

TEST_F(S3BackEndTest, DownloadsStreamTheBodyWithItsPermissions) {
  // The body is sent in two chunks, but the test joins whatever arrives, so it does not depend on
  // where the stream is divided.
  answer("GET", "/b/k",
         {{"headers", {{"x-amz-meta-x-object-meta-file-permissions", "0640"}}}, {"chunks", {"one ", "two"}}});
  auto download = store_.download("b", "k");
  ASSERT_TRUE(download) << download.error().debug();
  EXPECT_EQ(download->perm_header, "0640");
  std::string bytes;
  while (auto chunk = download->bytes_stream->recv()) {
    ASSERT_TRUE(*chunk) << chunk->error().debug();
    bytes += **chunk;
  }
  EXPECT_EQ(bytes, "one two");

  // A body that breaks off ends the stream with an error after what arrived.
  answer("GET", "/b/cut", {{"headers", {{"content-length", "100"}}}, {"body", "partial"}, {"end", "drop"}});
  auto cut = store_.download("b", "cut");
  // The download itself succeeds, because it returns once the headers are in; the break can only
  // show later, while the stream is read.
  ASSERT_TRUE(cut) << cut.error().debug();
  EXPECT_FALSE(cut->perm_header);
  std::vector<std::string> items;
  while (auto chunk = cut->bytes_stream->recv()) items.push_back(*chunk ? **chunk : "error");
  // Guards back(), which must not be called on an empty vector. Only the last item is checked, not
  // how many came before it.
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.back(), "error");

  // An object stored compressed comes back as stored, not decoded on the way.
  static constexpr char kGzip[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x90\x00\x80\x88\xf9\xe5\x11"
      "\x00\x00\x00";
  // Base64 is needed because the script is JSON, whose strings cannot carry arbitrary bytes.
  answer("GET", "/b/k.gz",
         {{"headers", {{"content-encoding", "gzip"}}},
          {"body_base64", "H4sIAAAAAAACA8tIzcnJV8hAkACAiPnlEQAAAA=="}});
  auto stored = store_.download("b", "k.gz");
  ASSERT_TRUE(stored) << stored.error().debug();
  // The length is given explicitly because the data contains zero bytes, at which a plain C string
  // would end; the minus 1 drops the terminator that the literal adds.
  EXPECT_EQ(data::testing::read_download(std::move(*stored)), std::string(kGzip, sizeof kGzip - 1));

  // A missing object is reported by download() itself, before there is a stream to read.
  answer("GET", "/b/absent", xml(404, error_document("NoSuchKey")));
  EXPECT_EQ(text_of(store_.download("b", "absent")), "Object not found");
}

TEST_F(S3BackEndTest, DeletionAsksWhetherTheObjectExistsFirst) {
  // A 404 settles the matter: the result is false and no DELETE follows, as the list of requests
  // shows.
  answer("HEAD", "/b/absent", {{"status", 404}});
  EXPECT_EQ(store_.delete_object("b", "absent", true), false);
  // Any other answer to the question leaves it to the deletion.
  answer("HEAD", "/b/k", {{"status", 403}});
  answer("DELETE", "/b/k", {{"status", 204}});
  EXPECT_EQ(store_.delete_object("b", "k", false), true);
  EXPECT_THAT(requests(), ElementsAre("HEAD /b/absent", "HEAD /b/k", "DELETE /b/k"));
}

TEST_F(S3BackEndTest, OpeningAnS3StoreGivesItsSettingsAndRetryPolicy) {
  auto credentials =
      ai::dez::S3DataCredentials::make(fake_->url(Side::http), "AKID", "secret", "us-east-1", std::nullopt);
  ASSERT_TRUE(credentials);
  // The policy given here allows one retry, unlike the fixture's two, so the request count at the
  // end shows which of them the opened store follows.
  auto opened = data::open::open_data_api(ai::dez::S3Backend{
      *credentials, 52428800, {.retries = 1, .delay = std::chrono::milliseconds(1), .delay_factor = 1.0}});
  ASSERT_TRUE(opened) << opened.error().debug();
  // The last value is the one passed in when opening; the other three come from the store.
  const data::api::LargeObjectConfig expected{10000, "_segments", 1073741824, 52428800};
  EXPECT_EQ((*opened)->large_object_config(), expected);
  EXPECT_FALSE((*opened)->is_managing_files());
  EXPECT_EQ((*opened)->get_working_directory(), nullptr);

  answer("DELETE", "/b", xml(503, error_document("SlowDown")), 0);
  EXPECT_EQ(text_of((*opened)->delete_container("b")), "S3 error: SlowDown: What happened");
  // The first attempt and the single retry.
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(S3BackEndTest, NamesThatAddressAnotherResourceAreRefusedBeforeAnyRequest) {
  const MemoryBody body("x");
  // In a path-style URL an empty name would leave the address of the bucket or the service itself,
  // and "." and ".." are removed or resolved as path segments, so a deletion, for example, could
  // reach something other than what was named.
  for (const std::string name : {"", ".", ".."}) {
    SCOPED_TRACE(name);
    const std::string refused = fmt::format(
        "CLI error: Invalid name \"{}\": a container or object name must not be empty, \".\" or \"..\"",
        name);
    // The calls below place the name in turn as bucket, object and copy destination, since each
    // position goes through the same rule.
    EXPECT_EQ(text_of(store_.create_container(name)), refused);
    EXPECT_EQ(text_of(store_.upload("b", name, UploadRequest::Regular{body, std::nullopt})), refused);
    EXPECT_EQ(text_of(store_.download(name, "k")), refused);
    EXPECT_EQ(text_of(store_.delete_object("b", name, true)), refused);
    EXPECT_EQ(text_of(store_.copy_object("b", "k", "b", name)), refused);
    EXPECT_EQ(text_of(store_.get_object("b", name)), refused);
  }
  // The refusal comes before the body is opened, not just before it is sent.
  EXPECT_EQ(body.readers_made(), 0u);
  EXPECT_TRUE(rest_records().empty());
}

}  // namespace
}  // namespace zembu_common::testing
