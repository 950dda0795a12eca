/*
 * Turns a widget's dictionary entries into drawing operators for its background and border, and
 * finds, measures and encodes with the font that its text uses. The border builder returns
 * operator text plus an inset, the depth that the drawn border takes from the edge. A font looked
 * up in the form's resources becomes one of several AppearanceFont alternatives, and the checking,
 * measuring and encoding functions each branch on the one held. Check a text before encoding it,
 * because the encoder gives an empty string when a loaded font lacks a character. Dictionaries
 * read in place stay valid only while their SharedObject holders live.
 */
#include "forms/appearance.hpp"
#include "forms/field_dict_helpers.hpp"

#include "fonts/font_reader.hpp"
#include "fonts/glyph_outline.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <fmt/format.h>

#include <cmath>
#include <set>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

namespace {

std::string n(double v) { return format_appearance_number(v); }

// PDF writes numbers as integers or reals, so 2 and 2.0 both give 2.0. Any other object gives
// nullopt, which leaves the default to the caller.
std::optional<double> number_of(const CosObject& object) {
  if (const std::int64_t* i = object.as_integer()) return static_cast<double>(*i);
  if (const double* d = object.as_real()) return *d;
  return std::nullopt;
}

// The initial values hold for a widget without a BS dictionary: a solid line one unit wide.
struct WidgetBorderStyle {
  double width = 1;
  char style = 'S';
};

WidgetBorderStyle read_border_style(const pdf::CosDocument& document, const CosDictionary& widget) {
  WidgetBorderStyle out;
  SharedObject holder;
  const CosDictionary* bs = pdf::resolve_to_dictionary(document, widget.get("BS"), holder);
  if (bs == nullptr) return out;
  if (const CosObject* w = bs->get("W")) {
    out.width = number_of(*pdf::resolve_object(document, *w)).value_or(1);
    // The negated comparison also lets NaN in. NaN goes back to the default of 1, while a negative
    // width such as -2 becomes 0, which draws no border.
    if (!(out.width >= 0)) out.width = std::isnan(out.width) ? 1 : 0;
  }
  if (const CosObject* s = bs->get("S")) {
    const SharedObject style = pdf::resolve_object(document, *s);
    // Just the four one-letter names tested below replace the default; a longer or unknown name
    // leaves the style solid.
    if (const pdf::CosName* name = style->as_name(); name != nullptr && name->bytes.size() == 1) {
      const char c = name->bytes[0];
      if (c == 'D' || c == 'U' || c == 'B' || c == 'I') out.style = c;
    }
  }
  return out;
}

// Starts a path at the first point with "m" and joins the others with "l". The path is left open
// with a trailing space, so the caller can append "f", which closes it implicitly when filling.
std::string points(std::initializer_list<std::pair<double, double>> list) {
  std::string out;
  bool first = true;
  for (const auto& [x, y] : list) {
    out += fmt::format("{} {} {} ", n(x), n(y), first ? "m" : "l");
    first = false;
  }
  return out;
}

}  // namespace

// Turns a fill colour into the matching stroke colour by changing the operator after the last
// space: "1 0 0 rg" becomes "1 0 0 RG". Text without a space, or with another operator, gives
// black.
std::string stroke_colour_operator(std::string_view fill) {
  const std::size_t space = fill.rfind(' ');
  if (space == std::string_view::npos) return "0 G";
  const std::string_view op = fill.substr(space + 1);
  const std::string_view head = fill.substr(0, space);
  if (op == "g") return std::string(head) + " G";
  if (op == "rg") return std::string(head) + " RG";
  if (op == "k") return std::string(head) + " K";
  return "0 G";
}

