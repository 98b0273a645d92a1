// Table rows and descriptions of the account, project, registry, token, notebook-backup and editor
// records: their keys and widths, the cells that depart from the family rule, the descriptions
// that commands print, and the token value kept out of every view but the revealed one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/notebook.hpp>
#include <zembu_grpc/ai/v1/registry.hpp>
#include <zembu_grpc/json/mapping.hpp>
#include <zembu_grpc/json/yaml.hpp>
#include <zembu_grpc/revealed_token.hpp>
#include <zembu_grpc/view.hpp>  // the names of enumerations held by themselves

#include "view_testing.hpp"

namespace zembu_grpc::testing {
namespace {

using namespace ai::v1;
using descriptor::to_field;

// Checks how account, registry, token and notebook records become text for people to read: column
// keys and widths, headings, single cells and multi-line descriptions. Small fixture functions
// build a filled record on each call, and the tests pass these, or sparse records made on the
// spot, to the view functions and compare the results with literal text. The last test joins
// everything a value shows into one string and searches it for planted secrets. It then checks
// that the revealed token and the JSON output do carry the token value.
const std::string kReset = "\x1b[0m";
// Planted in the token fixture and searched for in the output. It must stay distinct from all
// other fixture text, or the searches that expect to find nothing would match something harmless.
const std::string kSecret = "tok_9f8e7d-SECRET";

// ---------------------------------------------------------------------------------------------
// Fixtures

Me alice() {
  // The resources are given out of order on purpose: the description is expected to list
  // ai1-1-gpu, cpu, gpu. The storage is 2 to the power of 40 bytes, which reads as "1.0 TiB", and
  // the cast to 64 bits comes before the shift because shifting a 32-bit int by 40 is undefined.
  return {.name = "alice",
          .quotas = ProjectQuotas{.resources = {{"gpu", 8}, {"cpu", 64}, {"ai1-1-gpu", 2}},
                                  .storage = std::uint64_t{1} << 40},
          .role = role::Role::administrator,
          .tenant = "acme",
          .token_kind = token_kind::TokenKind::oauth,
          .trust_id = "tr-1"};
}

// One date is readable and the other is not, so both outcomes can be tested from one record. The
// user and username values differ, which would expose a mix-up of the two fields, and "hunter2" is
// the text that the secrets test searches for.
Registry registry() {
  return {.created_at = "2024-03-05T10:20:30Z",
          .id = "reg-1",
          .password = "hunter2",
          .updated_at = "not a date",
          .url = "registry.example.com/team",
          .user = "u-42",
          .username = "robot"};
}

// The two dates are the same instant, 12:20:30 at +02:00 being 10:20:30 in UTC, so both cells must
// read alike. The selector is left absent to give a "~" inside a spec that is present.
Token token() {
  return {.created_at = "2024-03-05T10:20:30Z",
          .id = "tok-1",
          .spec = TokenSpec{.label_selector = std::nullopt, .name = "ci", .role = role::Role::administrator},
          .status = TokenStatus{.value = kSecret, .version = 2},
          .updated_at = "2024-03-05T12:20:30+02:00"};
}

// The updated date has an offset and a fraction: 14:07:09.250 at +01:00 must appear as 13:07:09.
// The backup and eviction dates are expected back exactly as sent, unlike the created and updated
// ones.
NotebookBackup backup() {
  return {.id = "bk-1",
          .created_at = "2024-03-05T14:07:09Z",
          .updated_at = "2024-03-05T14:07:09.250+01:00",
          .backup_date = "2024-03-05T14:07:09Z",
          .comment = "before upgrade",
          .mount_path = "/home/jovyan/work",
          .eviction_date = "2024-04-04T14:07:09Z"};
}

// ---------------------------------------------------------------------------------------------
// Keys, default columns and widths

const std::vector<std::string> kResources = {"resources.cpu",
                                             "resources.ephemeral_storage",
                                             "resources.flavor",
                                             "resources.gpu",
                                             "resources.gpu_brand",
                                             "resources.gpu_memory",
                                             "resources.gpu_model",
                                             "resources.memory",
                                             "resources.private_network",
                                             "resources.public_network",
                                             "resources.flavor_count"};
// The keys that the list records have after "items". They are compared in sequence, so this order
// is part of the expectation.
const std::vector<std::string> kMetadata = {"metadata.current_page",   "metadata.page_count",
                                            "metadata.total",          "metadata.links.next",
                                            "metadata.filtered_count", "metadata.note"};

// Appends the parts in the order given and keeps duplicates; an empty part adds nothing. For the
// list records, one "items" key and the six metadata keys make seven.
std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One record type with what its table should look like. The type text serves as a label in failure
// messages and takes no part in the comparison.
struct Row {
  const char* type;
  // Computed while the table is being built, so the loop that follows has nothing left to do but
  // compare.
  Shape actual;
  // The complete key list in column order, with the fields of nested records written as dotted
  // keys.
  std::vector<std::string> headers;
  // Rows that state a width have to fill this place first, and they write {} for it. That yields
  // an absent optional, not an empty list, so it still means all columns.
  std::optional<std::vector<std::string>> defaults;  // absent: every column
  // Where stated, this is the length of the longest top-level label in a description, colon
  // included. "Token Kind:" gives 11 for Me, and "Lifetime Eviction Threshold:" gives 28 for the
  // retention policy.
  std::size_t width = 0;                             // 0: not stated
};

// A nested record is flattened into dotted keys, as quotas becomes quotas.resources and
// quotas.storage in Me. Maps and lists of records stay a single key, as resources and items do.
TEST(AccountView, KeysDefaultColumnsAndWidths) {
  // Shared by Token and RevealedToken, which states that revealing the value changes no column.
  const std::vector<std::string> token_keys = {"created_at",     "id",        "spec.label_selector",
                                               "spec.name",      "spec.role", "status.value",
                                               "status.version", "updated_at"};
  // Shared by the policy and by the request that updates it. The notebook request has the same
  // three names behind its own long prefix.
  const std::vector<std::string> policy = {"retained_number", "lifetime_eviction_threshold",
                                           "lifetime_in_days"};
  // Editor is the one row with a narrower default: three of its six keys. Rows that end after the
  // key list leave the width unchecked.
  const Row rows[] = {
      {"Me",
       shape<Me>(),
       {"name", "quotas.resources", "quotas.storage", "role", "tenant", "token_kind", "trust_id"},
       {},
       11},
      {"ProjectQuotas", shape<ProjectQuotas>(), {"resources", "storage"}, {}, 10},
      {"Project", shape<Project>(), {"id"}},
      {"ProjectConfig",
       shape<ProjectConfig>(),
       {"workload_max_exec_time_seconds", "node_selector_terms", "node_tolerations",
        "allowed_reserved_label_prefixes"}},
      {"Registry",
       shape<Registry>(),
       {"created_at", "id", "password", "updated_at", "url", "user", "username"}},
      {"RegistryList", shape<RegistryList>(), join({{"items"}, kMetadata})},
      {"RegistryUpdate", shape<RegistryUpdate>(), {"password", "url", "username"}},
      {"RegistryGetAllRequest", shape<RegistryGetAllRequest>(), {"page", "size"}},
      {"RegistryNewRequest",
       shape<RegistryNewRequest>(),
       {"registry.created_at", "registry.id", "registry.password", "registry.updated_at", "registry.url",
        "registry.user", "registry.username"}},
      {"RegistryGetRequest", shape<RegistryGetRequest>(), {"id"}},
      {"RegistryUpdateRequest",
       shape<RegistryUpdateRequest>(),
       {"id", "registry_update.password", "registry_update.url", "registry_update.username"}},
      {"RegistryDeleteRequest", shape<RegistryDeleteRequest>(), {"id"}},
      {"Token", shape<Token>(), token_keys, {}, 11},
      {"RevealedToken", shape<RevealedToken>(), token_keys, {}, 11},
      {"TokenSpec", shape<TokenSpec>(), {"label_selector", "name", "role"}, {}, 15},
      {"TokenStatus", shape<TokenStatus>(), {"value", "version"}, {}, 8},
      {"TokenList", shape<TokenList>(), join({{"items"}, kMetadata})},
      {"TokenGetAllRequest", shape<TokenGetAllRequest>(), {"page", "size"}},
      {"TokenNewRequest",
       shape<TokenNewRequest>(),
       {"token_spec.label_selector", "token_spec.name", "token_spec.role"}},
      {"TokenGetRequest", shape<TokenGetRequest>(), {"id"}},
      {"TokenDeleteRequest", shape<TokenDeleteRequest>(), {"id"}},
      {"TokenRenewRequest", shape<TokenRenewRequest>(), {"id"}},
      {"NotebookBackup",
       shape<NotebookBackup>(),
       {"id", "created_at", "updated_at", "backup_date", "comment", "mount_path", "eviction_date"},
       {},
       14},
      {"NotebookWorkspaceBackupRetentionPolicy",
       shape<NotebookWorkspaceBackupRetentionPolicy>(),
       policy,
       {},
       28},
      {"UpdateNotebookWorkspaceRetentionPolicyRequest",
       shape<UpdateNotebookWorkspaceRetentionPolicyRequest>(), policy},
      {"NotebookUpdateNotebookWorkspaceRetentionPolicyRequest",
       shape<NotebookUpdateNotebookWorkspaceRetentionPolicyRequest>(),
       {"id", "update_notebook_workspace_backup_retention_policy.retained_number",
        "update_notebook_workspace_backup_retention_policy.lifetime_eviction_threshold",
        "update_notebook_workspace_backup_retention_policy.lifetime_in_days"}},
      {"NotebookGetNotebookWorkspaceRetentionPolicyRequest",
       shape<NotebookGetNotebookWorkspaceRetentionPolicyRequest>(),
       {"id"}},
      {"NotebookSpec", shape<NotebookSpec>(),
       join({{"env.editor_id", "env.framework_id", "env.framework_version", "env_vars", "labels", "name"},
             kResources,
             {"shutdown", "ssh_public_keys", "timeout_auto_restart", "unsecure_http", "volumes",
              "quantum_resources.qpu_flavor_id"}})},
      {"NotebookSpecUpdate", shape<NotebookSpecUpdate>(),
       join({{"labels"},
             kResources,
             {"ssh_public_keys", "timeout_auto_restart", "unsecure_http", "volumes",
              "quantum_resources.qpu_flavor_id"}})},
      {"NotebookEnv", shape<NotebookEnv>(), {"editor_id", "framework_id", "framework_version"}},
      {"NotebookFramework",
       shape<NotebookFramework>(),
       {"description", "doc_url", "id", "logo_url", "name", "saved_paths", "versions"}},
      {"NotebookForkInfo", shape<NotebookForkInfo>(), {"name"}},
      {"Editor",
       shape<Editor>(),
       {"id", "name", "description", "doc_url", "logo_url", "probe_path"},
       std::vector<std::string>{"id", "name", "description"}},
      {"EditorList", shape<EditorList>(), join({{"items"}, kMetadata})},
      // The empty messages that scope an enumeration have no keys at all.
      {"TokenKind", shape<TokenKind>(), {}},
      {"Role", shape<Role>(), {}},
      {"NotebookState", shape<NotebookState>(), {}},
      {"NotebookStateForBackup", shape<NotebookStateForBackup>(), {}},
  };
  for (const auto& row : rows) {
    // Comparing whole vectors checks the order too, so moving a field within a record fails here.
    EXPECT_EQ(row.actual.headers, row.headers) << row.type;
    // With no defaults given, the expected default columns are the full key list. A type that
    // starts to hide a column by default must therefore state its defaults in the table.
    EXPECT_EQ(row.actual.default_headers, row.defaults.value_or(row.headers)) << row.type;
    // Without this test, rows that state no width would be compared with 0 and fail.
    if (row.width) {
      EXPECT_EQ(row.actual.width, row.width) << row.type;
    }
  }
  // Six keys before the resources, eleven resource keys and six after them make 23. The literal
  // total guards the expected list as well, since kResources is shared and a key missing there and
  // in the record would otherwise go unnoticed.
  EXPECT_EQ(shape<NotebookSpec>().headers.size(), 23u);
  // One key, eleven resource keys and five more make 17. The update lacks the three env keys,
  // env_vars, name and shutdown, which is the difference of six.
  EXPECT_EQ(shape<NotebookSpecUpdate>().headers.size(), 17u);
}

// An override replaces the whole heading, prefix included, so registry.id becomes "ID" while
// registry.user, which has none, becomes "REGISTRY.USER". The update record does not share the
// override, and its url keeps the prefix.
TEST(AccountView, Headings) {
  struct Case {
    std::string actual;
    std::string heading;
  };
  // The headings are computed here, and some keys such as "url.more" name no column at all: a
  // heading is worked out from the key text.
  const Case cases[] = {
      // No override in these records: the key in upper snake case, through nesting too.
      {heading<Me>("quotas.storage"), "QUOTAS.STORAGE"},
      {heading<Me>("trust_id"), "TRUST_ID"},
      {heading<Token>("spec.label_selector"), "SPEC.LABEL_SELECTOR"},
      {heading<NotebookBackup>("eviction_date"), "EVICTION_DATE"},
      // The registry's two overrides head every key below them, in a wrapping record too.
      {heading<Registry>("id"), "ID"},
      {heading<Registry>("url"), "URL"},
      {heading<Registry>("url.more"), "URL"},
      {heading<Registry>("user"), "USER"},
      {heading<RegistryNewRequest>("registry.id"), "ID"},
      {heading<RegistryNewRequest>("registry.url"), "URL"},
      {heading<RegistryNewRequest>("registry.user"), "REGISTRY.USER"},
      {heading<RegistryUpdateRequest>("registry_update.url"), "REGISTRY_UPDATE.URL"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.heading);
}

// ---------------------------------------------------------------------------------------------
// Cells

TEST(AccountView, Cells) {
  // Everything but the name keeps its default, which gives "~" for the quotas, "0" for the role
  // and "unknown" for the token kind.
  Me bare{.name = "bob"};
  Me odd_kind = alice();
  // The number 7 has no name in this enumeration, so the cell must fall back to the number itself.
  odd_kind.token_kind = static_cast<token_kind::TokenKind>(7);
  ProjectQuotas empty_quotas;
  // The selector terms are left out so that an empty list can be seen to give an empty cell. The
  // two tolerations and two prefixes show list values joined by a comma without a space.
  ProjectConfig config{.workload_max_exec_time_seconds = 3600,
                       .node_tolerations = {{.key = "gpu"}, {.key = "spot"}},
                       .allowed_reserved_label_prefixes = {"a/", "b/"}};
  // Neither spec nor status is present. Asking for "spec" then gives "~", while on a token that
  // has one it gives "field not found", because a nested record has no cell of its own.
  Token no_parts{.id = "tok-2"};
  // In an update the password is optional, and an absent one must read "~" and not as stars. The
  // cell thus tells whether the update touches the password, without telling what it is.
  RegistryUpdate url_only{.url = "r.example.com"};
  // The counterpart of the record above: a password that is set is masked as six stars, whatever
  // its length.
  RegistryUpdate with_password{.password = "p4ss"};
  UpdateNotebookWorkspaceRetentionPolicyRequest days_only{.lifetime_in_days = 30};
  // With the nested update absent, any key below it gives "~", even the made-up "nope", since
  // there is no record to look the name up in.
  NotebookUpdateNotebookWorkspaceRetentionPolicyRequest no_update{.id = "nb-1"};
  // With the nested update present, the rest of the key is looked up in it, so "nope" now gives
  // "field not found" and lifetime_in_days gives "30".
  NotebookUpdateNotebookWorkspaceRetentionPolicyRequest with_update{
      .id = "nb-1", .update_notebook_workspace_backup_retention_policy = days_only};
  // "yesterday" cannot be read as a date and must show as the start of 1970 instead of raising an
  // error or leaving the cell blank.
  NotebookBackup sparse{.id = "bk-2", .created_at = "yesterday"};
  // Two variables make it visible that a key is passed on to each element: "env_vars.name" gives
  // "A,B", while "env_vars" alone gives "field not found" twice.
  NotebookSpec spec{.env_vars = {{"A", "1"}, {"B", "2"}},
                    .labels = {{"team", "a"}},
                    .shutdown = shutdown_strategy::ShutdownStrategy::Restart};
  // One flag is set to false and the other to true. An explicit false must read "false", because
  // "~" means that the update leaves the flag alone.
  NotebookSpecUpdate flags_set{.timeout_auto_restart = false, .unsecure_http = true};
  Editor editor{.id = "jl", .name = "JupyterLab"};
  // The metadata is left absent, so metadata.total gives "~" even though the list has items.
  EditorList editors{.items = {{.name = "a"}, {.name = "b"}}};
  const std::string p = "update_notebook_workspace_backup_retention_policy.";

  struct Case {
    // Needed in failure messages because many cells share the same text, such as "~" or the stars,
    // and the text alone would not identify the row.
    const char* what;
    std::string actual;
    std::string cell;
  };
  const Case cases[] = {
      {"me name", to_field(alice(), "name"), "alice"},
      {"me quota map", to_field(alice(), "quotas.resources"), "todo"},
      {"me quota storage", to_field(alice(), "quotas.storage"), "1.0 TiB"},
      {"me quotas alone", to_field(alice(), "quotas"), "field not found"},
      {"me no quotas: map", to_field(bare, "quotas.resources"), "~"},
      {"me no quotas: storage", to_field(bare, "quotas.storage"), "~"},
      {"me role is its number", to_field(alice(), "role"), "3"},
      {"me role 0", to_field(bare, "role"), "0"},
      {"me token kind", to_field(alice(), "token_kind"), kReset + "oauth" + kReset},
      {"me token kind 0", to_field(bare, "token_kind"), kReset + "unknown" + kReset},
      {"me unnamed token kind", to_field(odd_kind, "token_kind"), kReset + "7" + kReset},
      {"me trust id", to_field(alice(), "trust_id"), "tr-1"},
      {"me unknown key", to_field(alice(), "email"), "field not found"},
      {"quotas empty map", to_field(empty_quotas, "resources"), "todo"},
      {"quotas zero storage", to_field(empty_quotas, "storage"), "0 B"},
      {"config time limit", to_field(config, "workload_max_exec_time_seconds"), "3600"},
      {"config no time limit", to_field(ProjectConfig{}, "workload_max_exec_time_seconds"), "~"},
      {"config no terms", to_field(config, "node_selector_terms"), ""},
      {"config tolerations by key", to_field(config, "node_tolerations.key"), "gpu,spot"},
      {"config prefixes", to_field(config, "allowed_reserved_label_prefixes"), "a/,b/"},

      {"registry date", to_field(registry(), "created_at"), "05-03-24 10:20:30"},
      {"registry unreadable date", to_field(registry(), "updated_at"), "01-01-70 00:00:00"},
      {"registry empty date", to_field(Registry{}, "created_at"), "01-01-70 00:00:00"},
      {"registry password", to_field(registry(), "password"), "******"},
      {"registry empty password", to_field(Registry{}, "password"), "******"},
      {"registry user", to_field(registry(), "user"), "u-42"},
      {"registry url", to_field(registry(), "url"), "registry.example.com/team"},
      {"new registry absent", to_field(RegistryNewRequest{}, "registry.url"), "~"},
      {"new registry password", to_field(RegistryNewRequest{registry()}, "registry.password"), "******"},
      {"update of the url only: password", to_field(url_only, "password"), "~"},
      {"update of the url only: username", to_field(url_only, "username"), "~"},
      {"update of the url only: url", to_field(url_only, "url"), "r.example.com"},
      {"update of the password", to_field(with_password, "password"), "******"},
      {"registry page", to_field(RegistryGetAllRequest{2, 50}, "page"), "2"},
      {"registry page size", to_field(RegistryGetAllRequest{2, 50}, "size"), "50"},

      {"token date", to_field(token(), "created_at"), "05-03-24 10:20:30"},
      {"token date with offset", to_field(token(), "updated_at"), "05-03-24 10:20:30"},
      {"token role", to_field(token(), "spec.role"), "3"},
      {"token without selector", to_field(token(), "spec.label_selector"), "~"},
      {"token value", to_field(token(), "status.value"), "******"},
      {"token version", to_field(token(), "status.version"), "2"},
      {"token spec alone", to_field(token(), "spec"), "field not found"},
      {"token without spec", to_field(no_parts, "spec"), "~"},
      {"token without status: value", to_field(no_parts, "status.value"), "~"},
      {"token without status: version", to_field(no_parts, "status.version"), "~"},
      {"token list values", to_field(TokenList{.items = {token(), token()}}, "items.status.value"),
       "******,******"},
      {"new token without spec", to_field(TokenNewRequest{}, "token_spec.role"), "~"},
      {"token page", to_field(TokenGetAllRequest{2, 50}, "page"), "2"},

      {"backup created", to_field(backup(), "created_at"), "05-03-24 14:07:09"},
      {"backup updated, offset and fraction", to_field(backup(), "updated_at"), "05-03-24 13:07:09"},
      {"backup unreadable date", to_field(sparse, "created_at"), "01-01-70 00:00:00"},
      {"backup date as sent", to_field(backup(), "backup_date"), "2024-03-05T14:07:09Z"},
      {"backup eviction as sent", to_field(backup(), "eviction_date"), "2024-04-04T14:07:09Z"},
      {"backup without comment", to_field(sparse, "comment"), "~"},
      {"backup without eviction", to_field(sparse, "eviction_date"), "~"},
      {"policy retained", to_field(NotebookWorkspaceBackupRetentionPolicy{7, 3, 30}, "retained_number"), "7"},
      {"policy threshold",
       to_field(NotebookWorkspaceBackupRetentionPolicy{7, 3, 30}, "lifetime_eviction_threshold"), "3"},
      {"policy days", to_field(NotebookWorkspaceBackupRetentionPolicy{7, 3, 30}, "lifetime_in_days"), "30"},
      {"policy update, days only: retained", to_field(days_only, "retained_number"), "~"},
      {"policy update, days only: days", to_field(days_only, "lifetime_in_days"), "30"},
      {"notebook request without update", to_field(no_update, p + "retained_number"), "~"},
      {"notebook request without update, no field", to_field(no_update, p + "nope"), "~"},
      {"notebook request with update, no field", to_field(with_update, p + "nope"), "field not found"},
      {"notebook request with update", to_field(with_update, p + "lifetime_in_days"), "30"},
      {"spec labels", to_field(spec, "labels"), "todo"},
      {"spec shutdown number", to_field(spec, "shutdown"), "2"},
      {"spec no shutdown", to_field(NotebookSpec{}, "shutdown"), "~"},
      {"spec no resources", to_field(spec, "resources.cpu"), "~"},
      {"spec no env", to_field(spec, "env.editor_id"), "~"},
      {"spec variable names", to_field(spec, "env_vars.name"), "A,B"},
      {"spec variables alone", to_field(spec, "env_vars"), "field not found,field not found"},
      {"spec no variables", to_field(NotebookSpec{}, "env_vars"), ""},
      {"spec no qpu", to_field(spec, "quantum_resources.qpu_flavor_id"), "~"},
      {"spec update flag unset", to_field(NotebookSpecUpdate{}, "timeout_auto_restart"), "~"},
      {"spec update flag false", to_field(flags_set, "timeout_auto_restart"), "false"},
      {"spec update flag true", to_field(flags_set, "unsecure_http"), "true"},
      {"editor without logo", to_field(editor, "logo_url"), "~"},
      {"editor names", to_field(editors, "items.name"), "a,b"},
      {"editors alone", to_field(editors, "items"), "field not found,field not found"},
      {"editors without metadata", to_field(editors, "metadata.total"), "~"},
      {"fork without name", to_field(NotebookForkInfo{}, "name"), "~"},

      {"scope message", to_field(TokenKind{}, "anything"), "field not found"},
      {"scope message, empty key", to_field(NotebookState{}, ""), "field not found"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.cell) << c.what;
}

// An enumeration viewed by itself gives its name in upper camel case, so SYNC_FAILED becomes
// "SyncFailed" and model_forge_operator becomes "ModelForgeOperator". Inside a record the same
// types look different: Me shows its role as a number and its token kind in lower case.
TEST(AccountView, EnumerationNames) {
  struct Case {
    std::string actual;
    std::string cell;
  };
  // Taking the value by copy makes decltype(value) the plain enumeration type, which is what
  // selects the right Describe. The key "any" names no field; the name of the value is expected
  // regardless.
  auto name = [](auto value) { return descriptor::Describe<decltype(value)>::to_field(value, "any"); };
  // A number without a name gives "Unknown" here, whereas the token kind cell of Me prints the
  // number.
  const Case cases[] = {
      {name(token_kind::TokenKind::UNKNOWN), "Unknown"},
      {name(token_kind::TokenKind::oauth), "Oauth"},
      {name(token_kind::TokenKind::app), "App"},
      {name(role::Role::model_forge_operator), "ModelForgeOperator"},
      {name(role::Role::quantum_reader), "QuantumReader"},
      {name(notebook_state::NotebookState::SYNC_FAILED), "SyncFailed"},
      {name(notebook_state::NotebookState::RESTARTING), "Restarting"},
      {name(static_cast<notebook_state::NotebookState>(1)), "Unknown"},  // no state is numbered 1
      {name(notebook_state_for_backup::NotebookStateForBackup::INACTIVE), "Inactive"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.cell);
}

// ---------------------------------------------------------------------------------------------
// Descriptions

TEST(AccountView, Descriptions) {
  // The tenant and trust id are filled because the description prints them. The absent quotas must
  // shrink to one "~" line instead of an indented block.
  Me bare{.name = "bob", .tenant = "acme", .trust_id = "tr-2"};
  // The updated and backup dates stay empty on purpose. The first is read as a date and shows as
  // 1970; the second is shown as sent, which leaves its label followed by spaces alone.
  NotebookBackup sparse{.id = "bk-2", .created_at = "yesterday", .mount_path = "/w"};
  struct Case {
    const char* what;
    std::string actual;
    std::string text;
  };
  // A description starts with a newline and pads its labels so that values line up one space after
  // the longest. For Me that is 11 + 1, so "Name:" is followed by seven spaces. A nested block is
  // indented by two and aligned on its own labels, which is why Storage lines up with "Resources:"
  // and not with "Token Kind:". The role has a cell but no line in the description of Me.
  const Case cases[] = {
      {"me with quotas", description(alice()),
       "\n"
       "Name:       alice\n"
       "Quotas:\n"
       "  Resources:\n"
       "    ai1-1-gpu: 2\n"
       "    cpu:       64\n"
       "    gpu:       8\n"
       "  Storage:   1.0 TiB\n"
       "Tenant:     acme\n"
       "Token Kind: " +
           kReset + "oauth" + kReset +
           "\n"
           "Trust Id:   tr-1\n"},
      {"me without quotas", description(bare),
       "\n"
       "Name:       bob\n"
       "Quotas:     ~\n"
       "Tenant:     acme\n"
       "Token Kind: " +
           kReset + "unknown" + kReset +
           "\n"
           "Trust Id:   tr-2\n"},
      {"quotas without resources", description(ProjectQuotas{}),
       "\n"
       "Resources: ~\n"
       "Storage:   0 B\n"},
      {"backup", description(backup()),
       "\n"
       "Id:            bk-1\n"
       "Created At:    05-03-24 14:07:09\n"
       "Updated At:    05-03-24 13:07:09\n"
       "Backup Date:   2024-03-05T14:07:09Z\n"
       "Comment:       before upgrade\n"
       "Mount Path:    /home/jovyan/work\n"
       "Eviction Date: 2024-04-04T14:07:09Z\n"},
      {"backup without comment or eviction", description(sparse),
       "\n"
       "Id:            bk-2\n"
       "Created At:    01-01-70 00:00:00\n"
       "Updated At:    01-01-70 00:00:00\n"
       "Backup Date:   \n"
       "Comment:       ~\n"
       "Mount Path:    /w\n"
       "Eviction Date: ~\n"},
      {"retention policy", description(NotebookWorkspaceBackupRetentionPolicy{7, 3, 30}),
       "\n"
       "Retained Number:             7\n"
       "Lifetime Eviction Threshold: 3\n"
       "Lifetime In Days:            30\n"},
      {"token", description(token()),
       "\n"
       "Created At: 05-03-24 10:20:30\n"
       "Id:         tok-1\n"
       "Spec:\n"
       "  Label Selector: ~\n"
       "  Name:           ci\n"
       "  Role:           3\n"
       "Status:\n"
       "  Value:   ******\n"
       "  Version: 2\n"
       "Updated At: 05-03-24 10:20:30\n"},
      {"token without spec or status", description(Token{.id = "tok-2"}),
       "\n"
       "Created At: 01-01-70 00:00:00\n"
       "Id:         tok-2\n"
       "Spec:       ~\n"
       "Status:     ~\n"
       "Updated At: 01-01-70 00:00:00\n"},
      {"revealed token", description(RevealedToken{token()}),
       "\n"
       "Created At: 05-03-24 10:20:30\n"
       "Id:         tok-1\n"
       "Spec:\n"
       "  Label Selector: ~\n"
       "  Name:           ci\n"
       "  Role:           3\n"
       "Status:\n"
       "  Value:   " +
           kSecret +
           "\n"
           "  Version: 2\n"
           "Updated At: 05-03-24 10:20:30\n"},
      // Rows only: the description is the one value of the empty key.
      {"registry", description(registry()), "field not found\n"},
      {"editor", description(Editor{.id = "jl"}), "field not found\n"},
  };
  // The text is compared whole, so padding, trailing spaces and the final newline all count.
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.text) << c.what;
}

// ---------------------------------------------------------------------------------------------
// Secrets

/// Every cell of the default row and the description of `value`, as one text.
template <class T>
std::string everything_shown(const T& value) {
  // Starts with the description because it is built apart from the cells and could show a secret
  // that they mask.
  std::string all = description(value);
  // The bar keeps neighbouring cells apart, so a match cannot be made up of the end of one and the
  // start of the next. For a list the key is "items" as a whole; the masking of
  // "items.status.value" is checked in the table of cells.
  for (const auto& key : descriptor::Describe<T>::headers()) all += "|" + to_field(value, key);
  return all;
}

// Two planted texts are searched for: the token value and the registry password. The same token is
// then used to show that the value is masked in the view and not removed from the record.
TEST(AccountView, SecretsShowOnlyInTheRevealedTokenAndInJson) {
  Token t = token();
  // Searching for a substring also catches a secret that appears inside a longer line, which
  // comparing single cells would not.
  EXPECT_EQ(everything_shown(t).find(kSecret), std::string::npos);
  // The status is shown on its own here, so the masking must hold without the token around it.
  EXPECT_EQ(everything_shown(TokenStatus{kSecret, 1}).find(kSecret), std::string::npos);
  EXPECT_EQ(everything_shown(TokenList{.items = {t}}).find(kSecret), std::string::npos);
  // The description of a registry is just "field not found", so it is the cells that matter in
  // this search.
  EXPECT_EQ(everything_shown(registry()).find("hunter2"), std::string::npos);
  // The same password one level down, reached by the key registry.password, must be masked as
  // well.
  EXPECT_EQ(everything_shown(RegistryNewRequest{registry()}).find("hunter2"), std::string::npos);
  // Here the password is an optional field inside an optional record, and it is set, so the cell
  // must show stars and not the text.
  EXPECT_EQ(everything_shown(RegistryUpdateRequest{.registry_update = RegistryUpdate{.password = "hunter2"}})
                .find("hunter2"),
            std::string::npos);

  // The revealed token shows the value and is otherwise the token, cell for cell.
  RevealedToken revealed{t};
  // Compared for equality, so the value must appear alone, without stars or other decoration.
  EXPECT_EQ(to_field(revealed, "status.value"), kSecret);
  // A token without a status has nothing to reveal, and that must read "~" just as it does in the
  // ordinary view.
  EXPECT_EQ(to_field(RevealedToken{Token{}}, "status.value"), "~");
  // Goes through the keys of Token, not those of RevealedToken, and skips the one cell that is
  // meant to differ. Seven of the eight keys are compared.
  for (const auto& key : descriptor::Describe<Token>::headers())
    if (key != "status.value") {
      EXPECT_EQ(to_field(revealed, key), to_field(t, key)) << key;
    }

  // JSON and YAML carry what the platform sent, and the revealed token writes exactly the token.
  auto json = json::to_json(t);
  // This must stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(json);
  EXPECT_NE(json->find(kSecret), std::string::npos);
  // Compares the complete results, so the wrapper may not add a level of nesting or a key of its
  // own.
  EXPECT_EQ(json::to_json(revealed), json);
  // The YAML text is compared between the two forms, so a difference in how the wrapper is written
  // would show here too.
  EXPECT_EQ(yaml::to_yaml(revealed), yaml::to_yaml(t));
}

}  // namespace
}  // namespace zembu_grpc::testing
