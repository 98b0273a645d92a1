/*
 * Compares sha1 with the sha1sum program, which reads each input from a scratch file through a
 * shell, and then with one fixed digest. The program has to be installed where the shell finds it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <zembu_common/utils/util.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::utils::util {
namespace {

/// The digest the sha1sum program gives of `bytes`, written to a file first.
std::string sha1sum(const std::filesystem::path& file, const std::string& bytes) {
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file before
  // the shell opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  FILE* pipe = ::popen(("sha1sum < '" + file.string() + "'").c_str(), "r");
  if (!pipe) return "sha1sum did not start";
  std::array<char, 41> digest{};
  // The 40 hex digits come first in the output; the name after them is not read.
  const std::size_t read = std::fread(digest.data(), 1, 40, pipe);
  ::pclose(pipe);
  return std::string(digest.data(), read);
}

TEST(Sha1, GivesTheDigestOfTheSha1sumProgram) {
  const zembu::testing::ScratchDir dir("zembu-sha1");
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  // The long input fills 15625 blocks of 64 bytes and leaves 3 bytes over.
  const std::string inputs[] = {
      "",
      "abc",
      "https://git.example.com/team/repo.git",
      "caf\xC3\xA9 \xE2\x84\xAA",
      all_bytes,
      std::string(1'000'003, 'x'),
  };
  for (const std::string& input : inputs) {
    const std::string digest = sha1(input);
    EXPECT_EQ(digest, sha1sum(dir.path() / "input", input)) << input.size() << " bytes";
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
  }
  // Known answer, independent of the program.
  EXPECT_EQ(sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

}  // namespace
}  // namespace zembu_common::utils::util
