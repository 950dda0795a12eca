/*
 * Checks measurement scales, turns them into PDF measure dictionaries and prints measured values
 * as text. The builder runs the scale validator before it writes a key, and later steps, such as
 * taking the first unit of a y chain, rely on that. The text path does not validate: it takes a
 * value already in the first unit and splits it down the chain of units. Both paths must read a
 * chain the same way, with each factor after the first saying how many of that unit make one of
 * the unit before it.
 */
#include "measure/number_format.hpp"

#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <numeric>

namespace varnosta::measure {
namespace {

constexpr std::size_t max_units = 8;
constexpr std::size_t label_limit = 24;
constexpr std::size_t ratio_byte_limit = 256;
constexpr std::uint8_t max_precision = 6;
constexpr std::uint64_t max_denominator = 65536;

constexpr const char* units_text = "number formats have 1 to 8 units";
constexpr const char* factor_text = "scale factors must be finite and between 1e-12 and 1e12";
constexpr const char* label_text = "unit labels must be 1 to 24 printable characters";
constexpr const char* separator_text = "number format separators must be at most 24 printable characters";
constexpr const char* precision_text = "unsupported measurement precision";

// Both bounds are inclusive, so 1e-12 and 1e12 pass; NaN and the infinities fail the finite test.
bool factor_ok(double f) { return std::isfinite(f) && f >= 1e-12 && f <= 1e12; }

// The blank test is needed because printable_within accepts an empty string and spaces.
bool unit_label_ok(std::string_view label) {
  return !base::is_blank(label) && printable_within(label, label_limit);
}

// Nothing here guards against overflow: 10^19 still fits in 64 bits and 10^20 wraps, so callers
// must keep the exponent small.
std::uint64_t power_of_ten(unsigned exponent) {
  std::uint64_t p = 1;
  for (unsigned i = 0; i < exponent; ++i) p *= 10;
  return p;
}

// For decimals the precision is a step count, not a number of places: 1, 10, 100 and so on up to
// 1000000 pass, while 7 or 20 fail.
bool decimal_precision_ok(std::uint64_t d) {
  for (unsigned e = 0; e <= max_precision; ++e) {
    if (d == power_of_ten(e)) return true;
  }
  return false;
}

// The value in fixed-point notation with `decimals` places, correctly
// rounded.
std::string fixed(double value, int decimals) {
  // A finite double has at most 309 digits before the point, so with a sign, the point and six
  // decimals it fits in 400 characters.
  std::array<char, 400> buffer{};
  const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buffer.data(), end);
}

void set_text(pdf::CosDictionary& dict, std::string key, std::string_view text) {
  pdf::dict_set_string(dict, std::move(key), pdf::encode_text_string(text));
}

// Truncate leaves the switch to share the final return, so the function has a result for every
// path.
std::string_view style_name(NumberFormatStyle style) {
  switch (style) {
    case NumberFormatStyle::Decimal:
      return "D";
    case NumberFormatStyle::Fraction:
      return "F";
    case NumberFormatStyle::Round:
      return "R";
    case NumberFormatStyle::Truncate:
      break;
  }
  return "T";
}

// Decides two things that must agree: whether the precision divides the last unit into steps when
// printing, and whether a D entry is written.
bool counts_steps(NumberFormatStyle style) {
  return style == NumberFormatStyle::Decimal || style == NumberFormatStyle::Fraction;
}

bool whole_at_least_one(double c) { return std::isfinite(c) && c >= 1 && std::floor(c) == c; }

// The last unit's text by its style.
std::string last_unit_text(double n, double res, const NumberFormat& last) {
  switch (last.style) {
    case NumberFormatStyle::Round:
    case NumberFormatStyle::Truncate:
      return group_thousands(fixed(n, 0), last.thousands);
    case NumberFormatStyle::Decimal: {
      int m = 0;
      // Finds the number of places by dividing down to below 10: a res of 100 gives m = 2, and a
      // res of 1 gives 0. With n = 250 the digits are then "2.50".
      for (double r = res; r >= 10 && m < max_precision; r /= 10) ++m;
      const std::string digits = fixed(n / res, m);
      const std::size_t dot = digits.find('.');
      const std::string whole = group_thousands(digits.substr(0, dot), last.thousands);
      std::string part = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
      // Without keep_form "2.50" becomes "2.5" and "3.00" loses its whole decimal part, in which
      // case the separator is dropped as well.
      if (!last.keep_form) {
        while (!part.empty() && part.back() == '0') part.pop_back();
      }
      return part.empty() ? whole : whole + last.decimal + part;
    }
    case NumberFormatStyle::Fraction:
      break;
  }
  // Splits the steps into whole units and a remainder. For n = 54 and res = 16 the remainder is 6
  // and the whole is 3, printed as "3 3/8", or "3 6/16" with keep_form.
  double num = std::fmod(n, res);
  if (num < 0) num += res;
  // Also catches NaN, which fmod returns for an infinite n; casting NaN to an integer below would
  // be undefined.
  if (!(num >= 0 && num < res)) num = 0;
  const double whole_value = std::max(std::round((n - num) / res), 0.0);
  const std::string whole = group_thousands(fixed(whole_value, 0), last.thousands);
  const auto numerator = static_cast<std::uint64_t>(num);
  if (numerator == 0) return whole;
  const auto denominator = static_cast<std::uint64_t>(res);
  const std::uint64_t g = last.keep_form ? 1 : std::gcd(numerator, denominator);
  const std::string fraction = std::to_string(numerator / g) + "/" + std::to_string(denominator / g);
  // A zero whole part is left out, so 8 steps of 16 print as "1/2" rather than "0 1/2".
  return whole_value == 0 ? fraction : whole + " " + fraction;
}

// Splits the value into whole counts of every unit but the last, rounds what remains to steps of
// the last one, then carries upwards. The first unit's factor is never applied, because the value
// is already expressed in that unit.
std::string chain_text(double value, std::span<const NumberFormat> chain) {
  if (chain.empty()) return {};
  const std::size_t k = chain.size();
  const NumberFormat& last = chain.back();
  // A precision of 0 or 1 means whole units, and the floor at 1 keeps later divisions by res away
  // from zero.
  const double res =
      counts_steps(last.style) && last.precision >= 2 ? static_cast<double>(last.precision) : 1.0;
  double rem = std::fabs(value);
  std::vector<double> parts(k - 1, 0.0);
  for (std::size_t i = 0; i + 1 < k; ++i) {
    double s = res;
    for (std::size_t j = i + 1; j < k; ++j) s *= chain[j].factor;
    // s is the number of last-unit steps in one of unit i: for feet over inches in sixteenths, 12
    // * 16 = 192. The allowance is a millionth of such a step, enough to lift a value that
    // floating point left just under a whole number without changing the visible result.
    const double eps = std::isfinite(s) && s > 1 ? 1e-6 / s : 1e-6;
    parts[i] = std::floor(rem + eps);
    // The allowance can push the floor above rem, so the tiny negative remainder is cut to 0
    // before it is passed on to the next unit.
    rem = std::max((rem - parts[i]) * chain[i + 1].factor, 0.0);
  }
  double n = last.style == NumberFormatStyle::Truncate ? std::floor(rem * res + 1e-6) : std::round(rem * res);
  if (k >= 2) {
    // Rounding can fill a whole unit above. 5.999 ft leaves 11.988 in, or 191.8 sixteenths, which
    // rounds to 192 = 16 * 12; the carry turns "5 ft 12 in" into "6 ft 0 in". A fractional ratio
    // is skipped, since it has no whole count at which to wrap.
    const double full = res * last.factor;
    if (whole_at_least_one(full) && n >= full) {
      n -= full;
      parts[k - 2] += 1;
      // Stops at 1 because parts[0] has no unit above it to carry into; with two units the loop
      // does not run.
      for (std::size_t j = k - 2; j >= 1; --j) {
        const double c = chain[j].factor;
        if (whole_at_least_one(c) && parts[j] >= c) {
          parts[j] -= c;
          parts[j - 1] += 1;
        }
      }
    }
  }
  std::string text;
  for (std::size_t i = 0; i + 1 < k; ++i) {
    append_with_unit_label(text, group_thousands(fixed(parts[i], 0), chain[i].thousands), chain[i]);
  }
  append_with_unit_label(text, last_unit_text(n, res, last), last);
  // Labels often carry spaces on both sides, so the joined text would otherwise start or end with
  // one.
  return std::string(base::trim_white_space(text));
}

}  // namespace

