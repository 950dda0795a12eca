#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/readers.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

// The layered appearance that signing software writes for signature
// widgets: the normal appearance invokes one frame form whose XObjects hold
// the layers n1 and n3 (and optionally n4). Validity marks are drawn only
// into appearances of this shape; anything else is left alone.
namespace varnosta::sign {

// Decoded content read when looking for the invoked forms.
inline constexpr std::uint64_t appearance_decode_limit = 1'048'576;
// Distinct XObject names accepted in one content stream.
inline constexpr std::size_t appearance_name_limit = 16;

struct AppearanceLayer {
  pdf::CosDictionary dictionary;
  pdf::SharedBytes data;  // still encoded
  // The BBox, normalised so that x0 <= x1 and y0 <= y1, in the layer's own
  // form space.
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
};

struct LayeredAppearance {
  pdf::CosStream appearance;
  pdf::CosDictionary appearance_xobjects;
  std::string frame_name;
  pdf::CosStream frame;
  pdf::CosDictionary frame_xobjects;
  AppearanceLayer n1;
  AppearanceLayer n3;
  std::optional<AppearanceLayer> n4;
  pdf::CosObjectId frame_id;
};

// Frame form object number to whether its content draws both n1 and n3;
// one per marking pass.
using FrameCheckCache = ObjectNumberMap<bool>;

std::optional<LayeredAppearance> read_layered_appearance(const pdf::CosDocument& document, pdf::CosObjectId appearance,
                                                         FrameCheckCache& frames);

// The XObject dictionary of a stream dictionary's Resources, resolved.
std::optional<pdf::CosDictionary> xobject_resources(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& dictionary);
// The names the stream's content invokes with Do; none when it cannot be
// decoded or names more than 16 distinct forms.
std::optional<std::set<std::string>> do_operand_names(const pdf::CosStream& stream);
bool is_form_xobject(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary);
std::optional<AppearanceLayer> read_appearance_layer(const pdf::CosDocument& document, const pdf::CosObject* value);

}  // namespace varnosta::sign
