#include "redact/remaining_words.hpp"

#include "annot/comment_ties.hpp"
#include "base/percent.hpp"
#include "base/script_escapes.hpp"
#include "base/utf8.hpp"
#include "content/pages.hpp"
#include "edit/page_text.hpp"
#include "fonts/font_inspection.hpp"
#include "fonts/sfnt_font.hpp"
#include "fonts/type1_program.hpp"
#include "cos_helpers.hpp"
#include "document_changes.hpp"
#include "image-codecs/image_metadata.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/cleanup.hpp"
#include "redact/document_walk.hpp"
#include "redact/font_maps.hpp"
#include "redact/marks.hpp"
#include "redact/metadata.hpp"
#include "redact/page_tree.hpp"
#include "redact/profile_texts.hpp"
#include "redact/rich_text_cut.hpp"
#include "redact/shown_glyphs.hpp"

#include "page_threads.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace varnosta::redact {
namespace {

constexpr std::size_t walk_limit = 100000;
constexpr std::size_t tree_depth_limit = 32;
constexpr std::size_t nesting_limit = 64;

constexpr std::array<std::string_view, 14> name_map_keys = {
    "Font", "XObject", "ExtGState", "ColorSpace", "Pattern", "Shading", "Properties",
    "CharProcs", "Dests", "RoleMap", "ClassMap", "Colorants", "Schema", "PieceInfo"};

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

// Text without control characters but white space.
bool plain_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') || b == 0x7f;
  });
}

const pdf::CosDictionary* catalog_of(const pdf::CosDocument& document, pdf::SharedObject& holder) {
  return pdf::resolve_to_dictionary(document, document.trailer().get("Root"), holder);
}

std::uint64_t outline_titles(const pdf::CosDocument& document, RedactedWordMatcher& matcher) {
  pdf::SharedObject catalog_holder;
  const pdf::CosDictionary* catalog = catalog_of(document, catalog_holder);
  if (catalog == nullptr) return 0;
  pdf::SharedObject outlines_holder;
  const pdf::CosDictionary* outlines = pdf::resolve_to_dictionary(document, catalog->get("Outlines"), outlines_holder);
  if (outlines == nullptr || outlines->get("First") == nullptr) return 0;
  std::uint64_t count = 0;
  std::vector<pdf::CosObject> stack = {*outlines->get("First")};
  annot::ObjectIdSet visited;
  std::size_t examined = 0;
  while (!stack.empty()) {
    const pdf::CosObject item = std::move(stack.back());
    stack.pop_back();
    if (const pdf::CosObjectId* ref = item.as_reference(); ref != nullptr && !visited.insert(*ref).second) continue;
    pdf::SharedObject holder;
    const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &item, holder);
    if (dict == nullptr) continue;
    if (++examined > walk_limit) return count + 1;
    if (text_object_matches(document, matcher, dict->get("Title"))) ++count;
    if (const pdf::CosObject* next = dict->get("Next")) stack.push_back(*next);
    if (const pdf::CosObject* first = dict->get("First")) stack.push_back(*first);
  }
  return count;
}

// The number of the object that holds `value`: its own where it is a
// reference, else that of the object it stands in.
std::uint32_t holder_number(const pdf::CosObject& value, std::uint32_t container) {
  const pdf::CosObjectId* ref = value.as_reference();
  return ref != nullptr ? ref->number : container;
}

// The attachments' names and descriptions that hold the words: the names
// of the EmbeddedFiles tree and its file specifications, and the file
// specifications of the attachment annotations the pages list. `read` gets
// the objects whose names were read here: the tree's nodes, the
// specifications and the annotations that hold them.
std::uint64_t attachments(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                          const std::vector<content::PageEntry>& pages,
                          std::unordered_set<std::uint32_t>& read) {
  std::uint64_t count = 0;
  pdf::SharedObject catalog_holder;
  const pdf::CosDictionary* catalog = catalog_of(document, catalog_holder);
  const pdf::CosObject* root = document.trailer().get("Root");
  const std::uint32_t catalog_number = root != nullptr ? holder_number(*root, 0) : 0;
  pdf::SharedObject names_holder;
  const pdf::CosDictionary* names =
      catalog == nullptr ? nullptr : pdf::resolve_to_dictionary(document, catalog->get("Names"), names_holder);
  if (names != nullptr && names->get("EmbeddedFiles") != nullptr) {
    const std::uint32_t names_number = holder_number(*catalog->get("Names"), catalog_number);
    struct Node {
      pdf::CosObject value;
      std::size_t depth;
      std::uint32_t container;
    };
    std::vector<Node> stack = {{*names->get("EmbeddedFiles"), 0, names_number}};
    annot::ObjectIdSet visited;
    std::size_t examined = 0;
    // A node's limits repeat the first and last names under it: they count
    // where no name does (limits a rename left behind).
    const std::uint64_t before = count;
    std::uint64_t limits = 0;
    while (!stack.empty()) {
      auto [node, depth, container] = std::move(stack.back());
      stack.pop_back();
      if (const pdf::CosObjectId* ref = node.as_reference(); ref != nullptr && !visited.insert(*ref).second) continue;
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &node, holder);
      if (dict == nullptr) continue;
      if (++examined > walk_limit || depth > tree_depth_limit) {
        ++count;
        break;
      }
      const std::uint32_t node_number = holder_number(node, container);
      read.insert(node_number);
      if (const pdf::CosObject* list = dict->get("Names")) {
        const std::uint32_t list_number = holder_number(*list, node_number);
        read.insert(list_number);
        const pdf::SharedObject resolved = pdf::resolve_object(document, *list);
        if (const pdf::CosArray* entries = resolved->as_array()) {
          for (std::size_t i = 0; i < entries->size(); i += 2) {
            const pdf::CosObject* spec = i + 1 < entries->size() ? &(*entries)[i + 1] : nullptr;
            if (spec != nullptr) read.insert(holder_number(*spec, list_number));
            if (text_object_matches(document, matcher, &(*entries)[i]) || file_spec_matches(document, matcher, spec)) {
              ++count;
            }
          }
        }
      }
      if (const pdf::CosObject* range = dict->get("Limits")) {
        read.insert(holder_number(*range, node_number));
        const pdf::SharedObject resolved = pdf::resolve_object(document, *range);
        if (const pdf::CosArray* ends = resolved->as_array()) {
          if (std::any_of(ends->begin(), ends->end(), [&](const pdf::CosObject& end) {
                return text_object_matches(document, matcher, &end);
              })) {
            ++limits;
          }
        }
      }
      if (const pdf::CosObject* kids = dict->get("Kids")) {
        const std::uint32_t kids_number = holder_number(*kids, node_number);
        const pdf::SharedObject resolved = pdf::resolve_object(document, *kids);
        if (const pdf::CosArray* entries = resolved->as_array()) {
          for (const pdf::CosObject& kid : *entries)
            stack.push_back(Node{kid, depth + 1, kids_number});
        }
      }
    }
    if (count == before) count += limits;
  }
  for (const content::PageEntry& page : pages) {
    for (const pdf::CosObject& entry : read_page_annots(document, page.dictionary)) {
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &entry, holder);
      if (dict == nullptr || dict->get("Subtype") == nullptr || !dict->get("Subtype")->is_name("FileAttachment")) {
        continue;
      }
      if (const pdf::CosObject* spec = dict->get("FS")) {
        read.insert(holder_number(*spec, holder_number(entry, page.id.number)));
      }
      if (file_spec_matches(document, matcher, dict->get("FS"))) ++count;
    }
  }
  return count;
}

// RC as text: a string, or a stream with at most one filter holding UTF-8.
std::optional<std::string> rich_text(const pdf::CosDocument& document, const pdf::CosObject& value, bool& unreadable) {
  const pdf::SharedObject resolved = pdf::resolve_object(document, value);
  if (const pdf::CosString* s = resolved->as_string()) return decode_pdf_text_string(s->bytes);
  if (resolved->as_stream() == nullptr) return std::nullopt;
  // A stream is read as XMP text is.
  std::optional<std::string> text = read_xmp_text(document, value);
  if (!text) unreadable = true;
  return text;
}

