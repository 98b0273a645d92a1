// Tables and descriptions of the catalogue records: images and their versions, frameworks,
// partners, QPU flavors, and the forms, requests and pages of their services.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/image.hpp>
#include <zembu_grpc/view.hpp>  // enumerations by themselves

#include "view_testing.hpp"

namespace zembu_grpc::ai::v1 {
namespace {

using testing::description;
using testing::heading;
using testing::shape;
using testing::Shape;
using Keys = std::vector<std::string>;

// Takes the left operand by value, so the named constants stay unchanged and a chain of + keeps
// extending one list. At least one operand of the first + has to be a Keys already, which is why
// the literal pieces are written Keys{"..."}. The order of the operands is the order of the
// columns.
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
/// `keys`, each behind `prefix` and a ".".
Keys under(const std::string& prefix, const Keys& keys) {
  // Prefixes stack when calls are nested: `id` in kFramework becomes `framework.id` in kImage, and
  // kImageVersion then turns that into `image.framework.id`. An empty `keys` gives an empty list,
  // not the bare prefix.
  Keys out;
  for (const auto& k : keys) out.push_back(prefix + "." + k);
  return out;
}

// The column lists as the display tables spell them out.
const Keys kMetadata = {"current_page", "page_count", "total", "links.next", "filtered_count", "note"};
// A page has seven columns: the list as the single column `items`, then six from the metadata. The
// columns of the listed records are not spread out, so one constant serves the five list types
// below.
const Keys kPage = Keys{"items"} + under("metadata", kMetadata);
// The order is part of the expectation, since the lists are compared as vectors. The type field
// goes by the key `r#type`, and the lookup tests below show that plain `type` finds no cell.
const Keys kFramework = {"description", "doc_url",     "id",     "logo_url",      "name",
                         "partner_id",  "saved_paths", "r#type", "supported_qpus"};
// The columns of kFramework without `partner_id`, in the same order.
const Keys kCreateFramework = {"description", "doc_url",     "id",     "logo_url",
                               "name",        "saved_paths", "r#type", "supported_qpus"};
// Differs from the create form in two places: `id` is absent, because FrameworkUpdateRequest
// carries it beside the form, and `reset_saved_paths` follows `saved_paths`.
const Keys kUpdateFramework = {"description", "doc_url",           "logo_url", "name",
                               "saved_paths", "reset_saved_paths", "r#type",   "supported_qpus"};
// `terms_of_service` holds records by locale but counts as one column; the `url` of a locale does
// not appear as a column of the contract.
const Keys kContract = {"id", "created_at", "updated_at", "terms_of_service", "signed_at"};
// Seven fields of its own and five from the contract make 12 columns. The key `contract` is not a
// column itself; just the leaves below it are.
const Keys kPartner = Keys{"uuid", "created_at", "updated_at", "project_uuid", "id", "name", "description"} +
                      under("contract", kContract);
// Nested records are spread out at the place of their field, so the framework's columns come
// before `framework_id` and the partner's before `partner_id`. A column added to kFramework or
// kPartner shows up here, and again in kImageVersion, and moves the totals checked at the end of
// the Shapes test.
const Keys kImage = Keys{"created_at", "description", "doc_url", "editor_id"} +
                    under("framework", kFramework) +
                    Keys{"framework_id", "id", "licensing", "logo_url", "name"} + under("partner", kPartner) +
                    Keys{"partner_id", "product", "source", "updated_at", "uuid"};
// Used twice: alone for ImageMirrorStatus and behind `mirror_status` in kImageVersion.
const Keys kMirrorStatus = {"done_at",       "failure_reason", "last_done_at",
                            "retries_count", "started_at",     "state"};
// Takes in the whole of kImage, so its framework, partner and contract columns sit up to three
// prefixes deep, as in `image.partner.contract.id`.
const Keys kImageVersion =
    Keys{"created_at", "default", "editor_version", "framework_version"} + under("image", kImage) +
    Keys{"image_id"} + under("mirror_status", kMirrorStatus) +
    Keys{"partner_id", "published", "published_at", "size", "tag", "updated_at", "uuid"};
// `licensing` comes last here, while in kImage it stands between `id` and `logo_url`. The
// comparison is by position, so the two orders can't be swapped.
const Keys kCreateImage = {"description", "doc_url", "editor_id", "framework_id", "id",
                           "logo_url",    "name",    "product",   "source",       "licensing"};
// The create form's columns without `id` and `licensing`. The id of the image to change travels in
// ImageUpdateRequest, in front of this form.
const Keys kUpdateImage = {"description", "doc_url", "editor_id", "framework_id",
                           "logo_url",    "name",    "product",   "source"};
// `tag` is missing because it helps to identify the version: ImageVersionUpdateRequest has
// `image_id` and `tag` as columns of its own, ahead of this form.
const Keys kUpdateImageVersion = {"default", "editor_version", "framework_version", "published"};
// A flavor's columns without `partner_id`. The update form drops `id` as well and is spelled out
// in its rows below.
const Keys kCreateQpuFlavor = {"id", "name", "description", "qubits"};

// Checks the column layout of each listed type without needing a record: shape<T>() supplies the
// actual headers, default headers and width, and the row next to it states what they must be. A
// new column has to be entered in the key lists above at its exact position.
TEST(CatalogueView, Shapes) {
  // The last two members have initialisers, so a row may stop after its headers. A row that gives
  // a width but no default list has to write std::nullopt to reach the width. `type` is a label
  // for failure messages and takes no part in the checks.
  struct Row {
    const char* type;
    Shape actual;
    Keys headers;
    // An absent value and an empty list mean different things: absent expects the defaults to
    // equal the full header list, while Keys{} would expect no default columns at all.
    std::optional<Keys> defaults = std::nullopt;  // none: every column
    // The widths listed below equal the longest label of the description, colon included:
    // "Framework Version:" gives ImageVersion 18, "Terms Of Service:" gives Contract 17 and "Url:"
    // gives TermsOfServiceLocale 4. Renaming the longest field, or adding a longer one, therefore
    // changes the number here and the padding in the description tests.
    std::size_t width = 0;                        // 0: no width of its own to check
  };
  // ProductType, ImageMirrorState and LicensingType in this table are the messages around the
  // enumerations, not the enumerations, and are expected to have no columns. Requests show their
  // form's fields behind the name of the form's field, such as `image_spec.name`.
  const Row rows[] = {
      {"Image", shape<Image>(), kImage, Keys{"partner_id", "id", "name", "product", "description"}, 13},
      {"ImageVersion", shape<ImageVersion>(), kImageVersion,
       Keys{"partner_id", "image_id", "tag", "default", "published", "mirror_status.state"}, 18},
      {"ImageMirrorStatus", shape<ImageMirrorStatus>(), kMirrorStatus, std::nullopt, 15},
      {"ImageList", shape<ImageList>(), kPage},
      {"ImageVersionList", shape<ImageVersionList>(), kPage},
      {"ProductType", shape<ProductType>(), {}},
      {"ImageMirrorState", shape<ImageMirrorState>(), {}},
      {"LicensingType", shape<LicensingType>(), {}},
      {"CreateImage", shape<CreateImage>(), kCreateImage},
      {"UpdateImage", shape<UpdateImage>(), kUpdateImage},
      {"CreateImageVersion", shape<CreateImageVersion>(), {"tag", "editor_version", "framework_version"}},
      {"UpdateImageVersion", shape<UpdateImageVersion>(), kUpdateImageVersion},
      {"ImageCreateRequest", shape<ImageCreateRequest>(), under("image_spec", kCreateImage)},
      {"ImageSimpleRequest", shape<ImageSimpleRequest>(), {"id"}},
      {"ImageUpdateRequest", shape<ImageUpdateRequest>(),
       Keys{"id"} + under("image_update_spec", kUpdateImage)},
      {"ImageVersionCreateRequest", shape<ImageVersionCreateRequest>(),
       Keys{"image_id"} + under("version_spec", {"tag", "editor_version", "framework_version"})},
      {"ImageVersionSimpleRequest", shape<ImageVersionSimpleRequest>(), {"image_id", "tag"}},
      {"ImageVersionListRequest", shape<ImageVersionListRequest>(), {"image_id"}},
      {"ImageVersionUpdateRequest", shape<ImageVersionUpdateRequest>(),
       Keys{"image_id", "tag"} + under("version_update_spec", kUpdateImageVersion)},
      {"Framework", shape<Framework>(), kFramework, Keys{"id", "name", "description"}, 15},
      {"FrameworkList", shape<FrameworkList>(), kPage},
      {"CreateFramework", shape<CreateFramework>(), kCreateFramework},
      {"UpdateFramework", shape<UpdateFramework>(), kUpdateFramework},
      {"FrameworkCreateRequest", shape<FrameworkCreateRequest>(), under("framework_spec", kCreateFramework)},
      {"FrameworkSimpleRequest", shape<FrameworkSimpleRequest>(), {"id"}},
      {"FrameworkListRequest", shape<FrameworkListRequest>(), {"r#type"}},
      {"FrameworkUpdateRequest", shape<FrameworkUpdateRequest>(),
       Keys{"id"} + under("framework_update_spec", kUpdateFramework)},
      {"Partner", shape<Partner>(), kPartner, Keys{"id", "name", "description", "project_uuid"}, 13},
      {"Contract", shape<Contract>(), kContract, std::nullopt, 17},
      {"TermsOfServiceLocale", shape<TermsOfServiceLocale>(), {"url"}, std::nullopt, 4},
      {"PartnerList", shape<PartnerList>(), kPage},
      {"QpuFlavor",
       shape<QpuFlavor>(),
       {"id", "name", "description", "qubits", "partner_id"},
       std::nullopt,
       12},
      {"QpuFlavorList", shape<QpuFlavorList>(), kPage},
      {"CreateQpuFlavor", shape<CreateQpuFlavor>(), kCreateQpuFlavor},
      {"UpdateQpuFlavor", shape<UpdateQpuFlavor>(), {"name", "description", "qubits"}},
      {"QpuFlavorCreateRequest", shape<QpuFlavorCreateRequest>(), under("qpu_flavor_spec", kCreateQpuFlavor)},
      {"QpuFlavorSimpleRequest", shape<QpuFlavorSimpleRequest>(), {"id"}},
      {"QpuFlavorUpdateRequest", shape<QpuFlavorUpdateRequest>(),
       Keys{"id"} + under("qpu_flavor_update_spec", {"name", "description", "qubits"})},
  };
  // The checks are EXPECT, not ASSERT, so one wrong row does not hide the rows after it, and the
  // streamed type name tells which row failed.
  for (const auto& r : rows) {
    EXPECT_EQ(r.actual.headers, r.headers) << r.type;
    // For a row without a default list this falls back to the expected headers, not the actual
    // ones, so a fault in the headers is reported by both checks.
    EXPECT_EQ(r.actual.default_headers, r.defaults.value_or(r.headers)) << r.type;
    // Without this guard the rows that leave the width at 0 would demand an actual width of 0.
    if (r.width) {
      EXPECT_EQ(r.actual.width, r.width) << r.type;
    }
  }
  // Counts the hand-written list itself: 4 own columns, 9 of the framework, 5 more, 12 of the
  // partner and 5 at the end make 35. It catches a change to a shared list that would otherwise
  // spread into this one unnoticed.
  EXPECT_EQ(kImage.size(), 35u);
  // 4 columns, 35 of the image, `image_id`, 6 of the mirror status and 7 at the end make 53.
  EXPECT_EQ(kImageVersion.size(), 53u);
}

// Pins the two ways a heading comes about. A key with no override is put in capitals whole, prefix
// included, so `partner.id` becomes PARTNER.ID. An override replaces the whole text, prefix
// included, so `framework.partner_id` reads PARTNER ID.
TEST(CatalogueView, Headings) {
  // The heading is worked out while the table is being built and the key is not kept, so a failure
  // prints the two texts without naming the record or key.
  struct Case {
    std::string heading;
    std::string expected;
  };
  // The heading depends on the record as well as the key: `r#type` reads FRAMEWORK TYPE when
  // reached through Image, TYPE in UpdateFramework and R#TYPE in CreateFramework. A key that names
  // no field still gets a heading, its own text in capitals, so a heading is no proof that a field
  // exists.
  const Case cases[] = {
      // Overrides, and the ones of nested records showing through their parents' keys.
      {heading<Image>("partner_id"), "PARTNER ID"},
      {heading<Image>("id"), "ID"},
      {heading<Image>("doc_url"), "DOC_URL"},
      {heading<Image>("framework.r#type"), "FRAMEWORK TYPE"},
      {heading<Image>("framework.partner_id"), "PARTNER ID"},
      {heading<Image>("framework.doc_url"), "FRAMEWORK.DOC_URL"},
      {heading<Image>("partner.id"), "PARTNER.ID"},
      {heading<Image>("partner.contract.signed_at"), "PARTNER.CONTRACT.SIGNED_AT"},
      {heading<ImageVersion>("image_id"), "IMAGE ID"},
      {heading<ImageVersion>("image.partner_id"), "PARTNER ID"},
      {heading<ImageVersion>("image.framework_id"), "FRAMEWORK ID"},
      {heading<ImageVersion>("image.editor_id"), "EDITOR ID"},
      {heading<ImageVersion>("image.framework.r#type"), "FRAMEWORK TYPE"},
      {heading<ImageVersion>("mirror_status.state"), "MIRROR STATE"},
      {heading<ImageVersion>("mirror_status.retries_count"), "MIRROR_STATUS.RETRIES_COUNT"},
      {heading<ImageVersion>("mirror_status.done_at"), "MIRROR_STATUS.DONE_AT"},
      // The forms have no heading of their own.
      {heading<CreateImage>("editor_id"), "EDITOR_ID"},
      {heading<CreateImage>("framework_id"), "FRAMEWORK_ID"},
      {heading<ImageVersionUpdateRequest>("version_update_spec.editor_version"),
       "VERSION_UPDATE_SPEC.EDITOR_VERSION"},
      // The type field: "r#type" is the key, "type" names nothing.
      {heading<Framework>("type"), "TYPE"},
      {heading<CreateFramework>("r#type"), "R#TYPE"},
      {heading<UpdateFramework>("r#type"), "TYPE"},
      {heading<FrameworkUpdateRequest>("framework_update_spec.r#type"), "TYPE"},
      {heading<FrameworkCreateRequest>("framework_spec.r#type"), "FRAMEWORK_SPEC.R#TYPE"},
      {heading<FrameworkListRequest>("r#type"), "R#TYPE"},
      {heading<QpuFlavor>("partner_id"), "PARTNER ID"},
      {heading<QpuFlavor>("qubits"), "QUBITS"},
      {heading<QpuFlavorUpdateRequest>("qpu_flavor_update_spec.qubits"), "QPU_FLAVOR_UPDATE_SPEC.QUBITS"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.heading, c.expected);
}

// Fixtures.

const Framework kLab{.description = "Notebook lab",
                     .id = "lab",
                     .name = "Lab",
                     .partner_id = "p-1",
                     .saved_paths = {"/workspace", "/data"},
                     .type = "quantum-qpu",
                     .supported_qpus = {"q-5"}};

// The odd values each serve a check. "yesterday" is no date and must show as the epoch, the +02:00
// offset must be converted so that 10:20:30 shows as 08:20:30, and the locales are entered with
// "fr" before "en" so that the sorted output differs from the order of entry.
const Partner kPartnerWithContract{
    .uuid = "u-p",
    .created_at = "2024-03-05T10:20:30Z",
    .updated_at = "yesterday",
    .project_uuid = "prj",
    .id = "p-1",
    .name = "Partner One",
    .description = "A partner",
    .contract = Contract{.id = "c-1",
                         .created_at = "2024-03-05T10:20:30+02:00",
                         .updated_at = "2024-03-06T00:00:00Z",
                         .terms_of_service = {{"fr", {"https://t/fr"}}, {"en", {"https://t/en"}}},
                         .signed_at = "2024-03-07T08:00:00Z"}};

// Built from kLab, which has to be defined earlier: constants like these in one source file are
// initialised in the order of their definitions. The partner has no contract, so keys below
// `partner.contract` test an absent record inside a present one. `licensing` is plain text,
// whereas `product` is an enumeration.
const Image kImage1{
    .created_at = "2024-03-05T10:20:30Z",
    .description = std::nullopt,
    .doc_url = "https://doc",
    .editor_id = "ed",
    .framework = kLab,
    .framework_id = "lab",
    .id = "img",
    .licensing = "PER_RESOURCE",
    .name = "Image",
    .partner = Partner{.created_at = "2024-03-05T10:20:30Z", .id = "p-1", .name = "Partner One"},
    .partner_id = "p-1",
    .product = product_type::ProductType::notebook,
    .source = "registry/img",
    .updated_at = "not a date",
    .uuid = "u-i"};

// Sets a start time and the state and leaves the other fields at their defaults, so a cell such as
// `retries_count` shows what an untouched field gives, here "0".
ImageMirrorStatus mirror(image_mirror_state::ImageMirrorState state) {
  return {.started_at = "2024-03-05T10:20:30Z", .state = state};
}

// The member is `default_` because `default` is a C++ keyword, but its key is `default`.
// `editor_version` and the mirror's `started_at` are left out on purpose of the expected texts,
// which show "~" for both. The image comes from kImage1, so a change there alters the cells and
// the long description of this version too.
const ImageVersion kVersion{
    .created_at = "not a date",
    .default_ = true,
    .framework_version = "4.1",
    .image = kImage1,
    .image_id = "img",
    .mirror_status = ImageMirrorStatus{.done_at = "2024-03-05T11:00:00Z",
                                       .failure_reason = std::nullopt,
                                       .last_done_at = "garbage",
                                       .retries_count = 2,
                                       .state = image_mirror_state::ImageMirrorState::DONE},
    .partner_id = "p-1",
    .published = true,
    .published_at = "2024-03-05T12:00:00Z",
    .size = 123456789,
    .tag = "v1",
    .updated_at = "2024-03-05T10:20:30Z",
    .uuid = "u-v"};

// `where` holds the record's label and the key, for example "image framework.id", and is printed
// when the cell differs from the expected text.
struct CellCase {
  std::string where;
  std::string cell;
  std::string expected;
};
template <class T>
CellCase at(const char* record, const T& value, std::string key, std::string expected) {
  // The cell is computed right here and kept as a string, so callers may pass temporaries such as
  // Image{}: nothing refers to the record after the call. `key` is read twice and so is not moved,
  // while `expected` is used once and is.
  return {std::string(record) + " " + key, descriptor::to_field(value, key), std::move(expected)};
}

// Follows keys through records that are present, absent or nested. A path through an absent record
// gives "~", a path that stops at a present record gives "field not found", and so does a name the
// record doesn't have.
TEST(CatalogueView, ImageCells) {
  namespace ms = image_mirror_state;
  // Nothing is set, so its cells show each kind of default: "~" for the absent image and size,
  // "false" for the flag.
  const ImageVersion bare{};
  // Differs from `bare` in one field, so the "~" expected for it can come from nothing but the
  // unreadable date. Compare `created_at`, where an unreadable date shows as 01-01-70 00:00:00.
  ImageVersion unreadable = bare;
  unreadable.published_at = "tomorrow";
  const ImageMirrorStatus pending = mirror(ms::ImageMirrorState::PENDING);
  // Items of a page are joined by commas with empty cells kept: the tags "v1" and "" give "v1,",
  // and a page without items gives an empty text. The key is applied to each item, so asking for
  // `items` alone gives one "field not found" per item. For an enumeration by itself the key makes
  // no difference.
  const CellCase cases[] = {
      at("image", kImage1, "product", "2"),  // the number, not a name
      at("image", kImage1, "description", "~"),
      at("image", kImage1, "created_at", "05-03-24 10:20:30"),
      at("image", kImage1, "updated_at", "01-01-70 00:00:00"),
      at("image", kImage1, "licensing", "PER_RESOURCE"),
      at("image", kImage1, "framework.id", "lab"),
      at("image", kImage1, "framework.r#type", "quantum-qpu"),
      at("image", kImage1, "framework", "field not found"),
      at("image", kImage1, "partner.name", "Partner One"),
      at("image", kImage1, "partner.created_at", "05-03-24 10:20:30"),
      at("image", kImage1, "partner.contract.id", "~"),
      at("image", Image{}, "framework.id", "~"),
      at("image", Image{}, "partner_id", "~"),
      at("image", Image{}, "created_at", "01-01-70 00:00:00"),
      at("image", kImage1, "", "field not found"),
      at("image", kImage1, "nope", "field not found"),
      // Through three records: version, image, framework.
      at("version", kVersion, "image.framework.id", "lab"),
      at("version", kVersion, "image.partner_id", "p-1"),
      at("version", kVersion, "image.editor_id", "ed"),
      at("version", bare, "image.partner_id", "~"),
      at("version", bare, "image.framework_id", "~"),
      at("version", bare, "image.framework.id", "~"),
      at("version", bare, "image.editor_id", "~"),
      at("version", kVersion, "default", "true"),
      at("version", bare, "default", "false"),
      at("version", kVersion, "size", "123456789"),  // no unit, no scaling
      at("version", bare, "size", "~"),
      at("version", kVersion, "created_at", "01-01-70 00:00:00"),
      at("version", kVersion, "published_at", "05-03-24 12:00:00"),
      at("version", bare, "published_at", "~"),
      at("version", unreadable, "published_at", "~"),
      at("version", bare, "mirror_status.state", "~"),
      at("version", kVersion, "mirror_status.state", "\x1b[38;5;10mDONE\x1b[39m"),
      at("version", kVersion, "mirror_status.done_at", "05-03-24 11:00:00"),
      at("version", kVersion, "mirror_status.last_done_at", "~"),  // not a date
      at("version", kVersion, "mirror_status.retries_count", "2"),
      at("version", kVersion, "mirror_status.failure_reason", "~"),
      at("version", kVersion, "mirror_status", "field not found"),
      at("status", pending, "retries_count", "0"),
      at("status", pending, "started_at", "05-03-24 10:20:30"),
      at("status", pending, "state.more", "\x1b[38;5;12mPENDING\x1b[39m"),
      // Pages: items joined, metadata "~" when absent.
      at("image list", ImageList{.items = {kImage1, Image{.name = "Other"}}}, "items.name", "Image,Other"),
      at("image list", ImageList{.items = {kImage1, Image{}}}, "items", "field not found,field not found"),
      at("image list", ImageList{}, "items.name", ""),
      at("image list", ImageList{}, "metadata.total", "~"),
      at("version list", ImageVersionList{.metadata = PaginatedMetadata{.total = 7}}, "metadata.total", "7"),
      at("version list", ImageVersionList{.items = {kVersion, bare}}, "items.tag", "v1,"),
      // The scoping messages have no keys; the enumerations by themselves show their names.
      at("product type", ProductType{}, "anything", "field not found"),
      at("product type", ProductType{}, "", "field not found"),
      at("mirror state", ImageMirrorState{}, "state", "field not found"),
      at("product", product_type::ProductType::notebook, "x", "Notebook"),
      at("product", product_type::ProductType::UNKNOWN, "", "Unknown"),
      at("product", static_cast<product_type::ProductType>(4), "", "Unknown"),
      at("mirror", ms::ImageMirrorState::DELETED, "", "Deleted"),
      at("licensing", licensing_type::LicensingType::PER_RESOURCE, "", "PerResource"),
      at("licensing", licensing_type::LicensingType::PER_APP, "", "PerApp"),
  };
  // The cells were computed when the table was built, so this loop just compares texts.
  for (const auto& c : cases) EXPECT_EQ(c.cell, c.expected) << c.where;
}

// Covers the states 0 to 7 and one number on each side of them. The sequence 38;5;N selects
// foreground colour N of the 256-colour palette, and 39 puts the default foreground back, so the
// colour does not run on into the next cell.
TEST(CatalogueView, MirrorStateColours) {
  // The state is an int so that the table can hold numbers with no named state. For 8 and -1 the
  // cell shows the number itself, in the same colour 12 as UNKNOWN and PENDING.
  struct Case {
    int state;
    std::string cell;
  };
  // Foreground only, the bright palette entries; DELETED keeps the grey of DELETING.
  const Case cases[] = {
      {0, "\x1b[38;5;12mUNKNOWN\x1b[39m"}, {1, "\x1b[38;5;12mPENDING\x1b[39m"},
      {2, "\x1b[38;5;10mRUNNING\x1b[39m"}, {3, "\x1b[38;5;10mDONE\x1b[39m"},
      {4, "\x1b[38;5;9mFAILED\x1b[39m"},   {5, "\x1b[38;5;9mERROR\x1b[39m"},
      {6, "\x1b[38;5;7mDELETING\x1b[39m"}, {7, "\x1b[38;5;7mDELETED\x1b[39m"},
      {8, "\x1b[38;5;12m8\x1b[39m"},       {-1, "\x1b[38;5;12m-1\x1b[39m"},
  };
  for (const auto& c : cases) {
    // Each state is checked directly and then through a version, because the nested lookup must
    // pass on the coloured text unchanged.
    auto status = mirror(static_cast<image_mirror_state::ImageMirrorState>(c.state));
    EXPECT_EQ(descriptor::to_field(status, "state"), c.cell) << c.state;
    EXPECT_EQ(descriptor::to_field(ImageVersion{.mirror_status = status}, "mirror_status.state"), c.cell)
        << c.state;
  }
}

// For the forms the difference between an unset field and one set to a default-like value matters:
// "~" means the field was not given, while "false" or an empty text is a value that was.
TEST(CatalogueView, ImageFormCells) {
  const CreateImage form{.id = "img", .name = "Image", .product = product_type::ProductType::notebook};
  const UpdateImage rename{.name = "New"};
  // Setting the product in one form and leaving it out of `rename` shows both outcomes for the
  // same key: "3" here, "~" there.
  const UpdateImage to_app{.product = product_type::ProductType::app};
  const UpdateImageVersion publish{.published = true};
  // The counterpart of `publish`, which leaves `default` unset. An explicit false must read
  // "false"; if it came out as "~", a request to clear the flag would look like one that doesn't
  // touch it.
  const UpdateImageVersion not_default{.default_ = false};
  // The form is left out, so keys below `version_update_spec` give "~" while the request's own
  // `image_id` is still found.
  const ImageVersionUpdateRequest no_form{.image_id = "img", .tag = "v1"};
  const ImageCreateRequest create{.image_spec = form};
  // The key `image_spec` alone changes its answer with the form's presence: "~" when absent,
  // "field not found" when present, since a record has no single cell.
  const CellCase cases[] = {
      at("create", form, "product", "2"),
      at("create", form, "licensing", "~"),
      at("create", form, "id", "img"),
      at("update", rename, "name", "New"),
      at("update", rename, "product", "~"),
      at("update", rename, "source", "~"),
      at("update", to_app, "product", "3"),
      at("update version", publish, "default", "~"),
      at("update version", publish, "editor_version", "~"),
      at("update version", publish, "published", "true"),
      at("update version", not_default, "default", "false"),
      at("update version request", no_form, "image_id", "img"),
      at("update version request", no_form, "version_update_spec.default", "~"),
      at("update version request", no_form, "version_update_spec.published", "~"),
      at("create request", ImageCreateRequest{}, "image_spec.id", "~"),
      at("create request", ImageCreateRequest{}, "image_spec", "~"),
      at("create request", create, "image_spec", "field not found"),
      at("create request", create, "image_spec.product", "2"),
      at("simple request", ImageSimpleRequest{.id = ""}, "id", ""),  // a plain text, never "~"
      at("version simple request", ImageVersionSimpleRequest{.image_id = "img", .tag = "v1"}, "tag", "v1"),
  };
  for (const auto& c : cases) EXPECT_EQ(c.cell, c.expected) << c.where;
}

// Sets plain fields against optional ones: on an empty framework `partner_id` is an empty text,
// while `doc_url` and `r#type` are "~".
TEST(CatalogueView, FrameworkPartnerAndQpuCells) {
  const Framework bare{};
  // Paired with `reset_false` to show that an unset reset flag and an explicit false stay
  // distinct, as "~" and "false".
  const UpdateFramework reset_unset{};
  const UpdateFramework reset_false{.reset_saved_paths = false};
  // An empty list gives an empty cell here, although the same list is "~" in a description. In a
  // contract `created_at` is read as a time and reformatted, while `signed_at` keeps its stored
  // form, so the two differ in the same record.
  const CellCase cases[] = {
      at("framework", kLab, "r#type", "quantum-qpu"),
      at("framework", kLab, "type", "field not found"),
      at("framework", kLab, "saved_paths", "/workspace,/data"),
      at("framework", kLab, "supported_qpus", "q-5"),
      at("framework", bare, "saved_paths", ""),
      at("framework", bare, "doc_url", "~"),
      at("framework", bare, "logo_url", "~"),
      at("framework", bare, "r#type", "~"),
      at("framework", bare, "partner_id", ""),
      at("create framework", CreateFramework{.type = "x"}, "r#type", "x"),
      at("update framework", reset_unset, "reset_saved_paths", "~"),
      at("update framework", reset_false, "reset_saved_paths", "false"),
      at("update framework", reset_unset, "r#type", "~"),
      at("framework update request", FrameworkUpdateRequest{.id = "lab"}, "framework_update_spec.name", "~"),
      at("framework list", FrameworkList{.items = {kLab, Framework{.name = "Other"}}}, "items.name",
         "Lab,Other"),
      at("framework list", FrameworkList{}, "metadata.links.next", "~"),
      at("framework list request", FrameworkListRequest{}, "r#type", "~"),
      at("partner", kPartnerWithContract, "created_at", "05-03-24 10:20:30"),
      at("partner", kPartnerWithContract, "updated_at", "01-01-70 00:00:00"),
      at("partner", kPartnerWithContract, "contract.created_at", "05-03-24 08:20:30"),  // in UTC
      at("partner", kPartnerWithContract, "contract.terms_of_service", "todo"),
      at("partner", kPartnerWithContract, "contract.signed_at", "2024-03-07T08:00:00Z"),  // as stored
      at("partner", Partner{.contract = Contract{}}, "contract.signed_at", "~"),
      at("partner", Partner{}, "contract.id", "~"),
      at("partner", Partner{}, "contract.terms_of_service", "~"),
      at("partner list", PartnerList{}, "metadata.note", "~"),
      at("qpu flavor", QpuFlavor{.qubits = 10}, "qubits", "10"),
      at("update qpu flavor", UpdateQpuFlavor{.qubits = 12}, "name", "~"),
      at("update qpu flavor", UpdateQpuFlavor{.qubits = 12}, "qubits", "12"),
      at("update qpu flavor", UpdateQpuFlavor{}, "qubits", "~"),
      at("qpu update request", QpuFlavorUpdateRequest{.id = "q-5"}, "id", "q-5"),
      at("qpu update request", QpuFlavorUpdateRequest{.id = "q-5"}, "qpu_flavor_update_spec.qubits", "~"),
      at("qpu list", QpuFlavorList{.items = {QpuFlavor{.name = "a"}, QpuFlavor{.name = "b"}}}, "items.name",
         "a,b"),
      at("qpu list", QpuFlavorList{}, "metadata.current_page", "~"),
  };
  for (const auto& c : cases) EXPECT_EQ(c.cell, c.expected) << c.where;
}

// Pins the layout of a description to the last space: a line break in front of each row, the label
// padded to the record's width plus one space, and a single line break at the end.
TEST(CatalogueView, FrameworkDescriptions) {
  // The width is 15, from "Supported Qpus:", so values start after 16 characters: "Id:" is
  // followed by 13 spaces. A list with entries leaves its label alone on the row and puts each
  // entry below it behind a dash. The field with key `r#type` is labelled "Type".
  EXPECT_EQ(description(kLab),
            "\nDescription:    Notebook lab"
            "\nDoc Url:        ~"
            "\nId:             lab"
            "\nLogo Url:       ~"
            "\nName:           Lab"
            "\nPartner Id:     p-1"
            "\nSaved Paths:"
            "\n- /workspace"
            "\n- /data"
            "\nType:           quantum-qpu"
            "\nSupported Qpus:"
            "\n- q-5\n");
  // Empty lists describe as "~".
  EXPECT_EQ(description(Framework{.id = "f"}),
            "\nDescription:    "
            "\nDoc Url:        ~"
            "\nId:             f"
            "\nLogo Url:       ~"
            "\nName:           "
            "\nPartner Id:     "
            "\nSaved Paths:    ~"
            "\nType:           ~"
            "\nSupported Qpus: ~\n");
}

// A nested record is aligned by its own width, not its parent's: the partner's values start after
// 14 characters, the contract's after two spaces of indent plus 18.
TEST(CatalogueView, PartnerDescriptions) {
  // Terms of service by locale in ascending order, each locale's record one step further in.
  EXPECT_EQ(description(kPartnerWithContract),
            "\nUuid:         u-p"
            "\nCreated At:   05-03-24 10:20:30"
            "\nUpdated At:   01-01-70 00:00:00"
            "\nProject Uuid: prj"
            "\nId:           p-1"
            "\nName:         Partner One"
            "\nDescription:  A partner"
            "\nContract:"
            "\n  Id:               c-1"
            "\n  Created At:       05-03-24 08:20:30"
            "\n  Updated At:       06-03-24 00:00:00"
            "\n  Terms Of Service:"
            "\n    en:"
            "\n      Url: https://t/en"
            "\n    fr:"
            "\n      Url: https://t/fr"
            "\n  Signed At:        2024-03-07T08:00:00Z\n");
  // An empty set of terms stays on one row as "~". The two times were never set and show the
  // epoch, while the optional signing time shows "~".
  EXPECT_EQ(description(Contract{.id = "c"}),
            "\nId:               c"
            "\nCreated At:       01-01-70 00:00:00"
            "\nUpdated At:       01-01-70 00:00:00"
            "\nTerms Of Service: ~"
            "\nSigned At:        ~\n");
  // An absent contract takes a single row with "~" in place of the indented block. Empty texts
  // still get the full padding, so those rows end in spaces that belong to the expected text.
  EXPECT_EQ(description(Partner{.id = "p"}),
            "\nUuid:         "
            "\nCreated At:   01-01-70 00:00:00"
            "\nUpdated At:   01-01-70 00:00:00"
            "\nProject Uuid: "
            "\nId:           p"
            "\nName:         "
            "\nDescription:  "
            "\nContract:     ~\n");
}

// Here the longest label is "Description:" with 12 characters, so values start after 13. The
// number of qubits is printed without a unit.
TEST(CatalogueView, QpuFlavorDescription) {
  EXPECT_EQ(
      description(QpuFlavor{
          .id = "q-5", .name = "Five", .description = "Five qubits", .qubits = 10, .partner_id = "p-1"}),
      "\nId:          q-5"
      "\nName:        Five"
      "\nDescription: Five qubits"
      "\nQubits:      10"
      "\nPartner Id:  p-1\n");
}

TEST(CatalogueView, ImageAndVersionDescriptions) {
  // Kept as a std::string because it is spliced between literals further down, and two literals
  // can't be joined with +. It ends without a line break, since the row after it brings its own.
  const std::string framework_rows =  // the framework's rows, two steps in
      "\n    Description:    Notebook lab"
      "\n    Doc Url:        ~"
      "\n    Id:             lab"
      "\n    Logo Url:       ~"
      "\n    Name:           Lab"
      "\n    Partner Id:     p-1"
      "\n    Saved Paths:"
      "\n    - /workspace"
      "\n    - /data"
      "\n    Type:           quantum-qpu"
      "\n    Supported Qpus:"
      "\n    - q-5";
  // With just the tag set, the absent image and mirror status shrink to one row each, and flags
  // that were not set read "false", not "~".
  EXPECT_EQ(description(ImageVersion{.tag = "v0"}),
            "\nCreated At:        01-01-70 00:00:00"
            "\nDefault:           false"
            "\nEditor Version:    ~"
            "\nFramework Version: ~"
            "\nImage:             ~"
            "\nImage Id:          ~"
            "\nMirror Status:     ~"
            "\nPartner Id:        ~"
            "\nPublished:         false"
            "\nPublished At:      ~"
            "\nSize:              ~"
            "\nTag:               v0"
            "\nUpdated At:        01-01-70 00:00:00"
            "\nUuid:              \n");
  // Three records deep, with two more spaces of indent at each step: version, image, then
  // framework and partner. Each block keeps its own width, 18 for the version, 13 for the image
  // and 15 for the framework, so the columns of values don't line up across blocks. The state
  // keeps its colour codes here as it does in a cell.
  EXPECT_EQ(description(kVersion),
            "\nCreated At:        01-01-70 00:00:00"
            "\nDefault:           true"
            "\nEditor Version:    ~"
            "\nFramework Version: 4.1"
            "\nImage:"
            "\n  Created At:   05-03-24 10:20:30"
            "\n  Description:  ~"
            "\n  Doc Url:      https://doc"
            "\n  Editor Id:    ed"
            "\n  Framework:" +
                framework_rows +
                "\n  Framework Id: lab"
                "\n  Id:           img"
                "\n  Licensing:    PER_RESOURCE"
                "\n  Logo Url:     ~"
                "\n  Name:         Image"
                "\n  Partner:"
                "\n    Uuid:         "
                "\n    Created At:   05-03-24 10:20:30"
                "\n    Updated At:   01-01-70 00:00:00"
                "\n    Project Uuid: "
                "\n    Id:           p-1"
                "\n    Name:         Partner One"
                "\n    Description:  "
                "\n    Contract:     ~"
                "\n  Partner Id:   p-1"
                "\n  Product:      2"
                "\n  Source:       registry/img"
                "\n  Updated At:   01-01-70 00:00:00"
                "\n  Uuid:         u-i"
                "\nImage Id:          img"
                "\nMirror Status:"
                "\n  Done At:        05-03-24 11:00:00"
                "\n  Failure Reason: ~"
                "\n  Last Done At:   ~"
                "\n  Retries Count:  2"
                "\n  Started At:     ~"
                "\n  State:          \x1b[38;5;10mDONE\x1b[39m"
                "\nPartner Id:        p-1"
                "\nPublished:         true"
                "\nPublished At:      05-03-24 12:00:00"
                "\nSize:              123456789"
                "\nTag:               v1"
                "\nUpdated At:        05-03-24 10:20:30"
                "\nUuid:              u-v\n");
}

// The text is the same whether or not fields are set, and unlike a full description it has no line
// break in front. Giving one of these types a description of its own would change the expectation
// here and call for a width in the Shapes table.
TEST(CatalogueView, RowOnlyRecordsDescribeTheirEmptyKey) {
  // No command describes the service's forms, requests and pages: one value, the empty key's cell.
  EXPECT_EQ(description(CreateImage{.id = "img"}), "field not found\n");
  // A page with nothing in it gives the same text as the filled form above, so the result does not
  // come from the contents.
  EXPECT_EQ(description(ImageVersionList{}), "field not found\n");
  EXPECT_EQ(description(UpdateFramework{.name = "n"}), "field not found\n");
  EXPECT_EQ(description(QpuFlavorUpdateRequest{.id = "q"}), "field not found\n");
}

}  // namespace
}  // namespace zembu_grpc::ai::v1
