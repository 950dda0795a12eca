#pragma once

#include "annot/annotation_edit_records.hpp"
#include "annot/comment_lookup.hpp"
#include "annot/links.hpp"
#include "annot/comment_record.hpp"
#include "edit/page_edit_records.hpp"
#include "edit/styled_request.hpp"
#include "engine/content_edit_records.hpp"
#include "engine/edit_action_fwd.hpp"
#include "engine/scan_images.hpp"
#include "engine/stamp_source.hpp"
#include "forms/field_edit_records.hpp"
#include "measure/measurement_records.hpp"
#include "organize/import_bookmarks.hpp"
#include "organize/initial_view.hpp"
#include "organize/outline.hpp"
#include "organize/page_boxes.hpp"
#include "organize/page_edit_records.hpp"
#include "organize/page_labels.hpp"
#include "organize/page_transitions.hpp"
#include "pdf/object.hpp"
#include "redact/redaction_mark.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace varnosta::edit {
class PlacedNestings;
}
namespace varnosta::redact {
class ContentUsages;
struct EarlierShownPages;
class ParsedContents;
}

// One edit of a batch: a tagged union of 117 kinds, each with the fields
// that its edit reads. Page numbers are indices from 0; numbers are points
// unless a field says otherwise.
namespace varnosta::engine {

using PageList = std::vector<std::uint64_t>;
using pdf::CosObjectId;
using pdf::SharedBuffer;

// Pages and document properties (0 to 10).
struct RotatePages { PageList pages; std::int64_t angle = 90; };
struct DeletePages { PageList pages; };
struct MovePages { PageList pages; std::uint64_t target = 0; };
struct ReversePages { PageList pages; };
struct InsertBlankPage { std::uint64_t position = 0; double width = 612; double height = 792; };
// Copies go to `position`, or right after the last selected page.
struct DuplicatePages { PageList pages; std::optional<std::uint64_t> position; };
struct ReplacePages { PageList pages; std::string source_name; SharedBuffer source; PageList source_pages; };
// Crop page(s) when the box is the CropBox.
struct SetPageBoxes {
  PageList pages;
  organize::PageBoxKind box = organize::PageBoxKind::CropBox;
  organize::BoxChange change;
};
struct SetPageTransitions { PageList pages; organize::PageTransition transition; };
struct SetMetadata { std::string key; std::string value; };
struct InsertPages {
  std::string source_name;
  SharedBuffer source;
  std::optional<PageList> source_pages;
  std::uint64_t position = 0;
  // Copied form fields keep their names instead of being renamed apart.
  bool keep_field_names = false;
};
// Bookmarks (11 to 20), named by their place in the outline (the empty
// parent is the top level).
struct AddBookmark {
  organize::BookmarkPath parent;
  std::uint64_t position = 0;
  std::string title;
  std::uint64_t page = 0;
  std::optional<double> left;
  std::optional<double> top;
};
struct RenameBookmark { organize::BookmarkPath bookmark; std::string title; };
struct DeleteBookmark { organize::BookmarkPath bookmark; };
struct MoveBookmark { organize::BookmarkPath bookmark; organize::BookmarkPath parent; std::uint64_t position = 0; };
struct SetBookmarkDestination { organize::BookmarkPath bookmark; std::uint64_t page = 0; };
// No colour removes it.
struct SetBookmarkColour { organize::BookmarkPath bookmark; std::optional<organize::BookmarkColour> colour; };
struct SetBookmarkStyle {
  organize::BookmarkPath bookmark;
  organize::StyleChange bold = organize::StyleChange::Unchanged;
  organize::StyleChange italic = organize::StyleChange::Unchanged;
};
struct ImportBookmarks {
  std::vector<organize::OutlineItem> items;
  organize::BookmarkPath parent;
  std::uint64_t position = 0;
  bool replace = false;
};
struct BookmarksFromStructure {};
// One text style per bookmark level, level 1 first.
struct BookmarksFromTextStyles { std::vector<edit::TextStyle> level_styles; };
// Page numbering (21): pages first_page to last_page (from 0, inclusive);
// a first number of 0 counts as 1.
struct NumberPages {
  std::string prefix;
  std::uint64_t first_page = 0;
  std::uint64_t last_page = 0;
  std::uint32_t first_number = 1;
  organize::PageLabelStyle style = organize::PageLabelStyle::Decimal;
};
// Measurement (22, 23). The measurement's kind is `kind`, whatever its
// record says; the viewports are appended in order, all or none.
struct AddMeasurement { measure::MeasurementKind kind = measure::MeasurementKind::Distance; measure::MeasurementSpec record; };
struct SetMeasurementScale { std::uint64_t page = 0; measure::MeasurementScale scale; std::vector<measure::Viewport> viewports; };
// Comments (24 to 45).
// A redaction mark that an ApplyRedactions later in the same batch
// applies may be `applied_in_batch`: it is created without an appearance,
// which the application would take away with it unseen, and the batch is
// refused if the mark is not among those it applied.
struct AddComment {
  annot::CommentRecord comment;
  bool applied_in_batch = false;
};
struct AddStamp {
  StampSource file;
  std::optional<std::string> text;
  std::string name;
  std::optional<std::string> second_text;  // the stamp's author
  std::uint64_t page = 0;
  std::array<double, 4> rect{};  // equal corners mean a point
};
struct Add3dModel {
  std::uint64_t page = 0;
  SharedBuffer model;
  std::optional<StampSource> poster;
  std::array<double, 4> rect{};
  std::string contents;
  std::uint8_t activation = 0;  // 0 explicitly, 1 when the page opens, 2 when it becomes visible
};
// The comment edits below name their comment by its page index and its
// position in the page's Annots, both from 0.
struct DeleteComment { std::uint64_t page = 0; std::uint64_t annotation = 0; };
struct EditComment { std::uint64_t page = 0; std::uint64_t annotation = 0; std::string contents; };
// The reply's author is the options' author.
struct ReplyToComment {
  std::uint64_t page = 0;
  std::uint64_t annotation = 0;
  std::string text;
  annot::ReplyOptions options;
};
// `text` is the author of the state.
struct SetReviewStatus {
  std::uint64_t page = 0;
  std::uint64_t annotation = 0;
  annot::ReviewState state = annot::ReviewState::None;
  std::string text;
};
// `width` is the eraser's reach.
struct EraseInk { std::uint64_t page = 0; std::uint64_t annotation = 0; std::vector<annot::Point> path; double width = 1; };
// The quadrilaterals of the replaced text (eight numbers each), the new
// text, and the style (colour, opacity, width) of each of the two comments.
struct ReplaceText {
  std::uint64_t page = 0;
  std::vector<annot::Quad> quads;
  std::string text;
  std::string author;
  annot::CommentRecord strike_out_style;
  annot::CommentRecord caret_style;
};
// The comment is named by its page index and its position in the page's
// Annots; `text` is the author of the mark.
struct MarkWithCheckmark {
  std::uint64_t page = 0;
  std::uint64_t annotation = 0;
  bool marked = true;
  std::string text;
};
struct LockComment {
  std::uint64_t page = 0;
  std::uint64_t annotation = 0;
  bool locked = true;
};
struct MoveComment { std::uint64_t page = 0; std::uint64_t annotation = 0; double dx = 0; double dy = 0; };
struct ReshapeComment { std::uint64_t page = 0; std::uint64_t annotation = 0; std::vector<annot::Point> points; };
// The open flag is 1 for open.
struct SetCommentPopUp {
  std::uint64_t page = 0;
  std::uint64_t annotation = 0;
  std::optional<annot::Rect> rect;
  std::uint32_t open = 0;  // 0 close, 1 open, 2 as it is
};
struct ResizeComment { std::uint64_t page = 0; std::uint64_t annotation = 0; annot::Rect rect{}; };
// Colour, opacity, width and line endings together.
struct SetLineEndings { std::uint64_t page = 0; std::uint64_t annotation = 0; annot::CommentStyle style; };
struct SetFillColour { std::uint64_t page = 0; std::uint64_t annotation = 0; std::optional<std::array<double, 3>> fill; };
// The colour (a text box's text colour), then the fill.
struct SetCommentColours {
  std::uint64_t page = 0;
  std::uint64_t annotation = 0;
  std::array<double, 3> text_colour{};
  std::optional<std::array<double, 3>> fill;
};
struct SetFontSize { std::uint64_t page = 0; std::uint64_t annotation = 0; double size = 12; };
// None removes the border colour.
struct SetBorderColour { std::uint64_t page = 0; std::uint64_t annotation = 0; std::optional<std::array<double, 3>> colour; };
// 0 rectangle, 1 oval, 2 circle.
struct SetBorderShape { std::uint64_t page = 0; std::uint64_t annotation = 0; std::uint8_t shape = 0; };
// Changing a comment's author, subject and sticky-note icon (14 and above:
// the icon stays), addressed by page index and position in Annots.
struct SetNoteIcon {
  std::uint64_t page = 0;
  std::uint64_t annotation = 0;
  std::optional<std::string> author;
  std::optional<std::string> subject;
  std::uint8_t icon = annot::unchanged_icon;
};
// Form fields (46 to 55).
struct FillField { std::string field_name; forms::FieldValueInput value; };
// Every field when the list is absent.
struct ClearForm { std::optional<std::vector<std::string>> field_names; };
struct AddField { std::optional<std::string> field_name; forms::NewFieldKind kind; std::vector<forms::NewWidget> widgets; std::uint64_t page = 0; };
struct ChangeFieldProperties { std::string field_name; forms::FieldPatch patch; };
struct SetFieldImage { std::string field_name; SharedBuffer picture; };
struct SetWidgetImage { std::string field_name; CosObjectId widget; SharedBuffer picture; };
struct DuplicateField { std::string field_name; PageList pages; };
struct DeleteField { std::string field_name; };
struct DeleteWidget { std::string field_name; std::uint64_t widget_index = 0; };
struct SetPageTabOrder { PageList pages; std::uint8_t order = 0; };
// Initial view, printer marks, hairlines, attachments, colours (56 to 62).
struct SetInitialView { organize::InitialView view; };
// With `replace` the printer marks already on the pages go first.
struct AddPrinterMarks { PageList pages; edit::PrinterMarkSettings marks; bool replace = false; };
struct FixHairlines { PageList pages; edit::HairlineOptions options; };
struct AttachFile {
  std::string file_name;
  SharedBuffer contents;
  std::optional<std::string> description;
  std::optional<organize::AttachmentPlacement> placement;
  organize::AttachmentOptions options;
};
struct DeleteAttachment { std::string key; };
struct ConvertColours { PageList pages; edit::ColourConversionOptions options; };
struct EditAttachmentDescription { std::string key; std::optional<std::string> description; };
// Tagging (63 to 70).
struct AutoTagText {};
struct SetAlternateText { std::uint32_t element = 0; std::optional<std::string> text; };
struct TagFormFields {};
// `property` is a11y::TagProperty's code (0 type, 1 title, 2 actual text,
// 3 alternate text, 4 language, 5 summary, 6 scope); no text removes it.
struct SetTableProperties { CosObjectId element; std::uint8_t property = 0; std::optional<std::string> text; };
struct MoveTag { CosObjectId tag; CosObjectId target; bool after = false; };
struct MarkFigureDecorative { std::uint32_t element = 0; };
// The leaf tag whose marked content becomes artifact content.
struct MarkContentArtifact { CosObjectId tag; };
// Dissolves the table element's tags into block tags.
struct ChangeTagType { CosObjectId table; };
// Scripts and conformance (71 to 76).
// An absent script deletes it.
struct SetDocumentJavaScript { std::string name; std::optional<std::string> script; };
struct SetFieldScript { std::string field_name; std::string event; std::optional<std::string> script; std::uint8_t selector = 0; };
// PDF/A-3b when set, else PDF/A-2b.
// PDF/A-2b by default; PDF/A-3b, or PDF/A-2u (every text mapped to Unicode).
struct ConvertToPdfA { bool pdfa3b = false; bool unicode = false; };
// PDF/X when set, else PDF/A.
struct RemoveConformanceIdentification { bool pdfx = false; };
struct RunJavaScript { std::vector<forms::JavaScriptStep> steps; };
struct RunFormScript { std::string node_path; std::string activity; };
// Scanned pages (77, 78).
struct RecognizeText { std::uint64_t page = 0; std::vector<OcrLine> lines; };
struct EnhanceScannedFile { std::vector<ScanImageReplacement> replacements; };
// Page content (79 to 85).
struct EditText { std::uint64_t page = 0; std::uint64_t line = 0; std::string text; };
struct EditImage { std::uint64_t page = 0; std::uint64_t image_index = 0; ImageEditRequest request; };
struct MoveObjects { std::uint64_t page = 0; std::vector<edit::SelectedObject> objects; std::array<double, 2> offset{}; };
struct DeleteContent { std::uint64_t page = 0; std::vector<edit::SelectedObject> selection; };
struct EditParagraph {
  std::uint64_t page = 0;
  std::uint64_t paragraph = 0;
  std::string text;
  edit::StyledTextRequest request;
  // Set by the batch flow: the caller set none of the request's settings.
  bool caller_set_nothing = false;
};
struct PrepareGroupedText { std::uint64_t page = 0; };
struct LoadDocumentFont { std::uint64_t page = 0; SharedBuffer font; };
// Annotation and calculation order (86, 87).
struct SetAnnotationOrder { std::vector<CosObjectId> order; bool flag = false; };
struct SetCalculationOrder { std::vector<std::string> fields; };
// Placed marks (88 to 91).
// With `update` the mark of the kind already on the pages is replaced; a
// picked file becomes the picture of a watermark or background.
// `left_nesting`, when set, receives the nesting the header and footer
// left on the pages, and a watermark placed next takes it as
// `known_nesting` (edit::apply_header_footer, edit::apply_watermark).
struct SetHeaderFooter {
  PageList pages;
  edit::HeaderFooterSettings header_footer;
  bool update = false;
  std::shared_ptr<edit::PlacedNestings> left_nesting;
};
struct SetWatermark {
  PageList pages;
  edit::WatermarkSettings watermark;
  std::optional<StampSource> file;
  bool update = false;
  std::shared_ptr<const edit::PlacedNestings> known_nesting;
};
struct SetBackground { PageList pages; edit::BackgroundSettings background; std::optional<StampSource> file; bool update = false; };
struct RemovePlacedMarks { PlacedMarkKind kind = PlacedMarkKind::HeaderFooter; };
// Added items and pasted content (92 to 98).
struct AddText { std::uint64_t page = 0; edit::AddedItem item; };
// Placement 1: the given rectangle; any other value: fitted on the page.
struct AddImage { std::uint64_t page = 0; std::string file_name; SharedBuffer picture; std::uint32_t placement = 0; std::array<double, 4> rect{}; };
struct EditAddedItem { std::uint64_t page = 0; std::uint64_t item_index = 0; edit::AddedItem item; };
struct DeleteAddedItem { std::uint64_t page = 0; std::uint64_t item_index = 0; };
struct ReplaceImage { std::uint64_t page = 0; std::uint64_t item_index = 0; std::string file_name; SharedBuffer picture; };
struct PasteItem { std::uint64_t page = 0; edit::AddedItem item; std::optional<PastedPicture> picture; std::optional<CosObjectId> source_image; };
struct PasteContent { std::uint64_t page = 0; CopiedObjects objects; std::array<double, 2> offset{}; };
// Redaction (99, 100).
// Every page when the list is absent.
struct ApplyRedactions {
  std::optional<PageList> pages;
  // What the pages showed in the document as it stood before the batch, as
  // a search for the words read it: pages that read as they did are not
  // read again for the count of what is left.
  std::shared_ptr<const redact::EarlierShownPages> earlier_shown_pages;
  // Where that search parsed the pages' contents: the walks of the
  // redaction take the operations of the bytes it read from there.
  std::shared_ptr<redact::ParsedContents> parsed_contents;
};
struct RemoveRedactionMarks {};
// Links (101 to 105).
// A link is addressed by page index and position in Annots.
struct AddLink { std::uint64_t page = 0; annot::LinkArea area{}; annot::LinkTarget target; annot::LinkStyle style; };
struct ChangeLinkProperties {
  std::uint64_t page = 0;
  std::uint64_t annotation = 0;
  std::optional<annot::LinkArea> area;
  std::optional<annot::LinkTarget> target;
  std::optional<annot::LinkStyle> style;
};
struct DeleteLink { std::uint64_t page = 0; std::uint64_t annotation = 0; };
struct RemoveAllLinks { std::optional<PageList> pages; };
struct CreateWebLinks { std::vector<annot::WebLinkRequest> requests; annot::LinkStyle style; };
// Imported data and pasted comments (106, 107).
struct ImportData { std::string file_name; SharedBuffer contents; };
struct PasteComments { std::uint64_t page = 0; std::string xfdf; std::array<double, 2> offset{}; };
// Hidden information (108, 109).
// `survey`, when given, holds the counts by category of a survey of the same
// document made just before: the removal goes by them instead of surveying
// the document once more.
// `content_usages`, when given, holds the names that count read from the
// pages' contents, which the removal takes for the contents it did not
// change.
using HiddenInfoCounts = std::array<std::uint64_t, 9>;
struct RemoveHiddenInformation {
  std::vector<redact::HiddenInfoCategory> categories;
  std::optional<HiddenInfoCounts> survey;
  // With nothing of the categories to remove, the document is still saved
  // whole under a new identifier instead of refused: what its file keeps
  // besides the document (earlier revisions, unused objects) goes.
  bool rewrite_when_nothing = false;
  std::shared_ptr<redact::ContentUsages> content_usages;
};
struct SanitizeDocument {
  std::optional<HiddenInfoCounts> survey;
  std::shared_ptr<redact::ContentUsages> content_usages;
};
// XFA conversion and flattening (110 to 112).
struct ConvertToStaticForm {};
struct Flatten { bool comments = false; bool form_fields = false; };
struct FlattenFillAndSign {};
// Security (113, 114). The passwords are wiped when the action is released.
struct ProtectWithPassword {
  std::optional<std::string> open_password;
  std::optional<std::string> permissions_password;
  ProtectionPermissions permissions;
  // 3 is AES-256; 0, 1 and 2 are the older levels (40-bit RC4, 128-bit RC4,
  // AES-128).
  std::uint8_t level = 3;
  bool encrypt_metadata = true;

