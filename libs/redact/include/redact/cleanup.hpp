#pragma once

// The clean-up passes that run once content has been taken out of a
// document: which resource names content still uses and the trimming of
// resources to them; which glyphs of which Type 3 fonts remaining content
// still shows, and the removal of every other glyph procedure; and the
// removal of XObject and property-list entries that point at removed
// things from the resources of page-tree nodes and of forms.
#include "content/content_operation.hpp"
#include "content/pages.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varnosta::redact {

// A keyed hash of names read from files.
struct NameHash {
  NameHash();
  std::size_t operator()(std::string_view bytes) const noexcept;
  using is_transparent = void;

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};
using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// --- resource usage --------------------------------------------------------

// The names content uses, one set per resource kind.
struct ResourceUsage {
  NameSet xobject;
  NameSet color_space;
  NameSet pattern;
  NameSet shading;
  NameSet ext_gstate;
  NameSet font;
  NameSet properties;
};

// The kinds in their fixed order.
inline constexpr std::array<std::string_view, 7> resource_kinds = {
    "XObject", "ColorSpace", "Pattern", "Shading", "ExtGState", "Font", "Properties"};

ResourceUsage new_resource_usage();
NameSet& usage_set(ResourceUsage& usage, std::size_t kind);
const NameSet& usage_set(const ResourceUsage& usage, std::size_t kind);
// A copy of the kind's subdictionary (resolved); empty when missing or not a
// dictionary.
pdf::CosDictionary resource_subdictionary(const pdf::CosDocument& document,
                                          const pdf::CosDictionary& resources,
                                          std::string_view kind);
void record_resource_use(const content::ContentOperation& operation, ResourceUsage& usage);
void merge_resource_usage(ResourceUsage& target, const ResourceUsage& source);
void extend_name_set(NameSet& set, std::initializer_list<std::string_view> names);

// The names contents use, by the contents' bytes: a walk that reads a
// page's content takes the names an earlier walk read from the same bytes
// (of this document or of the same document before an edit) instead of
// reading them again, and a content whose bytes changed is read anew. The
// bytes are told apart by their length and a 128-bit digest keyed afresh
// for each set, so that the set keeps no copy of them and a file cannot
// choose two contents that pass for one.
class ContentUsages {
 public:
  struct Key {
    std::uint64_t size = 0;
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };

  ContentUsages();
  Key key_of(std::span<const std::uint8_t> bytes) const;
  // The names read from these bytes (none: they could be read only in
  // part); nullptr when no walk read them.
  const std::optional<ResourceUsage>* find(const Key& key) const;
  // The names of a content naming more than `kept_names_limit` are not
  // kept: each walk reads it anew and holds its names alone, so that a
  // hostile content's names are never held twice over.
  void add(const Key& key, const std::optional<ResourceUsage>& usage);
  static constexpr std::size_t kept_names_limit = 4096;

  // The key of a page's own content (its Contents, joined) as a walk read
  // it in one state of a document, with the Contents value it read it
  // through. A walk of a state of the same document whose page has the
  // same Contents and reaches no changed object through it reads the same
  // bytes: it takes the key without reading them again.
  struct PageKey {
    pdf::CosObject contents;
    Key key;
  };
  // The keys one walk read, in the state `document` then had; they take
  // the place of any kept before.
  void record_page_keys(const pdf::CosDocument& document, std::map<pdf::CosObjectId, PageKey> keys);
  // The state the page keys were read in; nullptr when none were kept.
  const pdf::CosDocument* page_key_document() const;
  const PageKey* page_key(const pdf::CosObjectId& page) const;

 private:
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept { return static_cast<std::size_t>(key.lo); }
  };
  std::uint64_t k0_;
  std::uint64_t k1_;
  std::unordered_map<Key, std::optional<ResourceUsage>, KeyHash> usages_;
  std::optional<pdf::CosDocument> page_key_document_;
  std::map<pdf::CosObjectId, PageKey> page_keys_;
};
// Removes in place the names the usage does not hold; whether anything
// changed.
bool prune_resources(const pdf::CosDocument& document, pdf::CosDictionary& resources,
                     const ResourceUsage& usage);
// An empty dictionary removes the object's Resources key.
pdf::PdfResult<void> store_object_resources(pdf::CosDocument& document, pdf::CosObjectId id,
                                            pdf::CosDictionary resources);
// Resources set also when empty.
pdf::PdfResult<void> store_form_resources(pdf::CosDocument& document, pdf::CosObjectId id,
                                          pdf::CosDictionary resources);

// --- Type 3 glyph usage ----------------------------------------------------

using GlyphNameTable = std::array<std::optional<std::string>, 256>;
using GlyphNameTables = std::unordered_map<pdf::CosObjectId, GlyphNameTable, pdf::CosObjectIdHash>;
using UsedGlyphMap = std::unordered_map<pdf::CosObjectId, NameSet, pdf::CosObjectIdHash>;

struct VisitKey {
  pdf::CosObjectId stream;
  std::optional<pdf::CosObjectId> font;
  pdf::CosObjectId owner;
  friend bool operator==(const VisitKey&, const VisitKey&) = default;
};
struct VisitKeyHash {
  pdf::CosObjectIdHash ids;
  std::size_t operator()(const VisitKey& key) const noexcept;
};

