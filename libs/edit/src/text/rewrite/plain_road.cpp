#include "plain_road.hpp"

#include "base/utf8.hpp"
#include "content/operands.hpp"
#include "edit/content_core.hpp"
#include "edit/fallback_fonts.hpp"
#include "edit/invisible_cover.hpp"
#include "edit/logical_order.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraphs.hpp"
#include "edit/place.hpp"
#include "edit/replacement_fonts.hpp"
#include "edit/styled_layout.hpp"
#include "edit/styled_splice.hpp"
#include "edit/text_geometry.hpp"
#include "edit/text_interpreter.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "fonts/standard_fonts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace varnosta::edit {
namespace {

using content::ContentOperation;
using content::Matrix;
using content::new_content_operation;
using content::number_operand;

// tfs is the font size in the last line's own style and f the size to write, both in text units.
// The scale s turns text units into page units, so f * s is the size seen on the page.
struct LineStyle {
  std::string font;
  TextStateSummary style;
  double f = 0, tfs = 0, s = 1;
};

// can_encode stays false when no font loads, which sends the text on to a fallback or standard
// font. The default space_factor then remains in use for measuring.
struct LineFont {
  std::shared_ptr<const fonts::PdfFont> font;
  bool can_encode = false;
  double space_factor = 0.33;
  bool needs_preparation = false;
};

// advance is in text units with character spacing included. It stays 0 for a character the font
// can't encode, so encodable has to be tested first.
struct GlyphMeasure {
  bool encodable = false;
  double advance = 0;
};

// Requested sizes and spacings are in page units and are divided by the line's scale: a size of 12
// at scale 2 gives f = 6. With neither a requested size nor use_paragraph_size, f is simply the
// line's own size.
std::expected<LineStyle, EditError> resolve_line_style(const TextLine& last, const StyledTextRequest& request,
                                                       bool use_paragraph_size, double paragraph_size) {
  if (last.font_resource.empty()) return std::unexpected(EditError::with_message("the paragraph has no font"));
  LineStyle out;
  out.font = last.font_resource;
  // The floor keeps the divisions by s below from dividing by zero when a line has no scale.
  out.s = std::max(last.scale, 1e-6);
  out.tfs = last.style.font_size;
  const double page_size = request.font_size.value_or(paragraph_size);
  out.f = (request.font_size || use_paragraph_size) ? std::max(page_size / out.s, 0.1) : out.tfs;
  out.style = last.style;
  if (request.char_spacing) out.style.char_spacing = *request.char_spacing / out.s;
  // The request is a percentage and the style holds a factor, so 150 becomes 1.5. The clamp keeps
  // a zero or negative value from collapsing or mirroring the text.
  if (request.horizontal_scale) {
    out.style.horizontal_scale = std::clamp(*request.horizontal_scale / 100, 0.1, 10.0);
  } else if (!request.font_size && use_paragraph_size) {
    // Changing the size would also change the glyph widths, so the horizontal scale moves the
    // other way. With tfs 10, f 12 and a scale of 1.2, the result is 1.0, and 10 * 1.2 equals 12 *
    // 1.0.
    out.style.horizontal_scale = std::clamp(out.style.horizontal_scale * out.tfs / out.f, 0.1, 10.0);
  }
  return out;
}

// The holder belongs to the caller so that whatever object the lookup resolves can outlive this
// call, along with the pointer returned. Keep it in scope for as long as the dictionary is read.
const pdf::CosDictionary* font_dictionary(const pdf::CosDocument& document, const pdf::CosDictionary& fonts,
                                          std::string_view name, pdf::SharedObject& holder) {
  return pdf::resolve_to_dictionary(document, fonts.get(name), holder);
}

// Loads the named font and tests it against the whole text. A missing font entry is no error here:
// the result has a null font and can_encode false.
LineFont load_line_font(const pdf::CosDocument& document, const pdf::CosDictionary& fonts, std::string_view name,
                        const TextLine& last, std::string_view text, const StyledTextRequest& request) {
  LineFont out;
  pdf::SharedObject holder;
  if (const pdf::CosDictionary* dict = font_dictionary(document, fonts, name, holder)) {
    out.font = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(document, *dict));
  }
  out.needs_preparation = (out.font && out.font->is_legacy_indic) || last.flags.indic;
  // Fonts that need preparation are tested against the visual order of the text, since that order,
  // not the logical one, is what their codes are laid out in.
  const std::string tested = out.needs_preparation ? indic_logical_to_visual(text) : std::string(text);
  // A font without a code for the space still shows the text: the line
  // writer moves the pen over each space by the font's space advance, as
  // the page's own text does (subset fonts often lack the space glyph).
  if (!request.font_choice && !request.bold && out.font) {
    out.can_encode = font_encodes_text(*out.font, tested) ||
                     (!fonts::encode_text_for_font(*out.font, " ") && font_encodes_words(*out.font, tested));
  }
  if (out.font) out.space_factor = space_advance_for_font(document, fonts, *out.font);
  return out;
}

