/*
 * Helps to choose and embed the fonts that draw replacement text. The first functions judge a font
 * already in the document: whether its name marks a subset, whether it can encode a text, and
 * whether its embedded program can be used again. The embedding function then adds a program once
 * per key and records its resource name and loaded font in the shared state.
 */
#include "edit/replacement_fonts.hpp"

#include "fonts/font_embedding.hpp"
#include "fonts/font_program.hpp"
#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"

#include <algorithm>

namespace varnosta::edit {

// The form is six capital letters and a plus sign, as in "ABCDEF+Name"; the length test makes
// reading index 6 valid.
bool has_subset_tag(std::string_view name) {
  if (name.size() < 7 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool font_encodes_text(const fonts::PdfFont& font, std::string_view text) {
  return fonts::encode_text_for_font(font, text).has_value();
}

// Spaces are left out of the test, so a font that can't encode a space still passes. Text that is
// empty or all spaces gives true.
bool font_encodes_words(const fonts::PdfFont& font, std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t space = text.find(' ', start);
    // For "ab  cd" the words are "ab", an empty one that is skipped, and "cd".
    const std::string_view word = text.substr(start, space == std::string_view::npos ? text.npos : space - start);
    if (!word.empty() && !fonts::encode_text_for_font(font, word)) return false;
    if (space == std::string_view::npos) return true;
    start = space + 1;
  }
}

std::optional<pdf::ByteBuffer> reusable_document_font_program(const pdf::CosDocument& document,
                                                              const pdf::CosDictionary& font_resources,
                                                              std::string_view resource) {
  const pdf::CosObject* entry = font_resources.get(resource);
  if (entry == nullptr) return std::nullopt;
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, entry, holder);
  if (dict == nullptr) return std::nullopt;
  auto program = fonts::load_embedded_font_program(document, *dict);
  // A value from the embedding check is a reason to reject the program.
  if (!program || fonts::check_font_for_embedding(*program)) return std::nullopt;
  return program;
}

std::expected<std::string, std::string> embed_replacement_font_once(ReplacementFontState& state,
                                                                    std::string_view key,
                                                                    std::span<const std::uint8_t> program,
                                                                    std::string_view face,
                                                                    std::string_view lost_message) {
  // The lookup comes before the null checks, so a key embedded earlier is answered even when the
  // state has no document.
  if (const auto found = state.keys.find(std::string(key)); found != state.keys.end()) return found->second;
  if (state.document == nullptr || state.font_resources == nullptr) return std::unexpected(std::string(lost_message));
  auto name = fonts::check_and_embed_font(*state.document, *state.font_resources, program, face);
  if (!name) return std::unexpected(std::move(name.error()));
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict =
      pdf::resolve_to_dictionary(*state.document, state.font_resources->get(*name), holder);
  if (dict == nullptr) return std::unexpected(std::string(lost_message));
  // The key is recorded last, so a key found in the map has its loaded font beside it, and a
  // failed attempt leaves no key behind.
  state.fonts[*name] = std::make_shared<const fonts::PdfFont>(fonts::load_pdf_font(*state.document, *dict));
  state.keys[std::string(key)] = *name;
  return std::move(*name);
}

// Underscores are added until the key is free: "builtin:thai", then "builtin:thai_". The key isn't
// reserved, so a second call before it is added gives the same one.
std::string unique_builtin_thai_key(const pdf::CosDictionary& dictionary) {
  std::string key = "builtin:thai";
  while (dictionary.get(key) != nullptr) key.push_back('_');
  return key;
}

}  // namespace varnosta::edit
