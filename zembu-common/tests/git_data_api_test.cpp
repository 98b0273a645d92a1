// The git back end's settings and the answers it gives without reaching its repository.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <zembu_common/data/git/git_data_api.hpp>
#include <zembu_common/data/open.hpp>
#include <zembu_testing/temp_folder.hpp>

namespace zembu_common::data::git {
namespace {

using zembu::testing::ScopedEnv;
using zembu::testing::TempFolderTest;

// Tests the git back end by what it can answer from its settings: where its working copy lies,
// what it offers and what a listing holds. Where the default place matters, scoped environment
// variables point the cache into the fixture's temporary folder. Only the test of folder
// permissions starts operations that need a repository, and its address leads to none, so the
// outcome shows how far each one got.
constexpr const char* kUrl = "https://git.example/org/repo.git";
// The folder name expected for kUrl. It depends on the exact text of the address, so the two
// constants must be changed together.
constexpr const char* kUrlSha1 = "8f9101cb2a1c8731f56af30ec89bb689dbf46c90";

ai::dez::GitDataCredentials credentials(const std::string& url = kUrl) {
  return ai::dez::GitDataCredentials::make(url, std::nullopt, std::nullopt).value();
}

// Reduces a result to the name of its error's kind, so that tests compare kinds without relying on
// messages. Success gives ok, which makes an unexpected success readable in a failed comparison.
template <class T>
std::string kind_of(const api::Result<T>& result) {
  if (result) return "ok";
  return std::visit([](const auto& kind) { return std::string(kind.name); }, result.error().kind);
}

class GitDataApiTest : public TempFolderTest {};

TEST_F(GitDataApiTest, WorkingCopiesLiveInTheUsersCacheNamedByTheAddress) {
  {
    // The inner block ends this override before the variable is removed below, so the two settings
    // do not overlap.
    const ScopedEnv cache("XDG_CACHE_HOME", (root_ / "cache").string());
    EXPECT_EQ(GitDataApi::new_(credentials()).get_working_dir(),
              root_ / "cache" / "zembu" / "git" / kUrlSha1);
    EXPECT_NE(GitDataApi::new_(credentials(std::string(kUrl) + "2")).get_working_dir(),
              GitDataApi::new_(credentials()).get_working_dir());
  }
  // Without this variable the folder falls back to .cache below HOME, which is why HOME is
  // redirected too.
  const ScopedEnv no_cache("XDG_CACHE_HOME", std::nullopt);
  const ScopedEnv home("HOME", root_.string());
  // Passing no directory keeps the default place; it does not leave the store without one.
  const auto api = GitDataApi::new_(credentials()).with_working_directory(std::nullopt);
  EXPECT_EQ(*api.get_working_directory(), root_ / ".cache" / "zembu" / "git" / kUrlSha1);

  // A chosen directory is used as it is, with no folder named after the address below it.
  const auto chosen = GitDataApi::new_(credentials()).with_working_directory(root_ / "here");
  EXPECT_EQ(*chosen.get_working_directory(), root_ / "here");
  EXPECT_EQ(chosen.get_working_dir(), root_ / "here");
}

TEST_F(GitDataApiTest, AnswersWhatItOffersWithoutReachingTheRepository) {
  const auto api = GitDataApi::new_(credentials()).with_working_directory(root_ / "copy");
  EXPECT_TRUE(api.is_managing_files());
  EXPECT_EQ(api.large_object_config(),
            (api::LargeObjectConfig{std::nullopt, "_segments", 1073741824, 104857600}));
  for (const auto& [name, offered] : std::vector<std::pair<std::string, bool>>{
           {"delete_object", false}, {"copy_object", false}, {"get_object", true}, {"upload", true}})
    EXPECT_EQ(api.implements_method(name), offered) << name;
  EXPECT_EQ(kind_of(api.get_object("c", "o")), "NotImplemented");
  EXPECT_EQ(kind_of(api.delete_object("c", "o", true)), "NotImplemented");
  EXPECT_EQ(kind_of(api.copy_object("c", "o", "d", "p")), "NotImplemented");

  // Whatever is asked, the one page holds the working directory.
  for (const auto& [prefix, marker] :
       std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {std::nullopt, std::nullopt}, {"a", "b"}}) {
    // The directory copy was not created by the test, so the entry comes from the setting alone.
    // With no next marker and more false, a caller that follows pages stops after this one.
    auto page = api.list_objects_from_marker("any", prefix, marker);
    ASSERT_TRUE(page) << page.error().debug();
    ASSERT_EQ(page->entries.size(), 1u);
    const api::DynamicObject expected{dynamic_object::GitObject{(root_ / "copy").string(), 0, std::nullopt}};
    EXPECT_EQ(page->entries[0], expected);
    EXPECT_EQ(page->entry_count, 1u);
    EXPECT_FALSE(page->next_marker);
    EXPECT_FALSE(page->more);
  }
}

TEST_F(GitDataApiTest, AFolderOfWorkingCopiesOpenToOthersIsRefused) {
  const ScopedEnv cache("XDG_CACHE_HOME", (root_ / "cache").string());
  std::filesystem::create_directories(root_ / "cache" / "zembu" / "git");
  // Set explicitly because the mode of a new folder depends on the umask: under 077 it would be
  // 0700, and nothing would be refused.
  ASSERT_EQ(::chmod((root_ / "cache" / "zembu" / "git").c_str(), 0755), 0);
  const auto api = GitDataApi::new_(credentials("file:///nowhere/repo.git"));
  // The address has no repository either, so the kind Io rather than GitError shows that the
  // folder is checked first.
  auto uploaded = api.upload("main", "", api::UploadRequest::StartMultipart{});
  ASSERT_EQ(kind_of(uploaded), "Io");
  EXPECT_NE(uploaded.error().text().find("not safe"), std::string::npos) << uploaded.error().text();

  // A folder made by the back end itself is the user's alone.
  std::filesystem::remove_all(root_ / "cache");
  // The call fails, but only after making the parent folder, whose mode is checked next. The
  // working copy itself must not be left behind by the failure.
  EXPECT_EQ(kind_of(api.create_container("main")), "GitError");  // no repository at that address
  EXPECT_EQ(mode_of(root_ / "cache" / "zembu" / "git"), 0700u);
  EXPECT_FALSE(std::filesystem::exists(api.get_working_dir()));
}

TEST_F(GitDataApiTest, GitStoresOpenAsGitBackEnds) {
  auto handle = open::open_data_api(ai::dez::GitBackend{credentials(), {}, root_ / "copy"});
  ASSERT_TRUE(handle) << handle.error().debug();
  // Stops the test on a null pointer, which other stores may return here, before the next line
  // reads through it.
  ASSERT_NE((*handle)->get_working_directory(), nullptr);
  EXPECT_EQ(*(*handle)->get_working_directory(), root_ / "copy");
  EXPECT_TRUE((*handle)->is_managing_files());
}

}  // namespace
}  // namespace zembu_common::data::git
