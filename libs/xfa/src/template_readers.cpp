/*
 * Turns the XML of an XFA template into the model's nodes: measurements, borders, fonts, values,
 * rich text, scripts, fields, containers and page areas. parse_container and parse_template_item
 * call each other down the tree with a depth count, and lean on parse_field, parse_node_properties
 * and parse_value for the content of each object. Missing or unreadable input mostly becomes an
 * absent optional or a default instead of an error. Content dropped for its size is in several
 * cases reported through the shared warnings list. Limits on depth, counts and text size bound the
 * work a template can cause.
 */
#include "template_readers.hpp"

#include "xfa/layout_common.hpp"

#include "base/base64.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace varnosta::xfa::detail {
namespace {

std::string_view trim(std::string_view s) { return base::trim_white_space(s); }

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Runs of white space separate once and leave no empty pieces: " a  b " gives a and b. The pieces
// are views into `s`.
std::vector<std::string_view> split_ascii_white(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_ascii_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_ascii_space(s[i])) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Unlike split_ascii_white this keeps empty pieces: "1,,2" gives three and an empty string gives
// one. The views are valid only as long as the text behind `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

std::optional<std::string_view> attr(const XfaXmlDocument& d, std::size_t e, std::string_view name) {
  return attribute_value(d, e, name);
}

// An attribute holding only white space gives an empty view, not an absent one, so callers that
// mind test for empty as well.
std::optional<std::string_view> trimmed_attr(const XfaXmlDocument& d, std::size_t e,
                                             std::string_view name) {
  auto v = attribute_value(d, e, name);
  if (v) v = trim(*v);
  return v;
}

// Takes an optional parent so that calls can be nested: if any step of the path is missing, the
// result is simply absent.
OptNode child(const XfaXmlDocument& d, OptNode e, std::string_view name) {
  if (!e) return std::nullopt;
  return find_child_element(d, *e, name);
}

std::optional<std::string> nonempty(std::string_view s) {
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

// The trimmed text content of a child path, empty giving absent.
std::optional<std::string> trimmed_content(const XfaXmlDocument& d, OptNode e) {
  if (!e) return std::nullopt;
  return nonempty(trim(element_text_content(d, *e)));
}

// Zero and negative values count as not given.
std::optional<double> positive(std::optional<double> v) {
  if (v && *v > 0) return v;
  return std::nullopt;
}

constexpr std::size_t text_content_limit = 1048576;

}  // namespace

// Reads a plain decimal number that must fill the whole text. "1.5e3" gives 1500, while "1-2" is
// refused because reading stops at the second sign. Values too large for a double are refused too.
std::optional<double> parse_float(std::string_view text) {
  // std::from_chars does not accept a leading plus, so one is removed here.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    // std::from_chars would also read "inf" and "nan"; letting only these characters through keeps
    // such words out.
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+')) {
      return std::nullopt;
    }
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                         std::chars_format::general);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Gives points. The text is cut at the first letter or percent sign: "10mm" becomes 10 and "mm",
// about 28.35. A bare number is already in points. An unknown unit, a percentage included, gives
// absent, and so does "1e2", whose "e2" is taken for a unit.
std::optional<double> parse_measurement(std::string_view text) {
  text = trim(text);
  std::size_t unit_at = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      unit_at = i;
      break;
    }
  }
  const std::optional<double> number = parse_float(trim(text.substr(0, unit_at)));
  if (!number) return std::nullopt;
  const std::string_view unit = trim(text.substr(unit_at));
  double factor = 0;
  if (unit.empty() || unit == "pt") {
    factor = 1;
  } else if (unit == "mm") {
    // 72 / 25.4, the points in a millimetre; the centimetre factor below is ten times that.
    factor = 2.834645669291339;
  } else if (unit == "cm") {
    factor = 28.346456692913385;
  } else if (unit == "in") {
    factor = 72;
  } else if (unit == "px") {
    // 72 / 96, a pixel being a 96th of an inch.
    factor = 0.75;
  } else if (unit == "pc") {
    factor = 12;
  } else {
    return std::nullopt;
  }
  // The bound keeps later sums of sizes and positions within a sensible range.
  return std::clamp(*number * factor, -100000.0, 100000.0);
}

std::optional<double> measurement_attribute(const XfaXmlDocument& d, std::size_t element,
                                            std::string_view name) {
  const auto v = attr(d, element, name);
  if (!v) return std::nullopt;
  return parse_measurement(*v);
}

// "150%" and "150" both give 1.5. Zero and negative scales are absent; the rest is held between
// 0.01 and 10, so "2000%" gives 10.
std::optional<double> parse_percent_scale(std::string_view text) {
  text = trim(text);
  while (text.ends_with('%')) text.remove_suffix(1);
  const auto v = parse_float(trim(text));
  if (!v || *v <= 0) return std::nullopt;
  return std::clamp(*v / 100.0, 0.01, 10.0);
}

