#include "quoted_back.hpp"

#include <random>
#include <utility>

namespace zembu::e2e {
namespace {

/// The shortest secret the program masks, and so the piece of one a spelling's telltales are of.
constexpr std::size_t kLeastMasked = 6;

}  // namespace

std::vector<QuotedBack> quoted_back(std::string_view secret, int drawn) {
  using spellings::Case, spellings::Layer, spellings::Writer;
  const auto text = [](spellings::Spelling spelling) {
    const std::string body = "refused: value was " + spelling.text() + " end";
    return QuotedBack{std::move(spelling), "text/plain", body};
  };
  std::mt19937 random(76);
  const auto spelled = [&](std::vector<Layer> layers) { return spellings::spelled(secret, layers, random); };
  const std::vector<std::vector<Layer>> named = {
      {{Writer::Percent, Case::Lower}},
      {{Writer::Percent}},
      {{Writer::Form, Case::Lower}},
      // A path's segment keeps "+" and escapes "/" and "\"".
      {{Writer::Path}},
      {{Writer::JsonSlashes}, {Writer::Percent}},
      {{Writer::Percent, Case::Lower}, {Writer::JsonEvery}},
      {{Writer::Percent}, {Writer::Percent}},
      {{Writer::References}},
      {{Writer::Decimal}},
      {{Writer::Hex}},
      {{Writer::Hex, Case::Upper, false, false, true}},
      // Names past ASCII ("&eacute;", "&eacute"), numbers with leading zeros.
      {{Writer::HtmlNames}},
      {{Writer::HtmlNames, Case::Upper, false, false, true}},
      {{Writer::Decimal, Case::Upper, false, true}},
      {{Writer::Hex, Case::Lower, false, true, true}},
      {{Writer::HtmlNames}, {Writer::Percent, Case::Lower}},
      {{Writer::Percent}, {Writer::Decimal}},
      // An HTML page's text in JSON that escapes "&" ("\u0026quot;").
      {{Writer::References}, {Writer::JsonHtmlSafe}},
      {{Writer::PythonRepr}},
      {{Writer::PythonBytes}},
      {{Writer::GoQuote}},
      {{Writer::RustDebug}},
      // Three layers: percent over JSON twice ("%5C%5C%5C%22"), percent twice over JSON ("%255C%2522").
      {{Writer::JsonShort}, {Writer::JsonShort}, {Writer::Percent}},
      {{Writer::JsonShort}, {Writer::Percent}, {Writer::Percent}},
  };
  std::vector<QuotedBack> out;
  for (const std::vector<Layer>& layers : named) out.push_back(text(spelled(layers)));
  // A JSON refusal whose message quotes an upstream JSON text that quotes the value in a spelling
  // of its own: in the body, that spelling under JSON twice, the upstream text's and the message's.
  const auto json = [](std::string_view text) {
    return spellings::spelled_text(text, {{Writer::JsonShort}});
  };
  for (const Writer upstream : {Writer::JsonShort, Writer::Percent, Writer::References}) {
    spellings::Spelling spelling = spelled({{upstream}, {Writer::JsonShort}, {Writer::JsonShort}});
    spelling.name = "a JSON refusal quoting an upstream JSON text that quotes it, " + spelling.name;
    const std::string body = R"({"message":"upstream answered: )" + json(R"({"error":"invalid token )") +
                             spelling.text() + json(R"("})") + R"("})";
    out.push_back({std::move(spelling), "application/json", body});
  }
  for (int i = 0; i < drawn; ++i) out.push_back(text(spelled(spellings::random_layers(random))));
  return out;
}

std::vector<std::string> telltales_shown(std::string_view text, const spellings::Spelling& spelling) {
  const std::vector<std::string> shown =
      spellings::shown_telltales(text, spellings::telltales(spelling, kLeastMasked));
  // The first is enough to find the leak by; the rest would only repeat the text around it.
  if (shown.empty()) return {};
  return {spelling.name + ": " + shown.front() +
          (shown.size() > 1 ? " and " + std::to_string(shown.size() - 1) + " more pieces" : "")};
}

}  // namespace zembu::e2e
