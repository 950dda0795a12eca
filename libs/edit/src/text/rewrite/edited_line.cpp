/*
 * Replaces the text of one line on a page by rewriting the page's content stream. The line's
 * operations and those of its duplicates are marked for removal, and new operations are written at
 * the place of the line's first one. The text is set in the line's own font if that can show it,
 * else in a standard font, alone or mixed with the own font word by word, else in Type 3 fallback
 * fonts. Operation indexes tie the steps together: lines, removals and advances all refer to the
 * same parsed list. The work goes into a copy of the document that replaces the original at the
 * very end.
 */
#include "edit/edited_line.hpp"

#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/duplicate_lines.hpp"
#include "edit/fallback_fonts.hpp"
#include "edit/logical_order.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "edit/styled_layout.hpp"
#include "edit/text_model.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/standard_fonts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <unordered_set>

namespace varnosta::edit {
namespace {

using content::ContentOperation;
using content::new_content_operation;
using content::number_operand;

EditError refusal(std::string text) { return EditError::with_message(std::move(text)); }

ContentOperation font_operation(std::string_view resource, double size) {
  return new_content_operation("Tf", {pdf::CosObject::name(std::string(resource)), number_operand(size)});
}

ContentOperation show_operation(std::string bytes) {
  return new_content_operation("Tj", {pdf::CosObject::string(std::move(bytes))});
}

// The line's indexes come from the text extraction, while operation_count comes from a separate
// parse of the page. This check has to pass before operations is indexed with the result.
std::expected<std::uint64_t, EditError> line_first_operation(const TextLine& line, std::size_t operation_count) {
  if (line.operations.empty() || line.operations.front() >= operation_count) {
    return std::unexpected(refusal("the page's content changed"));
  }
  return line.operations.front();
}

std::shared_ptr<const fonts::PdfFont> load_line_font(const pdf::CosDocument& document,
                                                     const pdf::CosDictionary* font) {
  if (font == nullptr) return nullptr;
  return std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document, *font));
}

// Keeps empty words, so that runs of spaces can be put back: "a  b" gives "a", "" and "b", and an
// empty text gives one empty word.
std::vector<std::string_view> space_separated_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(' ', from);
    words.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  return words;
}

// Spaces aren't tested, since a font without a space can still set words apart by gaps. A text of
// nothing but spaces therefore passes.
bool font_shows_words(const fonts::PdfFont& font, std::string_view text) {
  for (std::string_view word : space_separated_words(text)) {
    if (!word.empty() && !fonts::encode_text_for_font(font, word)) return false;
  }
  return true;
}

// With no run in the line's own font there is nothing to mix, and the caller then writes the whole
// text in the standard font.
bool keep_runs_with_font_words(std::span<const FontWordRun> runs) {
  return std::any_of(runs.begin(), runs.end(), [](const FontWordRun& run) { return run.in_font; });
}

std::string join_runs_outside_font(std::span<const FontWordRun> runs) {
  std::string out;
  for (const FontWordRun& run : runs) {
    if (!run.in_font) out += run.text;
  }
  return out;
}

// Reads each byte as the code point of the same number. That is enough for
// win_ansi_loses_characters, which only looks for "?" in the result.
std::string latin1_to_text(std::string_view bytes) {
  std::string out;
  for (const unsigned char b : bytes) base::append_utf8(out, b);
  return out;
}

// Whether a character other than "?" came back as "?" from WinAnsiEncoding.
bool win_ansi_loses_characters(std::string_view text, std::string_view encoded) {
  const std::string back = latin1_to_text(encoded);
  // Walks both texts one character at a time, which relies on the encoder giving one byte for each
  // character. A "?" the user typed is no loss, so the original is compared too.
  std::size_t a = 0, b = 0;
  while (a < text.size() && b < back.size()) {
    const char32_t original = base::decode_utf8_lossy(text, a);
    const char32_t read = base::decode_utf8_lossy(back, b);
    if (read == '?' && original != '?') return true;
  }
  return false;
}

double font_size_before_operation(std::span<const ContentOperation> operations, std::uint64_t start,
                                  double fallback) {
  // Searches backwards from the operation before start, so start itself isn't looked at; it must
  // not exceed the number of operations. The nearest Tf decides: if its size can't be read, the
  // fallback is returned and the search goes no further back.
  for (std::uint64_t i = start; i-- > 0;) {
    if (operations[i].op != "Tf") continue;
    if (operations[i].operands.size() > 1) {
      if (auto size = content::operand_number(operations[i].operands[1])) return *size;
    }
    return fallback;
  }
  return fallback;
}

