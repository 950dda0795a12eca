#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The colour questions of the PDF/A checks and the conversion: the PDF/A
// output intent, the device colour families a document uses, and whether a
// page's blending colour space is device-independent.
namespace varnosta::preflight {

inline constexpr std::uint64_t profile_decode_limit = 16777216;
inline constexpr std::uint64_t device_colour_budget = 1073741824;

struct DeviceColourSurvey {
  bool gray_used = false;
  bool rgb_used = false;
  bool cmyk_used = false;
  bool has_default_rgb = false;
  bool has_default_cmyk = false;
  bool content_unreadable = false;
  bool has_default_gray = false;
};

// Without an output intent a family of device colour is still allowed when
// a Default colour space of that family stands in for it (ISO 19005-2,
// 6.2.4.3); these are the families used that none covers.
bool uncovered_gray(const DeviceColourSurvey& survey);
bool uncovered_rgb(const DeviceColourSurvey& survey);
bool uncovered_cmyk(const DeviceColourSurvey& survey);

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
DeviceColourSurvey survey_device_colour(const pdf::CosDocument& document, const ObjectList& objects);
void classify_colour_space(const pdf::CosDocument& document, const pdf::CosObject& value,
                           DeviceColourSurvey& survey, std::uint32_t depth);
void classify_colour_space_name(DeviceColourSurvey& survey, std::string_view name, bool inline_image);
// ("DefaultRGB", 3) for DeviceRGB, and so on.
std::optional<std::pair<std::string_view, std::uint64_t>> default_colour_space_key(std::string_view name);
ColourSpaceCheck cie_colour_space_check(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements);
bool white_point_valid(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements);
std::optional<std::array<std::uint8_t, 4>> icc_header_colour_space(std::span<const std::uint8_t> profile);
bool blending_space_is_independent(const pdf::CosDocument& document, const pdf::CosDictionary& page);

}  // namespace varnosta::preflight
