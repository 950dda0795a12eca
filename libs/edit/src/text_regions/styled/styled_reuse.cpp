/*
 * Decides which lines of an edited paragraph can stay as they are and prepares the others for
 * writing. Flags flow from unchanged_line_flags through keepable_line_flags to kept_run_indices
 * and rewrite_operation_span. The last of these may clear every keepable flag, so it has to run
 * before check_contextual_rows and measure_and_shape_runs, which skip the lines still flagged.
 * Characters are compared as code points, and each run is keyed by its line and first character.
 */
#include "edit/styled_reuse.hpp"

#include "base/utf8.hpp"
#include "edit/duplicate_lines.hpp"
#include "edit/object_edits.hpp"
#include "fonts/text_lines.hpp"

#include <algorithm>
#include <string>

namespace varnosta::edit {
namespace {

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(base::decode_utf8_lossy(text, pos));
  return out;
}

std::string utf8_of(std::span<const StyledChar> chars) {
  std::string out;
  for (const StyledChar& c : chars) base::append_utf8(out, c.code);
  return out;
}

}  // namespace

std::vector<bool> unchanged_line_flags(const TextParagraph& paragraph, std::string_view new_text,
                                       std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                       std::size_t line_count) {
  std::vector<bool> out(line_count, false);
  const auto old_chars = code_points(paragraph.text);
  const auto new_chars = code_points(new_text);
  const std::size_t shorter = std::min(old_chars.size(), new_chars.size());
  std::size_t prefix = 0;
  while (prefix < shorter && old_chars[prefix] == new_chars[prefix]) ++prefix;
  std::size_t suffix = 0;
  // The suffix may not reach into the prefix, or a repeated letter would be matched twice: "aa"
  // against "aaa" has a prefix of 2 and so a suffix of 0.
  while (suffix < shorter - prefix &&
         old_chars[old_chars.size() - 1 - suffix] == new_chars[new_chars.size() - 1 - suffix]) {
    ++suffix;
  }
  std::vector<std::pair<std::size_t, std::size_t>> rows;
  std::size_t row_start = 0;
  // Runs one step past the end so that the last row, which has no newline after it, is recorded as
  // well.
  for (std::size_t i = 0; i <= old_chars.size(); ++i) {
    if (i == old_chars.size() || old_chars[i] == U'\n') {
      rows.emplace_back(row_start, i);
      row_start = i + 1;
    }
  }
  // When the newlines do not match the paragraph's rows, row k of the text cannot be tied to row k
  // on the page, so nothing counts as unchanged.
  if (rows.size() != paragraph.rows.size()) return out;
  for (std::size_t k = 0; k < std::min({rows.size(), line_count, ranges.size()}); ++k) {
    const auto [d, e] = ranges[k];
    const auto [a, b] = rows[k];
    if (d >= e || e - d != b - a) continue;
    bool same = true;
    for (std::size_t l = d; l < e && same; ++l) {
      std::optional<std::size_t> old_index;
      if (l < prefix) old_index = l;
      else if (l >= new_chars.size() - suffix && l < new_chars.size()) old_index = l + old_chars.size() - new_chars.size();
      same = old_index && *old_index == a + (l - d);
    }
    out[k] = same;
  }
  return out;
}

// An unchanged line can still need rewriting. Its characters must all come from the paragraph's
// own lines, and its hard paragraph must have no entry in row_alignments or the value 4. Lines
// beyond the end of unchanged are not kept.
std::vector<bool> keepable_line_flags(const std::vector<bool>& unchanged, const StyledLines& lines,
                                      std::uint64_t own_line_count, const StyledTextRequest& request) {
  std::vector<bool> out(lines.size(), false);
  for (std::size_t i = 0; i < lines.size() && i < unchanged.size(); ++i) {
    if (!unchanged[i]) continue;
    const bool own = std::all_of(lines[i].chars.begin(), lines[i].chars.end(),
                                 [&](const StyledChar& c) { return c.source < own_line_count; });
    const std::uint64_t hard = lines[i].hard;
    const bool keeps_alignment = hard >= request.row_alignments.size() || request.row_alignments[hard] == 4;
    out[i] = own && keeps_alignment;
  }
  return out;
}

// Joins the lines before and after with those of each keepable row. The flags count from
// first_row, so with first_row 2 the flag at 1 stands for paragraph row 3.
std::unordered_set<std::uint64_t> kept_run_indices(std::span<const std::uint64_t> before,
                                                   std::span<const std::uint64_t> after,
                                                   const std::vector<bool>& keepable, std::size_t first_row,
                                                   const TextParagraph& paragraph) {
  std::unordered_set<std::uint64_t> out(before.begin(), before.end());
  for (std::size_t j = 0; j < keepable.size(); ++j) {
    if (!keepable[j] || first_row + j >= paragraph.rows.size()) continue;
    const auto& row = paragraph.rows[first_row + j];
    out.insert(row.begin(), row.end());
  }
  out.insert(after.begin(), after.end());
  return out;
}

