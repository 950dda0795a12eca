/*
 * Pins the numbering of the edit kinds and the wording that the history shows for them. An action
 * goes through history_action_label, which returns a HistoryLabel holding the finished text and,
 * for some actions, a name. One table covers the default action of each kind in kind order, and a
 * list of cases covers the fields that switch a kind to another wording. Comment records are
 * checked both directly and wrapped in an AddComment action, and the placeholder substitution is
 * tested on its own at the end. The tests share no state beyond constant tables, so they can run
 * in any order.
 */
#include "engine/history_label.hpp"

#include "engine/edit_action.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace varnosta::engine;
namespace annot = varnosta::annot;

// The label of the default action of every kind, in kind order.
constexpr std::array<const char*, edit_kind_count> default_labels = {
    "Rotate pages", "Delete pages", "Move pages", "Reverse pages", "Insert blank page",
    "Duplicate pages", "Replace pages", "Crop pages", "Set page transitions", "Change ",
    "Insert pages from ", "Add bookmark", "Rename bookmark", "Delete bookmark", "Move bookmark",
    "Set bookmark destination", "Colour", "Style", "Import bookmarks",
    "New bookmarks from structure", "New bookmarks from text styles", "Number pages",
    "Measure distance", "Set measurement scale", "Add sticky note", "Add stamp", "Add 3D model",
    "Delete comment", "Edit comment", "Reply", "Set status None", "Erase", "Replace text",
    "Mark with checkmark", "Lock comment", "Move comment", "Reshape comment",
    "Close comment pop-up", "Resize comment", "Change comment properties",
    "Change comment properties", "Change comment properties", "Change comment properties",
    "Change comment properties", "Change comment properties", "Change comment properties",
    "Fill in ", "Clear form", "Add field", "Change field properties", "Set the image of ",
    "Set the image of ", "Duplicate field", "Delete field", "Delete field", "Set tab order",
    "Change initial view", "Add printer marks", "Fix hairlines", "Attach ", "Delete attachment ",
    "Convert colours", "Edit attachment description", "Automatically tag text",
    "Set alternate text", "Tag form fields", "Change tag properties", "Move object",
    "Mark figure as decorative", "Mark content as artifact", "Change tag properties",
    "Delete document JavaScript", "Edit script of ", "Save as PDF/A-2b",
    "Remove PDF/A identification", "Run JavaScript", "Run form script", "Recognize text",
    "Enhance scanned file", "Edit text", "Move image", "Move objects", "Delete content",
    "Edit text", "Prepare grouped text", "Load document font", "Set tab order",
    "Set calculation order", "Add header & footer", "Add watermark", "Add background",
    "Remove header & footer", "Add text", "Add image", "Edit content", "Delete content",
    "Replace image", "Paste", "Paste", "Apply redactions", "Remove redaction marks", "Add link",
    "Change link properties", "Delete link", "Remove all links", "Create links", "Import ",
    "Paste comments", "Remove hidden information", "Sanitize document",
    "Convert to a static form", "Flatten", "Flatten Fill & Sign", "Protect with password",
    "Remove security", "", "Redraw comment",
};

