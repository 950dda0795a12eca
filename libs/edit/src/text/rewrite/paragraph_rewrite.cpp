/*
 * Replaces the text of one paragraph on a page. The page is read and grouped into paragraphs,
 * edits that can't be carried out are refused, and then one of three roads writes the text: a
 * word-by-word change for invisible one-row text, the styled writer, or the plain rewrite. Each
 * road works on a copy of the document that takes its place only on success. The word-by-word road
 * may decline, which hands the paragraph to the other two, and plan_paragraph_rewrite weighs text,
 * fonts and direction to choose between those. Clean-up of fallback fonts and marked-content
 * properties comes last, on the rewritten page.
 */
#include "edit/paragraph_rewrite.hpp"

#include "base/utf8.hpp"
#include "edit/changed_words.hpp"
#include "edit/content_core.hpp"
#include "edit/duplicate_lines.hpp"
#include "edit/logical_order.hpp"
#include "content/content_operation.hpp"
#include "edit/page_content.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "edit/place.hpp"
#include "edit/replacement_fonts.hpp"
#include "edit/styled_text.hpp"
#include "edit/text_geometry.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/script_runs.hpp"
#include "plain_road.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {
namespace {


EditError message(std::string text) { return EditError::with_message(std::move(text)); }

// The direction is a cosine and sine pair, so text turned by 180 degrees fails on the cosine even
// though its sine is 0.
bool horizontal(const TextLine& line) {
  const auto [cs, sn] = line_direction(line);
  return std::abs(cs - 1) < 0.001 && std::abs(sn) < 0.001;
}

// Covers joiners and direction marks, combining accents, the blocks from Hebrew through Tibetan,
// Khmer, and the bidirectional controls. A match only tips the plan towards the styled road.
bool needs_complex_shaping(char32_t c) {
  return (c >= 0x200C && c <= 0x200F) || (c >= 0x0300 && c <= 0x036F) || (c >= 0x0590 && c <= 0x0FFF) ||
         (c >= 0x1780 && c <= 0x17FF) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool any_char(std::string_view text, bool (*test)(char32_t)) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (test(base::decode_utf8_lossy(text, pos))) return true;
  }
  return false;
}

// Lines of a row are joined by a space and rows by a newline. realign_single_row compares the
// result with the requested text to tell whether the wording was left alone. An index out of range
// is skipped without leaving a stray space.
std::string joined_rows_text(const TextParagraph& paragraph, std::span<const TextLine> lines) {
  std::string out;
  for (std::size_t r = 0; r < paragraph.rows.size(); ++r) {
    if (r > 0) out.push_back('\n');
    bool first = true;
    for (std::uint64_t i : paragraph.rows[r]) {
      if (i >= lines.size()) continue;
      if (!first) out.push_back(' ');
      out += lines[i].text;
      first = false;
    }
  }
  return out;
}

