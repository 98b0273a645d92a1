// The files the git library opens and reads by itself, met by downloads from stores of the git
// peers through the built program.
//
// A git configuration, attributes or ignore file of the user that reading would wait on (a FIFO) or
// never finish (a huge sparse file, a link to a device without end), found where the library looks
// or where the configuration names it, ends the download at once with a plain failure naming the
// file, whether the store's working copy is still to be cloned or already there; such a file linked
// to /dev/null reads as empty and lets the download through.
//
// The certificate authorities' file (SSL_CERT_FILE) is read over HTTPS only: one that names no
// regular file, or one the library would load whole past its bound, refuses a download over HTTPS,
// naming it, and stops none over SSH or from a folder of this machine.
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

class GitLibraryFiles : public StoreCliTest {
 protected:
  void SetUp() override {
    StoreCliTest::SetUp();
    address_space_limit_ = std::uint64_t{2} << 30;
  }

  /// `data download <store> main <folder>`, bounded in time: a program that hangs fails the test
  /// (the runner kills it once it stays silent) instead of holding it.
  Output download(const Store& store, const std::string& folder) {
    const auto start = std::chrono::steady_clock::now();
    Output down{.code = -2};
    try {
      down = zembu_in(work(), {"data", "download", store.alias, "main", folder});
    } catch (const std::runtime_error& hung) {
      ADD_FAILURE() << hung.what();
    }
    // A download that waits on a file would wait for ever; a loaded machine takes its time to start
    // the program and the peers' servers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_THAT(down.err, Not(HasSubstr("terminate called")));
    return down;
  }
};

void fifo(const fs::path& path) {
  fs::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

void link_to(const fs::path& path, const fs::path& target) {
  fs::create_directories(path.parent_path());
  fs::create_symlink(target, path);
}

TEST_F(GitLibraryFiles, AGitFileTheLibraryWouldNeverFinishReadingFailsTheDownloadNamingIt) {
  const fs::path home = home_.path();
  const fs::path gitconfig = home / ".gitconfig";
  const fs::path xdg = home / ".config" / "git";
  struct Case {
    const char* name;
    std::function<void()> make;
    fs::path file;       // the file named
    std::string what;    // "": the download goes through
    std::string reason;  // why it cannot be read
  };
  const std::string waits = "it would wait for input", endless = "larger than 16 MiB";
  const Case cases[] = {
      {"a FIFO as ~/.gitconfig", [&] { fifo(gitconfig); }, gitconfig, "git configuration file", waits},
      {"a FIFO as ~/.config/git/config", [&] { fifo(xdg / "config"); }, xdg / "config",
       "git configuration file", waits},
      {"a FIFO as ~/.config/git/attributes", [&] { fifo(xdg / "attributes"); }, xdg / "attributes",
       "git attributes file", waits},
      {"a FIFO as ~/.config/git/ignore", [&] { fifo(xdg / "ignore"); }, xdg / "ignore", "git ignore file",
       waits},
      {"a sparse file of 8 GiB as ~/.gitconfig",
       [&] {
         write_file(gitconfig, "");
         fs::resize_file(gitconfig, std::uintmax_t{8} << 30);
       },
       gitconfig, "git configuration file", endless},
      {"~/.config/git/attributes linked to /dev/zero", [&] { link_to(xdg / "attributes", "/dev/zero"); },
       xdg / "attributes", "git attributes file", endless},
      {"a FIFO that ~/.gitconfig includes",
       [&] {
         write_file(gitconfig,
                    "[user]\n\tname = someone\n[include]\n\tpath = \"more/included\" ; a comment\n");
         fifo(home / "more" / "included");
       },
       home / "more" / "included", "git configuration file", waits},
      // The git library joins a line ending in a backslash with the next one that holds anything.
      {"a FIFO that ~/.gitconfig includes by a path going on over two lines",
       [&] {
         write_file(gitconfig, "[include]\n\tpath = more/incl\\\n\n# between\nuded\n");
         fifo(home / "more" / "included");
       },
       home / "more" / "included", "git configuration file", waits},
      {"a FIFO that ~/.gitconfig names as core.attributesFile",
       [&] {
         write_file(gitconfig, "[core]\n\tattributesFile = ~/attributes.fifo\n");
         fifo(home / "attributes.fifo");
       },
       home / "attributes.fifo", "git attributes file", waits},
      {"a folder as ~/.gitconfig", [&] { fs::create_directories(gitconfig); }, gitconfig,
       "git configuration file", "it is a folder"},
      // The usual way to keep none: read as the empty files they are.
      {"~/.gitconfig linked to /dev/null", [&] { link_to(gitconfig, "/dev/null"); }, gitconfig, "", ""},
      {"~/.config/git/attributes linked to /dev/null", [&] { link_to(xdg / "attributes", "/dev/null"); },
       xdg / "attributes", "", ""},
  };
  // A working copy already made: the road of every command after the first.
  const Store cloned = git_store("file", "cloned");
  hand_out(cloned);
  ASSERT_EQ(download(cloned, "first").code, 0);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A store not yet cloned: the road of the first command.
    const Store fresh = git_store("file", "fresh" + std::to_string(n));
    hand_out(fresh);
    c.make();
    for (const Store* store : {&fresh, &cloned}) {
      SCOPED_TRACE(store->alias);
      const Output down = download(*store, "copy" + std::to_string(n++));
      if (c.what.empty()) {
        EXPECT_EQ(down.code, 0) << down.err;
        EXPECT_TRUE(fs::exists(work() / ("copy" + std::to_string(n - 1)) / "README.md")) << down.err;
        continue;
      }
      EXPECT_EQ(down.code, 1) << down.err;
      EXPECT_THAT(down.err, HasSubstr("the " + c.what + " "));
      EXPECT_THAT(down.err, HasSubstr(c.file.string()));
      EXPECT_THAT(down.err, HasSubstr("cannot be read: " + c.reason));
    }
    fs::remove_all(xdg);
    fs::remove_all(gitconfig);
    fs::remove_all(home / "more");
    fs::remove(home / "attributes.fifo");
  }
  ASSERT_EQ(download(cloned, "last").code, 0);
}