// The texts of the annotations the pages list. `seen` gets every object
// that holds them: the annotations, the pages and their Annots arrays.
std::uint64_t annotation_texts(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                               const std::vector<content::PageEntry>& pages, annot::ObjectIdSet& seen) {
  std::uint64_t count = 0;
  for (const content::PageEntry& page : pages) {
    seen.insert(page.id);
    if (const pdf::CosObject* annots = page.dictionary.get("Annots")) {
      if (const pdf::CosObjectId* ref = annots->as_reference()) seen.insert(*ref);
    }
    for (const pdf::CosObject& entry : read_page_annots(document, page.dictionary)) {
      if (const pdf::CosObjectId* ref = entry.as_reference(); ref != nullptr && !seen.insert(*ref).second) continue;
      pdf::SharedObject holder;
      const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, &entry, holder);
      if (dict == nullptr) continue;
      const pdf::CosObject* subtype = dict->get("Subtype");
      // A pop-up's own texts are read as its note's: a viewer lists them
      // where the note's pop-up holds none.
      if (subtype != nullptr && subtype->is_name("Widget")) continue;
      if (const pdf::CosObject* rc = dict->get("RC")) {
        bool unreadable = false;
        const std::optional<std::string> text = rich_text(document, *rc, unreadable);
        if (unreadable) {
          ++count;
          continue;
        }
        if (text) {
          std::string joined;
          for (const std::string& piece : xml_text_pieces(*text)) {
            if (!joined.empty()) joined.push_back(' ');
            joined += piece;
          }
          if (!blank(joined) && term_matches(matcher, joined)) {
            ++count;
            continue;
          }
        }
      }
      // NM, the comment's own name, is listed with it by readers.
      for (const char* key : {"Contents", "T", "Subj", "NM"}) {
        if (text_object_matches(document, matcher, dict->get(key))) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

// The Metadata values inside one object's value, references not followed,
// each with whether it sits in the object's top-level dictionary.
void collect_metadata_values(const pdf::CosObject& value, std::vector<std::pair<pdf::CosObject, bool>>& out) {
  std::vector<std::pair<const pdf::CosObject*, std::size_t>> stack = {{&value, 0}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (depth > nesting_limit) continue;
    if (const pdf::CosArray* a = v->as_array()) {
      for (const pdf::CosObject& e : *a) stack.emplace_back(&e, depth + 1);
    } else if (const pdf::CosDictionary* d = v->dictionary_or_stream_dict()) {
      if (const pdf::CosObject* m = d->get("Metadata")) out.emplace_back(*m, depth == 0);
      for (const pdf::DictEntry& e : d->entries()) {
        if (e.key != "Metadata") stack.emplace_back(&e.value, depth + 1);
      }
    }
  }
}

std::uint64_t other_metadata(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                             const std::vector<content::PageEntry>& pages) {
  const std::vector<std::string> wanted = {"Metadata"};
  const auto search = search_document_keys(document, wanted);
  if (!search) return 1;
  annot::ObjectIdSet top_holders;
  if (const pdf::CosObject* root = document.trailer().get("Root"); root != nullptr && root->as_reference()) {
    top_holders.insert(*root->as_reference());
  }
  for (const content::PageEntry& page : pages) top_holders.insert(page.id);
  annot::ObjectIdSet seen;
  std::uint64_t count = 0;
  for (const KeyHolder& holder : search->holders) {
    const pdf::SharedObject object = pdf::get_object(document, holder.id.number, holder.id.generation);
    std::vector<std::pair<pdf::CosObject, bool>> values;
    collect_metadata_values(*object, values);
    for (const auto& [value, top] : values) {
      if (top && top_holders.contains(holder.id)) continue;
      if (const pdf::CosObjectId* ref = value.as_reference(); ref != nullptr && !seen.insert(*ref).second) continue;
      const pdf::SharedObject resolved = pdf::resolve_object(document, value);
      if (resolved->as_stream() == nullptr) continue;
      if (metadata_has_redacted_words(document, value, matcher)) ++count;
    }
  }
  return count;
}


// The raw scan: every string and every decodable stream that is not a
// picture or a font program, the names a writer makes up (fonts' names,
// structure classes and types) and the name tables of TrueType and OpenType
// programs, reached from the trailer's Root and Info, with the kind of place
// that named it. It sees what a byte search of the decoded
// file sees; the shared document walk names the places a person knows, and
// this scan finds page content and whatever else holds the words.
enum class RawPlace : std::uint8_t {
  PageContent,
  Annotation,
  FieldValue,
  FieldName,  // a field's partial name, tooltip or export name: shown by readers' form lists
  FieldOption,
  LinkUri,
  Script,
  PageLabel,
  NamedDestination,
  AlternateText,
  PieceInfo,
  EmbeddedFile,
  AttachmentName,  // an attachment's file name or description, or a name of the tree of attachments
  RelatedFile,  // a file specification's related files (RF), which no reader of attachments opens
  Outline,
  Metadata,
  Information,  // the document information dictionary and whatever it leads to
  Other,
};

struct RawScanLimits {
  std::uint64_t max_objects = 1000000;
  std::uint64_t max_nesting = 64;
  std::uint64_t stream_bytes = 1 << 26;
  std::uint64_t total_bytes = 1 << 30;
};

struct RawScanResult {
  bool incomplete = false;
  std::uint64_t objects = 0;
  // The streams that could not be decoded (a filter not known, broken
  // data): what they say was not searched.
  std::unordered_set<std::uint32_t> unreadable;
};

// Whether a decoding that failed met data it cannot read rather than a
// limit: the budget refused no stream (it counts each one it refuses) and
// the stream was not charged its whole cap (what a stream that decodes past
// its cap is charged).
bool failed_on_data(const pdf::DecodeBudget& budget, std::uint64_t refused_before,
                    std::uint64_t remaining_before, std::uint64_t cap) {
  return budget.refused == refused_before && remaining_before - budget.remaining < cap;
}

using RawTextVisitor =
    std::function<void(RawPlace place, std::string_view text, pdf::CosObjectId holder, bool stream)>;

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

// Places whose whole subtree, followed references included, is of the same
// kind.
bool sticky(RawPlace place) {
  return place == RawPlace::PieceInfo || place == RawPlace::Script ||
         place == RawPlace::EmbeddedFile || place == RawPlace::RelatedFile ||
         place == RawPlace::PageLabel || place == RawPlace::Metadata ||
         place == RawPlace::Information;
}

// A pop-up's Parent is the annotation it belongs to, not a field.
bool is_field(const CosDictionary& d) {
  return d.get("FT") != nullptr || (d.get("Parent") != nullptr && pdf::dict_get_name(d, "Subtype") != "Popup");
}
bool is_annotation(const CosDictionary& d) { return d.get("Subtype") != nullptr && d.get("Rect") != nullptr; }
bool is_page(const CosDictionary& d) {
  const CosObject* type = d.get("Type");
  return (type != nullptr && type->is_name("Page")) || d.get("MediaBox") != nullptr;
}
bool is_outline_item(const CosDictionary& d) {
  return d.get("Title") != nullptr && d.get("Parent") != nullptr;
}

bool is_file_spec(const CosDictionary& d) {
  const CosObject* type = d.get("Type");
  return (type != nullptr && type->is_name("Filespec")) || d.get("EF") != nullptr;
}

// The kind of place a dictionary's entry leads to.
RawPlace entry_place(const CosDictionary& d, std::string_view key, RawPlace parent) {
  // In the tree of attachments and the file specifications it and the
  // attachment annotations give, the file names, descriptions and the
  // tree's names are read with the attachments and the files' data by the
  // document walk; whatever else they hold (a portfolio's item data, the
  // file's parameters, the related files) is read here.
  if (parent == RawPlace::EmbeddedFile || parent == RawPlace::AttachmentName) {
    if (key == "RF") return RawPlace::RelatedFile;
    // What a tree's names array or an annotation's FS leads to is a file
    // specification.
    const bool spec = parent == RawPlace::AttachmentName || is_file_spec(d);
    if (spec && (key == "F" || key == "UF" || key == "Desc")) return RawPlace::AttachmentName;
    if (!spec && (key == "Names" || key == "Limits")) return RawPlace::AttachmentName;
    return RawPlace::EmbeddedFile;
  }
  if (sticky(parent)) return parent;
  if (key == "PieceInfo") return RawPlace::PieceInfo;
  if (key == "JS") return RawPlace::Script;
  if (key == "EF" || key == "EmbeddedFiles") return RawPlace::EmbeddedFile;
  if (key == "FS") return RawPlace::AttachmentName;
  if (key == "PageLabels") return RawPlace::PageLabel;
  if (key == "Metadata") return RawPlace::Metadata;
  if (key == "URI") return RawPlace::LinkUri;
  if (key == "Opt") return RawPlace::FieldOption;
  if (key == "Alt" || key == "ActualText" || key == "E") return RawPlace::AlternateText;
  if ((key == "V" || key == "DV") && is_field(d)) return RawPlace::FieldValue;
  if ((key == "T" || key == "TU" || key == "TM") && is_field(d)) return RawPlace::FieldName;
  if (key == "Contents" && is_page(d)) return RawPlace::PageContent;
  if ((key == "Contents" || key == "T" || key == "Subj" || key == "RC" || key == "NM") &&
      is_annotation(d)) {
    return RawPlace::Annotation;
  }
  if (key == "Title" && is_outline_item(d)) return RawPlace::Outline;
  if (key == "Dests") return RawPlace::NamedDestination;
  return RawPlace::Other;
}

// An ICC profile.
bool icc_profile(const CosDictionary& d) {
  return d.get("N") != nullptr && d.get("Type") == nullptr && d.get("Subtype") == nullptr &&
         d.get("Alternate") != nullptr;
}

// Streams that hold pictures, font programs or colour profiles: their
// bytes are no text.
bool skipped_stream(const CosDictionary& d, std::string_view key) {
  if (key == "FontFile" || key == "FontFile2" || key == "FontFile3" || key == "Thumb") return true;
  const CosObject* subtype = d.get("Subtype");
  if (subtype != nullptr && (subtype->is_name("Image") || subtype->is_name("Type1C") ||
                             subtype->is_name("CIDFontType0C") || subtype->is_name("OpenType"))) {
    return true;
  }
  return icc_profile(d);
}

// A JPEG picture stored as it came from the camera or the scanner: its
// bytes are the file, whose Exif, XMP and Photoshop blocks carry texts (a
// description, the author, a caption) besides the pixels.
bool jpeg_file(const CosDictionary& d) {
  const CosObject* filter = d.get("Filter");
  if (filter == nullptr) return false;
  if (filter->is_name("DCTDecode")) return true;
  const pdf::CosArray* filters = filter->as_array();
  return filters != nullptr && filters->size() == 1 && (*filters)[0].is_name("DCTDecode");
}

bool destination_kind(std::string_view name) {
  for (std::string_view kind : {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"}) {
    if (name == kind) return true;
  }
  return false;
}

struct Item {
  pdf::SharedObject keeper;  // keeps `value` alive
  const CosObject* value = nullptr;
  RawPlace place = RawPlace::Other;
  CosObjectId holder;
  std::uint32_t depth = 0;
  // The key that led here, held by the item itself: the dictionary it
  // stands in may be gone once a reference has been followed.
  std::string key;
  // The strings at even places of this array are the names of a name tree.
  bool name_tree_names = false;
  // The keys of this dictionary are names the document's writer chose: a
  // resource's name, an appearance state's.
  bool chosen_keys = false;
};

RawScanResult scan_raw_texts(const pdf::CosDocument& document, const RawScanLimits& limits,
                             const RawTextVisitor& visit) {
  RawScanResult result;
  std::unordered_set<std::uint32_t> visited;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  budget.remaining = std::min(budget.remaining, limits.total_bytes);
  std::vector<Item> stack;
  const auto push_root = [&](std::string_view key, RawPlace place) {
    if (const CosObject* v = document.trailer().get(key)) {
      auto keeper = std::make_shared<const CosObject>(*v);
      stack.push_back(Item{keeper, keeper.get(), place, CosObjectId{}, 0, std::string(key), false});
    }
  };
  push_root("Info", RawPlace::Information);
  push_root("Root", RawPlace::Other);
  // Whatever else the trailer keeps is written with the file too.
  for (const pdf::DictEntry& e : document.trailer().entries()) {
    if (e.key == "Info" || e.key == "Root" || e.key == "Encrypt" || e.key == "ID" || e.key == "Size" ||
        e.key == "Prev" || e.key == "XRefStm") {
      continue;
    }
    push_root(e.key, RawPlace::Other);
  }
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
      stack.push_back(Item{std::move(loaded), target, item.place, *ref, 0, std::move(item.key), false, item.chosen_keys});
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
    // A destination named by a name object, the older form of named
    // destinations, holds a text too; the names of explicit destinations'
    // kinds do not.
    if (const pdf::CosName* n = v.as_name()) {
      if ((item.key == "Dest" || item.key == "D") && !destination_kind(n->bytes)) {
        visit(item.place, n->bytes, item.holder, false);
      } else if (item.key == "BaseFont" || item.key == "FontName" || item.key == "C" ||
                 (item.key == "AS" && n->bytes != "Off")) {
        // A font's name (a subset's after its tag) and a structure
        // element's class are names a writer made up, which readers list
        // (a font list, the tags' classes): they say what they were named
        // after.
        visit(sticky(item.place) ? item.place : RawPlace::Other, edit::strip_subset_tag(n->bytes), item.holder,
              false);
      }
      continue;
    }
    if (const pdf::CosArray* a = v.as_array()) {
      const bool names = item.key == "Names" || item.name_tree_names;
      for (std::size_t i = a->size(); i-- > 0;) {
        RawPlace place = item.place;
        // In a name tree the names are strings at even places, the values
        // after them; a destination's value is no name.
        if (names && item.key == "Names" && i % 2 == 1 && place == RawPlace::NamedDestination) {
          place = RawPlace::Other;
        }
        stack.push_back(Item{item.keeper, &(*a)[i], place, item.holder, item.depth + 1, item.key, false});
      }
      continue;
    }
    const CosDictionary* d = v.dictionary_or_stream_dict();
    if (d == nullptr) continue;
    if (const pdf::CosStream* stream = v.as_stream()) {
      if (skipped_stream(*d, item.key)) {
        if (jpeg_file(*d)) {
          const image::JpegMetadata metadata = image::read_jpeg_metadata(stream->data.bytes());
          const auto bytes = [](const std::vector<std::uint8_t>& b) {
            return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
          };
          if (metadata.exif) visit(RawPlace::Other, bytes(*metadata.exif), item.holder, true);
          if (metadata.xmp) visit(RawPlace::Other, *metadata.xmp, item.holder, true);
          if (metadata.photoshop_resources) {
            visit(RawPlace::Other, bytes(*metadata.photoshop_resources), item.holder, true);
          }
          for (const std::string& comment : metadata.comments) visit(RawPlace::Other, comment, item.holder, true);
          if (!metadata.trailing.empty()) visit(RawPlace::Other, metadata.trailing, item.holder, true);
        } else if (icc_profile(*d)) {
          // A profile's description and notice are texts a colour tool
          // shows, and a maker's writer may say anything there.
          const std::uint64_t refused = budget.refused;
          const std::uint64_t remaining = budget.remaining;
          if (auto decoded = pdf::decode_stream_capped(budget, document, *stream, limits.stream_bytes)) {
            for (const std::string& text : icc_profile_texts(decoded->data)) {
              visit(RawPlace::Other, text, item.holder, true);
            }
          } else if (failed_on_data(budget, refused, remaining, limits.stream_bytes)) {
            result.unreadable.insert(item.holder.number);
          } else {
            result.incomplete = true;
          }
        } else if (item.key == "FontFile") {
          // A Type 1 program is text up to its encrypted part: the face's
          // names and notice stand there as a byte search reads them. The
          // encrypted part is text too once decrypted, as any font tool
          // shows it (its private dictionary, the names of its glyphs), and
          // so is what follows it. One that does not take apart is read
          // whole.
          if (auto decoded = pdf::decode_stream_capped(budget, document, *stream, limits.stream_bytes)) {
            const auto& bytes = decoded->data;
            if (const auto texts = fonts::type1_program_texts(bytes)) {
              for (const std::string* text : {&texts->clear_text, &texts->private_text, &texts->trailer}) {
                visit(RawPlace::Other, *text, item.holder, true);
              }
            } else {
              visit(RawPlace::Other, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    item.holder, true);
            }
          }
        } else if (item.key == "FontFile2" || item.key == "FontFile3") {
          // A TrueType or OpenType program names its face, its maker and
          // more in its name table, which font lists show; a CFF program
          // (bare or an OpenType program's CFF table) in its Name and
          // String indexes.
          auto decoded = pdf::decode_stream_capped(budget, document, *stream, limits.stream_bytes);
          const auto face = decoded ? fonts::SfntFont::parse(decoded->data) : std::unexpected(std::string());
          const auto visit_cff = [&](std::span<const std::uint8_t> cff) {
            for (const std::span<const std::uint8_t> text : fonts::cff_program_strings(cff)) {
              visit(RawPlace::Other, std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                    item.holder, false);
            }
          };
          if (face) {
            for (const fonts::NameRecord& record : face->name_records()) {
              if (const std::optional<std::string> text = record.text()) {
                visit(RawPlace::Other, *text, item.holder, false);
              }
            }
            if (const auto cff = face->table(fonts::tag_of("CFF "))) visit_cff(*cff);
          } else if (decoded) {
            visit_cff(decoded->data);
          }
        }
      } else {
        RawPlace place = item.place;
        const CosObject* subtype = d->get("Subtype");
        if (subtype != nullptr && subtype->is_name("Form")) place = RawPlace::PageContent;
        const CosObject* type = d->get("Type");
        // What the document information leads to is read by no other
        // count, whatever the stream says it is.
        if (type != nullptr && type->is_name("EmbeddedFile") && place != RawPlace::RelatedFile &&
            place != RawPlace::Information) {
          place = RawPlace::EmbeddedFile;
        }
        if (type != nullptr && type->is_name("Metadata") && place != RawPlace::Information) {
          place = RawPlace::Metadata;
        }
        const std::uint64_t refused = budget.refused;
        const std::uint64_t remaining = budget.remaining;
        auto decoded = pdf::decode_stream_capped(budget, document, *stream, limits.stream_bytes);
        if (decoded) {
          const auto& bytes = decoded->data;
          visit(place, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), item.holder,
                true);
        } else if (failed_on_data(budget, refused, remaining, limits.stream_bytes)) {
          result.unreadable.insert(item.holder.number);
        } else {
          result.incomplete = true;
        }
      }
    }
    // The structure types and classes a document makes up are the keys of
    // its role and class maps, which readers show as the tags' names; so
    // are the names its writer gave its resources and appearance states,
    // which any object listing shows.
    if (item.key == "RoleMap" || item.key == "ClassMap" || (item.chosen_keys && v.as_dictionary() != nullptr)) {
      for (const pdf::DictEntry& e : d->entries()) {
        visit(sticky(item.place) ? item.place : RawPlace::Other, e.key, item.holder, false);
      }
    }
    // Inside the Dests name tree the names are the texts of the place.
    for (const pdf::DictEntry& e : d->entries()) {
      RawPlace place = entry_place(*d, e.key, item.place);
      if (item.place == RawPlace::NamedDestination && e.key != "Names" && e.key != "Kids") {
        place = RawPlace::Other;
      }
      if (item.place == RawPlace::NamedDestination && (e.key == "Names" || e.key == "Kids")) {
        place = RawPlace::NamedDestination;
      }
      if (e.key == "Thumb") continue;
      // The dictionaries a page's or a form's resources list by kind, and
      // the appearances of a comment by state.
      const bool chosen = (item.key == "Resources" && e.key != "ProcSet") ||
                          (item.key == "AP" && (e.key == "N" || e.key == "D" || e.key == "R"));
      stack.push_back(Item{item.keeper, &e.value, place, item.holder, item.depth + 1, e.key, false, chosen});
    }
  }
  return result;
}

// The object numbers a page draws from directly: its content streams and
// the XObjects its resources name.
std::unordered_set<std::uint32_t> drawn_object_numbers(const pdf::CosDocument& document,
                                                       const pdf::CosDictionary& page) {
  std::unordered_set<std::uint32_t> out;
  if (const CosObject* contents = page.get("Contents")) {
    if (const CosObjectId* ref = contents->as_reference()) out.insert(ref->number);
    const pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
    if (const pdf::CosArray* parts = resolved->as_array()) {
      for (const CosObject& part : *parts) {
        if (const CosObjectId* ref = part.as_reference()) out.insert(ref->number);
      }
    }
  }
  if (const CosObject* resources = page.get("Resources")) {
    const pdf::SharedObject dict = pdf::resolve_object(document, *resources);
    const CosDictionary* d = dict->dictionary_or_stream_dict();
    const CosObject* xobjects = d != nullptr ? d->get("XObject") : nullptr;
    if (xobjects != nullptr) {
      const pdf::SharedObject names = pdf::resolve_object(document, *xobjects);
      if (const CosDictionary* n = names->dictionary_or_stream_dict()) {
        for (const pdf::DictEntry& e : n->entries()) {
          if (const CosObjectId* ref = e.value.as_reference()) out.insert(ref->number);
        }
      }
    }
  }
  return out;
}

// Whether every character of the text is one of `f`'s.
template <typename F>
bool all_chars_are(std::string_view text, F&& f) {
  bool all = !text.empty();
  for (std::size_t at = 0; at < text.size() && all;) all = f(base::decode_utf8_lossy(text, at));
  return all;
}

// Where a glyph stands across its line and along it, page units: a line
// runs left to right, a column of vertical writing down the page. A place
// that is not a number stands at 0, so that places always sort.
double across_line(const ShownGlyph& g) {
  const double at = g.vertical ? g.x : g.y;
  return std::isnan(at) ? 0.0 : at;
}
double along_line(const ShownGlyph& g) {
  const double at = g.vertical ? -g.box.y1 : g.x;
  return std::isnan(at) ? 0.0 : at;
}

// The glyphs that have a text, in the order the content draws them.
std::vector<const ShownGlyph*> glyphs_as_drawn(const std::vector<ShownGlyph>& glyphs) {
  std::vector<const ShownGlyph*> out;
  out.reserve(glyphs.size());
  for (const ShownGlyph& g : glyphs) {
    if (!g.text.empty()) out.push_back(&g);
  }
  return out;
}

// Whether the content draws a glyph before the one drawn just before it on
// its line: the readers read the line in the order its glyphs stand.
bool drawn_out_of_line_order(std::span<const ShownGlyph* const> drawn) {
  for (std::size_t i = 1; i < drawn.size(); ++i) {
    const ShownGlyph& last = *drawn[i - 1];
    const ShownGlyph& g = *drawn[i];
    const double size = std::max(std::abs(last.size), 1e-6);
    if (g.vertical != last.vertical ||
        !(std::abs(across_line(g) - across_line(last)) <= 0.5 * size))
      continue;
    if (along_line(g) < along_line(last) - 0.01 * size) return true;
  }
  return false;
}

// The same glyphs as the readers that order a line by position read them:
// each line's glyphs in the order they stand along it, the lines in the
// order the content first draws them. A glyph is on the line of the glyphs
// that run its way and stand within half a size across from the line's
// first one.
std::vector<const ShownGlyph*> glyphs_by_line_position(std::span<const ShownGlyph* const> drawn) {
  std::vector<std::size_t> across(drawn.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) across[i] = i;
  std::stable_sort(across.begin(), across.end(), [&](std::size_t a, std::size_t b) {
    if (drawn[a]->vertical != drawn[b]->vertical) return drawn[b]->vertical;
    return across_line(*drawn[a]) < across_line(*drawn[b]);
  });
  struct Line {
    std::size_t first_drawn;
    std::vector<std::size_t> glyphs;
  };
  std::vector<Line> lines;
  for (std::size_t k = 0; k < across.size();) {
    const ShownGlyph& head = *drawn[across[k]];
    const double reach = 0.5 * std::max(std::abs(head.size), 1e-6);
    Line& line = lines.emplace_back(Line{across[k], {across[k]}});
    for (++k; k < across.size(); ++k) {
      const ShownGlyph& g = *drawn[across[k]];
      if (g.vertical != head.vertical || !(across_line(g) - across_line(head) <= reach)) break;
      line.glyphs.push_back(across[k]);
      line.first_drawn = std::min(line.first_drawn, across[k]);
    }
  }
  std::sort(lines.begin(), lines.end(),
            [](const Line& a, const Line& b) { return a.first_drawn < b.first_drawn; });
  std::vector<const ShownGlyph*> out;
  out.reserve(drawn.size());
  for (Line& line : lines) {
    std::stable_sort(line.glyphs.begin(), line.glyphs.end(), [&](std::size_t a, std::size_t b) {
      const double pa = along_line(*drawn[a]);
      const double pb = along_line(*drawn[b]);
      return pa < pb || (pa == pb && a < b);
    });
    for (const std::size_t i : line.glyphs) out.push_back(drawn[i]);
  }
  return out;
}

// The glyphs read in the order given, as the count matches the removed
// words in them (see shows_redacted_term).
ShownPageTexts::Reading texts_in_order(std::span<const ShownGlyph* const> glyphs) {
  ShownPageTexts::Reading out;
  std::vector<LineGlyph> line;           // the glyphs that have a text
  std::vector<std::uint8_t> gap_breaks;  // a space before each in by_gaps
  line.reserve(glyphs.size());
  gap_breaks.reserve(glyphs.size());
  // Each text holds the glyphs' texts and a space at most before each.
  std::size_t room = glyphs.size();
  for (const ShownGlyph* shown : glyphs) room += shown->text.size();
  out.by_gaps.reserve(room);
  out.by_runs.reserve(room);
  const auto is_white = [](char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); };
  const ShownGlyph* last = nullptr;
  for (const ShownGlyph* shown : glyphs) {
    const ShownGlyph& g = *shown;
    LineGlyph& read = line.emplace_back();
    // Nearly every glyph draws one ASCII character: told without decoding.
    if (g.text.size() == 1 && static_cast<unsigned char>(g.text[0]) < 0x80) {
      const char32_t c = static_cast<unsigned char>(g.text[0]);
      read.letters = is_matching_word_char(c);
      read.white = is_white(c);
    } else {
      read.letters = all_chars_are(g.text, is_matching_word_char);
      read.white = all_chars_are(g.text, is_white);
    }
    bool gap_break = false;
    if (last != nullptr) {
      const double size = std::max(std::abs(last->size), 1e-6);
      const GlyphStep step = step_after(*last, g);
      const double gap = step.gap;
      const bool same_line = std::abs(step.across) <= 0.5 * size;
      gap_break = !same_line || !(gap <= 0.15 * size) || !(gap >= -size);
      if (gap_break) out.by_gaps += ' ';
      if (g.run != last->run) out.by_runs += ' ';
      const double em = std::min(size, std::max(std::abs(g.size), 1e-6));
      if (same_line && std::isfinite(gap / em)) read.gap_before = gap / em;
    }
    const double extent = g.vertical ? g.box.y1 - g.box.y0 : g.box.x1 - g.x;
    if (const double width = extent / std::max(std::abs(g.size), 1e-6); std::isfinite(width)) {
      read.width = width;
    }
    gap_breaks.push_back(gap_break ? 1 : 0);
    last = &g;
    out.by_gaps += g.text;
    out.by_runs += g.text;
  }
  if (blank(out.by_gaps)) return out;
  const std::vector<std::uint8_t> joins = spaced_letter_joins(line);
  if (std::find(joins.begin(), joins.end(), 1) == joins.end()) return out;
  std::string& by_letters = out.by_letters.emplace();
  std::size_t k = 0;
  for (const ShownGlyph* g : glyphs) {
    // A space glyph between letters read as one word is read as none.
    const bool read_as_none = joins[k] && line[k].white;
    if (gap_breaks[k] && !joins[k]) by_letters += ' ';
    ++k;
    if (!read_as_none) by_letters += g->text;
  }
  return out;
}

// Whether one reading shows a removed word as a word of its own.
bool shows_redacted_term_in(const ShownPageTexts::Reading& texts, RedactedWordMatcher& matcher) {
  if (blank(texts.by_gaps)) return false;
  if (cuts_redacted_terms(matcher, texts.by_gaps) || cuts_redacted_terms(matcher, texts.by_runs)) {
    return true;
  }
  return texts.by_letters && cuts_redacted_terms(matcher, *texts.by_letters);
}

// Whether the glyphs show a removed word as a word of its own, as a reader
// reads them: "dolorem" does not show "lorem". The text is read twice,
// words broken where the glyphs leave a gap or change line (a word drawn a
// glyph or a piece at a time stays one), and words broken only between
// text-showing operations (a turned line stays one); and where letters
// stand apart one by one, a third time with them read as the word they
// spell, as the readers that lay out lines read them. Where the content
// draws a line's glyphs out of the order they stand in (a name drawn a
// letter at a time from its end), it is all read again with each line in
// the order of its glyphs' places, as those readers read it.
bool shows_redacted_term(const ShownPageTexts& texts, RedactedWordMatcher& matcher) {
  if (shows_redacted_term_in(texts.drawn, matcher)) return true;
  return texts.by_position && shows_redacted_term_in(*texts.by_position, matcher);
}

bool shows_redacted_term(const std::vector<ShownGlyph>& glyphs, RedactedWordMatcher& matcher) {
  return shows_redacted_term(shown_page_texts(glyphs), matcher);
}

// What matching one page's glyphs found and what it cost the matcher's
// budget, which stood at `budget` before.
struct ShownPageVerdict {
  bool readable = false;
  bool shows = false;
  std::uint64_t cost = 0;
  bool spent = false;  // the budget ran out on the way
};

ShownPageVerdict shown_page_verdict(const ShownPageTexts& texts, RedactedWordMatcher& matcher,
                                    std::uint64_t budget) {
  ShownPageVerdict verdict;
  verdict.readable = true;
  matcher.work_budget = budget;
  verdict.shows = shows_redacted_term(texts, matcher);
  verdict.cost = budget - matcher.work_budget;
  verdict.spent = matcher.work_budget == 0;
  return verdict;
}

ShownPageVerdict shown_page_verdict(ShownGlyphReader& reader, std::uint64_t page,
                                    RedactedWordMatcher& matcher, std::uint64_t budget) {
  auto glyphs = reader.page_glyphs(page);
  if (!glyphs) return {};
  return shown_page_verdict(shown_page_texts(*glyphs), matcher, budget);
}

// The pages' glyphs, read and matched on a few threads of their own while
// the rest of the document is searched, each thread with a reader and a
// copy of the matcher, its budget as it stood when the reading started.
// Each page object is read once, asked for by the first page number that
// shows it.
class ShownPagesAhead {
 public:
  // `reading_threads`: how many read the pages; by default as many as a
  // redaction pass takes here.
  // `earlier`: texts of an earlier state of `document`, taken for each
  // page that reads as it did there.
  ShownPagesAhead(const pdf::CosDocument& document, std::span<const content::PageEntry> pages,
                  const RedactedWordMatcher& matcher,
                  std::optional<std::size_t> reading_threads = {},
                  std::shared_ptr<const EarlierShownPages> earlier = nullptr,
                  std::shared_ptr<ParsedContents> parsed = nullptr)
      : numbering(number_pages(document, pages)),
        budget_(matcher.work_budget),
        earlier_(std::move(earlier)),
        parsed_(std::move(parsed)) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!numbering.numbers_of_object[i].empty()) order_.push_back(numbering.numbers_of_object[i].front());
    }
    known_ = known_texts(document, pages);
    if (std::any_of(known_.begin(), known_.end(),
                    [](const ShownPageTexts* t) { return t != nullptr; })) {
      known_by_object_.assign(numbering.numbers_of_object.size(), nullptr);
      for (std::size_t i = 0, k = 0; i < known_by_object_.size(); ++i) {
        if (!numbering.numbers_of_object[i].empty()) known_by_object_[i] = known_[k++];
      }
    }
    const std::size_t threads =
        reading_threads.value_or(threads_for_items(order_.size(), 1, redaction_pass_threads));
    readers_.resize(threads);
    matchers_.assign(threads < 2 ? 0 : threads, matcher);
    reading_.emplace(
        document, order_.size(), threads,
        [this](pdf::CosDocument& copy, std::size_t k, std::size_t t) -> ShownPageVerdict {
          if (known_[k] != nullptr) return shown_page_verdict(*known_[k], matchers_[t], budget_);
          // The thread's copy of the document is the reader's own.
          if (!readers_[t]) readers_[t].emplace(std::move(copy), parsed_);
          return shown_page_verdict(*readers_[t], order_[k], matchers_[t], budget_);
        });
  }
  ShownPagesAhead(const ShownPagesAhead&) = delete;
  ShownPagesAhead& operator=(const ShownPagesAhead&) = delete;

  // A verdict for each page object of the list, where a thread gave one;
  // none for an object no page number shows. Taken once: it waits for the
  // threads.
  std::vector<std::optional<ShownPageVerdict>> take() {
    std::vector<std::optional<ShownPageVerdict>> read = reading_->take();
    std::vector<std::optional<ShownPageVerdict>> by_object(numbering.numbers_of_object.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < by_object.size(); ++i) {
      if (!numbering.numbers_of_object[i].empty()) by_object[i] = std::move(read[k++]);
    }
    return by_object;
  }

  // The texts an earlier state gave page object `i`, where it reads as it
  // did there; none otherwise.
  const ShownPageTexts* earlier_texts(std::size_t i) const {
    return i < known_by_object_.size() ? known_by_object_[i] : nullptr;
  }

  const PageNumbering numbering;

 private:
  // For each page of the order, its texts from the earlier state where the
  // page is proven to read as it did there.
  std::vector<const ShownPageTexts*> known_texts(const pdf::CosDocument& document,
                                                 std::span<const content::PageEntry> pages) const {
    std::vector<const ShownPageTexts*> known(order_.size(), nullptr);
    if (!earlier_ || earlier_->pages.empty()) return known;
    const std::vector<content::PageEntry> before = content::list_pages(earlier_->document);
    const std::vector<content::PageEntry> now(pages.begin(), pages.end());
    if (number_pages(earlier_->document, before).numbers_of_object != numbering.numbers_of_object)
      return known;
    const std::vector<bool> same =
        pages_left_as_they_were(earlier_->document, before, document, now);
    std::size_t k = 0;
    for (std::size_t i = 0; i < numbering.numbers_of_object.size(); ++i) {
      if (numbering.numbers_of_object[i].empty()) continue;
      if (same[i]) {
        if (const auto it = earlier_->pages.find(order_[k]); it != earlier_->pages.end())
          known[k] = &it->second;
      }
      ++k;
    }
    return known;
  }

  std::vector<std::uint64_t> order_;
  const std::uint64_t budget_;
  const std::shared_ptr<const EarlierShownPages> earlier_;
  const std::shared_ptr<ParsedContents> parsed_;
  std::vector<const ShownPageTexts*> known_;            // by place in the order
  std::vector<const ShownPageTexts*> known_by_object_;  // by page object, where any is known
  std::vector<std::optional<ShownGlyphReader>> readers_;
  std::vector<RedactedWordMatcher> matchers_;
  // Last: its threads are done before the rest goes.
  std::optional<ReadingOnThreads<ShownPageVerdict>> reading_;
};

