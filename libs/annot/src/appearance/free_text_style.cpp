/*
 * Works out the font, size and colour of free text from two strings in the annotation: DA, a run
 * of content-stream operators, and DS, a list of CSS-like declarations. Values that can't be
 * parsed are passed over and leave the earlier or default value in place. read_free_text_style
 * joins the two, starting from DA and letting DS override it, with the caller's font hint taking
 * the place of the DA font name. The parse_css functions each read one value and return nullopt
 * when they don't recognise it, which is how the DS readers tell one kind of token from another.
 */
#include "annot/free_text_style.hpp"

#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace varnosta::annot {
namespace {

constexpr std::size_t max_style_bytes = 4096;
constexpr double max_font_size = 400;

// A number as std::from_chars reads it (never through the locale), a
// leading plus sign allowed.
std::optional<double> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be a number, so 12px is refused rather than read as 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// from_chars also accepts inf and nan, which must not get into the size and colour arithmetic.
std::optional<double> parse_finite(std::string_view text) {
  auto v = parse_number(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

bool is_da_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

std::vector<std::string> da_tokens(const pdf::CosDictionary& dict) {
  std::vector<std::string> tokens;
  const pdf::CosObject* da = dict.get("DA");
  if (da == nullptr || da->as_string() == nullptr) return tokens;
  const std::string text = base::utf8_lossy(da->as_string()->bytes);
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_da_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_da_space(text[i])) ++i;
    if (i > start) tokens.emplace_back(text, start, i - start);
  }
  return tokens;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

Colour clamp_colour(Colour c) { return {clamp01(c[0]), clamp01(c[1]), clamp01(c[2])}; }

// The colour operator `grey` with one operand or `rgb` with three, the last
// one found.
std::optional<Colour> da_colour(const std::vector<std::string>& tokens, std::string_view grey,
                                std::string_view rgb) {
  // Operands come before their operator, so they are looked up backwards from it. In "0.2 g 1 0 0
  // rg" the grey is found first and red then replaces it. An operator with an unreadable operand
  // changes nothing. Values are not clamped here; the callers do that.
  std::optional<Colour> found;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == grey && i >= 1) {
      if (auto g = parse_finite(tokens[i - 1])) found = Colour{*g, *g, *g};
    } else if (tokens[i] == rgb && i >= 3) {
      auto r = parse_finite(tokens[i - 3]);
      auto g = parse_finite(tokens[i - 2]);
      auto b = parse_finite(tokens[i - 1]);
      if (r && g && b) found = Colour{*r, *g, *b};
    }
  }
  return found;
}

// The DA font resource names of the standard fonts.
std::optional<fonts::StandardFont> da_font_index(std::string_view name) {
  // The indices follow the order in standard_font_resource_name. Slanted faces go by two names,
  // such as HeOb and HeIt for 2.
  static constexpr std::pair<std::string_view, fonts::StandardFont> table[] = {
      {"Helv", 0}, {"HeBo", 1}, {"HeOb", 2}, {"HeIt", 2}, {"HeBO", 3}, {"HeBI", 3},
      {"TiRo", 4}, {"TiBo", 5}, {"TiIt", 6}, {"TiBI", 7}, {"Cour", 8}, {"CoBo", 9},
      {"CoOb", 10}, {"CoIt", 10}, {"CoBO", 11}, {"CoBI", 11}};
  for (const auto& [n, index] : table) {
    if (n == name) return index;
  }
  return std::nullopt;
}

// A font name that names a Helvetica, Times or Courier face outright.
std::optional<fonts::StandardFont> confident_text_font(std::string_view name) {
  const auto match = fonts::standard_font_for_name(name);
  // Refusing approximate matches lets the caller move on to its next candidate or default. Fonts
  // from symbol upwards are kept out because bold and italic are worked out for text faces only.
  if (!match || match->approximate || match->font >= fonts::symbol) return std::nullopt;
  return match->font;
}

std::string_view trim(std::string_view text) { return base::trim_white_space(text); }

