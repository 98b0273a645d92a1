// The texts the exit path prints for the command layer's errors and the program's error: fixed
// messages, fixed prefixes that add up when errors nest, and the kinds that show their inner text
// alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <zembu/error.hpp>
#include <zembu/utils/error.hpp>
#include <zembu/utils/ui/output.hpp>

namespace zembu {
namespace {

using utils::error::DataStoreKind;
using CommandError = utils::error::Error;
namespace ai = zembu_common::ai::error;
using DataError = zembu_common::data::error::Error;
using LocalFileError = zembu_common::utils::local_file::Error;

// Builds error values by hand, wraps them as the layers above would, and compares the resulting
// text() or debug() with exact strings. The longer lists are tables of pairs, an error and its
// expected text, which a loop walks at the end of the test. The path-and-reason failure made here
// goes through both wrappers: inside a command error it reads "Config error: IO error: ...", and
// put straight into the program's error it reads "IO error: ...". No handler runs and nothing is
// read from disk, so the path need not exist.
config::Error context_io() {
  return config::Error{config::Error::Io{"/home/u/.config/zembu/context.json", "Permission denied"}};
}

// Nested errors show how prefixes add up from the outside in: the config row puts "Config error: "
// before "IO error: ", then the path, then the reason. An empty region list still leaves the
// sentence ending in "among: " with its trailing space. The ENOENT row takes its wording from the
// system's own error category, so that text belongs to the platform and not to this program.
TEST(CommandError, Texts) {
  const std::pair<CommandError, std::string> cases[] = {
      {CommandError::custom("as it is"), "as it is"},
      {CommandError::InvalidSwiftRegion{"x", {"a", "b"}},
       "Bad region code given: x. Expected one among: a, b"},
      {CommandError::InvalidSwiftRegion{"x", {}}, "Bad region code given: x. Expected one among: "},
      {CommandError::InvalidSwiftContainerUrl{"u"}, "u is not a valid swift container URL"},
      {CommandError::UserInput{}, "Invalid user input"},
      {CommandError(context_io()),
       "Config error: IO error: /home/u/.config/zembu/context.json: Permission denied"},
      {CommandError(DataError::NetworkError{"gone"}), "Data API error: Network error: gone"},
      {CommandError::oauth2("invalid_grant: bad password"), "OAuth2 error: invalid_grant: bad password"},
      {CommandError(std::error_code(ENOENT, std::system_category())), "IO error: No such file or directory"},
      {CommandError::Request{{"timed out"}}, "Request error: timed out"},
      {CommandError::Zip{"InvalidArchive(\"no end\")"}, "Unzip binary error: InvalidArchive(\"no end\")"},
      {CommandError(zembu_common::config::Error{zembu_common::config::Error::ConfigNameNotFound{{"KTA"}}}),
       "Config error: Unable to find any config with name: KTA"},
      {CommandError(LocalFileError{LocalFileError::UnableToComputeSegmentHash{}}),
       "Local file error: unable to compute segment hash"},
      {CommandError(ai::Error(ai::Error::TokenExpired{})), "Model Forge error: expired token"},
      {CommandError(ai::JsonError("expected value", 1, 2)),
       "Serialization error: expected value at line 1 column 2"},
      {CommandError::MissingArgument{"name"}, "Missing argument: name"},
      {CommandError::UnsupportedDataStoreType{"d", DataStoreKind::Git},
       "Unsupported data store type for data store d (Git)"},
      {CommandError::UnsupportedDataStoreType{"e", DataStoreKind::Unknown},
       "Unsupported data store type for data store e (Unknown)"},
      {CommandError::DialogueError{"IO error: not a terminal"}, "Dialogue error: IO error: not a terminal"},
  };
  // A mismatch also prints debug(), which names the row that failed when the text alone does not.
  // EXPECT_EQ lets the loop go on, so one run reports every wrong row.
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text) << error.debug();
}

// Failed transfer items show the debug form, so the data error's own form must come through whole.
TEST(CommandError, DataErrorDebugHoldsTheDataErrorsForm) {
  // A kind without fields is written as its bare name inside the wrapper's parentheses.
  EXPECT_EQ(CommandError(DataError::ObjectNotFound{}).debug(), "DataApi(ObjectNotFound)");
  // A kind with fields lists them by name, strings quoted and the number 413 bare. The two raw
  // literals join into one line, so the space after "413," at the end of the first is part of the
  // expected text.
  EXPECT_EQ(CommandError(DataError::RequestError{"PUT", "https://s/c/o", 413, "too big"}).debug(),
            R"(DataApi(RequestError { method: "PUT", url: "https://s/c/o", response_code: 413, )"
            R"(response_body: "too big" }))");
}

// A prompt failure's kind decides what happens to its message. UserInput has an empty message here
// and gets the fixed text, Custom passes its message through unchanged, and Dialogue puts
// "Dialogue error: " in front, which adds up with the "IO error: " already in the message.
TEST(CommandError, FromPromptAndPrintFailures) {
  using utils::ui::printer::PrintError;
  using utils::ui::printer::PromptError;
  EXPECT_EQ(CommandError(PromptError{PromptError::Kind::UserInput, {}}).text(), "Invalid user input");
  EXPECT_EQ(CommandError(PromptError{PromptError::Kind::Custom, "Operation cancelled by user"}).text(),
            "Operation cancelled by user");
  EXPECT_EQ(CommandError(PromptError{PromptError::Kind::Dialogue, "IO error: not a terminal"}).text(),
            "Dialogue error: IO error: not a terminal");
  // A table that could not be written is an IO error; a JSON or YAML writer keeps its own text.
  EXPECT_EQ(CommandError(PrintError::io(std::error_code(ENOSPC, std::system_category()))).text(),
            "IO error: No space left on device");
  EXPECT_EQ(CommandError(PrintError::custom("Invalid variant 7")).text(), "Invalid variant 7");
}

TEST(ProgramError, ShowsInnerTextsWithoutTheCommandLayersPrefixes) {
  // Error without a qualifier is the program's own type here, while CommandError is the alias for
  // the command layer's. Wrapping a command error adds nothing, so its "Config error: " or "Model
  // Forge error: " stays; the same inner error given directly has no such prefix. Request is the
  // row that has a prefix of its own at this level.
  const std::pair<Error, std::string> cases[] = {
      // The same failures as above, met outside a command handler.
      {Error(context_io()), "IO error: /home/u/.config/zembu/context.json: Permission denied"},
      {Error(ai::Error(ai::Error::TokenExpired{})), "expired token"},
      // A handler's failure keeps its own prefix.
      {Error(CommandError(context_io())),
       "Config error: IO error: /home/u/.config/zembu/context.json: Permission denied"},
      {Error(CommandError(ai::Error(ai::Error::NotAuthenticated{}))), "Model Forge error: not authenticated"},
      {Error(Error::Request{{"connection refused"}}), "Request error: connection refused"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text) << error.debug();
}

}  // namespace
}  // namespace zembu
