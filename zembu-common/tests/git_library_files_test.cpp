// The files a git configuration includes, found in its text as git writes and reads it, so that
// each is judged before the git library reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zembu_common/data/git/library_files.hpp>

namespace zembu_common::data::git {
namespace {

// `included_paths` works on the text alone, so a conditional include is listed without its
// condition being judged.
TEST(IncludedPaths, FindsEveryIncludeAsGitReadsTheText) {
  struct Case {
    const char* name;
    std::string config;
    // In the order of the text, with quotes and escapes resolved but `~/` left as it stands.
    std::vector<std::string> paths;
  };
  // In the last row the first value runs on past an empty line and a comment to give `/tmp/m.inc`.
  // In the second, blanks after the backslash do not stop the continuation, the next line's tab is
  // kept inside the quotes, and the doubled backslash becomes one.
  const Case cases[] = {
      {"plain", "[include]\n\tpath = a.inc\n", {"a.inc"}},
      {"names in any case, blanks around", "  [Include]  \n PATH=~/b.inc  \r\n", {"~/b.inc"}},
      {"a conditional include, whatever its condition",
       "[includeIf \"gitdir:~/work/\"]\n\tpath = w.inc\n[includeIf \"onbranch:x]y\"]\n\tpath = x.inc\n",
       {"w.inc", "x.inc"}},
      {"quotes, escapes and comments",
       "[include]\n\tpath = \"my \\\"dir\\\"/c.inc\" # why\n\tpath = d.inc;not\n",
       {"my \"dir\"/c.inc", "d.inc"}},
      {"a key on the section's line", "[include] path = e.inc\n", {"e.inc"}},
      {"several files, other sections between",
       "[include]\npath=f.inc\n[core]\n\tpath = not-an-include\n[include]\n\tpath = g.inc",
       {"f.inc", "g.inc"}},
      {"what is no include",
       "[core]\n\tattributesFile = h\n[include.sub]\n\tpath = i\n[include \"sub\"]\n\tpath = "
       "i2\n[user]\npath = j\n",
       {}},
      {"a path left empty", "[include]\n\tpath =\n\tpath = \"\"\n", {}},
      {"a comment line", "[include]\n# path = k.inc\n; path = l.inc\n", {}},
      {"a value going on over the next lines",
       "[include]\n\tpath = /tmp/m\\\n\n# between\n.inc\n\tpath = \"n \\  \n\tdir\\\\\"",
       {"/tmp/m.inc", "n \tdir\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(included_paths(c.config), c.paths);
  }
}

}  // namespace
}  // namespace zembu_common::data::git