// What the pages show, read through their fonts. A byte search of content
// finds a word only where its codes are its letters; a font with its own
// encoding or two-byte codes (what most producers write) shows it from
// other bytes, and every text extractor reads it there. A page whose own
// content or forms the byte search already counted is not counted again.
// A page's verdict from `ahead` counts, in page order, where the budget
// left by the pages before it pays what the page cost: the matcher then
// answered as it would have reading the pages one after the other (a
// verdict the budget did not run out on is the same from any budget that
// pays for it). A page it cannot pay for is matched again here with what is
// left, as is a page no thread read.
void count_shown_page_texts(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                            std::span<const content::PageEntry> pages,
                            const std::unordered_set<std::uint32_t>& counted_content,
                            const std::unordered_set<std::uint32_t>& unreadable,
                            ShownPagesAhead& ahead, RemainingRedactedWords& result) {
  const PageNumbering& numbering = ahead.numbering;
  const std::vector<std::optional<ShownPageVerdict>> verdicts = ahead.take();
  std::optional<ShownGlyphReader> own;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (numbering.numbers_of_object[i].empty()) {
      result.walk_incomplete = true;
      continue;
    }
    const std::unordered_set<std::uint32_t> drawn =
        drawn_object_numbers(document, pages[i].dictionary);
    if (std::any_of(drawn.begin(), drawn.end(),
                    [&](std::uint32_t n) { return counted_content.contains(n); })) {
      continue;
    }
    std::optional<ShownPageVerdict> verdict = verdicts[i];
    if (verdict && !verdict->spent && verdict->cost <= matcher.work_budget) {
      matcher.work_budget -= verdict->cost;
    } else if (const ShownPageTexts* known = ahead.earlier_texts(i)) {
      verdict = shown_page_verdict(*known, matcher, matcher.work_budget);
    } else {
      if (!own) own.emplace(document);
      verdict = shown_page_verdict(*own, numbering.numbers_of_object[i].front(), matcher, matcher.work_budget);
    }
    if (!verdict->readable) {
      // A page whose content or forms could not be decoded was not read
      // for that reason, not for a limit.
      if (std::any_of(drawn.begin(), drawn.end(),
                      [&](std::uint32_t n) { return unreadable.contains(n); })) {
        result.unreadable_parts = true;
      } else {
        result.walk_incomplete = true;
      }
    } else if (verdict->shows) {
      ++result.page_content;
    }
  }
}

}  // namespace

