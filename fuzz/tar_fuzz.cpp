// Unpacking an arbitrary tar archive from a store into a scratch folder. Whatever the archive holds
// (names with "..", absolute names, links out, paths through links, hard links), nothing is created
// outside the target folder, and no link left inside it leads out of it or round a loop.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <zembu_common/data/archive.hpp>

#include "check.hpp"
#include "data_testing/memory_data_api.hpp"

namespace {

namespace fs = std::filesystem;

/// A folder of this process below the temporary folder, three levels above the target, so that
/// a name climbing out of the target lands in a folder the check looks at; removed at exit.
struct Scratch {
  fs::path root;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zembu-tar-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    root = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

const fs::path& scratch() {
  static const Scratch folder;
  return folder.root;
}

/// Whether `path` (made absolute through its links) is `folder` or below it.
bool below(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

/// Only the chain scratch/a/b/target may exist outside the target.
void check_nothing_outside(const fs::path& target) {
  for (fs::path folder = target.parent_path();; folder = folder.parent_path()) {
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      (void)entry;
      ++entries;
    }
    ZEMBU_FUZZ_CHECK(entries <= 1);
    if (folder == scratch()) break;
  }
}

void check_links_inside(const fs::path& target) {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(target, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    if (!it->is_symlink(ignored)) continue;
    std::error_code failure;
    const fs::path resolved = fs::weakly_canonical(it->path(), failure);
    // A link round a loop leads where it is spelt once the loop is broken: none is left.
    ZEMBU_FUZZ_CHECK(failure != std::errc::too_many_symbolic_link_levels);
    if (!failure) ZEMBU_FUZZ_CHECK(resolved == target || below(resolved, target));
  }
}

}  // namespace

// The first byte sets the size of the chunks the store serves the archive in; the rest is the
// archive.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using zembu_common::data::testing::MemoryDataApi;
  auto store = std::make_shared<MemoryDataApi>(MemoryDataApi::Options{.download_chunk = 1 + data[0] * 97u});
  store->put("c", "a.tar", std::string(reinterpret_cast<const char*>(data + 1), size - 1));

  const fs::path target = scratch() / "a" / "b" / "target";
  fs::create_directories(target);
  (void)zembu_common::data::archive::download_tar(zembu_common::data::api::DynamicDataApi(store), "c",
                                                  "a.tar", target, std::nullopt);
  check_nothing_outside(target);
  check_links_inside(fs::canonical(target));
  fs::remove_all(scratch() / "a");
  return 0;
}