  ProtectWithPassword() = default;
  ProtectWithPassword(const ProtectWithPassword&) = default;
  ProtectWithPassword(ProtectWithPassword&&) = default;
  ProtectWithPassword& operator=(const ProtectWithPassword&) = default;
  ProtectWithPassword& operator=(ProtectWithPassword&&) = default;
  ~ProtectWithPassword();
};
struct RemoveSecurity {};
// Nested batch (115).
struct EditAction;
struct RunBatch {
  std::string name;
  std::vector<EditAction> actions;

  RunBatch();
  RunBatch(std::string batch_name, std::vector<EditAction> inner);
  RunBatch(const RunBatch&);
  RunBatch(RunBatch&&) noexcept;
  RunBatch& operator=(const RunBatch&);
  RunBatch& operator=(RunBatch&&) noexcept;
  ~RunBatch();
};

// The comment's appearance drawn again by the engine (116), in place of
// the one another program gave it.
struct RedrawComment { std::uint64_t page = 0; std::uint64_t annotation = 0; };

// The kind numbers, in the order of the union.
enum class EditKind : std::uint8_t {
  RotatePages, DeletePages, MovePages, ReversePages, InsertBlankPage, DuplicatePages,
  ReplacePages, SetPageBoxes, SetPageTransitions, SetMetadata, InsertPages, AddBookmark,
  RenameBookmark, DeleteBookmark, MoveBookmark, SetBookmarkDestination, SetBookmarkColour,
  SetBookmarkStyle, ImportBookmarks, BookmarksFromStructure, BookmarksFromTextStyles, NumberPages,
  AddMeasurement, SetMeasurementScale, AddComment, AddStamp, Add3dModel, DeleteComment,
  EditComment, ReplyToComment, SetReviewStatus, EraseInk, ReplaceText, MarkWithCheckmark,
  LockComment, MoveComment, ReshapeComment, SetCommentPopUp, ResizeComment, SetLineEndings,
  SetFillColour, SetCommentColours, SetFontSize, SetBorderColour, SetBorderShape, SetNoteIcon,
  FillField, ClearForm, AddField, ChangeFieldProperties, SetFieldImage, SetWidgetImage,
  DuplicateField, DeleteField, DeleteWidget, SetPageTabOrder, SetInitialView, AddPrinterMarks,
  FixHairlines, AttachFile, DeleteAttachment, ConvertColours, EditAttachmentDescription,
  AutoTagText, SetAlternateText, TagFormFields, SetTableProperties, MoveTag, MarkFigureDecorative,
  MarkContentArtifact, ChangeTagType, SetDocumentJavaScript, SetFieldScript, ConvertToPdfA,
  RemoveConformanceIdentification, RunJavaScript, RunFormScript, RecognizeText,
  EnhanceScannedFile, EditText, EditImage, MoveObjects, DeleteContent, EditParagraph,
  PrepareGroupedText, LoadDocumentFont, SetAnnotationOrder, SetCalculationOrder, SetHeaderFooter,
  SetWatermark, SetBackground, RemovePlacedMarks, AddText, AddImage, EditAddedItem,
  DeleteAddedItem, ReplaceImage, PasteItem, PasteContent, ApplyRedactions, RemoveRedactionMarks,
  AddLink, ChangeLinkProperties, DeleteLink, RemoveAllLinks, CreateWebLinks, ImportData,
  PasteComments, RemoveHiddenInformation, SanitizeDocument, ConvertToStaticForm, Flatten,
  FlattenFillAndSign, ProtectWithPassword, RemoveSecurity, RunBatch,
  RedrawComment,
};

inline constexpr std::size_t edit_kind_count = 117;

using EditActionValue = std::variant<
    RotatePages, DeletePages, MovePages, ReversePages, InsertBlankPage, DuplicatePages,
    ReplacePages, SetPageBoxes, SetPageTransitions, SetMetadata, InsertPages, AddBookmark,
    RenameBookmark, DeleteBookmark, MoveBookmark, SetBookmarkDestination, SetBookmarkColour,
    SetBookmarkStyle, ImportBookmarks, BookmarksFromStructure, BookmarksFromTextStyles,
    NumberPages, AddMeasurement, SetMeasurementScale, AddComment, AddStamp, Add3dModel,
    DeleteComment, EditComment, ReplyToComment, SetReviewStatus, EraseInk, ReplaceText,
    MarkWithCheckmark, LockComment, MoveComment, ReshapeComment, SetCommentPopUp, ResizeComment,
    SetLineEndings, SetFillColour, SetCommentColours, SetFontSize, SetBorderColour, SetBorderShape,
    SetNoteIcon, FillField, ClearForm, AddField, ChangeFieldProperties, SetFieldImage,
    SetWidgetImage, DuplicateField, DeleteField, DeleteWidget, SetPageTabOrder, SetInitialView,
    AddPrinterMarks, FixHairlines, AttachFile, DeleteAttachment, ConvertColours,
    EditAttachmentDescription, AutoTagText, SetAlternateText, TagFormFields, SetTableProperties,
    MoveTag, MarkFigureDecorative, MarkContentArtifact, ChangeTagType, SetDocumentJavaScript,
    SetFieldScript, ConvertToPdfA, RemoveConformanceIdentification, RunJavaScript, RunFormScript,
    RecognizeText, EnhanceScannedFile, EditText, EditImage, MoveObjects, DeleteContent,
    EditParagraph, PrepareGroupedText, LoadDocumentFont, SetAnnotationOrder, SetCalculationOrder,
    SetHeaderFooter, SetWatermark, SetBackground, RemovePlacedMarks, AddText, AddImage,
    EditAddedItem, DeleteAddedItem, ReplaceImage, PasteItem, PasteContent, ApplyRedactions,
    RemoveRedactionMarks, AddLink, ChangeLinkProperties, DeleteLink, RemoveAllLinks,
    CreateWebLinks, ImportData, PasteComments, RemoveHiddenInformation, SanitizeDocument,
    ConvertToStaticForm, Flatten, FlattenFillAndSign, ProtectWithPassword, RemoveSecurity,
    RunBatch, RedrawComment>;

// Whether T is one of the kinds of the union.
template <typename T, typename Union>
inline constexpr bool is_alternative_of = false;
template <typename T, typename... Kinds>
inline constexpr bool is_alternative_of<T, std::variant<Kinds...>> = (std::is_same_v<T, Kinds> || ...);
template <typename T>
concept edit_kind_type = is_alternative_of<T, EditActionValue>;

struct EditAction {
  EditActionValue value;