// Both ends of the span are included. Operations already in removal don't count, so a duplicate of
// the edited line doesn't keep the span alive.
bool span_holds_other_text(std::span<const TextLine> lines, std::uint64_t line_index, std::uint64_t begin,
                           std::uint64_t end, const std::unordered_set<std::uint64_t>& removal) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == line_index) continue;
    for (const std::uint64_t op : lines[i].operations) {
      if (op >= begin && op <= end && !removal.contains(op)) return true;
    }
  }
  return false;
}

// The size is compared exactly, so only a Tf that sets the very same font and size qualifies. An
// index past the end gives false, which lets the caller ask for end + 1 without a check.
bool restoring_font_operation(std::span<const ContentOperation> operations, std::uint64_t index,
                              std::string_view resource, double size) {
  if (index >= operations.size()) return false;
  const ContentOperation& op = operations[index];
  if (op.op != "Tf" || op.operands.size() < 2) return false;
  const pdf::CosName* name = op.operands[0].as_name();
  const auto n = content::operand_number(op.operands[1]);
  return name != nullptr && name->bytes == resource && n && *n == size;
}

std::expected<void, EditError> check_fallback_runs(bool has_pieces, std::string_view text,
                                                   std::string_view set_name) {
  if (has_pieces) return {};
  return std::unexpected(refusal(fmt::format("\"{}\" can't be shown by the {} fallback", text, set_name)));
}

