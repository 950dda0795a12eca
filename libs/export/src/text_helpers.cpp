/*
 * Prepares text, text styles and colours for the export writers. Text is first rid of characters
 * that XML output can't take and then escaped for HTML; styled_pieces cuts a span into stretches
 * of one look. The functions keep no state, but the pointers and views that some return reach into
 * the caller's data, which must outlive them.
 */
#include "export/text_helpers.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::exports {

namespace {

// Tab, line feed and carriage return pass; U+007F is dropped too, though XML 1.0 allows it.
bool xml_forbidden(char32_t c) {
  return c <= 0x08 || c == 0x0b || c == 0x0c || (c >= 0x0e && c <= 0x1f) || c == 0x7f || c == 0xfffe || c == 0xffff;
}

}  // namespace

std::string xml_safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (xml_forbidden(c)) continue;
    // Malformed bytes decode to this character, so it is written afresh instead of copying the
    // bytes.
    if (c == base::replacement_char) {
      base::append_utf8(out, c);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string escape_html_text(std::string_view text) {
  const std::string safe = xml_safe_text(text);
  std::string out;
  out.reserve(safe.size());
  for (const char c : safe) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::vector<std::pair<const ExportTextItem*, std::string>> escaped_spans(std::span<const ExportPageObject> pages,
                                                                         const ExportBlock& block) {
  std::vector<std::pair<const ExportTextItem*, std::string>> out;
  for (const ExportSpan& span : block.spans) {
    if (span.page >= pages.size() || span.run >= pages[span.page].texts.size()) continue;
    std::string text = escape_html_text(span.text);
    if (text.empty()) continue;
    out.emplace_back(&pages[span.page].texts[span.run], std::move(text));
  }
  return out;
}

std::vector<StyledText> styled_pieces(const ExportTextItem& run, std::string_view span_text) {
  std::vector<StyledText> out;
  const StyledText own{span_text, run.font_size, run.bold, run.italic, 0};
  // Style ends count bytes of run.text, so they fit only a span that still begins with it;
  // otherwise the run's own look covers the whole span.
  if (run.styles.empty() || !span_text.starts_with(run.text)) {
    if (!span_text.empty()) out.push_back(own);
    return out;
  }
  std::size_t from = 0;
  for (std::size_t k = 0; k < run.styles.size(); ++k) {
    const edit::ExportTextStyle& s = run.styles[k];
    // The last style also takes what the span adds after the run: ends 2 and 4 over "abcd" cut
    // "abcd-" into "ab" and "cd-".
    const std::size_t to = k + 1 == run.styles.size() ? span_text.size() : std::clamp(s.end, from, run.text.size());
    if (to > from) out.push_back({span_text.substr(from, to - from), s.font_size, s.bold, s.italic, s.position});
    from = std::max(from, to);
  }
  if (from < span_text.size()) {
    if (out.empty()) {
      out.push_back({span_text.substr(from), own.font_size, own.bold, own.italic, 0});
    } else {
      out.back().text = span_text.substr(out.back().text.data() - span_text.data());
    }
  }
  return out;
}

// With x1 at 104, a last edge of 60 and padding 5, text is 40 and the result 104 + 5 + 10 = 119.
double last_column_right(const ExportTable& table, double padding) {
  const double edge = table.column_edges.empty() ? table.x0 : table.column_edges.back();
  const double text = table.x1 - 4.0 - edge;
  return table.x1 + padding + (text > 0 ? 0.25 * text : 0.0);
}

std::array<std::uint8_t, 3> hex_colour(const std::array<double, 3>& colour) {
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double c = colour[i];
    // A NaN would pass through clamp, and converting it to an integer is undefined; the channel
    // stays 0.
    if (!std::isfinite(c)) continue;
    const double v = std::round(std::clamp(c, 0.0, 1.0) * 255.0);
    out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  }
  return out;
}

std::optional<std::string> colour_hex_unless_black(const std::array<double, 3>& colour) {
  const std::array<std::uint8_t, 3> b = hex_colour(colour);
  // The test follows the rounding, so 0.001 counts as black; 1, 0.5, 0 becomes 255, 128, 0 and
  // then FF8000.
  if (b[0] == 0 && b[1] == 0 && b[2] == 0) return std::nullopt;
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const std::uint8_t v : b) {
    out.push_back(digits[v >> 4]);
    out.push_back(digits[v & 15]);
  }
  return out;
}

}  // namespace varnosta::exports