  // The special members are defined once in the library
  // (edit_action_members.cpp): copying or destroying a union of 117 kinds is
  // a lot of code for every caller to compile again.
  EditAction();
  EditAction(const EditAction&);
  EditAction(EditAction&&) noexcept;
  EditAction& operator=(const EditAction&);
  EditAction& operator=(EditAction&&) noexcept;
  ~EditAction();

  template <typename Kind>
    requires edit_kind_type<std::remove_cvref_t<Kind>>
  EditAction(Kind&& kind)  // NOLINT: implicit by design
      : value(std::in_place_type<std::remove_cvref_t<Kind>>, std::forward<Kind>(kind)) {}

  EditKind kind() const { return static_cast<EditKind>(value.index()); }
  template <typename Kind>
  const Kind* get_if() const {
    return std::get_if<Kind>(&value);
  }
  template <typename Kind>
  Kind* get_if() {
    return std::get_if<Kind>(&value);
  }
};

static_assert(std::variant_size_v<EditActionValue> == edit_kind_count);

// A default action of the kind with that number (0 to 116); RotatePages
// for any other number.
EditAction default_action_of_kind(std::size_t kind);

// The kind's name as the code spells it ("RotatePages").
std::string_view edit_kind_name(EditKind kind);

}  // namespace varnosta::engine
