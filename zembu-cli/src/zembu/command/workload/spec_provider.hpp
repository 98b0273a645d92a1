// Workload specifications from parsed command lines: the job of `job run` and `job rerun`, the body
// of a new notebook and of a notebook patch, and the app of `app run` and the update of `app update`.
//
// Pure functions: the only outside input they read is the SSH key files that
// opts::workload::ssh_public_keys_content opens. A given option replaces the matching part of the
// specification whole (lists and label maps included); an absent one leaves it as it was. The
// builders that change a specification in place may leave it half changed when they fail: the
// caller drops it.
#pragma once

#include <cstdint>
#include <expected>
#include <zembu/opts/app.hpp>
#include <zembu/opts/duration.hpp>
#include <zembu/opts/job.hpp>
#include <zembu/opts/notebook.hpp>
#include <zembu/opts/workload.hpp>
#include <zembu/utils/error.hpp>
#include <zembu_common/model/notebook.hpp>
#include <zembu_grpc/ai/v1/app.hpp>
#include <zembu_grpc/ai/v1/job.hpp>

namespace zembu::command::workload {

struct SpecProvider {
  using Error = utils::error::Error;

  /// Applies the run arguments to `spec`: a fresh default one for `job run`, the older job's for
  /// `job rerun`. "Image is missing" when no image is given and `spec` has none; the error of
  /// ssh_public_keys_content; Custom when --timeout does not fit the platform's signed 64 bits.
  static std::expected<void, Error> override_job_spec(zembu_grpc::ai::v1::JobSpec& spec,
                                                      const opts::job::JobRunSpec& run);

  /// The body of a new notebook; the error of ssh_public_keys_content.
  static std::expected<zembu_common::model::notebook::NotebookSpec, Error> get_notebook_spec(
      opts::notebook::NotebookRun run);

  /// The body of a notebook patch, every option not given absent; the error of
  /// ssh_public_keys_content. The patch's id is not part of it.
  static std::expected<zembu_common::model::notebook::NotebookUpdate, Error> get_notebook_patch(
      opts::notebook::NotebookPatch patch);

  /// Applies the arguments of `app run` to `spec` (a fresh default one): "Image is missing" when no
  /// image is given and `spec` has none; the errors of the scaling, rolling-update and restart
  /// conversions (app_options.hpp).
  static std::expected<void, Error> override_app_spec(zembu_grpc::ai::v1::AppSpec& spec,
                                                      const opts::app::AppRun& run);

  /// The update of `app update`: every option given, the command and environment lists as they
  /// are (possibly empty); the errors of the rolling-update and restart conversions (app_options.hpp).
  static std::expected<zembu_grpc::ai::v1::AppUpdateIdAndSpec, Error> get_app_update(
      const opts::app::AppUpdate& update);

  /// The whole seconds of a --timeout (the fraction dropped), as the platform's signed 64 bits;
  /// Custom when it does not fit.
  static std::expected<std::int64_t, Error> timeout_seconds(const opts::duration::Duration& timeout);
};

}  // namespace zembu::command::workload
