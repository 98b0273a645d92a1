// The rows of the partners and their images.
#include <string>
#include <vector>

#include "admin/admin_cases.hpp"

namespace zembu_common::testing::admin {

// clang-format off
std::vector<AdminCase> partner_and_image_cases() {
  // Listing images picks its method and path by the partner: "" calls AdminImageListAllPartners
  // and "//admin/images", "p" calls AdminImageList and "//admin/images/partner/p". The two rows
  // have distinct names because the runner finds their events by name. Values that equal a default
  // must survive when set: default_ = false goes out as false, and size = 0 as the string "0",
  // under "size" in gRPC but "Size" in REST. Mirroring is a POST with a null body, so no content
  // type may be sent, whereas updates with nothing set send an empty object.
  return {
      // Partners.
      {"list_partners", [](auto& c) { return page_ids(api::list_partners(c)); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerList", json::object(), {{"items", {{{"id", "a"}}}}}, "GET", "//partner", {},
       {}, nullptr, page_of({{{"id", "a"}}}, 0), "page a of 0"},
      {"create_partner", [](auto& c) { return id(api::create_partner(c, {.id = "a", .name = "A"})); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerCreate", {{"partner_spec", {{"id", "a"}, {"name", "A"}}}}, {{"id", "a"}},
       "POST", "//partner", {}, {}, {{"id", "a"}, {"name", "A"}}, {{"id", "a"}}, "id a"},
      {"get_partner", [](auto& c) { return id(api::get_partner(c, "a")); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerGet", {{"id", "a"}}, {{"id", "a"}}, "GET", "//partner/a", {}, {}, nullptr,
       {{"id", "a"}}, "id a"},
      {"update_partner", [](auto& c) { return done(api::update_partner(c, "a", {})); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerUpdate", {{"id", "a"}, {"partner_update_spec", json::object()}},
       json::object(), "PATCH", "//partner/a", {}, {}, json::object(), nullptr, "done"},
      {"delete_partner", [](auto& c) { return done(api::delete_partner(c, "a")); }, Road::both,
       "/ai.v1Admin.PartnerService/PartnerDelete", {{"id", "a"}}, json::object(), "DELETE", "//partner/a", {}, {},
       nullptr, nullptr, "done"},
      // Images.
      {"list_images of every partner", [](auto& c) { return page_ids(api::list_images(c, "")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageListAllPartners", json::object(), {{"items", {{{"id", "i"}}}}}, "GET",
       "//admin/images", {}, {}, nullptr, page_of({{{"id", "i"}}}, 0), "page i of 0"},
      {"list_images of one partner", [](auto& c) { return page_ids(api::list_images(c, "p")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageList", {{"partner_id", "p"}}, {{"items", {{{"id", "i"}}}}}, "GET",
       "//admin/images/partner/p", {}, {}, nullptr, page_of({{{"id", "i"}}}, 0), "page i of 0"},
      {"create_image", [](auto& c) { return id(api::create_image(c, {.id = "i"}, "p")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageCreate", {{"partner_id", "p"}, {"image_spec", {{"id", "i"}}}}, {{"id",
       "i"}}, "POST", "//admin/images/partner/p/image", {}, {}, {{"id", "i"}}, {{"id", "i"}}, "id i"},
      {"get_image", [](auto& c) { return id(api::get_image(c, "p", "i")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageGet", {{"partner_id", "p"}, {"image_id", "i"}}, {{"id", "i"}}, "GET",
       "//admin/images/partner/p/image/i", {}, {}, nullptr, {{"id", "i"}}, "id i"},
      {"update_image", [](auto& c) { return done(api::update_image(c, "p", "i", {})); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageUpdate", {{"partner_id", "p"}, {"image_id", "i"},
       {"image_update_spec", json::object()}}, json::object(), "PATCH", "//admin/images/partner/p/image/i", {}, {},
       json::object(), nullptr, "done"},
      {"delete_image", [](auto& c) { return done(api::delete_image(c, "p", "i")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageDelete", {{"partner_id", "p"}, {"image_id", "i"}}, json::object(),
       "DELETE", "//admin/images/partner/p/image/i", {}, {}, nullptr, nullptr, "done"},
      // Image versions.
      {"list_image_versions", [](auto& c) { return outcome(api::list_image_versions(c, "p", "i"),
       [](auto& p) { return "tag " + p.items.at(0).tag; }); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageVersionList", {{"partner_id", "p"}, {"image_id", "i"}}, {{"items",
       {{{"tag", "v1"}}}}}, "GET", "//admin/images/partner/p/image/i/version", {}, {}, nullptr, page_of({{{"tag",
       "v1"}}}, 0), "tag v1"},
      {"create_image_version", [](auto& c) { return outcome(api::create_image_version(c, {.tag = "v1"}, "p", "i"),
       [](auto& v) { return "tag " + v.tag; }); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageVersionCreate", {{"partner_id", "p"}, {"image_id", "i"},
       {"version_spec", {{"tag", "v1"}}}}, {{"tag", "v1"}}, "POST", "//admin/images/partner/p/image/i/version", {},
       {}, {{"tag", "v1"}}, {{"tag", "v1"}}, "tag v1"},
      {"mirror_image_version", [](auto& c) { return done(api::mirror_image_version(c, "p", "i", "v1")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageVersionMirror", {{"partner_id", "p"}, {"image_id", "i"}, {"tag",
       "v1"}}, json::object(), "POST", "//admin/images/partner/p/image/i/version/v1/mirror", {}, {}, nullptr, nullptr,
       "done"},
      {"get_image_version", [](auto& c) { return outcome(api::get_image_version(c, "p", "i", "v1"),
       [](auto& v) { return "tag " + v.tag; }); }, Road::both, "/ai.v1Admin.AdminImageService/AdminImageVersionGet",
       {{"partner_id", "p"}, {"image_id", "i"}, {"tag", "v1"}}, {{"tag", "v1"}}, "GET",
       "//admin/images/partner/p/image/i/version/v1", {}, {}, nullptr, {{"tag", "v1"}}, "tag v1"},
      {"update_image_version", [](auto& c) { return done(api::update_image_version(c, "p", "i", "v1",
       {.default_ = false})); }, Road::both, "/ai.v1Admin.AdminImageService/AdminImageVersionUpdate", {{"partner_id",
       "p"}, {"image_id", "i"}, {"tag", "v1"}, {"version_update_spec", {{"default", false}}}}, json::object(),
       "PATCH", "//admin/images/partner/p/image/i/version/v1", {}, {}, {{"default", false}}, nullptr, "done"},
      {"update_image_version_mirror_status_by_uuid",
       [](auto& c) { return done(api::update_image_version_mirror_status_by_uuid(c, "u1", {.size = 0})); },
       Road::both, "/ai.v1Admin.AdminImageService/AdminImageVersionUpdateMirrorStatus", {{"uuid", "u1"},
       {"status_update", {{"size", "0"}}}}, json::object(), "PATCH",
       "//admin/images/by-uuid/version/u1/mirror-status", {}, {}, {{"Size", "0"}}, nullptr, "done"},
      {"delete_image_version", [](auto& c) { return done(api::delete_image_version(c, "p", "i", "v1")); }, Road::both,
       "/ai.v1Admin.AdminImageService/AdminImageVersionDelete", {{"partner_id", "p"}, {"image_id", "i"}, {"tag",
       "v1"}}, json::object(), "DELETE", "//admin/images/partner/p/image/i/version/v1", {}, {}, nullptr, nullptr,
       "done"},
  };
}
// clang-format on

}  // namespace zembu_common::testing::admin