AppearanceWords appearance_words(pdf::CosDocument& document, pdf::CosObjectId look, RedactedWordMatcher& matcher,
                                 pdf::DecodeBudget& budget, const std::shared_ptr<ObjectFontCache>& fonts) {
  AppearanceWords out;
  const pdf::SharedObject form = pdf::get_object(document, look.number, look.generation);
  const pdf::CosStream* stream = form ? form->as_stream() : nullptr;
  if (stream == nullptr) return out;
  constexpr std::uint64_t cap = 268435456;
  const std::uint64_t refused = budget.refused;
  const std::uint64_t remaining = budget.remaining;
  auto decoded = pdf::decode_stream_capped(budget, document, *stream, cap);
  if (!decoded) {
    (failed_on_data(budget, refused, remaining, cap) ? out.unreadable : out.incomplete) = true;
    return out;
  }
  const CosDictionary resources =
      detail::resolve_resources_dict(document, stream->dict.get("Resources")).value_or(CosDictionary{});
  RemovalStatistics statistics;
  pdf::ImageDecodeBudget no_images{0, 0};
  RemovalContext context = new_removal_context({}, true, statistics, pdf::default_decode_budget(), no_images);
  context.object_fonts = fonts;
  std::vector<ShownGlyph> glyphs;
  context.glyph_sink = &glyphs;
  context.glyph_limit = 1000000;
  const WalkResult walk = walk_page_content(document, context, {std::move(decoded->data)}, resources);
  finish_removal_context(context);
  out.incomplete = walk.status || walk.parser_skipped || walk.parser_uncertain || context.glyph_sink_full;
  out.shows = shows_redacted_term(glyphs, matcher);
  return out;
}

