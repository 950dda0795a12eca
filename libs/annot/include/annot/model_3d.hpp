#pragma once

#include "annot/annotation_error.hpp"
#include "annot/comment_record.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// 3D models (U3D, PRC) as 3D annotations with a poster appearance, and the
// version and extension entries of the catalog they need.
namespace varnosta::annot {

inline constexpr std::uint64_t model_3d_size_limit = 268435456;

enum class ModelFormat : std::uint8_t { U3D, PRC };

// The picture a viewer shows until the model is activated.
struct PosterPicture {
  pdf::CosObjectId picture{};
  double width = 0;   // the picture's own size, for kind 0
  double height = 0;
  std::array<double, 4> place{};  // two opposite corners in page space
  std::uint8_t kind = 2;          // 1 an image, 0 a natural-size picture, 2 none
};

struct Model3dSpec {
  std::array<double, 4> rect{};  // two opposite corners
  pdf::SharedBuffer model;
  std::string contents;
  std::uint64_t page = 0;
  PosterPicture poster;
  std::uint8_t activation = 0;  // 0 XA (explicitly), 1 PO (page opens), 2 PV (page visible)
};

// "U3D" and a zero byte, or "PRC"; otherwise the not-a-3D-model error.
std::expected<ModelFormat, AnnotationError> detect_3d_format(std::span<const std::uint8_t> bytes);

// Adds the 3D stream, the poster and the annotation; answers the
// annotation's position in the page's Annots.
std::expected<std::uint64_t, AnnotationError> add_3d_model(pdf::CosDocument& document, const Model3dSpec& spec,
                                                           const NewAnnotationMeta& meta);

// The poster Form XObject over the normalised rectangle drawing the
// picture as /Pic.
std::expected<pdf::CosStream, AnnotationError> poster_from_picture(const Rect& rect, const PosterPicture& picture);
// A light grey box with a border, captioned "3D model" when it fits.
pdf::CosStream default_poster(const Rect& rect);

// "sx 0 0 sy x y cm" placing a picture over the rectangle (x, y, w, h):
// stretched, or scaled by the picture's own size (none without one).
std::optional<std::string> placement_matrix(const Rect& xywh, bool stretch,
                                            std::optional<std::array<double, 2>> picture_size);
// Font resources of appearance streams; selector 0 is Helvetica as Helv.
pdf::CosDictionary standard_font_resources(std::uint8_t selector);

// Whether the header's or the catalog's version is at least `version`
// ("1.7"), compared on their first three bytes.
bool document_version_at_least(const pdf::CosDocument& document, std::string_view version);
// Sets the catalog's Version when the document is older.
std::expected<void, AnnotationError> raise_document_version(pdf::CosDocument& document, std::string_view version);
// Extensions << /ADBE << /BaseVersion /1.7 /ExtensionLevel 1 >> >>, unless
// a level above 0 is already declared.
std::expected<void, AnnotationError> declare_adobe_extension_level(pdf::CosDocument& document);

}  // namespace varnosta::annot
