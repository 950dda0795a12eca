#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnosta::fonts {
struct PdfFont;
}

// Fonts that replacement text may be written in besides its run's own: the
// full programs of document fonts embedded again, each once per styled text.
namespace varnosta::edit {

// The fonts one styled text embeds: the Font resource dictionary they go
// into, the loaded font of each resource name embedded so far, and the
// resource name embedded for each of the caller's keys.
struct ReplacementFontState {
  pdf::CosDocument* document = nullptr;
  pdf::CosDictionary* font_resources = nullptr;
  std::map<std::string, std::shared_ptr<const fonts::PdfFont>> fonts;
  std::map<std::string, std::string> keys;
};

// Six capitals A to Z and a plus sign at the start (ABCDEF+Garamond).
bool has_subset_tag(std::string_view name);

// Every character, spaces included, has a code in the font.
bool font_encodes_text(const fonts::PdfFont& font, std::string_view text);
// Every piece between U+0020 spaces (empty pieces included) has codes; the
// spaces need none.
bool font_encodes_words(const fonts::PdfFont& font, std::string_view text);

// The embedded program of the resource's font when it may be embedded
// again; none otherwise (load_full_source_program). A subset's program is
// given too: what it draws of a text is what `font_draws_text` finds in
// the program itself, whatever the subset tag says.
std::optional<pdf::ByteBuffer> reusable_document_font_program(const pdf::CosDocument& document,
                                                              const pdf::CosDictionary& font_resources,
                                                              std::string_view resource);

// The resource name of the key's font, embedded on the key's first use
// (embed_replacement_font); `lost_message` when the new entry cannot be
// found again.
std::expected<std::string, std::string> embed_replacement_font_once(ReplacementFontState& state,
                                                                    std::string_view key,
                                                                    std::span<const std::uint8_t> program,
                                                                    std::string_view face,
                                                                    std::string_view lost_message);

// "builtin:thai" with the fewest underscores that no entry of the
// dictionary uses (builtin_thai_key).
std::string unique_builtin_thai_key(const pdf::CosDictionary& dictionary);

}  // namespace varnosta::edit
