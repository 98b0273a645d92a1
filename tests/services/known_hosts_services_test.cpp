// ~/.ssh/known_hosts as the SSH library would never finish reading it: linked to a device that never
// ends, to a file of /proc that reports no size, a sparse file of 8 GiB, a FIFO. A download from a
// store of the git peers over SSH, with little memory (a 2 GiB address space), must end at once with
// a plain failure naming the file, before anything connects; linked to /dev/null, it is an empty
// file, and the host is not known; the file as the peers' fixture wrote it still lets the download
// through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "store_cli.hpp"

namespace zembu::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class KnownHosts : public StoreCliTest {
 protected:
  void SetUp() override {
    StoreCliTest::SetUp();
    address_space_limit_ = std::uint64_t{2} << 30;
  }
};

TEST_F(KnownHosts, AFileTheSshLibraryWouldNeverFinishReadingIsAPlainFailureNamingIt) {
  const fs::path known_hosts = home_.path() / ".ssh" / "known_hosts";
  const fs::path kept = home_.path() / "known_hosts.kept";
  fs::rename(known_hosts, kept);
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;  // "": the file is read, and knows no host
  };
  const Case cases[] = {
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", known_hosts); }, "larger than 16 MiB"},
      {"a link to /proc/self/pagemap", [&] { fs::create_symlink("/proc/self/pagemap", known_hosts); },
       "larger than 16 MiB"},
      {"a sparse file of 8 GiB",
       [&] {
         write_file(known_hosts, "");
         fs::resize_file(known_hosts, std::uintmax_t{8} << 30);
       },
       "larger than 16 MiB"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(known_hosts.c_str(), 0600), 0); }, "it would wait for input"},
      // The usual way to keep no host keys: read as the empty file it is, which knows no host.
      {"a link to /dev/null", [&] { fs::create_symlink("/dev/null", known_hosts); }, ""},
  };
  const Store store = git_store("ssh");
  hand_out(store);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const auto start = std::chrono::steady_clock::now();
    Output down;
    try {
      down = zembu_in(work(), {"data", "download", store.alias, "main", "copy" + std::to_string(n++)});
    } catch (const std::runtime_error& hung) {
      ADD_FAILURE() << hung.what();
    }
    // A file never finished would be read for ever; a loaded machine takes its time to start the
    // program and the peers' SSH server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(down.code, 1) << down.err;
    // The failure line shows the store's failure in its debug form, the file's name quoted there.
    if (c.reason.empty()) {
      EXPECT_THAT(down.err, HasSubstr(") is not known: after checking its fingerprint, add its line to "));
      EXPECT_THAT(down.err, Not(HasSubstr("the known hosts file ")));
    } else {
      EXPECT_THAT(down.err, HasSubstr("the known hosts file "));
      EXPECT_THAT(down.err, HasSubstr(known_hosts.string()));
      EXPECT_THAT(down.err, HasSubstr("cannot be read: " + c.reason));
    }
    EXPECT_THAT(down.err, Not(HasSubstr("terminate called")));
    fs::remove(known_hosts);
  }
  fs::rename(kept, known_hosts);
  const Output down = zembu_in(work(), {"data", "download", store.alias, "main", "copy"});
  EXPECT_EQ(down.code, 0) << down.err;
}

}  // namespace
}  // namespace zembu::e2e