std::optional<std::int64_t> integer_attribute(const XfaXmlDocument& d, std::size_t element,
                                              std::string_view name) {
  auto v = trimmed_attr(d, element, name);
  if (!v) return std::nullopt;
  std::string_view t = *v;
  bool negative = false;
  if (t.starts_with('+') || t.starts_with('-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  // Only digits may follow the one sign taken off above, so "+-5" and "1.0" are refused.
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Read with the sign so that the most negative value fits.
  const std::string s = (negative ? "-" : "") + std::string(t);
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // A number outside the 64-bit range is treated as absent, not pulled to the nearest limit.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

// A leading plus is allowed, a minus is not: "+5" gives 5 and "-5" gives absent. Overflow gives
// absent as well.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// Absent for a missing or unknown word, which lets a caller tell that from an explicit "visible".
// parse_presence folds both cases into Visible.
std::optional<PresenceKind> presence_keyword(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view t = trim(*text);
  if (t == "visible") return PresenceKind::Visible;
  if (t == "invisible") return PresenceKind::Invisible;
  if (t == "hidden") return PresenceKind::Hidden;
  if (t == "inactive") return PresenceKind::Inactive;
  return std::nullopt;
}

PresenceKind parse_presence(std::optional<std::string_view> text) {
  return presence_keyword(text).value_or(PresenceKind::Visible);
}

HAlign parse_h_align(std::optional<std::string_view> text) {
  if (!text) return HAlign::Unspecified;
  const std::string_view t = trim(*text);
  if (t == "left") return HAlign::Left;
  if (t == "center") return HAlign::Center;
  if (t == "right") return HAlign::Right;
  if (t == "justify" || t == "justifyAll") return HAlign::Justify;
  // An unknown word is treated like a missing attribute.
  return HAlign::Unspecified;
}

namespace {
VAlign parse_v_align(std::optional<std::string_view> text) {
  if (!text) return VAlign::Unspecified;
  const std::string_view t = trim(*text);
  if (t == "top") return VAlign::Top;
  if (t == "middle") return VAlign::Middle;
  if (t == "bottom") return VAlign::Bottom;
  return VAlign::Unspecified;
}
}  // namespace

// Position is the result for a missing attribute as well as for any word not listed. The
// comparison is case-sensitive.
LayoutKind parse_layout_kind(std::optional<std::string_view> text) {
  if (!text) return LayoutKind::Position;
  const std::string_view t = trim(*text);
  if (t == "tb") return LayoutKind::Tb;
  if (t == "lr-tb") return LayoutKind::LrTb;
  if (t == "rl-tb") return LayoutKind::RlTb;
  if (t == "table") return LayoutKind::Table;
  if (t == "row") return LayoutKind::Row;
  return LayoutKind::Position;
}

// "255,128,0" gives about 1, 0.502 and 0. Components are clamped to the 0 to 1 range, pieces after
// the third are ignored, and a single unreadable component makes the whole colour absent.
std::optional<XfaColor> parse_color(const XfaXmlDocument& d, OptNode color) {
  if (!color) return std::nullopt;
  const auto value = attr(d, *color, "value");
  if (!value) return std::nullopt;
  const auto pieces = split(*value, ',');
  if (pieces.size() < 3) return std::nullopt;
  double c[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto v = parse_float(trim(pieces[static_cast<std::size_t>(i)]));
    if (!v) return std::nullopt;
    c[i] = std::isfinite(*v) ? std::clamp(*v / 255.0, 0.0, 1.0) : 0.0;
  }
  return XfaColor{c[0], c[1], c[2]};
}

Edge parse_edge(const XfaXmlDocument& d, std::size_t edge) {
  Edge e;
  const auto thickness = measurement_attribute(d, edge, "thickness");
  // A missing or unreadable thickness means half a point; a negative one becomes 0.
  e.thickness = thickness ? std::max(*thickness, 0.0) : 0.5;
  e.color = parse_color(d, find_child_element(d, edge, "color")).value_or(XfaColor{});
  e.presence = parse_presence(attr(d, edge, "presence"));
  // The stroke attribute is compared untrimmed. Words not listed, "solid" among them, leave the
  // Edge's initial stroke in place.
  const auto stroke = attr(d, edge, "stroke");
  if (stroke) {
    if (*stroke == "dashed" || *stroke == "dashDot" || *stroke == "dashDotDot") {
      e.stroke = StrokeKind::Dashed;
    } else if (*stroke == "dotted") {
      e.stroke = StrokeKind::Dotted;
    } else if (*stroke == "raised" || *stroke == "lowered" || *stroke == "etched" || *stroke == "embossed") {
      e.stroke = StrokeKind::Raised;
    }
  }
  return e;
}

namespace {
// Spreads one to four given values over four sides, where indexes 0 and 2 are opposite, as are 1
// and 3. Two values A, B give A, B, A, B; three values A, B, C give A, B, C, B. With none, each
// side gets a default-constructed value.
template <typename T>
void assign_sides(T (&sides)[4], const std::vector<T>& read) {
  switch (read.size()) {
    case 0:
      for (auto& s : sides) s = T{};
      break;
    case 1:
      for (auto& s : sides) s = read[0];
      break;
    case 2:
      sides[0] = sides[2] = read[0];
      sides[1] = sides[3] = read[1];
      break;
    case 3:
      sides[0] = read[0];
      sides[1] = sides[3] = read[1];
      sides[2] = read[2];
      break;
    default:
      for (int i = 0; i < 4; ++i) sides[i] = read[static_cast<std::size_t>(i)];
  }
}
}  // namespace

// Absent only when the element is missing. A border element without any edge still gives a Border,
// with default edges.
std::optional<Border> parse_border(const XfaXmlDocument& d, OptNode element) {
  if (!element) return std::nullopt;
  Border b;
  std::vector<Edge> edges;
  std::vector<Corner> corners;
  NextChildNamed edge_children(d, *element, "edge");
  // At most four edges are read, and below at most four corners; further ones are ignored without
  // a warning.
  while (edges.size() < 4) {
    const auto e = edge_children.next();
    if (!e) break;
    edges.push_back(parse_edge(d, *e));
  }
  NextChildNamed corner_children(d, *element, "corner");
  while (corners.size() < 4) {
    const auto c = corner_children.next();
    if (!c) break;
    Corner corner;
    const auto radius = measurement_attribute(d, *c, "radius");
    corner.radius = radius ? std::max(*radius, 0.0) : 0.0;
    corner.presence = parse_presence(attr(d, *c, "presence"));
    const auto inverted = attr(d, *c, "inverted");
    corner.inverted = inverted && *inverted == "1";
    corners.push_back(corner);
  }
  assign_sides(b.edges, edges);
  assign_sides(b.corners, corners);
  b.fill = parse_fill(d, find_child_element(d, *element, "fill"));
  b.presence = parse_presence(attr(d, *element, "presence"));
  return b;
}

// Tells "no fill" from "fill without a colour": a missing or not visible fill is absent, while a
// visible one whose colour is missing or unreadable is white.
std::optional<XfaColor> parse_fill(const XfaXmlDocument& d, OptNode fill) {
  if (!fill) return std::nullopt;
  if (parse_presence(attr(d, *fill, "presence")) != PresenceKind::Visible) return std::nullopt;
  return parse_color(d, find_child_element(d, *fill, "color")).value_or(XfaColor{1, 1, 1});
}

// Insets that are missing or unreadable are 0. Negative insets are kept.
Margin parse_margin(const XfaXmlDocument& d, OptNode margin) {
  Margin m;
  if (!margin) return m;
  m.top = measurement_attribute(d, *margin, "topInset").value_or(0);
  m.right = measurement_attribute(d, *margin, "rightInset").value_or(0);
  m.bottom = measurement_attribute(d, *margin, "bottomInset").value_or(0);
  m.left = measurement_attribute(d, *margin, "leftInset").value_or(0);
  return m;
}

// Attributes that are not present leave their members unset, so "not stated" stays distinct from
// "off". Once present, any weight but "bold" means 0 and any posture but "italic" means 0, whereas
// any underline but "0" means 1.
XfaFont parse_font(const XfaXmlDocument& d, OptNode font) {
  XfaFont f;
  if (!font) return f;
  if (const auto typeface = trimmed_attr(d, *font, "typeface")) f.typeface = nonempty(*typeface);
  f.size = positive(measurement_attribute(d, *font, "size"));
  if (const auto weight = attr(d, *font, "weight")) f.weight = *weight == "bold" ? 1 : 0;
  if (const auto posture = attr(d, *font, "posture")) f.posture = *posture == "italic" ? 1 : 0;
  if (const auto underline = attr(d, *font, "underline")) f.underline = *underline == "0" ? 0 : 1;
  f.color = parse_color(d, child(d, child(d, font, "fill"), "color"));
  if (const auto scale = attr(d, *font, "fontHorizontalScale")) f.horizontal_scale = parse_percent_scale(*scale);
  return f;
}

XfaPara parse_para(const XfaXmlDocument& d, OptNode para) {
  XfaPara p;
  if (!para) return p;
  p.h_align = parse_h_align(attr(d, *para, "hAlign"));
  p.v_align = parse_v_align(attr(d, *para, "vAlign"));
  // Only the line height must be positive; the margins, spaces and the indent may be zero or
  // negative.
  p.line_height = positive(measurement_attribute(d, *para, "lineHeight"));
  p.margin_left = measurement_attribute(d, *para, "marginLeft");
  p.margin_right = measurement_attribute(d, *para, "marginRight");
  p.space_above = measurement_attribute(d, *para, "spaceAbove");
  p.space_below = measurement_attribute(d, *para, "spaceBelow");
  p.text_indent = measurement_attribute(d, *para, "textIndent");
  return p;
}

// ---- Values and rich text ----

std::string element_text_content(const XfaXmlDocument& d, std::size_t element) {
  std::string out;
  DescendantsPreorder walk(d, element);
  // Gathers the text of all descendants in document order, not just the element's own.
  while (const auto node = walk.next()) {
    const XfaXmlText* t = d.text(*node);
    if (t == nullptr) continue;
    out += t->text;
    if (out.size() > text_content_limit) {
      // Keep every character that begins before the limit.
      std::size_t cut = text_content_limit;
      while (cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) ++cut;
      // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character begins
      // one byte before the limit, the loop above moves the cut two bytes on, so the result never
      // ends in half a character.
      out.resize(cut);
      break;
    }
  }
  return out;
}

namespace {

// 32 MiB of data take 44739244 base64 characters, padding included. The test in read_image refuses
// this value and above, so exactly that length still passes.
constexpr std::size_t image_text_limit = 44739245;
constexpr std::size_t image_data_limit = 33554432;
constexpr const char* image_too_large = "an image is larger than 32 MB; it is left out";

// The style in force at one point of the rich text. It is copied on the way down, so what a nested
// element changes does not reach its siblings.
struct RichStyle {
  std::optional<double> size;
  std::optional<double> scale;
  std::shared_ptr<const std::string> link;
  // 2 means not stated, 0 means off and 1 means on.
  std::uint8_t bold = 2, italic = 2, underline = 2;
};

// Starts from the inherited style and overrides only what the declarations name; for a repeated
// property the last one wins. A font-size that is unreadable or not positive clears the inherited
// size.
RichStyle parse_rich_style(RichStyle style, std::string_view css) {
  for (std::string_view declaration : split(css, ';')) {
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(declaration.substr(0, colon));
    const std::string_view value = trim(declaration.substr(colon + 1));
    if (name == "font-size") {
      style.size = positive(parse_measurement(value));
    } else if (name == "font-style") {
      style.italic = value == "italic" || value == "oblique" ? 1 : 0;
    } else if (name == "font-weight") {
      std::uint8_t bold = value == "bold" ? 1 : 0;
      if (!bold) {
        const auto n = parse_unsigned(value);
        // Numeric weights from 600 count as bold: "700" gives 1 and "400" gives 0.
        if (n && *n <= 0xFFFFFFFFu && *n >= 600 && trim(value) == value) bold = 1;
      }
      style.bold = bold;
    } else if (name == "text-decoration") {
      // Searched as a part of the value, so "underline line-through" counts as underlined.
      style.underline = value.find("underline") != std::string_view::npos ? 1 : 0;
    } else if (name == "xfa-font-horizontal-scale") {
      style.scale = parse_percent_scale(value);
    }
  }
  return style;
}

// Collects paragraphs while parse_rich_text walks the tree. `breaks` runs parallel to
// `paragraphs`, with 1 for a paragraph opened by a br and 0 for the others; open() is the one
// place that appends to either, which keeps them the same length.
struct RichBuilder {
  std::vector<RichParagraph> paragraphs;
  std::vector<std::uint8_t> breaks;

  void open(HAlign alignment, std::uint8_t kind) {
    paragraphs.push_back(RichParagraph{{}, alignment});
    breaks.push_back(kind);
  }
  void push(RichRun run) {
    // Text that comes before any p or br needs a paragraph to go into.
    if (paragraphs.empty()) open(HAlign::Unspecified, 0);
    paragraphs.back().runs.push_back(std::move(run));
  }
};

RichRun run_with(const RichStyle& style, std::string text, std::optional<std::string> embed) {
  RichRun r;
  r.size = style.size;
  r.scale = style.scale;
  r.text = std::move(text);
  r.embed = std::move(embed);
  r.link = style.link;
  r.bold = style.bold;
  r.italic = style.italic;
  r.underline = style.underline;
  return r;
}

void parse_rich_text(const XfaXmlDocument& d, std::size_t element, const RichStyle& style,
                     RichBuilder& out, std::uint32_t depth) {
  // Content nested 65 levels deep or more is dropped; what was gathered up to there stays.
  if (depth >= 65) return;
  const XfaXmlElement* e = d.element(element);
  if (e == nullptr) return;
  for (std::size_t c : e->children) {
    if (const XfaXmlText* t = d.text(c)) {
      if (!t->text.empty()) out.push(run_with(style, t->text, std::nullopt));
      continue;
    }
    const XfaXmlElement* ce = d.element(c);
    const std::string_view name = ce->name;
    const std::string_view css = attr(d, c, "style").value_or("");
    if (name == "p") {
      HAlign alignment = HAlign::Unspecified;
      for (std::string_view declaration : split(css, ';')) {
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        if (trim(declaration.substr(0, colon)) != "text-align") continue;
        // The first text-align with a known word wins; an unknown word is passed over and the
        // search goes on.
        const HAlign a = parse_h_align(trim(declaration.substr(colon + 1)));
        if (a != HAlign::Unspecified) {
          alignment = a;
          break;
        }
      }
      out.open(alignment, 0);
      parse_rich_text(d, c, parse_rich_style(style, css), out, depth + 1);
      // Closes the p by opening a new paragraph, so that text after it does not join it. For a p
      // holding A followed by loose text B, this yields two paragraphs. Those that stay empty are
      // dropped by read_rich_text.
      out.open(HAlign::Unspecified, 0);
    } else if (name == "br") {
      // Kind 1 keeps the paragraph even when it stays empty: A, br, br, B gives A, an empty
      // paragraph and B.
      out.open(HAlign::Unspecified, 1);
    } else if (name == "a" || name == "b" || name == "i" || name == "u" || name == "div" ||
               name == "span" || name == "font") {
      RichStyle next = parse_rich_style(style, css);
      if (name == "a") {
        const std::string_view href = trim(attr(d, c, "href").value_or(""));
        if (!href.empty()) next.link = std::make_shared<const std::string>(href);
      } else if (name == "b") {
        // The element's own meaning is applied after its style attribute, so a b element stays
        // bold even with font-weight:normal.
        next.bold = 1;
      } else if (name == "i") {
        next.italic = 1;
      } else if (name == "u") {
        next.underline = 1;
      }
      for (const XfaXmlAttribute& a : ce->attributes) {
        if (a.name != "embed") continue;
        // The reference is stored without its leading '#' in a run with no text of its own, placed
        // ahead of the element's content.
        std::string_view id = a.value;
        while (id.starts_with('#')) id.remove_prefix(1);
        out.push(run_with(next, std::string(), std::string(id)));
        break;
      }
      parse_rich_text(d, c, next, out, depth + 1);
    } else {
      // Unknown elements are transparent: their content is read with the parent's style and their
      // own style attribute is ignored.
      parse_rich_text(d, c, style, out, depth + 1);
    }
  }
}

}  // namespace

std::vector<RichParagraph> read_rich_text(const XfaXmlDocument& d, std::size_t element) {
  RichBuilder builder;
  parse_rich_text(d, element, RichStyle{}, builder, 0);
  const auto has_content = [](const RichParagraph& p) {
    return std::any_of(p.runs.begin(), p.runs.end(), [](const RichRun& r) {
      return r.embed.has_value() || !base::trim_white_space(r.text).empty();
    });
  };
  std::vector<RichParagraph> kept;
  for (std::size_t i = 0; i < builder.paragraphs.size(); ++i) {
    // Blank paragraphs survive only where a br opened them. An embed counts as content even though
    // its run has no text. Blank paragraphs at the end are then removed, those from a br too.
    if (has_content(builder.paragraphs[i]) || builder.breaks[i] == 1) {
      kept.push_back(std::move(builder.paragraphs[i]));
    }
  }
  while (!kept.empty() && !has_content(kept.back())) kept.pop_back();
  return kept;
}

std::optional<std::string> rich_data_text(const XfaXmlDocument& d, std::size_t element) {
  constexpr std::string_view xhtml = "http://www.w3.org/1999/xhtml";
  ElementChildren children(d, element);
  const std::optional<std::size_t> body = children.next();
  // The element must have exactly one child element; the second next() call checks that there is
  // no other.
  if (!body || children.next()) return std::nullopt;
  const XfaXmlElement* e = d.element(*body);
  // Both name and namespace must match, so ordinary data that happens to contain a "body" element
  // is not taken for rich text.
  if (e->name != "body" || e->namespace_uri != xhtml) return std::nullopt;
  return paragraphs_plain_text(read_rich_text(d, *body));
}

namespace {

// Reads an image's data, or gives an empty value with a warning when it is too large or not
// decodable.
TemplateValue read_image(const XfaXmlDocument& d, std::size_t image, Warnings& warnings) {
  std::string collected;
  DescendantsPreorder walk(d, image);
  while (const auto node = walk.next()) {
    const XfaXmlText* t = d.text(*node);
    if (t == nullptr) continue;
    for (char c : t->text) {
      // White space is dropped while collecting, so line breaks inside the base64 text neither
      // reach the decoder nor count towards the limit.
      if (c != '\t' && c != '\n' && c != '\r' && c != ' ') collected.push_back(c);
    }
    // Checked after every text node, so collecting stops soon after the limit instead of running
    // through the whole element.
    if (collected.size() >= image_text_limit) {
      warnings.emplace_back(image_too_large);
      return std::monostate{};
    }
  }
  std::vector<std::uint8_t> data;
  const auto encoding = attr(d, image, "transferEncoding");
  // A missing transferEncoding means base64. With any other value the collected characters are
  // taken as the bytes themselves.
  if (!encoding || *encoding == "base64") {
    auto decoded = base::base64_decode(collected);
    if (!decoded) {
      warnings.emplace_back("an image's base64 data could not be decoded; it is left out");
      return std::monostate{};
    }
    data = std::move(*decoded);
  } else {
    data.assign(collected.begin(), collected.end());
  }
  // Still needed after the text limit: unencoded data may be up to 44739244 bytes long, and base64
  // of that length without padding decodes to one byte over 32 MiB.
  if (data.size() > image_data_limit) {
    warnings.emplace_back(image_too_large);
    return std::monostate{};
  }
  TemplateImage out;
  out.content_type = std::string(attr(d, image, "contentType").value_or(""));
  out.data = std::move(data);
  if (const auto href = trimmed_attr(d, image, "href")) out.href = nonempty(*href);
  return out;
}

}  // namespace

// The first child element of a known kind decides the value; unknown ones are skipped. Dates,
// numbers and booleans are returned as their text, unconverted. With no known child the value is
// empty.
TemplateValue parse_value(const XfaXmlDocument& d, OptNode value, Warnings& warnings) {
  if (!value) return std::monostate{};
  ElementChildren children(d, *value);
  while (const auto c = children.next()) {
    const std::string_view name = element_local_name(d, *c);
    if (name == "text" || name == "date" || name == "time" || name == "dateTime" || name == "float" ||
        name == "integer" || name == "decimal" || name == "boolean") {
      return element_text_content(d, *c);
    }
    if (name == "exData") {
      const auto content_type = attr(d, *c, "contentType");
      const OptNode body = find_child_element(d, *c, "body");
      // exData is read as rich text if its type mentions html or if it has a body child. Without a
      // body, the exData element itself serves as the root of the rich text; otherwise only its
      // plain text is taken.
      if ((content_type && content_type->find("html") != std::string_view::npos) || body) {
        return read_rich_text(d, body.value_or(*c));
      }
      return element_text_content(d, *c);
    }
    if (name == "image") return read_image(d, *c, warnings);
    if (name == "line") {
      TemplateLine line;
      const auto slope = attr(d, *c, "slope");
      line.rising = slope && *slope == "/";
      if (const auto edge = find_child_element(d, *c, "edge")) line.edge = parse_edge(d, *edge);
      return line;
    }
    // parse_border is absent only for a missing element, and this one exists, so the dereference
    // always finds a value.
    if (name == "rectangle") return TemplateRectangle(*parse_border(d, *c));
  }
  return std::monostate{};
}

// ---- Common properties and script-visible properties ----

namespace {

constexpr const char* script_budget_warning =
    "an object has more property elements, attributes or text than scripts are given; the rest are "
    "left out";

// What one object may hand to scripts. The same budget goes through its whole property tree, and
// `overflow` remembers that something was left out so that one warning can be given at the end.
struct ScriptBudget {
  std::uint64_t elements = 256;
  std::uint64_t bytes = 16384;
  bool overflow = false;
};

// All or nothing: a string that does not fit is refused whole and uses up none of the budget.
std::optional<std::string> take_budgeted_string(ScriptBudget& budget, std::string_view s) {
  if (s.size() > budget.bytes) {
    budget.overflow = true;
    return std::nullopt;
  }
  budget.bytes -= s.size();
  return std::string(s);
}

std::vector<std::pair<std::string, std::string>> collect_script_attributes(ScriptBudget& budget,
                                                                           const XfaXmlDocument& d,
                                                                           std::size_t element) {
  std::vector<std::pair<std::string, std::string>> out;
  const XfaXmlElement* e = d.element(element);
  std::size_t count = 0;
  for (const XfaXmlAttribute& a : e->attributes) {
    // The 65th attribute is what triggers the overflow, so an element with exactly 64 passes
    // without a warning.
    if (++count == 65) {
      budget.overflow = true;
      break;
    }
    auto name = take_budgeted_string(budget, a.name);
    if (!name) break;
    auto value = take_budgeted_string(budget, a.value);
    // An attribute is added only as a pair: if the value does not fit, the name already charged is
    // dropped with it.
    if (!value) break;
    out.emplace_back(std::move(*name), std::move(*value));
  }
  return out;
}

bool same_namespace(const XfaXmlDocument& d, std::size_t a, std::size_t b) {
  return d.element(a)->namespace_uri == d.element(b)->namespace_uri;
}

// Builds one property and its children. An absent result means the budget or the depth ran out;
// the calling loops then stop, but keep the siblings gathered before. With `value_flag` set only
// the name and attributes are recorded.
std::optional<ScriptProperty> collect_script_property(const XfaXmlDocument& d, std::size_t element,
                                                      std::uint32_t depth, bool value_flag,
                                                      ScriptBudget& budget) {
  if (depth > 8 || budget.elements == 0) {
    budget.overflow = true;
    return std::nullopt;
  }
  --budget.elements;
  const XfaXmlElement* e = d.element(element);
  ScriptProperty p;
  auto name = take_budgeted_string(budget, e->name);
  if (!name) return std::nullopt;
  p.name = std::move(*name);
  p.attributes = collect_script_attributes(budget, d, element);
  if (value_flag) return p;
  if (e->name == "exData") {
    const std::string content = element_text_content(d, element);
    const std::string_view text = trim(content);
    if (!text.empty()) {
      if (auto copy = take_budgeted_string(budget, text)) p.text = std::make_shared<const std::string>(std::move(*copy));
    }
    return p;
  }
  if (e->name == "script") {
    const std::string content = element_text_content(d, element);
    const std::string_view text = trim(content);
    // Script text has this limit of its own and is not charged to the byte budget. A script above
    // it keeps its property entry but has no text.
    if (text.size() > 262144) {
      budget.overflow = true;
    } else {
      p.text = std::make_shared<const std::string>(text);
    }
    return p;
  }
  std::vector<std::size_t> kids;
  for (std::size_t c : e->children) {
    const XfaXmlElement* ce = d.element(c);
    if (ce == nullptr || !same_namespace(d, c, element)) continue;
    // Scripts are listed only below validate and calculate, and extras only below another extras.
    // An object's own extras comes in through the second pass of collect_script_properties.
    if (ce->name == "script" && e->name != "validate" && e->name != "calculate") continue;
    if (ce->name == "extras" && e->name != "extras") continue;
    kids.push_back(c);
  }
  if (!kids.empty()) {
    bool script_seen = false;
    for (std::size_t c : kids) {
      if (d.element(c)->name == "script") {
        // Of several scripts under one validate or calculate only the first is kept.
        if (script_seen) continue;
        script_seen = true;
      }
      // The flag is set for children of the object's own value element, so the content of a
      // field's value is not copied. A value inside a caption sits at depth 2, and its text is
      // collected.
      auto childp = collect_script_property(d, c, depth + 1, e->name == "value" && depth == 1, budget);
      if (!childp) break;
      p.children.push_back(std::move(*childp));
    }
  } else {
    // Reached only when no child element was taken, so text mixed with child properties is not
    // recorded.
    const std::string text = direct_text(d, e->children);
    if (text.size() > budget.bytes) {
      budget.overflow = true;
    } else {
      const std::string_view trimmed = trim(text);
      if (!trimmed.empty()) {
        if (auto copy = take_budgeted_string(budget, trimmed)) {
          p.text = std::make_shared<const std::string>(std::move(*copy));
        }
      }
    }
  }
  return p;
}

std::shared_ptr<const ScriptProperties> collect_script_properties(const XfaXmlDocument& d,
                                                                  std::size_t element,
                                                                  Warnings& warnings) {
  ScriptBudget budget;
  auto record = std::make_shared<ScriptProperties>();
  record->attributes = collect_script_attributes(budget, d, element);
  static constexpr std::string_view first_pass[] = {
      "border", "font", "para", "margin", "ui", "validate", "occur", "break", "breakBefore",
      "breakAfter", "assist", "format", "value", "bind", "keep", "caption", "items", "calculate"};
  const XfaXmlElement* e = d.element(element);
  std::vector<std::size_t> taken;
  // The listed elements are taken in document order first, desc and extras after them. When the
  // budget runs out, it is therefore desc and extras that are lost first.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t c : e->children) {
      const XfaXmlElement* ce = d.element(c);
      if (ce == nullptr || !same_namespace(d, c, element)) continue;
      const bool wanted = pass == 0 ? std::find(std::begin(first_pass), std::end(first_pass), ce->name) !=
                                          std::end(first_pass)
                                    : (ce->name == "desc" || ce->name == "extras");
      if (wanted) taken.push_back(c);
    }
  }
  int items_seen = 0;
  for (std::size_t c : taken) {
    const XfaXmlElement* ce = d.element(c);
    // The first two items lists are read apart from the general path, because long choice lists
    // would use up the budget. Only the list's name, its attributes and one element are charged;
    // its entries, up to 1000, are not. A third list takes the general path and is charged in
    // full.
    if (ce->name == "items" && items_seen < 2) {
      ++items_seen;
      if (budget.elements == 0) {
        budget.overflow = true;
        break;
      }
      --budget.elements;
      ScriptProperty p;
      auto name = take_budgeted_string(budget, "items");
      if (!name) break;
      p.name = std::move(*name);
      p.attributes = collect_script_attributes(budget, d, c);
      ElementChildren entries(d, c);
      while (p.children.size() < 1000) {
        const auto entry = entries.next();
        if (!entry) break;
        ScriptProperty item;
        item.name = d.element(*entry)->name;
        item.text = std::make_shared<const std::string>(element_text_content(d, *entry));
        p.children.push_back(std::move(item));
      }
      record->elements.push_back(std::move(p));
      continue;
    }
    auto p = collect_script_property(d, c, 1, false, budget);
    if (!p) break;
    record->elements.push_back(std::move(*p));
  }
  // The search through the list keeps this warning from being repeated for every object that
  // overflows.
  if (budget.overflow &&
      std::find(warnings.begin(), warnings.end(), script_budget_warning) == warnings.end()) {
    warnings.emplace_back(script_budget_warning);
  }
  return record;
}

}  // namespace

NodeProperties parse_node_properties(const XfaXmlDocument& d, std::size_t element, Warnings& warnings) {
  NodeProperties p;
  if (const auto relevant = attr(d, element, "relevant")) {
    const auto tokens = split_ascii_white(*relevant);
    // Later print tokens override earlier ones: "print -print" ends as 0. Of the other tokens only
    // the first is kept, cut to 64 bytes, and tokens after the 64th are not read.
    for (std::size_t i = 0; i < tokens.size() && i < 64; ++i) {
      const std::string_view t = tokens[i];
      if (t == "print" || t == "+print") {
        p.relevant_print = 1;
      } else if (t == "-print") {
        p.relevant_print = 0;
      } else if (!p.relevant_other) {
        p.relevant_other = std::string(t.substr(0, 64));
      }
    }
  }
  p.script_properties = collect_script_properties(d, element, warnings);
  // An empty name counts as unnamed, whereas an empty id is stored as it is.
  if (const auto name = attr(d, element, "name")) p.name = nonempty(*name);
  if (const auto id = attr(d, element, "id")) p.id = std::string(*id);
  p.x = measurement_attribute(d, element, "x");
  p.y = measurement_attribute(d, element, "y");
  if (const auto anchor = trimmed_attr(d, element, "anchorType")) {
    const std::string_view a = *anchor;
    if (a.size() > 5) {
      // The anchor is stored as fractions of the box: "middleRight" gives y 0.5 and x 1, "topLeft"
      // gives 0 and 0. The prefix decides the vertical part and the suffix the horizontal one.
      p.anchor_y = a.starts_with("middle") ? 0.5 : a.starts_with("bottom") ? 1.0 : 0.0;
      p.anchor_x = a.ends_with("Center") ? 0.5 : a.ends_with("Right") ? 1.0 : 0.0;
    } else if (a == "Right") {
      p.anchor_x = 1;
    }
  }
  if (auto rotate = trimmed_attr(d, element, "rotate")) {
    std::string_view r = *rotate;
    if (r.size() > 2 && r.ends_with("deg")) r.remove_suffix(3);
    if (const auto v = parse_float(r)) {
      double m = std::fmod(*v, 360.0);
      // std::fmod keeps the sign, so -90 stays -90 and is brought to 270 here.
      if (m < 0) m += 360.0;
      const double q = m / 90.0;
      // Stores quarter turns: 450 becomes 90 and then 1, -90 becomes 3. Angles between quarter
      // turns are ignored. The modulo matters for a tiny negative angle, which rounds to 360 when
      // 360 is added and must give 0, not 4.
      if (q == std::floor(q)) p.rotate = static_cast<std::uint8_t>(static_cast<int>(std::clamp(q, 0.0, 255.0)) % 4);
    }
  }
  p.w = measurement_attribute(d, element, "w");
  p.h = measurement_attribute(d, element, "h");
  p.min_w = measurement_attribute(d, element, "minW");
  p.max_w = measurement_attribute(d, element, "maxW");
  p.min_h = measurement_attribute(d, element, "minH");
  p.max_h = measurement_attribute(d, element, "maxH");
  p.presence = parse_presence(attr(d, element, "presence"));
  p.margin = parse_margin(d, find_child_element(d, element, "margin"));
  p.border = parse_border(d, find_child_element(d, element, "border"));
  p.font = parse_font(d, find_child_element(d, element, "font"));
  p.para = parse_para(d, find_child_element(d, element, "para"));
  if (const auto span = attr(d, element, "colSpan")) {
    const auto n = parse_unsigned(*span);
    // Unreadable text and zero both mean one column, and more than 64 is cut to 64.
    p.col_span = !n || *n == 0 ? 1 : std::min<std::uint64_t>(*n, 64);
  }
  if (const auto traversal = find_child_element(d, element, "traversal")) {
    NextChildNamed traverses(d, *traversal, "traverse");
    while (const auto t = traverses.next()) {
      const std::string_view ref = trimmed_attr(d, *t, "ref").value_or("");
      // An empty or overlong reference is skipped before the operation is looked at, so it does
      // not take the place of a later usable one. The first usable "next" and the first usable
      // "first" win.
      if (ref.empty() || ref.size() > 1024) continue;
      const std::string_view operation = trimmed_attr(d, *t, "operation").value_or("next");
      if (operation == "next") {
        if (!p.traverse_next) p.traverse_next = std::string(ref);
      } else if (operation == "first") {
        if (!p.traverse_first) p.traverse_first = std::string(ref);
      }
    }
  }
  return p;
}

// ---- Fields, events and scripts ----

EventScript parse_script(const XfaXmlDocument& d, std::size_t script, std::string activity) {
  EventScript s;
  s.activity = std::move(activity);
  s.script = std::string(trim(element_text_content(d, script)));
  const auto type = attr(d, script, "contentType");
  // FormCalc is assumed unless the content type contains "javascript" in any letter case, so
  // "application/x-javascript" turns it off and a missing type does not.
  s.is_formcalc = !(type && base::ascii_lower(*type).find("javascript") != std::string::npos);
  return s;
}

std::vector<EventScript> parse_events(const XfaXmlDocument& d, std::size_t element) {
  std::vector<EventScript> out;
  NextChildNamed events(d, element, "event");
  // The bound counts event elements looked at, including those without a script that add nothing
  // to the result.
  for (int looked = 0; looked < 64; ++looked) {
    const auto event = events.next();
    if (!event) break;
    const auto script = find_child_element(d, *event, "script");
    if (!script) continue;
    std::string activity(attr(d, *event, "activity").value_or("click"));
    // A ready event that refers to $layout gets its own activity name, so it can be told apart
    // from ready events on other objects.
    if (activity == "ready" && trim(attr(d, *event, "ref").value_or("")) == "$layout") {
      activity = "layoutReady";
    }
    out.push_back(parse_script(d, *script, std::move(activity)));
  }
  return out;
}

bool parse_null_test(const XfaXmlDocument& d, OptNode validate) {
  if (!validate) return false;
  // Only "error" makes a value required; "warning" and "disabled" do not.
  return trimmed_attr(d, *validate, "nullTest") == std::optional<std::string_view>("error");
}

namespace {

std::vector<std::string> parse_items(const XfaXmlDocument& d, OptNode items, bool& overflow) {
  std::vector<std::string> out;
  if (!items) return out;
  ElementChildren entries(d, *items);
  while (const auto entry = entries.next()) {
    if (out.size() == 1000) {
      // Set only when a 1001st entry really exists, and never cleared here, so one flag can serve
      // several lists.
      overflow = true;
      break;
    }
    out.push_back(element_text_content(d, *entry));
  }
  return out;
}

}  // namespace

// Reads a field with its widget, choices, caption, value, binding and scripts. The ui element
// comes first because the widget kind found there steers several later steps.
FieldNode parse_field(const XfaXmlDocument& d, std::size_t field, Warnings& warnings) {
  FieldNode f;
  const OptNode ui = find_child_element(d, field, "ui");
  OptNode edit;
  if (ui) {
    ElementChildren kids(d, *ui);
    while (const auto c = kids.next()) {
      const std::string_view n = element_local_name(d, *c);
      // The widget is the first child of ui that is neither extras nor picture.
      if (n != "extras" && n != "picture") {
        edit = c;
        break;
      }
    }
  }
  if (edit) {
    static constexpr std::pair<std::string_view, UiKind> kinds[] = {
        {"textEdit", UiKind::Text},         {"numericEdit", UiKind::Numeric},
        {"dateTimeEdit", UiKind::DateTime}, {"checkButton", UiKind::CheckButton},
        {"choiceList", UiKind::ChoiceList}, {"button", UiKind::Button},
        {"signature", UiKind::Signature},   {"imageEdit", UiKind::Image},
        {"barcode", UiKind::Barcode},       {"passwordEdit", UiKind::Password}};
    // Set only when a widget element exists, so a widget of an unknown kind is marked Unknown
    // while a field without one keeps the model's default.
    f.ui_kind = UiKind::Unknown;
    for (const auto& [n, k] : kinds) {
      if (element_local_name(d, *edit) == n) f.ui_kind = k;
    }
  }
  const OptNode value = find_child_element(d, field, "value");
  {
    std::optional<std::uint64_t> max;
    if (const auto text = child(d, value, "text")) {
      if (const auto v = attr(d, *text, "maxChars")) max = parse_unsigned(*v);
    }
    // exData is consulted only if the text element gave no readable number. A maxChars of 0 is a
    // readable number, so it ends the search and leaves the field without a limit.
    if (!max) {
      if (const auto ex = child(d, value, "exData")) {
        if (const auto v = attr(d, *ex, "maxLength")) max = parse_unsigned(*v);
      }
    }
    if (max && *max > 0) f.max_chars = max;
  }
  f.events = parse_events(d, field);
  f.numeric = f.ui_kind == UiKind::Numeric || child(d, value, "float") || child(d, value, "decimal") ||
              child(d, value, "integer");
  {
    std::vector<std::size_t> all;
    NextChildNamed items(d, field, "items");
    while (const auto i = items.next()) all.push_back(*i);
    const auto is_save = [&](std::size_t i) {
      return attr(d, i, "save") == std::optional<std::string_view>("1") ||
             attr(d, i, "presence") == std::optional<std::string_view>("hidden");
    };
    OptNode display;
    // The display list is the first one not marked as holding saved values, or the very first if
    // all are marked. The save list is the first marked one that is not the display list. A hidden
    // list followed by a plain one thus gives save and display in that order; a single hidden list
    // is display only.
    for (std::size_t i : all) {
      if (!is_save(i)) {
        display = i;
        break;
      }
    }
    if (!display && !all.empty()) display = all.front();
    OptNode save;
    for (std::size_t i : all) {
      if (is_save(i) && OptNode(i) != display) {
        save = i;
        break;
      }
    }
    bool overflow = false;
    f.display_items = parse_items(d, display, overflow);
    f.save_items = parse_items(d, save, overflow);
    // No such warning is added once the list holds 100 entries, so a template full of long lists
    // cannot flood it.
    if (overflow && warnings.size() < 100) {
      const auto name = attr(d, field, "name");
      const std::string subject = name ? fmt::format("the choice list {}", *name) : "a choice list";
      warnings.push_back(fmt::format("{} has more than {} items; the rest are left out", subject, 1000));
    }
    // Pads a shorter save list with the display texts at the same positions: display A, B, C with
    // save 1 gives 1, B, C. Every display item then has a saved value.
    if (!f.save_items.empty() && f.save_items.size() < f.display_items.size()) {
      f.save_items.insert(f.save_items.end(), f.display_items.begin() + static_cast<std::ptrdiff_t>(f.save_items.size()),
                          f.display_items.end());
    }
  }
  if (f.ui_kind == UiKind::ChoiceList && edit) {
    const std::string_view open = attr(d, *edit, "open").value_or("onEntry");
    f.list_open = open == "multiSelect" || open == "always";
    f.multi_select = open == "multiSelect";
    const auto entry = attr(d, *edit, "textEntry");
    f.text_entry = entry && (*entry == "true" || *entry == "1");
  }
  if (edit) {
    const auto ml = attr(d, *edit, "multiLine");
    f.multi_line = ml && (*ml == "true" || *ml == "1");
  }
  if (const auto message = child(d, find_child_element(d, field, "validate"), "message")) {
    OptNode chosen;
    NextChildNamed texts(d, *message, "text");
    while (const auto t = texts.next()) {
      // The text named "scriptTest" is preferred; without it the first text of the message is
      // used.
      if (attr(d, *t, "name") == std::optional<std::string_view>("scriptTest")) {
        chosen = t;
        break;
      }
    }
    if (!chosen) chosen = find_child_element(d, *message, "text");
    f.validate_message = trimmed_content(d, chosen);
  }
  f.properties = parse_node_properties(d, field, warnings);
  if (edit) {
    f.widget_border = parse_border(d, find_child_element(d, *edit, "border"));
    f.widget_margin = parse_margin(d, find_child_element(d, *edit, "margin"));
    f.check_size = positive(measurement_attribute(d, *edit, "size"));
    f.round_check = attr(d, *edit, "shape") == std::optional<std::string_view>("round");
    // Which scroll policy applies depends on `multi_line`, so that must have been read before
    // this.
    const auto policy = attr(d, *edit, f.multi_line ? "vScrollPolicy" : "hScrollPolicy");
    f.no_scroll = policy && *policy == "off";
  }
  if (const auto caption = find_child_element(d, field, "caption")) {
    Caption c;
    const auto placement = attr(d, *caption, "placement");
    // A missing or unknown placement keeps the Caption's default.
    if (placement == std::optional<std::string_view>("right")) c.placement = CaptionPlacement::Right;
    if (placement == std::optional<std::string_view>("top")) c.placement = CaptionPlacement::Top;
    if (placement == std::optional<std::string_view>("bottom")) c.placement = CaptionPlacement::Bottom;
    if (placement == std::optional<std::string_view>("inline")) c.placement = CaptionPlacement::Inline;
    c.reserve = positive(measurement_attribute(d, *caption, "reserve"));
    c.presence = parse_presence(attr(d, *caption, "presence"));
    c.value = parse_value(d, find_child_element(d, *caption, "value"), warnings);
    c.font = parse_font(d, find_child_element(d, *caption, "font"));
    c.para = parse_para(d, find_child_element(d, *caption, "para"));
    f.caption = std::move(c);
  }
  f.value = parse_value(d, value, warnings);
  f.tool_tip = trimmed_content(d, child(d, find_child_element(d, field, "assist"), "toolTip"));
  if (const auto access = attr(d, field, "access")) {
    if (*access == "readOnly") f.access = AccessKind::ReadOnly;
    if (*access == "protected") f.access = AccessKind::Protected;
    if (*access == "nonInteractive") f.access = AccessKind::NonInteractive;
  }
  f.ui_picture = trimmed_content(d, child(d, ui, "picture"));
  const OptNode bind = find_child_element(d, field, "bind");
  f.bind_picture = trimmed_content(d, child(d, bind, "picture"));
  if (bind) {
    const std::string_view ref = trimmed_attr(d, *bind, "ref").value_or("");
    const bool global = trimmed_attr(d, *bind, "match") == std::optional<std::string_view>("global");
    // Either a global match or a reference binds the field elsewhere, but bind_global needs the
    // match without a reference: with both present only bind_elsewhere is set.
    f.bind_elsewhere = global || !ref.empty();
    f.bind_global = global && ref.empty();
    f.bind_none = trimmed_attr(d, *bind, "match") == std::optional<std::string_view>("none");
    if (!ref.empty()) f.bind_ref = std::string(ref);
  }
  if (const auto s = child(d, find_child_element(d, field, "calculate"), "script")) {
    f.calculate = parse_script(d, *s, "calculate");
  }
  const OptNode validate = find_child_element(d, field, "validate");
  if (const auto s = child(d, validate, "script")) f.validate = parse_script(d, *s, "validate");
  f.required = parse_null_test(d, validate);
  f.format_picture = trimmed_content(d, child(d, find_child_element(d, field, "format"), "picture"));
  if (const auto keep = find_child_element(d, field, "keep")) {
    const auto intact = attr(d, *keep, "intact");
    f.keep_intact = intact && (*intact == "pageArea" || *intact == "contentArea");
  }
  return f;
}

// ---- Containers, items and page sets ----

Occur parse_occur(const XfaXmlDocument& d, OptNode occur) {
  Occur o;
  if (!occur) return o;
  const auto min = integer_attribute(d, *occur, "min");
  // A missing minimum is 1, and a stated one is held between 0 and 1000.
  o.min = min ? static_cast<std::uint64_t>(std::clamp<std::int64_t>(*min, 0, 1000)) : 1;
  const auto max = integer_attribute(d, *occur, "max");
  if (!max) {
    o.bounded = true;
    // Without a maximum the minimum serves as one, except that 0 becomes 1: min="0" alone allows 0
    // to 1, min="3" alone exactly 3.
    o.max = o.min == 0 ? 1 : o.min;
  } else if (*max < 0) {
    // A negative maximum means no upper limit; `max` then carries no meaning and `bounded` must be
    // checked first.
    o.bounded = false;
    o.max = 0;
  } else {
    o.bounded = true;
    // The maximum never falls below the minimum: min 3 with max 2 gives 3.
    o.max = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::min<std::int64_t>(*max, 1000)), o.min);
  }
  const auto initial = integer_attribute(d, *occur, "initial");
  // The initial count defaults to the minimum and is raised to it if smaller. The line after this
  // also holds it to the maximum when there is one.
  o.initial = initial ? std::max<std::uint64_t>(
                            static_cast<std::uint64_t>(std::clamp<std::int64_t>(*initial, 0, 1000)), o.min)
                      : o.min;
  if (o.bounded) o.initial = std::min(o.initial, o.max);
  return o;
}

