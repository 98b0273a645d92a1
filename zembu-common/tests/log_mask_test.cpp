#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <zembu_common/log/mask.hpp>
#include <zembu_grpc/userinfo.hpp>
#include <zembu_testing/spellings.hpp>

namespace zembu_common::log {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

TEST(LogMask, HeadersShowSecretsMaskedInBothForms) {
  struct Case {
    Headers headers;
    std::string plain, debug;
  };
  const Case cases[] = {
      {{}, "{  }", "{}"},
      // What every REST request carries, in its order.
      {{{"X-Request-Id", "0b6f"},
        {"User-Agent", "zembu/3.34.0 (linux)"},
        {"Authorization", "Bearer eyJ"},
        {"X-Project-Id", "p1"},
        {"Content-Type", "application/json"}},
       "{ x-request-id: 0b6f, user-agent: zembu/3.34.0 (linux), authorization: ******, x-project-id: p1, "
       "content-type: application/json }",
       R"j({"x-request-id": "0b6f", "user-agent": "zembu/3.34.0 (linux)", "authorization": "******", )j"
       R"("x-project-id": "p1", "content-type": "application/json"})"},
      {{{"x-api-key", "k"},
        {"X-Auth-User", "u"},
        {"x-subject-token", "t"},
        {"Proxy-Authorization", "Basic x"},
        {"X-Client-Secret", "s"},
        {"X-Password", "p"},
        {"Set-Cookie", "session=1"}},
       "{ x-api-key: ******, x-auth-user: ******, x-subject-token: ******, proxy-authorization: ******, "
       "x-client-secret: ******, x-password: ******, set-cookie: ****** }",
       R"({"x-api-key": "******", "x-auth-user": "******", "x-subject-token": "******", )"
       R"("proxy-authorization": "******", "x-client-secret": "******", "x-password": "******", )"
       R"("set-cookie": "******"})"},
      // A name given twice shows each value, grouped under the name's first place.
      {{{"Accept", "a"}, {"Via", "v"}, {"accept", "b"}},
       "{ accept: a, accept: b, via: v }",
       R"({"accept": "a", "accept": "b", "via": "v"})"},
      // Only visible ASCII and tab are shown; a quote is escaped in the debug form only.
      {{{"X-Name", "caf\xc3\xa9"}, {"X-Tab", "a\tb"}, {"X-Quote", "say \"hi\""}},
       "{ x-name: <invalid utf8>, x-tab: a\tb, x-quote: say \"hi\" }",
       R"({"x-name": "<invalid utf8>", "x-tab": "a\tb", "x-quote": "say \"hi\""})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headers_text(c.headers, HeaderForm::Plain), c.plain);
    EXPECT_EQ(headers_text(c.headers, HeaderForm::Debug), c.debug);
  }
}