struct InspectionContext {
  const pdf::CosDocument& document;
  GlyphNameTables tables;
  UsedGlyphMap used;
  std::unordered_set<VisitKey, VisitKeyHash> visited;
  // The streams of the visit keys, for the forms inspected on their own.
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> visited_streams;
  // Fonts of any kind whose shown codes are wanted, with the code space
  // their strings split in, and the codes content shows in each.
  std::unordered_map<pdf::CosObjectId, fonts::CodeSpace, pdf::CosObjectIdHash> watched;
  std::unordered_map<pdf::CosObjectId, std::unordered_set<std::uint32_t>, pdf::CosObjectIdHash> shown;
  // The Type 3 (and watched) fonts that content selects, by Tf or by an
  // ExtGState's Font, whether or not it then shows a glyph of them.
  std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash> selected;
};

inline constexpr std::uint64_t max_type3_inspection_depth = 64;

// Reads the content (the parts joined, each followed by a space) and adds
// the glyph names it shows in Type 3 fonts.
std::expected<void, RedactionError> inspect_glyph_usage(
    InspectionContext& context, const std::vector<pdf::ByteBuffer>& parts,
    pdf::CosObjectId owner, const pdf::CosDictionary& resources,
    std::optional<pdf::CosObjectId> current_font, std::uint64_t depth);
// One referenced stream, once per visit key.
std::expected<void, RedactionError> inspect_referenced_stream(
    InspectionContext& context, const pdf::CosDictionary& inherited_resources,
    pdf::CosObjectId inherited_owner, pdf::CosObjectId stream,
    std::optional<pdf::CosObjectId> current_font, std::uint64_t depth);
std::optional<pdf::CosObjectId> type3_font_for_name(const pdf::CosDocument& document,
                                                    const pdf::CosDictionary& resources,
                                                    std::string_view name);
void record_shown_codes(const GlyphNameTables& tables, UsedGlyphMap& used,
                        std::optional<pdf::CosObjectId> font, std::string_view bytes);
// The ids of an annotation's appearance streams: N, R and D in order.
std::vector<pdf::CosObjectId> annotation_appearance_streams(const pdf::CosDocument& document,
                                                            const pdf::CosObject& annotation);
// The appearance streams that only comments no reader shows draw (one
// flagged Hidden or NoView; a widget is its field's), among the annotations
// the pages list, and the forms they draw that no page or shown annotation
// names, each with the number of the comment holding it: what they draw is
// read with the comments, not on the page.
std::unordered_map<std::uint32_t, std::uint32_t> hidden_comment_appearances(
    const pdf::CosDocument& document, std::span<const content::PageEntry> pages);

// Every remaining content of the document read for the context's fonts:
// the pages with their annotations' appearances, and the forms with
// resources of their own that the page tree's resources reach.
std::expected<void, RedactionError> inspect_document_glyphs(InspectionContext& context);

// --- Type 3 font cleanup ---------------------------------------------------

// The resources of an object (resolved), as a copy, or none.
std::optional<pdf::CosDictionary> resources_of_object(const pdf::CosDocument& document,
                                                      pdf::CosObjectId id);
// The code-to-glyph-name table of a base encoding, or none for other names.
const std::array<const char*, 256>* base_encoding_table(std::string_view name);
// The glyph name of each code of a simple font's Encoding.
std::expected<GlyphNameTable, RedactionError> glyph_name_table(const pdf::CosDocument& document,
                                                               const pdf::CosDictionary& font);

// Deletes the glyph procedures that no remaining content shows, trims the
// resources of the fonts and of the forms their glyphs draw, and takes fonts
// that show nothing out of the page-tree and form resources that name them.
std::expected<void, RedactionError> cleanup_type3_fonts(pdf::CosDocument& document);

// --- form resources --------------------------------------------------------

struct ResourceHolder {
  pdf::CosObjectId id;
  std::vector<pdf::CosObjectId> pages;
};
struct ResourceHolders {
  std::vector<ResourceHolder> holders;
  bool complete = true;
};
ResourceHolders collect_resource_holders(const pdf::CosDocument& document);

struct UsedNames {
  NameSet names;
  bool incomplete = false;
};
UsedNames collect_used_xobject_names(const pdf::CosDocument& document,
                                     const std::vector<pdf::ByteBuffer>& parts,
                                     const pdf::CosDictionary& xobjects);

std::expected<bool, RedactionError> prune_candidate_properties(
    const pdf::CosDocument& document, pdf::CosDictionary& resources,
    const std::vector<std::string>& candidates,
    const std::vector<std::vector<pdf::ByteBuffer>>& contents);

// The Type 3 font cleanup, then the XObject and Properties entries that
// point at removed things leave the page-tree and form resources where no
// content that uses them still names them.
std::expected<void, RedactionError> inspect_form_resources(
    pdf::CosDocument& document, const std::vector<pdf::CosObjectId>& removed_xobject_ids,
    const std::vector<pdf::CosObject>& removed_property_lists);

}  // namespace varnosta::redact