std::optional<TemplateItem> parse_template_item(const XfaXmlDocument& d, std::size_t element,
                                                Warnings& warnings, std::uint32_t depth,
                                                LayoutKind parent_layout) {
  // An item nested too deeply is left out with everything in it. This bound also ends the mutual
  // recursion with parse_container.
  if (depth > 64) return std::nullopt;
  const std::string_view name = element_local_name(d, element);
  if (name == "subform") {
    return TemplateItem(parse_container(d, element, warnings, depth, layout_from_attribute));
  }
  if (name == "subformSet") {
    LayoutKind mode = parent_layout;
    // A subform set takes its parent's layout, but table and row are replaced by top-to-bottom
    // flow. The result is passed as a number in place of the layout_from_attribute marker, so a
    // layout attribute on the set is not read.
    if (mode == LayoutKind::Table || mode == LayoutKind::Row) mode = LayoutKind::Tb;
    ContainerNode c = parse_container(d, element, warnings, depth, static_cast<std::uint8_t>(mode));
    c.is_subform_set = true;
    return TemplateItem(std::move(c));
  }
  if (name == "field") return TemplateItem(parse_field(d, element, warnings));
  if (name == "draw") {
    DrawNode n;
    n.properties = parse_node_properties(d, element, warnings);
    n.value = parse_value(d, find_child_element(d, element, "value"), warnings);
    return TemplateItem(std::move(n));
  }
  if (name == "area") {
    AreaNode n;
    n.properties = parse_node_properties(d, element, warnings);
    ElementChildren kids(d, element);
    while (const auto c = kids.next()) {
      if (auto item = parse_template_item(d, *c, warnings, depth + 1, LayoutKind::Position)) {
        n.children.push_back(std::move(*item));
      }
    }
    return TemplateItem(std::move(n));
  }
  if (name == "exclGroup") {
    ExclGroupNode n;
    n.properties = parse_node_properties(d, element, warnings);
    n.layout = parse_layout_kind(attr(d, element, "layout"));
    // Only direct field children are members of the group.
    NextChildNamed fields(d, element, "field");
    while (const auto f = fields.next()) n.fields.push_back(parse_field(d, *f, warnings));
    n.tool_tip = trimmed_content(d, child(d, find_child_element(d, element, "assist"), "toolTip"));
    n.events = parse_events(d, element);
    n.required = parse_null_test(d, find_child_element(d, element, "validate"));
    return TemplateItem(std::move(n));
  }
  // Callers offer every child element here, so properties such as font or margin simply yield no
  // item.
  return std::nullopt;
}

