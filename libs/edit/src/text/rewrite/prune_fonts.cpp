/*
 * Takes out of a page's resources what its content has stopped naming: property lists with an
 * ActualText, and the engine's own fallback fonts. Both prunings scan the page's present content
 * for names, rebuild the one resource category they thin, and hand a new resources dictionary to
 * set_object_entry. They report no failure and store nothing when the content can't be read in
 * full or no entry would go. The property pruning compares two moments, so the names in use must
 * be gathered with marked_content_property_names before the content is rewritten.
 */
#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "edit/content_core.hpp"
#include "edit/page_content.hpp"
#include "edit/paragraph_rewrite.hpp"
#include "edit/text_helpers.hpp"
#include "pdf/filters.hpp"

#include <algorithm>

#include <set>
#include <string>

namespace varnosta::edit {
namespace {

// Selecting a font counts as using it, whether or not text is shown afterwards, so doubt keeps a
// font. Names are added to what the set already holds, which lets one set gather several streams.
void collect_used_fonts(std::span<const std::uint8_t> data, std::set<std::string>& used) {
  for (const content::ContentOperation& op : content::parse_content(data, {}).operations) {
    if (op.op != "Tf" || op.operands.empty()) continue;
    if (const pdf::CosName* name = op.operands.front().as_name()) used.insert(name->bytes);
  }
}

}  // namespace

std::set<std::string> marked_content_property_names(std::span<const content::ContentOperation> operations) {
  std::set<std::string> names;
  for (const content::ContentOperation& op : operations) {
    // The property list is the second operand, after the tag, and may be a name or a dictionary
    // written in place. A name such as P1 is a key of the Properties resource and is gathered; a
    // dictionary in place has no key and is passed over.
    if ((op.op != "BDC" && op.op != "DP") || op.operands.size() < 2) continue;
    if (const pdf::CosName* name = op.operands[1].as_name()) names.insert(name->bytes);
  }
  return names;
}

void prune_dropped_actual_texts(pdf::CosDocument& document, std::uint64_t page_index,
                                const std::set<std::string>& named_before) {
  auto page = page_for_edit(document, page_index);
  if (!page) return;
  // The holders are declared at this level because the pointers resolved below may refer into them
  // and are used down to the end.
  pdf::SharedObject resources_holder, properties_holder;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), resources_holder);
  if (resources == nullptr) return;
  const pdf::CosDictionary* properties =
      pdf::resolve_to_dictionary(document, resources->get("Properties"), properties_holder);
  if (properties == nullptr) return;
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return;
  const content::JoinedContent joined = read_content_parts(*parts);
  const content::ParsedContent parsed = content::parse_content(joined.bytes, joined.part_ends);
  // A skipped stretch could hold the one remaining use of a name, so nothing is removed on a
  // partial reading.
  if (parsed.skipped > 0) return;
  const std::set<std::string> named = marked_content_property_names(parsed.operations);
  pdf::CosDictionary kept;
  bool removed = false;
  for (const auto& entry : properties->entries()) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* value = pdf::resolve_to_dictionary(document, &entry.value, holder);
    // An entry goes when it was named before, is named no longer and carries an ActualText. One
    // that was already unnamed before the edit stays, as does one that doesn't resolve to a
    // dictionary.
    if (named_before.contains(entry.key) && !named.contains(entry.key) && value != nullptr &&
        value->get("ActualText") != nullptr) {
      removed = true;
      continue;
    }
    pdf::dict_set(kept, entry.key, pdf::clone_object(entry.value));
  }
  if (!removed) return;
  pdf::CosDictionary new_resources = pdf::clone_dict_entries(*resources);
  pdf::dict_set(new_resources, "Properties", pdf::CosObject::dictionary(std::move(kept)));
  (void)set_object_entry(document, page->id, new_resources);
}

// Changes a copy and then replaces the whole object, so an early error leaves the stored one
// untouched. The resources are written directly into this object, and a resources object it shared
// with other pages stays as it is.
std::expected<void, EditError> set_object_entry(pdf::CosDocument& document, pdf::CosObjectId id,
                                                const pdf::CosDictionary& resources) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  pdf::CosObject copy = pdf::clone_object(*object);
  pdf::CosDictionary* dict = copy.as_dictionary();
  // A stream object keeps its entries in the dictionary attached to it.
  if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
  if (dict == nullptr) return std::unexpected(EditError::from_pdf(pdf::PdfError::not_a_dictionary(id)));
  pdf::dict_set(*dict, "Resources", pdf::CosObject::dictionary(resources));
  if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy)); !replaced) {
    return std::unexpected(EditError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

void prune_fallback_fonts(pdf::CosDocument& document, std::uint64_t page_index) {
  auto page = page_for_edit(document, page_index);
  if (!page) return;
  pdf::SharedObject resources_holder, fonts_holder;
  const pdf::CosDictionary* resources =
      pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), resources_holder);
  if (resources == nullptr) return;
  const pdf::CosDictionary* fonts = pdf::resolve_to_dictionary(document, resources->get("Font"), fonts_holder);
  if (fonts == nullptr) return;
  std::vector<std::string> candidates;
  for (const auto& entry : fonts->entries()) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* font = pdf::resolve_to_dictionary(document, &entry.value, holder);
    if (font != nullptr && is_engine_fallback_font(*font)) candidates.push_back(entry.key);
  }
  if (candidates.empty()) return;
  std::set<std::string> used;
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return;
  for (const ContentPart& part : *parts) {
    // A font chosen in a part that can't be read would look unused, so one such part ends the
    // pruning.
    if (part.state == ContentPartState::Unreadable) return;
    collect_used_fonts(part.data, used);
  }
  pdf::SharedObject xobjects_holder;
  if (const pdf::CosDictionary* xobjects =
          pdf::resolve_to_dictionary(document, resources->get("XObject"), xobjects_holder)) {
    for (const auto& entry : xobjects->entries()) {
      const pdf::SharedObject form = pdf::resolve_object(document, entry.value);
      const pdf::CosStream* stream = form->as_stream();
      if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
      // A form without resources of its own looks its font names up in the page's, so its Tf
      // operators count as uses here. A form with its own resources names fonts from those
      // instead.
      if (stream->dict.get("Resources") != nullptr) continue;
      auto data = pdf::decode_stream_whole(*stream, 268435456);
      if (!data) return;
      collect_used_fonts(*data, used);
    }
  }
  pdf::CosDictionary kept;
  bool removed = false;
  for (const auto& entry : fonts->entries()) {
    if (std::find(candidates.begin(), candidates.end(), entry.key) != candidates.end() && !used.contains(entry.key)) {
      removed = true;
      continue;
    }
    pdf::dict_set(kept, entry.key, pdf::clone_object(entry.value));
  }
  if (!removed) return;
  pdf::CosDictionary new_resources = pdf::clone_dict_entries(*resources);
  pdf::dict_set(new_resources, "Font", pdf::CosObject::dictionary(std::move(kept)));
  (void)set_object_entry(document, page->id, new_resources);
}

}  // namespace varnosta::edit