// Counts decoded characters rather than bytes, with the decoder moving pos forward. Control
// characters up to 0x1F and from 0x7F to 0x9F are refused, and an empty text passes.
bool printable_within(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return false;
    if (++count > limit) return false;
  }
  return true;
}

std::expected<void, std::string> validate_number_formats(std::span<const NumberFormat> formats) {
  if (formats.empty() || formats.size() > max_units) return std::unexpected(std::string(units_text));
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const NumberFormat& f = formats[i];
    if (!factor_ok(f.factor)) return std::unexpected(std::string(factor_text));
    if (!unit_label_ok(f.unit)) return std::unexpected(std::string(label_text));
    for (const std::string* separator : {&f.thousands, &f.decimal, &f.prefix, &f.suffix}) {
      if (!printable_within(*separator, label_limit)) return std::unexpected(std::string(separator_text));
    }
    // Only the last unit is printed with its precision, so the others may hold any value, which
    // write_number_format has to allow for.
    if (i + 1 < formats.size()) continue;
    bool ok = false;
    switch (f.style) {
      case NumberFormatStyle::Round:
      case NumberFormatStyle::Truncate:
        ok = f.precision == 1;
        break;
      case NumberFormatStyle::Fraction:
        ok = f.precision >= 1 && f.precision <= max_denominator;
        break;
      case NumberFormatStyle::Decimal:
        ok = decimal_precision_ok(f.precision);
        break;
    }
    if (!ok) return std::unexpected(std::string(precision_text));
  }
  return {};
}

