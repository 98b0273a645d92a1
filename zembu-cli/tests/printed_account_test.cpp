// The account, quota, notebook-backup, retention-policy, registry and token records as the
// commands print them, byte for byte, with colours on and off.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/revealed_token.hpp>

#include "capture.hpp"

namespace zembu::utils::ui::printer {
namespace {

using namespace zembu_grpc::ai::v1;
using zembu::testing::CaptureFd;
using zembu_grpc::RevealedToken;

const Me kMe{
    .name = "alice",
    .quotas = ProjectQuotas{.resources = {{"gpu", 8}, {"cpu", 64}}, .storage = std::uint64_t{3} << 39},
    .role = role::Role::administrator,
    .tenant = "acme",
    .token_kind = token_kind::TokenKind::app,
    .trust_id = "tr-1"};

// Has a comment but no eviction date. Tables and descriptions show the missing value as "~", while
// JSON and YAML leave the key out. The creation and update times are expected day first ("05-03-24
// 14:07:09"), but the backup date keeps the text it was given, so two fields holding the same
// instant print differently.
const NotebookBackup kBackup{.id = "bk-1",
                             .created_at = "2024-03-05T14:07:09Z",
                             .updated_at = "2024-03-06T08:00:00Z",
                             .backup_date = "2024-03-05T14:07:09Z",
                             .comment = "nightly",
                             .mount_path = "/workspace",
                             .eviction_date = std::nullopt};
// The reverse of kBackup: no comment, but an eviction date. Printed together, the two give both
// columns a filled and an empty cell, and show that the eviction date is also written exactly as
// given.
const NotebookBackup kOlder{.id = "bk-0",
                            .created_at = "2024-02-01T00:00:00Z",
                            .updated_at = "2024-02-01T00:00:00Z",
                            .backup_date = "2024-02-01T00:00:00Z",
                            .mount_path = "/workspace",
                            .eviction_date = "2024-03-02T00:00:00Z"};

// Filled by position: 7 retained, an eviction threshold of 3 and a lifetime of 30 days. The three
// numbers differ so that a swap of members or columns shows up in the expected text.
const NotebookWorkspaceBackupRetentionPolicy kPolicy{7, 3, 30};

// The password has seven characters but its table cell is expected as six asterisks, the same mask
// as for the ten-character token value, so the mask does not give away the length. JSON and YAML
// write it in clear.
const Registry kRegistry{.created_at = "2024-03-05T10:20:30Z",
                         .id = "reg-1",
                         .password = "hunter2",
                         .updated_at = "2024-03-05T10:20:30Z",
                         .url = "registry.example.com",
                         .user = "u-42",
                         .username = "robot"};

// A record with two nested ones. Tables flatten them into dotted headings such as SPEC.NAME, while
// descriptions, JSON and YAML keep the nesting. The role prints as 2 in tables and descriptions
// and as model_forge_read in JSON and YAML.
const Token kToken{
    .created_at = "2024-03-05T10:20:30Z",
    .id = "tok-1",
    .spec = TokenSpec{.label_selector = "team=a", .name = "ci", .role = role::Role::model_forge_read},
    .status = TokenStatus{.value = "tok_SECRET", .version = 1},
    .updated_at = "2024-03-05T10:20:30Z"};

/// What `print` writes on standard output with colours on or off.
std::string printed(bool colour, const std::function<Printed()>& print) {
  // The setting is the negation of `colour`, and it has to be in place before `print` runs.
  set_no_color(!colour);
  // Descriptor 1 is standard output; the capture must exist before `print` writes to it.
  CaptureFd out(1);
  auto result = print();
  std::string text = out.text();
  // The setting outlives this call, so it is put back to colours allowed before the next print or
  // test.
  set_no_color(false);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. The message, and with it error(), is evaluated only when the print failed. Whatever
  // was written before the failure is still returned and compared by the caller.
  EXPECT_TRUE(result) << result.error().text();
  return text;
}

// One print command and its expected bytes; the test runs `print` twice, once for each colour
// setting.
struct Case {
  const char* name;
  // A std::function, so that lambdas with and without captures fit in one array.
  std::function<Printed()> print;
  std::string coloured;
  std::optional<std::string> plain;  // absent: nothing in it is styled
};

// The escape sequence that resets all styling; the token kind is expected with one on each side.
// As a std::string it also lets the expected texts be joined with +, which two bare literals would
// not allow.
const std::string kReset = "\x1b[0m";

TEST(PrintedAccount, TablesAndDescriptions) {
  // The list cases capture these vectors by reference, so they must stay alive until the loop
  // below has run. The newer backup comes first and is expected first: a list keeps the order it
  // is given.
  const std::vector<NotebookBackup> backups{kBackup, kOlder};
  // A list of one element is expected to print the same table as the object alone, here and for
  // the registries.
  const std::vector<Token> tokens{kToken};
  const std::vector<Registry> registries{kRegistry};
  // Escape sequences do not count towards a column's width: "app" is followed by eight spaces in
  // both forms, seven to fill the ten-character TOKEN_KIND heading and one as separator. In
  // descriptions each nested block aligns its own values, so "Value:" is padded to "Version:" and
  // not to the outer labels.
  const Case cases[] = {
      {"me", [] { return Printer::print_object(kMe, Output::description()); },
       "\n"
       "Name:       alice\n"
       "Quotas:\n"
       "  Resources:\n"
       "    cpu: 64\n"
       "    gpu: 8\n"
       "  Storage:   1.5 TiB\n"
       "Tenant:     acme\n"
       "Token Kind: " +
           kReset + "app" + kReset +
           "\n"
           "Trust Id:   tr-1\n",
       "\n"
       "Name:       alice\n"
       "Quotas:\n"
       "  Resources:\n"
       "    cpu: 64\n"
       "    gpu: 8\n"
       "  Storage:   1.5 TiB\n"
       "Tenant:     acme\n"
       "Token Kind: app\n"
       "Trust Id:   tr-1\n"},
      {"me table", [] { return Printer::print_object(kMe, Output::table()); },
       "NAME  QUOTAS.RESOURCES QUOTAS.STORAGE ROLE TENANT TOKEN_KIND TRUST_ID\n"
       "alice todo             1.5 TiB        3    acme   " +
           kReset + "app" + kReset + "        tr-1\n",
       "NAME  QUOTAS.RESOURCES QUOTAS.STORAGE ROLE TENANT TOKEN_KIND TRUST_ID\n"
       "alice todo             1.5 TiB        3    acme   app        tr-1\n"},
      {"quotas", [] { return Printer::print_object(*kMe.quotas, Output::description()); },
       "\n"
       "Resources:\n"
       "  cpu: 64\n"
       "  gpu: 8\n"
       "Storage:   1.5 TiB\n"},
      {"quotas table", [] { return Printer::print_object(*kMe.quotas, Output::table()); },
       "RESOURCES STORAGE\n"
       "todo      1.5 TiB\n"},
      {"backup", [] { return Printer::print_object(kBackup, Output::description()); },
       "\n"
       "Id:            bk-1\n"
       "Created At:    05-03-24 14:07:09\n"
       "Updated At:    06-03-24 08:00:00\n"
       "Backup Date:   2024-03-05T14:07:09Z\n"
       "Comment:       nightly\n"
       "Mount Path:    /workspace\n"
       "Eviction Date: ~\n"},
      {"backup table", [] { return Printer::print_object(kBackup, Output::table()); },
       "ID   CREATED_AT        UPDATED_AT        BACKUP_DATE          COMMENT MOUNT_PATH EVICTION_DATE\n"
       "bk-1 05-03-24 14:07:09 06-03-24 08:00:00 2024-03-05T14:07:09Z nightly /workspace ~\n"},
      {"backups", [&] { return Printer::print_list(backups, Output::table()); },
       "ID   CREATED_AT        UPDATED_AT        BACKUP_DATE          COMMENT MOUNT_PATH EVICTION_DATE\n"
       "bk-1 05-03-24 14:07:09 06-03-24 08:00:00 2024-03-05T14:07:09Z nightly /workspace ~\n"
       "bk-0 01-02-24 00:00:00 01-02-24 00:00:00 2024-02-01T00:00:00Z ~       /workspace "
       "2024-03-02T00:00:00Z\n"},
      {"policy", [] { return Printer::print_object(kPolicy, Output::description()); },
       "\n"
       "Retained Number:             7\n"
       "Lifetime Eviction Threshold: 3\n"
       "Lifetime In Days:            30\n"},
      {"policy table", [] { return Printer::print_object(kPolicy, Output::table()); },
       "RETAINED_NUMBER LIFETIME_EVICTION_THRESHOLD LIFETIME_IN_DAYS\n"
       "7               3                           30\n"},
      {"registry table", [] { return Printer::print_object(kRegistry, Output::table()); },
       "CREATED_AT        ID    PASSWORD UPDATED_AT        URL                  USER USERNAME\n"
       "05-03-24 10:20:30 reg-1 ******   05-03-24 10:20:30 registry.example.com u-42 robot\n"},
      {"registries", [&] { return Printer::print_list(registries, Output::table()); },
       "CREATED_AT        ID    PASSWORD UPDATED_AT        URL                  USER USERNAME\n"
       "05-03-24 10:20:30 reg-1 ******   05-03-24 10:20:30 registry.example.com u-42 robot\n"},
      {"token", [] { return Printer::print_object(kToken, Output::description()); },
       "\n"
       "Created At: 05-03-24 10:20:30\n"
       "Id:         tok-1\n"
       "Spec:\n"
       "  Label Selector: team=a\n"
       "  Name:           ci\n"
       "  Role:           2\n"
       "Status:\n"
       "  Value:   ******\n"
       "  Version: 1\n"
       "Updated At: 05-03-24 10:20:30\n"},
      {"token table", [] { return Printer::print_object(kToken, Output::table()); },
       "CREATED_AT        ID    SPEC.LABEL_SELECTOR SPEC.NAME SPEC.ROLE STATUS.VALUE STATUS.VERSION "
       "UPDATED_AT\n"
       "05-03-24 10:20:30 tok-1 team=a              ci        2         ******       1              05-03-24 "
       "10:20:30\n"},
      {"tokens", [&] { return Printer::print_list(tokens, Output::table()); },
       "CREATED_AT        ID    SPEC.LABEL_SELECTOR SPEC.NAME SPEC.ROLE STATUS.VALUE STATUS.VERSION "
       "UPDATED_AT\n"
       "05-03-24 10:20:30 tok-1 team=a              ci        2         ******       1              05-03-24 "
       "10:20:30\n"},
      // The token a create or renew command prints once: its value in clear.
      {"new token", [] { return Printer::print_object(RevealedToken{kToken}, Output::description()); },
       "\n"
       "Created At: 05-03-24 10:20:30\n"
       "Id:         tok-1\n"
       "Spec:\n"
       "  Label Selector: team=a\n"
       "  Name:           ci\n"
       "  Role:           2\n"
       "Status:\n"
       "  Value:   tok_SECRET\n"
       "  Version: 1\n"
       "Updated At: 05-03-24 10:20:30\n"},
      {"new token table", [] { return Printer::print_object(RevealedToken{kToken}, Output::table()); },
       "CREATED_AT        ID    SPEC.LABEL_SELECTOR SPEC.NAME SPEC.ROLE STATUS.VALUE STATUS.VERSION "
       "UPDATED_AT\n"
       "05-03-24 10:20:30 tok-1 team=a              ci        2         tok_SECRET   1              05-03-24 "
       "10:20:30\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printed(true, c.print), c.coloured) << c.name << " (colour on)";
    // Without a plain text the coloured one must match here too, so a styled cell in a case that
    // gives only one text fails one of the two checks.
    EXPECT_EQ(printed(false, c.print), c.plain.value_or(c.coloured)) << c.name << " (colour off)";
  }
}

/// JSON and YAML show every value as the platform sent it, secrets included, and the token a
/// create or renew command prints writes exactly the token.
TEST(PrintedAccount, JsonAndYamlAsSent) {
  const std::vector<NotebookBackup> backups{kBackup, kOlder};
  // Holds a single expected text, since these forms are printed only with colours on.
  struct Form {
    const char* name;
    std::function<Printed()> print;
    std::string out;
  };
  // Keys are in camel case, such as tokenKind for token_kind, and absent optional values have no
  // key at all. The 64-bit storage size is a quoted string in both forms, whereas the resource
  // counts are bare numbers. YAML also quotes the timestamps, which a reader could otherwise take
  // for dates instead of strings.
  const Form forms[] = {
      {"me json", [] { return Printer::print_object(kMe, Output::json()); },
       R"({"name":"alice","quotas":{"resources":{"cpu":64,"gpu":8},"storage":"1649267441664"},)"
       R"("role":"administrator","tenant":"acme","tokenKind":"app","trustId":"tr-1"})"
       "\n"},
      {"me yaml", [] { return Printer::print_object(kMe, Output::yaml()); },
       "name: alice\nquotas:\n  resources:\n    cpu: 64\n    gpu: 8\n  storage: '1649267441664'\n"
       "role: administrator\ntenant: acme\ntokenKind: app\ntrustId: tr-1\n"},
      {"backups json", [&] { return Printer::print_list(backups, Output::json()); },
       R"([{"id":"bk-1","createdAt":"2024-03-05T14:07:09Z","updatedAt":"2024-03-06T08:00:00Z",)"
       R"("backupDate":"2024-03-05T14:07:09Z","comment":"nightly","mountPath":"/workspace"},)"
       R"({"id":"bk-0","createdAt":"2024-02-01T00:00:00Z","updatedAt":"2024-02-01T00:00:00Z",)"
       R"("backupDate":"2024-02-01T00:00:00Z","mountPath":"/workspace","evictionDate":"2024-03-02T00:00:00Z"}])"
       "\n"},
      {"backup yaml", [] { return Printer::print_object(kBackup, Output::yaml()); },
       "id: bk-1\ncreatedAt: '2024-03-05T14:07:09Z'\nupdatedAt: '2024-03-06T08:00:00Z'\n"
       "backupDate: '2024-03-05T14:07:09Z'\ncomment: nightly\nmountPath: /workspace\n"},
      {"policy json", [] { return Printer::print_object(kPolicy, Output::json()); },
       R"({"retainedNumber":7,"lifetimeEvictionThreshold":3,"lifetimeInDays":30})"
       "\n"},
      {"registry json", [] { return Printer::print_object(kRegistry, Output::json()); },
       R"({"createdAt":"2024-03-05T10:20:30Z","id":"reg-1","password":"hunter2",)"
       R"("updatedAt":"2024-03-05T10:20:30Z","url":"registry.example.com","user":"u-42","username":"robot"})"
       "\n"},
      {"registry yaml", [] { return Printer::print_object(kRegistry, Output::yaml()); },
       "createdAt: '2024-03-05T10:20:30Z'\nid: reg-1\npassword: hunter2\n"
       "updatedAt: '2024-03-05T10:20:30Z'\nurl: registry.example.com\nuser: u-42\nusername: robot\n"},
      {"token json", [] { return Printer::print_object(kToken, Output::json()); },
       R"({"createdAt":"2024-03-05T10:20:30Z","id":"tok-1",)"
       R"("spec":{"labelSelector":"team=a","name":"ci","role":"model_forge_read"},)"
       R"("status":{"value":"tok_SECRET","version":1},"updatedAt":"2024-03-05T10:20:30Z"})"
       "\n"},
      {"token yaml", [] { return Printer::print_object(kToken, Output::yaml()); },
       "createdAt: '2024-03-05T10:20:30Z'\nid: tok-1\nspec:\n  labelSelector: team=a\n  name: ci\n"
       "  role: model_forge_read\nstatus:\n  value: tok_SECRET\n  version: 1\nupdatedAt: "
       "'2024-03-05T10:20:30Z'\n"},
  };
  // Colours are on, so an escape sequence reaching JSON or YAML would break the match; the token
  // kind, styled in tables, must come out here as plain "app".
  for (const auto& f : forms) EXPECT_EQ(printed(true, f.print), f.out) << f.name;
  // Compared with the plain token's output instead of a literal: the "token json" form above
  // already fixes that text. The two prints may run in either order, as each call of printed makes
  // its own capture and restores the colour setting.
  EXPECT_EQ(printed(true, [] { return Printer::print_object(RevealedToken{kToken}, Output::json()); }),
            printed(true, [] { return Printer::print_object(kToken, Output::json()); }));
  // The same check for YAML, resting on the "token yaml" form. Only in tables and descriptions do
  // the two differ, where the plain token's value is masked.
  EXPECT_EQ(printed(true, [] { return Printer::print_object(RevealedToken{kToken}, Output::yaml()); }),
            printed(true, [] { return Printer::print_object(kToken, Output::yaml()); }));
}

}  // namespace
}  // namespace zembu::utils::ui::printer
