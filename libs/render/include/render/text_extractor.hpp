#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <tovrin/annotation_overrides.hpp>

namespace varnosta::render {

// Whether one optional-content group is visible.
struct LayerPrintState {
  std::uint32_t number = 0;
  std::uint32_t generation = 0;
  std::uint8_t visible = 1;
  friend bool operator==(const LayerPrintState&, const LayerPrintState&) = default;
};

using LayerPrintStates = std::shared_ptr<const std::vector<LayerPrintState>>;

// Annotations forced shown or hidden, and drawn with other appearances.
using tovrin::AnnotationVisibility;
using tovrin::AppearanceOverride;

// Recolouring handed to the renderer: byte 0 is the mode (2: off), bytes
// 5 to 7 the light colour.
struct RecolourSettings {
  std::array<std::uint8_t, 8> bytes{2, 0, 0, 0, 0, 255, 255, 255};
  bool off() const { return bytes[0] == 2; }
};

inline constexpr std::uint64_t default_decode_limit = 1073741824;

// What to extract from one document and how. Copies share the lists and
// the password.
struct TextExtractor {
  std::optional<std::uint64_t> decode_limit;
  RecolourSettings recolour;
  LayerPrintStates layer_visibility;
  std::shared_ptr<const std::vector<AnnotationVisibility>> annotation_visibility;
  std::shared_ptr<const std::vector<AppearanceOverride>> appearance_overrides;
  std::shared_ptr<const std::vector<std::uint8_t>> password;
  // Replaces layer_visibility for plain jobs; absent when the document
  // says nothing about printing its layers.
  LayerPrintStates plain_layer_visibility;
  bool widgets_and_links_only = false;
  // A fit-mode raster scale above the renderer limits is an error.
  bool strict_scale = false;
  bool transparent_background = false;
  // Fonts a page does not embed may be taken from the system (set in the
  // copies a pool's workers use).
  bool system_fonts = false;
  bool skip_layer_usage = false;
  // Comments read and drawn as the printed page shows them: one set to
  // print and not to be viewed (Print and NoView on, Hidden off) is read,
  // whether /Annots refers to it or holds it in place, where it has no id
  // to list (tovrin::annotation_shown, the one rule of text and raster).
  bool printed_comments_shown = false;
};

}  // namespace varnosta::render
