// The shared libraries the built program needs, as its dynamic section names them, fixed here: a
// change of the program's dependencies edits this list on purpose. Two rules hold whatever the list
// says. The C++ runtime is linked into the program from its archives, so no C++ shared library may
// be needed beside it (two C++ runtimes in one process). libcurl is opened at the first HTTP
// request, never linked: the program defines libcurl's function names itself, and a linked libcurl
// would take their place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"

namespace zembu::e2e {
namespace {

/// The NEEDED entries of the built program, sorted.
std::vector<std::string> needed_libraries() {
  const Output run = run_program({READELF_PROGRAM, "-d", ZEMBU_BINARY}, {{"LC_ALL", "C"}});
  EXPECT_EQ(run.code, 0) << run.err;
  std::vector<std::string> needed;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    const auto open = line.find('[');
    const auto close = line.find(']', open);
    if (open != std::string::npos && close != std::string::npos)
      needed.push_back(line.substr(open + 1, close - open - 1));
  }
  std::ranges::sort(needed);
  return needed;
}

TEST(NeededLibraries, NoLinkedLibcurlAndNoSharedCppRuntime) {
  const std::vector<std::string> needed = needed_libraries();
  ASSERT_FALSE(needed.empty());
  for (const std::string& library : needed) {
    SCOPED_TRACE(library);
    EXPECT_FALSE(library.starts_with("libcurl")) << "libcurl is opened when first used, never linked";
#if ZEMBU_DEFAULT_LINKING
    EXPECT_FALSE(library.starts_with("libstdc++") || library.starts_with("libc++"))
        << "the C++ runtime is linked in from its archives";
#endif
  }
#if ZEMBU_DEFAULT_LINKING
  // Sorted. The system's C library and loader, the maths library, and the libraries not linked in
  // from archives: TLS and digests, zlib, UUIDs, Markdown, and the SSH and GSSAPI libraries git
  // needs.
  EXPECT_THAT(needed, ::testing::ElementsAre("ld-linux-x86-64.so.2", "libc.so.6", "libcmark.so.0.30.2",
                                             "libcrypto.so.3", "libgssapi_krb5.so.2", "libm.so.6",
                                             "libssh2.so.1", "libssl.so.3", "libuuid.so.1", "libz.so.1"));
#endif
}

}  // namespace
}  // namespace zembu::e2e
