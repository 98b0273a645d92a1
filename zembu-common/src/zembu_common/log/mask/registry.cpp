// The registry of the run's secrets, and their masking by value in every view of a text.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <unordered_set>
#include <vector>
#include <zembu_common/log/format.hpp>
#include <zembu_common/log/mask.hpp>
#include <zembu_common/log/mask/automaton.hpp>
#include <zembu_common/log/mask/lattice.hpp>
#include <zembu_common/log/mask/shapes.hpp>
#include <zembu_common/log/mask/views.hpp>
#include <zembu_common/utils/url/percent.hpp>
#include <zembu_grpc/utf8.hpp>

namespace zembu_common::log {
namespace {

using namespace masking;

/// The password of the user information `userinfo` (what follows its first ":"), or the whole of it
/// when it has no ":" (an access token).
std::string_view password_of(std::string_view userinfo) {
  const std::size_t colon = userinfo.find(':');
  return colon == std::string_view::npos ? userinfo : userinfo.substr(colon + 1);
}

void add_form(std::vector<std::string>& forms, std::string form) {
  if (form.size() < kMinSecretLength || std::ranges::find(forms, form) != forms.end()) return;
  forms.push_back(std::move(form));
}

/// The values of the run's secrets, and the matcher made of them when first needed after one was
/// added: registering many values one after another compiles them once.
struct Registered {
  std::shared_mutex mutex;
  std::vector<std::string> values;
  std::unordered_set<std::string> known;
  Matcher matcher;
  bool stale = false;
  std::atomic<bool> any{false};
  // Counts the changes of the values, so that a judgement kept is known to be of the values now.
  std::atomic<std::uint64_t> generation{0};
};

Registered& registered() {
  static Registered instance;
  return instance;
}

/// A shared hold on the registered values, their matcher made.
std::shared_lock<std::shared_mutex> compiled(Registered& all) {
  while (true) {
    std::shared_lock hold(all.mutex);
    if (!all.stale) return hold;
    hold.unlock();
    const std::unique_lock lock(all.mutex);
    if (all.stale) {
      all.matcher = Matcher(all.values);
      all.stale = false;
    }
  }
}

}  // namespace

std::vector<std::string> secret_forms(std::string_view value) {
  std::vector<std::string> forms;
  if (value.size() < kMinSecretLength) return forms;
  add_form(forms, std::string(value));
  // What the log's JSON lines show of a value that is no UTF-8: its broken bytes replaced.
  if (!zembu_grpc::is_valid_utf8(value)) {
    const std::string quoted = json_quoted(value);
    add_form(forms, nlohmann::json::parse(quoted).get<std::string>());
  }
  // A key of many lines may show a line at a time.
  for (std::size_t start = 0; start < value.size();) {
    const std::size_t end = std::min(value.find('\n', start), value.size());
    std::string_view piece = value.substr(start, end - start);
    while (!piece.empty() && is_blank(piece.back())) piece.remove_suffix(1);
    if (piece.size() < value.size()) add_form(forms, std::string(piece));
    start = end + 1;
  }
  // A value holding what reads as an escape of its own ("%41", "&amp", "\n") is found where a
  // reading decodes it past what its writers encoded: in its decoded forms.
  for (const bool blank : {true, false}) {
    std::string form(value);
    for (std::size_t layer = 0; layer < kLayers; ++layer) {
      std::string next = blank ? decoded<true>(form) : decoded<false>(form);
      if (next == form) break;
      form = std::move(next);
      add_form(forms, form);
    }
  }
  return forms;
}

void register_secret(std::string_view value) {
  std::vector<std::string> forms = secret_forms(value);
  if (forms.empty()) return;
  Registered& all = registered();
  const std::unique_lock lock(all.mutex);
  for (std::string& form : forms)
    if (all.known.insert(form).second) {
      all.values.push_back(std::move(form));
      all.stale = true;
    }
  all.generation.fetch_add(1, std::memory_order_acq_rel);
  all.any.store(true, std::memory_order_release);
}

void forget_secrets() {
  Registered& all = registered();
  const std::unique_lock lock(all.mutex);
  all.values.clear();
  all.known.clear();
  all.matcher = Matcher();
  all.stale = false;
  all.generation.fetch_add(1, std::memory_order_acq_rel);
  all.any.store(false, std::memory_order_release);
}

void register_address(std::string_view address) {
  std::string_view secret;
  if (const auto url = first_url(address)) {
    const std::string_view rest = address.substr(url->scheme);
    if (const auto userinfo = logged_userinfo(rest))
      secret = password_of(rest.substr(userinfo->first, userinfo->second - userinfo->first));
  } else if (const auto userinfo = short_form_userinfo(address)) {
    secret = password_of(*userinfo);
  }
  if (secret.empty()) return;
  register_secret(secret);
  register_secret(utils::url::percent_decode(secret));
}

namespace {

/// `text` with the registered values found in its views of up to `layers` layers masked.
template <std::size_t layers>
std::string masked(std::string_view text) {
  Registered& all = registered();
  if (!all.any.load(std::memory_order_acquire)) return std::string(text);
  Spans spans;
  {
    const auto hold = compiled(all);
    if (each_view<layers>(text,
                          [&](auto view) { return scan(all.matcher, std::move(view), &spans, nullptr); }))
      read_every_way(all.matcher, text, layers, spans);
  }
  return spans.empty() ? std::string(text) : spans.masked(text);
}

}  // namespace

std::string mask_registered(std::string_view text) {
  return masked<kLayers>(text);
}

std::string mask_answer(std::string_view answer) {
  // The lines of one answer each ask for its judgement (its failure line reads the refusal's message
  // from it and shows it, at -vvv its debug line): the last judgement of an answer is kept for the
  // next to ask. A refusal is cut at 64 KiB, so a kept one is no larger; only the short ones, which
  // cost little to judge again, are not kept, so that every short line does not copy itself.
  constexpr std::size_t kKeptFrom = std::size_t{4} << 10;
  struct Kept {
    std::uint64_t generation = 0;
    std::string answer, judged;
  };
  thread_local Kept kept;
  const std::uint64_t generation = registered().generation.load(std::memory_order_acquire);
  if (answer.size() >= kKeptFrom && kept.generation == generation && kept.answer == answer)
    return kept.judged;
  std::string judged = masked<kAnswerLayers>(answer);
  if (answer.size() >= kKeptFrom) kept = {generation, std::string(answer), judged};
  return judged;
}

std::string mask_registered_cut(std::string_view text) {
  Registered& all = registered();
  if (!all.any.load(std::memory_order_acquire)) return std::string(text);
  Cuts cuts(text.size());
  std::size_t kept = text.size();
  // What the views find in the whole text: where every view can be cut (in no value, in no escape),
  // each view of what is kept begins the view of the whole and finds the same there. A value they
  // found across where every reading then cuts further back is masked up to that cut.
  Spans found;
  {
    const auto hold = compiled(all);
    const bool several = each_view<kLayers>(
        text, [&](auto view) { return scan(all.matcher, std::move(view), &found, &cuts); });
    kept = cuts.last();
    // What every reading may still be spelling where the text is cut goes too, in the text as cut.
    Spans every_way;
    while (several) {
      every_way = Spans();
      const std::size_t pending = read_every_way(all.matcher, text.substr(0, kept), kLayers, every_way);
      if (pending >= kept) break;
      kept = pending;
    }
    found.add(every_way);
  }
  std::string out = found.masked_before(text, kept);
  if (kept < text.size()) out += kMask;
  return out;
}

}  // namespace zembu_common::log