namespace {

// The appearances of the pages' annotations, read as page content is:
// the look of a stamp or a free text drawn from other codes than its letters
// shows the word as the page does. An appearance the byte search counted is
// not counted again.
void count_shown_appearance_texts(
    const pdf::CosDocument& source, RedactedWordMatcher& matcher,
    std::span<const content::PageEntry> pages,
    const std::unordered_set<std::uint32_t>& counted_content,
    const std::unordered_map<std::uint32_t, std::uint32_t>& hidden_looks,
    std::unordered_set<std::uint32_t>& counted_comments, RemainingRedactedWords& result) {
  // The walk takes the document as it would for a rewrite; it changes
  // nothing of a copy that is dropped after.
  std::optional<pdf::CosDocument> document;
  const auto fonts = std::make_shared<ObjectFontCache>();
  std::unordered_set<std::uint32_t> seen;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  for (const content::PageEntry& page : pages) {
    for (const CosObject& entry : read_page_annots(source, page.dictionary)) {
      // Every state of every appearance: the one not shown now shows when
      // the state changes, the rollover and down ones under the pointer.
      for (const pdf::CosObjectId& look : annotation_appearance_streams(source, entry)) {
        if (counted_content.contains(look.number) || !seen.insert(look.number).second) continue;
        if (!document) document.emplace(source);
        const AppearanceWords read = appearance_words(*document, look, matcher, budget, fonts);
        if (read.unreadable) result.unreadable_parts = true;
        if (read.incomplete) result.walk_incomplete = true;
        if (!read.shows) continue;
        if (const auto comment = hidden_looks.find(look.number); comment == hidden_looks.end()) {
          ++result.page_content;
        } else if (counted_comments.insert(comment->second).second) {
          ++result.annotations;
        }
      }
    }
  }
}

// Every other place of the document. The shared document walk names the
// places (field values and options, link addresses, scripts, page labels,
// destination names, alternate texts, application data, embedded files);
// the raw scan adds page content and anything else a byte search of the
// decoded file would find. Bookmark titles, the texts of the annotations the
// pages list, file names and metadata have their own counts above and are
// passed over here.
void count_walked_places(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                         std::span<const content::PageEntry> pages,
                         const annot::ObjectIdSet& listed_annotations,
                         const std::unordered_set<std::uint32_t>& attachment_holders,
                         ShownPagesAhead& shown_pages, RemainingRedactedWords& result) {
  const auto matches_text = [&](const std::string& decoded, bool stream) {
    if (blank(decoded)) return false;
    // A long text holds a removed word or not; a short one may also be a
    // piece of one.
    return stream || decoded.size() > matcher_text_limit ? contains_redacted_term(matcher, decoded)
                                                         : term_matches(matcher, decoded);
  };
  // An address says what a browser shows and sends of it, its escapes
  // decoded ("Jo%C3%A3o"); a script what it shows when it runs, its string
  // escapes read ("Jo\u00e3o"), also where an address is a script.
  const auto matches_in = [&](const std::uint64_t* slot, std::string_view text, bool stream) {
    const std::string decoded = decode_pdf_text_string(text);
    if (matches_text(decoded, stream)) return true;
    if (slot != &result.links && slot != &result.scripts) return false;
    std::string read = slot == &result.links ? base::percent_decode_utf8(decoded) : decoded;
    if (slot == &result.scripts ||
        (read.size() >= 11 &&
         base::eq_ignore_ascii_case(std::string_view(read).substr(0, 11), "javascript:"))) {
      read = base::decode_script_escapes(read);
    }
    return read != decoded && matches_text(read, stream);
  };
  std::set<std::pair<std::uint32_t, std::uint64_t*>> counted;
  const auto count = [&](std::uint64_t* slot, std::uint32_t holder) {
    if (counted.insert({holder, slot}).second) ++*slot;
  };
  const DocumentWalk walk = walk_document(document);
  std::unordered_set<std::uint32_t> named_holders;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  for (const DocumentPlace& place : walk.places) {
    named_holders.insert(place.address.holder.number);
    if (place.kind == PlaceKind::ToUnicode) {
      // A map's texts are written as UTF-16 digits: they are read entry by
      // entry.
      const std::optional<pdf::CosObject> value = place_value(document, place);
      if (value && font_map_holds_words(document, *value, matcher)) count(&result.font_maps, place.address.holder.number);
      continue;
    }
    std::uint64_t* slot = nullptr;
    switch (place.kind) {
      case PlaceKind::FieldValue: slot = &result.field_values; break;
      case PlaceKind::FieldOptions: slot = &result.field_options; break;
      case PlaceKind::ActionText:
        slot = !place.address.path.empty() && place.address.path.back().key == "JS" ? &result.scripts
                                                                                     : &result.links;
        break;
      case PlaceKind::XfaScript:
      case PlaceKind::ThreeDScript: slot = &result.scripts; break;
      case PlaceKind::PageLabel: slot = &result.page_labels; break;
      case PlaceKind::NamedDestination: slot = &result.destinations; break;
      case PlaceKind::StructureText:
      case PlaceKind::MarkedContentText: slot = &result.alternate_texts; break;
      case PlaceKind::PieceInfo:
      case PlaceKind::Opi: slot = &result.piece_info; break;
      case PlaceKind::EmbeddedFile: slot = &result.embedded_files; break;
      case PlaceKind::XfaPacket: slot = &result.other_places; break;
      default: break;
    }
    if (slot == nullptr) continue;
    const std::uint64_t refused = budget.refused;
    auto text = place_text(document, place, budget);
    if (!text) {
      // A stream the budget refused is one past the limit; one it decoded
      // up to bad data or an unknown filter could not be read.
      const bool on_data =
          text.error().kind == RedactionErrorKind::Pdf && budget.refused == refused;
      (on_data ? result.unreadable_parts : result.walk_incomplete) = true;
      continue;
    }
    if (matches_in(slot, *text,
                   place.kind == PlaceKind::EmbeddedFile || place.kind == PlaceKind::XfaPacket)) {
      count(slot, place.address.holder.number);
    } else if ((place.kind == PlaceKind::EmbeddedFile || place.kind == PlaceKind::PieceInfo) &&
               !plain_text(decode_pdf_text_string(*text))) {
      // A file that is no plain text (a zip archive, an office document, a
      // PDF, a picture) can't be searched here: it may hold the words. So
      // may an application's private data in a form of its own (a drawing
      // program keeps its whole document there, compressed).
      count(slot, place.address.holder.number);
    }
  }
  if (!walk.complete()) result.walk_incomplete = true;
  std::unordered_set<std::uint32_t> counted_holders;
  for (const auto& [holder, slot] : counted) counted_holders.insert(holder);
  // What a comment no reader shows draws is read with the comments, once a
  // comment.
  const std::unordered_map<std::uint32_t, std::uint32_t> hidden_looks =
      hidden_comment_appearances(document, pages);
  std::unordered_set<std::uint32_t> counted_looks;
  std::unordered_set<std::uint32_t> counted_comments;
  // Page content, and what no named place holds.
  const RawScanResult scanned =
      scan_raw_texts(document, RawScanLimits{}, [&](RawPlace place, std::string_view text, pdf::CosObjectId holder,
                                                    bool stream) {
        std::uint64_t* slot = nullptr;
        if (const auto comment = hidden_looks.find(holder.number);
            place == RawPlace::PageContent && comment != hidden_looks.end()) {
          if (counted_comments.contains(comment->second) ||
              !matches_in(&result.annotations, text, stream))
            return;
          counted_comments.insert(comment->second);
          counted_looks.insert(holder.number);
          ++result.annotations;
          return;
        } else if (place == RawPlace::PageContent) {
          slot = &result.page_content;
        } else if (place == RawPlace::FieldName) {
          slot = &result.other_places;
        } else if (place == RawPlace::Annotation && !listed_annotations.contains(holder)) {
          // An annotation no page lists (reached through the structure
          // tree, a pop-up's parent, a reply's original) was not read with
          // the pages' annotations.
          slot = &result.annotations;
        } else if (!stream && place == RawPlace::AttachmentName &&
                   !attachment_holders.contains(holder.number)) {
          // The name of an attachment the count of attachments did not
          // read: one whose annotation no page lists (reached through the
          // structure tree).
          slot = &result.attachments;
        } else if (place == RawPlace::RelatedFile) {
          slot = stream ? &result.embedded_files : &result.other_places;
        } else if (!stream && place == RawPlace::EmbeddedFile) {
          // A text of an attachment's beside its name: a portfolio's item
          // data, the file's parameters.
          slot = &result.other_places;
        } else if (place == RawPlace::Information || (!stream && place == RawPlace::Metadata)) {
          // The document information's texts that say the words are
          // scrubbed before this count: one left (kept in a dictionary or
          // a stream of its own) was not; nor was a text beside a metadata
          // stream's packet.
          slot = &result.other_metadata;
        } else if ((!stream && place == RawPlace::Script) || place == RawPlace::AlternateText ||
                   place == RawPlace::LinkUri) {
          // The walk reads these keys where a reader does (a structure
          // element's Alt, an action's JS or URI); the same key elsewhere
          // (a picture's Alt, a script kept outside any action) still
          // holds its text. An object the walk counted is not counted again;
          // a script's stream is the walk's to read.
          slot = place == RawPlace::AlternateText ? &result.alternate_texts
                 : place == RawPlace::Script      ? &result.scripts
                                                  : &result.links;
        } else if (place == RawPlace::Other &&
                   (!named_holders.contains(holder.number) ||
                    (!stream && !counted_holders.contains(holder.number)))) {
          // An object the walk names places in may hold other strings the
          // walk does not read (a field's rich value, a key of a producer's
          // own): they count unless the walk already counted that object.
          // Its streams are the walk's to read (a font map is a program
          // whose words are no text).
          slot = &result.other_places;
        }
        if (slot == nullptr || counted.contains({holder.number, slot})) return;
        if (matches_in(slot, text, stream)) {
          count(slot, holder.number);
        } else if (stream && place == RawPlace::RelatedFile && !plain_text(text)) {
          // A related file that is no plain text may hold the words, as an
          // attached one may.
          count(slot, holder.number);
        } else if (slot == &result.other_places && text.find('<') != std::string_view::npos) {
          // Rich text (a field's rich value) shows its words with its
          // markup left out, also where tags split a word, by every reading
          // the cut makes of it (one that declares entities may say any).
          const RichTextReadings readings = rich_text_readings(decode_pdf_text_string(text));
          bool holds = readings.declares_entities;
          for (const std::string& shown : readings.texts) {
            if (holds) break;
            holds = !blank(shown) && (stream || shown.size() > matcher_text_limit ? contains_redacted_term(matcher, shown)
                                                                                  : term_matches(matcher, shown));
          }
          if (holds) count(slot, holder.number);
        }
      });
  if (scanned.incomplete) result.walk_incomplete = true;
  std::unordered_set<std::uint32_t> counted_content = std::move(counted_looks);
  for (const auto& [holder, slot] : counted) {
    if (slot == &result.page_content) counted_content.insert(holder);
  }
  if (!scanned.unreadable.empty()) result.unreadable_parts = true;
  count_shown_page_texts(document, matcher, pages, counted_content, scanned.unreadable, shown_pages,
                         result);
  count_shown_appearance_texts(document, matcher, pages, counted_content, hidden_looks,
                               counted_comments, result);
}

}  // namespace

