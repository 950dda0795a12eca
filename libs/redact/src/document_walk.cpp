#include "redact/document_walk.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"

#include <unordered_set>
#include <vector>

namespace varnosta::redact {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Places whose whole subtree, followed references included, is of the same
// kind.
bool sticky(DocumentPlace place) {
  return place == DocumentPlace::PieceInfo || place == DocumentPlace::Script ||
         place == DocumentPlace::EmbeddedFile || place == DocumentPlace::PageLabel ||
         place == DocumentPlace::Metadata;
}

bool is_field(const CosDictionary& d) { return d.get("FT") != nullptr || d.get("Parent") != nullptr; }
bool is_annotation(const CosDictionary& d) { return d.get("Subtype") != nullptr && d.get("Rect") != nullptr; }
bool is_page(const CosDictionary& d) {
  const CosObject* type = d.get("Type");
  return (type != nullptr && type->is_name("Page")) || d.get("MediaBox") != nullptr;
}
bool is_outline_item(const CosDictionary& d) {
  return d.get("Title") != nullptr && d.get("Parent") != nullptr;
}

// The kind of place a dictionary's entry leads to.
DocumentPlace entry_place(const CosDictionary& d, std::string_view key, DocumentPlace parent) {
  if (sticky(parent)) return parent;
  if (key == "PieceInfo") return DocumentPlace::PieceInfo;
  if (key == "JS") return DocumentPlace::Script;
  if (key == "EF" || key == "EmbeddedFiles" || key == "FS") return DocumentPlace::EmbeddedFile;
  if (key == "PageLabels") return DocumentPlace::PageLabel;
  if (key == "Metadata") return DocumentPlace::Metadata;
  if (key == "URI") return DocumentPlace::LinkUri;
  if (key == "Opt") return DocumentPlace::FieldOption;
  if (key == "Alt" || key == "ActualText" || key == "E") return DocumentPlace::AlternateText;
  if ((key == "V" || key == "DV") && is_field(d)) return DocumentPlace::FieldValue;
  if (key == "Contents" && is_page(d)) return DocumentPlace::PageContent;
  if ((key == "Contents" || key == "T" || key == "Subj" || key == "RC") && is_annotation(d)) {
    return DocumentPlace::Annotation;
  }
  if (key == "Title" && is_outline_item(d)) return DocumentPlace::Outline;
  if (key == "Dests") return DocumentPlace::NamedDestination;
  return DocumentPlace::Other;
}

// Streams that hold pictures or font programs: their bytes are no text.
bool skipped_stream(const CosDictionary& d, std::string_view key) {
  if (key == "FontFile" || key == "FontFile2" || key == "FontFile3" || key == "Thumb") return true;
  const CosObject* subtype = d.get("Subtype");
  if (subtype != nullptr && (subtype->is_name("Image") || subtype->is_name("Type1C") ||
                             subtype->is_name("CIDFontType0C") || subtype->is_name("OpenType"))) {
    return true;
  }
  // An ICC profile.
  return d.get("N") != nullptr && d.get("Type") == nullptr && subtype == nullptr && d.get("Alternate") != nullptr;
}

struct Item {
  pdf::SharedObject keeper;  // keeps `value` alive
  const CosObject* value = nullptr;
  DocumentPlace place = DocumentPlace::Other;
  CosObjectId holder;
  std::uint32_t depth = 0;
  std::string_view key;
  // The strings at even places of this array are the names of a name tree.
  bool name_tree_names = false;
};

}  // namespace

DocumentWalkResult walk_document_texts(const pdf::CosDocument& document, const DocumentWalkLimits& limits,
                                       const DocumentTextVisitor& visit) {
  DocumentWalkResult result;
  std::unordered_set<std::uint32_t> visited;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  budget.remaining = std::min(budget.remaining, limits.total_bytes);
  std::vector<Item> stack;
  const auto push_root = [&](std::string_view key, DocumentPlace place) {
    if (const CosObject* v = document.trailer().get(key)) {
      auto keeper = std::make_shared<const CosObject>(*v);
      stack.push_back(Item{keeper, keeper.get(), place, CosObjectId{}, 0, key, false});
    }
  };
  push_root("Info", DocumentPlace::Metadata);
  push_root("Root", DocumentPlace::Other);
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const CosObject& v = *item.value;
    if (const CosObjectId* ref = v.as_reference()) {
      if (!visited.insert(ref->number).second) continue;
      if (++result.objects > limits.max_objects) {
        result.incomplete = true;
        break;
      }
      pdf::SharedObject loaded = pdf::get_object(document, ref->number, ref->generation);
      if (!loaded || loaded->is_null()) continue;
      const CosObject* target = loaded.get();
      // A referenced object keeps the kind of the place that named it: the
      // kinds of places are given by the keys that lead to them.
      stack.push_back(Item{std::move(loaded), target, item.place, *ref, 0, item.key, false});
      continue;
    }
    if (item.depth > limits.max_nesting) {
      result.incomplete = true;
      continue;
    }
    if (const pdf::CosString* s = v.as_string()) {
      visit(item.place, s->bytes, item.holder, false);
      continue;
    }
    if (const pdf::CosArray* a = v.as_array()) {
      const bool names = item.key == "Names" || item.name_tree_names;
      for (std::size_t i = a->size(); i-- > 0;) {
        DocumentPlace place = item.place;
        // In a name tree the names are strings at even places, the values
        // after them; a destination's value is no name.
        if (names && item.key == "Names" && i % 2 == 1 && place == DocumentPlace::NamedDestination) {
          place = DocumentPlace::Other;
        }
        stack.push_back(Item{item.keeper, &(*a)[i], place, item.holder, item.depth + 1, item.key, false});
      }
      continue;
    }
    const CosDictionary* d = v.dictionary_or_stream_dict();
    if (d == nullptr) continue;
    if (const pdf::CosStream* stream = v.as_stream()) {
      if (!skipped_stream(*d, item.key)) {
        DocumentPlace place = item.place;
        const CosObject* subtype = d->get("Subtype");
        if (subtype != nullptr && subtype->is_name("Form")) place = DocumentPlace::PageContent;
        const CosObject* type = d->get("Type");
        if (type != nullptr && type->is_name("EmbeddedFile")) place = DocumentPlace::EmbeddedFile;
        if (type != nullptr && type->is_name("Metadata")) place = DocumentPlace::Metadata;
        auto decoded = pdf::decode_stream_capped(budget, document, *stream, limits.stream_bytes);
        if (decoded) {
          const auto& bytes = decoded->data;
          visit(place, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), item.holder,
                true);
        } else {
          result.incomplete = true;
        }
      }
    }
    // Inside the Dests name tree the names are the texts of the place.
    for (const pdf::DictEntry& e : d->entries()) {
      DocumentPlace place = entry_place(*d, e.key, item.place);
      if (item.place == DocumentPlace::NamedDestination && e.key != "Names" && e.key != "Kids") {
        place = DocumentPlace::Other;
      }
      if (item.place == DocumentPlace::NamedDestination && (e.key == "Names" || e.key == "Kids")) {
        place = DocumentPlace::NamedDestination;
      }
      if (e.key == "Thumb") continue;
      stack.push_back(Item{item.keeper, &e.value, place, item.holder, item.depth + 1, e.key, false});
    }
  }
  return result;
}

}  // namespace varnosta::redact
