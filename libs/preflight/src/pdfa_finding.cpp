/*
 * Names the PDF/A levels and builds, compares and thins out the findings that checks report. A
 * finding keeps its template and argument next to the finished message, and duplicates are
 * recognised by message, clause and page.
 */
#include "preflight/pdfa_finding.hpp"

#include <set>
#include <tuple>

namespace varnosta::preflight {

std::string_view pdfa_level_name(PdfaLevel level) {
  switch (level) {
    case PdfaLevel::Pdfa3b: return "PDF/A-3b";
    case PdfaLevel::Pdfa2u: return "PDF/A-2u";
    // Pdfa2b leaves the switch for the shared return below, which also serves a value outside the
    // enumerators.
    case PdfaLevel::Pdfa2b: break;
  }
  return "PDF/A-2b";
}

std::string pdfa_level_part(PdfaLevel level) { return level == PdfaLevel::Pdfa3b ? "3" : "2"; }

std::string_view pdfa_level_conformance(PdfaLevel level) { return level == PdfaLevel::Pdfa2u ? "U" : "B"; }

// Argument, template and fixable flag play no part. The key in deduplicate_findings uses the same
// three fields, so the two must be changed together.
bool findings_are_duplicates(const PdfaFinding& a, const PdfaFinding& b) {
  return a.message == b.message && a.clause == b.clause && a.page == b.page;
}

// Placeholder keys include their braces. The template "Font {} uses {n} {}" with positional "F1"
// and the pair "{n}", "2" gives "Font F1 uses 2 {}": the positional value fills only the first {},
// and unknown placeholders stay as written. Inserted text is not scanned again.
std::string render_finding_message(std::string_view template_text,
                                   const std::optional<std::string>& positional,
                                   std::span<const std::pair<std::string, std::string>> placeholders) {
  std::string out;
  out.reserve(template_text.size() + 32);
  bool positional_used = !positional.has_value();
  std::size_t at = 0;
  while (at < template_text.size()) {
    const std::size_t open = template_text.find('{', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = template_text.find('}', open);
    // An opening brace without a closing one ends the search, and the rest of the template is
    // copied as it stands.
    if (close == std::string_view::npos) break;
    out.append(template_text.substr(at, open - at));
    const std::string_view placeholder = template_text.substr(open, close - open + 1);
    if (placeholder == "{}" && !positional_used) {
      out.append(*positional);
      positional_used = true;
    } else {
      const std::pair<std::string, std::string>* value = nullptr;
      for (const auto& pair : placeholders) {
        if (pair.first == placeholder) {
          value = &pair;
          break;
        }
      }
      out.append(value != nullptr ? std::string_view(value->second) : placeholder);
    }
    at = close + 1;
  }
  out.append(template_text.substr(at));
  return out;
}

void add_finding(std::vector<PdfaFinding>& findings, std::string_view clause,
                 std::string_view template_text, std::optional<std::string> argument,
                 std::optional<std::uint64_t> page, bool fixable) {
  PdfaFinding finding;
  finding.clause = clause;
  finding.template_text = template_text;
  // Must come before the argument is moved into the finding on the next line.
  finding.message = render_finding_message(template_text, argument, {});
  finding.argument = std::move(argument);
  finding.page = page;
  finding.fixable = fixable;
  findings.push_back(std::move(finding));
}

std::vector<PdfaFinding> deduplicate_findings(std::vector<PdfaFinding> findings) {
  // Keyed by what makes two findings duplicates; ordered, so a file cannot
  // make the set slow.
  std::set<std::tuple<std::string, std::string_view, std::optional<std::uint64_t>>> seen;
  std::vector<PdfaFinding> kept;
  kept.reserve(findings.size());
  for (PdfaFinding& f : findings) {
    // The first of several duplicates stays, in its original order. The key copies the message, so
    // moving the finding afterwards does not disturb the set.
    if (!seen.emplace(f.message, f.clause, f.page).second) continue;
    kept.push_back(std::move(f));
  }
  return kept;
}

}  // namespace varnosta::preflight
