/*
 * Builds the `partner-admin` level of the command tree: each group is added with its help line,
 * the shared shim and the function that declares the group's own commands.
 */
#include <CLI/App.hpp>
#include <zembu/opts/partner_admin.hpp>
#include <zembu/opts/subcommand.hpp>

namespace zembu::opts::partner_admin {

void add_partner_admin_commands(CLI::App& family, PartnerAdminShim& shim) {
  // ImageShim, like the two types below, is an alternative of the variant in PartnerAdminShim.
  add_variant_command<image::ImageShim>(family, "image", "Subcommand to manage partner images", shim,
                                        image::add_image_commands);
  add_variant_command<framework::FrameworkShim>(family, "framework", "Subcommand to manage frameworks", shim,
                                                framework::add_framework_commands);
  add_variant_command<qpu_flavor::QPUFlavorShim>(family, "qpu-flavor", "Subcommand to manage QPU flavors",
                                                 shim, qpu_flavor::add_qpu_flavor_commands);
}

}  // namespace zembu::opts::partner_admin
