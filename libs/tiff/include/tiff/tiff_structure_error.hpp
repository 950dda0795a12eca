#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace varnosta::tiff {

enum class TiffStructureErrorKind : std::uint8_t {
  Malformed,      // "IFD loop at N", "empty IFD at N"
  Truncated,      // the entry count, or every entry, lies outside the data
  LimitExceeded,  // the limit's name
};

struct TiffStructureError {
  TiffStructureErrorKind kind = TiffStructureErrorKind::Malformed;
  // The malformed text, or the limit's name: "IFD nesting depth", "IFD
  // count", "entry count" or "value bytes". Empty for truncated.
  std::string detail;

  static TiffStructureError loop(std::uint64_t offset) {
    return {TiffStructureErrorKind::Malformed, "IFD loop at " + std::to_string(offset)};
  }
  static TiffStructureError empty(std::uint64_t offset) {
    return {TiffStructureErrorKind::Malformed, "empty IFD at " + std::to_string(offset)};
  }
  static TiffStructureError truncated() { return {TiffStructureErrorKind::Truncated, {}}; }
  static TiffStructureError limit(std::string name) {
    return {TiffStructureErrorKind::LimitExceeded, std::move(name)};
  }

  // "IFD loop at 8", "truncated TIFF directory",
  // "TIFF structure limit exceeded: IFD count".
  std::string text() const;

  friend bool operator==(const TiffStructureError&, const TiffStructureError&) = default;
};

}  // namespace varnosta::tiff