std::string circle_path(double cx, double cy, double r) {
  // Distance of the Bézier control points from the ends of each quarter arc; r = 10 gives 5.523.
  // The four curves start at the rightmost point, run counterclockwise and end where they began,
  // with no paint operator, so callers can fill or stroke the path.
  const double k = 0.5523 * r;
  return fmt::format("{} {} m {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c {} {} {} {} {} {} c ",
                     n(cx + r), n(cy), n(cx + r), n(cy + k), n(cx + k), n(cy + r), n(cx), n(cy + r), n(cx - k),
                     n(cy + r), n(cx - r), n(cy + k), n(cx - r), n(cy), n(cx - r), n(cy - k), n(cx - k), n(cy - r),
                     n(cx), n(cy - r), n(cx + k), n(cy - r), n(cx + r), n(cy - k), n(cx + r), n(cy));
}

// The background is written before the border, since later operators paint over earlier ones. A
// widget with no border colour or with zero width gets the background alone, and the inset keeps
// its initial value.
BorderAppearance build_widget_border(const pdf::CosDocument& document, const CosDictionary& widget, double W,
                                     double H) {
  BorderAppearance out;
  SharedObject mk_holder;
  const CosDictionary* mk = pdf::resolve_to_dictionary(document, widget.get("MK"), mk_holder);
  const std::optional<std::string> bg = colour_operator(document, mk, "BG");
  const std::optional<std::string> bc = colour_operator(document, mk, "BC");
  const WidgetBorderStyle bs = read_border_style(document, widget);
  const double w = bs.width;
  // Three units on, three off. The strokes that use it are followed by "[] 0 d", or the dash
  // pattern would carry over to whatever is stroked next in the same stream.
  const std::string dash = bs.style == 'D' ? "[3] 0 d\n" : "";
  if (read_round_marker(document, widget)) {
    const double cx = W / 2;
    const double cy = H / 2;
    double r = std::min(W, H) / 2;
    if (!(r >= 0)) r = 0;
    if (bg) out.text += fmt::format("{}\n{}f\n", *bg, circle_path(cx, cy, r));
    if (!bc || !(w > 0)) return out;
    const std::string stroke = stroke_colour_operator(*bc);
    if (bs.style == 'U') {
      out.text += fmt::format("{}\n{} w\n0 {} m {} {} l S\n", stroke, n(w), n(w / 2), n(W), n(w / 2));
      out.inset = w;
    } else if (w >= 2 * r) {
      // With a line this wide the stroked circle would have a radius of zero or less: r = 5 and w
      // = 10 give 5 - 5 = 0. A disc filled with the border colour covers the same area, hence the
      // fill operator *bc and not the stroke one.
      out.text += fmt::format("{}\n{}f\n", *bc, circle_path(cx, cy, r));
      out.inset = 2 * r;
    } else {
      // A stroke spreads half its width to each side of the path. With r = 10 and w = 2 the path
      // has radius 9 and the ring covers 8 to 10, so it stays inside the box.
      out.text += fmt::format("{}\n{} w\n{}{}S\n[] 0 d\n", stroke, n(w), dash, circle_path(cx, cy, r - w / 2));
      out.inset = w;
    }
    return out;
  }
  if (bg) out.text += fmt::format("{}\n0 0 {} {} re f\n", *bg, n(W), n(H));
  if (!bc || !(w > 0)) return out;
  const std::string stroke = stroke_colour_operator(*bc);
  if (bs.style == 'U') {
    // The line's centre lies at half its width, so it covers heights 0 to w and is not cut off at
    // the bottom edge.
    out.text += fmt::format("{}\n{} w\n0 {} m {} {} l S\n", stroke, n(w), n(w / 2), n(W), n(w / 2));
    out.inset = w;
    return out;
  }
  // The rectangle is moved in by half the line width for the same reason as the circle: with W =
  // 100 and w = 2 it runs from 1 to 99 and the stroke covers 0 to 2 and 98 to 100.
  out.text += fmt::format("{}\n{} w\n{}{} {} {} {} re S\n[] 0 d\n", stroke, n(w), dash, n(w / 2), n(w / 2),
                          n(W - w), n(H - w));
  out.inset = w;
  if (bs.style == 'B' || bs.style == 'I') {
    const char* upper = bs.style == 'B' ? "1 g" : "0.5 g";
    const char* lower = bs.style == 'B' ? "0.5 g" : "0.75 g";
    out.text += fmt::format("{}\n{}f\n{}\n{}f\n", upper,
                            points({{w, w}, {w, H - w}, {W - w, H - w}, {W - 2 * w, H - 2 * w}, {2 * w, H - 2 * w},
                                    {2 * w, 2 * w}}),
                            lower,
                            points({{W - w, H - w}, {W - w, w}, {w, w}, {2 * w, 2 * w}, {W - 2 * w, 2 * w},
                                    {W - 2 * w, H - 2 * w}}));
    out.inset = 2 * w;
  }
  return out;
}

