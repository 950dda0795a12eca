/*
 * Edits the text properties of one structure element. Most of them go straight into the element's
 * dictionary, while Summary and Scope live in a table attribute dictionary under /A. For those two
 * the code reads the attribute entries, changes a copy and writes the whole list back, keeping an
 * array an array. The element, the text and the role are checked before the change is written.
 */
#include "a11y/tag_properties.hpp"

#include "a11y/figure_tags.hpp"
#include "a11y/object_edit.hpp"
#include "base/utf8.hpp"
#include "pdf/text_string.hpp"

#include <unicode/uchar.h>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// The text without Unicode white space at either end.
std::string trim_unicode_space(const std::string& text) {
  // Both are byte offsets: begin is the start of the first character that isn't white space, end
  // lies just past the last one. For two spaces, "a b" and a space they become 2 and 5, so the
  // space inside stays.
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) continue;
    if (!seen) begin = at;
    seen = true;
    end = pos;
  }
  return seen ? text.substr(begin, end - begin) : std::string();
}

// Bytes above 127 fail, so a tag type is plain ASCII. The message for InvalidTagType lists the
// same set.
bool is_tag_type_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '.' || c == '_' || c == '-';
}

std::string_view property_key(TagProperty property) {
  switch (property) {
    case TagProperty::Type:
      return "S";
    case TagProperty::Title:
      return "T";
    case TagProperty::ActualText:
      return "ActualText";
    case TagProperty::AlternateText:
      return "Alt";
    case TagProperty::Language:
      return "Lang";
    case TagProperty::Summary:
      return "Summary";
    case TagProperty::Scope:
      return "Scope";
  }
  return "S";
}

CosObject text_object(const std::string& text) { return CosObject(pdf::encode_text_string(text)); }

// Whether the dictionary holds the key with a value that is not null.
bool holds(const pdf::CosDocument& document, const CosDictionary& dict, std::string_view key) {
  const CosObject* value = dict.get(key);
  return value != nullptr && !pdf::resolve_object(document, *value)->is_null();
}

}  // namespace

// Goes ahead only for an element that load_figure_element accepts. Missing text, or text of white
// space alone, removes /Alt instead of storing an empty string.
std::expected<void, FigureTagError> set_alternate_text(pdf::CosDocument& document, CosObjectId element,
                                                       const std::optional<std::string>& text) {
  if (auto figure = load_figure_element(document, element); !figure) {
    return std::unexpected(std::move(figure.error()));
  }
  const std::string trimmed = text ? trim_unicode_space(*text) : std::string();
  auto changed = change_object(document, element, [&](CosDictionary& dict) {
    if (trimmed.empty()) {
      pdf::dict_remove(dict, "Alt");
    } else {
      pdf::dict_set(dict, "Alt", text_object(trimmed));
    }
  });
  if (!changed) return std::unexpected(FigureTagError::pdf_failure(std::move(changed.error())));
  return {};
}

// Drops attribute dictionaries that hold nothing but /O, or nothing at all, as an owner without
// attributes says nothing. Entries that come without a table dictionary are kept untouched.
TableAttributeEntries drop_owner_only_attributes(TableAttributeEntries entries) {
  TableAttributeEntries kept;
  for (auto& entry : entries) {
    if (entry.second) {
      bool other = false;
      for (const pdf::DictEntry& e : entry.second->entries()) other = other || e.key != "O";
      if (!other) continue;
    }
    kept.push_back(std::move(entry));
  }
  return kept;
}

// An empty list removes /A. A lone entry is stored bare only if it has no revision and /A wasn't
// an array before; a revision number needs the array, where it follows its attribute.
pdf::PdfResult<void> write_attribute_entries(pdf::CosDocument& document, CosObjectId element,
                                             const std::vector<AttributeEntry>& entries, bool was_array) {
  return change_object(document, element, [&](CosDictionary& dict) {
    if (entries.empty()) {
      pdf::dict_remove(dict, "A");
    } else if (entries.size() == 1 && !entries[0].revision && !was_array) {
      pdf::dict_set(dict, "A", pdf::clone_object(entries[0].attribute));
    } else {
      pdf::dict_set(dict, "A", CosObject::array(flatten_attribute_entries(entries)));
    }
  });
}