bool is_content_space(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

pdf::ByteBuffer written_operations(std::span<const ContentOperation> operations, std::span<const std::uint8_t> joined,
                                   std::uint64_t at) {
  pdf::ByteBuffer out;
  // Replacing an operation can put new bytes straight after the previous token: Tj followed by 2
  // Tw would read as Tj2. A line feed goes between them unless white space is there already.
  if (at > 0 && at <= joined.size() && !is_content_space(joined[at - 1])) out.push_back('\n');
  const pdf::ByteBuffer body = content::write_content(operations);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Builds the byte replacements in the order of the operations. The start is tested first because
// it is in removal as well and would otherwise be blanked. A removed operation leaves its quote
// effects and then its advance, or nothing at all; an operation that only has an advance is
// replaced by it.
std::vector<ContentReplacement> line_edit_replacements(
    std::span<const ContentOperation> operations, std::span<const std::uint8_t> joined, std::uint64_t start,
    const std::vector<ContentOperation>& written, const std::unordered_set<std::uint64_t>& removal,
    const std::map<std::uint64_t, ContentOperation>& advances) {
  std::vector<ContentReplacement> out;
  for (std::uint64_t i = 0; i < operations.size(); ++i) {
    const ContentOperation& op = operations[i];
    const auto advance = advances.find(i);
    if (i == start) {
      out.push_back({op.start, op.end, written_operations(written, joined, op.start)});
    } else if (removal.contains(i)) {
      std::vector<ContentOperation> kept = quote_operator_state_ops(op);
      if (advance != advances.end()) kept.push_back(advance->second);
      out.push_back({op.start, op.end, kept.empty() ? pdf::ByteBuffer{} : written_operations(kept, joined, op.start)});
    } else if (advance != advances.end()) {
      out.push_back({op.start, op.end, written_operations(std::span(&advance->second, 1), joined, op.start)});
    }
  }
  return out;
}

std::expected<void, EditError> store_page_contents_and_resources(pdf::CosDocument& document, pdf::CosObjectId page,
                                                                 pdf::CosObject contents,
                                                                 const pdf::CosDictionary& resources) {
  return clone_resolved_object(document, page, std::move(contents), &resources);
}

// The encoding named here has to agree with encode_win_ansi, which makes the bytes shown in this
// font. The dictionary has no widths or font file, which PDF allows for the standard 14 fonts.
pdf::CosDictionary standard_font_dictionary(std::string_view base_font) {
  pdf::CosDictionary font;
  pdf::dict_set(font, "Type", pdf::new_name_object("Font"));
  pdf::dict_set(font, "Subtype", pdf::new_name_object("Type1"));
  pdf::dict_set(font, "BaseFont", pdf::new_name_object(base_font));
  pdf::dict_set(font, "Encoding", pdf::new_name_object("WinAnsiEncoding"));
  return font;
}

// What the text is written with.
struct LineWriting {
  // Both pointers are borrowed, so the line and the font must outlive this struct. own_font stays
  // null if the line's font couldn't be resolved, and then append_own_font_glyphs must not be
  // called.
  const TextLine* line = nullptr;
  const fonts::PdfFont* own_font = nullptr;
  double own_size = 0;     // the size the line's own text was set at
  double size_before = 0;  // the Tf size in force where the line starts
  // In em; this default remains when the line has no font of its own to ask.
  double space_width = 0.33;
  // The words stand apart by gaps of the space width, not by the font's
  // space (a line whose spaces were kerns).
  bool spaces_as_gaps = false;
};

// The line's own space between words as the space advance the glyph
// writer takes (em, before Tc and Tw): the mean gap between its words'
// boxes, back in unscaled text space. A line set with kerns for spaces
// (TeX's justified lines) keeps its word spacing so; none for a line of
// one word, a turned or mirrored line, or a gap out of the ordinary.
std::optional<double> measured_space_advance(const TextLine& line, double size) {
  if (line.word_boxes.size() < 2 || !(size > 0)) return std::nullopt;
  const content::Matrix m = content::concat_matrix(line.text_matrix, line.ctm);
  const double th = line.style.horizontal_scale;
  // Gaps are taken along x only, so the text must run left to right without turn or slant, apart
  // from a rounding error of one millionth.
  if (!(m.a > 0) || !(th > 0) || std::abs(m.b) > 1e-6 * m.a || std::abs(m.c) > 1e-6 * std::abs(m.d)) {
    return std::nullopt;
  }
  double sum = 0;
  for (std::size_t i = 0; i + 1 < line.word_boxes.size(); ++i) {
    const double gap = line.word_boxes[i + 1][0] - line.word_boxes[i][2];
    if (!(gap > 0)) return std::nullopt;
    sum += gap;
  }
  // After a word's last glyph the pen has moved Tc on, then the space.
  const double gap = sum / static_cast<double>(line.word_boxes.size() - 1) / m.a / th;
  // Tc counts twice, once after the word's last glyph and once after the space, and Tw once. With
  // size 10, Tc 0.5, Tw 1 and a gap of 5 this gives (5 - 1 - 1) / 10 = 0.3 em.
  const double advance = (gap - 2 * line.style.char_spacing - line.style.word_spacing) / size;
  if (!std::isfinite(advance) || advance < 0.05 || advance > 3) return std::nullopt;
  return advance;
}

// The glyphs are written to a list of their own first, so out is unchanged when the font can't
// show the text.
std::expected<void, EditError> append_own_font_glyphs(const LineWriting& w, std::string_view text,
                                                      std::vector<ContentOperation>& out) {
  auto glyphs = write_fallback_glyphs(*w.own_font, text, w.own_size, w.space_width, w.line->style.char_spacing,
                                      w.line->style.word_spacing, w.spaces_as_gaps);
  if (!glyphs) return std::unexpected(std::move(glyphs.error()));
  for (ContentOperation& op : *glyphs) out.push_back(std::move(op));
  return {};
}

}  // namespace

// Turns each line break character into one space, so a CR LF pair becomes two. Other characters
// are copied as their original bytes, not encoded again, so malformed UTF-8 passes through as it
// came.
std::string normalize_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    const bool is_break = (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2028 ||
                          c == 0x2029;
    if (is_break) {
      out.push_back(' ');
    } else {
      out.append(text.substr(at, pos - at));
    }
  }
  return out;
}

bool texts_equal_trimmed(std::string_view a, std::string_view b) {
  return base::trim_white_space(a) == base::trim_white_space(b);
}