// The corners may come in either order, as only their distances count. The result holds the size
// in which content is laid out and the matrix that turns it back into the widget's upright
// rectangle.
AppearanceBox appearance_box(const std::array<double, 4>& rect, std::int64_t rotation) {
  double W = std::fabs(rect[2] - rect[0]);
  double H = std::fabs(rect[3] - rect[1]);
  // Negated so that NaN also becomes 1; the checks after it catch infinity. The box therefore has
  // finite sides of at least 1.
  if (!(W > 1)) W = 1;
  if (!(H > 1)) H = 1;
  if (!std::isfinite(W)) W = 1;
  if (!std::isfinite(H)) H = 1;
  AppearanceBox box;
  switch (rotation) {
    case 90:
      // Quarter turns swap the sides. A 100 by 20 rectangle gives a layout box 20 wide and 100
      // high, and the matrix sends (x, y) to (100 - y, x), so (20, 100) lands on (0, 20), inside
      // the rectangle.
      box = AppearanceBox{true, {0, 1, -1, 0, W, 0}, H, W};
      break;
    case 180:
      box = AppearanceBox{true, {-1, 0, 0, -1, W, H}, W, H};
      break;
    case 270:
      box = AppearanceBox{true, {0, -1, 1, 0, 0, H}, H, W};
      break;
    // Other angles, -90 and 450 included, count as unrotated, so the caller must pass the angle
    // already reduced.
    default:
      box = AppearanceBox{false, {1, 0, 0, 1, 0, 0}, W, H};
      break;
  }
  return box;
}

// BBox is given in layout coordinates, before the matrix applies. For an unrotated box no Matrix
// is written, as PDF takes a missing one as the identity; an entry already in the dictionary
// stays.
void set_form_bbox(CosDictionary& dict, const AppearanceBox& box) {
  pdf::dict_set(dict, "BBox",
                CosObject::array({CosObject::real(0), CosObject::real(0), CosObject::real(box.w), CosObject::real(box.h)}));
  if (box.rotated) {
    pdf::CosArray m;
    for (double v : box.matrix) m.push_back(CosObject::real(v));
    pdf::dict_set(dict, "Matrix", CosObject::array(std::move(m)));
  }
}

// --- Fonts ------------------------------------------------------------------------

namespace {

// The form dictionary in place, kept alive by the holders.
const CosDictionary* acroform_in_place(const pdf::CosDocument& document, SharedObject& catalog,
                                       SharedObject& holder) {
  const CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return nullptr;
  catalog = pdf::resolve_object(document, *root);
  const CosDictionary* cat = catalog->dictionary_or_stream_dict();
  if (cat == nullptr) return nullptr;
  // The form can lie directly inside the catalog, so the caller must keep both holders for as long
  // as it uses the pointer.
  return dictionary_in_place(document, cat->get("AcroForm"), holder);
}

}  // namespace

std::optional<CosDictionary> read_acroform_dict_forms(const pdf::CosDocument& document) {
  SharedObject catalog;
  SharedObject holder;
  const CosDictionary* form = acroform_in_place(document, catalog, holder);
  if (form == nullptr) return std::nullopt;
  // Copied out because the holders end with this call.
  return *form;
}

