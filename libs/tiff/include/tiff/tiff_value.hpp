#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace varnosta::tiff {

// The TIFF field types the structure reader accepts (14, 15 and anything
// above 18 are not).
enum class TiffFieldType : std::uint16_t {
  Byte = 1,
  Ascii = 2,
  Short = 3,
  Long = 4,
  Rational = 5,
  SByte = 6,
  Undefined = 7,
  SShort = 8,
  SLong = 9,
  SRational = 10,
  Float = 11,
  Double = 12,
  Ifd = 13,
  Long8 = 16,
  SLong8 = 17,
  Ifd8 = 18,
};

template <typename T>
struct TiffFraction {
  T numerator{};
  T denominator{};
  friend bool operator==(const TiffFraction&, const TiffFraction&) = default;
};

// The elements of one field type, converted from the file's byte order.
template <TiffFieldType Type, typename Element>
struct TiffElements {
  static constexpr TiffFieldType field_type = Type;
  using element_type = Element;
  std::vector<Element> elements;
  friend bool operator==(const TiffElements&, const TiffElements&) = default;
};

using TiffBytes = TiffElements<TiffFieldType::Byte, std::uint8_t>;
using TiffShorts = TiffElements<TiffFieldType::Short, std::uint16_t>;
using TiffLongs = TiffElements<TiffFieldType::Long, std::uint32_t>;
using TiffRationals = TiffElements<TiffFieldType::Rational, TiffFraction<std::uint32_t>>;
using TiffSignedBytes = TiffElements<TiffFieldType::SByte, std::int8_t>;
using TiffUndefined = TiffElements<TiffFieldType::Undefined, std::uint8_t>;
using TiffSignedShorts = TiffElements<TiffFieldType::SShort, std::int16_t>;
using TiffSignedLongs = TiffElements<TiffFieldType::SLong, std::int32_t>;
using TiffSignedRationals = TiffElements<TiffFieldType::SRational, TiffFraction<std::int32_t>>;
using TiffFloats = TiffElements<TiffFieldType::Float, float>;
using TiffDoubles = TiffElements<TiffFieldType::Double, double>;
using TiffIfdOffsets = TiffElements<TiffFieldType::Ifd, std::uint32_t>;
using TiffLongs8 = TiffElements<TiffFieldType::Long8, std::uint64_t>;
using TiffSignedLongs8 = TiffElements<TiffFieldType::SLong8, std::int64_t>;
using TiffIfd8Offsets = TiffElements<TiffFieldType::Ifd8, std::uint64_t>;

// ASCII: the bytes with every trailing NUL removed, as UTF-8 in which each
// ill-formed sequence became U+FFFD.
struct TiffText {
  static constexpr TiffFieldType field_type = TiffFieldType::Ascii;
  std::string text;
  friend bool operator==(const TiffText&, const TiffText&) = default;
};

// The value of one directory entry: one kind per field type.
using TiffValue =
    std::variant<TiffBytes, TiffText, TiffShorts, TiffLongs, TiffRationals, TiffSignedBytes,
                 TiffUndefined, TiffSignedShorts, TiffSignedLongs, TiffSignedRationals, TiffFloats,
                 TiffDoubles, TiffIfdOffsets, TiffLongs8, TiffSignedLongs8, TiffIfd8Offsets>;

TiffFieldType tiff_value_type(const TiffValue& value);

// The declared count: the number of elements, or for text its length in
// bytes plus one.
std::uint64_t tiff_value_count(const TiffValue& value);

}  // namespace varnosta::tiff