TEST_F(GitLibraryFiles, TheAuthoritiesFileIsReadOnlyByADownloadOverHttps) {
  const fs::path fifo_file = home_.path() / "authorities.pem";
  fifo(fifo_file);
  const fs::path sparse = home_.path() / "sparse.pem";
  write_file(sparse, "");
  fs::resize_file(sparse, std::uintmax_t{8} << 30);
  struct Case {
    std::string transport;
    fs::path bundle;
    std::string refusal;  // "": the download goes through
  };
  const std::string named = "the certificate authorities' file ";
  const Case cases[] = {
      {"ssh", "/dev/null", ""},
      {"ssh", fifo_file, ""},
      {"file", "/dev/null", ""},
      {"file", fifo_file, ""},
      {"https", "/dev/null", "(SSL_CERT_FILE) is a device, not a regular file"},
      {"https", fifo_file, "(SSL_CERT_FILE) is a FIFO, not a regular file"},
      {"ssh", sparse, ""},
      {"https", sparse, "(SSL_CERT_FILE) is larger than 16 MiB"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transport + " " + c.bundle.string());
    const Store store = git_store(c.transport, "store" + std::to_string(n));
    hand_out(store);
    home_.set_env("SSL_CERT_FILE", c.bundle.string());
    const std::string folder = "copy" + std::to_string(n++);
    const Output down = download(store, folder);
    if (c.refusal.empty()) {
      EXPECT_EQ(down.code, 0) << down.err;
      EXPECT_TRUE(fs::exists(work() / folder / "README.md")) << down.err;
    } else {
      EXPECT_EQ(down.code, 1) << down.err;
      EXPECT_THAT(down.err, HasSubstr(named));
      EXPECT_THAT(down.err, HasSubstr(c.bundle.string()));
      EXPECT_THAT(down.err, HasSubstr(c.refusal));
    }
  }
}

// A store's own attributes or ignore file committed as a symbolic link: once in the working copy,
// the git library would read what it leads to, outside the copy, for every file checked out after it
// and every later status. Such a link is never checked out: the download fails at once naming it.
// Any other link is checked out as the link it is.
TEST_F(GitLibraryFiles, AStoresOwnAttributesOrIgnoreFileLinkedOutOfTheCopyIsNeverFollowed) {
  const fs::path fifo_file = home_.path() / "outside.fifo";
  fifo(fifo_file);
  struct Case {
    std::string file;  // in the store, linked to the FIFO
    std::string what;  // "": the download goes through
  };
  const Case cases[] = {{".gitattributes", "attributes"},
                        {".gitignore", "ignore"},
                        {"sub/.gitattributes", "attributes"},
                        {"sub/.gitignore", "ignore"},
                        {"sub/notes.txt", ""}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Store store = git_store("file", "linked" + std::to_string(n));
    hand_out(store);
    // A copy made before the link came: the road of every command after the first.
    const std::string before = "before" + std::to_string(n);
    ASSERT_EQ(download(store, before).code, 0);
    const fs::path maker = work() / ("maker" + std::to_string(n));
    ASSERT_EQ(git({"clone", "-q", store.repository.string(), maker.string()}).code, 0);
    write_file(maker / "sub" / "kept.txt", "kept\n");
    link_to(maker / c.file, fifo_file);
    ASSERT_EQ(git({"-C", maker.string(), "add", "-A"}).code, 0);
    ASSERT_EQ(git({"-C", maker.string(), "-c", "user.name=me", "-c", "user.email=m@example.invalid", "commit",
                   "-q", "-m", "linked"})
                  .code,
              0);
    ASSERT_EQ(git({"-C", maker.string(), "push", "-q", "origin", "HEAD:main"}).code, 0);
    for (const std::string& folder : {before, "copy" + std::to_string(n++)}) {
      SCOPED_TRACE(folder);
      const Output down = download(store, folder);
      if (c.what.empty()) {
        EXPECT_EQ(down.code, 0) << down.err;
        EXPECT_TRUE(fs::is_symlink(work() / folder / c.file)) << down.err;
        continue;
      }
      EXPECT_EQ(down.code, 1) << down.err;
      EXPECT_THAT(down.err,
                  HasSubstr("the git " + c.what + " file " + c.file + " of the store is a symbolic link"));
      EXPECT_FALSE(fs::exists(fs::symlink_status(work() / folder / c.file))) << down.err;
    }
  }
}

}  // namespace
}  // namespace zembu::e2e
