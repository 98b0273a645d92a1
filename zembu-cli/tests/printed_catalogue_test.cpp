// The catalogue records as the image, version, framework and QPU-flavor commands print them: byte
// for byte, with colour on and off.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_grpc/ai/v1/framework.hpp>
#include <zembu_grpc/ai/v1/image.hpp>

#include "printed.hpp"

namespace zembu::utils::ui::printer {
namespace {

namespace v1 = zembu_grpc::ai::v1;
using v1::image_mirror_state::ImageMirrorState;

// Used for the table, the list and the description. The partner id is set but the partner record
// is not, so the description can show one with a value and the other as ~.
const v1::Image kLabImage{.created_at = "2024-03-05T10:20:30Z",
                          .description = "Notebook image",
                          .id = "lab",
                          .licensing = "PER_RESOURCE",
                          .name = "Lab",
                          .partner_id = "p-1",
                          .product = v1::product_type::ProductType::notebook,
                          .source = "registry/lab",
                          .updated_at = "2024-03-06T00:00:00Z",
                          .uuid = "u-1"};
// Leaves out the description and the partner id, which become ~ in the list. Its product, job, is
// printed as 1 in the table and by name in JSON.
const v1::Image kBatchImage{.created_at = "2024-03-05T10:20:30Z",
                            .id = "batch-runner",
                            .licensing = "PER_REPLICA",
                            .name = "Batch",
                            .product = v1::product_type::ProductType::job,
                            .source = "registry/batch",
                            .updated_at = "2024-03-05T10:20:30Z",
                            .uuid = "u-2"};

// Builds a version of the lab image that differs from its siblings only in tag and mirror state.
// Passing no state leaves the whole mirror status unset, which is not the same as a status with a
// default state: the list then shows ~ and has nothing to colour.
v1::ImageVersion version(std::string tag, std::optional<ImageMirrorState> state) {
  v1::ImageVersion v{.created_at = "2024-03-05T10:20:30Z",
                     .image_id = "lab",
                     .partner_id = "p-1",
                     .tag = std::move(tag),
                     .updated_at = "2024-03-05T10:20:30Z",
                     .uuid = "u-v"};
  // The retry count is filled in together with the state, so the description and the YAML have a
  // second value to show inside the nested status.
  if (state) v.mirror_status = v1::ImageMirrorStatus{.retries_count = 1, .state = *state};
  return v;
}

// Has one saved path, to show how a list of plain strings prints, and no document URL, logo or
// supported QPUs.
const v1::Framework kFramework{.description = "Notebook lab",
                               .id = "lab",
                               .name = "Lab",
                               .partner_id = "p-1",
                               .saved_paths = {"/workspace"},
                               .type = "quantum-qpu"};
// Its id, at 14 characters, is the longest in the list and so decides the width of the ID column.
const v1::Framework kOtherFramework{.description = "Plain", .id = "plain-notebook", .name = "Plain"};

// This flavor and the next differ in the length of id, name, description and qubit count, so the
// list has to pad in both rows.
const v1::QpuFlavor kFive{
    .id = "q-5", .name = "Five", .description = "Five qubits", .qubits = 5, .partner_id = "p-1"};
const v1::QpuFlavor kForty{
    .id = "q-40", .name = "Forty", .description = "Forty", .qubits = 40, .partner_id = "p-2"};

using zembu::testing::expect_golden;
using zembu::testing::printed;

// No coloured text is given to these goldens, as the image output has no styled value.
TEST(PrintedCatalogue, Image) {
  // The product appears as its enumeration number: notebook is 2. The documents tested further
  // down use the name instead.
  expect_golden({"one-row table",
                 "PARTNER ID ID  NAME PRODUCT DESCRIPTION\n"
                 "p-1        lab Lab  2       Notebook image\n"},
                [] { return Printer::print_object(kLabImage, Output::table()); });
  // The second row fixes the widths of ID and NAME, and its two missing texts print as ~. App
  // images print missing texts as blanks, so the two kinds of list must not be given the same
  // expectation.
  expect_golden({"list",
                 "PARTNER ID ID           NAME  PRODUCT DESCRIPTION\n"
                 "p-1        lab          Lab   2       Notebook image\n"
                 "~          batch-runner Batch 1       ~\n"},
                [] {
                  return Printer::print_list(std::vector{kLabImage, kBatchImage}, Output::table());
                });
  // Every field is listed, with ~ for those without a value. Values line up one space after the
  // longest label, Framework Id. Each literal begins with the line break that ends the line before
  // it, so the first one yields the blank line that opens a description.
  expect_golden({"description",
                 "\nCreated At:   05-03-24 10:20:30"
                 "\nDescription:  Notebook image"
                 "\nDoc Url:      ~"
                 "\nEditor Id:    ~"
                 "\nFramework:    ~"
                 "\nFramework Id: ~"
                 "\nId:           lab"
                 "\nLicensing:    PER_RESOURCE"
                 "\nLogo Url:     ~"
                 "\nName:         Lab"
                 "\nPartner:      ~"
                 "\nPartner Id:   p-1"
                 "\nProduct:      2"
                 "\nSource:       registry/lab"
                 "\nUpdated At:   06-03-24 00:00:00"
                 "\nUuid:         u-1\n"},
                [] { return Printer::print_object(kLabImage, Output::description()); });
}

TEST(PrintedCatalogue, ImageVersion) {
  // One version for each way the mirror state can look: four states, each with a colour of its
  // own, and one version with no mirror status. In the 256-colour palette they are 10 for DONE, 9
  // for FAILED, 7 for DELETING and 12 for PENDING.
  const std::vector versions{version("1.0", ImageMirrorState::DONE),
                             version("2.0-rc", ImageMirrorState::FAILED),
                             version("3", ImageMirrorState::DELETING),
                             version("4", ImageMirrorState::PENDING), version("5", std::nullopt)};
  // The state column is as wide as its plain texts, in colour too.
  expect_golden({"list",
                 "PARTNER ID IMAGE ID TAG    DEFAULT PUBLISHED MIRROR STATE\n"
                 "p-1        lab      1.0    false   false     DONE\n"
                 "p-1        lab      2.0-rc false   false     FAILED\n"
                 "p-1        lab      3      false   false     DELETING\n"
                 "p-1        lab      4      false   false     PENDING\n"
                 "p-1        lab      5      false   false     ~\n",
                 "PARTNER ID IMAGE ID TAG    DEFAULT PUBLISHED MIRROR STATE\n"
                 "p-1        lab      1.0    false   false     \x1b[38;5;10mDONE\x1b[39m\n"
                 "p-1        lab      2.0-rc false   false     \x1b[38;5;9mFAILED\x1b[39m\n"
                 "p-1        lab      3      false   false     \x1b[38;5;7mDELETING\x1b[39m\n"
                 "p-1        lab      4      false   false     \x1b[38;5;12mPENDING\x1b[39m\n"
                 "p-1        lab      5      false   false     ~\n"},
                [&] { return Printer::print_list(versions, Output::table()); });
  // A separate object, so the changes below leave the versions of the list as they were.
  auto done = version("1.0", ImageMirrorState::DONE);
  // The trailing underscore is needed because default is a reserved word in C++. Published is left
  // alone, so the row shows one true and one false.
  done.default_ = true;
  // The size has no column in the table. The description prints it as the bare number 1536, not
  // scaled to a unit as the transferred bytes of a data sync are.
  done.size = 1536;
  // With a single row, the TAG column shrinks to the three characters of its heading and of 1.0;
  // in the list above, 2.0-rc made it six wide.
  expect_golden({"one-row table",
                 "PARTNER ID IMAGE ID TAG DEFAULT PUBLISHED MIRROR STATE\n"
                 "p-1        lab      1.0 true    false     DONE\n",
                 "PARTNER ID IMAGE ID TAG DEFAULT PUBLISHED MIRROR STATE\n"
                 "p-1        lab      1.0 true    false     \x1b[38;5;10mDONE\x1b[39m\n"},
                [&] { return Printer::print_object(done, Output::table()); });
  // The nested mirror status is indented by two and aligned by itself: its values follow its own
  // longest label, Failure Reason, while the outer ones follow Framework Version. The two texts
  // differ only in the State line, so a change to any other line has to be made in both.
  expect_golden({"description",
                 "\nCreated At:        05-03-24 10:20:30"
                 "\nDefault:           true"
                 "\nEditor Version:    ~"
                 "\nFramework Version: ~"
                 "\nImage:             ~"
                 "\nImage Id:          lab"
                 "\nMirror Status:"
                 "\n  Done At:        ~"
                 "\n  Failure Reason: ~"
                 "\n  Last Done At:   ~"
                 "\n  Retries Count:  1"
                 "\n  Started At:     ~"
                 "\n  State:          DONE"
                 "\nPartner Id:        p-1"
                 "\nPublished:         false"
                 "\nPublished At:      ~"
                 "\nSize:              1536"
                 "\nTag:               1.0"
                 "\nUpdated At:        05-03-24 10:20:30"
                 "\nUuid:              u-v\n",
                 "\nCreated At:        05-03-24 10:20:30"
                 "\nDefault:           true"
                 "\nEditor Version:    ~"
                 "\nFramework Version: ~"
                 "\nImage:             ~"
                 "\nImage Id:          lab"
                 "\nMirror Status:"
                 "\n  Done At:        ~"
                 "\n  Failure Reason: ~"
                 "\n  Last Done At:   ~"
                 "\n  Retries Count:  1"
                 "\n  Started At:     ~"
                 "\n  State:          \x1b[38;5;10mDONE\x1b[39m"
                 "\nPartner Id:        p-1"
                 "\nPublished:         false"
                 "\nPublished At:      ~"
                 "\nSize:              1536"
                 "\nTag:               1.0"
                 "\nUpdated At:        05-03-24 10:20:30"
                 "\nUuid:              u-v\n"},
                [&] { return Printer::print_object(done, Output::description()); });
}

TEST(PrintedCatalogue, Framework) {
  // Type and saved paths are set in the record but have no column in the table.
  expect_golden({"one-row table", "ID  NAME DESCRIPTION\nlab Lab  Notebook lab\n"},
                [] { return Printer::print_object(kFramework, Output::table()); });
  // The short id lab is padded to the 14 characters of plain-notebook, and the last column gets no
  // padding.
  expect_golden({"list",
                 "ID             NAME  DESCRIPTION\n"
                 "lab            Lab   Notebook lab\n"
                 "plain-notebook Plain Plain\n"},
                [] {
                  return Printer::print_list(std::vector{kFramework, kOtherFramework}, Output::table());
                });
  // The saved paths go below their label, one per line behind a dash and without further
  // indentation. An absent list, such as the supported QPUs, is written ~ on the line of its
  // label.
  expect_golden({"description",
                 "\nDescription:    Notebook lab"
                 "\nDoc Url:        ~"
                 "\nId:             lab"
                 "\nLogo Url:       ~"
                 "\nName:           Lab"
                 "\nPartner Id:     p-1"
                 "\nSaved Paths:"
                 "\n- /workspace"
                 "\nType:           quantum-qpu"
                 "\nSupported Qpus: ~\n"},
                [] { return Printer::print_object(kFramework, Output::description()); });
}

TEST(PrintedCatalogue, QpuFlavor) {
  // Numbers are aligned to the left like text: the 5 is followed by five spaces to fill the QUBITS
  // column before the partner id.
  expect_golden(
      {"one-row table", "ID  NAME DESCRIPTION QUBITS PARTNER ID\nq-5 Five Five qubits 5      p-1\n"},
      [] { return Printer::print_object(kFive, Output::table()); });
  // The widths come from both rows: q-40 and Forty widen the first two columns, while Five qubits
  // keeps the description at eleven characters.
  expect_golden({"list",
                 "ID   NAME  DESCRIPTION QUBITS PARTNER ID\n"
                 "q-5  Five  Five qubits 5      p-1\n"
                 "q-40 Forty Forty       40     p-2\n"},
                [] {
                  return Printer::print_list(std::vector{kFive, kForty}, Output::table());
                });
  // Labels come in the declaration order of the record, id first, and not alphabetically.
  expect_golden({"description",
                 "\nId:          q-5"
                 "\nName:        Five"
                 "\nDescription: Five qubits"
                 "\nQubits:      5"
                 "\nPartner Id:  p-1\n"},
                [] { return Printer::print_object(kFive, Output::description()); });
}

/// JSON and YAML stay the platform's record, whatever the tables show: enumeration names, no dates
/// reformatted, no colour.
TEST(PrintedCatalogue, DocumentsKeepThePlatformForm) {
  // Unlike the version of the same name in the ImageVersion test, this one keeps default and size
  // unset, which is why neither shows in the YAML below.
  const auto done = version("1.0", ImageMirrorState::DONE);
  // The product is the name job here, although the table prints 1 for the same record. Missing
  // description and partner id leave no key behind, neither null nor an empty string.
  EXPECT_EQ(printed(true, [] { return Printer::print_object(kBatchImage, Output::json()); }),
            R"({"createdAt":"2024-03-05T10:20:30Z","id":"batch-runner","licensing":"PER_REPLICA",)"
            R"("name":"Batch","product":"job","source":"registry/batch","updatedAt":"2024-03-05T10:20:30Z",)"
            R"("uuid":"u-2"})"
            "\n");
  // The tag is quoted so that it stays text and is not read as the number 1.0, while the retry
  // count is a number and stays bare. The false values of default and published are omitted,
  // though the table prints them.
  EXPECT_EQ(
      printed(true, [&] { return Printer::print_object(done, Output::yaml()); }),
      "createdAt: '2024-03-05T10:20:30Z'\nimageId: lab\nmirrorStatus:\n  retriesCount: 1\n  state: DONE\n"
      "partnerId: p-1\ntag: '1.0'\nupdatedAt: '2024-03-05T10:20:30Z'\nuuid: u-v\n");
  // A list with one path is still an array. The absent supported QPUs have no key.
  EXPECT_EQ(printed(true, [] { return Printer::print_object(kFramework, Output::json()); }),
            R"({"description":"Notebook lab","id":"lab","name":"Lab","partnerId":"p-1",)"
            R"("savedPaths":["/workspace"],"type":"quantum-qpu"})"
            "\n");
  // Keys follow the declaration order, as in the description, and the qubit count is an unquoted
  // number.
  EXPECT_EQ(printed(true, [] { return Printer::print_object(kFive, Output::yaml()); }),
            "id: q-5\nname: Five\ndescription: Five qubits\nqubits: 5\npartnerId: p-1\n");
}

}  // namespace
}  // namespace zembu::utils::ui::printer
