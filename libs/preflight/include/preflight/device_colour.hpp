#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "preflight/pdfa_finding.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The colour questions of the PDF/A checks and the conversion: the PDF/A
// output intent and its profile, and whether a page's blending colour space
// is device-independent. Which device colour a document paints in is the
// drawn-content survey's.
namespace varnosta::preflight {

inline constexpr std::uint64_t profile_decode_limit = 16777216;

// None, Unclassified, or Components(n).
struct OutputIntentState {
  enum class Kind { None, Unclassified, Components } kind = Kind::None;
  std::int64_t components = 0;
  friend bool operator==(const OutputIntentState&, const OutputIntentState&) = default;
};

struct ColourSpaceCheck {
  bool valid = false;
  std::optional<std::uint64_t> components;
};

using ObjectList = std::vector<std::pair<pdf::CosObjectId, pdf::SharedObject>>;

// A copy of the catalog's dictionary; empty when Root does not name one.
pdf::CosDictionary catalog_dictionary(const pdf::CosDocument& document);
OutputIntentState output_intent_state(const pdf::CosDocument& document);
// The faults of the output intents: destination profiles that are not one
// object, a PDF/A intent whose profile is no valid ICC profile of a printer
// or display in gray, RGB or CMYK (ISO 19005-2, 6.2.3).
void check_output_intents(const pdf::CosDocument& document, std::vector<PdfaFinding>& findings);
// The ICCBased profiles of the colour spaces a document paints in that are
// not valid (6.2.4.2).
void check_icc_based_profiles(const pdf::CosDocument& document, const std::set<pdf::CosObjectId>& profiles,
                              std::vector<PdfaFinding>& findings);
// ("DefaultRGB", 3) for DeviceRGB, and so on.
std::optional<std::pair<std::string_view, std::uint64_t>> default_colour_space_key(std::string_view name);
ColourSpaceCheck cie_colour_space_check(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements);
bool white_point_valid(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements);
std::optional<std::array<std::uint8_t, 4>> icc_header_colour_space(std::span<const std::uint8_t> profile);
bool blending_space_is_independent(const pdf::CosDocument& document, const pdf::CosDictionary& page);

}  // namespace varnosta::preflight