std::expected<void, MeasurementError> validate_measurement_scale(const MeasurementScale& scale) {
  for (double f : {scale.x_factor, scale.y_factor, scale.distance_factor, scale.area_factor}) {
    if (!factor_ok(f)) return std::unexpected(MeasurementError::message(factor_text));
  }
  if (scale.precision > max_precision) {
    return std::unexpected(MeasurementError::message("precision must be between 0 and 6 decimal places"));
  }
  if (!unit_label_ok(scale.distance_unit) || !unit_label_ok(scale.area_unit)) {
    return std::unexpected(MeasurementError::message(label_text));
  }
  // The character limit passed here is the byte count, which no text can exceed, so the second
  // test only looks for control characters.
  if (scale.ratio.size() > ratio_byte_limit || !printable_within(scale.ratio, scale.ratio.size())) {
    return std::unexpected(MeasurementError::message("invalid scale ratio"));
  }
  if (const auto& formats = scale.formats) {
    if (!factor_ok(formats->y_to_x)) return std::unexpected(MeasurementError::message(factor_text));
    for (const auto* chain : {&formats->x, &formats->distance, &formats->area}) {
      if (auto ok = validate_number_formats(*chain); !ok) {
        return std::unexpected(MeasurementError::message(std::move(ok.error())));
      }
    }
    if (formats->y) {
      if (auto ok = validate_number_formats(*formats->y); !ok) {
        return std::unexpected(MeasurementError::message(std::move(ok.error())));
      }
      // This quotient is what gets written as the y chain's factor, and it can leave the range
      // although both inputs are within it: 1e-12 / 10 is too small.
      if (!factor_ok(scale.y_factor / formats->y_to_x)) {
        return std::unexpected(MeasurementError::message(factor_text));
      }
    }
  }
  return {};
}

void write_number_format(const NumberFormat& format, pdf::CosArray& array) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::new_name_object("NumberFormat"));
  set_text(dict, "U", format.unit);
  pdf::dict_set(dict, "C", pdf::CosObject::real(format.factor));
  pdf::dict_set(dict, "F", pdf::new_name_object(style_name(format.style)));
  if (counts_steps(format.style)) {
    // Precisions of units before the last are unchecked, so a value above INT64_MAX is clamped
    // instead of turning negative in the cast.
    pdf::dict_set(dict, "D", pdf::CosObject::integer(static_cast<std::int64_t>(
                                 std::min<std::uint64_t>(format.precision, INT64_MAX))));
  }
  pdf::dict_set(dict, "FD", pdf::CosObject::boolean(format.keep_form));
  set_text(dict, "RT", format.thousands);
  set_text(dict, "RD", format.decimal);
  set_text(dict, "PS", format.prefix);
  set_text(dict, "SS", format.suffix);
  pdf::dict_set(dict, "O", pdf::new_name_object(format.label_first ? "P" : "S"));
  array.push_back(pdf::CosObject::dictionary(std::move(dict)));
}

// Zero places becomes style R without a D entry; three places becomes style D with D 1000. FD is
// true because the plain form of format_measured_value keeps its trailing zeros too.
pdf::CosArray simple_number_format_array(std::string_view unit, std::uint8_t precision, double factor) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::new_name_object("NumberFormat"));
  set_text(dict, "U", unit);
  pdf::dict_set(dict, "C", pdf::CosObject::real(factor));
  pdf::dict_set(dict, "F", pdf::new_name_object(precision > 0 ? "D" : "R"));
  if (precision > 0) {
    pdf::dict_set(dict, "D", pdf::CosObject::integer(static_cast<std::int64_t>(power_of_ten(precision))));
  }
  pdf::dict_set(dict, "FD", pdf::CosObject::boolean(true));
  set_text(dict, "SS", "");
  pdf::CosArray array;
  array.push_back(pdf::CosObject::dictionary(std::move(dict)));
  return array;
}

