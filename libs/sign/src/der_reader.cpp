/*
 * Turns the results of the pkcs7 DER reader into this library's SignError and adds the checks that
 * reader leaves to its callers: the expected tag, whole-byte bit strings and UTC times. Most
 * functions are thin wrappers that pass a pkcs7 result through one converter, so callers handle a
 * single error type. The optional readers drop the error instead and answer with an empty
 * optional. No state is kept between calls.
 */
#include "sign/der_reader.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace varnosta::sign {
namespace {

// Moves the value or the error out of the result, so it takes the result by value and callers hand
// it a temporary.
template <typename T>
std::expected<T, SignError> converted(std::expected<T, pkcs7::DerError> result) {
  if (!result) return std::unexpected(SignError::from_der(std::move(result.error())));
  return std::move(*result);
}

std::unexpected<SignError> malformed(std::string message) {
  return std::unexpected(SignError::malformed(std::move(message)));
}

}  // namespace

std::string DerTime::text() const {
  return fmt::format("{:04}.{:02}.{:02} {:02}:{:02}:{:02} UTC", year, month, day, hour, minute, second);
}

std::expected<DerElement, SignError> read_der_strict(Bytes input) {
  return converted(pkcs7::read_der_exact(input, false));
}

// The contents must be exactly one element; the outer element's lenient flag carries over, where
// read_der_strict passes false.
std::expected<DerElement, SignError> read_explicit_inner(const DerElement& element) {
  return converted(pkcs7::read_der_exact(element.contents, element.lenient));
}

std::expected<DerElement, SignError> expect_tag(const DerElement& element, std::uint8_t tag,
                                                std::string_view context) {
  if (element.tag == tag) return element;
  return malformed(fmt::format("{}: expected tag {:#04x}, found {:#04x}", context, tag, element.tag));
}

std::expected<DerRead, SignError> read_element(Bytes input) {
  return converted(pkcs7::read_der_element(input, false, 0));
}

std::expected<std::vector<DerElement>, SignError> read_children(const DerElement& element) {
  return converted(pkcs7::read_der_children(element));
}

std::expected<std::uint64_t, SignError> read_small_int(const DerElement& element) {
  return converted(pkcs7::read_small_integer(element));
}

// A null element and one whose contents fail to parse both give nullopt, so a caller cannot tell
// absent from malformed here.
std::optional<DerElement> optional_explicit_inner(const DerElement* element) {
  if (element == nullptr) return std::nullopt;
  auto inner = read_explicit_inner(*element);
  if (!inner) return std::nullopt;
  return *inner;
}

std::optional<std::uint64_t> optional_small_integer(const DerElement* element) {
  if (element == nullptr) return std::nullopt;
  auto value = pkcs7::read_small_integer(*element);
  if (!value) return std::nullopt;
  return *value;
}

std::expected<Bytes, SignError> read_bit_string_bytes(const DerElement& element) {
  // The first content byte of a BIT STRING counts the unused bits at its end; only 0 leaves whole
  // bytes. Contents 00 A1 B2 give A1 B2, as a view into the element's bytes rather than a copy.
  if (element.tag != 0x03 || element.contents.empty() || element.contents[0] != 0) {
    return malformed("expected a whole-byte BIT STRING");
  }
  return element.contents.subspan(1);
}

std::expected<DerTime, SignError> read_der_time(const DerElement& element) {
  std::string_view text(reinterpret_cast<const char*>(element.contents.data()), element.contents.size());
  if (!base::is_valid_utf8(text)) return malformed("time");
  // The empty test must come first, since back() on an empty view is undefined.
  if (text.empty() || text.back() != 'Z') return malformed("times must be in UTC (Z)");
  text.remove_suffix(1);
  if (element.tag != 0x17 && element.tag != 0x18) return malformed("expected a time");
  // Digits only: no sign, no space.
  const auto number = [&](std::size_t start, std::size_t count) -> std::optional<std::uint32_t> {
    // Keeps a short text from yielding a number with fewer digits than asked for, as substr would
    // just cut it off.
    if (start + count > text.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text.substr(start, count)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
  };
  const bool generalized = element.tag == 0x18;
  const std::size_t p = generalized ? 4 : 2;
  const auto year = number(0, p);
  if (!year) return malformed("time");
  DerTime time;
  // A two-digit year turns at 50: 49 is 2049 and 50 is 1950.
  time.year = generalized ? *year : (*year < 50 ? 2000 + *year : 1900 + *year);
  // Each field is two digits right after the year: with a two-digit year, month is at 2, day at 4,
  // hour at 6 and minute at 8, so seconds would start at 10.
  std::uint32_t* fields[] = {&time.month, &time.day, &time.hour, &time.minute};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto value = number(p + 2 * i, 2);
    if (!value) return malformed("time");
    *fields[i] = *value;
  }
  std::size_t end = p + 8;
  if (text.size() > end) {
    const auto second = number(end, 2);
    if (!second) return malformed("time");
    time.second = *second;
    end += 2;
  }
  // What may follow: a GeneralizedTime's fraction of a second, nothing else.
  if (text.size() > end) {
    // The fraction needs a dot and at least one digit, as in 20240229120000.5Z; it is checked but
    // not stored, so the time keeps whole seconds.
    const std::string_view fraction = text.substr(end);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!generalized || end != p + 10 || fraction.size() < 2 || fraction[0] != '.' ||
        !std::ranges::all_of(fraction.substr(1), digit)) {
      return malformed("time");
    }
  }
  static constexpr std::uint32_t month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (time.year % 4 == 0 && time.year % 100 != 0) || time.year % 400 == 0;
  const bool month_ok = time.month >= 1 && time.month <= 12;
  // A bad month gives 0 days without indexing the table. February 2024 gets 29 days, February 1900
  // gets 28.
  const std::uint32_t days =
      month_ok ? month_days[time.month - 1] + (time.month == 2 && leap ? 1 : 0) : 0;
  if (!month_ok || time.day < 1 || time.day > days || time.hour > 23 || time.minute > 59 ||
      time.second > 59) {
    return malformed("time out of range");
  }
  return time;
}

}  // namespace varnosta::sign