// The variant's alternatives and the EditKind values must run in step, because default_labels and
// default_action_of_kind are both addressed by that position.
TEST(EditAction, HasOneHundredSeventeenKindsInOrder) {
  // The literal count makes adding or removing a kind fail here until the number is changed on
  // purpose.
  EXPECT_EQ(std::variant_size_v<EditActionValue>, 117u);
  for (std::size_t i = 0; i < edit_kind_count; ++i) {
    // Catches an alternative placed at a different position from its enum value, which would give
    // each action in between the wrong kind.
    EXPECT_EQ(static_cast<std::size_t>(default_action_of_kind(i).kind()), i);
  }
  EXPECT_EQ(edit_kind_name(EditKind::RotatePages), "RotatePages");
  EXPECT_EQ(edit_kind_name(EditKind::EnhanceScannedFile), "EnhanceScannedFile");
  EXPECT_EQ(edit_kind_name(EditKind::RunBatch), "RunBatch");
  // The loop above still passes when the enum and the variant shift together, so a few positions
  // are fixed as literals. A kind inserted at 100, for example, would leave this one at 78 but
  // push ProtectWithPassword from 113 to 114.
  EXPECT_EQ(static_cast<int>(EditKind::EnhanceScannedFile), 78);
  EXPECT_EQ(static_cast<int>(EditKind::ProtectWithPassword), 113);
  EXPECT_EQ(static_cast<int>(EditKind::RemoveSecurity), 114);
  EXPECT_EQ(static_cast<int>(EditKind::RunBatch), 115);
  EXPECT_EQ(static_cast<int>(EditKind::RedrawComment), 116);
}

TEST(HistoryLabel, DefaultActionOfEveryKind) {
  for (std::size_t i = 0; i < edit_kind_count; ++i) {
    // Default actions carry empty names and lists, which explains the table's odd entries: "Change
    // " and "Fill in " end in a space where the name would follow, and the entry for RunBatch is
    // empty because its text is the batch's own name.
    const HistoryLabel label = history_action_label(default_action_of_kind(i));
    // Several kinds share a text, such as "Change comment properties", so the message adds the
    // index and the kind's name to tell which one failed.
    EXPECT_EQ(label.text, default_labels[i]) << "kind " << i << " "
                                             << edit_kind_name(static_cast<EditKind>(i));
  }
}

// An action with the exact text and recorded name it must give. The name is std::nullopt where the
// label must record none, which differs from an empty string.
struct LabelCase {
  EditAction action;
  std::string text;
  std::optional<std::string> name;
};