// Each word carries the space before it, so the runs joined together give the text back. With a
// font that only has Latin letters, "ab Ω cd" becomes "ab" in the font, " Ω" outside it and " cd"
// in the font. Extra spaces join the run before them and don't start a new one.
std::vector<FontWordRun> split_words_by_font(const fonts::PdfFont& font, std::string_view text) {
  std::vector<FontWordRun> runs;
  std::string carried;
  bool first = true;
  for (std::string_view word : space_separated_words(text)) {
    std::string piece = first ? std::string(word) : " " + std::string(word);
    first = false;
    if (word.empty()) {
      // Leading spaces have no run to join yet, so they wait in carried and go to the front of the
      // first run.
      if (runs.empty()) {
        carried += piece;
      } else {
        runs.back().text += piece;
      }
      continue;
    }
    const bool in_font = fonts::encode_text_for_font(font, word).has_value();
    if (runs.empty() || runs.back().in_font != in_font) {
      runs.push_back(FontWordRun{in_font, std::move(carried) + piece});
      carried.clear();
    } else {
      runs.back().text += piece;
    }
  }
  // A text of spaces alone makes one run outside the font; an empty text makes none.
  if (runs.empty() && !carried.empty()) runs.push_back(FontWordRun{false, std::move(carried)});
  return runs;
}

// Finds the EMC that closes the marked content opened at begin, counting nested pairs. For BMC,
// BDC, Tj, EMC, EMC at 5 to 9 the result is 5 and 9, both included. A span that is never closed
// gives nothing.
std::optional<std::pair<std::uint64_t, std::uint64_t>> edited_line_span(std::span<const ContentOperation> operations,
                                                                        std::uint64_t begin) {
  std::uint64_t depth = 0;
  for (std::uint64_t i = begin; i < operations.size(); ++i) {
    const std::string& op = operations[i].op;
    if (op == "BDC" || op == "BMC") {
      ++depth;
    } else if (op == "EMC") {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) return std::pair{begin, i};
    }
  }
  return std::nullopt;
}

