// A list command of a family that talks to the platform, the way such families are built: options
// bound with the shared output and paging helpers, the client built by the dispatcher and lent to
// the handler, and the listing printed as it arrives. The platform is a scripted page fetcher.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <CLI/App.hpp>
#include <cstdint>
#include <descriptor/describe.hpp>
#include <descriptor/record_impl.hpp>  // for the test record below
#include <expected>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>
#include <zembu/command/listing.hpp>
#include <zembu/config/context.hpp>
#include <zembu/dispatch.hpp>
#include <zembu/exit.hpp>
#include <zembu/opts/bind.hpp>
#include <zembu/opts/subcommand.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/model/utils.hpp>
#include <zembu_grpc/codec_impl.hpp>  // for the test record below

#include "argv.hpp"
#include "region.hpp"

namespace fixture {

/// One listed record of the scripted platform.
struct Run {
  std::string id;
  std::string name;

  static constexpr std::string_view type_name = "Run";
  static constexpr std::string_view package = "";
  static constexpr auto fields() {
    using zembu_grpc::field;
    return zembu_grpc::field_list(field<&Run::id>(0, "id"), field<&Run::name>(0, "name"));
  }
};

constexpr auto describe_view(const Run*) {
  using namespace descriptor::view;
  return descriptor::record<Run>(column<&Run::id>("id"), column<&Run::name>("name"));
}

}  // namespace fixture

namespace zembu::command::runs {
namespace {

using fixture::Run;
using zembu_common::ai::dez::DezClient;
using zembu_common::utils::secret::Secret;
using AiError = zembu_common::ai::error::Error;
using RunPage = zembu_common::model::utils::Page<Run>;

// ------------------------------------------------------------------------------------------------
// The platform

/// Pages of `per_page` runs named r-<n>; one page may fail, or throw as a broken fetcher would.
struct Platform {
  std::uint32_t page_count = 3;
  std::size_t per_page = 100;
  std::optional<std::uint32_t> failing_page;
  std::optional<std::uint32_t> throwing_page;

  std::mutex mutex;
  std::vector<std::string> requests;  // "page=<n|-> size=<n|-> token=<text|->", as asked

  std::expected<RunPage, AiError> list(const DezClient& client, std::optional<std::uint32_t> page,
                                       std::optional<std::uint32_t> size) {
    auto shown = [](const auto& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
    {
      std::lock_guard lock(mutex);
      requests.push_back(fmt::format("page={} size={} token={}", shown(page), shown(size),
                                     client.access_token ? client.access_token->expose() : "-"));
    }
    const std::uint32_t number = page.value_or(1);
    if (number == throwing_page) throw std::runtime_error("page " + std::to_string(number) + " threw");
    if (number == failing_page)
      return std::unexpected(AiError(AiError::Response{500, fmt::format("page {} is down", number)}));
    RunPage out{.metadata = {.current_page = number, .page_count = page_count}};
    for (std::size_t i = 0; i < size.value_or(per_page); ++i)
      out.items.push_back({fmt::format("r-{}", (number - 1) * per_page + i), "run"});
    return out;
  }
};

Platform& platform() {
  static Platform instance;
  return instance;
}

// ------------------------------------------------------------------------------------------------
// The family: options, binding and handler, as a platform family declares them

/// `runs list [-o OUTPUT] [-f FIELDS] [--page-size N] [--page-index N]`.
struct RunList {
  opts::utils::ListOutput output;
  opts::utils::PageParams page;
  bool operator==(const RunList&) const = default;
};
struct RunShim {
  std::variant<std::monostate, RunList> command;
  bool operator==(const RunShim&) const = default;
};

void add_run_commands(CLI::App& family, RunShim& shim) {
  opts::add_variant_command<RunList>(family, "list", "List runs", shim, [](CLI::App& app, RunList& r) {
    opts::utils::add_list_output(app, r.output);
    opts::utils::add_page_params(app, r.page);
  });
}

dispatch::Result run(const RunList& options, dispatch::Env&, const DezClient& client) {
  return print_listing(client, options.page, options.output.into_output(),
                       [](const DezClient& c, std::optional<std::uint32_t> page,
                          std::optional<std::uint32_t> size) { return platform().list(c, page, size); });
}

// ------------------------------------------------------------------------------------------------
// Running it

/// How many clients were built through counting_builder.
int built = 0;

std::expected<DezClient, zembu::Error> counting_builder(const config::Context& context) {
  ++built;
  return client::build_dez_client(context);
}

class ListCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zembu::testing::write_region_config(); }
  void SetUp() override {
    utils::ui::printer::set_no_color(true);
    auto& p = platform();
    p.page_count = 3;
    p.per_page = 100;
    p.failing_page.reset();
    p.throwing_page.reset();
    p.requests.clear();
    built = 0;
    auto context = config::Context::get();
    context->drop_app_token();
    context->logout(false);
  }
  void TearDown() override { utils::ui::printer::set_no_color(false); }

