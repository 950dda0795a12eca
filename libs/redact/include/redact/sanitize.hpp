#pragma once

// What surrounds the content walk on each page: reading the page's content
// streams, writing changed content as new objects, giving a page its own
// resources, dropping what no content uses any more; and the sanitising
// driver that removes hidden text and hidden layers from every page.
#include "content/pages.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/interp.hpp"
#include "redact/redaction_error.hpp"
#include "redact/structure.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::redact {

struct PageContent {
  std::vector<pdf::CosObject> objects;  // the Contents elements as stored
  std::vector<pdf::ByteBuffer> bytes;   // their decoded data
};

std::expected<PageContent, RedactionError> read_page_content_streams(
    const pdf::CosDocument& document, const pdf::CosDictionary& page, std::uint64_t page_index,
    pdf::DecodeBudget& budget);
std::expected<PageContent, RedactionError> reread_page_content(const pdf::CosDocument& document,
                                                               const pdf::CosDictionary& page,
                                                               std::uint64_t page_index);

// The content budget of an operation: 8192 times the source and stream
// bytes, plus 16 GiB, saturating.
pdf::ImageDecodeBudget new_content_budget(const pdf::CosDocument& document);

struct HolderFound {
  pdf::CosObjectId id;
};
struct HolderNone {};
struct HolderUndecidable {};
using ResourcesHolder = std::variant<HolderFound, HolderNone, HolderUndecidable>;
ResourcesHolder find_resources_holder(const pdf::CosDocument& document, pdf::CosObjectId page);
pdf::PdfResult<void> localize_inherited_resources(pdf::CosDocument& document,
                                                  const std::vector<std::uint64_t>& pages);

std::expected<void, RedactionError> remove_unused_xobjects(
    const pdf::CosDocument& document, pdf::DecodeBudget& budget, pdf::CosDictionary& xobjects,
    const std::vector<std::string>& candidates, const std::vector<pdf::ByteBuffer>& content);

// What one page's rewriting gives its driver.
struct PageRewrite {
  std::uint64_t found_count = 0;
  std::uint64_t hidden_count = 0;
  bool written = false;
  bool text_incomplete = false;
  // A removed glyph's text was more than one character (a ligature, or a
  // glyph a font's map gives a whole word).
  bool removed_several_character_glyph = false;
  std::vector<std::string> redacted_words;
  ObjectIdSet kept_hidden_groups;
  std::vector<pdf::CosObjectId> removed_xobject_ids;
  std::vector<pdf::CosObject> removed_property_lists;
  std::vector<FormCopy> form_copies;
  MarkedContentChanges page_marked_content;
  std::vector<std::string> painted_pattern_names;
  std::vector<std::string> selected_pattern_names;
  bool type3_pattern = false;
};

// One rewritten page: the walk, changed streams written as new objects,
// inherited resources made explicit, the content read back with renames
// applied and unused XObjects dropped, the unused properties dropped, the
// page replaced, and marked content compared before and after. The context
// is built by the caller (areas, flags) and finished here. A count-only
// context only walks. With `removed_patterns`, a page whose content was
// rewritten also loses the patterns that only removed content painted, and
// their objects join the list.
std::expected<PageRewrite, RedactionError> rewrite_page(
    pdf::CosDocument& document, std::uint64_t page_index, RemovalContext& context,
    std::vector<pdf::CosObjectId>* removed_patterns = nullptr);
// The same for a page of a list the caller took once (`listed`, page
// `page_index` of it), so that a driver going over many pages walks the page
// tree once rather than once for each page.
// With `deferred_structure`, the page's structure-tree work is added there
// for the caller to do once for all its pages (clean_structure_for_targets)
// instead of being done here.
std::expected<PageRewrite, RedactionError> rewrite_page(
    pdf::CosDocument& document, std::uint64_t page_index, const content::PageEntry& listed,
    RemovalContext& context, std::vector<pdf::CosObjectId>* removed_patterns = nullptr,
    std::vector<StructureTarget>* deferred_structure = nullptr);

// A page of an earlier list as it stands now: the page object read again,
// with the inherited attributes it does not hold itself taken from the list.
// Rewriting one page leaves the others' objects and the tree's nodes as
// they were, so a list taken before a run of rewrites stays good for this.
content::PageEntry current_page_entry(const pdf::CosDocument& document, const content::PageEntry& listed);

struct HiddenContentResult {
  std::uint64_t count = 0;
  ObjectIdSet kept_groups;
  // The annotations that hidden layers hold, which go with them, and the
  // hidden groups that the annotations which stay name.
  std::vector<pdf::CosObjectId> hidden_annotations;
  ObjectIdSet annotation_groups;
};

// The hidden groups that the pages' annotations and patterns name and that
// must stay for them to show as they do: those that hide a widget or what
// an appearance or a pattern's cell draws, and those a membership shows
// something by.
ObjectIdSet hidden_layer_annotation_groups(const pdf::CosDocument& document);

// What a count of hidden content found on each page, with the document it
// counted (a copy): a later count of the same document after an edit takes
// up the pages that the edit left as they were.
struct PageContentCount {
  std::expected<std::uint64_t, RedactionError> count = 0;
  ObjectIdSet kept_groups;
};
struct HiddenContentRecord {
  std::optional<pdf::CosDocument> document;
  std::vector<content::PageEntry> pages;
  std::vector<pdf::CosObjectId> hidden_groups;
  std::vector<PageContentCount> counts;
};

std::expected<HiddenContentResult, RedactionError> remove_hidden_content(
    pdf::CosDocument& document, bool hidden_text, bool hidden_layers, bool commit);
// A count (commit off) that keeps its pages' counts in `record`, and that
// takes the count of a page from `earlier` (a count of an earlier state of
// the same document, with the same choices) where nothing the page's walk
// reads differs from that state: the page as listed (its parent, comments
// and beads aside) and every object it reaches. With `content_usages`, the
// names each walked page's content uses are added to it.
std::expected<HiddenContentResult, RedactionError> count_hidden_content(pdf::CosDocument& document, bool hidden_text,
                                                                        bool hidden_layers,
                                                                        HiddenContentRecord* record,
                                                                        const HiddenContentRecord* earlier,
                                                                        ContentUsages* content_usages = nullptr);

}  // namespace varnosta::redact