// Chooses the lines whose operations go away and the place where the new ones start. The last
// removed line is the anchor; if none is removed, the fallback is used.
RewriteSpan rewrite_operation_span(std::span<const std::uint64_t> paragraph_lines, std::span<const TextLine> lines,
                                   std::uint64_t fallback_anchor,
                                   std::span<const content::ContentOperation> operations,
                                   const std::unordered_set<std::uint64_t>& kept, std::vector<bool>& keepable) {
  std::vector<std::uint64_t> valid, rewritten;
  for (const std::uint64_t i : paragraph_lines) {
    if (i >= lines.size()) continue;
    valid.push_back(i);
    if (!kept.contains(i)) rewritten.push_back(i);
  }
  // A quote operator also moves to the next line, and the double quote sets spacing too, so text
  // around it depends on it. One among the rewritten lines means that the whole paragraph is
  // rewritten.
  const bool quoted = std::any_of(rewritten.begin(), rewritten.end(), [&](std::uint64_t i) {
    return std::any_of(lines[i].operations.begin(), lines[i].operations.end(),
                       [&](std::uint64_t op) { return is_quote_text_op(operations, op); });
  });
  std::vector<std::uint64_t> removed;
  if (!quoted && !kept.empty()) {
    removed = std::move(rewritten);
  } else {
    // The caller's flags are cleared as well, because lines still marked keepable would be skipped
    // in later steps although their operations are removed.
    std::fill(keepable.begin(), keepable.end(), false);
    removed = std::move(valid);
  }
  RewriteSpan span;
  span.anchor = removed.empty() ? fallback_anchor : removed.back();
  span.removed = duplicate_line_operations(lines, removed);
  for (const std::uint64_t i : removed) span.removed.insert(lines[i].operations.begin(), lines[i].operations.end());
  if (span.anchor >= lines.size()) return span;
  const TextLine& anchor = lines[span.anchor];
  span.first_operation = anchor.operations.empty() ? anchor.text_object_operation : anchor.operations.front();
  // Looks from the start of the anchor's text object for a show operation that stays. Removed ones
  // no longer draw anything and do not count.
  for (std::uint64_t i = anchor.text_object_operation; i <= span.first_operation && i < operations.size(); ++i) {
    if (span.removed.contains(i)) continue;
    const std::string& op = operations[i].op;
    if (op == "'" || op == "\"" || op == "Tj" || op == "TJ") {
      span.text_shown_before = true;
      break;
    }
  }
  return span;
}

// Refuses a line that mixes fonts or sources around complex script, unless the complex characters
// sit in aliased fonts and everything else, apart from plain spaces, sits outside them. With a
// null alias map no font counts as aliased, so a complex character in a mixed line leads to the
// error.
std::expected<void, EditError> check_contextual_rows(const StyledLines& lines, const std::vector<bool>& keepable,
                                                     const std::map<std::string, fonts::ShapingScript>* outline_aliases) {
  const auto complex = [](char32_t c) {
    std::string one;
    base::append_utf8(one, c);
    return fonts::has_complex_script_chars(one);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < keepable.size() && keepable[i]) continue;
    const auto& chars = lines[i].chars;
    const std::string text = utf8_of(chars);
    if (chars.empty() || !fonts::has_complex_script_chars(text)) continue;
    const bool uniform = std::all_of(chars.begin(), chars.end(), [&](const StyledChar& c) {
      return c.source == chars.front().source && c.font_resource == chars.front().font_resource;
    });
    if (uniform) continue;
    // Runs of the build's script faces shape on their own: a line may hold
    // them beside runs of other fonts, when they hold the complex text and
    // only it (and the spaces between its words); a line that reads right
    // to left sets its runs in their visual order.
    const auto aliased = [&](const StyledChar& c) {
      return outline_aliases != nullptr && outline_aliases->contains(c.font_resource);
    };
    const bool separable = std::all_of(chars.begin(), chars.end(), [&](const StyledChar& c) {
      return aliased(c) ? complex(c.code) || c.code == U' ' : !complex(c.code);
    });
    if (!separable) return std::unexpected(EditError::with_message(std::string(mixed_contextual_message)));
  }
  return {};
}

// Cuts each rewritten line into runs and stores widths and advances for each of them, but a shaped
// entry only where shaping returned one. A missing shaped key thus means plain text, while a
// missing width belongs to a kept line.
std::expected<PreparedRuns, EditError> measure_and_shape_runs(const pdf::CosDocument& document,
                                                              const pdf::CosDictionary& font_resources,
                                                              ThaiShapingContext& shaping, const StyledLines& lines,
                                                              const std::vector<bool>& keepable,
                                                              const StyledMeasureContext& widths) {
  PreparedRuns out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < keepable.size() && keepable[i]) continue;
    const std::span<const StyledChar> chars = lines[i].chars;
    for (std::size_t start = 0; start < chars.size();) {
      // The lower bound of start + 1 makes sure the loop moves on even if the run end comes back
      // equal to start.
      const std::size_t end = std::max(styled_char_run_end(chars, chars.size(), start), start + 1);
      const auto run = chars.subspan(start, end - start);
      std::vector<double> advances = styled_run_advances(widths, run);
      // Negative zero is the neutral start for a floating-point sum: advances that are all -0.0
      // keep their sign, which a start of 0.0 would lose.
      double width = -0.0;
      for (const double advance : advances) width += advance;
      auto shaped = shape_thai_paragraph(document, font_resources, shaping, run.front().font_resource, utf8_of(run));
      if (!shaped) return std::unexpected(std::move(shaped.error()));
      const RunKey key{i, start};
      if (*shaped) out.shaped.emplace(key, std::move(**shaped));
      out.widths.emplace(key, width);
      out.advances.emplace(key, std::move(advances));
      start = end;
    }
  }
  return out;
}

}  // namespace varnosta::edit
