#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The engine's private keys in the static form it writes, by which it finds
// its own output again. Readers ignore what they do not know.
namespace varnosta::xfa::keys {

inline constexpr std::string_view layout = "VNXfaLayout";        // AcroForm: summary of the last layout
inline constexpr std::string_view overrides = "VNXfaOverrides";  // AcroForm: presence and access changes
inline constexpr std::string_view area = "VNXfaArea";            // page: its page area's name
inline constexpr std::string_view sha256 = "VNXfaSHA256";        // image XObject: digest of the file bytes
inline constexpr std::string_view som = "VNSom";                 // field: SOM path of the XFA field
inline constexpr std::string_view node = "VNXfaNode";            // non-terminal field made by the writer
inline constexpr std::string_view round = "VNXfaRound";          // circular check box or radio button
inline constexpr std::string_view click = "VNXfaClick";          // button with an unmapped click script
inline constexpr std::string_view image = "VNXfaImage";          // image field
inline constexpr std::string_view date = "VNXfaDate";            // date field
inline constexpr std::string_view items = "VNItems";             // check box item values
inline constexpr std::string_view on = "VNOn";                   // radio button on value
inline constexpr std::string_view relevant = "VNXfaRelevant";    // optional content group's kind

// Readers' caps.
inline constexpr std::size_t max_overrides_entries = 10000;
inline constexpr std::size_t sha256_hex_length = 64;

}  // namespace varnosta::xfa::keys

namespace varnosta::xfa {

// The two optional content groups of the static form, Screen first.
enum class RelevanceKind : std::uint8_t { Screen = 0, Print = 1 };

struct RelevanceMarks {
  std::string_view relevant;   // VNXfaRelevant value
  std::string_view property;   // name in a page's Properties and in BDC
  std::string_view group_name; // the group's Name
  std::string_view view_state;
  std::string_view print_state;
};

constexpr RelevanceMarks relevance_marks(RelevanceKind kind) {
  return kind == RelevanceKind::Screen
             ? RelevanceMarks{"Screen", "VNXfaScreen", "Form: screen only", "ON", "OFF"}
             : RelevanceMarks{"Print", "VNXfaPrint", "Form: print only", "OFF", "ON"};
}

}  // namespace varnosta::xfa