std::array<int, 3> to_bytes(const Colour& c) {
  std::array<int, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double v = std::round(clamp01(c[k]) * 255);
    out[k] = static_cast<int>(std::clamp(v, 0.0, 255.0));
  }
  return out;
}

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Returns at least one element, with empty ones between adjacent separators. The views point into
// text, which has to outlive them; the same goes for words.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  while (true) {
    const std::size_t at = text.find(separator);
    out.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return out;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < text.size()) {
    // decode_utf8_lossy moves pos past the character, so its first byte is remembered as the end
    // of the word before it.
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (base::is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// What DS says about the text. An empty field means it gave no usable value, and the one from DA
// or the font index then holds.
struct DsStyle {
  std::optional<double> size;
  std::optional<Colour> colour;
  std::optional<bool> italic;
  std::optional<bool> bold;
  std::optional<fonts::StandardFont> family;
};

void read_font_shorthand(std::string_view value, DsStyle& ds) {
  std::vector<std::string_view> kept;
  for (std::string_view token : words(value)) {
    // The unit is required here so that a bare 700 is taken as a weight and not as a size. For the
    // same reason the size test can come first.
    if (auto size = parse_css_font_size(token, true)) {
      ds.size = size;
    } else if (auto weight = parse_css_font_weight(token);
               weight && !base::eq_ignore_ascii_case(token, "normal")) {
      ds.bold = weight;
    } else if (auto style = parse_css_font_style(token);
               style && !base::eq_ignore_ascii_case(token, "normal")) {
      // The word normal fits both weight and style, so it is kept from setting either and is
      // skipped below.
      ds.italic = style;
    } else if (base::eq_ignore_ascii_case(token, "normal") ||
               base::eq_ignore_ascii_case(token, "small-caps")) {
      continue;
    } else {
      kept.push_back(token);
    }
  }
  // A family name of several words was broken up above and is joined again, so "bold 12pt Times
  // New Roman" looks up "Times New Roman". Quotes split across words are also back in place for
  // parse_css_font_family to strip.
  std::string family;
  for (std::string_view k : kept) {
    if (!family.empty()) family.push_back(' ');
    family.append(k);
  }
  if (auto f = parse_css_font_family(family)) ds.family = f;
}

DsStyle read_ds(const pdf::CosDictionary& dict) {
  DsStyle ds;
  const pdf::CosObject* value = dict.get("DS");
  if (value == nullptr || value->as_string() == nullptr) return ds;
  std::string text = pdf::decode_text_string(value->as_string()->bytes);
  if (text.size() > max_style_bytes) {
    // The cut moves forward over continuation bytes (10xxxxxx) so that no character is split. In
    // well-formed UTF-8 this keeps at most three bytes beyond the limit.
    std::size_t cut = max_style_bytes;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    text.resize(cut);
  }
  // A later declaration wins, but only if its value parses: "font-size:12pt;font-size:big" stays
  // at 12.
  for (std::string_view declaration : split(text, ';')) {
    const std::size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string property = base::ascii_lower(trim(declaration.substr(0, colon)));
    const std::string_view v = trim(declaration.substr(colon + 1));
    if (property == "font-size") {
      if (auto s = parse_css_font_size(v, false)) ds.size = s;
    } else if (property == "color") {
      if (auto c = parse_css_colour(v)) ds.colour = c;
    } else if (property == "font-style") {
      if (auto s = parse_css_font_style(v)) ds.italic = s;
    } else if (property == "font-weight") {
      if (auto w = parse_css_font_weight(v)) ds.bold = w;
    } else if (property == "font-family") {
      if (auto f = parse_css_font_family(v)) ds.family = f;
    } else if (property == "font") {
      read_font_shorthand(v, ds);
    }
  }
  return ds;
}

}  // namespace

DaTextStyle read_da_text_style(const pdf::CosDictionary& dict) {
  const std::vector<std::string> tokens = da_tokens(dict);
  DaTextStyle style;
  if (auto c = da_colour(tokens, "g", "rg")) style.colour = *c;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    if (tokens[i] != "Tf") continue;
    // A size of 0 or less is passed over, so an earlier valid size or the default stands.
    if (auto size = parse_finite(tokens[i - 1]); size && *size > 0) style.size = *size;
  }
  style.size = std::min(style.size, max_font_size);
  style.colour = clamp_colour(style.colour);
  return style;
}