ShownPageTexts shown_page_texts(const std::vector<ShownGlyph>& glyphs) {
  ShownPageTexts out;
  const std::vector<const ShownGlyph*> drawn = glyphs_as_drawn(glyphs);
  out.drawn = texts_in_order(drawn);
  if (drawn_out_of_line_order(drawn))
    out.by_position = texts_in_order(glyphs_by_line_position(drawn));
  return out;
}

bool text_object_matches(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                         const pdf::CosObject* value) {
  if (value == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosString* s = resolved->as_string();
  if (s == nullptr) return false;
  const std::string text = decode_pdf_text_string(s->bytes);
  return !blank(text) && term_matches(matcher, text);
}

bool file_spec_matches(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                       const pdf::CosObject* value) {
  if (value == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  // A file specification may be a string: the file's name.
  if (resolved->as_string() != nullptr)
    return text_object_matches(document, matcher, resolved.get());
  const pdf::CosDictionary* dict = resolved->as_dictionary();
  if (dict == nullptr) return false;
  for (const char* key : {"F", "UF", "Desc"}) {
    if (text_object_matches(document, matcher, dict->get(key))) return true;
  }
  return false;
}

class ShownPagesReading {
 public:
  ShownPagesReading(const pdf::CosDocument& document, std::span<const std::string> removed,
                    bool complete, const RedactedWordMatcher& matcher,
                    std::optional<std::size_t> threads,
                    std::shared_ptr<const EarlierShownPages> earlier, std::shared_ptr<ParsedContents> parsed)
      : document_(document),
        removed_(removed.begin(), removed.end()),
        complete_(complete),
        pages_(content::list_pages(document_)),
        ahead_(document_, pages_, matcher, threads, std::move(earlier), std::move(parsed)) {}

  // The reading, where it stands for the pages of `document` (`pages`, as
  // its numbering gives them) with these words: every page reads as it did.
  ShownPagesAhead* for_state(const pdf::CosDocument& document,
                             const std::vector<content::PageEntry>& pages,
                             std::span<const std::string> removed, bool complete) {
    if (complete != complete_ ||
        !std::equal(removed.begin(), removed.end(), removed_.begin(), removed_.end())) {
      return nullptr;
    }
    const std::vector<bool> same = pages_left_as_they_were(document_, pages_, document, pages);
    if (!std::all_of(same.begin(), same.end(), [](bool b) { return b; })) return nullptr;
    if (number_pages(document, pages).numbers_of_object != ahead_.numbering.numbers_of_object)
      return nullptr;
    return &ahead_;
  }

 private:
  const pdf::CosDocument document_;
  const std::vector<std::string> removed_;
  const bool complete_;
  const std::vector<content::PageEntry> pages_;
  // Last: its threads are done before the rest goes.
  ShownPagesAhead ahead_;
};

void ShownPagesReadingDeleter::operator()(ShownPagesReading* reading) const { delete reading; }

EarlyShownPages read_shown_pages_early(const pdf::CosDocument& document,
                                       std::span<const std::string> removed, bool complete,
                                       std::optional<std::size_t> threads,
                                       std::shared_ptr<const EarlierShownPages> earlier,
                                       std::shared_ptr<ParsedContents> parsed) {
  const RedactedWordMatcher matcher = build_redacted_word_matcher(removed, complete);
  if (matcher.state != RedactedWordMatcher::State::Lists) return nullptr;
  return EarlyShownPages(new ShownPagesReading(document, removed, complete, matcher, threads,
                                               std::move(earlier), std::move(parsed)));
}

RemainingRedactedWords find_remaining_redacted_words(const pdf::CosDocument& document,
                                                     std::span<const std::string> removed,
                                                     bool complete, ShownPagesReading* early) {
  RemainingRedactedWords result;
  RedactedWordMatcher matcher = build_redacted_word_matcher(removed, complete);
  if (matcher.state == RedactedWordMatcher::State::MatchesNothing) return result;
  result.text_unknown = matcher.state == RedactedWordMatcher::State::MatchesEverything;
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  // What the pages show is read on threads while the rest is searched here,
  // or was read already of a state every page reads alike in.
  std::optional<ShownPagesAhead> own;
  ShownPagesAhead* shown = nullptr;
  if (matcher.state == RedactedWordMatcher::State::Lists) {
    if (early != nullptr) shown = early->for_state(document, pages, removed, complete);
    if (shown == nullptr) shown = &own.emplace(document, pages, matcher);
  }
  result.outline_titles = outline_titles(document, matcher);
  std::unordered_set<std::uint32_t> attachment_holders;
  result.attachments = attachments(document, matcher, pages, attachment_holders);
  annot::ObjectIdSet listed_annotations;
  result.annotations = annotation_texts(document, matcher, pages, listed_annotations);
  result.other_metadata = other_metadata(document, matcher, pages);
  // A matcher that cannot tell (the removed text is not known) would find
  // every content stream; text_unknown says so instead.
  if (matcher.state == RedactedWordMatcher::State::Lists) {
    count_walked_places(document, matcher, pages, listed_annotations, attachment_holders, *shown,
                        result);
  }
  return result;
}

std::uint64_t remaining_total(const RemainingRedactedWords& r) {
  std::uint64_t total = 0;
  for (std::uint64_t n : {r.outline_titles, r.attachments, r.annotations, r.other_metadata, r.page_content,
                          r.field_values, r.field_options, r.links, r.scripts, r.page_labels, r.destinations,
                          r.alternate_texts, r.piece_info, r.embedded_files, r.font_maps,
                          r.other_places}) {
    total = n > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                  : total + n;
  }
  return total;
}

std::expected<KeySearchResult, RedactionError> search_document_keys(const pdf::CosDocument& document,
                                                                     std::span<const std::string> wanted) {
  KeySearchResult result;
  result.counts.assign(wanted.size(), 0);
  const pdf::CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return result;
  std::vector<KeyHolder> pending = {{*root->as_reference(), 0}};
  std::set<std::tuple<std::uint32_t, std::uint16_t, std::uint8_t>> visited;
  while (!pending.empty()) {
    const KeyHolder object = pending.back();
    pending.pop_back();
    if (!visited.emplace(object.id.number, object.id.generation, object.context).second) continue;
    const pdf::SharedObject loaded = pdf::get_object(document, object.id.number, object.id.generation);
    bool marked = false;
    struct Item {
      const pdf::CosObject* value;
      std::size_t depth;
      std::uint8_t context;
    };
    std::vector<Item> stack = {{loaded.get(), 0, object.context}};
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      if (item.depth > nesting_limit) {
        return std::unexpected(RedactionError::with_kind(RedactionErrorKind::NestingTooDeep));
      }
      const pdf::CosObject& v = *item.value;
      if (const pdf::CosArray* a = v.as_array()) {
        for (auto it = a->rbegin(); it != a->rend(); ++it) stack.push_back({&*it, item.depth + 1, 0});
      } else if (const pdf::CosObjectId* ref = v.as_reference()) {
        pending.push_back({*ref, item.context});
      } else if (const pdf::CosDictionary* d = v.dictionary_or_stream_dict()) {
        const std::uint8_t context = v.as_stream() != nullptr ? 0 : item.context;
        if (context != 1) {
          for (std::size_t k = 0; k < wanted.size(); ++k) {
            if (d->get(wanted[k]) != nullptr) {
              if (result.counts[k] != std::numeric_limits<std::uint64_t>::max()) ++result.counts[k];
              marked = true;
            }
          }
        }
        for (auto it = d->entries().rbegin(); it != d->entries().rend(); ++it) {
          std::uint8_t entry_context = 0;
          if (context == 2) {
            entry_context = 1;
          } else if (context == 0) {
            if (std::find(name_map_keys.begin(), name_map_keys.end(), it->key) != name_map_keys.end()) {
              entry_context = 1;
            } else if (it->key == "AP") {
              entry_context = 2;
            }
          }
          stack.push_back({&it->value, item.depth + 1, entry_context});
        }
      }
    }
    if (marked) result.holders.push_back(object);
  }
  return result;
}

}  // namespace varnosta::redact