// Measures each distinct character once. One character may encode to several codes, and each code
// adds its own width and spacing: a single code 0.5 wide at f = 12 with spacing 0.2 gives 6.2. A
// null font gives an empty map, which later reads as no encodable characters.
std::map<char32_t, GlyphMeasure> measure_text_characters(const fonts::PdfFont* font, std::string_view text, double f,
                                                         double char_spacing) {
  std::map<char32_t, GlyphMeasure> out;
  if (font == nullptr) return out;
  for (std::size_t pos = 0; pos < text.size();) {
    // The decoder moves pos past the character, so the loop has no step of its own and the
    // continue below can't stall it.
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (out.contains(c)) continue;
    std::string one;
    base::append_utf8(one, c);
    GlyphMeasure m;
    if (auto bytes = fonts::encode_text_for_font(*font, one)) {
      m.encodable = true;
      for (const auto& code : fonts::split_char_codes(*font, *bytes)) {
        m.advance += fonts::font_code_width(*font, code.code) * f + char_spacing;
      }
    }
    out.emplace(c, m);
  }
  return out;
}

std::set<char32_t> encodable_characters(const std::map<char32_t, GlyphMeasure>& map) {
  std::set<char32_t> out;
  for (const auto& [c, m] : map) {
    if (m.encodable) out.insert(c);
  }
  return out;
}

// The text in a standard-14 font in WinAnsiEncoding, as one piece.
class WinAnsiEncoder final : public TextPieceEncoder {
 public:
  explicit WinAnsiEncoder(std::string resource) : resource_(std::move(resource)) {}
  // One character without a WinAnsi code fails the whole text, so a caller never gets a piece with
  // characters silently left out.
  std::optional<std::vector<EncodedPiece>> encode_pieces(std::string_view text) const override {
    std::string bytes;
    for (std::size_t pos = 0; pos < text.size();) {
      const auto code = fonts::win_ansi_code(base::decode_utf8_lossy(text, pos));
      if (!code) return std::nullopt;
      bytes.push_back(static_cast<char>(*code));
    }
    return std::vector<EncodedPiece>{EncodedPiece{false, 0, resource_, std::move(bytes)}};
  }

 private:
  std::string resource_;
};

Matrix operands_matrix(const Matrix& m) { return m; }

// The operands go out in the order a b c d e f, as both cm and Tm take them.
ContentOperation matrix_operation(std::string_view op, const Matrix& m) {
  return new_content_operation(op, {number_operand(m.a), number_operand(m.b), number_operand(m.c), number_operand(m.d),
                                    number_operand(m.e), number_operand(m.f)});
}

// The operands are cloned because the source list is shared, so the copies can be moved or altered
// freely. A null list counts as an empty one.
std::vector<ContentOperation> copy_operations(const SharedOperations& ops) {
  std::vector<ContentOperation> out;
  if (!ops) return out;
  for (const ContentOperation& op : *ops) out.push_back(new_content_operation(op.op, pdf::clone_objects(op.operands)));
  return out;
}

// PDF sets the fill colour with lower-case operators and the stroke colour with the same names in
// capitals. Underlines are stroked, so they need the text's fill colour carried over this way. An
// operator outside the list passes through as it is.
std::string stroking_operator(std::string_view op) {
  if (op == "g") return "G";
  if (op == "rg") return "RG";
  if (op == "k") return "K";
  if (op == "cs") return "CS";
  if (op == "sc") return "SC";
  if (op == "scn") return "SCN";
  return std::string(op);
}

}  // namespace

// Writes out every value, defaults included, so nothing set by earlier text leaks into what
// follows. Without a font the Tf is left out and size has no effect.
std::vector<ContentOperation> text_state_operations(const TextStateSummary& state, const std::optional<std::string>& font,
                                                    double size) {
  std::vector<ContentOperation> ops;
  if (font) ops.push_back(new_content_operation("Tf", {pdf::CosObject::name(*font), number_operand(size)}));
  ops.push_back(new_content_operation("Tc", {number_operand(state.char_spacing)}));
  ops.push_back(new_content_operation("Tw", {number_operand(state.word_spacing)}));
  // Tz takes a percentage, so a factor of 1 is written as 100.
  ops.push_back(new_content_operation("Tz", {number_operand(state.horizontal_scale * 100)}));
  ops.push_back(new_content_operation("TL", {number_operand(state.leading)}));
  ops.push_back(new_content_operation("Ts", {number_operand(state.rise)}));
  for (auto& op : copy_operations(state.fill_ops)) ops.push_back(std::move(op));
  return ops;
}