TEST(HistoryLabel, RulesThatChooseBetweenTexts) {
  std::vector<LabelCase> cases;
  // The singular needs exactly one page. Two pages take the plural, and so does the empty list of
  // the default action in the table above.
  cases.push_back({RotatePages{{3}, 90}, "Rotate page", std::nullopt});
  cases.push_back({RotatePages{{1, 2}, 90}, "Rotate pages", std::nullopt});
  cases.push_back({DeletePages{{0}}, "Delete page", std::nullopt});
  cases.push_back({MovePages{{0}, 3}, "Move page", std::nullopt});
  cases.push_back({DuplicatePages{{4}, {}}, "Duplicate page", std::nullopt});
  cases.push_back({ReplacePages{{4}, "a.pdf", nullptr, {}}, "Replace page", std::nullopt});
  using varnosta::organize::PageBoxKind;
  // The crop box has its own wording, which follows the number of pages.
  cases.push_back({SetPageBoxes{{0}, PageBoxKind::CropBox, {}}, "Crop page", std::nullopt});
  cases.push_back({SetPageBoxes{{0, 1}, PageBoxKind::CropBox, {}}, "Crop pages", std::nullopt});
  // Other boxes get the general text, in the plural even for a single page.
  cases.push_back({SetPageBoxes{{0}, PageBoxKind::BleedBox, {}}, "Set page boxes", std::nullopt});
  cases.push_back({SetPageBoxes{{0}, PageBoxKind::MediaBox, {}}, "Set page boxes", std::nullopt});
  // The four standard keys here appear in the text but are not recorded as a name.
  cases.push_back({SetMetadata{"Title", "x"}, "Change Title", std::nullopt});
  cases.push_back({SetMetadata{"Author", "x"}, "Change Author", std::nullopt});
  cases.push_back({SetMetadata{"Subject", "x"}, "Change Subject", std::nullopt});
  cases.push_back({SetMetadata{"Keywords", "x"}, "Change Keywords", std::nullopt});
  // The match on the standard keys is case-sensitive: "title" is treated like any other key, so it
  // is recorded as the name too.
  cases.push_back({SetMetadata{"title", "x"}, "Change title", "title"});
  cases.push_back({SetMetadata{"Creator", "x"}, "Change Creator", "Creator"});
  // The file's name goes into the text and is recorded separately as well.
  cases.push_back({InsertPages{"report.pdf", nullptr, std::nullopt, 0, false},
                   "Insert pages from report.pdf", "report.pdf"});
  cases.push_back({AddMeasurement{varnosta::measure::MeasurementKind::Perimeter, {}},
                   "Measure perimeter", std::nullopt});
  cases.push_back({AddMeasurement{varnosta::measure::MeasurementKind::Area, {}}, "Measure area",
                   std::nullopt});
  cases.push_back({SetReviewStatus{0, 0, annot::ReviewState::Completed, ""}, "Set status Completed",
                   std::nullopt});
  cases.push_back({SetReviewStatus{0, 0, annot::ReviewState::Rejected, ""}, "Set status Rejected",
                   std::nullopt});
  // The flag turns the wording round: the default action reads "Mark with checkmark", and false
  // here reads as the removal.
  cases.push_back({MarkWithCheckmark{0, 0, false, ""}, "Remove checkmark", std::nullopt});
  cases.push_back({LockComment{0, 0, false}, "Unlock comment", std::nullopt});
  // A rectangle takes precedence: the last member is 1 here as in the next case, yet the text
  // speaks of moving. Without a rectangle that member decides between "Open" and the default
  // action's "Close".
  cases.push_back({SetCommentPopUp{0, 0, annot::Rect{0, 0, 1, 1}, 1}, "Move comment pop-up",
                   std::nullopt});
  cases.push_back({SetCommentPopUp{0, 0, std::nullopt, 1}, "Open comment pop-up", std::nullopt});
  // The field's name itself looks like a placeholder. It must come out unchanged, so text that has
  // been put in must not be searched for braces again.
  cases.push_back({FillField{"{x}", varnosta::forms::TextValue{"v"}}, "Fill in {x}", "{x}"});
  cases.push_back({SetWidgetImage{"Photo", {}, nullptr}, "Set the image of Photo", "Photo"});
  cases.push_back({AttachFile{"notes.txt", nullptr, {}, {}, {}}, "Attach notes.txt", "notes.txt"});
  cases.push_back({DeleteAttachment{"k1"}, "Delete attachment k1", "k1"});
  // A script present means an edit; the default action, which has none, reads "Delete document
  // JavaScript".
  cases.push_back({SetDocumentJavaScript{"init", std::string("app.alert(1)")},
                   "Edit document JavaScript", std::nullopt});
  // Unlike the document's JavaScript, a field's script keeps the "Edit" wording when the optional
  // is empty.
  cases.push_back({SetFieldScript{"Total", "calculate", std::nullopt, 0}, "Edit script of Total",
                   "Total"});
  // The first flag selects 3b and the second, with the first off, 2u; with neither the table
  // expects 2b. The conformance level is recorded as the name although the user typed none.
  cases.push_back({ConvertToPdfA{true}, "Save as PDF/A-3b", "PDF/A-3b"});
  cases.push_back({ConvertToPdfA{false, true}, "Save as PDF/A-2u", "PDF/A-2u"});
  cases.push_back({RemoveConformanceIdentification{true}, "Remove PDF/X identification", "PDF/X"});
  cases.push_back({MoveObjects{0, {{0, 0}}, {}}, "Move object", std::nullopt});
  // The trailing flag changes "Add" to "Update"; the next two cases hold the watermark and the
  // background to the same rule.
  cases.push_back({SetHeaderFooter{{}, {}, true}, "Update header & footer", std::nullopt});
  cases.push_back({SetWatermark{{}, {}, std::nullopt, true}, "Update watermark", std::nullopt});
  cases.push_back({SetBackground{{}, {}, std::nullopt, true}, "Update background", std::nullopt});
  cases.push_back({RemovePlacedMarks{PlacedMarkKind::Watermark}, "Remove watermark", std::nullopt});
  cases.push_back({RemovePlacedMarks{PlacedMarkKind::Background}, "Remove background", std::nullopt});
  cases.push_back({RemovePlacedMarks{PlacedMarkKind::PrinterMarks}, "Remove printer marks",
                   std::nullopt});
  // As with pages, a list of exactly one request gives the singular, against "Create links" for
  // the default action.
  cases.push_back({CreateWebLinks{{annot::WebLinkRequest{{}, 0, "a"}}, {}}, "Create link", std::nullopt});
  cases.push_back({ImportData{"data.xfdf", nullptr}, "Import data.xfdf", "data.xfdf"});
  // One flag alone names what is flattened, while both together fall back to the bare "Flatten".
  cases.push_back({Flatten{true, false}, "Flatten comments", std::nullopt});
  cases.push_back({Flatten{false, true}, "Flatten form fields", std::nullopt});
  cases.push_back({Flatten{true, true}, "Flatten", std::nullopt});
  // A batch is labelled by its own name, not by its actions, so an empty list of actions makes no
  // difference.
  cases.push_back({RunBatch{"Tidy up", {}}, "Tidy up", "Tidy up"});
  // Each mode from 0 to 10 indexes mode_labels directly, so the array needs an entry for each one;
  // raising the bound without adding a label would read past its end. Modes 1 and 2 share "Rotate
  // image".
  for (std::uint8_t mode = 0; mode <= 10; ++mode) {
    static const char* mode_labels[] = {"Move image",      "Rotate image",  "Rotate image",
                                        "Flip image",      "Crop image",    "Replace image",
                                        "Delete image",    "Transform image", "Bring to front",
                                        "Remove crop",     "Ungroup artwork"};
    EditImage edit;
    edit.request.mode = mode;
    cases.push_back({edit, mode_labels[mode], std::nullopt});
  }
  static const char* order_labels[] = {"Bring to front", "Send to back", "Bring forward",
                                       "Send backward"};
  // Mode 8 is divided further by order_step. Step 0 gives "Bring to front", the same text that the
  // loop above expects for mode 8 with order_step left at its default.
  for (std::uint8_t step = 0; step < 4; ++step) {
    EditImage edit;
    edit.request.mode = 8;
    edit.request.order_step = step;
    cases.push_back({edit, order_labels[step], std::nullopt});
  }
  for (const LabelCase& c : cases) {
    const HistoryLabel label = history_action_label(c.action);
    EXPECT_EQ(label.text, c.text) << edit_kind_name(c.action.kind());
    // Comparing the optionals also fails a label that records an empty name where none is
    // expected.
    EXPECT_EQ(label.name, c.name) << edit_kind_name(c.action.kind());
  }
}

