#pragma once

// Hidden information: the survey that counts what a document carries without
// showing it plainly (nine categories), and its removal from the whole
// document.
#include "content/pages.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/document_walk.hpp"
#include "redact/interp.hpp"
#include "redact/redaction_error.hpp"
#include "redact/redaction_mark.hpp"
#include "redact/sanitize.hpp"

#include <cstdint>
#include <expected>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace varnosta::redact {

inline constexpr std::uint8_t hidden_category_count = 9;
// Every category, in survey order.
inline constexpr std::uint8_t all_hidden_categories[hidden_category_count] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

struct HiddenInfoFinding {
  HiddenInfoCategory category = HiddenInfoCategory::DocumentMetadata;
  std::uint64_t count = 0;
  friend bool operator==(const HiddenInfoFinding&, const HiddenInfoFinding&) = default;
};

// The catalog's id and a copy of its dictionary (a stream's dictionary is
// taken), when the trailer's Root is a reference to one.
struct ResolvedCatalog {
  pdf::CosObjectId id;
  pdf::CosDictionary dictionary;
};
std::optional<ResolvedCatalog> resolve_catalog(const pdf::CosDocument& document);

// The key's value resolved through references, as a dictionary copy (a
// stream's dictionary); none for a missing key or another kind.
std::optional<pdf::CosDictionary> resolved_dictionary_entry(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& dictionary,
                                                            std::string_view key);

// One annotation of the document, with its object when it has one.
struct DocumentAnnotation {
  std::optional<pdf::CosObjectId> id;
  pdf::CosDictionary dictionary;
};

// Every annotation of the document: those of every page, in page and Annots
// order, then those no page lists that a listed pop-up belongs to, then
// those no page lists that the structure tree tags (in object order), then
// those a pop-up among these belongs to. When the structure tree is too
// large to follow, why, and the tagged ones may be missing.
struct DocumentAnnotations {
  std::vector<DocumentAnnotation> entries;
  std::optional<RedactionError> structure_cut_off;
};
DocumentAnnotations collect_document_annotations(const pdf::CosDocument& document);

// Entries of a name tree; depth past 32 and more than 100000 visits end the
// count where it stands, and then count one entry more for what lies past
// it (a tree whose entries all lie deeper is not empty). The root's own
// object, when it has one, is counted once whatever Kids name it.
std::uint64_t count_name_tree(const pdf::CosDocument& document, const pdf::CosDictionary& root,
                              std::optional<pdf::CosObjectId> root_id = std::nullopt);

// Outline items reachable from a first item (depth past 64, loops and
// 100000 visits end the count).
std::uint64_t count_outline_items(const pdf::CosDocument& document, const pdf::CosObject* first);

// Rewrites one outline item's action in place: a plain GoTo (its
// destination alone) stays, a GoTo with more (a chain, a script, an
// address) keeps only its destination, any other action goes. Direct
// relatives are rewritten too; referenced ones are added to `pending`.
// None when the depth or the visit limit was passed.
std::optional<std::uint64_t> strip_outline_actions(const pdf::CosDocument& document, pdf::CosDictionary& item,
                                                   std::vector<pdf::CosObjectId>& pending, std::uint64_t& visits,
                                                   std::uint64_t depth);
struct RewrittenOutlineItems {
  std::vector<std::pair<pdf::CosObjectId, pdf::CosDictionary>> items;
  std::uint64_t count = 0;
};
// The same over items held as indirect objects; reads only, the caller
// stores what it gives.
std::optional<RewrittenOutlineItems> strip_outline_actions_by_id(const pdf::CosDocument& document,
                                                                  std::vector<pdf::CosObjectId>& pending,
                                                                  std::uint64_t& visits);

// The article threads of the catalog's Threads whose information
// dictionary (I) holds entries: it is written as the document information
// is (title, author, subject, keywords, dates) and no reader shows it
// beside the document's. Each with its object, or its place in the array
// for a thread written there, and how many entries it holds.
struct ThreadInformation {
  std::optional<pdf::CosObjectId> id;
  std::uint64_t index = 0;
  std::uint64_t entries = 0;
};
std::vector<ThreadInformation> thread_information(const pdf::CosDocument& document, const pdf::CosDictionary& catalog);

