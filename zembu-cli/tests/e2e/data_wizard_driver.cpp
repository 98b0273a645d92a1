// Opens a data store as the data commands do, on the platform of the current configuration with
// the token "tok", and writes one line to the file named first: what the store would be opened with
// (see data_backend_text.hpp), or the error's text. The store itself is never opened.
//
//   data_wizard_driver RESULTS ALIAS
#include <fstream>
#include <zembu/client.hpp>
#include <zembu/config/context.hpp>
#include <zembu/transfer/store.hpp>
#include <zembu_common/data/open.hpp>

#include "../data_backend_text.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ofstream results(argv[1]);
  auto context = zembu::config::Context::get();
  context->set_run_token(zembu_common::utils::secret::Secret::from("tok"));
  auto client = zembu::client::build_dez_client(*context);
  if (!client) {
    results << client.error().text() << std::endl;
    return 1;
  }
  std::string opened;
  const zembu_common::data::open::TestBackends capture([&](zembu_common::ai::dez::DataBackend backend) {
    opened = zembu::testing::described(backend);
    return zembu_common::data::api::Result<zembu_common::data::api::DynamicDataApi>(
        std::unexpected(zembu_common::data::error::Error::NotImplemented{"not opened by the driver"}));
  });
  const zembu::transfer::DataCommand command{.client = std::move(*client)};
  auto handle = command.create_data_api(*context, argv[2], false, std::nullopt);
  results << (opened.empty() ? handle.error().text() : opened) << std::endl;
  return 0;
}