// Step 5: an alignment-only edit of a one-row paragraph is laid out in its
// column.
StyledTextRequest realign_single_row(const StyledTextRequest& request, const TextParagraph& paragraph,
                                     std::span<const TextParagraph> paragraphs, std::span<const TextLine> lines,
                                     std::string_view text) {
  // Alignment 4, an offset or width already given, several rows or a turned paragraph leave the
  // request as it is. The negated comparison also turns away a direction that is not a number.
  if (request.alignment == 4 || request.offset || request.width || paragraph.rows.size() != 1 ||
      !(std::abs(paragraph.direction) <= 0.01)) {
    return request;
  }
  const Box& p = paragraph.page_box;
  // Tolerance for matching column edges: half the font size, and at least half a unit.
  const double half = 0.5 * std::max(paragraph.font_size, 1.0);
  const double width = p[2] - p[0];
  std::optional<std::pair<double, double>> best;  // (x0, r)
  double best_width = 0, best_gap = 0;
  for (const TextParagraph& c : paragraphs) {
    const bool shares = std::any_of(c.lines.begin(), c.lines.end(), [&](std::uint64_t i) {
      return std::find(paragraph.lines.begin(), paragraph.lines.end(), i) != paragraph.lines.end();
    });
    // This also skips the paragraph itself, which would otherwise offer its own box as a column.
    if (shares) continue;
    const Box& b = c.page_box;
    if (!(b[2] > p[0] && b[0] < p[2])) continue;
    const double r = line_right_extent(c.rows, lines, b[0], half);
    if (!std::isfinite(r)) continue;
    // The column must be wider than the paragraph and hold it within the tolerance. At size 12 the
    // tolerance is 6: a paragraph from 100 to 200 fits a column from 72 to 500, but not one that
    // starts at 107.
    if (!(r - b[0] > width && p[0] >= b[0] - half && r + half >= p[2])) continue;
    const double column = r - b[0];
    // Vertical distance between the two boxes, 0 when they overlap in height.
    const double gap = std::max({b[1] - p[3], p[1] - b[3], 0.0});
    const auto less = [](double a, double b2) {
      return std::strong_order(a, b2) == std::strong_ordering::less;
    };
    // The narrowest column wins, then the nearest; on a full tie the earlier paragraph stays.
    if (!best || less(column, best_width) || (!less(best_width, column) && less(gap, best_gap))) {
      best = std::pair{b[0], r};
      best_width = column;
      best_gap = gap;
    }
  }
  std::optional<std::pair<double, double>> box = best;
  // With no column found, unchanged text is aligned within its own box; changed text keeps the
  // request as it came.
  if (!box && text == joined_rows_text(paragraph, lines)) box = std::pair{p[0], p[2]};
  if (!box) return request;
  StyledTextRequest copy = request;
  // The offset counts from the paragraph's left edge: a column from 72 to 500 and a paragraph at
  // 100 give offset -28 and width 428.
  copy.offset = std::pair{box->first - p[0], 0.0};
  copy.width = box->second - box->first;
  return copy;
}

}  // namespace

// Reduces line separators to a newline and break spaces to a plain space, and copies other
// characters as decoded.
std::string normalize_replacement_text(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = base::decode_utf8_lossy(text, pos);
    // pos already stands after the carriage return, so a following newline is swallowed and the
    // pair gives one break, not two.
    if (c == '\r' && pos < text.size() && text[pos] == '\n') {
      ++pos;
      c = '\n';
    }
    if (is_line_separator(c)) {
      out.push_back('\n');
    } else if (is_break_space(c)) {
      out.push_back(' ');
    } else {
      base::append_utf8(out, c);
    }
  }
  return out;
}

// True when the first row starts inside the box and the others start at its left edge. In a box
// from 100 to 400, left edges 120, 100 and 100.5 qualify; a first edge of 210 doesn't, being more
// than a third of the width in. Rows without a left edge are passed over, and two must remain.
bool has_first_line_indent(const TextParagraph& paragraph, std::span<const TextLine> lines) {
  std::vector<double> edges;
  for (const auto& row : paragraph.rows) {
    if (auto left = lines_min_left(row, lines)) edges.push_back(*left);
  }
  if (edges.size() < 2) return false;
  const double x0 = paragraph.page_box[0];
  const double width = paragraph.page_box[2] - paragraph.page_box[0];
  if (!(edges[0] > x0 + 0.5 && edges[0] - x0 <= width / 3)) return false;
  return std::all_of(edges.begin() + 1, edges.end(), [&](double e) { return std::abs(e - x0) <= 1; });
}

