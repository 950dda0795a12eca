#pragma once

#include "edit/edit_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace varnosta::fonts {
struct PdfFont;
}

// What a font's encoding says about its text: whether it runs vertically,
// and the Unicode text of each code.
namespace varnosta::edit {

// Decoded bytes allowed for each CMap stream of a chain.
inline constexpr std::uint64_t cmap_decode_limit = 8388608;
// CMap streams examined in one chain.
inline constexpr std::uint32_t cmap_chain_limit = 8;

// True for vertical writing. Follows a composite font's Encoding through
// its CMap streams and their UseCMap links.
std::expected<bool, EditError> read_text_encoding(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& font);

// The ToUnicode text of a code (the later definition winning), else the
// font's own code map.
std::optional<std::string> unicode_text_for_code(const fonts::PdfFont& font, std::uint32_t code);

}  // namespace varnosta::edit
