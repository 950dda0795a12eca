#pragma once

#include "fonts/script_runs.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varnosta::fonts {

// The font files of Inter Regular and Inter SemiBold.
std::span<const std::uint8_t> inter_regular_data();
std::span<const std::uint8_t> inter_semibold_data();

// The faces of the build's font checkout; none, empty lists and empty text
// in a build without one.
std::optional<BuiltinFace> checkout_script_face(ShapingScript script);
// The four fallback slots: the Hebrew face, DejaVu Sans for symbols and the
// other scripts, the CJK (Japanese) face, Noto Sans Symbols 2.
std::array<std::optional<BuiltinFace>, 4> checkout_fallback_slots();
// Every face of the checkout, for the lookups by family.
std::vector<BuiltinFace> checkout_family_faces();
// The faces text extraction draws CJK fonts a document does not embed with.
std::vector<BuiltinFace> checkout_extraction_faces();
// The licences of the checkout's faces.
std::string_view checkout_licences();

}  // namespace varnosta::fonts
