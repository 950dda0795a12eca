// XMP packets: the resolution and orientation properties, read and rewritten
// as text, without an XML parser (packets are often not well-formed).
#include "image-codecs/image_metadata.hpp"

#include "image-codecs/exif_export.hpp"
#include "resolution_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace varnosta::image {

namespace {

// These are the four characters XML treats as white space; a locale-dependent test such as
// std::isspace would accept more.
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_white(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal floating-point number filling the whole text.
std::optional<double> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // std::from_chars refuses a leading plus sign, so it is taken off here. A second sign must be
  // refused by hand, or "+-5" would come out as -5.
  if (s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
  }
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it can't use, so the end check is what refuses "72dpi"
  // instead of reading it as 72.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Reads the first occurrence only: if that one is not a number the result is empty, even when a
// later one would parse.
std::optional<double> first_number(std::string_view xmp, std::string_view name) {
  const auto ranges = find_xmp_property(xmp, name);
  if (ranges.empty()) return std::nullopt;
  return parse_xmp_number(xmp.substr(ranges[0].first, ranges[0].second - ranges[0].first));
}

std::string rational_text(double v) {
  const auto [n, d] = resolution_rational(v);
  return fmt::format("{}/{}", n, d);
}

}  // namespace

// Gives half-open offsets of the values, in text order, for both the attribute form name="v" and
// the element form <name>v<. The offsets point into `xmp`, so they hold only as long as that text
// is unchanged.
std::vector<std::pair<std::size_t, std::size_t>> find_xmp_property(std::string_view xmp, std::string_view name) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (name.empty()) return out;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = xmp.find(name, from);
    if (at == std::string_view::npos) break;
    from = at + 1;
    if (at == 0) continue;
    const char before = xmp[at - 1];
    // Demanding white space or '<' before the name keeps out longer names that end in it, and
    // closing tags, where a '/' stands there.
    if (!is_white(before) && before != '<') continue;
    std::size_t p = at + name.size();
    while (p < xmp.size() && is_white(xmp[p])) ++p;
    if (p >= xmp.size()) continue;
    if (xmp[p] == '=') {
      ++p;
      while (p < xmp.size() && is_white(xmp[p])) ++p;
      if (p >= xmp.size() || (xmp[p] != '"' && xmp[p] != '\'')) continue;
      // The value ends at the same kind of quote that opened it, so name="it's" is read whole.
      const std::size_t close = xmp.find(xmp[p], p + 1);
      if (close == std::string_view::npos) break;
      out.emplace_back(p + 1, close);
      // Going on behind the closing quote keeps a name that is quoted inside a value from being
      // taken as a property.
      from = close + 1;
    } else if (xmp[p] == '>') {
      const std::size_t close = xmp.find('<', p + 1);
      if (close == std::string_view::npos) break;
      out.emplace_back(p + 1, close);
      from = close;
    }
  }
  return out;
}

// Accepts a plain decimal or a ratio with white space around either part: "300/1" and " 600 / 2 "
// both give 300. A zero denominator gives no value.
std::optional<double> parse_xmp_number(std::string_view text) {
  text = trim(text);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return parse_decimal(text);
  const auto n = parse_decimal(trim(text.substr(0, slash)));
  const auto d = parse_decimal(trim(text.substr(slash + 1)));
  if (!n || !d || *d == 0) return std::nullopt;
  return *n / *d;
}

// Gives dots per inch, or an empty Resolution if either axis is missing or unusable. Without a
// unit the numbers count as per inch; a unit that is present but neither 2 nor 3 voids the whole
// result.
Resolution xmp_resolution(std::string_view xmp) {
  double factor = 1.0;
  const auto unit_ranges = find_xmp_property(xmp, "tiff:ResolutionUnit");
  if (!unit_ranges.empty()) {
    const auto unit =
        parse_xmp_number(xmp.substr(unit_ranges[0].first, unit_ranges[0].second - unit_ranges[0].first));
    if (!unit) return {};
    if (*unit == 2) {
      factor = 1.0;
    } else if (*unit == 3) {
      // Unit 3 is the centimetre: 118 per centimetre becomes 118 * 2.54 = 299.72 per inch.
      factor = 2.54;
    } else {
      return {};
    }
  }
  const auto x = first_number(xmp, "tiff:XResolution");
  if (!x) return {};
  const auto y = first_number(xmp, "tiff:YResolution");
  if (!y) return {};
  return checked_resolution(*x * factor, *y * factor);
}

