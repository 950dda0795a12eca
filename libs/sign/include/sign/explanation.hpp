#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace varnosta::sign {

struct SignatureReport;

// The values put into a sentence's placeholders.
struct NoDetail {
  friend bool operator==(const NoDetail&, const NoDetail&) = default;
};
// Texts joined with ", " into every placeholder.
struct ListDetail {
  std::vector<std::string> items;
  friend bool operator==(const ListDetail&, const ListDetail&) = default;
};
// One value (a time, a list of identifiers, a revocation detail).
struct TextDetail {
  std::string value;
  friend bool operator==(const TextDetail&, const TextDetail&) = default;
};
// An error's text form, or the message of an unsupported feature.
struct ErrorDetail {
  std::string text;
  friend bool operator==(const ErrorDetail&, const ErrorDetail&) = default;
};
// Two values for the first two placeholders.
struct PairDetail {
  std::string first;
  std::string second;
  friend bool operator==(const PairDetail&, const PairDetail&) = default;
};

using ExplanationDetail = std::variant<NoDetail, ListDetail, TextDetail, ErrorDetail, PairDetail>;

// One sentence of a report.
struct Explanation {
  std::string text;  // the finished sentence
  ExplanationDetail detail;
  std::string_view template_text;  // the constant it was made from, with {} placeholders

  friend bool operator==(const Explanation&, const Explanation&) = default;
};

Explanation make_explanation(std::string_view template_text, ExplanationDetail detail = NoDetail{});

// Appends without touching the status.
void add_explanation(SignatureReport& report, Explanation explanation);
// Sets the status to invalid and appends.
void add_failure(SignatureReport& report, Explanation explanation);
// Sets the status to unknown and appends "Varnosta can't check this
// signature yet: TEXT."
void add_cannot_check(SignatureReport& report, std::string text);

inline constexpr std::string_view cannot_check_template = "Varnosta can't check this signature yet: {}.";

}  // namespace varnosta::sign