std::optional<Colour> read_da_stroke_colour(const pdf::CosDictionary& dict) {
  auto c = da_colour(da_tokens(dict), "G", "RG");
  if (!c) return std::nullopt;
  return clamp_colour(*c);
}

std::optional<std::string> read_da_font_name(const pdf::CosDictionary& dict) {
  const std::vector<std::string> tokens = da_tokens(dict);
  std::optional<std::size_t> tf;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "Tf") tf = i;
  }
  if (!tf || *tf == 0) return std::nullopt;
  const std::size_t i = *tf;
  std::string_view name = tokens[i - 1];
  // In "/Helv 12 Tf" the token before the operator is the size, so the name is one further back.
  // "/Helv Tf" without a size is accepted too.
  if (!name.starts_with('/') && i >= 2) name = tokens[i - 2];
  if (!name.starts_with('/') || name.size() < 2) return std::nullopt;
  return std::string(name.substr(1));
}

int read_text_rotation(const pdf::CosDictionary& dict) {
  const pdf::CosObject* value = dict.get("VNTextRotate");
  if (value == nullptr) return 0;
  const auto v = pdf::object_as_integer(*value);
  if (!v) return 0;
  std::int64_t r = *v % 360;
  if (r < 0) r += 360;
  // Rounds down to a quarter turn once negatives have been brought into 0 to 359: -90 gives 270,
  // and 100 gives 90. build_free_text_appearance relies on getting only 0, 90, 180 or 270.
  return static_cast<int>(r / 90 * 90);
}

std::optional<double> parse_css_font_size(std::string_view value, bool unit_required) {
  // Drops a line height after the slash, so 12pt/14pt gives 12.
  value = trim(value.substr(0, value.find('/')));
  const bool unit = value.ends_with("pt") || value.ends_with("PT");
  if (unit) value.remove_suffix(2);
  if (unit_required && !unit) return std::nullopt;
  auto v = parse_finite(value);
  if (!v || *v <= 0) return std::nullopt;
  return std::min(*v, max_font_size);
}

std::optional<bool> parse_css_font_weight(std::string_view value) {
  const std::string v = base::ascii_lower(value);
  for (std::string_view bold : {"bold", "bolder", "600", "700", "800", "900"}) {
    if (v == bold) return true;
  }
  for (std::string_view plain : {"normal", "lighter", "100", "200", "300", "400", "500"}) {
    if (v == plain) return false;
  }
  return std::nullopt;
}

std::optional<bool> parse_css_font_style(std::string_view value) {
  const std::string v = base::ascii_lower(value);
  if (v == "italic" || v == "oblique") return true;
  if (v == "normal") return false;
  return std::nullopt;
}

std::optional<fonts::StandardFont> parse_css_font_family(std::string_view value) {
  // The first recognised name wins, so a generic name at the end of the list serves as the
  // fallback for the ones before it.
  for (std::string_view name : split(value, ',')) {
    name = trim(name);
    if (name.size() >= 2 && ((name.front() == '"' && name.back() == '"') ||
                             (name.front() == '\'' && name.back() == '\''))) {
      name = name.substr(1, name.size() - 2);
    }
    const std::string lower = base::ascii_lower(name);
    if (lower == "sans-serif") return fonts::helvetica;
    if (lower == "serif") return fonts::times_roman;
    if (lower == "monospace") return fonts::courier;
    if (auto f = confident_text_font(name)) return f;
  }
  return std::nullopt;
}

