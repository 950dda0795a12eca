#pragma once

#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The PDF/A target levels and the finding record that every PDF/A check
// reports.
namespace varnosta::preflight {

// The target level, carried as one byte: 0 PDF/A-2b, 1 PDF/A-3b,
// 2 PDF/A-2u (PDF/A-2b whose every text maps to Unicode).
enum class PdfaLevel : std::uint8_t { Pdfa2b = 0, Pdfa3b = 1, Pdfa2u = 2 };

// "PDF/A-2b", "PDF/A-3b" or "PDF/A-2u".
std::string_view pdfa_level_name(PdfaLevel level);
// The part number as text: "2" or "3".
std::string pdfa_level_part(PdfaLevel level);
// The conformance letter the metadata declares: "B" or "U".
std::string_view pdfa_level_conformance(PdfaLevel level);

// One result of a check. Two findings are duplicates when their message,
// clause and page are equal.
struct PdfaFinding {
  std::string_view clause;    // "6.1.2"
  std::string_view template_text;  // the message template
  std::string message;        // the template rendered
  std::optional<std::string> argument;  // the value of the positional "{}"
  std::vector<std::pair<std::string, std::string>> named_arguments;  // ("{object}", "7 0 R")
  std::optional<std::uint64_t> page;    // from 0
  std::optional<pdf::CosObjectId> object;
  bool fixable = false;
};

bool findings_are_duplicates(const PdfaFinding& a, const PdfaFinding& b);

// Renders `template_text`: the first "{}" takes `positional` once, every
// other placeholder the value of the first pair whose key (braces
// included) equals it; a placeholder without a value stays as written.
std::string render_finding_message(std::string_view template_text,
                                   const std::optional<std::string>& positional,
                                   std::span<const std::pair<std::string, std::string>> placeholders);

// Appends a finding with no object and no named arguments.
void add_finding(std::vector<PdfaFinding>& findings, std::string_view clause,
                 std::string_view template_text, std::optional<std::string> argument,
                 std::optional<std::uint64_t> page, bool fixable);

// The list without later duplicates, in order.
std::vector<PdfaFinding> deduplicate_findings(std::vector<PdfaFinding> findings);

}  // namespace varnosta::preflight
