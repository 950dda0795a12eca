/*
 * Writes already shaped text as PDF text objects, placing each glyph by TJ adjustments and text
 * rise, and offers helpers for fallback words, line break marks and scaled runs. The span writer
 * collects operators in a local list and appends them to the caller's list only on success. While
 * it walks the glyphs it compares where a viewer's pen will stand with where shaping wants the
 * glyph, and writes the difference.
 */
#include "edit/shaped_spans.hpp"

#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "edit/logical_order.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace varnosta::edit {
namespace {

using content::new_content_operation;
using content::number_operand;

EditError message(std::string_view text) { return EditError::with_message(std::string(text)); }

// Writes the collected TJ array, or nothing if it is empty. It has to run before any Tf or Ts,
// which can't stand inside the array, so that earlier glyphs keep the old font and rise.
void flush(std::vector<content::ContentOperation>& ops, pdf::CosArray& pending) {
  if (pending.empty()) return;
  ops.push_back(new_content_operation("TJ", {pdf::CosObject::array(std::move(pending))}));
  pending = {};
}

// Reads the bytes as a big-endian number: 01 02 gives 258. A value beyond 32 bits becomes
// 0xffffffff instead of wrapping round to another code.
std::uint32_t code_number(std::string_view code) {
  std::uint64_t n = 0;
  for (const char c : code) {
    n = (n << 8) | static_cast<unsigned char>(c);
    if (n > 0xffffffffULL) return 0xffffffffU;
  }
  return static_cast<std::uint32_t>(n);
}

}  // namespace

// The pointer refers into the given map, so it holds only while that map and its entry live.
std::expected<const fonts::PdfFont*, EditError> shaped_font_or_refuse(
    const std::map<std::string, fonts::PdfFont>& fonts, std::string_view name) {
  const auto found = fonts.find(std::string(name));
  if (found == fonts.end()) return std::unexpected(message(shaped_font_missing_message));
  return &found->second;
}

// Looks for a code point from U+0E00 to U+0E7F and stops at the first. The loop has no step of its
// own: the decoder moves pos forward.
bool text_has_thai(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c >= 0x0e00 && c <= 0x0e7f) return true;
  }
  return false;
}

// Counts code points, not bytes, so a white space character of several bytes counts once.
std::size_t count_white_space(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) n += base::is_white_space(base::decode_utf8_lossy(text, pos)) ? 1 : 0;
  return n;
}