ContainerNode parse_container(const XfaXmlDocument& d, std::size_t element, Warnings& warnings,
                              std::uint32_t depth, std::uint8_t mode) {
  ContainerNode c;
  c.properties = parse_node_properties(d, element, warnings);
  // Settled before the children are read, because a nested subform set inherits this layout.
  c.layout = mode == layout_from_attribute ? parse_layout_kind(attr(d, element, "layout"))
                                           : static_cast<LayoutKind>(mode);
  ElementChildren kids(d, element);
  while (const auto k = kids.next()) {
    if (element_local_name(d, *k) == "pageSet") {
      c.page_areas = parse_page_set(d, *k, warnings, depth + 1);
    } else if (auto item = parse_template_item(d, *k, warnings, depth + 1, c.layout)) {
      c.children.push_back(std::move(*item));
    }
  }
  if (const auto widths = attr(d, element, "columnWidths")) {
    for (std::string_view token : split_ascii_white(*widths)) {
      // A negative width becomes 0, and an unreadable token adds no column.
      if (const auto w = parse_measurement(token)) c.column_widths.push_back(std::max(*w, 0.0));
    }
  }
  c.events = parse_events(d, element);
  c.occur = parse_occur(d, find_child_element(d, element, "occur"));
  // A break's target: the element's `target` when its type names a page
  // or content area (the older `break` keeps both in attributes of its own).
  const auto area_target = [&](std::size_t e, std::string_view type_key, std::string_view target_key,
                               bool typed) -> std::optional<std::string> {
    const auto type = attr(d, e, type_key);
    // For breakBefore and breakAfter the target counts only if the type names an area. For the
    // older break element the caller has already made that check and passes `typed` as false.
    if (typed && (!type || (*type != "pageArea" && *type != "contentArea"))) return std::nullopt;
    const auto target = attr(d, e, target_key);
    if (!target) return std::nullopt;
    return nonempty(*target);
  };
  // A breakBefore element has precedence over break and sets the flag by being there. The after
  // side is decided separately below, so one container can take its two breaks from different
  // elements.
  if (const auto before = find_child_element(d, element, "breakBefore")) {
    c.break_before = true;
    c.break_before_target = area_target(*before, "targetType", "target", true);
  } else if (const auto brk = find_child_element(d, element, "break")) {
    const auto before_area = attr(d, *brk, "before");
    c.break_before = before_area && (*before_area == "contentArea" || *before_area == "pageArea");
    if (c.break_before) c.break_before_target = area_target(*brk, "before", "beforeTarget", false);
  }
  if (const auto after = find_child_element(d, element, "breakAfter")) {
    c.break_after = true;
    c.break_after_target = area_target(*after, "targetType", "target", true);
  } else if (const auto brk = find_child_element(d, element, "break")) {
    const auto after_area = attr(d, *brk, "after");
    if (after_area && (*after_area == "contentArea" || *after_area == "pageArea")) {
      c.break_after = true;
      c.break_after_target = area_target(*brk, "after", "afterTarget", false);
    }
  }
  if (const auto bind = find_child_element(d, element, "bind")) {
    c.bind_none = trimmed_attr(d, *bind, "match") == std::optional<std::string_view>("none");
  }
  if (const auto overflow = find_child_element(d, element, "overflow")) {
    if (const auto leader = attr(d, *overflow, "leader")) c.overflow_leader = nonempty(*leader);
  }
  return c;
}