// The pictures the document keeps as the camera's or the scanner's file
// (JPEG or JPEG 2000 data, under its own filter or behind general-purpose
// ones such as Flate or ASCII85) whose data says
// more than its pixels: the camera's Exif block with its serial, the GPS
// position and a thumbnail of the original photo, XMP, Photoshop and IPTC
// records, comments, other programs' segments and boxes, bytes past the
// end. Every reader of the picture's file reads them. Each with its object
// and how many pieces it holds; counted and removed with the metadata. A
// JPEG 2000 file that places its data by byte offsets (a fragment table)
// cannot lose any piece: it is counted, and left as it is.
enum class PictureFileKind : std::uint8_t { Jpeg, Jpeg2000 };
struct PictureMetadata {
  pdf::CosObjectId id;
  PictureFileKind kind = PictureFileKind::Jpeg;
  std::uint64_t pieces = 0;
  bool left_as_is = false;
};
std::vector<PictureMetadata> pictures_with_metadata(const pdf::CosDocument& document);
// Takes those pieces out of each such picture: what its decoder reads (the
// frame, the tables, every scan, the ICC profile and the Adobe segment,
// which say how the colours are stored) stays byte for byte. A file that
// stood behind other filters is written back under its own filter alone.
// How many pictures changed, or the object layer's refusal.
std::expected<std::uint64_t, RedactionError> remove_picture_metadata(pdf::CosDocument& document);
// The same for JPEG pictures written inline in the contents (BI … ID …
// EI): one for each, and each cut where its content still reads as before
// but for the picture's file; one that cannot be cut so stays, counted.
std::uint64_t count_inline_pictures_with_metadata(const pdf::CosDocument& document);
// How many content streams changed.
std::expected<std::uint64_t, RedactionError> remove_inline_picture_metadata(
    pdf::CosDocument& document);
// The entries of other programs in the property lists that the contents
// write in place (`/Tag <<…>> BDC` and DP), in every content the document
// draws with (pages, forms however nested, appearances in every state,
// tiling patterns, Type 3 glyphs): each such entry counts one, and a content
// that reads only in part counts one more. The removal writes each list
// anew with only the entries that tag or mark, in the streams that hold
// one; a list it cannot write so stays, counted. How many streams changed.
std::uint64_t count_inline_property_list_entries(const pdf::CosDocument& document);
std::expected<std::uint64_t, RedactionError> remove_inline_property_list_entries(
    pdf::CosDocument& document);

// The attached files that are PDF documents with links, actions or scripts
// of their own, or with such documents attached in turn: the survey and the
// removal take each attachment whole, as one item of the attachments, and
// never open it, so what it holds stays until the attachments go. Each by
// the name its file specification gives (UF, else F), with the count of
// what it holds. An attached PDF that opens only with a password cannot be
// looked into: it is named with `locked`, and one whose own attachments
// hold such a PDF with `locked_inside`. Attachments that do not read as a
// PDF are passed over.
struct AttachedDocumentScripts {
  std::string name;
  std::uint64_t count = 0;
  bool locked = false;
  bool locked_inside = false;
};
std::vector<AttachedDocumentScripts> attached_documents_with_scripts(
    const pdf::CosDocument& document);

// Whether a named destination's value names a place: an array, or a
// dictionary with D.
bool is_destination_value(const pdf::CosDocument& document, const pdf::CosObject& value);
// The named destinations, of the catalog's Dests and of the Dests name
// tree of `names`, whose value names no place (a text, a number): no
// reader reads what they hold (counted with the bookmarks).
std::uint64_t count_non_destinations(const pdf::CosDocument& document, const pdf::CosDictionary& catalog,
                                     const pdf::CosDictionary& names);