// Follows AcroForm, DR, Font and then the name. A gap anywhere on that path gives nullopt, as does
// a kind of font that the encoding functions here do not handle.
std::optional<ResolvedFont> resolve_appearance_font(const pdf::CosDocument& document, std::string_view name) {
  // Looked up in place: a copy of the form dictionary would copy its
  // Fields, once for every widget drawn.
  SharedObject catalog;
  SharedObject form_holder;
  const CosDictionary* form = acroform_in_place(document, catalog, form_holder);
  if (form == nullptr) return std::nullopt;
  SharedObject dr_holder;
  const CosDictionary* dr = dictionary_in_place(document, form->get("DR"), dr_holder);
  if (dr == nullptr) return std::nullopt;
  SharedObject font_holder;
  const CosDictionary* fonts_dict = dictionary_in_place(document, dr->get("Font"), font_holder);
  if (fonts_dict == nullptr) return std::nullopt;
  // Kept as found, not resolved: the result carries this object, so a font given by reference can
  // be named again by the same reference.
  const CosObject* entry = fonts_dict->get(name);
  if (entry == nullptr) return std::nullopt;
  SharedObject holder;
  const CosDictionary* font = pdf::resolve_to_dictionary(document, entry, holder);
  if (font == nullptr) return std::nullopt;
  const std::optional<std::string_view> subtype = pdf::dict_get_name(*font, "Subtype");
  if (!subtype) return std::nullopt;
  if (*subtype == "TrueType" || *subtype == "Type1" || *subtype == "MMType1") {
    const std::optional<std::string_view> base = pdf::dict_get_name(*font, "BaseFont");
    // These two map codes to symbols, not letters, so field text cannot be written with them.
    if (base && (*base == "Symbol" || *base == "ZapfDingbats")) return std::nullopt;
    return ResolvedFont{*entry, fonts::load_pdf_font(document, *font)};
  }
  if (*subtype == "Type0") {
    const std::optional<std::string_view> encoding = pdf::dict_get_name(*font, "Encoding");
    if (!encoding) return std::nullopt;
    // An embedded face with two-byte codes: its text map tells the code of
    // each character it has.
    if (*encoding == "Identity-H" && font->get("ToUnicode") != nullptr) {
      return ResolvedFont{*entry, fonts::load_pdf_font(document, *font)};
    }
    const std::optional<fonts::UnicodeCmapForm> form_of = fonts::unicode_cmap_encoding(*encoding);
    if (!form_of) return std::nullopt;
    // The font is not loaded here; its CMap name and code form are enough to encode. The cast
    // needs CMapEncoding and fonts::UnicodeCmapForm to keep the same numeric values.
    return ResolvedFont{*entry, UnicodeCMapFont{static_cast<CMapEncoding>(*form_of), std::string(*encoding)}};
  }
  return std::nullopt;
}

// Helvetica is one of PDF's standard fonts, so no font file or widths are given. The encoding must
// stay WinAnsi, because encode_for_appearance writes that for StandardAppearanceFont.
CosDictionary builtin_helvetica_font() {
  CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("Font"));
  pdf::dict_set(dict, "Subtype", CosObject::name("Type1"));
  pdf::dict_set(dict, "BaseFont", CosObject::name("Helvetica"));
  pdf::dict_set(dict, "Encoding", CosObject::name("WinAnsiEncoding"));
  return dict;
}

namespace {

// One byte replaces one byte, so offsets into the result are also valid in the input.
std::string tabs_as_spaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t') c = ' ';
  }
  return out;
}

std::string breaks_as_spaces(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// Characters measured as a full em, mainly East Asian scripts. Both ends of each range are
// included.
bool wide_char(char32_t c) {
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA000, 0xA4CF},
      {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0x20000, 0x3FFFD}};
  for (const auto& [lo, hi] : ranges) {
    if (c >= lo && c <= hi) return true;
  }
  return false;
}

bool half_char(char32_t c) { return (c >= 0xFF61 && c <= 0xFFDC) || (c >= 0xFFE8 && c <= 0xFFEE); }

}  // namespace

