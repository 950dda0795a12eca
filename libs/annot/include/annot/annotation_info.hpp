#pragma once

#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One comment of a document's comment list, as the editor's comment panel
// shows it. Kept light: the structure inspection and the engine session
// both fill it.
namespace varnosta::annot {

// A page index and the annotation's position in that page's Annots: the
// address of a comment in the list.
using AnnotationKey = std::pair<std::uint64_t, std::uint64_t>;

struct AnnotationPopup {
  std::array<float, 4> rect{};
  bool open = false;
  friend bool operator==(const AnnotationPopup&, const AnnotationPopup&) = default;
};

struct AnnotationInfo {
  std::string subtype;
  std::uint64_t page_index = 0;
  std::uint64_t annot_index = 0;
  // Normalised: left, bottom, right, top; all 0 when Rect isn't four numbers.
  std::array<float, 4> rect{};
  std::vector<std::array<float, 8>> quads;
  // The ends of a line, a polygon's vertices, a callout's points.
  std::vector<std::array<float, 2>> points;
  std::optional<std::string> author;
  std::optional<std::string> contents;
  std::optional<std::string> modified;
  std::optional<std::string> name;
  std::optional<std::string> in_reply_to_name;
  std::optional<std::string> state;
  std::optional<std::string> intent;
  std::optional<std::array<float, 3>> colour;
  // The comment IRT names, where the list holds it.
  std::optional<AnnotationKey> reply_to;
  // A callout's text box.
  std::optional<std::array<float, 4>> callout;
  std::optional<AnnotationPopup> popup;
  bool reply_group = false;
  bool locked = false;
  bool fill_sign = false;
  bool no_rotate = false;
  // The annotation object (after following reference chains); none for a
  // dictionary written inside Annots.
  std::optional<pdf::CosObjectId> id;
  std::optional<std::string> state_model;
  std::optional<pdf::CosObjectId> popup_id;
  friend bool operator==(const AnnotationInfo&, const AnnotationInfo&) = default;
};

}  // namespace varnosta::annot