// Takes them out: from the catalog's Dests (the copy, or the object it
// refers to) and from every node of the tree (the `names` copy's root, or
// the nodes' objects).
std::expected<void, RedactionError> remove_non_destinations(pdf::CosDocument& document, pdf::CosDictionary& catalog,
                                                            std::optional<pdf::CosDictionary>& names);
// Whether the catalog's OpenAction is an action, or a text no reader shows:
// a named destination given as a string, a destination array holding one
// (a reader takes it as null).
bool opening_holds_action_or_text(const pdf::CosDocument& document, const pdf::CosObject& open);

// Whether annotations of this subtype are comments (category 2).
bool is_comment_subtype(std::string_view subtype);

// Adds to `removed` the referenced annotations of one page's Annots that
// the chosen categories take away.
void annotations_to_remove(const pdf::CosDocument& document, std::span<const pdf::CosObject> annots,
                           std::span<const std::uint8_t> categories, bool widgets, ObjectIdSet& removed);

// What the count of unshown ActualText found on each page (see
// count_unshown_actual_texts below), with the document it counted (a
// copy): the count of each page, and the forms it was the first page to
// paint, in the order it reached them (a form is read once, for the first
// page that paints it).
struct ActualTextPageCount {
  std::uint64_t count = 0;
  std::vector<pdf::CosObjectId> first_painted;
};
struct ActualTextRecord {
  std::optional<pdf::CosDocument> document;
  std::vector<content::PageEntry> pages;
  std::vector<ActualTextPageCount> counts;
};

// What a survey's walks of the page content (hidden text, hidden layers)
// and its ActualText count found on each page: a survey of the same
// document after an edit takes up the pages the edit left as they were,
// instead of reading them again.
struct HiddenInfoSurveyRecord {
  HiddenContentRecord text;
  HiddenContentRecord layers;
  ActualTextRecord actual_texts;
};

// The survey: one finding for each requested category (bytes past 8 are
// ignored), in category order. Never changes the document. With `record`,
// its content walks are kept there; with `earlier`, the record of a survey
// of an earlier state of this document with the same categories, pages that
// read as they did then are not walked again. With `content_usages`, the
// names the contents of the pages walked use are added to it.
class HiddenInfoSurvey {
 public:
  HiddenInfoSurvey(const pdf::CosDocument& document, std::span<const std::uint8_t> categories,
                   HiddenInfoSurveyRecord* record = nullptr, const HiddenInfoSurveyRecord* earlier = nullptr,
                   ContentUsages* content_usages = nullptr);
  // The walk of the pages' content may still be running for it.
  HiddenInfoSurvey(const HiddenInfoSurvey&) = delete;
  HiddenInfoSurvey& operator=(const HiddenInfoSurvey&) = delete;
  std::optional<HiddenInfoFinding> next_hidden_finding();
  // Why the findings so far counted something the survey could not look
  // through (content past a walk's limit, say): the engine's messages, each
  // once.
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  void note(std::string text);
  std::uint64_t probe(HiddenInfoCategory category);
  const pdf::CosDictionary& names();
  const DocumentAnnotations& annotations();
  const std::vector<std::uint64_t>& key_counts();
  // What the probes above do not count: the items of the document walk of
  // kinds they leave out (page labels, thumbnails, embedded files, actions
  // and scripts outside the places they look at), plus 1 for each category
  // the walk could not finish looking at.
  std::uint64_t walk_items(HiddenInfoCategory category);
  // The walk of the document's places, made the first time it is asked for.
  const DocumentWalk& walk();
  // The count of hidden text in the pages' content: started with the
  // survey, on a thread of its own, while the probes before it run.
  std::expected<HiddenContentResult, RedactionError> hidden_text_walk();