// Tests just a loaded font. The other two kinds give true here whatever the text;
// first_unencodable_char is what examines their characters.
bool font_can_encode(const AppearanceFont& font, std::string_view text) {
  if (const fonts::PdfFont* loaded = std::get_if<fonts::PdfFont>(&font)) {
    return fonts::encode_text_for_font(*loaded, tabs_as_spaces(text)).has_value();
  }
  return true;
}

bool font_can_encode_field_text(const FormField& field, const AppearanceFont& font, std::string_view text) {
  // A list box shows its options, so each of them is tested and the text argument is ignored.
  if (field.kind == FieldKind::ListBox) {
    for (const FieldOption& option : field.options) {
      if (!font_can_encode(font, option.display_text)) return false;
    }
    return true;
  }
  if (field.kind == FieldKind::Text && (field.flags & 0x1000u) != 0) {
    std::size_t start = 0;
    // The loop goes one step past the end so that the last line is tested without a closing break.
    // "ab\r\ncd" is tested as "ab", an empty piece and "cd"; the break characters never reach the
    // font.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
        if (!font_can_encode(font, text.substr(start, i - start))) return false;
        start = i + 1;
      }
    }
    return true;
  }
  return font_can_encode(font, text);
}

std::optional<char32_t> first_unencodable_char(const AppearanceFont& font, std::string_view text) {
  if (std::holds_alternative<StandardAppearanceFont>(font)) return fonts::first_non_win_ansi_char(text);
  if (const UnicodeCMapFont* cmap = std::get_if<UnicodeCMapFont>(&font)) {
    // The CMap's form writes every character (UCS-2 those up to U+FFFF),
    // but the font draws only those the CMap gives a CID.
    for (std::size_t p = 0; p < text.size();) {
      const char32_t c = detail::next_char(text, p);
      if (!fonts::unicode_cmap_draws(cmap->cmap_name, c == '\t' ? U' ' : c)) return c;
    }
    return std::nullopt;
  }
  const fonts::PdfFont& loaded = std::get<fonts::PdfFont>(font);
  const std::string spaced = tabs_as_spaces(text);
  // The whole text is tried first, as the usual case needs one call. After a failure each distinct
  // character is tried alone, once.
  if (fonts::encode_text_for_font(loaded, spaced)) return std::nullopt;
  std::set<char32_t> tried;
  for (std::size_t p = 0; p < spaced.size();) {
    const std::size_t start = p;
    const char32_t c = detail::next_char(spaced, p);
    if (!tried.insert(c).second) continue;
    if (!fonts::encode_text_for_font(loaded, spaced.substr(start, p - start))) return c;
  }
  // Reached when each character encodes by itself though the whole text did not, so there is no
  // single one to name.
  return std::nullopt;
}

// The result is in the same units as size. With no widths for a CMap font, it is an estimate: at
// size 10 a wide character counts 10, a halfwidth one 5, and others their Helvetica width.
double appearance_text_width(const AppearanceFont& font, std::string_view text, double size) {
  if (std::holds_alternative<StandardAppearanceFont>(font)) {
    return fonts::standard_text_width(fonts::helvetica, text, size);
  }
  if (std::holds_alternative<UnicodeCMapFont>(font)) {
    double width = 0;
    for (std::size_t p = 0; p < text.size();) {
      const std::size_t start = p;
      const char32_t c = detail::next_char(text, p);
      if (half_char(c)) {
        width += 0.5 * size;
      } else if (wide_char(c)) {
        width += size;
      } else {
        width += fonts::standard_text_width(fonts::helvetica, text.substr(start, p - start), size);
      }
    }
    return width;
  }
  const fonts::PdfFont& loaded = std::get<fonts::PdfFont>(font);
  // A line break would otherwise make a font without that character reject the whole text and lose
  // its real widths. If encoding still fails, Helvetica gives an estimate.
  const std::string spaced = breaks_as_spaces(text);
  const std::optional<std::string> bytes = fonts::encode_text_for_font(loaded, spaced);
  if (!bytes) return fonts::standard_text_width(fonts::helvetica, text, size);
  double sum = 0;
  for (const fonts::CharCode& code : fonts::split_char_codes(loaded, *bytes)) sum += fonts::font_code_width(loaded, code.code);
  // Code widths are fractions of the font size: a sum of 0.5 at size 12 gives 6.
  return sum * size;
}

