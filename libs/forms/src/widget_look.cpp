/*
 * Reads the entries that decide how a form widget looks and turns them into plain values: font,
 * colour operators, border widths, rotation, flags and list box measures. Missing or malformed
 * input leads to a default or an empty optional, not to an error. The functions keep no shared
 * state; values are resolved through the document first, as they may be indirect. list_box_metrics
 * brings the most together: it parses the appearance string and adds the effective border width,
 * which itself depends on the border style and on whether a border colour can be read.
 */
#include "forms/widget_look.hpp"

#include "fonts/shaped_type3.hpp"
#include "pdf/text_string.hpp"
#include "text_util.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace varnosta::forms {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

namespace {

// The tokens are views into text, so the text must outlive them. Characters are decoded one at a
// time because a Unicode space may take several bytes; at remembers where the character began, so
// that a token ends before it.
std::vector<std::string_view> split_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = detail::next_char(text, pos);
    if (detail::is_unicode_space(c)) {
      if (start != std::string_view::npos) tokens.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  return tokens;
}

std::optional<double> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars doesn't accept a leading plus, so it is removed here. The second sign check is
  // needed because "+-5" would otherwise be read as -5.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole token must be consumed, so "12pt" is not a number.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> number_of(const CosObject& object) {
  if (const std::int64_t* i = object.as_integer()) return static_cast<double>(*i);
  if (const double* d = object.as_real()) return *d;
  return std::nullopt;
}

const CosDictionary* resolved_dict(const pdf::CosDocument& document, const CosDictionary& dict,
                                   std::string_view key, SharedObject& holder) {
  return pdf::resolve_to_dictionary(document, dict.get(key), holder);
}

}  // namespace

std::string format_appearance_number(double value) { return fonts::short_decimal(value); }

// Scans for operators and looks back at the tokens before each one; a later operator replaces what
// an earlier one set. "/Helv 12 Tf 0 g" gives the font name Helv, size 12 and the colour "0 g".
DefaultAppearance parse_default_appearance(std::string_view text) {
  DefaultAppearance da;
  const std::vector<std::string_view> tokens = split_space(text);
  auto all_numbers = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      if (!read_number(tokens[k])) return false;
    }
    return true;
  };
  // Keeps the operands as they were written, without reformatting the numbers.
  auto joined = [&](std::size_t from, std::size_t to, std::string_view op) {
    std::string out;
    for (std::size_t k = from; k < to; ++k) {
      out.append(tokens[k]);
      out.push_back(' ');
    }
    out.append(op);
    return out;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view token = tokens[i];
    if (token == "Tf" && i >= 2) {
      std::string_view font = tokens[i - 2];
      while (!font.empty() && font.front() == '/') font.remove_prefix(1);
      da.font_name = std::string(font);
      const auto size = read_number(tokens[i - 1]);
      // from_chars also accepts "inf" and "nan", hence the finite check. An unusable or negative
      // size becomes 0 and a large one is capped, so 1000 becomes 300.
      da.font_size = (!size || !std::isfinite(*size) || *size < 0) ? 0 : std::min(*size, 300.0);
    } else if (token == "g" && i >= 1 && all_numbers(i - 1, i)) {
      da.colour_operator = joined(i - 1, i, "g");
    } else if (token == "rg" && i >= 3 && all_numbers(i - 3, i)) {
      da.colour_operator = joined(i - 3, i, "rg");
    } else if (token == "k" && i >= 4 && all_numbers(i - 4, i)) {
      da.colour_operator = joined(i - 4, i, "k");
    }
  }
  return da;
}

