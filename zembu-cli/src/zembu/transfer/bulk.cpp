#include <fmt/format.h>

#include <cctype>
#include <descriptor/ansi.hpp>
#include <exception>
#include <stdexcept>
#include <stop_token>
#include <utility>
#include <vector>
#include <zembu/transfer/bulk.hpp>
#include <zembu/utils/fatal.hpp>
#include <zembu/utils/ui/printer.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/utils/task.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu::transfer {
namespace {

namespace task = zembu_common::utils::task;
using utils::ui::printer::Printer;

void write_stdout(std::string_view text) {
  if (!utils::ui::printer::stdout_().write(text)) utils::fatal("can't write on stdout");
}

}  // namespace

std::optional<std::string> join_all(std::vector<task::JoinHandle<void>>& pool) {
  std::optional<std::string> failure;
  for (auto& worker : pool) {
    try {
      worker.join();
    } catch (const std::exception& e) {
      if (!failure) failure = e.what();
    } catch (...) {
      if (!failure) failure = "unknown exception";
    }
  }
  return failure;
}

std::expected<bool, Error> ask_no_or_yes(std::string_view question) {
  static const std::vector<std::string> kChoices{"No", "Yes"};
  auto chosen = Printer::ask_select(question, kChoices);
  if (!chosen) return std::unexpected(Error(chosen.error()));
  return *chosen == 1;
}

// Masked before it is escaped: a secret is found by the bytes it has, whatever they are.
std::string failure_text(std::string_view text) {
  return zembu_grpc::escape_invalid_utf8(zembu_common::log::mask_line(text));
}

void report_failure(Counters& counters, std::string_view verb, std::string_view text) {
  ++counters.failed;
  std::string line = fmt::format("{} error: {}", verb, failure_text(text));
  if (!line.empty()) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
  Printer::println_warn(line);
}

void report_failure(Counters& counters, std::string_view verb, std::string_view name, std::string_view text) {
  // The name is masked whole before its controls are escaped, which could break up a secret in it;
  // the line then leaves it as it is.
  report_failure(counters, verb, fmt::format("{}: {}", descriptor::sanitize(failure_text(name)), text));
}

void print_name(std::string_view name) {
  // Foreign bytes are escaped before the controls: a raw 0x9F shows \x9F as a raw 0xFF shows \xFF,
  // as in the failure lines.
  write_stdout(descriptor::sanitize(zembu_grpc::escape_invalid_utf8(name)) + "\n");
}

void print_success(std::string_view message) {
  auto out = utils::ui::printer::stdout_();
  Printer::println_success(out, message);
}

void print_counts(std::string_view done_label, std::uint64_t done, std::uint64_t failed) {
  write_stdout("\n");
  print_success(fmt::format("{} {}", done_label, done));
  if (failed > 0) Printer::eprintln_fail(fmt::format("Failed  {}", failed));
}

Result run_workers(std::optional<std::uint32_t> workers, const std::function<void()>& work) {
  const std::uint32_t count = pool_size(workers);
  std::vector<task::JoinHandle<void>> pool;
  pool.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) pool.push_back(task::spawn([&work] { work(); }));
  // Every worker is waited for, even after one has failed: the others hold references to the
  // command's stream and counters.
  const std::optional<std::string> failure = join_all(pool);
  if (failure) return std::unexpected(Error::custom("Worker error: " + *failure));
  return {};
}

std::expected<std::optional<NameStream>, Error> confirmed_names(NameStream listing, bool yes,
                                                                std::string_view verb, Counters& counters,
                                                                const Ask& ask) {
  if (yes) return std::optional<NameStream>(std::move(listing));

  using Item = NameStream::Item;
  auto [sender, receiver] = task::channel<Item>(kConfirmationQueue);
  std::size_t queued = 0;
  bool ended = false;
  while (queued < kConfirmationQueue) {
    auto item = listing.recv();
    if (!item) {
      ended = true;
      break;
    }
    if (!*item) {
      report_failure(counters, verb, item->error().text());
      continue;
    }
    sender.send(std::move(*item));
    ++queued;
  }

  task::JoinHandle<void> feeder;
  if (queued > 0) {
    const bool more = queued == kConfirmationQueue;
    auto agreed = ask(fmt::format("Do you want to {} {}{} objects", verb, more ? "more than " : "", queued));
    if (!agreed) return std::unexpected(std::move(agreed.error()));
    if (!*agreed) return std::optional<NameStream>();
    if (!ended)
      feeder = task::spawn(
          [](NameStream listing, task::Sender<Item> sender) {
            while (auto item = listing.recv())
              if (!sender.send(std::move(*item))) return;
          },
          std::move(listing), std::move(sender));
  }
  // Without a feeder, the queue ends with what it holds once this sender goes.
  return std::optional<NameStream>(NameStream(std::move(receiver), std::move(feeder), std::stop_source()));
}

}  // namespace zembu::transfer