bool holds_thai(std::string_view text) {
  for (std::size_t p = 0; p < text.size();) {
    const char32_t c = detail::next_char(text, p);
    if (c >= 0x0E00 && c <= 0x0E7F) return true;
  }
  return false;
}

// Thai vowel signs and tone marks can sit above or below a base letter, so adding up single
// characters would give too much. Shaped clusters bring their own advances; plain runs, and text
// that cannot be shaped, are measured as usual.
double shaped_text_width(const AppearanceFont& font, std::string_view text, double size) {
  if (!holds_thai(text)) return appearance_text_width(font, text, size);
  const auto runs = fonts::shape_text_runs(text);
  if (!runs) return appearance_text_width(font, text, size);
  double width = 0;
  for (const fonts::ShapedRun& run : *runs) {
    if (const auto* plain = std::get_if<fonts::PlainRun>(&run)) {
      width += appearance_text_width(font, plain->text, size);
    } else {
      for (const fonts::ShapedCluster& cluster : std::get<std::vector<fonts::ShapedCluster>>(run)) {
        width += cluster.advance * size;
      }
    }
  }
  return width;
}

std::string encode_for_appearance(const AppearanceFont& font, std::string_view text) {
  if (std::holds_alternative<StandardAppearanceFont>(font)) return fonts::encode_win_ansi(text);
  if (const fonts::PdfFont* loaded = std::get_if<fonts::PdfFont>(&font)) {
    // Text the font cannot encode gives an empty string, not a partial one.
    return fonts::encode_text_for_font(*loaded, tabs_as_spaces(text)).value_or(std::string());
  }
  const CMapEncoding encoding = std::get<UnicodeCMapFont>(font).encoding;
  std::string out;
  // High byte first, the order that the two-byte and four-byte forms below both rely on.
  auto put16 = [&](std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
  };
  for (std::size_t p = 0; p < text.size();) {
    char32_t c = detail::next_char(text, p);
    if (c == '\t') c = ' ';
    switch (encoding) {
      // UCS-2 has no code above U+FFFF, so such a character is written as a question mark.
      case CMapEncoding::Ucs2: put16(c > 0xFFFF ? 0x3F : c); break;
      case CMapEncoding::Utf16:
        if (c > 0xFFFF) {
          // Surrogate pair: U+20000 leaves 0x10000, whose upper bits give 0xD840 and lower ten
          // bits 0xDC00.
          const std::uint32_t v = c - 0x10000;
          put16(0xD800 + (v >> 10));
          put16(0xDC00 + (v & 0x3FF));
        } else {
          put16(c);
        }
        break;
      case CMapEncoding::Utf8: detail::append_char(out, c); break;
      case CMapEncoding::Utf32:
        put16(c >> 16);
        put16(c & 0xFFFF);
        break;
    }
  }
  return out;
}

// The widget's own DA wins over the field's, even when it is an empty string; one that is not a
// string is passed over.
std::string widget_default_appearance(const pdf::CosDocument& document, const CosDictionary& widget,
                                      std::string_view field_da) {
  if (const CosObject* own = widget.get("DA")) {
    const SharedObject resolved = pdf::resolve_object(document, *own);
    if (const pdf::CosString* s = resolved->as_string()) return pdf::decode_text_string(s->bytes);
  }
  return std::string(field_da);
}

// The caller gets its own dictionary to change without touching the document's. An object of
// another kind gives an empty one.
CosDictionary widget_dictionary_copy(const pdf::CosDocument& document, pdf::CosObjectId id) {
  const SharedObject object = pdf::get_object(document, id.number, id.generation);
  if (const CosDictionary* dict = object->dictionary_or_stream_dict()) return *dict;
  return {};
}

}  // namespace varnosta::forms
