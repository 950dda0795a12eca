#pragma once

#include <cstdint>

namespace tovrin {

// One annotation's override of its hidden flags, and one annotation's
// replacement appearance, by object number and generation.
struct AnnotationVisibility {
  std::uint32_t number = 0;
  std::uint32_t generation = 0;
  bool visible = true;
};
struct AppearanceOverride {
  std::uint32_t number = 0;
  std::uint32_t generation = 0;
  std::uint32_t appearance_number = 0;
  std::uint32_t appearance_generation = 0;
};

}  // namespace tovrin