// Builds the fill colour operator from an array in MK. The number of components picks the colour
// space: [1 0 0] gives "1 0 0 rg" and [0.5] a g operator. An empty array, or any count other than
// 1, 3 or 4, means no colour.
std::optional<std::string> colour_operator(const pdf::CosDocument& document, const CosDictionary* mk,
                                           std::string_view key) {
  if (mk == nullptr) return std::nullopt;
  const CosObject* value = mk->get(key);
  if (value == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosArray* items = resolved->as_array();
  if (items == nullptr) return std::nullopt;
  std::vector<double> components;
  // With exactly four elements, one that is not a number counts as 0, so the colour remains CMYK.
  // For other lengths such elements are dropped and the remaining count decides: three elements
  // with one unreadable leave two, and so no colour.
  if (items->size() == 4) {
    for (const CosObject& item : *items) components.push_back(number_of(*pdf::resolve_object(document, item)).value_or(0));
  } else {
    for (const CosObject& item : *items) {
      if (auto n = number_of(*pdf::resolve_object(document, item))) components.push_back(*n);
    }
  }
  const auto n = [](double v) { return format_appearance_number(v); };
  switch (components.size()) {
    case 4:
      return fmt::format("{} {} {} {} k", n(components[0]), n(components[1]), n(components[2]), n(components[3]));
    case 3:
      return fmt::format("{} {} {} rg", n(components[0]), n(components[1]), n(components[2]));
    case 1:
      return fmt::format("{} g", n(components[0]));
    default:
      return std::nullopt;
  }
}

// The width is 1 when BS or W is missing or W is not a number. Negative widths become 0.
double border_style_width(const pdf::CosDocument& document, const CosDictionary& widget) {
  SharedObject holder;
  const CosDictionary* bs = resolved_dict(document, widget, "BS", holder);
  if (bs == nullptr) return 1;
  const CosObject* w = bs->get("W");
  if (w == nullptr) return 1;
  const double value = number_of(*pdf::resolve_object(document, *w)).value_or(1);
  return value > 0 ? value : 0;
}

// Gives the space the border takes up on each side. Without a readable BC colour no border counts,
// whatever its width. Inset (I) and beveled (B) styles take double: a W of 1 with style B gives 2.
double effective_border_width(const pdf::CosDocument& document, const CosDictionary& widget) {
  const double w = border_style_width(document, widget);
  SharedObject mk_holder;
  const CosDictionary* mk = resolved_dict(document, widget, "MK", mk_holder);
  if (!colour_operator(document, mk, "BC") || w <= 0) return 0;
  SharedObject bs_holder;
  if (const CosDictionary* bs = resolved_dict(document, widget, "BS", bs_holder)) {
    if (const CosObject* s = bs->get("S")) {
      const SharedObject style = pdf::resolve_object(document, *s);
      if (style->is_name("I") || style->is_name("B")) return 2 * w;
    }
  }
  return w;
}

std::int64_t read_widget_rotation(const pdf::CosDocument& document, const CosDictionary& widget) {
  SharedObject holder;
  const CosDictionary* mk = resolved_dict(document, widget, "MK", holder);
  if (mk == nullptr) return 0;
  const CosObject* r = mk->get("R");
  if (r == nullptr) return 0;
  const SharedObject value = pdf::resolve_object(document, *r);
  std::int64_t degrees = 0;
  if (const auto i = pdf::object_as_integer(*value)) {
    degrees = *i;
  } else if (const double* d = value->as_real(); d != nullptr && std::isfinite(*d) && std::abs(*d) <= 1000000) {
    degrees = static_cast<std::int64_t>(std::round(*d));
  } else {
    return 0;
  }
  std::int64_t reduced = degrees % 360;
  // The remainder keeps the sign of the dividend, so -90 becomes 270 here, and 450 has already
  // become 90. Anything that is not a quarter turn, such as 45, counts as 0.
  if (reduced < 0) reduced += 360;
  return (reduced == 0 || reduced == 90 || reduced == 180 || reduced == 270) ? reduced : 0;
}

bool read_round_marker(const pdf::CosDocument& document, const CosDictionary& widget) {
  const CosObject* value = widget.get("VNXfaRound");
  if (value == nullptr) return false;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  return resolved->as_boolean() != nullptr && *resolved->as_boolean();
}

// None means that there is no usable Ff, which a caller can tell apart from flags that are 0.
// Values that don't fit in 32 unsigned bits are rejected, not truncated.
std::optional<std::uint32_t> read_field_flags(const pdf::CosDocument& document, const CosDictionary& dict) {
  const CosObject* value = dict.get("Ff");
  if (value == nullptr) return std::nullopt;
  const auto flags = pdf::object_as_integer(*pdf::resolve_object(document, *value));
  if (!flags || *flags < 0 || *flags > 4294967295LL) return std::nullopt;
  return static_cast<std::uint32_t>(*flags);
}

ListBoxMetrics list_box_metrics(const pdf::CosDocument& document, std::string_view field_da,
                                const CosDictionary& field, const CosDictionary& widget) {
  std::string da(field_da);
  // The widget's own DA replaces the field's as a whole, but only if it is a string.
  if (const CosObject* own = widget.get("DA")) {
    const SharedObject resolved = pdf::resolve_object(document, *own);
    if (const pdf::CosString* s = resolved->as_string()) da = pdf::decode_text_string(s->bytes);
  }
  const DefaultAppearance parsed = parse_default_appearance(da);
  ListBoxMetrics metrics;
  auto top_of = [&](const CosDictionary& dict) -> std::optional<std::int64_t> {
    const CosObject* ti = dict.get("TI");
    if (ti == nullptr) return std::nullopt;
    return pdf::object_as_integer(*pdf::resolve_object(document, *ti));
  };
  // A widget's own TI wins even when negative, and then counts as 0; the field's is not consulted.
  // A negative TI on the field is ignored.
  if (const auto own = top_of(widget)) {
    metrics.top_index = std::max<std::int64_t>(*own, 0);
  } else if (const auto inherited = top_of(field); inherited && *inherited >= 0) {
    metrics.top_index = *inherited;
  }
  metrics.inset = effective_border_width(document, widget) + 2;
  // Size 0, which also stands for an unusable size, falls back to 12, giving an item height of
  // 13.8.
  metrics.font_size = parsed.font_size > 0 ? parsed.font_size : 12;
  metrics.item_height = 1.15 * metrics.font_size;
  return metrics;
}

}  // namespace varnosta::forms