// The reverse of a first-line indent: the first row starts at the box edge and the others share
// one edge further in. Edges 100, 118 and 118 in a box 300 wide give 18. Returns 0 when the rows
// don't hang.
double hanging_indent(const TextParagraph& paragraph, std::span<const TextLine> lines) {
  std::vector<double> edges;
  for (const auto& row : paragraph.rows) {
    if (auto left = lines_min_left(row, lines)) edges.push_back(*left);
  }
  if (edges.size() < 2) return 0;
  const double x0 = paragraph.page_box[0];
  const double width = paragraph.page_box[2] - paragraph.page_box[0];
  const double indent = edges[1] - edges[0];
  if (!(std::abs(edges[0] - x0) <= 1 && indent > 0.5 && indent <= width / 3)) return 0;
  // With just two rows there is nothing left to compare, so the second row's edge alone decides.
  const bool hangs =
      std::all_of(edges.begin() + 2, edges.end(), [&](double e) { return std::abs(e - edges[1]) <= 1; });
  return hangs ? indent : 0;
}

// Looks through every line given, not just those being edited, since it is a shared operation that
// matters: changing one that also draws clipping text would change the clip.
std::expected<void, EditError> check_clip_text_lines(std::span<const TextLine> lines,
                                                     const std::unordered_set<std::uint64_t>& operations) {
  for (const TextLine& line : lines) {
    if (!line.flags.clip_text) continue;
    if (std::any_of(line.operations.begin(), line.operations.end(),
                    [&](std::uint64_t op) { return operations.contains(op); })) {
      return std::unexpected(message("text used as a clipping path cannot be edited: its glyphs mask the artwork behind them"));
    }
  }
  return {};
}

// Chooses the road without writing to the document. An error means the request can't be met on
// either road: part formatting or a chosen document font, on Hebrew or turned text.
std::expected<RewriteRoute, EditError> plan_paragraph_rewrite(const pdf::CosDocument& document,
                                                              const pdf::CosDictionary& page_fonts,
                                                              const TextParagraph& paragraph,
                                                              std::span<const TextLine* const> source_lines,
                                                              const TextLine& last_line, std::string_view text,
                                                              const StyledTextRequest& request) {
  RewriteRoute route;
  const bool formatted = !request.ranges.empty() || request.font_resource.has_value();
  // A page font whose resource name begins with VNFull is enough to favour the styled road.
  bool favour_styled = std::any_of(page_fonts.entries().begin(), page_fonts.entries().end(), [](const auto& e) {
    return e.key.size() > 5 && std::string_view(e.key).starts_with("VNFull");
  });
  const bool hebrew = contains_hebrew(text);
  if (hebrew && formatted) {
    return std::unexpected(
        message("formatting part of right-to-left (Hebrew) text, or choosing a document font for it, isn't supported yet"));
  }
  for (const TextLine* line : source_lines) {
    if (horizontal(*line)) continue;
    if (formatted) {
      return std::unexpected(message("formatting part of turned text, or choosing a document font for it, isn't supported yet"));
    }
    // One turned line is enough to rule out the styled road for the whole paragraph.
    route.all_horizontal = false;
    break;
  }
  const bool indic = std::any_of(source_lines.begin(), source_lines.end(), [](const TextLine* l) { return l->flags.indic; });
  if (any_char(text, [](char32_t c) { return is_line_separator(c); })) {
    favour_styled = true;
  } else if (any_char(text, needs_complex_shaping)) {
    favour_styled = true;
  } else if (!fonts::bundled_faces_for_family(paragraph.font_base_name).empty()) {
    favour_styled = true;
  }
  // Mixed means that a row is made of several lines, or that a source line differs from the last
  // one in font, size or fill colour. The plan then leans to the styled road.
  bool mixed = std::any_of(paragraph.rows.begin(), paragraph.rows.end(), [](const auto& row) { return row.size() > 1; });
  for (const TextLine* line : source_lines) {
    if (line->font_resource != last_line.font_resource || line->font_size != last_line.font_size ||
        line->fill_colour != last_line.fill_colour) {
      mixed = true;
    }
  }
  bool styled_worthy = mixed || favour_styled;
  // The font is loaded and tested only when nothing so far has favoured the styled road.
  if (!favour_styled && !styled_worthy) {
    pdf::SharedObject holder;
    if (const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, page_fonts.get(last_line.font_resource), holder)) {
      const fonts::PdfFont font = fonts::load_pdf_font(document, *dict);
      std::string lacking;
      bool drawn_some = false;
      for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = base::decode_utf8_lossy(text, pos);
        // White space is left out, so a font with no code for the space doesn't count as lacking a
        // letter.
        if (base::is_white_space(c) || (c >= 0x09 && c <= 0x0D)) continue;
        const std::string_view one = text.substr(start, pos - start);
        if (font_encodes_text(font, one)) {
          drawn_some = true;
        } else {
          lacking.append(one);
        }
      }
      if (!lacking.empty()) {
        // A font's program may hold glyphs that its encoding doesn't reach. If it draws all the
        // lacking letters, the styled road can use it.
        if (auto program = reusable_document_font_program(document, page_fonts, last_line.font_resource)) {
          if (fonts::font_draws_text(*program, lacking)) styled_worthy = true;
        }
        // Letters the font lacks that a standard font draws: the styled
        // road draws those alone in it, and the others stay in the font.
        if (!has_non_win_ansi_char(lacking) && drawn_some) styled_worthy = true;
      }
    }
  }
  // Turned, Indic and Hebrew text stays off the styled road, whatever was found above.
  const bool base_road = route.all_horizontal && !indic && !hebrew;
  if (!request.ranges.empty()) {
    route.styled = base_road;
  } else {
    // Without ranges, a named font resource is reason enough. Otherwise a font choice or bold
    // keeps the plain road, and only a request with neither follows the findings about the text
    // and its fonts.
    route.styled = base_road && (request.font_resource.has_value() ||
                                 (!request.font_choice && !request.bold && styled_worthy));
  }
  return route;
}

