// The app handlers that create, read or change one app: run, get, stop, start, pull-data,
// set-image, update, set-label, remove-label and scale; and the two banners.
#include <descriptor/ansi.hpp>
#include <string>
#include <string_view>
#include <zembu/command/app/app.hpp>
#include <zembu/command/result.hpp>
#include <zembu/command/workload/app_options.hpp>
#include <zembu/command/workload/spec_provider.hpp>
#include <zembu/config/context.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/ai/app.hpp>

namespace zembu::command::app {
namespace {

namespace api = zembu_common::ai::dez;
namespace v1 = zembu_grpc::ai::v1;
using opts::utils::OutputObject;
using utils::error::Error;
using utils::ui::printer::Output;
using utils::ui::printer::printed;
using utils::ui::printer::Printer;
using workload::SpecProvider;

constexpr std::string_view kPartnersBanner =
    "# NEW\n"
    "\n"
    "Serve Box now offers you a catalog of ready-to-use models provided by Norvalis's ecosystem of "
    "partners to accelerate deployment of your services.\n"
    "\n"
    "Please note those models are subject to partners' specific terms and conditions you will need to "
    "approve before usage.\n";

constexpr std::string_view kScaleToZeroBanner =
    "# WARNING\n"
    "\n"
    "You set minimum amount of replicas to 0 : there are a few things to consider\n"
    "- If there is no traffic to it, your app will scale down to 0 replicas\n"
    "- If a request comes in while 0 replicas are serving your app, there will be a cold start delay "
    "before the app starts serving requests again, varying from 30 seconds to minutes depending on your "
    "image & volume's weight\n"
    "- If you use a frequently-asked flavor such as H100, then there is a risk that your app will NOT be "
    "able to scale up!\n";

/// A banner's failure (standard output could not be flushed) as the handler's error.
dispatch::Result shown(std::expected<void, std::error_code> banner) {
  // The system's error code becomes the command's error, so a caller can return it as it is.
  if (!banner) return std::unexpected(Error(banner.error()));
  return {};
}

/// Sends one label change; success prints nothing.
dispatch::Result set_label(const Client& client, const std::string& id, const v1::LabelUpdate& update) {
  // Setting and removing a label share this request; only the presence of a value in the update
  // differs.
  if (auto done = api::app_set_label(client, id, update); !done) return failed(done);
  return {};
}

}  // namespace

dispatch::Result print_partners_banner(const dispatch::Env& env) {
  // With the switch off this is a success, so callers simply go on.
  if (!env.context.features.app_partners_banner) return {};
  return shown(Printer::print_info_banner(kPartnersBanner));
}

dispatch::Result print_scale_to_zero_banner(std::optional<std::uint32_t> min_replicas) {
  // An option that was not given also differs from 0, so it shows nothing: unset and 1 return
  // here, and only an explicit 0 goes on to the warning.
  if (min_replicas != 0u) return {};
  return shown(Printer::print_warning_banner(kScaleToZeroBanner));
}

// Both banners come before the spec is built and the request is sent, so a banner that cannot be
// written ends the command with no app created.
dispatch::Result run(const opts::app::AppRun& options, dispatch::Env& env, const Client& client) {
  if (auto banner = print_partners_banner(env); !banner) return banner;
  if (auto banner = print_scale_to_zero_banner(options.scale.automatic_scale_min_replicas); !banner)
    return banner;
  v1::AppSpec spec;
  // The options are laid over a spec that starts at its defaults; the result carries only success
  // or the error, and the spec is filled in place.
  if (auto built = SpecProvider::override_app_spec(spec, options); !built) return built;
  auto app = api::app_run(client, spec);
  if (!app) return failed(app);
  // The app exists by now: an error from here on concerns the printing, not the creation.
  return printed(Printer::print_object(*app, object_output(options.container.output)));
}

// Reads the app once and prints it in the chosen output form; nothing is changed on the platform.
dispatch::Result run(const opts::app::AppGet& options, dispatch::Env&, const Client& client) {
  auto app = api::app_get(client, options.id);
  if (!app) return failed(app);
  return printed(Printer::print_object(*app, object_output(options.output)));
}

// Success prints nothing, as with start and the label commands; a refused request becomes the
// command's error through failed().
dispatch::Result run(const opts::app::AppStop& options, dispatch::Env&, const Client& client) {
  if (auto done = api::app_stop(client, options.id); !done) return failed(done);
  return {};
}

dispatch::Result run(const opts::app::AppStart& options, dispatch::Env&, const Client& client) {
  if (auto done = api::app_start(client, options.id); !done) return failed(done);
  return {};
}

dispatch::Result run(const opts::app::AppDataSync& options, dispatch::Env&, const Client& client) {
  // The direction is fixed to pull here; the user chooses only the app and, through the options,
  // the volume.
  auto sync = api::app_data_sync(client, options.id, v1::data_sync_direction::DataSyncDirection::pull,
                                 options.volume);
  if (!sync) return failed(sync);
  return printed(Printer::print_object(*sync, object_output(options.output)));
}

dispatch::Result run(const opts::app::AppSetImage& options, dispatch::Env&, const Client& client) {
  // Only the image's address is filled in; the request's other members, if it has them, keep their
  // defaults.
  auto message = api::app_update_image(client, options.id, {.url = options.image});
  if (!message) return failed(message);
  // With no text there is nothing to write, so standard output is not touched.
  if (message->empty()) return {};
  // The platform's text as it is, without a line end of ours; its control sequences removed.
  auto out = utils::ui::printer::stdout_();
  if (auto written =
          out.write(descriptor::strip_ansi(*message, descriptor::Keep::LineFeed | descriptor::Keep::Tab));
      !written)
    return std::unexpected(written.error());
  // Flushed here so that a failure to deliver the text is returned as this command's error.
  if (auto flushed = out.flush(); !flushed) return std::unexpected(flushed.error());
  return {};
}

dispatch::Result run(const opts::app::AppUpdate& options, dispatch::Env&, const Client& client) {
  // Sent even when it changes nothing: the platform is the judge of an empty update.
  auto update = SpecProvider::get_app_update(options);
  // Options that make no valid update end the command before a request is sent.
  if (!update) return std::unexpected(std::move(update.error()));
  // Unlike the other calls here this one gets no separate id, so the update must itself say which
  // app it is for.
  auto app = api::app_update(client, *update);
  if (!app) return failed(app);
  return printed(Printer::print_object(*app, object_output(options.output)));
}

dispatch::Result run(const opts::app::AppSetLabel& options, dispatch::Env&, const Client& client) {
  // A value is present here, which makes this a set; the handler below sends none.
  return set_label(client, options.id, {.name = options.name, .value = options.value});
}

dispatch::Result run(const opts::app::AppRemoveLabel& options, dispatch::Env&, const Client& client) {
  // No value: the platform removes the label.
  return set_label(client, options.id, {.name = options.name, .value = std::nullopt});
}

dispatch::Result run(const opts::app::AppScale& options, dispatch::Env&, const Client& client) {
  // The banner comes only once the options make a strategy, and before the request.
  auto strategy = workload::get_scaling_strategy_from_options(options.scale, false);
  // Options that make no strategy end here, with neither warning nor request. With a minimum of 0
  // that passes, the warning comes next and then the request.
  if (!strategy) return std::unexpected(std::move(strategy.error()));
  if (auto banner = print_scale_to_zero_banner(options.scale.automatic_scale_min_replicas); !banner)
    return banner;
  // A scale request that succeeds prints nothing further, so the warning is the only text this
  // command can show.
  if (auto done = api::app_scale(client, options.id, *strategy); !done) return failed(done);
  return {};
}

}  // namespace zembu::command::app
