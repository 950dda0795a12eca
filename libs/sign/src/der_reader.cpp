#include "sign/der_reader.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

namespace varnosta::sign {
namespace {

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
  if (element.tag != 0x03 || element.contents.empty() || element.contents[0] != 0) {
    return malformed("expected a whole-byte BIT STRING");
  }
  return element.contents.subspan(1);
}

std::expected<DerTime, SignError> read_der_time(const DerElement& element) {
  std::string_view text(reinterpret_cast<const char*>(element.contents.data()), element.contents.size());
  if (!base::is_valid_utf8(text)) return malformed("time");
  if (text.empty() || text.back() != 'Z') return malformed("times must be in UTC (Z)");
  text.remove_suffix(1);
  DerTime time;
  std::size_t p = 0;
  if (element.tag == 0x18) {
    auto year = pkcs7::parse_time_field(text, 0, 4);
    if (!year) return malformed("time");
    time.year = *year;
    p = 4;
  } else if (element.tag == 0x17) {
    auto yy = pkcs7::parse_time_field(text, 0, 2);
    if (!yy) return malformed("time");
    time.year = *yy < 50 ? 2000 + *yy : 1900 + *yy;
    p = 2;
  } else {
    return malformed("expected a time");
  }
  std::uint32_t* fields[] = {&time.month, &time.day, &time.hour, &time.minute};
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = pkcs7::parse_time_field(text, p + 2 * i, p + 2 * i + 2);
    if (!value) return malformed("time");
    *fields[i] = *value;
  }
  if (text.size() >= p + 10) {
    auto second = pkcs7::parse_time_field(text, p + 8, p + 10);
    if (!second) return malformed("time");
    time.second = *second;
  }
  return time;
}

}  // namespace varnosta::sign