namespace {

// The paragraph's row as the changed-words rewrite reads the page, where
// every invisible run is a block of its own (a recognised-text layer often
// draws each word in a text object of its own, and the editor's reading
// joins them into one line): the blocks drawn by the row's lines, line by
// line, in content order within a line. Blocks without words hold nothing
// to match and are left alone.
std::vector<WordPiece> row_pieces(const TextParagraph& paragraph, std::span<const TextLine> lines,
                                  std::span<const TextLine> blocks) {
  // The paragraph must have at least one row, as only the front one is read; the caller checks for
  // exactly one.
  std::vector<WordPiece> pieces;
  std::vector<bool> taken(blocks.size(), false);
  for (std::uint64_t i : paragraph.rows.front()) {
    if (i >= lines.size()) continue;
    const std::vector<std::uint64_t>& drawn_by = lines[i].operations;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const std::vector<std::uint64_t>& ops = blocks[b].operations;
      // A block belongs to the line whose operations include the block's first one. taken keeps it
      // from being listed again under a second line.
      if (taken[b] || ops.empty() || std::find(drawn_by.begin(), drawn_by.end(), ops.front()) == drawn_by.end()) {
        continue;
      }
      const std::size_t words = split_words(blocks[b].text).size();
      if (words == 0) continue;
      taken[b] = true;
      pieces.push_back(WordPiece{b, words});
    }
  }
  return pieces;
}