std::expected<void, TaggingError> set_table_summary_scope(pdf::CosDocument& document, CosObjectId element,
                                                          std::uint8_t code,
                                                          const std::optional<std::string>& text) {
  const auto refuse = [](TaggingErrorKind kind) { return std::unexpected(TaggingError::of(kind)); };
  const std::vector<StructElementRecord> records = collect_structure_elements(document);
  const StructElementRecord* record = nullptr;
  for (const StructElementRecord& r : records) {
    if (r.id == element) {
      record = &r;
      break;
    }
  }
  // The range check has to precede the cast below, and it relies on Scope being the last
  // enumerator.
  if (record == nullptr || code > static_cast<std::uint8_t>(TagProperty::Scope)) {
    return std::unexpected(TaggingError::not_reachable_tag(element));
  }
  const auto property = static_cast<TagProperty>(code);
  // Empty text counts as no text. It clears a property, except the type, which can't be left out.
  const bool given = text && !text->empty();
  if (given && text->size() > tag_property_text_limit) return refuse(TaggingErrorKind::TextTooLong);
  if (property == TagProperty::Type) {
    bool valid = given && text->size() <= tag_type_length_limit;
    for (std::size_t i = 0; valid && i < text->size(); ++i) {
      valid = is_tag_type_byte(static_cast<unsigned char>((*text)[i]));
    }
    if (!valid) return refuse(TaggingErrorKind::InvalidTagType);
  }
  const std::string key(property_key(property));
  // These keys sit in the element's own dictionary. The removal below can't hit the type, since a
  // missing type was refused above.
  if (property != TagProperty::Summary && property != TagProperty::Scope) {
    auto changed = change_object(document, element, [&](CosDictionary& dict) {
      if (!given) {
        pdf::dict_remove(dict, key);
      } else if (property == TagProperty::Type) {
        pdf::dict_set(dict, key, pdf::new_name_object(*text));
      } else {
        pdf::dict_set(dict, key, text_object(*text));
      }
    });
    if (!changed) return std::unexpected(TaggingError::pdf_failure(std::move(changed.error())));
    return {};
  }
  const auto root = find_struct_tree_root(document);
  const CosDictionary role_map = root ? struct_tree_role_map(document, *root) : CosDictionary{};
  const bool summary = property == TagProperty::Summary;
  // The role is looked up with the document's role map, which is empty when there is no tree root.
  // An element without a role is refused like one with the wrong role.
  const auto role = element_role(document, role_map, record->dict);
  if (!role || *role != (summary ? "Table" : "TH")) {
    return std::unexpected(summary ? TaggingError::not_applicable("summary", "Table")
                                   : TaggingError::not_applicable("scope", "TH"));
  }
  std::optional<CosObject> value;
  if (given) {
    if (summary) {
      value = text_object(*text);
    } else if (*text == "Row" || *text == "Column" || *text == "Both") {
      value = pdf::new_name_object(*text);
    } else {
      return refuse(TaggingErrorKind::InvalidScope);
    }
  }
  const pdf::SharedObject object = pdf::get_object(document, element.number, element.generation);
  const CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::unexpected(TaggingError::not_reachable_tag(element));
  auto [entries, was_array] = read_attribute_entries(document, *dict);
  TableAttributeEntries tables = table_attribute_dicts(document, entries);
  if (!value) {
    // If no table dictionary holds a value for the key, the function ends without writing.
    // Otherwise the key goes from all of them, not just the first, so that no second value comes
    // to light.
    bool any = false;
    for (const auto& entry : tables) any = any || (entry.second && holds(document, *entry.second, key));
    if (!any) return {};
    for (auto& [entry, table] : tables) {
      if (!table || !pdf::dict_find(*table, key)) continue;
      pdf::dict_remove(*table, key);
      // Only the first part of each pair is written back, so the edited table has to be copied
      // into it.
      entry.attribute = CosObject::dictionary(*table);
    }
    tables = drop_owner_only_attributes(std::move(tables));
  } else {
    // While nothing is found, chosen equals tables.size(), and both loops stop once it changes. A
    // dictionary already holding the key is preferred, then the first table dictionary, then a new
    // one. With three entries where only the last holds Scope, chosen becomes 2 and the second
    // loop doesn't run.
    std::size_t chosen = tables.size();
    for (std::size_t i = 0; i < tables.size() && chosen == tables.size(); ++i) {
      if (tables[i].second && holds(document, *tables[i].second, key)) chosen = i;
    }
    for (std::size_t i = 0; i < tables.size() && chosen == tables.size(); ++i) {
      if (tables[i].second) chosen = i;
    }
    if (chosen < tables.size()) {
      auto& [entry, table] = tables[chosen];
      pdf::dict_set(*table, key, std::move(*value));
      entry.attribute = CosObject::dictionary(*table);
    } else {
      CosDictionary fresh;
      pdf::dict_set(fresh, "O", pdf::new_name_object("Table"));
      pdf::dict_set(fresh, key, std::move(*value));
      tables.push_back({AttributeEntry{CosObject::dictionary(std::move(fresh)), std::nullopt}, std::nullopt});
    }
  }
  std::vector<AttributeEntry> written;
  written.reserve(tables.size());
  for (auto& entry : tables) written.push_back(std::move(entry.first));
  if (auto stored = write_attribute_entries(document, element, written, was_array); !stored) {
    return std::unexpected(TaggingError::pdf_failure(std::move(stored.error())));
  }
  return {};
}

}  // namespace varnosta::a11y
