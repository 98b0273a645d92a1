/*
 * Turns notebook records into what tables and descriptions show: a line of workspace storage, an
 * age, and the column keys.
 */
#include <chrono>
#include <descriptor/trait.hpp>
#include <zembu_common/model/notebook.hpp>

namespace zembu_common::model::notebook {

namespace display = zembu_grpc::display;

NotebookWorkspaceDescribe NotebookWorkspaceDescribe::from(const NotebookWorkspace& workspace) {
  return {display::human_bytes(workspace.storage_used) + " used / " +
          display::human_bytes(workspace.storage_free) + " free of charges"};
}

display::AgeEntity age_entity(const Notebook& notebook, display::Time now) {
  // Floor rounds towards the earlier microsecond, even for dates before 1970, where a plain cast
  // would round towards zero.
  return {display::age(std::chrono::floor<std::chrono::microseconds>(notebook.created_at.time), now)};
}

const std::vector<std::string>& NOTEBOOK_HEADERS_VEC() {
  static const std::vector<std::string> headers = descriptor::headers<Notebook>();
  return headers;
}

const std::vector<std::string_view>& NOTEBOOK_HEADERS() {
  // Built from the static strings, not from a temporary copy, because each view only points at its
  // text.
  static const std::vector<std::string_view> headers(NOTEBOOK_HEADERS_VEC().begin(),
                                                     NOTEBOOK_HEADERS_VEC().end());
  return headers;
}

}  // namespace zembu_common::model::notebook
