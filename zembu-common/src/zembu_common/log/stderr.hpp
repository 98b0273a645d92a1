// The writer of the lines that go to standard error around the printer: warnings of the
// configuration, the stop on a broken invariant, git's progress, the context file's load error.
// Every line the run writes is masked; these are no exception.
#pragma once

#include <string_view>

namespace zembu_common::log {

/// Writes `text` to standard error as mask_line shows it (the run's secrets and the user
/// information of addresses masked) and flushes it.
void write_stderr(std::string_view text);

}  // namespace zembu_common::log