// A new BT resets both text matrices, so the state of a text object that was closed halfway has to
// be rebuilt. Tm restores the line matrix, which later Td and T* operations count from, and a TJ
// holding only a number moves the pen to where the text matrix stood. The caller must have set the
// matching font size and horizontal scale first, because the TJ move depends on them.
std::vector<ContentOperation> reopen_text_object(const TextLine& line, bool has_font, double font_size,
                                                 double horizontal_scale) {
  std::vector<ContentOperation> ops;
  ops.push_back(new_content_operation("BT", {}));
  ops.push_back(matrix_operation("Tm", line.line_matrix));
  const Matrix& lm = line.line_matrix;
  const Matrix& tm = line.text_matrix;
  // A singular line matrix can't express the pen's offset, so the pen is then left at the line
  // start.
  const double det = lm.a * lm.d - lm.b * lm.c;
  if (has_font && std::isfinite(det) && std::abs(det) > 1e-12) {
    const double dx = tm.e - lm.e, dy = tm.f - lm.f;
    // In the line matrix's space: along the baseline and across it.
    const double h = (lm.d * dx - lm.c * dy) / det;
    const double across = (-lm.b * dx + lm.a * dy) / det;
    const double unit = font_size * horizontal_scale;
    // A TJ number moves the pen along the baseline only, so an offset across it can't be written
    // this way. An offset near zero needs no operation.
    if (std::abs(across) <= 1e-9 && std::abs(h) > 1e-9 && unit != 0) {
      // TJ numbers are thousandths of the font size and are subtracted from the pen position,
      // hence the minus sign. With h = 6 and a unit of 12 this gives -500, which moves the pen 6
      // forward.
      const double n = h * -1000 / unit;
      if (std::isfinite(n)) {
        pdf::CosArray array;
        array.push_back(number_operand(n));
        ops.push_back(new_content_operation("TJ", {pdf::CosObject::array(std::move(array))}));
      }
    }
  }
  return ops;
}

namespace {

// A BDC operation as it was, less the ActualText of its properties (a BMC
// when nothing else is left); nothing when it holds no ActualText.
std::optional<ContentOperation> without_actual_text(const pdf::CosDocument& document, const ContentOperation& mark,
                                                    const pdf::CosDictionary* properties) {
  if (mark.op != "BDC" || mark.operands.size() < 2 || mark.operands[0].as_name() == nullptr) return std::nullopt;
  pdf::SharedObject holder;
  const pdf::CosDictionary* props = mark.operands[1].as_dictionary();
  // The properties may be a name to look up in the page's Properties resources instead of an
  // inline dictionary.
  if (props == nullptr && properties != nullptr && mark.operands[1].as_name() != nullptr) {
    props = pdf::resolve_to_dictionary(document, properties->get(mark.operands[1].as_name()->bytes), holder);
  }
  if (props == nullptr || props->get("ActualText") == nullptr) return std::nullopt;
  // The change is made on a copy that is then written inline, so a named entry used by other spans
  // keeps its ActualText.
  pdf::CosDictionary kept = *props;
  pdf::dict_remove(kept, "ActualText");
  // BMC takes the tag alone and is closed by EMC just as BDC is, so the nesting of the marked
  // content stays intact.
  if (kept.empty()) return new_content_operation("BMC", {mark.operands[0]});
  return new_content_operation("BDC", {mark.operands[0], pdf::CosObject::dictionary(std::move(kept))});
}

}  // namespace

std::map<std::uint64_t, ContentOperation> removal_replacements(const pdf::CosDocument& document,
                                                               std::span<const ContentOperation> operations,
                                                               const pdf::CosDictionary& page_resources,
                                                               const std::unordered_set<std::uint64_t>& operation_set) {
  std::map<std::uint64_t, ContentOperation> out;
  const std::size_t n = operations.size();
  // Balanced q ... Q pairs, matched in content order.
  std::vector<std::int64_t> partner(n, -1);
  {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
      if (operations[i].op == "q") {
        open.push_back(i);
      } else if (operations[i].op == "Q" && !open.empty()) {
        // Both ends record each other. A q or Q without a partner keeps -1 and is passed over by
        // the scan below.
        partner[i] = static_cast<std::int64_t>(open.back());
        partner[open.back()] = static_cast<std::int64_t>(i);
        open.pop_back();
      }
    }
  }
  // Scans backwards to find operations whose pen movement a later kept show relies on. In BT, Tm,
  // removed Tj, kept Tj, ET, the kept Tj raises the flag, so the removed Tj is marked as depended
  // on, and Tm then clears the flag for everything before it.
  std::vector<bool> depends(n, false);
  bool flag = false;
  std::vector<bool> saved;
  for (std::size_t k = n; k-- > 0;) {
    depends[k] = flag;
    const std::string& op = operations[k].op;
    if ((op == "Tj" || op == "TJ") && !operation_set.contains(k)) {
      flag = true;
    } else if (op == "BT" || op == "ET" || op == "T*" || op == "TD" || op == "Td" || op == "Tm" || op == "'" ||
               op == "\"") {
      flag = false;
    } else if (op == "Q" && partner[k] >= 0) {
      saved.push_back(flag);
      flag = false;
    } else if (op == "q" && partner[k] >= 0 && !saved.empty()) {
      flag = flag || saved.back();
      saved.pop_back();
    }
  }
  pdf::SharedObject properties_holder;
  const pdf::CosDictionary empty;
  const pdf::CosDictionary* properties =
      pdf::resolve_to_dictionary(document, page_resources.get("Properties"), properties_holder);
  FontCache fonts;
  TextInterpreterState state = default_graphics_state();
  auto runs = interpret_page_text(document, operations, page_resources, fonts, state, nullptr,
                                  properties ? properties : &empty);
  // If the page text can't be interpreted there are no advances to work from, so the map comes
  // back empty instead of holding guesses.
  if (!runs) return out;
  for (const TextRun& run : *runs) {
    if (run.operation >= n || !operation_set.contains(run.operation)) continue;
    // The ActualText of a span whose glyphs go would be read for whatever
    // is drawn in the span now: the span keeps its other properties and
    // lets its glyphs speak for themselves.
    for (const std::uint64_t mark : run.actual_text_operations) {
      // A mark that is itself being removed needs no replacement.
      if (mark < n && !operation_set.contains(mark)) {
        if (auto cleared = without_actual_text(document, operations[mark], properties)) {
          out.insert_or_assign(mark, std::move(*cleared));
        }
      }
    }
    // Without an entry here a removed show operation leaves no pen movement behind, which is
    // harmless when no kept text continues from it.
    if (run.advance == 0 || !depends[run.operation]) continue;
    const double unit = run.state->font_size * run.state->horizontal_scale;
    if (unit == 0) continue;
    // An advance of 30 at size 12 and scale 1 gives -2500, and the TJ then moves the pen 30
    // forward without drawing anything.
    const double a = -run.advance * 1000 / unit;
    if (!std::isfinite(a)) continue;
    pdf::CosArray array;
    array.push_back(number_operand(a));
    out.insert_or_assign(run.operation, new_content_operation("TJ", {pdf::CosObject::array(std::move(array))}));
  }
  return out;
}

