// The options of the hidden `zembu partner-admin`: what a catalogue partner manages of its own,
// its images (with their versions), its frameworks and its QPU flavors.
#pragma once

#include <variant>
#include <zembu/opts/framework.hpp>
#include <zembu/opts/image.hpp>
#include <zembu/opts/qpu_flavor.hpp>

namespace CLI {
class App;
}

namespace zembu::opts::partner_admin {

struct PartnerAdminShim {
  std::variant<std::monostate, image::ImageShim, framework::FrameworkShim, qpu_flavor::QPUFlavorShim> command;
  bool operator==(const PartnerAdminShim&) const = default;
};

/// Declares the groups image, framework and qpu-flavor under `partner-admin`.
void add_partner_admin_commands(CLI::App& family, PartnerAdminShim& shim);

}  // namespace zembu::opts::partner_admin
