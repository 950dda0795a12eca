/*
 * Decides whether a font program may be used for editing, then embeds an accepted one in a page.
 * The check gives no value for a font that passes and the refusal text otherwise. Loading runs
 * that check before it touches the document, adds the font to a copy of the page's font resources,
 * and stores the page with the changed copies in place. The caller gets back the resource name
 * under which the page content can select the font.
 */
#include "edit/font_asset_policy.hpp"

#include "base/utf8.hpp"
#include "edit/content_core.hpp"
#include "fonts/font_embedding.hpp"
#include "fonts/script_runs.hpp"
#include "fonts/sfnt_font.hpp"

#include <array>
#include <string_view>

namespace varnosta::edit {
namespace {

// These are matched as prefixes of the normalized family name, so they must be written in that
// form; one entry also covers longer names that begin with it.
constexpr std::array<std::string_view, 5> excluded_families = {"sourcehan", "sourceserif", "sourcesans",
                                                               "notosanscjk", "notoserifcjk"};
// The search is case-sensitive, which is why one licence is listed in two spellings.
constexpr std::array<std::string_view, 7> licence_phrases = {
    "SIL OPEN FONT", "SIL Open Font",     "Apache License",   "Ubuntu Font Licence",
    "Bitstream Vera", "MIT License", "GUST Font License"};

// The decodable strings of the name records with the id, in table order.
std::string joined_names(const fonts::SfntFont& font, std::uint16_t id) {
  // The strings are joined with no separator, and no matching record gives an empty string.
  std::string out;
  for (const fonts::NameRecord& record : font.name_records()) {
    if (record.name_id != id) continue;
    if (auto text = record.text()) out += *text;
  }
  return out;
}

// A copy of the dictionary the value resolves to; empty for anything else.
pdf::CosDictionary resolved_copy(const pdf::CosDocument& document, const pdf::CosObject* value) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, value, holder);
  return dict != nullptr ? pdf::clone_dict_entries(*dict) : pdf::CosDictionary{};
}

}  // namespace

std::optional<std::string> check_font_asset_policy(std::span<const std::uint8_t> bytes) {
  const auto family = fonts::font_family_name(bytes);
  // An unreadable family is reported by the loading itself.
  if (!family) return std::nullopt;
  const std::string key = fonts::normalize_font_name(family->first);
  // The family exclusion comes before the licence test, so a declared open licence doesn't lift
  // it.
  for (std::string_view prefix : excluded_families) {
    if (key.starts_with(prefix)) return "this font family is excluded by the project's asset policy";
  }
  const auto font = fonts::SfntFont::parse(bytes);
  if (!font) return font.error();
  if (base::ascii_lower(joined_names(*font, 0) + joined_names(*font, 8)).find("adobe") != std::string::npos) {
    return "Adobe-authored font assets are excluded by the project's asset policy";
  }
  // The editing fonts the engine rebuilds from a document's own glyphs
  // (fonte-do-documento) carry no licence record: their fixed name table
  // names them "Tolvanesk: …" instead. They draw the document's typeface
  // back into that document.
  if (joined_names(*font, 3).starts_with("Tolvanesk: ")) return std::nullopt;
  const std::string licence = joined_names(*font, 13);
  for (std::string_view phrase : licence_phrases) {
    if (licence.find(phrase) != std::string::npos) return std::nullopt;
  }
  return "select an openly licensed font whose name table declares its licence (OFL, Apache, Ubuntu, Bitstream "
         "Vera or MIT)";
}

std::expected<std::string, EditError> load_document_font(pdf::CosDocument& document, std::uint64_t page_index,
                                                         std::span<const std::uint8_t> bytes) {
  if (auto refusal = check_font_asset_policy(bytes)) return std::unexpected(EditError::with_message(*refusal));
  const auto family = fonts::font_family_name(bytes);
  // The policy check lets an unreadable family through, so this is where it becomes an error.
  if (!family) return std::unexpected(EditError::with_message(family.error()));
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  // Both dictionaries are copies that end up directly in the page, so a Resources object shared
  // with other pages keeps its own entries.
  pdf::CosDictionary resources = resolved_copy(document, page->dictionary.get("Resources"));
  pdf::CosDictionary font_resources = resolved_copy(document, resources.get("Font"));
  auto embedded = fonts::check_and_embed_font(document, font_resources, bytes, family->first);
  if (!embedded) return std::unexpected(EditError::with_message(std::move(embedded.error())));
  pdf::dict_set(resources, "Font", pdf::CosObject::dictionary(std::move(font_resources)));
  const pdf::SharedObject object = pdf::get_object(document, page->id.number, page->id.generation);
  pdf::CosObject copy = object ? pdf::clone_object(*object) : pdf::CosObject::null();
  // A missing object was turned into null above, so it fails here with the same error as one that
  // has no dictionary.
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
  if (dict == nullptr) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(page->id)));
  pdf::dict_set(*dict, "Resources", pdf::CosObject::dictionary(std::move(resources)));
  if (auto replaced = pdf::replace_object(document, page->id.number, page->id.generation, std::move(copy));
      !replaced) {
    return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
  }
  return std::move(*embedded);
}

}  // namespace varnosta::edit