// Returns the name of the font put in place of the paragraph's own, for telling the user. There is
// none when the paragraph's font could be kept, or when a standard font is used because the
// request chose it. in.source must hold at least one line index, as its first and last entries are
// read straight away.
std::expected<std::optional<std::string>, EditError> rewrite_plain(pdf::CosDocument& document,
                                                                   const PlainRoadInput& in) {
  const RewriteContext& ctx = *in.context;
  const TextParagraph& paragraph = ctx.paragraph;
  const std::vector<TextLine>& lines = ctx.lines;
  const StyledTextRequest& request = *in.request;
  const auto refuse = [](std::string text) { return std::unexpected(EditError::with_message(std::move(text))); };

  // The page's operations.
  auto parts = read_page_content(document, in.page->dictionary);
  if (!parts) return std::unexpected(std::move(parts.error()));
  const content::JoinedContent joined = read_content_parts(*parts);
  const std::vector<ContentOperation> operations = content::parse_content(joined.bytes, joined.part_ends).operations;

  // Two forms of the text are kept: normalised has its line feeds, for breaking into rows, while
  // flat has spaces in their place so that font tests and encoding don't meet a feed no font can
  // show.
  const std::string normalised = normalize_replacement_text(in.text);
  std::string flat = normalised;
  std::replace(flat.begin(), flat.end(), '\n', ' ');

  const TextLine& first_line = lines[in.source.front()];
  const TextLine& last = lines[in.source.back()];
  const bool use_paragraph_size =
      paragraph.all_invisible && std::isfinite(paragraph.font_size) && paragraph.font_size > 0;

  // Style and font.
  auto resolved = resolve_line_style(last, request, use_paragraph_size, paragraph.font_size);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const LineStyle& style = *resolved;
  const LineFont line_font = load_line_font(document, *in.fonts, style.font, last, flat, request);
  // The paragraph's font is kept for the characters it does have, with the others taken from the
  // fallback font. This needs a character outside WinAnsi, since otherwise one standard font can
  // show the whole text. When it is false, the null font below leaves glyphs and encodable empty.
  const bool reusable = line_font.font && !line_font.can_encode && in.all_horizontal && !contains_hebrew(flat) &&
                        !line_font.needs_preparation && !request.font_choice && !request.bold &&
                        has_non_win_ansi_char(flat);
  const std::map<char32_t, GlyphMeasure> glyphs =
      measure_text_characters(reusable ? line_font.font.get() : nullptr, flat, style.f, style.style.char_spacing);
  const std::set<char32_t> encodable = encodable_characters(glyphs);

  // A fallback font takes the family of the font the new text takes its
  // style from (the last line's), not the paragraph's first font: a
  // monospaced last line got Times when the paragraph began in it.
  std::uint8_t family =
      standard14_class(last.font_base_name, line_font.font && line_font.font->is_fixed_pitch,
                       line_font.font && line_font.font->is_serif);
  bool bold = paragraph.bold, italic = paragraph.italic;
  if (request.font_choice) {
    // Family numbers other than 0 and 1 are all taken as 2.
    family = request.font_choice->family == 0 ? 0 : request.font_choice->family == 1 ? 1 : 2;
    bold = request.font_choice->bold;
    italic = request.font_choice->italic;
  }
  if (request.bold) bold = *request.bold;

  // Geometry.
  const auto [dx, dy] = request.offset.value_or(std::pair{0.0, 0.0});
  if (!std::isfinite(dx) || !std::isfinite(dy)) return refuse("the paragraph can't be moved that far");
  const bool rtl = edited_text_is_rtl(paragraph.text, flat);
  Box old_box = paragraph.page_box;
  if (!in.all_horizontal) {
    if (auto u = union_frame_box(in.source, lines)) old_box = *u;
  }
  const content::Rect page_box = content::page_box(in.page->dictionary, document);
  bool centred = false;
  LineAlign alignment = align_natural;
  // Centring is guessed from the old rows only when the request leaves both alignment and width
  // open and the text is horizontal and left to right. Otherwise an explicit alignment wins, and
  // right-to-left text defaults to the right.
  if (request.alignment == align_natural && !request.width && in.all_horizontal && !rtl &&
      paragraph_is_centred(paragraph, lines, (page_box.x0 + page_box.x1) / 2, first_line.font_size)) {
    alignment = align_centre;
    centred = true;
  } else {
    alignment = request.alignment != align_natural ? request.alignment : rtl ? align_right : align_natural;
  }
  const double em = style.f * style.s;
  WrapWidthInput wrap;
  wrap.width = request.width;
  wrap.em = em;
  wrap.all_horizontal = in.all_horizontal;
  wrap.paragraph = paragraph.page_box;
  wrap.old_text = old_box;
  wrap.paragraph_lines = paragraph.lines.size();
  wrap.rtl = rtl;
  wrap.centred = centred;
  if (centred) {
    wrap.centred_row_width =
        centred_row_width(paragraph, lines, page_box.x0, page_box.x1, first_line.font_size);
  }
  // A single row says little about how wide its column is, so the paragraph's neighbouring lines
  // are consulted as well.
  if (paragraph.lines.size() == 1 && !centred && !rtl) {
    wrap.column_right = text_column_right(paragraph, lines, first_line.font_size);
  }
  wrap.dx = dx;
  wrap.page = page_box;
  auto wrapped_width = resolve_wrap_width(wrap);
  if (!wrapped_width) return std::unexpected(std::move(wrapped_width.error()));
  double width = *wrapped_width;

  std::optional<std::pair<double, double>> text_offset;
  if (dx != 0 || dy != 0) {
    // The offset is given in page units but will be applied by a cm under the last line's
    // transform, so it goes through the inverse first. Under a scale of 2, a dx of 10 becomes 5.
    // The translation is zeroed because an offset is a distance, not a point.
    const Matrix linear{last.ctm.a, last.ctm.b, last.ctm.c, last.ctm.d, 0, 0};
    const auto inverse = content::invert_matrix(linear);
    if (!inverse) return refuse("the paragraph is drawn in a space it can't be moved in");
    text_offset = std::pair{inverse->a * dx + inverse->c * dy, inverse->b * dx + inverse->d * dy};
  }
  Matrix start = first_line.text_matrix;
  // The new text is written under the last line's transform, but its origin comes from the first
  // line. Going out to page space through the first transform and back through the inverse of the
  // last makes start times last.ctm land where the first line began.
  if (!(first_line.ctm == last.ctm)) {
    const auto inverse = content::invert_matrix(last.ctm);
    if (!inverse) return refuse("the paragraph has a singular transform");
    start = content::concat_matrix(content::concat_matrix(first_line.text_matrix, first_line.ctm), *inverse);
  }

  // Fallback glyphs for the characters the paragraph's font lacks.
  pdf::CosDictionary fonts = *in.fonts;
  std::optional<FallbackFontSet> plan;
  // Text that fits WinAnsi needs no fallback glyphs, so it goes on to the standard font further
  // down.
  if (!line_font.can_encode && has_non_win_ansi_char(flat)) {
    std::string missing;
    std::set<char32_t> seen;
    for (std::size_t pos = 0; pos < flat.size();) {
      const char32_t c = base::decode_utf8_lossy(flat, pos);
      // Each missing character is listed once. Variation selectors are left out, as they have no
      // glyph of their own to supply.
      if (encodable.contains(c) || is_variation_selector(c) || !seen.insert(c).second) continue;
      base::append_utf8(missing, c);
    }
    if (missing.empty()) return refuse("replacement text is empty");
    auto made = type3_fallback_font(document, fonts, missing, family, bold, max_fallback_glyphs_per_font);
    if (!made) return std::unexpected(std::move(made.error()));
    plan = std::move(*made);
  }

  TextMeasure measure;
  if (line_font.can_encode) measure.font = line_font.font;
  if (plan) measure.fallback_glyphs = plan->advances;
  for (const auto& [c, m] : glyphs) {
    // An entry without a value marks a character the paragraph's font lacks, which is different
    // from a character of zero width.
    measure.width_overrides[c] = m.encodable ? std::optional<double>(m.advance) : std::nullopt;
  }
  measure.size = style.f;
  measure.space_advance = line_font.space_factor;
  measure.char_spacing = style.style.char_spacing;
  measure.horizontal_scaling = style.style.horizontal_scale;
  measure.unit_scale = style.s;
  measure.family = family;
  measure.bold = bold;
  measure.italic = italic;

  // Turned one-line text may grow along its baseline to the page's margin.
  if (!in.all_horizontal && paragraph.lines.size() == 1 && !request.width) {
    const double x = last.start_x + dx, y = last.start_y + dy;
    const auto [cs, sn] = line_direction(last);
    const double inf = std::numeric_limits<double>::infinity();
    const auto room_along = [&](double d, double at, double lo, double hi) {
      if (d > 1e-6) return (hi - 36 - at) / d;
      if (d < -1e-6) return (lo + 36 - at) / d;
      return inf;
    };
    const double room = std::min(room_along(cs, x, page_box.x0, page_box.x1), room_along(sn, y, page_box.y0, page_box.y1));
    double longest = width;
    std::size_t at = 0;
    for (;;) {
      const std::size_t feed = normalised.find('\n', at);
      const double w = measure_text_width(
          measure, std::string_view(normalised).substr(at, feed == std::string::npos ? std::string::npos : feed - at));
      // A row whose width can't be measured comes back as NaN and is passed over, so it can't
      // spoil the maximum.
      if (!std::isnan(w)) longest = std::max(longest, w);
      if (feed == std::string::npos) break;
      at = feed + 1;
    }
    // The width grows only as far as the longest row needs and the room allows: from 200, with a
    // longest row of 500 and room for 300, it becomes 300. A room smaller than the present width
    // doesn't shrink it.
    width = std::min(longest, std::min(std::max(width, room), 14400.0));
  }

  // A paragraph whose later rows hang right of its first keeps that shape:
  // wrapped lines start at the later rows' edge and end where they did.
  double hanging = 0;
  if (in.all_horizontal && !rtl && (alignment == align_left || alignment == align_natural ||
                                    alignment == align_justify)) {
    hanging = hanging_indent(paragraph, lines);
    // An indent as wide as the text would leave wrapped rows no space. The negated test also turns
    // a NaN into 0.
    if (!(hanging < width)) hanging = 0;
  }
  const WriterHyphenation hyphenation = writer_hyphenation(paragraph.text);
  // The half unit of slack keeps a row that measures a hair over the width from being broken. With
  // a width of 200 and a hanging indent of 20, the limits are 200.5 and, for wrapped rows, 180.5.
  const std::vector<WrappedLine> wrapped =
      break_lines(normalised, width + 0.5, measure,
                  hanging > 0 ? std::optional<double>(width - hanging + 0.5) : std::nullopt, &hyphenation);
  LeadingInput leading_in;
  leading_in.line_spacing = request.line_spacing;
  leading_in.f = style.f;
  leading_in.s = style.s;
  leading_in.tfs = style.tfs;
  leading_in.style_leading = style.style.leading;
  const double leading = paragraph_leading(leading_in, paragraph, lines);

  // Where the new text goes.
  const std::uint64_t line_first_op =
      last.operations.empty() ? last.text_object_operation
                              : *std::min_element(last.operations.begin(), last.operations.end());
  std::uint64_t insertion = last.text_object_operation;
  // When other text stands between the start of the text object and this line, the new text goes
  // in at the line itself. That lands in the middle of a text object, so it has to be closed
  // before the insertion and reopened after it.
  const bool inside_text_object =
      foreign_text_between(operations, last.text_object_operation, line_first_op, *in.operation_set);
  if (inside_text_object) insertion = line_first_op;

  // PDF applies word spacing (Tw) only to the single-byte code 32. The layout has to know whether
  // the space is written that way, and a font that encodes it as another code or as two bytes
  // makes this false.
  bool single_byte_space = !plan;
  if (line_font.font) {
    single_byte_space = false;
    if (auto space = fonts::encode_text_for_font(*line_font.font, " ")) {
      single_byte_space = true;
      for (const auto& code : fonts::split_char_codes(*line_font.font, *space)) {
        if (code.length != 1 || code.code != 32) single_byte_space = false;
      }
    }
  }

  // A generous estimate of where the new text can fall, joined with the old box, used to find
  // painting that comes later and would hide it. Too large a box is the safer error here, since
  // too small a one could miss something that covers the text.
  Box new_box{};
  {
    const double count = static_cast<double>(std::min<std::size_t>(wrapped.size(), 4294967295u));
    const double l = std::abs(leading * style.s);
    const Box& p = paragraph.page_box;
    Box area{};
    if (in.all_horizontal) {
      area = {std::min(p[0] + dx, p[2] + dx - width), std::min(p[1] + dy, p[3] + dy - count * l),
              std::max(p[2] + dx, p[0] + dx + width), p[3] + dy + l};
    } else {
      // Turned text can run in any direction, so the box grows on every side by the diagonal of
      // the text block: a width of 300 and a height of 400 give 500.
      const double grow = std::hypot(width, count * l);
      area = {p[0] + dx - grow, p[1] + dy - grow, p[2] + dx + grow, p[3] + dy + grow};
    }
    new_box = {std::min(area[0], p[0]), std::min(area[1], p[1]), std::max(area[2], p[2]), std::max(area[3], p[3])};
    if (!std::all_of(new_box.begin(), new_box.end(), [](double v) { return std::isfinite(v); })) {
      const double inf = std::numeric_limits<double>::infinity();
      // If the numbers overflow, the box becomes the whole plane, so later painting anywhere can
      // count as overlapping.
      new_box = {-inf, -inf, inf, inf};
    }
  }
  auto painted_over = later_painting_over(document, ctx.page_index, paragraph.all_invisible, new_box, operations, insertion);
  if (!painted_over) return std::unexpected(std::move(painted_over.error()));

  // The font the text is written in.
  std::unique_ptr<TextPieceEncoder> encoder;
  std::string start_font;
  std::optional<std::string> notice;
  bool resources_changed = false;
  // The first choice needs neither a notice nor new resources. The other two add a font, so they
  // must set resources_changed, or the page would refer to a font its resources don't have.
  if (line_font.font && line_font.can_encode) {
    encoder = std::make_unique<SingleFontEncoder>(*line_font.font, style.font);
    start_font = style.font;
  } else if (plan) {
    encoder = std::make_unique<FallbackFontEncoder>(*plan);
    start_font = style.font;
    notice = fmt::format("{} Type3", plan->name);
    resources_changed = true;
  } else {
    const std::string base_font = standard14_name(family, bold, italic);
    const std::string encoded = fonts::encode_win_ansi(flat);
    std::string decoded;
    // The text is encoded and decoded again to compare it character by character. A '?' that comes
    // back for any other character means it was lost, and the edit is refused instead of showing
    // question marks.
    for (unsigned char b : encoded) base::append_utf8(decoded, fonts::win_ansi_char(b));
    std::size_t a = 0, b = 0;
    while (a < flat.size() && b < decoded.size()) {
      const char32_t original = base::decode_utf8_lossy(flat, a);
      const char32_t back = base::decode_utf8_lossy(decoded, b);
      if (back == '?' && original != '?') {
        return refuse(fmt::format("\"{}\" has characters neither {} nor {} can show", in.text,
                                  paragraph.font_base_name, base_font));
      }
    }
    // The resource name follows from the base font, so Helvetica-Bold gives VNEdHelveticaBold, and
    // a later edit with the same font sets the same key.
    start_font = "VNEd" + remove_char(base_font, '-');
    pdf::CosDictionary font;
    pdf::dict_set(font, "Type", pdf::new_name_object("Font"));
    pdf::dict_set(font, "Subtype", pdf::new_name_object("Type1"));
    pdf::dict_set(font, "BaseFont", pdf::new_name_object(base_font));
    pdf::dict_set(font, "Encoding", pdf::new_name_object("WinAnsiEncoding"));
    const pdf::CosObjectId id = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(font)));
    pdf::dict_set(fonts, start_font, pdf::CosObject::reference(id.number, id.generation));
    encoder = std::make_unique<WinAnsiEncoder>(start_font);
    if (!request.font_choice) notice = base_font;
    resources_changed = true;
  }

  // The operations of the new paragraph.
  std::vector<ContentOperation> ops;
  // Everything new sits between this q and the Q at the end, so its colours, transform and text
  // state don't reach the rest of the page.
  ops.push_back(new_content_operation("q", {}));
  auto cover = cover_operations(paragraph, lines, request, last.ctm);
  if (!cover) return std::unexpected(std::move(cover.error()));
  for (auto& op : *cover) ops.push_back(std::move(op));
  // The move comes after the cover operations, so the cover stays over the old place while the
  // text shifts.
  if (text_offset) {
    ops.push_back(matrix_operation("cm", Matrix{1, 0, 0, 1, text_offset->first, text_offset->second}));
  }
  for (auto& op : write_stroke_state_change(last.style, last.text_object_style, last.ctm)) ops.push_back(std::move(op));
  ops.push_back(new_content_operation("BT", {}));
  TextStateSummary written_style = style.style;
  if (request.fill_color) {
    // A new list is made because the old one is shared with the line's style, which is still
    // needed for restoring the state after the insertion. The underline takes its colour from this
    // list too.
    auto fill = std::make_shared<Operations>();
    fill->push_back(new_content_operation(
        "rg", {number_operand((*request.fill_color)[0]), number_operand((*request.fill_color)[1]),
               number_operand((*request.fill_color)[2])}));
    written_style.fill_ops = std::move(fill);
  }
  for (auto& op : text_state_operations(written_style, start_font, style.f)) ops.push_back(std::move(op));
  // A centred row grown wider than it stood is centred where it stood:
  // the rows are centred in the wrap width from their start.
  const double old_width = paragraph.page_box[2] - paragraph.page_box[0];
  if (centred && in.all_horizontal && width > old_width && style.s != 0) {
    // If the width grew from 200 to 300 at scale 1, the start moves back by 50, half on each side.
    // The division by the scale is needed because the shift is applied in text units.
    const double shift = -(width - old_width) / 2 / style.s;
    if (std::isfinite(shift)) start = content::concat_matrix(Matrix{1, 0, 0, 1, shift, 0}, start);
  }
  ops.push_back(matrix_operation("Tm", operands_matrix(start)));

  ParagraphLayout layout;
  layout.aligns = request.row_alignments;
  layout.default_align = alignment;
  // In spite of the field's name this is the paragraph's own font, passed on when it can show at
  // least part of the text. The set below then tells which characters it can show.
  if (line_font.font && (line_font.can_encode || !encodable.empty())) {
    layout.fallback_font = ParagraphFallbackFont{line_font.font, style.font};
  }
  if (!encodable.empty()) layout.fallback_set = encodable;
  layout.encoder = encoder.get();
  layout.line_width = width;
  // The indent was measured in page units, like the width, and is turned into text units here.
  layout.soft_indent = hanging / style.s;
  layout.width_unit = style.s;
  layout.horizontal_scale = style.style.horizontal_scale;
  layout.char_spacing = style.style.char_spacing;
  layout.font_size = style.f;
  layout.leading = leading;
  layout.space_advance = line_font.space_factor;
  layout.measurer = measure;
  // A single right-to-left row is tied to the old box's right edge, so a shorter or longer text
  // grows towards the left.
  if (rtl && paragraph.lines.size() == 1 && !request.width) {
    layout.right_edge = std::max(paragraph.page_box[2] - paragraph.page_box[0], 0.0);
    layout.use_right_edge = true;
  } else if (alignment == align_right && in.all_horizontal && !request.width && !rtl) {
    // Right-aligned rows end at the paragraph's right edge. The rows start
    // from the first row's origin, which stands right of the box's left
    // edge when a later row is the longest, so the box's width from there
    // ran past that edge.
    layout.right_edge = std::max(paragraph.page_box[2] - first_line.start_x, 0.0);
    layout.use_right_edge = true;
  } else {
    layout.right_edge = width;
  }
  layout.rtl = rtl;
  // True when the paragraph's direction is not the one the new text would suggest by itself.
  layout.kept_direction = rtl != text_is_mostly_rtl(flat);
  layout.tw_applies = single_byte_space;
  // The writer starts from the font and word spacing that the text state operations above have
  // just set, so the two must be changed together.
  LineWriterState writer_state{start_font, 0, written_style.word_spacing};
  std::uint64_t hard_index = 0;
  auto boxes = write_marked_text_spans(wrapped, layout, writer_state, wrapped.size(), hard_index, ops);
  if (!boxes) return std::unexpected(std::move(boxes.error()));
  ops.push_back(new_content_operation("ET", {}));
  // Drawn after ET because path operators aren't allowed inside a text object. The cm with the
  // start matrix puts the lines in the same space as the rows' boxes, and at f = 12 the stroke is
  // 0.72 thick.
  if (request.underline.value_or(false) && !boxes->empty()) {
    ops.push_back(new_content_operation("q", {}));
    ops.push_back(matrix_operation("cm", start));
    for (const ContentOperation& op : copy_operations(written_style.fill_ops)) {
      ops.push_back(new_content_operation(stroking_operator(op.op), pdf::clone_objects(op.operands)));
    }
    ops.push_back(new_content_operation("w", {number_operand(0.06 * style.f)}));
    for (const LineBox& b : *boxes) {
      ops.push_back(new_content_operation("m", {number_operand(b.start_x), number_operand(b.bottom)}));
      ops.push_back(new_content_operation("l", {number_operand(b.end_x), number_operand(b.bottom)}));
    }
    ops.push_back(new_content_operation("S", {}));
    ops.push_back(new_content_operation("Q", {}));
  }
  ops.push_back(new_content_operation("Q", {}));

  // Placement: on top of everything when the page paints over the
  // paragraph later, else at the insertion point.
  std::vector<ContentOperation> appended;
  std::vector<ContentOperation> inserted;
  if (inside_text_object) inserted.push_back(new_content_operation("ET", {}));
  // When the text goes on top, the insertion point still gets the state operations below, because
  // the old text is removed there in either case.
  if (*painted_over) {
    appended = std::move(ops);
  } else {
    for (auto& op : ops) inserted.push_back(std::move(op));
  }
  // The text after the insertion has to find the state it expects: the line's own state inside a
  // text object, or the state at the object's start when the insertion stands before it.
  const TextStateSummary& following = inside_text_object ? last.style : last.text_object_style;
  for (auto& op : text_state_operations(following, following.font_resource, following.font_size)) {
    inserted.push_back(std::move(op));
  }
  // This follows the state operations because the pen move it may write is measured in the font
  // size and horizontal scale they set.
  if (inside_text_object) {
    for (auto& op : reopen_text_object(last, last.style.font_resource.has_value(), last.style.font_size,
                                       last.style.horizontal_scale)) {
      inserted.push_back(std::move(op));
    }
  }

  // The old text out, the new in.
  auto replacements = removal_replacements(document, operations, *in.resources, *in.operation_set);
  std::vector<pdf::ByteBuffer> new_parts = splice_styled_text(joined, operations, std::nullopt, insertion,
                                                              std::move(inserted), *in.operation_set, std::nullopt,
                                                              std::move(replacements));
  auto contents = write_page_content_checked(document, *parts, std::move(new_parts));
  if (!contents) return std::unexpected(std::move(contents.error()));
  std::optional<pdf::CosDictionary> resources;
  if (resources_changed) {
    // The fonts go into a copy of the resources, so the input stays as it was. When no font was
    // added, a null pointer is passed on in place of new resources.
    resources = *in.resources;
    pdf::dict_set(*resources, "Font", pdf::CosObject::dictionary(fonts));
  }
  auto stored = clone_resolved_object(document, in.page->id, std::move(*contents), resources ? &*resources : nullptr);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!appended.empty()) {
    std::vector<ContentOperation> placed;
    placed.push_back(new_content_operation("q", {}));
    // At the insertion point the last line's transform was already in force, but content placed on
    // top of the page doesn't inherit it, so it is written out here.
    placed.push_back(matrix_operation("cm", last.ctm));
    for (auto& op : appended) placed.push_back(std::move(op));
    placed.push_back(new_content_operation("Q", {}));
    // Done after the spliced page is stored, so the text is laid over the edited page and not the
    // old one.
    auto wrapped_content = wrap_placed_content(document, in.page->id, "Edited", content::write_content(placed), false);
    if (!wrapped_content) return std::unexpected(std::move(wrapped_content.error()));
  }
  return notice;
}

}  // namespace varnosta::edit