std::optional<double> parse_css_rgb(std::string_view component) {
  component = trim(component);
  double divisor = 255;
  if (component.ends_with('%')) {
    component.remove_suffix(1);
    divisor = 100;
  }
  auto v = parse_number(component);
  if (!v) return std::nullopt;
  // 50% gives 0.5 and 128 gives about 0.502. A finite value out of range, such as 300, is clamped
  // to 1 rather than refused.
  const double q = *v / divisor;
  if (!std::isfinite(q)) return std::nullopt;
  return clamp01(q);
}

std::optional<Colour> parse_css_colour(std::string_view value) {
  if (value.starts_with('#')) {
    const std::string_view hex = value.substr(1);
    std::vector<int> digits;
    for (char c : hex) {
      auto d = hex_digit(c);
      if (!d) return std::nullopt;
      digits.push_back(*d);
    }
    if (digits.size() == 3) {
      // Multiplying by 17 repeats a hex digit: 8 * 17 is 136, or 0x88. So #f80 and #ff8800 give
      // the same colour.
      return Colour{digits[0] * 17 / 255.0, digits[1] * 17 / 255.0, digits[2] * 17 / 255.0};
    }
    if (digits.size() == 6) {
      return Colour{(digits[0] * 16 + digits[1]) / 255.0, (digits[2] * 16 + digits[3]) / 255.0,
                    (digits[4] * 16 + digits[5]) / 255.0};
    }
    return std::nullopt;
  }
  // The minimum length of 5 keeps size() - 5 below from wrapping around. An empty rgb() then fails
  // on the number of parts.
  if (value.size() >= 5 && base::eq_ignore_ascii_case(value.substr(0, 4), "rgb(") &&
      value.back() == ')') {
    const auto parts = split(value.substr(4, value.size() - 5), ',');
    if (parts.size() != 3) return std::nullopt;
    Colour c{};
    for (std::size_t k = 0; k < 3; ++k) {
      auto v = parse_css_rgb(parts[k]);
      if (!v) return std::nullopt;
      c[k] = *v;
    }
    return c;
  }
  return std::nullopt;
}

FreeTextStyle read_free_text_style(const pdf::CosDictionary& dict, fonts::StandardFont hint) {
  const DaTextStyle da = read_da_text_style(dict);
  FreeTextStyle style;
  style.size = da.size;
  style.colour = da.colour;
  fonts::StandardFont base = hint;
  // The name in DA is read only when the caller gave no hint, and the table of short names is
  // tried before the general font lookup.
  if (base == fonts::no_standard_font) {
    if (auto name = read_da_font_name(dict)) {
      if (auto index = da_font_index(*name)) {
        base = *index;
      } else if (auto f = confident_text_font(*name)) {
        base = *f;
      }
    }
  }
  if (base >= fonts::no_standard_font) base = fonts::helvetica;

  const DsStyle ds = read_ds(dict);
  const fonts::StandardFont family = ds.family.value_or(base);
  // Where DS is silent, weight and slant come from the index of the chosen family, odd meaning
  // bold. A family from DS therefore drops those of the DA font: HeBo with a DS family of serif
  // and no weight gives plain Times.
  const bool bold = ds.bold.value_or(family < 12 && family % 2 == 1);
  const bool italic =
      ds.italic.value_or(family == 2 || family == 3 || family == 6 || family == 7 ||
                         family == 10 || family == 11);
  fonts::StandardFont group = fonts::helvetica;
  if (family >= 4 && family <= 7) group = fonts::times_roman;
  if (family >= 8 && family <= 11) group = fonts::courier;
  // TiBo (5) with an italic DS becomes 4 + 1 + 2 = 7, which is TiBI.
  style.font = static_cast<fonts::StandardFont>(group + (bold ? 1 : 0) + (italic ? 2 : 0));
  // Colours that round to the same bytes count as equal, and the DA value is kept with its finer
  // precision. DA 0.5 and DS #808080 both come to 128, so the text stays at 0.5.
  if (ds.colour && to_bytes(*ds.colour) != to_bytes(da.colour)) style.colour = *ds.colour;
  if (ds.size) style.size = *ds.size;
  return style;
}

}  // namespace varnosta::annot