// Replaces the digits after each matching name by "1" and copies the rest byte for byte; nullopt
// means that nothing had to change.
std::optional<std::string> reset_xmp_orientation(std::string_view xmp) {
  static constexpr std::string_view name = "tiff:Orientation";
  std::string out;
  std::size_t copied = 0;
  bool changed = false;
  for (std::size_t at = xmp.find(name); at != std::string_view::npos; at = xmp.find(name, at + 1)) {
    std::size_t p = at + name.size();
    char last = 0;
    while (p < xmp.size()) {
      const char c = xmp[p];
      if (!is_white(c) && c != '"' && c != '\'' && c != '=' && c != '>') break;
      last = c;
      ++p;
    }
    // The character directly before the digits must be a quote or '>'. In tiff:Orientation="6" the
    // loop passes '=' and '"' and stops at 6.
    if (last != '"' && last != '\'' && last != '>') continue;
    std::size_t end = p;
    while (end < xmp.size() && xmp[end] >= '0' && xmp[end] <= '9') ++end;
    // A closing tag also gets this far, since it ends in '>', but is dropped here unless digits
    // follow it.
    if (end == p || xmp.substr(p, end - p) == "1") continue;
    out.append(xmp.substr(copied, p - copied));
    out.push_back('1');
    copied = end;
    changed = true;
  }
  if (!changed) return std::nullopt;
  out.append(xmp.substr(copied));
  return out;
}

std::string reset_xmp_orientation_text(std::string_view xmp) {
  auto changed = reset_xmp_orientation(xmp);
  return changed ? std::move(*changed) : std::string(xmp);
}

std::string prepare_xmp_for_export(std::string_view xmp, const Resolution& resolution) {
  std::string text = reset_xmp_orientation_text(xmp);
  if (!resolution.present() || !usable_resolution_value(resolution.x) || !usable_resolution_value(resolution.y)) {
    return text;
  }
  // Values already within 0.001 of the wanted ones stay as written, which avoids rewriting a ratio
  // because of float rounding.
  const Resolution own = xmp_resolution(text);
  if (own.present() && std::abs(static_cast<double>(own.x) - resolution.x) <= 0.001 &&
      std::abs(static_cast<double>(own.y) - resolution.y) <= 0.001) {
    return text;
  }
  struct Replacement {
    std::size_t start, end;
    std::string with;
  };
  std::vector<Replacement> replacements;
  const std::pair<std::string_view, std::string> properties[] = {
      {"tiff:XResolution", rational_text(resolution.x)},
      {"tiff:YResolution", rational_text(resolution.y)},
      {"tiff:ResolutionUnit", "2"},
  };
  // All occurrences are rewritten, and the unit becomes 2 because the new numbers are per inch.
  // Properties the packet lacks are not added.
  for (const auto& [name, with] : properties) {
    for (const auto& [start, end] : find_xmp_property(text, name)) replacements.push_back({start, end, with});
  }
  if (replacements.empty()) return text;
  // The ranges were gathered property by property; the single copying pass below needs them in
  // text order.
  std::stable_sort(replacements.begin(), replacements.end(),
                   [](const Replacement& a, const Replacement& b) { return a.start < b.start; });
  std::string out;
  std::size_t copied = 0;
  for (const Replacement& r : replacements) {
    // An overlapping range must be skipped, as r.start - copied would wrap around to a huge
    // length.
    if (r.start < copied) continue;
    out.append(text, copied, r.start - copied);
    out.append(r.with);
    copied = r.end;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

}  // namespace varnosta::image