  const pdf::CosDocument& document_;
  std::vector<std::uint8_t> requested_;
  HiddenInfoSurveyRecord* record_ = nullptr;
  const HiddenInfoSurveyRecord* earlier_ = nullptr;
  ContentUsages* content_usages_ = nullptr;
  std::uint8_t position_ = 0;
  pdf::CosDictionary catalog_;
  std::optional<pdf::CosDocument> scratch_;
  // Reads scratch_, the text record and content_usages_ until taken; it
  // is let go (and waited for) before them.
  std::future<std::expected<HiddenContentResult, RedactionError>> text_walk_;
  std::optional<pdf::CosDictionary> names_;
  std::optional<DocumentAnnotations> annotations_;
  std::optional<std::vector<std::uint64_t>> key_counts_;
  std::optional<DocumentWalk> walk_;
  bool pages_cut_off_ = false;
  std::vector<std::string> notes_;
};

// Whether the survey's probes leave this kind of item to the document walk.
bool counted_by_walk(PlaceKind kind);

std::vector<HiddenInfoFinding> find_hidden_information(const pdf::CosDocument& document,
                                                       std::span<const std::uint8_t> categories);

// The findings and the survey's notes.
struct HiddenInfoSurveyResult {
  std::vector<HiddenInfoFinding> findings;
  std::vector<std::string> notes;
};
HiddenInfoSurveyResult survey_hidden_information(const pdf::CosDocument& document,
                                                 std::span<const std::uint8_t> categories,
                                                 HiddenInfoSurveyRecord* record = nullptr,
                                                 const HiddenInfoSurveyRecord* earlier = nullptr,
                                                 ContentUsages* content_usages = nullptr);

// The pages one survey or one removal looks through. Each of them reads
// every page several times over (content, annotations, resources, the
// document walk): past this many pages, one run would take minutes.
inline constexpr std::uint64_t hidden_info_page_limit = 100000;

// The refusal of a survey or a removal that cannot reach every page: the
// list of pages is cut short at one of its limits (the limits given, for
// tests), or the document has more pages than hidden_info_page_limit.
// None for any other document. A survey of such a document counts 1 in
// every category, since it cannot tell what the pages past the limit hold.
std::optional<RedactionError> whole_document_refusal(const pdf::CosDocument& document,
                                                     const content::PageListLimits& limits = {});

// The objects the file keeps that nothing reachable from its trailer
// refers to: an attachment or a page content taken out of the document
// without being deleted is still there whole, for any tool that lists the
// file's objects. The file's structure (object streams that an entry
// names as holding its object, the cross-reference streams of the chain of
// sections and of its earlier revisions, the linearization dictionary and
// hint stream) is not counted, nor numbers, names and empty containers;
// nothing is when the walk from the trailer could not finish. An object
// stream no entry names holds members no reader reads, and counts as one,
// as does a cross-reference stream no section of the chain is. So does
// each object that only resource entries no content uses keep in the file
// (a font and its program, a graphics state, a pattern, a shading, a
// property list, a form or a picture), and each such entry that holds its
// value in place, which sanitising leaves out of the file: any tool that
// lists a page's resources or the file's objects reads them.
// The names read from the pages' contents for that count are added to
// `content_usages`, where a walk of the same pages finds them.
std::uint64_t count_unreferenced_objects(const pdf::CosDocument& document, ContentUsages* content_usages = nullptr);

// The earlier revisions the file's bytes still hold. An incremental update
// is appended after the file it changes, so everything up to an earlier
// "startxref N %%EOF" is that earlier file, whole, and reads again once the
// file is cut there: text since deleted, attachments since removed. Each
// such end whose N names a cross-reference section that reads counts once
// per section; the file's last startxref is the current revision and does
// not count. At most `max_sections` of the reading limits are counted, and
// twice as many ends are tried.
std::uint64_t count_earlier_revisions(const pdf::CosDocument& document);

// Where each of those earlier revisions ends in the document's bytes (just
// after its "%%EOF"), newest first: the bytes up to such an end are that
// earlier file.
std::vector<std::size_t> earlier_revision_ends(const pdf::CosDocument& document);

