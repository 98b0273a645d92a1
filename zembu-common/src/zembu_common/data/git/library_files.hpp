// The files libgit2 opens and reads by itself, outside the program's bounded reading: the
// configuration files of the system and the user (and those they include), the attributes and
// ignore files they name, and the working copy's own configuration. Each is judged by
// utils::platform::judge_library_file before libgit2 may read it, and one refused fails the
// operation at once, naming the file, before any repository is opened or cloned.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <zembu_common/data/git/handles.hpp>

namespace zembu_common::data::git {

/// Starts libgit2 (ensure_libgit2), then judges every file it reads by itself in an operation on the
/// working copy at `working_copy` (which may not exist yet): the configuration files libgit2 finds
/// on its search paths and the files they include, the working copy's .git/config, and the
/// attributes and ignore files that libgit2 takes from core.attributesFile and core.excludesFile,
/// from its search paths when those are unset, and from the working copy's .git/info. Every
/// operation on a working copy starts here.
GitResult<void> prepare_libgit2(const std::filesystem::path& working_copy);

/// The paths a git configuration text includes, as written: every include.path and
/// includeIf.<condition>.path, whatever the condition (the file may be read, so it is judged).
std::vector<std::string> included_paths(std::string_view config);

/// Makes a checkout with `options` refuse, before it writes anything, a store's attributes or ignore
/// file (.gitattributes, .gitignore, at any depth) that is a symbolic link: once in the working
/// copy, libgit2 would follow it to read what it leads to, outside the copy, for every file checked
/// out after it and every later status. The failure names the file.
void refuse_linked_rule_files(git_checkout_options& options);

}  // namespace zembu_common::data::git
