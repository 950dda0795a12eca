#pragma once

#include "organize/organize_error.hpp"
#include "pdf/document.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Page transitions (Trans) and display times (Dur) of presentations.
namespace varnosta::organize {

// The transition styles, in the order the refusal lists them.
inline constexpr std::array<std::string_view, 12> transition_styles = {
    "Split", "Blinds", "Box", "Wipe", "Dissolve", "Glitter", "R", "Fly", "Push", "Cover", "Uncover",
    "Fade"};

struct PageTransition {
  // One of transition_styles; absent removes the transition.
  std::optional<std::string> style;
  // Degrees: 0, 90, 180, 270 or 315.
  std::optional<std::uint16_t> direction;
  float duration = 1;    // D, seconds
  float fly_scale = 1;   // SS of Fly
  bool horizontal = true;  // Dm: H, else V
  bool inward = true;      // M: I, else O
  bool opaque_background = false;  // B of Fly
  // Dur, seconds; absent removes it.
  std::optional<float> display_time;
};

// "Set page transitions": every listed page ends with exactly this
// transition and display time.
OrganizeResult<void> set_page_transitions(pdf::CosDocument& document,
                                          std::span<const std::uint64_t> pages,
                                          const PageTransition& transition);

}  // namespace varnosta::organize
