// The Markdown help pages shown above the help of the root and of the main command families, and the
// login page that `login` also prints until the first interactive login.
#pragma once

#include <string>
#include <string_view>

namespace zembu::opts {

enum class HelpPage { None, Main, Login, Data, Bucket, Job, Notebook, Registry, App, Completion };

/// The Markdown source of `page`; empty for None.
std::string_view page_markdown(HelpPage page);

/// `page` rendered for the terminal in the help style, rendered on the first call and kept for the
/// run; empty for None. Called only when a help is shown, so that other runs pay nothing for it.
const std::string& rendered_page(HelpPage page);

}  // namespace zembu::opts