// The ActualText spans of the pages' content whose text is not what the
// glyphs they cover show (their letters and digits, case and compatibility
// forms folded): copying, extraction and screen readers give that text, the
// page shows another, and those over no glyph (paths, a picture) that say
// something. The glyphs of the forms a span paints are read in their
// place (a span over a form that cannot be read says what nothing shows).
// Spans over glyphs whose text the fonts do not give are not counted, nor
// an ActualText without letters or digits; a page whose text cannot be read
// counts 1 (one whose content cannot be read is the hidden-text walk's).
// With `record`, each page's count is kept there; with `earlier`, the
// record of a count of an earlier state of the same document, a page takes
// its count from there when nothing it reaches differs from that state
// (the page as listed, its parent, comments and beads aside, and every
// object it reaches) and the pages before it have read the same forms.
std::uint64_t count_unshown_actual_texts(const pdf::CosDocument& document,
                                         ActualTextRecord* record = nullptr,
                                         const ActualTextRecord* earlier = nullptr);
// Takes the ActualText out of the spans counted above, each opening's list
// given in place as a copy without it (a named list that the resources hold
// as an object of its own loses it there too); the page gets its content
// as one new stream, its other bytes as they were. A page whose text cannot
// be read is left. How many went, or the object layer's refusal.
std::expected<std::uint64_t, RedactionError> remove_unshown_actual_texts(pdf::CosDocument& document);

// A structure element's ActualText (as the walk reports it) that holds a
// word its page does not show: it claims to be the page's own text, and
// extraction and assistive programs read it in place of the page's. (An
// Alt describes what the page draws and an E spells out an abbreviation:
// words the page does not show by design, not counted.) The
// page is the element's Pg, or its nearest ancestor's; without one, any
// page of the document. A page whose glyphs the fonts do not all give the
// text of says nothing against such text (it may be what gives their
// text), and neither does a text without letters or digits; a page whose
// text cannot be read shows no word.
std::vector<DocumentPlace> unshown_structure_texts(const pdf::CosDocument& document,
                                                   std::span<const DocumentPlace> places);
// Takes those ActualTexts out of their elements (the tree keeps its elements and
// their content); the walk's limit, or the object layer's refusal.
std::expected<std::uint64_t, RedactionError> remove_unshown_structure_texts(
    pdf::CosDocument& document);

// The bytes the file holds outside its document, which no reader shows and
// anyone reads by cutting the file: those before its "%PDF-" header, and
// those after the end of the revision it reads as (the "startxref N %%EOF"
// after the last of its cross-reference sections; the last "%%EOF" of a file
// read from its object headers). A run of white space alone (the newline or
// the NUL padding writers leave after the end) is none. Also the stretches
// between the header and the end that no object the cross-reference
// sections list in use, no section and no trailer takes (an object no
// section lists, a comment, between objects or inside one, a line of a
// table that is no row), after the last earlier revision, which is counted
// whole as one: how many and their bytes. White space, the binary comment
// under the header, end markers and the comments writers put there (qpdf's
// QDF notes, ReportLab's) are none; nothing is looked for in a file read
// from its object headers. The object streams' decoded data counts the
// same way: what no member the document reads takes (bytes around the
// members, a member no entry names as its object's current copy, a
// comment). So does each content stream (a page's, a form's, a tiling
// pattern's, a Type 3 glyph's) that holds comments, wherever it lies, each
// Type 1 font program with comments after its opening lines (in its clear
// text, in its encrypted part once decrypted, the charstrings' data aside,
// or after cleartomark), and each XMP packet (UTF-8, UTF-16 or UTF-32) with
// an XML comment.
struct BytesOutsideDocument {
  std::uint64_t before_header = 0;
  std::uint64_t after_end = 0;
  std::uint64_t unused_stretches = 0;
  std::uint64_t unused_bytes = 0;
  friend bool operator==(const BytesOutsideDocument&, const BytesOutsideDocument&) = default;
};
BytesOutsideDocument bytes_outside_document(const pdf::CosDocument& document);
// Takes those comments out of the content streams, each stream written
// anew without them, its operations as they were (a stream that reads only
// in part is left), and turns those of the font programs and the XMP
// packets into spaces (in the packet's encoding; a program's encrypted part
// is encrypted again, in the form it had). How many streams changed, or the object layer's
// refusal.
std::expected<std::uint64_t, RedactionError> remove_content_comments(pdf::CosDocument& document);