std::expected<double, EditError> write_shaped_span(std::vector<content::ContentOperation>& ops,
                                                   const ShapedSpan& span, TextStateSummary& state) {
  if (span.glyphs.empty() || span.row == nullptr) return std::unexpected(message("shaped run has no glyphs"));
  // Right-to-left glyphs stand in visual order, each with its text, and
  // text extractors put them back in reading order; a Span's ActualText in
  // reading order would be turned around once more (pdftotext does).
  const auto* face_row = std::get_if<BuiltinFaceRow>(&span.row->source);
  const bool visual_order = face_row != nullptr && face_row->script != fonts::ShapingScript::Thai;
  std::vector<content::ContentOperation> out;
  if (!visual_order) {
    pdf::CosDictionary props;
    pdf::dict_set_string(props, "ActualText", pdf::encode_text_string(span.text));
    out.push_back(new_content_operation("BDC", {pdf::CosObject::name("Span"), pdf::CosObject::dictionary(std::move(props))}));
  }
  state.font_resource = span.glyphs.front().resource;
  state.font_size = span.size;
  // Turns text units into the thousandths of the font size that TJ uses: at size 10, one unit is
  // 100. A size of zero gives infinity and is refused.
  const double k = 1000 / span.size;
  if (!std::isfinite(k)) return std::unexpected(message("the shaped text has no size"));

  std::map<std::string, fonts::PdfFont> fonts;
  // Each font resource is loaded once per span, however many glyphs use it.
  for (const ShapedRunGlyph& g : span.glyphs) {
    if (fonts.contains(g.resource)) continue;
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict =
        span.font_resources == nullptr ? nullptr
                                       : pdf::resolve_to_dictionary(*span.document, span.font_resources->get(g.resource), holder);
    if (dict == nullptr) return std::unexpected(message(shaped_font_missing_message));
    fonts.emplace(g.resource, fonts::load_pdf_font(*span.document, *dict));
  }

  out.push_back(new_content_operation("BT", {}));
  for (auto& op : text_state_operations(state, state.font_resource, span.size)) out.push_back(std::move(op));
  std::vector<pdf::CosObject> matrix;
  for (const double v : span.matrix) matrix.push_back(number_operand(v));
  out.push_back(new_content_operation("Tm", std::move(matrix)));

  const double tc = state.char_spacing, tw = state.word_spacing;
  const double base_rise = state.rise;
  // pen is where the viewer will stand and is counted in thousandths; passed and all_spacing are
  // in text units and hold the spacing owed before the current glyph and over the whole span.
  double pen = 0, rise = base_rise, passed = 0, all_spacing = 0;
  std::optional<double> cluster_pending;  // a Thai cluster's spacing, added when the next begins
  pdf::CosArray pending;
  std::string current = span.glyphs.front().resource;
  const std::size_t count = std::min(span.glyphs.size(), span.row->glyphs.size());
  for (std::size_t i = 0; i < count; ++i) {
    const ShapedGlyph& glyph = span.row->glyphs[i];
    const ShapedRunGlyph& run = span.glyphs[i];
    auto font = shaped_font_or_refuse(fonts, run.resource);
    if (!font) return std::unexpected(std::move(font.error()));
    if (run.resource != current) {
      flush(out, pending);
      out.push_back(new_content_operation("Tf", {pdf::CosObject::name(run.resource), number_operand(span.size)}));
      current = run.resource;
    }
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < glyph.text.size(); ++chars) base::decode_utf8_lossy(glyph.text, pos);
    const double spaces = static_cast<double>(std::count(glyph.text.begin(), glyph.text.end(), ' '));
    // Spacing is owed per character of the glyph's text, while the viewer adds Tc once per code.
    // For a three-letter ligature with Tc 0.5 at size 10, 150 thousandths are owed and the viewer
    // adds 50, so the next TJ number supplies the other 100.
    const double cluster = static_cast<double>(chars) * tc + spaces * tw;
    all_spacing += cluster;
    // Glyphs without text stay in the cluster before them. Holding its spacing back until the next
    // glyph with text keeps them from being pushed away from their base.
    if (span.thai && !glyph.text.empty()) {
      if (cluster_pending) passed += *cluster_pending;
      cluster_pending = cluster;
    }
    const double r = glyph.y * span.size + base_rise;
    // Rise is compared with the last one written, so a run of glyphs at one height shares a single
    // Ts.
    if (std::abs(r - rise) > 1e-9) {
      flush(out, pending);
      out.push_back(new_content_operation("Ts", {number_operand(r)}));
      rise = r;
    } else if (pending.size() >= 4096) {
      flush(out, pending);
    }
    const double target = (glyph.x * span.size + passed) * k;
    if (std::abs(target - pen) > 1e-6) {
      // TJ numbers are subtracted from the position, hence pen minus target: a pen at 480 and a
      // target of 500 give -20, a move to the right.
      pending.push_back(number_operand(pen - target));
      pen = target;
    }
    pending.push_back(pdf::CosObject::string(run.code));
    if (!run.code.empty()) {
      // Mirrors the viewer's own advance: glyph width, Tc for each code, and Tw only for the
      // single-byte space code.
      pen += 1000 * fonts::font_code_width(**font, code_number(run.code)) + (tc + (run.code == " " ? tw : 0)) * k;
    }
    if (!span.thai) passed += cluster;
  }
  // Includes the last Thai cluster's spacing, which never reaches passed.
  const double width = span.row->advance * span.size + all_spacing;
  const double end = width * k;
  if (std::abs(end - pen) > 1e-6) pending.push_back(number_operand(pen - end));
  flush(out, pending);
  // Rise outlives ET, so it is put back for whatever text follows.
  if (std::abs(rise - base_rise) > 1e-9) out.push_back(new_content_operation("Ts", {number_operand(base_rise)}));
  out.push_back(new_content_operation("ET", {}));
  if (!visual_order) out.push_back(new_content_operation("EMC", {}));
  for (auto& op : out) ops.push_back(std::move(op));
  return width;
}