pdf::CosArray number_format_array_from_list(std::span<const NumberFormat> formats, std::string_view unit,
                                            double factor) {
  pdf::CosArray array;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i == 0) {
      // Works on a copy, since the scale's own unit and factor take the place of those stored in
      // the first entry; the remaining entries are written as they stand.
      NumberFormat first = formats[0];
      first.unit = std::string(unit);
      first.factor = factor;
      write_number_format(first, array);
    } else {
      write_number_format(formats[i], array);
    }
  }
  return array;
}

std::expected<pdf::CosDictionary, MeasurementError> build_measure_dictionary(const MeasurementScale& scale) {
  if (auto ok = validate_measurement_scale(scale); !ok) return std::unexpected(std::move(ok.error()));
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", pdf::new_name_object("Measure"));
  pdf::dict_set(dict, "Subtype", pdf::new_name_object("RL"));
  set_text(dict, "R", scale.ratio);
  const auto put = [&dict](const char* key, pdf::CosArray array) {
    pdf::dict_set(dict, key, pdf::CosObject::array(std::move(array)));
  };
  // An exact comparison is intended: a Y entry appears only if the factors differ, and CYX is then
  // written with it.
  const bool unequal = scale.y_factor != scale.x_factor;
  if (!scale.formats) {
    put("X", simple_number_format_array(scale.distance_unit, scale.precision, scale.x_factor));
    if (unequal) {
      put("Y", simple_number_format_array(scale.distance_unit, scale.precision, scale.y_factor));
      pdf::dict_set(dict, "CYX", pdf::CosObject::real(1.0));
    }
    put("D", simple_number_format_array(scale.distance_unit, scale.precision, scale.distance_factor));
    put("A", simple_number_format_array(scale.area_unit, scale.precision, scale.area_factor));
    return dict;
  }
  const MeasurementFormats& f = *scale.formats;
  put("X", number_format_array_from_list(f.x, scale.distance_unit, scale.x_factor));
  if (f.y) {
    // Validation has refused an empty y chain, so front() has an element. Passing its own unit
    // back keeps it, while the factor becomes y_factor / y_to_x.
    put("Y", number_format_array_from_list(*f.y, f.y->front().unit, scale.y_factor / f.y_to_x));
    pdf::dict_set(dict, "CYX", pdf::CosObject::real(f.y_to_x));
  } else if (unequal) {
    put("Y", number_format_array_from_list(f.x, scale.distance_unit, scale.y_factor));
    pdf::dict_set(dict, "CYX", pdf::CosObject::real(1.0));
  }
  put("D", number_format_array_from_list(f.distance, scale.distance_unit, scale.distance_factor));
  put("A", number_format_array_from_list(f.area, scale.area_unit, scale.area_factor));
  return dict;
}

std::string format_measured_value(double value, MeasurementKind kind, const MeasurementScale& scale) {
  const bool area = kind == MeasurementKind::Area;
  if (!scale.formats) {
    // The scale may not have been validated here, so the precision is capped again.
    return fixed(value, std::min(scale.precision, max_precision)) + " " +
           (area ? scale.area_unit : scale.distance_unit);
  }
  // Perimeters share the distance chain.
  return chain_text(value, area ? scale.formats->area : scale.formats->distance);
}

std::string group_thousands(std::string_view digits, std::string_view separator) {
  if (separator.empty()) return std::string(digits);
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < digits.size();) {
    starts.push_back(pos);
    (void)base::decode_utf8_lossy(digits, pos);
  }
  std::string out;
  const std::size_t count = starts.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Groups are counted from the right: with seven digits, separators go before indexes 1 and 4,
    // giving "1,234,567". Working from character starts keeps multi-byte digits in one piece.
    if (i > 0 && (count - i) % 3 == 0) out += separator;
    const std::size_t end = i + 1 < count ? starts[i + 1] : digits.size();
    out += digits.substr(starts[i], end - starts[i]);
  }
  return out;
}

void append_with_unit_label(std::string& text, std::string_view number, const NumberFormat& format) {
  const std::string label = format.prefix + format.unit + format.suffix;
  if (format.label_first) {
    text += label;
    text += number;
  } else {
    text += number;
    text += label;
  }
}

}  // namespace varnosta::measure