// The label of an added comment depends on its kind, and for some kinds on one further field of
// the record.
TEST(HistoryLabel, CommentKinds) {
  struct Case {
    annot::CommentRecord record;
    const char* label;
  };
  // Sets the kind alone and leaves the other fields at their defaults, so each case below shows
  // what a single field changes.
  auto comment = [](annot::CommentKind kind) {
    annot::CommentRecord r;
    r.kind = kind;
    return r;
  };
  // TextMarkup and FillSignMark are left out of this list because their label comes from a second
  // field; the loops below add them. Different kinds may share a text, as the two signature kinds
  // do.
  std::vector<Case> cases = {
      {comment(annot::CommentKind::Note), "Add sticky note"},
      {comment(annot::CommentKind::Rectangle), "Add rectangle"},
      {comment(annot::CommentKind::Oval), "Add oval"},
      {comment(annot::CommentKind::FreehandHighlight), "Add freehand highlight"},
      {comment(annot::CommentKind::Pencil), "Add drawing"},
      {comment(annot::CommentKind::TextBox), "Add text box"},
      {comment(annot::CommentKind::Typewriter), "Add text"},
      {comment(annot::CommentKind::InkSignature), "Add signature"},
      {comment(annot::CommentKind::StandardStamp), "Add stamp"},
      {comment(annot::CommentKind::TypedSignature), "Add signature"},
      {comment(annot::CommentKind::PictureStamp), "Add stamp"},
      {comment(annot::CommentKind::Redact), "Add redaction mark"},
      {comment(annot::CommentKind::Polygon), "Add polygon"},
      {comment(annot::CommentKind::ConnectedLines), "Add connected lines"},
      {comment(annot::CommentKind::Callout), "Add callout"},
      {comment(annot::CommentKind::InsertedText), "Add inserted text"},
      {comment(annot::CommentKind::FileAttachment), "Add file attachment"},
      {comment(annot::CommentKind::Line), "Add line"},
  };
  // Indexed by the numeric value of MarkupStyle, so reordering that enum would break these cases.
  const char* markups[] = {"Add highlight", "Add underline", "Add strikethrough",
                           "Add squiggly underline"};
  for (int i = 0; i < 4; ++i) {
    annot::CommentRecord r = comment(annot::CommentKind::TextMarkup);
    r.markup_style = static_cast<annot::MarkupStyle>(i);
    cases.push_back({r, markups[i]});
  }
  // Indexed by the value of FillSignMark in the same way. The last entry reads "Add line", as a
  // comment of the Line kind does.
  const char* marks[] = {"Add checkmark", "Add cross", "Add dot", "Add line"};
  for (int i = 0; i < 4; ++i) {
    annot::CommentRecord r = comment(annot::CommentKind::FillSignMark);
    r.fill_sign_mark = static_cast<annot::FillSignMark>(i);
    cases.push_back({r, marks[i]});
  }
  annot::CommentRecord arrow = comment(annot::CommentKind::Line);
  // A line becomes an arrow through its second ending: {0, 4} reads "Add arrow", while {4, 0}
  // below stays "Add line", so swapping the two values changes the label.
  arrow.line_endings = {0, 4};
  cases.push_back({arrow, "Add arrow"});
  annot::CommentRecord reversed = comment(annot::CommentKind::Line);
  reversed.line_endings = {4, 0};
  cases.push_back({reversed, "Add line"});
  annot::CommentRecord cloud = comment(annot::CommentKind::Polygon);
  // The flag alone turns "Add polygon" into "Add cloud"; the kind remains Polygon.
  cloud.cloud = true;
  cases.push_back({cloud, "Add cloud"});
  for (const Case& c : cases) {
    EXPECT_EQ(edit_history_label(c.record), c.label);
    // The same record wrapped in an action must give the same text, so the history entry can't
    // drift from the label of the comment itself.
    EXPECT_EQ(history_action_label(AddComment{c.record}).text, c.label);
  }
}

// Substitution replaces the first brace pair with the name; the cases cover a missing pair, a
// reversed pair and arbitrary content between the braces.
TEST(HistoryLabel, Placeholders) {
  // A template without braces keeps its text and still records the name.
  const HistoryLabel plain = format_history_label("Reverse pages", "x");
  EXPECT_EQ(plain.text, "Reverse pages");
  EXPECT_EQ(plain.name, "x");
  // A closing brace before the opening one is no placeholder.
  EXPECT_EQ(format_history_label("a}b{c", "N").text, "a}b{c");
  // The part between the first "{" and the first "}" goes, whatever it is.
  EXPECT_EQ(format_history_label("Fill in {anything} now", "F").text, "Fill in F now");
  // The template is kept with its braces beside the finished text: here text would be "Fill in F"
  // while template_text still reads "Fill in {name}".
  EXPECT_EQ(format_history_label("Fill in {name}", "F").template_text, "Fill in {name}");
  const HistoryLabel none = plain_history_label("Add link");
  EXPECT_EQ(none.text, "Add link");
  // A plain label leaves the name unset, unlike format_history_label above, which records "x" even
  // though its template has no place for it.
  EXPECT_FALSE(none.name);
}

}  // namespace
