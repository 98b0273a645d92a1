// The host-key check against known-hosts files written and hashed by OpenSSH's own ssh-keygen.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <string>
#include <vector>
#include <zembu_common/data/git/known_hosts.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::data::git::known_hosts {
namespace {

using zembu::testing::TempFolderTest;

// One generated key in the three forms the tests need: `line` goes into the known-hosts texts,
// `raw` is handed to the check as what the server shows, and `fingerprint` is ssh-keygen's own
// answer to compare ours with.
struct HostKey {
  std::string line;  // "ssh-ed25519 AAAA…", as a known-hosts line holds it after the host
  std::string raw;   // the key blob the server shows
  std::string fingerprint;
};

class KnownHostsTest : public TempFolderTest {
 protected:
  /// A new ed25519 key made by ssh-keygen, with the fingerprint ssh-keygen prints for it.
  HostKey make_key(const std::string& name) {
    const auto key = root_ / name;
    // `-N` gives the passphrase on the command line, so ssh-keygen never waits at a prompt for
    // one.
    EXPECT_TRUE(run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key.string()}));
    std::string pub = read(key.string() + ".pub");
    // The .pub file reads "type base64 comment". The base64 lies between the first two spaces, and
    // cutting at the second also keeps the comment out of `line`.
    const std::size_t type_end = pub.find(' '), key_end = pub.find(' ', type_end + 1);
    const std::string b64 = pub.substr(type_end + 1, key_end - type_end - 1);
    std::string raw(b64.size(), '\0');
    // EVP_DecodeBlock writes three bytes for each four characters, so a buffer as long as the
    // base64 is more than large enough.
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                        reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    // The decoder counts padding as zero bytes, so each '=' takes one byte off. An ed25519 blob is
    // 4+11+4+32 = 51 bytes, which is 68 characters without padding, so nothing is taken off for
    // it.
    raw.resize(static_cast<std::size_t>(n) -
               static_cast<std::size_t>(std::count(b64.end() - 2, b64.end(), '=')));
    const auto printed = run({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", key.string() + ".pub"});
    EXPECT_TRUE(printed);
    // ssh-keygen -l prints "bits SHA256:… comment (type)"; the fingerprint is the second field.
    const std::string print = printed->substr(printed->find(' ') + 1);
    return {pub.substr(0, key_end), raw, print.substr(0, print.find(' '))};
  }
  /// `text` hashed by ssh-keygen -H, as OpenSSH writes it with HashKnownHosts.
  std::string hashed(const std::string& text) {
    const auto file = root_ / "hashed_known_hosts";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before ssh-keygen reads it. Each call overwrites the file, and -H then rewrites it in place.
    std::ofstream(file) << text;
    EXPECT_TRUE(run({"/usr/bin/ssh-keygen", "-q", "-H", "-f", file.string()}));
    return read(file);
  }
};

TEST_F(KnownHostsTest, HostsAreMatchedByNamePortPatternAndHash) {
  const HostKey key = make_key("a"), other = make_key("b");
  EXPECT_EQ(fingerprint(key.raw), key.fingerprint);
  const std::string plain_port = "[127.0.0.1]:2222 " + key.line + "\n";
  struct Case {
    std::string text;
    std::string host;
    int port;
    // Points at one of the two keys above, which outlive the table.
    const HostKey* shown;
    Verdict verdict;
  };
  // A host whose lines hold only other keys is Changed, even when the key there cannot be decoded;
  // a host that no usable line names is Unknown. A negated pattern, a line without a key and a
  // @cert-authority line all count as no usable line. A matching @revoked line beats a plain line
  // that holds the same key, but only for the key it names.
  const std::vector<Case> cases = {
      {plain_port, "127.0.0.1", 2222, &key, Verdict::Known},
      {plain_port, "127.0.0.1", 2222, &other, Verdict::Changed},
      {plain_port, "127.0.0.1", 22, &key, Verdict::Unknown},  // the port is part of the name
      {plain_port, "127.0.0.2", 2222, &key, Verdict::Unknown},
      {hashed(plain_port), "127.0.0.1", 2222, &key, Verdict::Known},
      {hashed(plain_port), "127.0.0.1", 2222, &other, Verdict::Changed},
      {hashed(plain_port), "127.0.0.1", 2223, &key, Verdict::Unknown},
      {hashed("git.example " + key.line + "\n"), "git.example", 22, &key, Verdict::Known},
      {"# comment\n\ngit.example,10.0.0.1 " + key.line + " comment\r\n", "10.0.0.1", 22, &key,
       Verdict::Known},
      {"*.example " + key.line + "\n", "git.example", 22, &key, Verdict::Known},
      {"*.example,!bad.example " + key.line + "\n", "bad.example", 22, &key, Verdict::Unknown},
      {"git.exampl? " + key.line + "\n", "git.example", 22, &key, Verdict::Known},
      // Several keys for one host: any one of them is the host's.
      {"h " + other.line + "\nh " + key.line + "\n", "h", 22, &key, Verdict::Known},
      {"@revoked * " + key.line + "\nh " + key.line + "\n", "h", 22, &key, Verdict::Revoked},
      {"@revoked * " + other.line + "\nh " + key.line + "\n", "h", 22, &key, Verdict::Known},
      {"@cert-authority h " + key.line + "\n", "h", 22, &key, Verdict::Unknown},
      {"h ssh-ed25519 not-base64!\n", "h", 22, &key, Verdict::Changed},
      {"h\n", "h", 22, &key, Verdict::Unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check(c.text, c.host, c.port, c.shown->raw), c.verdict)
        << c.text << " for " << c.host << ":" << c.port;
}

TEST_F(KnownHostsTest, FilesAreReadTogetherAndMissingOnesSkipped) {
  const HostKey key = make_key("a"), other = make_key("b");
  const auto user = root_ / "known_hosts", system = root_ / "ssh_known_hosts";
  // Alone, this file makes the shown key Changed. Read together with the system file it is Known,
  // since any key listed for the host will do.
  std::ofstream(user) << "h " << other.line << "\n";
  std::ofstream(system) << "h " << key.line << "\n";
  const std::vector<std::filesystem::path> both = {root_ / "missing", user, system};
  // Reads the files anew on each call, so the line appended below is seen by the last check.
  const auto verdict = [&](const std::vector<std::filesystem::path>& files) {
    return check_texts(read_files(files).value(), "h", 22, key.raw);
  };
  EXPECT_EQ(verdict(both), Verdict::Known);
  EXPECT_EQ(verdict({user}), Verdict::Changed);
  EXPECT_EQ(verdict({root_ / "missing"}), Verdict::Unknown);
  // Appended after the plain line for the same key in the last file: the revocation wins whatever
  // the order.
  std::ofstream(system, std::ios::app) << "@revoked h " << key.line << "\n";
  EXPECT_EQ(verdict(both), Verdict::Revoked);
}

TEST(SshPort, ComesFromTheAddress) {
  // Port 22 stands in when the address has no port, or one that is not a number or is above 65535.
  // In the form git@host:path, what follows the colon is a path and no port.
  const std::vector<std::pair<std::string, int>> cases = {
      {"ssh://git@127.0.0.1:2222/srv/repo.git", 2222},
      {"ssh://127.0.0.1/srv/repo.git", 22},
      {"ssh://u:p@[::1]:2200/repo", 2200},
      {"ssh://[::1]/repo", 22},
      {"git@github.example:org/repo.git", 22},
      {"ssh://h:notaport/repo", 22},
      {"ssh://h:99999/repo", 22},
  };
  for (const auto& [url, port] : cases) EXPECT_EQ(ssh_port(url), port) << url;
  // The default port leaves the name bare; another port puts the host in brackets, the form
  // known-hosts lines use.
  EXPECT_EQ(host_name("h", 22), "h");
  EXPECT_EQ(host_name("127.0.0.1", 2222), "[127.0.0.1]:2222");
}

}  // namespace
}  // namespace zembu_common::data::git::known_hosts