// The styled writer draws its text in the state in force where it goes and
// never names the invisible mode itself, so words it puts before the `3 Tr`
// of the text object they replace come out visible. Every text object it
// added that reads visible gets `3 Tr` in front of its `BT`, inside the
// `q` ... `Q` the writer puts around each run, so the mode goes no further.
std::expected<void, EditError> hide_written_text(pdf::CosDocument& document, std::uint64_t page_index,
                                                 std::span<const TextLine> before) {
  // Compares the page as it is now with the blocks read before the writing; visible blocks that
  // can't be paired off are the new ones.
  auto after = load_page_text_blocks(document, page_index);
  if (!after) return std::unexpected(std::move(after.error()));
  std::map<BlockKey, std::uint64_t> drawn;
  // Counted rather than just noted, because equal blocks can repeat: with two alike before and
  // three after, the third is new.
  for (const TextLine& block : before) ++drawn[block_key(block)];
  std::set<std::uint64_t> openings;
  for (const TextLine& block : *after) {
    const auto found = drawn.find(block_key(block));
    if (found != drawn.end() && found->second > 0) {
      --found->second;
    } else if (block.style.render_mode != 3) {
      // Kept as a set, so a text object that holds several new blocks gets the mode once.
      openings.insert(block.text_object_operation);
    }
  }
  if (openings.empty()) return {};
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const content::JoinedContent joined = read_content_parts(*parts);
  const auto operations = content::parse_content(joined.bytes, joined.part_ends).operations;
  std::vector<ContentReplacement> inserted;
  for (const std::uint64_t at : openings) {
    // The block's index must fit this fresh parse of the content. If it doesn't land on a BT,
    // nothing is written and the error goes back.
    if (at >= operations.size() || operations[at].op != "BT") {
      return std::unexpected(message("the corrected words were not drawn in text objects of their own"));
    }
    const std::string_view bytes = "\n3 Tr\n";
    // Start and end are equal, so nothing is replaced and the bytes go in just before BT.
    inserted.push_back({operations[at].start, operations[at].start, pdf::ByteBuffer(bytes.begin(), bytes.end())});
  }
  auto contents = write_page_content_checked(document, *parts, apply_content_replacements(joined, std::move(inserted)));
  if (!contents) return std::unexpected(std::move(contents.error()));
  return clone_resolved_object(document, page->id, std::move(*contents));
}

std::size_t visible_blocks(std::span<const TextLine> blocks) {
  return static_cast<std::size_t>(
      std::count_if(blocks.begin(), blocks.end(), [](const TextLine& b) { return b.style.render_mode != 3; }));
}

}  // namespace