TEST(LogMask, BodiesShowSecretsMasked) {
  struct Case {
    std::string_view body, shown;
  };
  const Case cases[] = {
      {"", ""},
      {"not json at all", "not json at all"},
      // JSON: members sorted, any value under a secret name masked whatever its type, the short
      // and header-like names of secrets included.
      {R"({"user":"me","Password":1,"clientSecret":{"a":1},"apiKey":[1],"monkey":null,"refresh_token":"r",)"
       R"("authorization":"Bearer x","pwd":"p","passphrase":"p","credentials":{"id":"c"},"bearer":"b",)"
       R"("set_cookie":"c","signature":"s"})",
       R"({"Password":"******","apiKey":"******","authorization":"******","bearer":"******",)"
       R"("clientSecret":"******","credentials":"******","monkey":"******","passphrase":"******",)"
       R"("pwd":"******","refresh_token":"******","set_cookie":"******","signature":"******","user":"me"})"},
      {R"({ "a" : { "list": [ {"secret": "s", "id": 1}, 2 ] } })",
       R"({"a":{"list":[{"id":1,"secret":"******"},2]}})"},
      {"[1, \"token\"]", "[1,\"token\"]"},
      // Environment variables: the values of every list under an "env" member, whatever the names.
      {R"({"spec":{"envVars":[{"name":"API_KEY","value":"s3cr3t"},{"name":"MODE","value":"fast"}]}})",
       R"({"spec":{"envVars":[{"name":"API_KEY","value":"******"},{"name":"MODE","value":"******"}]}})"},
      {R"({"env_vars":[{"name":"A","value":1}],"environment":[{"value":"x"}],"value":"kept"})",
       R"({"env_vars":[{"name":"A","value":"******"}],"environment":[{"value":"******"}],"value":"kept"})"},
      {"12", "12"},
      // Form-encoded: the OAuth2 grants, names compared decoded and without case.
      {"grant_type=password&username=me&password=p%40ss&client_id=zembu&client_secret=s",
       "grant_type=password&username=me&password=******&client_id=zembu&client_secret=******"},
      {"grant_type=refresh_token&refresh_token=r", "grant_type=refresh_token&refresh_token=******"},
      {"grant_type=authorization_code&code=c&redirect_uri=http%3A%2F%2Flocalhost&code_verifier=v",
       "grant_type=authorization_code&code=******&redirect_uri=http%3A%2F%2Flocalhost&code_verifier=******"},
      {"Pass%77ord=x&PASSWORD=y&flag&=z&code_challenge=c",
       "Pass%77ord=******&PASSWORD=******&flag&=z&code_challenge=c"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_body(c.body), c.shown) << c.body;
}

TEST(LogMask, UrlsShowUserInformationAndSecretPairsMasked) {
  struct Case {
    std::string_view url, shown;
  };
  const Case cases[] = {
      {"https://api.example.com/v1/job/42", "https://api.example.com/v1/job/42"},
      // The user information whole, whatever its form.
      {"https://bob:SECRET@git.example.com/r.git", "https://******@git.example.com/r.git"},
      {"https://user:pa%40ss@git.example.com/r.git", "https://******@git.example.com/r.git"},
      {"https://TOKEN@git.example.com/r.git", "https://******@git.example.com/r.git"},
      {"https://user:@git.example.com/", "https://******@git.example.com/"},
      {"https://bob:p@ss@git.example.com:8443/r.git", "https://******@git.example.com:8443/r.git"},
      {"https://bob:pa/ss@git.example.com/r.git", "https://******@git.example.com/r.git"},
      {"https://bob:pa?ss@git.example.com/r.git", "https://******@git.example.com/r.git"},
      {"https://bob:pa#ss@git.example.com/r.git", "https://******@git.example.com/r.git"},
      {"https://bob:/ss@[::1]:8443/r.git", "https://******@[::1]:8443/r.git"},
      {"ssh://git@git.example.com/r.git", "ssh://******@git.example.com/r.git"},
      // When in doubt, up to the last "@": a password of digits and "/" reads as a port and a path,
      // and an "@" of a path is masked with what stands before it.
      {"https://bob:4321/SECRET@git.example.com/r.git", "https://******@git.example.com/r.git"},
      {"https://bob:4321/SE CRET@git.example.com/r.git", "https://******@git.example.com/r.git"},
      {"HTTPS://bob:4321/SECRET@h/r.git", "HTTPS://******@h/r.git"},
      {"ssh://bob:4321/p%40ss@ss@h:22/r.git", "ssh://******@h:22/r.git"},
      {"https://host:8443/a@b?c=d", "https://******@b?c=d"},
      {"https://@host/", "https://@host/"},
      {"git@git.example.com:r.git", "git@git.example.com:r.git"},
      {"mailto:bob@example.com", "mailto:bob@example.com"},
      {"http://127.0.0.1:8080/callback?code=abc&state=xyz",
       "http://127.0.0.1:8080/callback?code=******&state=xyz"},
      {"https://s3.example.com/b/k?X-Amz-Date=d&X-Amz-Security-Token=t&X-Amz-Signature=s",
       "https://s3.example.com/b/k?X-Amz-Date=d&X-Amz-Security-Token=******&X-Amz-Signature=******"},
      {"https://u:p@h/p?api_key=k#access_token=t&x=1",
       "https://******@h/p?api_key=******#access_token=******&x=1"},
      {"https://h/p#frag?password=x", "https://h/p#frag?password=******"},
      // An S3 listing's parameters name no secret, though a fragment stands in two of them; a name
      // that only holds one of them is no listing parameter.
      {"https://s3.example.com/b?list-type=2&max-keys=1000&encoding-type=url&prefix=a%2F&start-after=a%2Fx",
       "https://s3.example.com/b?list-type=2&max-keys=1000&encoding-type=url&prefix=a%2F&start-after=a%2Fx"},
      {"https://s3.example.com/b?versions&KEY-MARKER=a%2Fx&Max-Keys=5&api_key=k",
       "https://s3.example.com/b?versions&KEY-MARKER=a%2Fx&Max-Keys=5&api_key=******"},
      {"https://h/p?max-keys-token=t&x-max-keys=k&continuation-token=c",
       "https://h/p?max-keys-token=******&x-max-keys=******&continuation-token=******"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_url(c.url), c.shown) << c.url;
}

// A text that is no form (a refusal's sentence) may quote a secret pair: its value is masked, and
// the sentence after it, other pairs and JSON included, is kept and read on.
TEST(LogMask, ASecretPairInASentenceMasksItsValueAlone) {
  struct Case {
    std::string_view text, shown;
  };
  const Case cases[] = {
      {R"(invalid_grant: refresh_token=Rf9LongTok and {"access_token": "At9LongTok", "scope": "all"})",
       R"(invalid_grant: refresh_token=****** and {"access_token": "******", "scope": "all"})"},
      {"refresh_token=Rf9LongTok&why=old", "refresh_token=******&why=old"},
      {"refresh_token=Rf9LongTok, access_token=At9LongTok\tand more",
       "refresh_token=****** access_token=******\tand more"},
      {"the password is = Pw9Long then", "the password is =****** then"},
      {R"(password="Pw9 with blanks" was refused, client_secret='Cs9 x' too)",
       "password=****** was refused, client_secret=****** too"},
      {R"(password="Pw9 never closed)", "password=******"},
      {"refresh_token=", "refresh_token=******"},
      {"grant=x and=y", "grant=x and=y"},
      // The listing's parameters are named by the pair's last word, not by the sentence before it.
      {"see max-keys=1000&key-marker=abc", "see max-keys=1000&key-marker=abc"},
      {"retry with max-keys=1000, api-key=Ak9LongTok", "retry with max-keys=1000, api-key=******"},
      {"the key max-keys=1000", "the key max-keys=1000"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_text(c.text), c.shown) << c.text;
}

TEST(LogMask, TheViewReadsTheUserInformationOfAnAddressPrecisely) {
  struct Case {
    std::string_view url, shown;
  };
  const Case cases[] = {
      {"https://bob:SECRET@h/r.git", "https://******@h/r.git"},
      {"https://bob:pa/ss@h/r.git", "https://******@h/r.git"},
      {"https://bob:p@ss@h:8443/r.git", "https://******@h:8443/r.git"},
      // What reads as a host and a port, and an "@" after the host, are no user information there.
      {"https://bob:4321/SECRET@h/r.git", "https://bob:4321/SECRET@h/r.git"},
      {"https://host:8443/a@b?c=d", "https://host:8443/a@b?c=d"},
      {"https://[::1]:8443/a@b", "https://[::1]:8443/a@b"},
      {"bob:SECRET@h:r.git", "bob:SECRET@h:r.git"},
  };
  for (const Case& c : cases) EXPECT_EQ(zembu_grpc::userinfo::masked(c.url), c.shown) << c.url;
  // A store's address in a view: a URL as above, the short form by the "@" before its host.
  const Case addresses[] = {
      {"https://bob:SECRET@h/r.git", "https://******@h/r.git"},
      {"bob:SECRET@127.0.0.1:r.git", "******@127.0.0.1:r.git"},
      {"bob:p@ss@h:r.git", "******@h:r.git"},
      {"git@h:r.git", "git@h:r.git"},
      {"git@h:team@2024/r.git", "git@h:team@2024/r.git"},
      // A user alone ends at the first "@" before a host and ":", whatever "@" and ":" the path
      // holds; a password, which may hold them too, at the last.
      {"git@h:team@2024:v1/r.git", "git@h:team@2024:v1/r.git"},
      {"bob:SECRET@h:team@2024:v1/r.git", "******@2024:v1/r.git"},
      {"bob:p@ss@h:team@2024:v1/r.git", "******@2024:v1/r.git"},
      {"/srv/r.git", "/srv/r.git"},
  };
  for (const Case& c : addresses) EXPECT_EQ(zembu_grpc::userinfo::masked_address(c.url), c.shown) << c.url;
}

// An address "user:password@host:path" has one reading in a view, in the log and in the secrets
// the run registers: a password (a ":" before the first "@") may hold "@" and ":", so it runs to
// the last "@" before a host and ":"; a user alone ends at the first, and the path keeps the rest.
TEST(LogMask, AShortAddressIsReadOneWayInViewsLogsAndRegisteredSecrets) {
  struct Case {
    std::string_view address, shown;
    std::string_view password;  // what is registered; empty: nothing
  };
  const Case cases[] = {
      {"bob:Pw@ss:w0rd@h:r.git", "******@h:r.git", "Pw@ss:w0rd"},
      {"bob:Pw@ss@w0rd@h:team/r.git", "******@h:team/r.git", "Pw@ss@w0rd"},
      {"bob:Pw:ss:wOrd@h:r@x/y.git", "******@h:r@x/y.git", "Pw:ss:wOrd"},  // no host and ":" after "@x"
      {"bob:Pw9Secret@h", "******@h", "Pw9Secret"},
      {"git@h:team@2024:v1/r.git", "git@h:team@2024:v1/r.git", ""},
      {"git@h:team@2024/r.git", "git@h:team@2024/r.git", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(zembu_grpc::userinfo::masked_address(c.address), c.shown);
    EXPECT_EQ(mask_argument(c.address), c.shown);
    EXPECT_EQ(mask_line(fmt::format("clone {} failed", c.address)), fmt::format("clone {} failed", c.shown));
    register_address(c.address);
    if (!c.password.empty()) {
      EXPECT_EQ(mask_registered(fmt::format("refused {}!", c.password)), "refused ******!");
    }
  }
  // Nothing of the addresses without a password was registered: their hosts and paths show.
  EXPECT_EQ(mask_registered("team@2024:v1 team@2024/r.git"), "team@2024:v1 team@2024/r.git");
}

// What the run holds is masked by value, whatever stands around it; a value under the floor is
// left alone, since it would mask pieces of ordinary words.
TEST(LogMask, RegisteredSecretsAreMaskedInEveryLineWhateverTheirShape) {
  register_secret("CanNbK11");
  register_secret("a\"b/c d");  // shows escaped in JSON, percent-encoded in an address
  register_secret("-----BEGIN KEY-----\nAAAABBBBCCCC\n-----END KEY-----\n");
  register_secret("short");
  register_address("http://u:4321/CanS3EpB2@127.0.0.1:1");
  register_address("bob:pa%40ss9@h:r.git");
  register_address("https://LoneToken7@h/r.git");
  register_address("git@gitlab-host:r.git");
  // The short form read as the views read it: an "@" in the path is the path's, so neither
  // "teamname" nor anything after the user is a password.
  register_address("git@gitlab-host:teamname@2024/r.git");
  register_address("bob:PwdOf9bob@gitlab-host:crew@2024/r.git");
  register_address("git@gitlab-host:teamsix@2024:v1/r.git");
  struct Case {
    std::string_view line, shown;
  };
  const Case cases[] = {
      {"environment NbVarK=CanNbK11 is not allowed", "environment NbVarK=****** is not allowed"},
      {"{'env_vars': [{'name': 'NbVarK', 'value': 'CanNbK11'}]}",
       "{'env_vars': [{'name': 'NbVarK', 'value': '******'}]}"},
      {"env_vars:\n- name: NbVarK\n  value: CanNbK11", "env_vars:\n- name: NbVarK\n  value: ******"},
      {R"({"v":"a\"b/c d"} a%22b%2Fc%20d)", R"({"v":"******"} ******)"},
      {"line AAAABBBBCCCC of a key", "line ****** of a key"},
      {"request to cont.u:4321/CanS3EpB2 failed", "request to cont.u:****** failed"},
      {"pa@ss9 and pa%40ss9", "****** and ******"},
      {"token LoneToken7 refused", "token ****** refused"},
      {"a short word, gitlab-host", "a short word, gitlab-host"},
      {"teamname of 2024, crew@2024/r.git", "teamname of 2024, crew@2024/r.git"},
      {"teamsix of 2024", "teamsix of 2024"},
      {"refused PwdOf9bob", "refused ******"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_line(c.line), c.shown) << c.line;
}

// An answer may escape a secret in any way a JSON string allows, or quote JSON holding it inside a
// string of its own: each is the secret where it stands. What is no escape is left as it is.
TEST(LogMask, ASecretIsMaskedHoweverAnAnswerEscapesIt) {
  forget_secrets();
  register_secret("P\u00e4sswort-Geheim9");
  register_secret("ab/cd/ef12/Secret");
  register_secret("Jx\tQw\u20acRt\u65e5\u672cKm%41+Zv/=&Ns");
  register_secret("Emoji\U0001F600Pw");
  struct Case {
    std::string_view line, shown;
  };
  const Case cases[] = {
      {R"({"note":"P\u00e4sswort-Geheim9"})", R"({"note":"******"})"},
      {R"({"note":"P\u00E4sswort-Geheim9"})", R"({"note":"******"})"},
      {R"(string is {"n":"CFG=P\u00e4sswort-Geheim9"} here)", R"(string is {"n":"CFG=******"} here)"},
      {R"("ab\/cd\/ef12\/Secret")", R"("******")"},
      {R"(\u0061\u0062/cd/ef12/Secret.)", "******."},
      {R"(oops Jx\tQw\u20acRt\u65e5\u672cKm%41+Zv/=&Ns end)", "oops ****** end"},
      {R"(Emoji\ud83d\ude00Pw)", "******"},
      // Quoted once more: JSON holding the secret escaped, inside a string.
      {R"({"m":"{\"note\":\"P\\u00e4sswort-Geheim9\"}"})", R"({"m":"{\"note\":\"******\"}"})"},
      {R"("ab\\/cd\\/ef12\\/Secret")", R"("******")"},
      // Not escapes of it: a broken escape, a lone surrogate, another letter.
      {R"(P\u00esswort-Geheim9 P\ud800sswort-Geheim9 P\u00e5sswort-Geheim9)",
       R"(P\u00esswort-Geheim9 P\ud800sswort-Geheim9 P\u00e5sswort-Geheim9)"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_registered(c.line), c.shown) << c.line;
  forget_secrets();
}

// A secret shows in whatever spelling a reader decodes back to it: percent-encoding in either case
// of hexadecimal with "+" for a blank, XML and HTML character references, JSON escapes once and
// twice, and one of these over another. The span that spells it is masked, whatever stands around
// it; a broken escape before it decodes to itself and leaves the rest read.
TEST(LogMask, ASecretIsMaskedInEverySpellingThatDecodesToIt) {
  forget_secrets();
  register_secret("CqGrTokA\"9Zq7WxB\\LmNp42Q");
  register_secret("Cq Gr TokA 9Zq7x");
  register_secret("postgres://u:Cq/Pw9Zx7@db");
  register_secret("\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e");
  register_secret("a/b/c/d/e/f/g");
  register_secret("Kd8\"bF3q\\Xw27Lp");
  struct Case {
    std::string_view line, shown;
  };
  const Case cases[] = {
      {"refused: value was CqGrTokA%229Zq7WxB%5cLmNp42Q end", "refused: value was ****** end"},
      {"v=CqGrTokA%229Zq7WxB%5CLmNp42Q&x=1", "v=******&x=1"},
      {"Cq+Gr+TokA+9Zq7x", "******"},
      {"p=Cq%20Gr+TokA%209Zq7x;", "p=******;"},
      {"u=postgres%3a%2f%2fu%3aCq%2fPw9Zx7%40db!", "u=******!"},
      // Percent over JSON: a URL carrying a JSON value; JSON over percent.
      {"q=%7B%22t%22%3A%22CqGrTokA%5C%229Zq7WxB%5C%5CLmNp42Q%22%7D", "q=%7B%22t%22%3A%22******%22%7D"},
      {R"({"url":"?t=CqGrTokA\u0025229Zq7WxB%5cLmNp42Q"})", R"({"url":"?t=******"})"},
      // Character references, named, decimal and hexadecimal; XML over JSON.
      {"<Message>CqGrTokA&quot;9Zq7WxB\\LmNp42Q</Message>", "<Message>******</Message>"},
      {"<p>CqGrTokA&#34;9Zq7WxB&#x5C;LmNp42Q</p>", "<p>******</p>"},
      {"<p>CqGrTokA&#x22;9Zq7WxB&#92;LmNp42Q</p>", "<p>******</p>"},
      {"<p>Cq&#32;Gr TokA&#x20;9Zq7x</p>", "<p>******</p>"},
      {R"(<p>{"t":"CqGrTokA\&quot;9Zq7WxB\\LmNp42Q"}</p>)", R"(<p>{"t":"******"}</p>)"},
      // Percent-encoded twice; references and percent-encoding over one another.
      {"v=CqGrTokA%25229Zq7WxB%255CLmNp42Q&x=1", "v=******&x=1"},
      {"p=Cq%2BGr%2BTokA%25209Zq7x", "p=******"},
      {"<p>CqGrTokA%26quot%3b9Zq7WxB%26%2392%3BLmNp42Q</p>", "<p>******</p>"},
      {"<p>CqGrTokA&#37;229Zq7WxB&percnt;5cLmNp42Q</p>", "<p>******</p>"},
      // HTML's names, case as written; the bare names and numbers an HTML reader ends at the first
      // byte that cannot continue them, a digit of the other base included.
      {"<p>CqGrTokA&QUOT;9Zq7WxB&bsol;LmNp42Q</p>", "<p>******</p>"},
      {"u=postgres&colon;&sol;&sol;u&colon;Cq&sol;Pw9Zx7&commat;db!", "u=******!"},
      {"a&sol;b&#x2F;c&sol;d&sol;e&sol;f&sol;g", "******"},
      {"<p>CqGrTokA&quot9Zq7WxB&#92LmNp42Q</p>", "<p>******</p>"},
      {"<p>Kd8&#34bF3q&#x5CXw27Lp</p>", "<p>******</p>"},
      {"<p>Kd8&QUOTbF3q&bsol;Xw27Lp</p>", "<p>******</p>"},
      // JSON escapes once and twice, of every kind.
      {R"({"t":"CqGrTokA\"9Zq7WxB\\LmNp42Q"})", R"({"t":"******"})"},
      {R"({"m":"{\"t\":\"CqGrTokA\\\"9Zq7WxB\\\\LmNp42Q\"}"})", R"({"m":"{\"t\":\"******\"}"})"},
      {R"({"t":"\u65e5\u672c\u8a9e\u65E5\u672C\u8A9E"})", R"({"t":"******"})"},
      {R"({"m":"{\"t\":\"\\u65e5\\u672c\\u8a9e\\u65e5\\u672c\\u8a9e\"}"})", R"({"m":"{\"t\":\"******\"}"})"},
      {R"({"t":"a\/b\/c\/d\/e\/f\/g"})", R"({"t":"******"})"},
      {R"({"t":"a\\\/b\\/c\/d\/e\/f\/g"})", R"({"t":"******"})"},
      // A broken escape before the secret is read as it stands.
      {R"(\q %zz &bogus; &#xZ; \u12 CqGrTokA\"9Zq7WxB\\LmNp42Q)", R"(\q %zz &bogus; &#xZ; \u12 ******)"},
      {"%%22CqGrTokA%229Zq7WxB%5cLmNp42Q", "%%22******"},
      // What no reader decodes to the secret: another letter's case, base64, a line between.
      {"CQGRTOKA%229ZQ7WXB%5CLMNP42Q cSBHciBUb2tBIDlacTd4 Cq+Gr+To\nkA+9Zq7x",
       "CQGRTOKA%229ZQ7WXB%5CLMNP42Q cSBHciBUb2tBIDlacTd4 Cq+Gr+To\nkA+9Zq7x"},
      // A name in another case, a bare number that its next digit continues.
      {"CqGrTokA&Quot;9Zq7WxB&Bsol;LmNp42Q Kd8&#34bF3q&#x5C7w27Lp",
       "CqGrTokA&Quot;9Zq7WxB&Bsol;LmNp42Q Kd8&#34bF3q&#x5C7w27Lp"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_registered(c.line), c.shown) << c.line;
  forget_secrets();
}

// A secret shows in whatever spelling a composition of the readers, up to three deep and in any
// order, decodes back to it: percent-encoding that keeps "+" as itself, references inside JSON,
// Python's and C's string escapes, every name HTML knows and numbers with leading zeros, JSON
// quoted in JSON quoted in JSON, percent over JSON twice, percent twice over JSON, and the kinds
// mixed character by character. A value holding what reads as an escape of its own is found where
// a reader decodes it one layer too far. Text that only looks like a spelling is left alone.
TEST(LogMask, ASecretIsMaskedInEveryCompositionOfSpellingsUpToThreeDeep) {
  forget_secrets();
  register_secret("Ab3+Xy9/Kq2\"LmTok7");
  register_secret("CqGrTokA\"9Zq7WxB\\LmNp42Q");
  register_secret("Cq'9Zx\"Lm7\\Tk8Q");
  register_secret("Caf\u00e9\u00a0Pw9\u20ac7\"Zq");
  register_secret("Kd8\"bF3q\\Xw27Lp");
  register_secret("Pw%41x\"Lm&amp9Q");
  register_secret(std::string_view("Zq7\0002Lm9Wx", 10));  // a NUL, then "2"
  register_secret("\xbdKq9\xc2\x87Zx7");
  struct Case {
    std::string_view line, shown;
  };
  const Case cases[] = {
      // Percent-encoding as a path encoder writes it, "+" kept, in either case.
      {"invalid token Ab3+Xy9%2FKq2%22LmTok7", "invalid token ******"},
      {"GET /v1/keys/Ab3+Xy9%2fKq2%22LmTok7/x: 404", "GET /v1/keys/******/x: 404"},
      {"t=Ab3%2BXy9%2FKq2%22LmTok7&x=1", "t=******&x=1"},
      // HTML-escaped text written by a JSON encoder that escapes "&".
      {R"({"detail":"CqGrTokA\u0026quot;9Zq7WxB\\LmNp42Q"})", R"({"detail":"******"})"},
      {R"({"detail":"CqGrTokA\u0026#34;9Zq7WxB\u0026#x5c;LmNp42Q"})", R"({"detail":"******"})"},
      // Python's repr and C's escapes.
      {R"(ValueError: invalid token 'Cq\'9Zx"Lm7\\Tk8Q')", "ValueError: invalid token '******'"},
      {R"(token b'Cq\x279Zx\x22Lm7\x5cTk8Q')", "token b'******'"},
      {R"("Cq\0479Zx\042Lm7\134Tk8Q")", R"("******")"},
      {R"(u"Cq\u00279Zx\U00000022Lm7\\Tk8Q")", R"(u"******")"},
      // Rust's debug form and JavaScript write a character in braces.
      {"invalid token \"Caf\u00e9\\u{a0}Pw9\u20ac7\\\"Zq\"", "invalid token \"******\""},
      {R"(t=Cq\u{27}9Zx\u{0022}Lm7\u{5c}Tk8Q)", "t=******"},
      // Rust's "\0" before a digit is a NUL, where C would read octal.
      {R"(err: "Zq7\02Lm9Wx")", R"(err: "******")"},
      // A repr of a text that is no UTF-8: "\xbd" a byte, "\x87" the character U+0087.
      {R"(t='\xbdKq9\x87Zx7')", "t='******'"},
      // Every HTML name, with and without ";" where HTML allows, numbers with leading zeros.
      {"<p>Caf&eacute;&nbsp;Pw9&euro;7&#00000034;Zq</p>", "<p>******</p>"},
      {"<p>Caf&eacute&nbsp;Pw9&#x20AC;7&#x00000022Zq</p>", "<p>******</p>"},
      {"<p>Caf&#233;&#160;Pw9&#8364;7&quot;Zq</p>", "<p>******</p>"},
      // Three layers: percent over JSON twice, percent twice over JSON, JSON three times.
      {"q=Kd8%5C%5C%5C%22bF3q%5C%5C%5C%5CXw27Lp", "q=******"},
      {"q=Kd8%255C%2522bF3q%255C%255CXw27Lp", "q=******"},
      {R"({"m":"{\"m\":\"{\\\"t\\\":\\\"Kd8\\\\\\\"bF3q\\\\\\\\Xw27Lp\\\"}\"}"})",
       R"({"m":"{\"m\":\"{\\\"t\\\":\\\"******\\\"}\"}"})"},
      {"<p>Kd8%26amp%3Bquot%3BbF3q%5C%5CXw27Lp</p>", "<p>******</p>"},
      // The kinds mixed character by character.
      {R"(Ab3+Xy9\/Kq2%22LmTok7 Ab3&#43;Xy9&sol;Kq2\u0022LmTok7)", "****** ******"},
      // Python's escapes under JSON's, a "+" that only the first layer shows.
      {R"(u0\u0041\\x6\u0032\u0033\u002bXy9/K\u00712\"\u004cm\\x54\u006f\\\u00786b7)", "u0******"},
      // A value with an escape of its own, quoted back by JSON.
      {R"({"t":"Pw%41x\"Lm&amp9Q"})", R"({"t":"******"})"},
      // Near misses and plain text are kept.
      {"invalid token Ab3+Xy9%2FKq2%22LmTok8", "invalid token Ab3+Xy9%2FKq2%22LmTok8"},
      {R"(caf&eacute; 100%25 \x41 &euro;5 'it\'s' a+b)", R"(caf&eacute; 100%25 \x41 &euro;5 'it\'s' a+b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_registered(c.line), c.shown) << c.line;
  forget_secrets();
}

// A secret is masked however a server's writers spell it, whichever of its escapes each layer wrote
// and whichever it left for the one above: up to three layers of every writer, in any order, a layer
// mixing its kind's writers character by character (a reference writer leaving a "\\" a JSON layer
// below wrote as it stands beside one it numbers). The draws hold every byte that begins an escape,
// quotes, blanks, controls and characters past ASCII; a line masks the spelling, and an answer too.
TEST(LogMask, ASecretIsMaskedInEverySpellingTheWritersComposeAtRandom) {
  namespace spellings = zembu::testing::spellings;
  std::mt19937 random(76);
  std::vector<std::string> shown;
  for (int draw = 0; draw < 6000 && shown.size() < 5; ++draw) {
    const std::string secret = spellings::random_secret(random);
    const std::vector<spellings::Layer> layers = spellings::random_layers(random);
    const unsigned seed = random();
    std::mt19937 drawn(seed);
    const spellings::Spelling spelling = spellings::spelled(secret, layers, drawn);
    const std::string line = "refused: " + spelling.text() + " end";
    forget_secrets();
    register_secret(secret);
    const std::vector<std::string> tells = spellings::telltales(spelling, kMinSecretLength);
    for (const std::string& masked : {mask_registered(line), mask_answer(line)})
      if (const auto found = spellings::shown_telltales(masked, tells); !found.empty())
        shown.push_back(spelling.name + " as " + spelling.text() + " shows " + found.front());
  }
  EXPECT_EQ(shown, std::vector<std::string>{});
  forget_secrets();
}

// The judgement of a large answer is kept for the next line of it to ask, and is of the values
// registered now: one registered after it is masked the next time the answer is judged.
TEST(LogMask, AKeptJudgementOfAnAnswerIsOfTheValuesRegisteredNow) {
  forget_secrets();
  register_secret("Kq9Lm2WvTzFirst");
  const std::string filler(std::size_t{1} << 20, 'a');
  const std::string answer = filler + R"( "Kq9Lm2WvTzFirst" "Pz8Xw3RqSecond" )" + filler;
  const std::string first = filler + R"( "******" "Pz8Xw3RqSecond" )" + filler;
  EXPECT_EQ(mask_answer(answer), first);
  EXPECT_EQ(mask_answer(answer), first);
  register_secret("Pz8Xw3RqSecond");
  EXPECT_EQ(mask_answer(answer), filler + R"( "******" "******" )" + filler);
  forget_secrets();
  EXPECT_EQ(mask_answer(answer), answer);
}

// An answer has one judgement: a line that reads the answer's JSON once before it masks what it
// shows (a refusal's message) finds nothing in the answer as judged that the answer's own lines (its
// debug line) left, however the message spells the secret up to three layers deep.
TEST(LogMask, WhatALineReadsOfAnAnswerFindsNothingTheJudgementOfTheAnswerLeft) {
  forget_secrets();
  const std::string secret = "Kd8\"bF3q\\Xw27Lp";
  register_secret(secret);
  // A text as a JSON string holds it, without its quotes.
  const auto escaped = [](std::string_view text) {
    const std::string quoted = nlohmann::json(std::string(text)).dump();
    return quoted.substr(1, quoted.size() - 2);
  };
  const auto percent = [](std::string_view text) {
    std::string out;
    for (const char c : text) out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    return out;
  };
  const std::string messages[] = {
      "upstream said " + escaped(escaped(escaped(secret))),
      "upstream said " + percent(escaped(escaped(secret))),
      "<p>" + escaped(percent(secret)) + "</p>",
  };
  for (const std::string& message : messages) {
    const std::string body = R"({"detail":")" + escaped(message) + R"("})";
    const std::string judged = mask_answer(body);
    EXPECT_NE(judged, body) << body;
    const std::string shown = nlohmann::json::parse(judged).at("detail").get<std::string>();
    EXPECT_EQ(mask_registered(shown), shown) << body;
  }
  forget_secrets();
}

// A secret spelled right after what the masking passes over quickly is found in every view: after
// escapes it passes whole (runs of escaped backslashes of every length, "\u" escapes of a letter past
// ASCII, short escapes; once and twice quoted), after an escape of a kind shown once already, with
// its second byte escaped, or its first byte an escape, and after a long text holding no escape.
TEST(LogMask, ASecretRightAfterWhatTheMaskingPassesOverIsMasked) {
  forget_secrets();
  register_secret("Sk9Lq2WvTz");
  register_secret("%Pw7Lq2Wv");
  register_secret("Q\\Bk7Zr5x");
  const std::string letters(300, 'a');
  struct Case {
    std::string line, shown;
  };
  std::vector<Case> cases = {
      {R"(\u00e4\u00e4\u00e4\u00e4\u0053k9Lq2WvTz.)", R"(\u00e4\u00e4\u00e4\u00e4******.)"},
      {R"(\n\t\/\"\u0053k9Lq2WvTz)", R"(\n\t\/\"******)"},
      {R"(\\u00e4\\u00e4\\n\\u0053k9Lq2WvTz)", R"(\\u00e4\\u00e4\\n******)"},
      {R"(\\\\\\\\\\\\\\\\\\\"\\u0053k9Lq2WvTz)", R"(\\\\\\\\\\\\\\\\\\\"******)"},
      {R"(\\\\\\\\Q\\Bk7Zr5x)", R"(\\\\\\\\******)"},
      {R"(\\\\\\\\\\\\\\\\Q\\\\Bk7Zr5x)", R"(\\\\\\\\\\\\\\\\******)"},
      {"S\\u006b9Lq2WvTz S%6b9Lq2WvTz S&#107;9Lq2WvTz", "****** ****** ******"},
      {"a%41b %Pw7Lq2Wv c", "a%41b ****** c"},
      {R"(%41 \u0025Pw7Lq2Wv)", "%41 ******"},
      {"%41 %25Pw7Lq2Wv &amp; &#37;Pw7Lq2Wv", "%41 ****** &amp; ******"},
      {letters + "Sk9Lq2Wv%54z", letters + "******"},
      {letters + R"(Sk9Lq2Wv\u002554z)", letters + "******"},
      {letters + "Sk9Lq2Wv&#x54;z", letters + "******"},
  };
  // A run of backslashes before "u0053", however long, spells the secret's first byte in some
  // reading: each of three layers reads a pair of them as one or leaves them for the next, so the
  // last four read as the one "\\" that begins "\u0053" (eight for an answer, read once more). A run
  // longer than the reach of one character's spelling is passed over up to there. So does a run
  // before a quote, for a secret that begins with one: some reading shows the quote's escape at any
  // of the run's last seven (fifteen for an answer), where most runs end in what reads as nothing a
  // secret begins with and are passed over whole.
  register_secret("\"Qz7Lm2Wx9");
  struct Run {
    std::string_view rest;
    std::size_t shortest, masked, masked_in_answer;
  };
  const Run kinds[] = {{"u0053k9Lq2WvTz", 12, 4, 8}, {"\"Qz7Lm2Wx9", 16, 7, 15}};
  for (const Run& kind : kinds) {
    std::vector<std::size_t> runs = {3000};
    for (std::size_t run = kind.shortest; run <= 24; ++run) runs.push_back(run);
    for (const std::size_t run : runs) {
      const std::string backslashes(run, '\\');
      const std::string text = backslashes + std::string(kind.rest);
      cases.push_back({text, backslashes.substr(0, run - kind.masked) + "******"});
      EXPECT_EQ(mask_answer(text), backslashes.substr(0, run - kind.masked_in_answer) + "******") << run;
    }
  }
  for (const Case& c : cases) EXPECT_EQ(mask_registered(c.line), c.shown) << c.line;
  forget_secrets();
}

// What a read bound kept ends where no registered secret begins in any view of it: in a spelling
// cut short, or in an escape cut in its middle. What begins none is kept whole.
TEST(LogMask, AReadBoundLeavesNoBeginningOfASecretInAnySpelling) {
  forget_secrets();
  register_secret("CqGrTokA\"9Zq7WxB\\LmNp42Q");
  register_secret("Cq Gr TokA 9Zq7x");
  register_secret("\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e");
  register_secret("@Tk9Lq2WvZ");
  register_secret("Sk9Lq2WvTz");
  struct Case {
    std::string_view kept, shown;
  };
  const Case cases[] = {
      {"refused: CqGrTokA%229Zq7", "refused: ******"},
      {"refused: CqGrTokA%2", "refused: ******"},
      {"refused: CqGrTokA&quo", "refused: ******"},
      {"refused: CqGrTokA%5C%2", "refused: ******"},
      {"refused: Cq+Gr+To", "refused: ******"},
      {"<p>Cq&#32;G", "<p>******"},
      {"refused: &comma;&comm", "refused: &comma;******"},
      {"refused: &comm", "refused: ******"},
      {"refused: &#64", "refused: ******"},
      {"refused: &#x40", "refused: ******"},
      {"refused: %2540Tk", "refused: ******"},
      {R"({"t":"\u65e5\u672c\u8a)", R"({"t":"******)"},
      {R"({"m":"{\"t\":\"\\u65e5\\u6)", R"({"m":"{\"t\":\"******)"},
      // A spelling only a reading of every way finds: sixteen backslashes, the last four the one that
      // begins "\u0053"; cut in the secret, or in an escape after it.
      {R"(\\\\\\\\\\\\\\\\u0053k9Lq2W)", R"(\\\\\\\\\\\\******)"},
      {R"(\\\\\\\\\\\\\\\\u0053k9Lq2W%7)", R"(\\\\\\\\\\\\******)"},
      // One spelled whole before the cut is masked in what is kept, as the reading of the text as cut
      // finds it.
      {R"(\\\\\\\\\\\\\\\\u0053k9Lq2WvTz, \\\\\\\\\\\\\\\\u0053k9)",
       R"(\\\\\\\\\\\\******, \\\\\\\\\\\\******)"},
      {R"(dir C:\\x\\y)", R"(dir C:\\x\\y)"},
      {"a=1&_k", "a=1&_k"},
      {"a=1%zz+", "a=1%zz+"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_registered_cut(c.kept), c.shown) << c.kept;
  forget_secrets();
}

// What a read bound kept of a longer text ends where no registered secret begins, in any form it
// is registered in: a secret running on past the bound leaves nothing of itself, however short the
// piece, and cutting back to one beginning never leaves another.
TEST(LogMask, AReadBoundLeavesNoBeginningOfASecret) {
  register_secret("CutTok9Secret");
  register_secret("a\"b/c d");
  register_secret("abcabcX");  // its beginning stands again inside it
  struct Case {
    std::string_view kept, shown;
  };
  const Case cases[] = {
      {"refused: CutTok9Sec", "refused: ******"},
      {"refused: C", "refused: ******"},
      {"refused: CutTok9Secret", "refused: ******"},
      {"CutTok9Secret, then CutTok", "******, then ******"},
      {"quoted {\"v\": \"a\\\"b/", "quoted {\"v\": \"******"},
      {"sent to /a%22b%2Fc", "sent to /******"},
      {"x abcabcabcab", "x ******"},
      {"nothing of a secret", "nothing of a secret"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_registered_cut(c.kept), c.shown) << c.kept;
}

TEST(LogMask, ACommandLineArgumentIsOneText) {
  struct Case {
    std::string_view argument, shown;
  };
  const Case cases[] = {
      {"datastore", "datastore"},
      {"a b", "a b"},
      {"https://bob:4321/SECRET@h/r.git", "https://******@h/r.git"},
      {"https://bob:4321/SE CRET@h/r.git", "https://******@h/r.git"},
      {"--url=https://bob:x@h/r.git", "--url=https://******@h/r.git"},
      {"http://127.0.0.1:8080/callback?code=abc", "http://127.0.0.1:8080/callback?code=******"},
      // An address "user:password@host:path": the pair, whatever it holds; a user alone is kept.
      {"bob:SECRET@h:r.git", "******@h:r.git"},
      {"bob:SE CRET@h:r.git", "******@h:r.git"},
      // The pair runs to the last "@" before a host and ":": its password may hold "@" and ":".
      {"bob:p@ss:w@h:r.git", "******@h:r.git"},
      {"--remote=bob:SECRET@h:r.git", "--remote=******@h:r.git"},
      {"git@h:r.git", "git@h:r.git"},
      {"bob@example.com", "bob@example.com"},
      // An "@" in the path is the path's, unless a host and ":" follow it and a password goes
      // before: the views show these the same.
      {"git@h:team@2024/r.git", "git@h:team@2024/r.git"},
      {"bob:SECRET@h:team@2024/r.git", "******@h:team@2024/r.git"},
      {"bob:p@ss@h:team@2024/r.git", "******@h:team@2024/r.git"},
      {"git@h:team@2024:v1/r.git", "git@h:team@2024:v1/r.git"},
      {"bob:SECRET@h:team@2024:v1/r.git", "******@2024:v1/r.git"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mask_argument(c.argument), c.shown) << c.argument;
    if (c.argument.find("://") == std::string_view::npos && !c.argument.starts_with("--")) {
      EXPECT_EQ(zembu_grpc::userinfo::masked_address(c.argument), c.shown) << c.argument;
    }
  }
}

TEST(LogMask, LinesShowNoPasswordOfAnAddressNorEnvironmentValue) {
  struct Case {
    std::string_view line, shown;
  };
  const Case cases[] = {
      {"", ""},
      {"no address here: bob@example.com, a://", "no address here: bob@example.com, a://"},
      {"clone: from http://tester:SECRET@127.0.0.1:9/git/r.git",
       "clone: from http://******@127.0.0.1:9/git/r.git"},
      {"failed on https://TOKEN@h/r.git and (ssh://git@h:22/r) \"s3+https://a:b@s3/\"",
       "failed on https://******@h/r.git and (ssh://******@h:22/r) \"s3+https://******@s3/\""},
      {R"({"endpoint":"https://bob:pa/ss@h/r.git","other":"x@y"})",
       R"({"endpoint":"https://******@h/r.git","other":"x@y"})"},
      {"1https://a:b@h", "1https://******@h"},
      {"GET https://h/a@b done", "GET https://******@b done"},
      // An address in quotes is one text, blanks included; a JSON string is read as such.
      {R"(cannot reach "https://bob:4321/SE CRET@h/r.git" now)",
       R"(cannot reach "https://******@h/r.git" now)"},
      {"cannot reach 'HTTPS://bob:SE CRET@h/r.git', it's down",
       "cannot reach 'HTTPS://******@h/r.git', it's down"},
      {R"(body="{\"endpoint\":\"https://bob:4321/SECRET@h/r.git\"}")",
       R"(body="{\"endpoint\":\"https://******@h/r.git\"}")"},
      {R"({"msg":"Command: zembu https:\/\/bob:p%40ss@h\/r.git"})",
       R"({"msg":"Command: zembu https://******@h/r.git"})"},
      // "user:password@host:path" loses its pair; an address with a user alone is kept.
      {"Command: zembu datastore add git ssh g bob:SECRET@h:r.git key",
       "Command: zembu datastore add git ssh g ******@h:r.git key"},
      {"Command: zembu datastore add git ssh g git@h:r.git key",
       "Command: zembu datastore add git ssh g git@h:r.git key"},
      {R"({"msg":"clone bob:SECRET@h:r.git","at":"10:00"})",
       R"({"msg":"clone ******@h:r.git","at":"10:00"})"},
      // An "@" in the path of the short form is the path's.
      {"Command: zembu datastore add git ssh g git@h:teamname@2024/r.git key",
       "Command: zembu datastore add git ssh g git@h:teamname@2024/r.git key"},
      {"clone bob:SECRET@h:team@2024/r.git failed", "clone ******@h:team@2024/r.git failed"},
      // A request body quoted in a log line: compact JSON puts no blank between one string and the
      // next, and each address is masked inside its own string only.
      {R"(body="{\"alias\":\"g\",\"url\":\"git@h:r.git\",\"owner\":\"me\"}")",
       R"(body="{\"alias\":\"g\",\"url\":\"git@h:r.git\",\"owner\":\"me\"}")"},
      {R"({"msg":"{\"alias\":\"g\",\"url\":\"bob:SECRET@h:team@2024:v1/r.git\",\"owner\":\"me\"}"})",
       R"({"msg":"{\"alias\":\"g\",\"url\":\"******@2024:v1/r.git\",\"owner\":\"me\"}"})"},
      // Environment values wherever their list stands: in the text, in a JSON string, in a debug
      // text (written again as a JSON string once masked).
      {R"(request error: 400: bad spec {"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"SECRET"}]}} !)",
       R"(request error: 400: bad spec {"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"******"}]}} !)"},
      {R"(status: Internal, message: "bad {\"envVars\":[{\"name\":\"A\",\"value\":\"SECRET\"}]}\u{7f}")",
       R"(status: Internal, message: "bad {\"envVars\":[{\"name\":\"A\",\"value\":\"******\"}]}\\u{7f}")"},
      {R"(error="{\"message\":\"bad {\\\"env\\\":[{\\\"value\\\":\\\"SECRET\\\"}]}\"}" value="kept")",
       R"(error="{\"message\":\"bad {\\\"env\\\":[{\\\"value\\\":\\\"******\\\"}]}\"}" value="kept")"},
  };
  for (const Case& c : cases) EXPECT_EQ(mask_line(c.line), c.shown) << c.line;
}

TEST(LogMask, AddressesInBodiesShowNoUserInformation) {
  struct Case {
    std::string_view body, logged, shown;  // mask_body, then mask_text (an error text's form)
  };
  const Case cases[] = {
      {R"({"alias":"g","endpoint":"https://bob:SECRET@h/r.git","list":["https://TOKEN@h/r.git"]})",
       R"({"alias":"g","endpoint":"https://******@h/r.git","list":["https://******@h/r.git"]})",
       R"({"alias":"g","endpoint":"https://******@h/r.git","list":["https://******@h/r.git"]})"},
      // Escaped slashes are read as the document has them.
      {R"({"endpoint":"https:\/\/bob:SECRET@h\/r.git"})", R"({"endpoint":"https://******@h/r.git"})",
       R"({"endpoint":"https://******@h/r.git"})"},
      // Broken JSON and plain text: masked where they stand.
      {R"({"endpoint":"http://tester:SECRET@h/r.git", )", R"({"endpoint":"http://******@h/r.git", )",
       R"({"endpoint":"http://******@h/r.git", )"},
      {"cannot reach https://bob:SECRET@h/r.git", "cannot reach https://******@h/r.git",
       "cannot reach https://******@h/r.git"},
      // An address with a blank in its password, and one written "user:password@host:path".
      {R"({"endpoint":"https://bob:4321/SE CRET@h/r.git","ssh":"bob:SECRET@h:r.git"})",
       R"({"endpoint":"https://******@h/r.git","ssh":"******@h:r.git"})",
       R"({"endpoint":"https://******@h/r.git","ssh":"******@h:r.git"})"},
      // A body quoted in a message: each address inside its own string.
      {R"({"message":"sent {\"alias\":\"g\",\"url\":\"git@h:r.git\",\"ssh\":\"bob:SECRET@h:r.git\"}"})",
       R"({"message":"sent {\"alias\":\"g\",\"url\":\"git@h:r.git\",\"ssh\":\"******@h:r.git\"}"})",
       R"({"message":"sent {\"alias\":\"g\",\"url\":\"git@h:r.git\",\"ssh\":\"******@h:r.git\"}"})"},
      // Environment variables in a refused answer's body, as in a request body; after other text,
      // and in a message quoting the request.
      {R"(bad spec {"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"X"}]}})",
       R"(bad spec {"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"******"}]}})",
       R"(bad spec {"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"******"}]}})"},
      {R"({"message":"bad spec {\"envVars\":[{\"name\":\"A\",\"value\":\"X\"}]}"})",
       R"({"message":"bad spec {\"envVars\":[{\"name\":\"A\",\"value\":\"******\"}]}"})",
       R"({"message":"bad spec {\"envVars\":[{\"name\":\"A\",\"value\":\"******\"}]}"})"},
      {R"({"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"X"},{"name":"M","value":{"a":1}}]},"value":"kept"})",
       R"({"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"******"},{"name":"M","value":"******"}]},"value":"kept"})",
       R"({"spec":{"env_vars":[{"name":"DB_PASSWORD","value":"******"},{"name":"M","value":"******"}]},"value":"kept"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mask_body(c.body), c.logged) << c.body;
    EXPECT_EQ(mask_text(c.body), c.shown) << c.body;
  }
}

TEST(LogMask, RedactingAnOrderedValueKeepsItsOrder) {
  auto value = nlohmann::ordered_json::parse(R"({"z":1,"token":2,"a":{"privateKey":3}})");
  redact_json(value);
  EXPECT_EQ(value.dump(), R"({"z":1,"token":"******","a":{"privateKey":"******"}})");
}

}  // namespace
}  // namespace zembu_common::log