// Returns no note when the line's own font was enough, else the name of the font that stood in.
// Each failure returns before document is assigned, so the caller's document doesn't get a
// half-made edit.
std::expected<std::optional<std::string>, EditError> rewrite_text_line(pdf::CosDocument& document,
                                                                       std::uint64_t page_index,
                                                                       std::uint64_t line_index, std::string_view text) {
  // 1 and 2.
  const std::string normalised = normalize_line_text(text);
  auto blocks = page_text_blocks(document, page_index);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  const std::vector<TextLine>& lines = *blocks;
  if (line_index >= lines.size()) {
    return std::unexpected(refusal(fmt::format("page {} has no line {}", page_index + 1, line_index + 1)));
  }
  const TextLine line = lines[line_index];
  // 3.
  if (line.font_encoding_error) return std::unexpected(refusal(*line.font_encoding_error));
  // 4.
  const std::uint64_t rewritten[] = {line_index};
  std::unordered_set<std::uint64_t> removal = duplicate_line_operations(lines, rewritten);
  // The line's own operations are added explicitly, so their removal doesn't depend on the line
  // matching itself in the duplicate test.
  removal.insert(line.operations.begin(), line.operations.end());
  if (auto clipped = check_clip_text_lines(lines, removal); !clipped) return std::unexpected(clipped.error());
  // 5.
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  pdf::SharedObject resources_holder, fonts_holder;
  const pdf::CosDictionary* page_resources =
      pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), resources_holder);
  // Resources and fonts are edited as copies of their dictionaries; a page without them starts
  // from empty ones.
  pdf::CosDictionary resources = page_resources ? pdf::clone_dict_entries(*page_resources) : pdf::CosDictionary{};
  const pdf::CosDictionary* page_fonts = pdf::resolve_to_dictionary(document, resources.get("Font"), fonts_holder);
  pdf::CosDictionary font_copy = page_fonts ? pdf::clone_dict_entries(*page_fonts) : pdf::CosDictionary{};
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const content::JoinedContent joined = read_content_parts(*parts);
  const std::vector<ContentOperation> operations = content::parse_content(joined.bytes, joined.part_ends).operations;
  // 6.
  auto start = line_first_operation(line, operations.size());
  if (!start) return std::unexpected(std::move(start.error()));
  // 7.
  pdf::SharedObject font_holder;
  const auto own_font =
      load_line_font(document, pdf::resolve_to_dictionary(document, font_copy.get(line.font_resource), font_holder));
  // 8.
  const bool indic = (own_font && own_font->is_legacy_indic) || line.flags.indic;
  const std::string ordered = indic ? indic_logical_to_visual(normalised) : normalised;
  // Indic text is put in visual order before the bidi pass, which works on the result. The own
  // font is then tested on the order that will actually be written.
  const std::string reordered = bidi_reorder_line(ordered);
  const bool own_font_shows = own_font && font_shows_words(*own_font, reordered);
  // 9.
  std::vector<ContentOperation> written = quote_operator_state_ops(operations[*start]);

  LineWriting w;
  w.line = &line;
  w.own_font = own_font.get();
  // A fallback is drawn in the family of the line's own font.
  const std::uint8_t family = standard14_class(
      line.font_base_name, own_font && own_font->is_fixed_pitch, own_font && own_font->is_serif);
  // A size of zero or one that isn't finite can't scale glyphs or divide a gap, so the line's
  // measured size takes over.
  w.own_size = std::isfinite(line.style.font_size) && line.style.font_size != 0 ? line.style.font_size
                                                                                 : line.font_size;
  // Each Tf written below uses this size, so the text after the line finds the size it had before.
  w.size_before = font_size_before_operation(operations, *start, line.font_size);
  if (own_font) w.space_width = space_advance_for_font(document, font_copy, *own_font);
  // The line's own gaps between words: a font without a space draws its
  // words apart by them; a line whose gaps its font's space doesn't give
  // (TeX sets words apart by kerns, and its fonts' code 32 is no word space)
  // keeps them too.
  if (own_font) {
    if (const auto measured = measured_space_advance(line, w.own_size)) {
      if (!fonts::encode_text_for_font(*own_font, " ")) {
        w.space_width = *measured;
      } else if (std::abs(*measured - w.space_width) > 0.05 * std::max(w.space_width, 0.05)) {
        w.space_width = *measured;
        w.spaces_as_gaps = true;
      }
    }
  }

  // The edit writes into a copy, put in place only when all of it succeeded.
  pdf::CosDocument working = document;
  std::optional<std::string> note;
  bool font_added = false;
  // 10.
  if (own_font_shows) {
    if (auto wrote = append_own_font_glyphs(w, reordered, written); !wrote) return std::unexpected(wrote.error());
  } else if (!has_non_win_ansi_char(normalised)) {
    // Standard font.
    std::vector<FontWordRun> runs;
    // Runs are split from the text in logical order and written one after another, so mixing fonts
    // is only possible when reordering changed nothing. In other cases the whole line goes to the
    // standard font.
    if (own_font && !indic && reordered == normalised) {
      runs = split_words_by_font(*own_font, normalised);
      if (!keep_runs_with_font_words(runs)) runs.clear();
    }
    const std::string standard_text = runs.empty() ? reordered : join_runs_outside_font(runs);
    // Only the part the standard font has to show is checked; words set in the line's own font
    // needn't fit its encoding.
    if (win_ansi_loses_characters(standard_text, fonts::encode_win_ansi(standard_text))) {
      return std::unexpected(refusal(
          fmt::format("\"{}\" has characters neither {} nor Helvetica can show", normalised, line.font_base_name)));
    }
    const std::string base_font = standard14_name(family, line.flags.bold, line.flags.italic);
    // The key follows from the base font alone, so later edits with the same font use the same
    // resource entry. Helvetica-Bold gives VNEdHelveticaBold.
    const std::string key = "VNEd" + remove_char(base_font, '-');
    if (runs.empty()) {
      written.push_back(font_operation(key, w.size_before));
      written.push_back(show_operation(fonts::encode_win_ansi(reordered)));
    } else {
      // The pieces are wrapped in one marked content span, the shape edited_line_span looks for,
      // so that they can be found and removed together.
      written.push_back(new_content_operation("BMC", {pdf::CosObject::name("VNEdLine")}));
      for (const FontWordRun& run : runs) {
        if (!run.in_font) {
          written.push_back(font_operation(key, w.size_before));
          written.push_back(show_operation(fonts::encode_win_ansi(run.text)));
          continue;
        }
        // The run before may have left the standard font in force, so the line's own font is
        // selected again for each of its runs.
        written.push_back(font_operation(line.font_resource, w.size_before));
        if (auto wrote = append_own_font_glyphs(w, run.text, written); !wrote) return std::unexpected(wrote.error());
      }
      written.push_back(new_content_operation("EMC", {}));
    }
    // Goes back to the line's own font, or the text that follows would be shown in the standard
    // one with the wrong encoding.
    written.push_back(font_operation(line.font_resource, w.size_before));
    pdf::dict_set(font_copy, key, pdf::CosObject::dictionary(standard_font_dictionary(base_font)));
    note = base_font;
    font_added = true;
  } else {
    // Type 3 fallback.
    auto set = type3_fallback_font(working, font_copy, normalised, family, line.flags.bold,
                                   max_fallback_glyphs_per_font);
    if (!set) return std::unexpected(std::move(set.error()));
    const auto pieces = encode_with_fallback_fonts(*set, reordered);
    // No result and an empty list are both refused here, so the loop below can use pieces without
    // a further test.
    if (auto shown = check_fallback_runs(pieces.has_value() && !pieces->empty(), normalised, set->name); !shown) {
      return std::unexpected(std::move(shown.error()));
    }
    for (const EncodedPiece& piece : *pieces) {
      written.push_back(font_operation(piece.font, w.size_before));
      if (piece.own_spacing) {
        // The piece's spacing holds for its own text only. Tc stays in force until it is changed,
        // so the line's value is set again before anything else is shown.
        written.push_back(new_content_operation("Tc", {number_operand(piece.spacing)}));
        written.push_back(show_operation(piece.bytes));
        written.push_back(new_content_operation("Tc", {number_operand(line.style.char_spacing)}));
      } else {
        written.push_back(show_operation(piece.bytes));
      }
    }
    written.push_back(font_operation(line.font_resource, w.size_before));
    note = set->name + " Type3";
    font_added = true;
  }
  // 11.
  if (line.edit_line_parent) {
    // The line was written by an earlier edit if it has such a parent, and the old span should go
    // with its text.
    if (const auto span = edited_line_span(operations, *line.edit_line_parent)) {
      const auto [begin, end] = *span;
      // The start lies among the span's font changes, where another font may be in force, so the
      // new text selects the line's own font first. This is needed even if the span stays because
      // of other text in it.
      written.insert(written.begin(), font_operation(line.font_resource, w.size_before));
      // Removing the span drops its font changes and markers as well, so that is done only if no
      // other line has remaining text inside.
      if (!span_holds_other_text(lines, line_index, begin, end, removal)) {
        for (std::uint64_t i = begin; i <= end; ++i) removal.insert(i);
        // A Tf on either side that sets this same font and size adds nothing now that the new text
        // starts with one. Taking them out keeps repeated edits from piling up font changes. The
        // test on begin comes first because begin - 1 would wrap around at 0.
        if (begin > 0 && restoring_font_operation(operations, begin - 1, line.font_resource, w.size_before)) {
          removal.insert(begin - 1);
        }
        if (restoring_font_operation(operations, end + 1, line.font_resource, w.size_before)) removal.insert(end + 1);
      }
    }
  }
  // 12.
  auto advances = removal_replacements(document, operations, resources, removal);
  // The new text stands in for the line's own operations, so the advances meant to make up for
  // their removal are dropped. Those of the duplicates stay.
  for (const std::uint64_t op : line.operations) advances.erase(op);
  // 13 and 14.
  std::vector<pdf::ByteBuffer> new_parts = apply_content_replacements(
      joined, line_edit_replacements(operations, joined.bytes, *start, written, removal, advances));
  auto contents = write_page_content_checked(working, *parts, std::move(new_parts));
  if (!contents) return std::unexpected(std::move(contents.error()));
  // The font dictionary is moved from here, so nothing may read font_copy afterwards. Without an
  // added font the page keeps its Font entry as it was.
  if (font_added) pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(font_copy)));
  // 15.
  if (auto stored = store_page_contents_and_resources(working, page->id, std::move(*contents), resources); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  // The only place where document takes over the edit; all the steps that can fail are behind it.
  document = std::move(working);
  // 16.
  return note;
}

// Fallback fonts are pruned only after a successful rewrite, when the page's new content is in
// place. A failed rewrite returns its error without pruning.
std::expected<std::optional<std::string>, EditError> edit_text_line(pdf::CosDocument& document,
                                                                    std::uint64_t page_index,
                                                                    std::uint64_t line_index, std::string_view text) {
  auto note = rewrite_text_line(document, page_index, line_index, text);
  if (!note) return note;
  prune_fallback_fonts(document, page_index);
  return note;
}

}  // namespace varnosta::edit
