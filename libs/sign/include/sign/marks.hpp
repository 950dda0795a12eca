#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/label_text.hpp"
#include "sign/layered_appearance.hpp"
#include "sign/readers.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Validity marks: a coloured icon in a signature's validity layer and a
// one-line label in its text layer, drawn into new layer, frame and
// appearance objects of a working copy of the document; the widget's AP N
// is pointed at the new appearance and nothing else existing changes.
namespace varnosta::sign {

// The statuses a mark shows, as `ValidationStatus` numbers them.
inline constexpr std::uint8_t mark_valid = 0;
inline constexpr std::uint8_t mark_unknown = 1;
inline constexpr std::uint8_t mark_invalid = 2;

enum class LabelFontKind : std::uint8_t { Standard, Inter, Face };

// What one marking pass shares between its widgets.
struct MarkContext {
  std::array<std::string, 3> labels = {std::string(default_labels[0]), std::string(default_labels[1]),
                                       std::string(default_labels[2])};
  LabelFontKind label_font = LabelFontKind::Standard;
  // The font program of the Face way, and whether its script is Arabic.
  std::vector<std::uint8_t> face;
  bool face_is_arabic = false;
  FrameCheckCache frame_checks;
  // Per object number, per status: the new appearance (none for a recorded
  // failure) and the new frame form.
  ObjectNumberMap<std::array<std::optional<std::optional<std::uint32_t>>, 3>> appearances;
  ObjectNumberMap<std::array<std::optional<std::uint32_t>, 3>> frames;
  std::array<std::optional<InterLabel>, 3> inter_labels;
};

// The icon of a status fitted into a layer box; none when it cannot fit.
std::optional<pdf::ByteBuffer> validity_icon_content(std::uint8_t status, const AppearanceLayer& layer);

// The dictionary of a new layer form: Type, Subtype, BBox and Matrix
// (resolved, deep copies), OC as it stands, and `resources`.
pdf::CosDictionary layer_form_dictionary(const pdf::CosDocument& document, const pdf::CosDictionary& old_layer,
                                         pdf::CosDictionary resources);

// Draws the mark of `status` (0 to 2) into the widget's appearance; whether
// the widget now shows a mark.
bool draw_signature_mark(pdf::CosDocument& document, std::uint32_t widget_number, const pdf::CosDictionary& widget,
                         std::uint8_t status, MarkContext& context);

}  // namespace varnosta::sign