// An empty result means this road declines, with the document untouched, and the caller goes on to
// a full rewrite. Here a filled result is a success holding the writer's optional note; failures
// inside also end in the empty one.
InvisibleWordsOutcome rewrite_invisible_words(pdf::CosDocument& document, std::uint64_t page_index,
                                              const TextParagraph& paragraph, std::span<const TextLine> lines,
                                              std::string_view text, const StyledTextRequest& request) {
  // Taken only for a request with mark 1 on a paragraph that is wholly invisible and has a single
  // row. Line breaks and right-to-left characters are turned away next.
  if (request.mark != 1 || !paragraph.all_invisible || paragraph.rows.size() != 1) return std::nullopt;
  if (text.find('\n') != std::string_view::npos || text.find('\r') != std::string_view::npos) return std::nullopt;
  if (any_char(text, is_rtl_char) || any_char(paragraph.flowing_text, is_rtl_char)) return std::nullopt;
  auto read = load_page_text_blocks(document, page_index);
  if (!read) return std::nullopt;
  const std::vector<TextLine>& blocks = *read;
  const std::vector<WordPiece> pieces = row_pieces(paragraph, lines, blocks);
  if (pieces.empty() || !blocks_are_upright(blocks, pieces)) return std::nullopt;
  std::vector<std::string_view> old_words;
  for (const WordPiece& piece : pieces) {
    const std::string_view block_text = blocks[piece.block].text;
    for (const auto& [a, b] : split_words(block_text)) old_words.push_back(block_text.substr(a, b - a));
  }
  // The blocks and the paragraph come from two readings of the page. Unless their words agree, the
  // word positions in the diff would point at the wrong blocks.
  if (!words_equal(paragraph.text, old_words)) return std::nullopt;
  const std::vector<ByteRange> new_ranges = split_words(text);
  std::vector<std::string_view> new_words;
  for (const auto& [a, b] : new_ranges) new_words.push_back(text.substr(a, b - a));
  const auto diff = diff_words(old_words, new_words);
  // Recognised text stays a text layer: the corrected words are drawn in the
  // state of the words they replace, invisible like them, and with no cover.
  const PhraseWriter writer = [](pdf::CosDocument& doc, std::uint64_t page,
                                 const PhraseRewrite& phrase) -> std::expected<std::optional<std::string>, EditError> {
    // The styled writer takes a paragraph, so the phrase is dressed as one: a single row listing
    // all its blocks, with the old text, box and font facts of the phrase.
    TextParagraph one;
    std::vector<std::uint64_t> row;
    for (std::uint64_t i = 0; i < phrase.blocks.size(); ++i) row.push_back(i);
    one.lines = row;
    one.rows = {row};
    one.text = phrase.old_text;
    one.flowing_text = phrase.old_text;
    one.line_spans = phrase.spans;
    one.page_box = phrase.box;
    one.font_size = phrase.block.font_size;
    one.font_base_name = phrase.font_name;
    one.bold = phrase.bold;
    one.italic = phrase.italic;
    one.direction = phrase.direction;
    StyledTextRequest style = phrase.style;
    style.cover_color.reset();
    style.cover_span.reset();
    if (phrase.horizontal_scale) style.horizontal_scale = phrase.horizontal_scale;
    // Must be read before the styled writer runs, since hide_written_text finds the new blocks by
    // comparison with it.
    auto before = load_page_text_blocks(doc, page);
    if (!before) return std::unexpected(std::move(before.error()));
    auto note = apply_styled_text(doc, page, one, phrase.blocks, phrase.new_text, style, 240);
    if (!note) return note;
    if (auto hidden = hide_written_text(doc, page, *before); !hidden) return std::unexpected(std::move(hidden.error()));
    return note;
  };
  const std::size_t visible_before = visible_blocks(blocks);
  // What each pass learns for the next: pieces to draw into a change, and the horizontal scales to
  // try.
  std::set<std::size_t> widened;
  std::map<std::size_t, double> scales;  // by the change's first piece
  // Each pass starts from a fresh copy and rewrites all the changes, then measures them. A change
  // that runs into the next word is narrowed or widened for another try; after 16 passes without a
  // fit the road declines.
  for (int pass = 0; pass < 16; ++pass) {
    auto changes = group_word_changes(pieces, diff, new_words, widened);
    if (!change_touches_edges(text, new_ranges, changes)) return std::nullopt;
    for (WordChange& change : changes) {
      // The changes are grouped anew in each pass, so a scale found earlier is put back by the
      // first piece it belongs to.
      if (auto s = scales.find(change.old_start); s != scales.end()) change.scale = s->second;
    }
    pdf::CosDocument working = document;
    auto written = rewrite_changed_words(working, page_index, pieces, changes, request, writer);
    if (!written) return std::nullopt;
    bool fitted_all = true;
    for (std::size_t c = 0; c < changes.size(); ++c) {
      const WrittenChange& w = written->changes[c];
      // A change that reaches the last piece has no word after it to run into, so its width isn't
      // checked.
      if (!w.found || changes[c].old_end >= pieces.size() || changes[c].old_start >= pieces.size()) continue;
      const Box& start_box = blocks[pieces[changes[c].old_start].block].page_box;
      const Box& end_box = blocks[pieces[changes[c].old_end - 1].block].page_box;
      const Box& next_box = blocks[pieces[changes[c].old_end].block].page_box;
      // The limit is the middle of the gap before the next piece: a change ending at 200 with the
      // next piece at 206 may reach 203, plus 0.25 of tolerance.
      const double boundary = (end_box[2] + next_box[0]) / 2;
      if (!(w.right_edge > boundary + 0.25)) continue;
      fitted_all = false;
      const double current = changes[c].scale.value_or(1);
      // The measured edge already includes the current scale, so that is multiplied in. With start
      // 100, limit 203, scale 1 and an edge at 215, the ratio is 103 / 115, about 0.9.
      const double ratio = (boundary - start_box[0]) * current / (w.right_edge - start_box[0]);
      if (ratio >= 0.75 && std::isfinite(ratio)) {
        scales[changes[c].old_start] = ratio;
      } else {
        // Squeezing below 0.75 is refused; the next piece is marked to join the change instead,
        // giving it more room. An edge at 260 gives 103 / 160, about 0.64, and ends here.
        widened.insert(changes[c].old_end);
      }
    }
    if (fitted_all) {
      // Corrected words that came out visible leave the paragraph to the
      // whole rewrite.
      auto after = load_page_text_blocks(working, page_index);
      if (!after || visible_blocks(*after) > visible_before) return std::nullopt;
      document = std::move(working);
      return std::expected<std::optional<std::string>, EditError>(std::move(written->note));
    }
  }
  return std::nullopt;
}