// Writes an empty marked-content pair recording a line break, soft with a count N or hard. A
// position past the end of soft counts as hard, and a soft break without a count gets 1. Counts
// are capped to fit a signed PDF integer.
void write_break_span(std::vector<content::ContentOperation>& ops, std::span<const std::uint8_t> soft,
                      std::span<const std::uint64_t> counts, std::size_t position) {
  if (position < soft.size() && soft[position] != 0) {
    const std::uint64_t n = position < counts.size() ? counts[position] : 1;
    const auto capped = static_cast<std::int64_t>(
        std::min<std::uint64_t>(n, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    pdf::CosDictionary props;
    pdf::dict_set(props, "N", pdf::CosObject::integer(capped));
    ops.push_back(new_content_operation("BDC", {pdf::CosObject::name("VNSoft"), pdf::CosObject::dictionary(std::move(props))}));
  } else {
    ops.push_back(new_content_operation("BMC", {pdf::CosObject::name("VNHard")}));
  }
  ops.push_back(new_content_operation("EMC", {}));
}

// Cuts the text after each white space character, so "ab cd" becomes "ab " and "cd", and adds the
// adjustment after each piece that ends in one. Two spaces in a row therefore get it twice. A
// negative adjustment widens the gap; zero or a non-finite value adds no operator.
std::expected<std::vector<content::ContentOperation>, EditError> write_fallback_words(
    const fonts::PdfFont& font, std::string_view text, double font_size, double space_advance, double char_spacing,
    double word_spacing, double adjustment) {
  std::vector<content::ContentOperation> out;
  for (std::size_t start = 0, pos = 0; start < text.size(); start = pos) {
    bool ends_in_space = false;
    while (pos < text.size()) {
      if (base::is_white_space(base::decode_utf8_lossy(text, pos))) {
        ends_in_space = true;
        break;
      }
    }
    auto piece = write_fallback_glyphs(font, text.substr(start, pos - start), font_size, space_advance, char_spacing,
                                       word_spacing);
    if (!piece) return std::unexpected(std::move(piece.error()));
    for (auto& op : *piece) out.push_back(std::move(op));
    if (ends_in_space && std::isfinite(adjustment) && adjustment != 0) {
      out.push_back(new_content_operation("TJ", {pdf::CosObject::array({number_operand(adjustment)})}));
    }
  }
  return out;
}

// Stretches the advances to fill target_width and joins neighbours with equal keys. Advances 2, 3,
// 5 with keys A, A, B, width 20 and start 100 scale by 2, giving A from 100 to 110 and B from 110
// to 120. A missing key takes the default.
std::vector<PieceRun> scaled_piece_runs(std::span<const double> advances, std::string_view default_key,
                                        std::span<const std::optional<std::string>> keys, double target_width,
                                        double start_x) {
  double sum = 0;
  for (const double a : advances) sum += a;
  // With almost no total advance the scale is 0, which avoids dividing by zero and leaves every
  // run empty at start_x.
  const double scale = sum > 1e-6 ? target_width / sum : 0;
  std::vector<PieceRun> out;
  double previous = start_x;
  for (std::size_t i = 0; i < advances.size(); ++i) {
    const std::string key = i < keys.size() && keys[i] ? *keys[i] : std::string(default_key);
    const double end = advances[i] * scale + previous;
    if (!out.empty() && out.back().key == key) {
      out.back().end = end;
    } else {
      out.push_back({key, previous, end});
    }
    previous = end;
  }
  return out;
}

}  // namespace varnosta::edit
