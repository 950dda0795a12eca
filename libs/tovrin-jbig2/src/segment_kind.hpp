#pragma once

#include <cstdint>
#include <optional>

namespace tovrin::jbig2 {

// The segment types the decoder knows, numbered densely.
enum class SegmentKind : std::uint8_t {
  SymbolDictionary = 0,
  IntermediateTextRegion,
  ImmediateTextRegion,
  ImmediateLosslessTextRegion,
  PatternDictionary,
  IntermediateHalftoneRegion,
  ImmediateHalftoneRegion,
  ImmediateLosslessHalftoneRegion,
  IntermediateGenericRegion,
  ImmediateGenericRegion,
  ImmediateLosslessGenericRegion,
  IntermediateGenericRefinementRegion,
  ImmediateGenericRefinementRegion,
  ImmediateLosslessGenericRefinementRegion,
  PageInformation,
  EndOfPage,
  EndOfStripe,
  EndOfFile,
  Profiles,
  Tables,
  ColourPalette,
  Extension,
};

// The kind of a T.88 segment type; nothing for unknown and reserved types.
inline std::optional<SegmentKind> segment_kind(std::uint8_t type) {
  constexpr std::uint8_t types[] = {0,  4,  6,  7,  16, 20, 22, 23, 36, 38, 39,
                                    40, 42, 43, 48, 49, 50, 51, 52, 53, 54, 62};
  for (std::uint8_t k = 0; k < sizeof types; ++k) {
    if (types[k] == type) return static_cast<SegmentKind>(k);
  }
  return std::nullopt;
}

}  // namespace tovrin::jbig2
