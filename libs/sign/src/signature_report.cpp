/*
 * Builds the sentences and the status of a signature report. make_explanation turns a template and
 * a typed detail into text, and the add functions append explanations to a report in call order. A
 * failure or a check that could not be made also overwrites the status, so the last such call
 * decides it, while plain explanations leave it alone.
 */
#include "sign/signature_report.hpp"

#include "sign/validation_cache.hpp"

#include <algorithm>
#include <initializer_list>

namespace varnosta::sign {
namespace {

// The template with its placeholders filled from the values in order;
// with `repeat_last`, every placeholder past the values takes the last one.
std::string fill(std::string_view template_text, std::initializer_list<std::string_view> values, bool repeat_last) {
  std::string out;
  std::size_t at = 0;
  const std::string_view* value = values.begin();
  while (value != values.end()) {
    const std::size_t hole = template_text.find("{}", at);
    if (hole == std::string_view::npos) break;
    out.append(template_text.substr(at, hole - at));
    out.append(*value);
    // The search resumes after the placeholder in the template, so a "{}" inside an inserted value
    // is not filled again.
    at = hole + 2;
    // With repeat_last the pointer stays on the last value and the loop ends when no placeholder
    // is left: "{} or {}" with the value x gives "x or x". Without it, surplus placeholders stay
    // in the text as "{}".
    if (!repeat_last || value + 1 != values.end()) ++value;
  }
  out.append(template_text.substr(at));
  return out;
}

}  // namespace

Explanation make_explanation(std::string_view template_text, ExplanationDetail detail) {
  Explanation explanation;
  explanation.template_text = template_text;
  // An empty list joins to an empty string, so its placeholders vanish from the text.
  if (const auto* list = std::get_if<ListDetail>(&detail)) {
    std::string joined;
    for (std::size_t i = 0; i < list->items.size(); ++i) {
      if (i > 0) joined += ", ";
      joined += list->items[i];
    }
    explanation.text = fill(template_text, {joined}, true);
  } else if (const auto* text = std::get_if<TextDetail>(&detail)) {
    explanation.text = fill(template_text, {text->value}, true);
  } else if (const auto* error = std::get_if<ErrorDetail>(&detail)) {
    explanation.text = fill(template_text, {error->text}, true);
  } else if (const auto* pair = std::get_if<PairDetail>(&detail)) {
    explanation.text = fill(template_text, {pair->first, pair->second}, false);
  } else {
    explanation.text = std::string(template_text);
  }
  // The detail is moved last because the pointers taken from it above refer into it.
  explanation.detail = std::move(detail);
  return explanation;
}

void add_explanation(SignatureReport& report, Explanation explanation) {
  report.explanations.push_back(std::move(explanation));
}

void add_failure(SignatureReport& report, Explanation explanation) {
  report.status = ValidationStatus::Invalid;
  report.explanations.push_back(std::move(explanation));
}

void add_cannot_check(SignatureReport& report, std::string text) {
  report.status = ValidationStatus::Unknown;
  report.explanations.push_back(make_explanation(cannot_check_template, ErrorDetail{std::move(text)}));
}

SignatureReport new_signature_report(std::string field_name) {
  SignatureReport report;
  report.field_name = std::move(field_name);
  return report;
}

bool certificate_in_list(std::span<const X509Certificate> list, std::span<const std::uint8_t> der) {
  return std::ranges::any_of(list, [&](const X509Certificate& c) { return std::ranges::equal(c.der.bytes(), der); });
}

}  // namespace varnosta::sign