// Flattens a page set and the sets nested in it into one list of page areas.
std::vector<PageArea> parse_page_set(const XfaXmlDocument& d, std::size_t page_set, Warnings& warnings,
                                     std::uint32_t depth) {
  std::vector<PageArea> out;
  static const std::string content_warning =
      fmt::format("a page area has more than {} content areas; the rest are left out", 128);
  NextChildNamed areas(d, page_set, "pageArea");
  while (const auto a = areas.next()) {
    PageArea page;
    double width = 612, height = 792;
    if (const auto medium = find_child_element(d, *a, "medium")) {
      // Page sides are at least one point. That also keeps the clamps for the content areas below
      // valid, as std::clamp needs its lower bound not to exceed the upper.
      const double s = std::clamp(measurement_attribute(d, *medium, "short").value_or(612), 1.0, 14400.0);
      const double l = std::clamp(measurement_attribute(d, *medium, "long").value_or(792), 1.0, 14400.0);
      width = s;
      height = l;
      // With the defaults, landscape turns 612 by 792 into 792 by 612.
      if (attr(d, *medium, "orientation") == std::optional<std::string_view>("landscape")) std::swap(width, height);
    }
    page.width = width;
    page.height = height;
    NextChildNamed contents(d, *a, "contentArea");
    // Reads one more than the 128 that are kept: reaching 129 proves that there are too many, and
    // the extra one is dropped again below.
    while (page.content_areas.size() < 129) {
      const auto c = contents.next();
      if (!c) break;
      ContentArea area;
      area.x = measurement_attribute(d, *c, "x").value_or(0);
      area.y = measurement_attribute(d, *c, "y").value_or(0);
      // A content area is never larger than the page; its position is not limited.
      area.w = std::clamp(measurement_attribute(d, *c, "w").value_or(width), 1.0, width);
      area.h = std::clamp(measurement_attribute(d, *c, "h").value_or(height), 1.0, height);
      if (const auto id = attr(d, *c, "id")) area.id = std::string(*id);
      if (const auto name = attr(d, *c, "name")) area.name = std::string(*name);
      page.content_areas.push_back(area);
    }
    if (page.content_areas.size() == 129) {
      page.content_areas.pop_back();
      // This warning goes to the front of the list, so checking the first entry is enough to avoid
      // adding it for consecutive page areas.
      if (warnings.empty() || warnings.front() != content_warning) {
        warnings.insert(warnings.begin(), content_warning);
      }
    }
    // A page area without content areas gets one that covers the whole page, so the list is never
    // empty.
    if (page.content_areas.empty()) page.content_areas.push_back(ContentArea{0, 0, width, height});
    ElementChildren kids(d, *a);
    while (const auto k = kids.next()) {
      if (auto item = parse_template_item(d, *k, warnings, depth + 1, LayoutKind::Position)) {
        page.children.push_back(std::move(*item));
      }
    }
    if (const auto occur = find_child_element(d, *a, "occur")) {
      const Occur o = parse_occur(d, occur);
      page.occur_bounded = o.bounded;
      page.occur_max = o.max;
      page.occur_min = o.min;
    }
    if (const auto name = attr(d, *a, "name")) page.name = std::string(*name);
    if (const auto id = attr(d, *a, "id")) page.id = std::string(*id);
    out.push_back(std::move(page));
  }
  if (depth <= 63) {
    NextChildNamed nested(d, page_set, "pageSet");
    while (const auto n = nested.next()) {
      auto more = parse_page_set(d, *n, warnings, depth + 1);
      // Areas of nested sets follow all the areas of this set, even where the nested set stands
      // earlier in the document.
      std::move(more.begin(), more.end(), std::back_inserter(out));
    }
  }
  return out;
}

}  // namespace varnosta::xfa::detail