// paragraph_index counts from 0 in the grouping made here with the page's rulings, so it must come
// from the same kind of grouping. The result is the road's optional notice, or an error.
std::expected<std::optional<std::string>, EditError> rewrite_paragraph(pdf::CosDocument& document,
                                                                       std::uint64_t page_index,
                                                                       std::uint64_t paragraph_index,
                                                                       std::string_view text,
                                                                       const StyledTextRequest& request) {
  // 1.
  auto page_lines = page_text_blocks(document, page_index);
  if (!page_lines) return std::unexpected(std::move(page_lines.error()));
  const auto missing = [&] {
    return std::unexpected(message(fmt::format("page {} has no paragraph {}", page_index + 1, paragraph_index + 1)));
  };
  const PageRulings rulings = paragraph_rulings(document, page_index);
  std::vector<TextParagraph> paragraphs = group_text_runs(*page_lines, true, rulings);
  if (paragraph_index >= paragraphs.size()) return missing();
  // 2 and 3: the context owns its lines and its paragraph.
  RewriteContext context{std::move(*page_lines), paragraphs[paragraph_index], page_index, paragraph_index};
  // Grouped again over the lines the context now owns, because page_lines has been moved from. The
  // paragraph is then taken from this grouping.
  paragraphs = group_text_runs(context.lines, true, rulings);
  if (paragraph_index >= paragraphs.size()) return missing();
  context.paragraph = paragraphs[paragraph_index];
  const TextParagraph& paragraph = context.paragraph;
  // These references point into context, which has to stay in place until the road has run.
  const std::vector<TextLine>& lines = context.lines;
  // 4.
  if (std::any_of(request.row_alignments.begin(), request.row_alignments.end(), [](std::uint8_t a) { return a != 4; })) {
    // An entry of 4 passes; a single row with another value stops the edit before anything is
    // written.
    return std::unexpected(message(
        "selected-row alignment of existing paragraphs is not supported until it can be preserved across editing "
        "sessions"));
  }
  // 5.
  const StyledTextRequest realigned = realign_single_row(request, paragraph, paragraphs, lines, text);
  // 6.
  std::vector<std::uint64_t> source;
  for (std::uint64_t i : paragraph.lines) {
    if (i < lines.size()) source.push_back(i);
  }
  // Starts with the operations of duplicate lines, then adds those of the paragraph's own lines.
  // The clipping check below and the plain road both work from this joint set.
  std::unordered_set<std::uint64_t> operation_set = duplicate_line_operations(lines, source);
  for (std::uint64_t i : source) operation_set.insert(lines[i].operations.begin(), lines[i].operations.end());
  // 7 to 9.
  if (auto clipped = check_clip_text_lines(lines, operation_set); !clipped) return std::unexpected(clipped.error());
  // Also guards the plan below, which takes the last source line.
  if (source.empty()) return std::unexpected(message("the paragraph has no source runs"));
  for (std::uint64_t i : source) {
    if (lines[i].font_encoding_error) return std::unexpected(message(*lines[i].font_encoding_error));
  }
  // 10 and 11.
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  std::set<std::string> named_properties;
  {
    auto content = read_page_content(document, page->dictionary);
    if (!content) return std::unexpected(std::move(content.error()));
    // Content the reader had to skip may hold what the text model missed:
    // a rewrite would place the new text on a misread page.
    const content::JoinedContent joined = read_content_parts(*content);
    const content::ParsedContent parsed = content::parse_content(joined.bytes, joined.part_ends);
    if (parsed.skipped > 0) {
      return std::unexpected(message("the page has unreadable content; its text was left unchanged"));
    }
    // Collected before the rewrite, as the names the page used beforehand; the pruning at the end
    // is given them.
    named_properties = marked_content_property_names(parsed.operations);
  }
  if (paragraph.all_invisible) {
    // Only the error matters here: an invisible paragraph is edited only if the page's streams can
    // be listed.
    if (auto streams = page_content_streams(document, page->id); !streams) return std::unexpected(streams.error());
  }
  // 12.
  std::optional<std::string> notice;
  if (auto changed = rewrite_invisible_words(document, page_index, paragraph, lines, text, realigned)) {
    // Two layers: an empty outer result goes to the other roads, while an error inside a filled
    // one ends the edit.
    if (!*changed) return std::unexpected(std::move(changed->error()));
    notice = std::move(**changed);
  } else {
    // 13.
    pdf::SharedObject resources_holder, fonts_holder;
    // Stands in for a missing resource or font dictionary. It and the holders are declared out
    // here because the pointers below may refer to them for as long as the road runs.
    const pdf::CosDictionary empty;
    const pdf::CosDictionary* resources =
        pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), resources_holder);
    if (resources == nullptr) resources = &empty;
    const pdf::CosDictionary* fonts = pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder);
    if (fonts == nullptr) fonts = &empty;
    // 14.
    std::vector<const TextLine*> source_lines;
    for (std::uint64_t i : source) source_lines.push_back(&lines[i]);
    auto route = plan_paragraph_rewrite(document, *fonts, paragraph, source_lines, *source_lines.back(), text, realigned);
    if (!route) return std::unexpected(std::move(route.error()));
    // The roads work on a copy, put in place only when they succeed.
    pdf::CosDocument working = document;
    std::expected<std::optional<std::string>, EditError> written;
    // A first-line indent sends visible, horizontal text to the styled writer even when the plan
    // didn't ask for it.
    if (route->styled ||
        (route->all_horizontal && !paragraph.all_invisible && has_first_line_indent(paragraph, lines))) {
      // 15.
      written = apply_styled_text(working, page_index, paragraph, lines, text, realigned, 240);
    } else {
      // 16 and 17.
      PlainRoadInput input;
      // The input mostly borrows: context, page, resources, fonts and request are pointers to
      // values that outlive the call. The dictionaries were resolved from document, which stays
      // unchanged while the road writes to the copy.
      input.context = &context;
      input.source = source;
      input.operation_set = &operation_set;
      input.page = &*page;
      input.resources = resources;
      input.fonts = fonts;
      input.all_horizontal = route->all_horizontal;
      input.text = text;
      input.request = &realigned;
      written = rewrite_plain(working, input);
    }
    if (!written) return std::unexpected(std::move(written.error()));
    // The resource and font pointers were resolved from the old contents, so they must not be used
    // after this.
    document = std::move(working);
    notice = std::move(*written);
  }
  // 18.
  prune_fallback_fonts(document, page_index);
  // Runs after the new text is in place, with the names gathered before the rewrite, so it can
  // tell earlier properties from the page as it now stands.
  prune_dropped_actual_texts(document, page_index, named_properties);
  return notice;
}

}  // namespace varnosta::edit
