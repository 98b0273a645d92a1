// The kind of a registry in its three forms: JSON and YAML, text, cell.
#include <gtest/gtest.h>

#include <string>
#include <zembu_common/model/registry.hpp>
#include <zembu_grpc/json/yaml.hpp>

namespace zembu_common::model::registry {
namespace {

TEST(RegistryKind, EachFormItsOwnSpelling) {
  struct Case {
    RegistryKind kind;
    std::string json, yaml, text, cell;
  };
  const Case cases[] = {
      {RegistryKind::Shared, R"("Shared")", "Shared\n", "SHARED", "Shared"},
      {RegistryKind::Private, R"("Private")", "Private\n", "PRIVATE", "Private"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zembu_grpc::json::to_json(c.kind).value(), c.json);
    EXPECT_EQ(zembu_grpc::yaml::to_yaml(c.kind).value(), c.yaml);
    EXPECT_EQ(text(c.kind), c.text);
    EXPECT_EQ(descriptor::to_field(c.kind, "any.key"), c.cell);
  }
}

}  // namespace
}  // namespace zembu_common::model::registry