// Removal of the chosen categories from the whole document, in place (the
// caller's batch discards the document on a refusal). The findings are the
// survey's; the result lists what was removed.
// `content_usages`, when given, holds names already read from page contents
// (by the count of unused objects, say): the removal of unused resources
// takes them for a content whose bytes are the same.
std::expected<std::vector<HiddenInfoFinding>, RedactionError> sanitize_document(
    pdf::CosDocument& document, std::span<const std::uint8_t> categories,
    std::span<const HiddenInfoFinding> findings, ContentUsages* content_usages = nullptr);
std::expected<std::vector<HiddenInfoFinding>, RedactionError> sanitize_categories(
    pdf::CosDocument& document, std::span<const std::uint8_t> categories);
// Every category; a document with nothing to remove still succeeds (empty
// list) and is saved with a new identifier.
std::expected<std::vector<HiddenInfoFinding>, RedactionError> sanitize_all(pdf::CosDocument& document);
// The same from the findings of a survey of every category of this document
// made just before, which the removal then need not make again.
std::expected<std::vector<HiddenInfoFinding>, RedactionError> sanitize_all(pdf::CosDocument& document,
                                                                           std::span<const HiddenInfoFinding> findings,
                                                                           ContentUsages* content_usages = nullptr);
// A survey's findings from its counts, one for each category in survey order.
std::vector<HiddenInfoFinding> findings_of_counts(std::span<const std::uint64_t, hidden_category_count> counts);

// Takes out of the resource maps of the pages, the page tree's nodes, the
// forms, the tiling patterns, the Type 3 fonts and the appearances the
// entries that no content reading them uses: fonts no Tf or graphics state
// chooses, graphics states no gs sets, patterns no scn paints with,
// shadings no sh paints, property lists no marked content names, forms and
// pictures no Do paints (a name looked up in the resources around a form
// counts for those too). A map some content reads that cannot be read
// through, one a field's default resources or an object the walk did not
// read as content also lists, and colour spaces stay whole. How many
// entries went and how many of them held their value in place, or the
// object layer's refusal; nothing goes when the pages cannot all be
// walked.
struct PrunedResources {
  std::uint64_t entries = 0;
  std::uint64_t written_in_place = 0;
};
// A page whose content's bytes `content_usages` holds takes the names read
// from them there; the names read from every other page's are added to it.
// `reachable`, when given, is the set of objects the document keeps as it
// is now (pdf::reachable_object_set), which the first pass then takes.
std::expected<PrunedResources, RedactionError> prune_unused_resources(
    pdf::CosDocument& document, ContentUsages* content_usages = nullptr,
    const std::unordered_set<std::uint32_t>* reachable = nullptr);

// Adds the name operand of every Do in the content.
void collect_do_names(std::span<const std::uint8_t> content, std::unordered_set<std::string>& names);

// Removes the keys from one object and its direct children; mode 1 (a map
// of names the document chose) keeps its own keys; deeper than 64 is left.
void strip_private_keys(pdf::CosObject& object, std::uint8_t mode, std::span<const std::string> keys,
                        std::uint64_t depth);

// The optional-content properties without the hidden groups that no
// content uses any more: OCGs, the default and the alternate configurations
// (ON, OFF, Order, Locked, RBGroups, AS). Objects rewritten through
// references are stored at once; the caller stores the result.
std::expected<pdf::CosDictionary, RedactionError> rewrite_oc_properties(pdf::CosDocument& document,
                                                                       const pdf::CosDictionary& properties,
                                                                       const ObjectIdSet& hidden,
                                                                       const ObjectIdSet& used);

}  // namespace varnosta::redact