  /// Parses `args` under the family and runs the chosen command as the dispatcher runs a family
  /// that needs a client, holding the context store for the run with `token` as the run's token.
  static dispatch::Done run_command(const std::vector<std::string>& args,
                                    std::optional<std::string> token = "run-token",
                                    dispatch::ClientBuilder build = &client::build_dez_client) {
    auto shim = zembu::testing::parse_family(&add_run_commands, args);
    if (!shim) return std::unexpected(utils::error::Error::custom(shim.error()));
    auto context = config::Context::get();
    if (token) context->set_run_token(Secret::from(*token));
    dispatch::Env env{*context};
    return dispatch::run_family_with_client(
        *shim, env, [](const auto& r, dispatch::Env& e, const DezClient& c) { return run(r, e, c); }, build);
  }

  /// What run_command printed on standard output, and its error text ("ok" on success).
  static std::pair<std::string, std::string> printed(const std::vector<std::string>& args) {
    return zembu::testing::output_of([&] { return run_command(args); });
  }

  /// Runs `args` to the end of the process, through the exit path, standard output joined to
  /// standard error so that a death test sees both in the order they were written.
  static void run_to_exit(const std::vector<std::string>& args) {
    ::dup2(2, 1);
    unwrap_or_exit(run_command(args));
  }
};

// A table of 100 rows, as a death test's pattern.
constexpr std::string_view kTable = "ID +NAME\n(r-[0-9]+ +run\n){100}";

// A listing that fails on its third page, run to the exit: the tables of the first two pages are
// out, then the platform's error, and the exit code is 1.
TEST_F(ListCommand, FailureOnTheThirdPageKeepsThePrintedTablesAndExitsWithOne) {
  platform().failing_page = 3;
  // The exit path runs the static destructors, which remove the test home: the child gets a process
  // and home of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_to_exit({"list"}), ::testing::ExitedWithCode(1),
              fmt::format("(^|\n){0}{0}\nModel Forge error: request error: 500: page 3 is down\n\n"
                          "To print the full logs of this command:\n> zembu debug [0-9]+\n$",
                          kTable));
}

// A fetch that throws is no end of the listing: the program stops rather than report success, the
// table printed before staying.
TEST_F(ListCommand, AFetchThatThrowsFailsTheCommand) {
  platform().throwing_page = 2;
  EXPECT_EXIT(run_to_exit({"list"}), ::testing::ExitedWithCode(101),
              fmt::format("^{}Unexpected error: background task failed: page 2 threw\n$", kTable));
}

TEST_F(ListCommand, PagingOptionsChooseOnePageOrTheWholeListing) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> requests;
    std::string out;
    std::string error = "ok";
  };
  platform().per_page = 2;
  platform().page_count = 2;
  const std::string all = R"([{"id":"r-0","name":"run"},{"id":"r-1","name":"run"},)"
                          R"({"id":"r-2","name":"run"},{"id":"r-3","name":"run"}])"
                          "\n";
  const std::vector<Case> cases = {
      {{"list", "-o", "json"}, {"page=1 size=- token=run-token", "page=2 size=- token=run-token"}, all},
      {{"list", "-o", "json", "--page-index", "2"},
       {"page=2 size=- token=run-token"},
       R"([{"id":"r-2","name":"run"},{"id":"r-3","name":"run"}])"
       "\n"},
      {{"list", "--page-size", "1", "-f", "name,id"},
       {"page=- size=1 token=run-token"},
       "NAME ID\nrun  r-0\n"},
      {{"list", "-o", "yaml"},
       {"page=1 size=- token=run-token", "page=2 size=- token=run-token"},
       "- id: r-0\n  name: run\n- id: r-1\n  name: run\n- id: r-2\n  name: run\n- id: r-3\n  name: run\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    platform().requests.clear();
    auto [out, error] = printed(c.args);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(platform().requests, c.requests);
  }
}

// JSON and YAML are one document: a listing that fails part way prints none of it.
TEST_F(ListCommand, DocumentsOfAFailedListingAreNotPrinted) {
  platform().failing_page = 2;
  for (const char* form : {"json", "yaml"}) {
    auto [out, error] = printed({"list", "-o", form});
    EXPECT_EQ(out, "") << form;
    EXPECT_EQ(error, "Model Forge error: request error: 500: page 2 is down") << form;
  }
  // One page asked for and refused: the same error, nothing printed.
  auto [out, error] = printed({"list", "--page-index", "2"});
  EXPECT_EQ(out, "");
  EXPECT_EQ(error, "Model Forge error: request error: 500: page 2 is down");
}

TEST_F(ListCommand, TheClientIsBuiltOnceAndEveryPageUsesIt) {
  auto [out, error] = zembu::testing::output_of([] {
    return run_command({"list", "-o", "yaml"}, "run-token", &counting_builder);
  });
  ASSERT_EQ(error, "ok");
  EXPECT_EQ(built, 1);
  EXPECT_THAT(platform().requests,
              ::testing::ElementsAre("page=1 size=- token=run-token", "page=2 size=- token=run-token",
                                     "page=3 size=- token=run-token"));
}

// Construction fails on an expired stored token: its own text, without the command layer's
// prefix, and the handler never runs.
TEST_F(ListCommand, AFailedConstructionIsTheCommandsErrorAsItReportsIt) {
  config::Context::get()->set_access_token(Secret::from(zembu::testing::token_expiring_in(-60)));
  auto [out, error] = zembu::testing::output_of([] { return run_command({"list"}, std::nullopt); });
  EXPECT_EQ(error, "expired token");
  EXPECT_EQ(out, "");
  EXPECT_THAT(platform().requests, ::testing::IsEmpty());
}

}  // namespace
}  // namespace zembu::command::runs
