/*
 * Turns an edit action into the wording of its history entry. history_action_label picks a
 * template by the action's kind, reading the action's data where the wording depends on it: a
 * count, a flag, a name or a sub-kind. Fixed wording goes through plain_history_label and wording
 * with a name in it through format_history_label, while added comments first go to
 * edit_history_label for their text. Nothing here changes the action or keeps state between calls,
 * so a label depends on the action alone.
 */
#include "engine/history_label.hpp"

#include "engine/edit_action.hpp"

namespace varnosta::engine {
namespace {

HistoryLabel plain(std::string_view text) { return plain_history_label(text); }

// Exactly one gives the singular and anything else the plural, zero included: three rotated pages
// read "Rotate pages", and so would an empty list.
HistoryLabel by_count(std::size_t count, std::string_view one, std::string_view many) {
  return plain(count == 1 ? one : many);
}

}  // namespace

// The text is its own template here: both fields get the same words and the name stays unset,
// which tells this label apart from one made by format_history_label, where the name is set. The
// callers in this file pass string literals, whose characters live as long as the program; keep to
// that if the template is stored as a view.
HistoryLabel plain_history_label(std::string_view template_text) {
  return HistoryLabel{std::string(template_text), std::nullopt, template_text};
}

// Puts the name in place of the first brace pair. The word between the braces isn't compared with
// anything, so {name}, {key} and {level} behave alike. For "Attach {name}" and "plan.txt" the text
// becomes "Attach plan.txt", while template_text keeps the braces and name keeps "plan.txt".
HistoryLabel format_history_label(std::string_view template_text, std::string_view name) {
  HistoryLabel label;
  label.name = std::string(name);
  label.template_text = template_text;
  const std::size_t open = template_text.find('{');
  const std::size_t close = template_text.find('}');
  // Both braces must be there and in this order, or the template is used unchanged. With "Fill in
  // {name}" open is 8 and close is 13, so the pieces are the 8 characters before the brace, the
  // name, and substr(14), which is empty since 14 is the template's length; substr allows a start
  // equal to the length and throws only beyond it.
  if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
    label.text.reserve(template_text.size() + name.size());
    label.text.append(template_text.substr(0, open));
    // Goes in verbatim and isn't searched again, so braces inside a file or field name stay as
    // they are.
    label.text.append(name);
    label.text.append(template_text.substr(close + 1));
  } else {
    label.text = std::string(template_text);
  }
  return label;
}

// Chooses the wording for a newly added comment from its kind, and for some kinds from one more
// field. Each return is a string literal, so the view outlives the comment passed in. The switches
// have no default: a value without a case drops to the return behind its switch, which must stay
// there so that every path yields a label.
std::string_view edit_history_label(const annot::CommentRecord& comment) {
  using annot::CommentKind;
  switch (comment.kind) {
    case CommentKind::Note:
      return "Add sticky note";
    case CommentKind::TextMarkup:
      switch (comment.markup_style) {
        case annot::MarkupStyle::Highlight:
          return "Add highlight";
        case annot::MarkupStyle::Underline:
          return "Add underline";
        case annot::MarkupStyle::Strikethrough:
          return "Add strikethrough";
        case annot::MarkupStyle::Squiggly:
          return "Add squiggly underline";
      }
      // Reached when the style matches none of the four above; returning here keeps it from
      // running on into the Rectangle case.
      return "Add highlight";
    case CommentKind::Rectangle:
      return "Add rectangle";
    case CommentKind::Oval:
      return "Add oval";
    case CommentKind::Line:
      // Only the pair 0 then 4 counts as an arrow. The order matters: endings 4 and 0, or 4 and 4,
      // give "Add line".
      return comment.line_endings[0] == 0 && comment.line_endings[1] == 4 ? "Add arrow"
                                                                           : "Add line";
    case CommentKind::FreehandHighlight:
      return "Add freehand highlight";
    case CommentKind::Pencil:
      return "Add drawing";
    case CommentKind::TextBox:
      return "Add text box";
    case CommentKind::Typewriter:
      return "Add text";
    case CommentKind::FillSignMark:
      switch (comment.fill_sign_mark) {
        case annot::FillSignMark::Check:
          return "Add checkmark";
        case annot::FillSignMark::Cross:
          return "Add cross";
        case annot::FillSignMark::Dot:
          return "Add dot";
        case annot::FillSignMark::Line:
          return "Add line";
      }
      return "Add checkmark";
    case CommentKind::InkSignature:
    case CommentKind::TypedSignature:
      return "Add signature";
    case CommentKind::StandardStamp:
    case CommentKind::PictureStamp:
      return "Add stamp";
    case CommentKind::Redact:
      return "Add redaction mark";
    case CommentKind::Polygon:
      return comment.cloud ? "Add cloud" : "Add polygon";
    case CommentKind::ConnectedLines:
      return "Add connected lines";
    case CommentKind::Callout:
      return "Add callout";
    case CommentKind::InsertedText:
      return "Add inserted text";
    case CommentKind::FileAttachment:
      return "Add file attachment";
  }
  return "Add comment";
}

// Maps the action's kind to its label. std::get throws std::bad_variant_access when the
// alternative asked for isn't the one held, so each case must name the type that belongs to its
// kind; a new case copied from a neighbour needs both changed. Inner switches without a default
// are followed by a return of their own, since without it an unmatched value would run on into the
// next kind's case.
HistoryLabel history_action_label(const EditAction& action) {
  const EditActionValue& v = action.value;
  switch (action.kind()) {
    case EditKind::RotatePages:
      return by_count(std::get<RotatePages>(v).pages.size(), "Rotate page", "Rotate pages");
    case EditKind::DeletePages:
      return by_count(std::get<DeletePages>(v).pages.size(), "Delete page", "Delete pages");
    case EditKind::MovePages:
      return by_count(std::get<MovePages>(v).pages.size(), "Move page", "Move pages");
    case EditKind::ReversePages:
      return plain("Reverse pages");
    case EditKind::InsertBlankPage:
      return plain("Insert blank page");
    case EditKind::DuplicatePages:
      return by_count(std::get<DuplicatePages>(v).pages.size(), "Duplicate page",
                      "Duplicate pages");
    case EditKind::ReplacePages:
      return by_count(std::get<ReplacePages>(v).pages.size(), "Replace page", "Replace pages");
    case EditKind::SetPageBoxes: {
      const auto& a = std::get<SetPageBoxes>(v);
      // Only the crop box has wording that follows the page count; for any other box the label is
      // the same for one page or many.
      if (a.box == organize::PageBoxKind::CropBox) {
        return by_count(a.pages.size(), "Crop page", "Crop pages");
      }
      return plain("Set page boxes");
    }
    case EditKind::SetPageTransitions:
      return plain("Set page transitions");
    case EditKind::SetMetadata: {
      const std::string& key = std::get<SetMetadata>(v).key;
      // These four keys get complete fixed wordings with no name part. Others go through the
      // template: "Producer" gives the text "Change Producer" with the name "Producer". The
      // comparison is case-sensitive, so "title" takes the template path and reads "Change title".
      if (key == "Title") return plain("Change Title");
      if (key == "Author") return plain("Change Author");
      if (key == "Subject") return plain("Change Subject");
      if (key == "Keywords") return plain("Change Keywords");
      return format_history_label("Change {key}", key);
    }
    case EditKind::InsertPages:
      return format_history_label("Insert pages from {name}", std::get<InsertPages>(v).source_name);
    case EditKind::AddBookmark:
      return plain("Add bookmark");
    case EditKind::RenameBookmark:
      return plain("Rename bookmark");
    case EditKind::DeleteBookmark:
      return plain("Delete bookmark");
    case EditKind::MoveBookmark:
      return plain("Move bookmark");
    case EditKind::SetBookmarkDestination:
      return plain("Set bookmark destination");
    case EditKind::SetBookmarkColour:
      return plain("Colour");
    case EditKind::SetBookmarkStyle:
      return plain("Style");
    case EditKind::ImportBookmarks:
      return plain("Import bookmarks");
    case EditKind::BookmarksFromStructure:
      return plain("New bookmarks from structure");
    case EditKind::BookmarksFromTextStyles:
      return plain("New bookmarks from text styles");
    case EditKind::NumberPages:
      return plain("Number pages");
    case EditKind::AddMeasurement:
      switch (std::get<AddMeasurement>(v).kind) {
        case measure::MeasurementKind::Distance:
          return plain("Measure distance");
        case measure::MeasurementKind::Perimeter:
          return plain("Measure perimeter");
        case measure::MeasurementKind::Area:
          return plain("Measure area");
      }
      return plain("Measure distance");
    case EditKind::SetMeasurementScale:
      return plain("Set measurement scale");
    case EditKind::AddComment:
      // The comment's own kind decides the wording, so adding an oval reads "Add oval" and not
      // just "Add comment".
      return plain(edit_history_label(std::get<AddComment>(v).comment));
    case EditKind::AddStamp:
      return plain("Add stamp");
    case EditKind::Add3dModel:
      return plain("Add 3D model");
    case EditKind::DeleteComment:
      return plain("Delete comment");
    case EditKind::EditComment:
      return plain("Edit comment");
    case EditKind::ReplyToComment:
      return plain("Reply");
    case EditKind::SetReviewStatus:
      switch (std::get<SetReviewStatus>(v).state) {
        case annot::ReviewState::None:
          return plain("Set status None");
        case annot::ReviewState::Accepted:
          return plain("Set status Accepted");
        case annot::ReviewState::Rejected:
          return plain("Set status Rejected");
        case annot::ReviewState::Cancelled:
          return plain("Set status Cancelled");
        case annot::ReviewState::Completed:
          return plain("Set status Completed");
      }
      return plain("Set status None");
    case EditKind::EraseInk:
      return plain("Erase");
    case EditKind::ReplaceText:
      return plain("Replace text");
    case EditKind::MarkWithCheckmark:
      return plain(std::get<MarkWithCheckmark>(v).marked ? "Mark with checkmark"
                                                         : "Remove checkmark");
    case EditKind::LockComment:
      return plain(std::get<LockComment>(v).locked ? "Lock comment" : "Unlock comment");
    case EditKind::MoveComment:
      return plain("Move comment");
    case EditKind::ReshapeComment:
      return plain("Reshape comment");
    case EditKind::SetCommentPopUp: {
      const auto& a = std::get<SetCommentPopUp>(v);
      // A rectangle wins over the open flag: an action that carries both is labelled as a move.
      // Without one, open equal to 1 reads as opening and every other value as closing.
      if (a.rect) return plain("Move comment pop-up");
      return plain(a.open == 1 ? "Open comment pop-up" : "Close comment pop-up");
    }
    case EditKind::ResizeComment:
      return plain("Resize comment");
    // Seven kinds of property change share one wording, so the label alone doesn't tell which
    // property changed.
    case EditKind::SetLineEndings:
    case EditKind::SetFillColour:
    case EditKind::SetCommentColours:
    case EditKind::SetFontSize:
    case EditKind::SetBorderColour:
    case EditKind::SetBorderShape:
    case EditKind::SetNoteIcon:
      return plain("Change comment properties");
    case EditKind::FillField:
      return format_history_label("Fill in {name}", std::get<FillField>(v).field_name);
    case EditKind::ClearForm:
      return plain("Clear form");
    case EditKind::AddField:
      return plain("Add field");
    case EditKind::ChangeFieldProperties:
      return plain("Change field properties");
    case EditKind::SetFieldImage:
      return format_history_label("Set the image of {name}", std::get<SetFieldImage>(v).field_name);
    case EditKind::SetWidgetImage:
      return format_history_label("Set the image of {name}",
                                  std::get<SetWidgetImage>(v).field_name);
    case EditKind::DuplicateField:
      return plain("Duplicate field");
    case EditKind::DeleteField:
    case EditKind::DeleteWidget:
      return plain("Delete field");
    case EditKind::SetPageTabOrder:
      return plain("Set tab order");
    case EditKind::SetInitialView:
      return plain("Change initial view");
    case EditKind::AddPrinterMarks:
      return plain("Add printer marks");
    case EditKind::FixHairlines:
      return plain("Fix hairlines");
    case EditKind::AttachFile:
      return format_history_label("Attach {name}", std::get<AttachFile>(v).file_name);
    case EditKind::DeleteAttachment:
      return format_history_label("Delete attachment {key}", std::get<DeleteAttachment>(v).key);
    case EditKind::ConvertColours:
      return plain("Convert colours");
    case EditKind::EditAttachmentDescription:
      return plain("Edit attachment description");
    case EditKind::AutoTagText:
      return plain("Automatically tag text");
    case EditKind::SetAlternateText:
      return plain("Set alternate text");
    case EditKind::TagFormFields:
      return plain("Tag form fields");
    case EditKind::SetTableProperties:
    case EditKind::ChangeTagType:
      return plain("Change tag properties");
    case EditKind::MoveTag:
      return plain("Move object");
    case EditKind::MarkFigureDecorative:
      return plain("Mark figure as decorative");
    case EditKind::MarkContentArtifact:
      return plain("Mark content as artifact");
    case EditKind::SetDocumentJavaScript:
      // Whether a script is present decides between the wordings; what it contains isn't looked
      // at.
      return plain(std::get<SetDocumentJavaScript>(v).script ? "Edit document JavaScript"
                                                             : "Delete document JavaScript");
    case EditKind::SetFieldScript:
      return format_history_label("Edit script of {name}", std::get<SetFieldScript>(v).field_name);
    case EditKind::ConvertToPdfA:
      // pdfa3b is tested first, so it wins when unicode is set too. With both false the level is
      // "PDF/A-2b", making the text "Save as PDF/A-2b". The level is passed as the name, which
      // lets the three results share one template.
      return format_history_label("Save as {level}", std::get<ConvertToPdfA>(v).pdfa3b    ? "PDF/A-3b"
                                                     : std::get<ConvertToPdfA>(v).unicode ? "PDF/A-2u"
                                                                                          : "PDF/A-2b");
    case EditKind::RemoveConformanceIdentification:
      return format_history_label("Remove {standard} identification",
                                  std::get<RemoveConformanceIdentification>(v).pdfx ? "PDF/X"
                                                                                    : "PDF/A");
    case EditKind::RunJavaScript:
      return plain("Run JavaScript");
    case EditKind::RunFormScript:
      return plain("Run form script");
    case EditKind::RecognizeText:
      return plain("Recognize text");
    case EditKind::EnhanceScannedFile:
      return plain("Enhance scanned file");
    case EditKind::EditText:
    case EditKind::EditParagraph:
      return plain("Edit text");
    case EditKind::EditImage: {
      const ImageEditRequest& r = std::get<EditImage>(v).request;
      // The numbers are those edit_page_image switches on in image_edits.cpp, so the two must
      // change together. Modes 1 and 2, the quarter turn and the turn by a free angle, share a
      // label. The default stands for 10, the ungrouping; image_request_problem refuses higher
      // modes.
      switch (r.mode) {
        case 0:
          return plain("Move image");
        case 1:
        case 2:
          return plain("Rotate image");
        case 3:
          return plain("Flip image");
        case 4:
          return plain("Crop image");
        case 5:
          return plain("Replace image");
        case 6:
          return plain("Delete image");
        case 7:
          return plain("Transform image");
        case 8:
          // Arranging is one mode with four directions: steps 0 to 2 are listed and 3 takes the
          // default.
          switch (r.order_step) {
            case 0:
              return plain("Bring to front");
            case 1:
              return plain("Send to back");
            case 2:
              return plain("Bring forward");
            default:
              return plain("Send backward");
          }
        case 9:
          return plain("Remove crop");
        default:
          return plain("Ungroup artwork");
      }
    }
    case EditKind::MoveObjects:
      return by_count(std::get<MoveObjects>(v).objects.size(), "Move object", "Move objects");
    case EditKind::DeleteContent:
      return plain("Delete content");
    case EditKind::PrepareGroupedText:
      return plain("Prepare grouped text");
    case EditKind::LoadDocumentFont:
      return plain("Load document font");
    case EditKind::SetAnnotationOrder:
      return plain("Set tab order");
    case EditKind::SetCalculationOrder:
      return plain("Set calculation order");
    case EditKind::SetHeaderFooter:
      // The update flag chooses the verb for headers, watermarks and backgrounds alike; removal is
      // a kind of its own, RemovePlacedMarks below.
      return plain(std::get<SetHeaderFooter>(v).update ? "Update header & footer"
                                                       : "Add header & footer");
    case EditKind::SetWatermark:
      return plain(std::get<SetWatermark>(v).update ? "Update watermark" : "Add watermark");
    case EditKind::SetBackground:
      return plain(std::get<SetBackground>(v).update ? "Update background" : "Add background");
    case EditKind::RemovePlacedMarks:
      switch (std::get<RemovePlacedMarks>(v).kind) {
        case PlacedMarkKind::HeaderFooter:
          return plain("Remove header & footer");
        case PlacedMarkKind::Watermark:
          return plain("Remove watermark");
        case PlacedMarkKind::Background:
          return plain("Remove background");
        case PlacedMarkKind::PrinterMarks:
          return plain("Remove printer marks");
      }
      return plain("Remove header & footer");
    case EditKind::AddText:
      return plain("Add text");
    case EditKind::AddImage:
      return plain("Add image");
    case EditKind::EditAddedItem:
      return plain("Edit content");
    case EditKind::DeleteAddedItem:
      return plain("Delete content");
    case EditKind::ReplaceImage:
      return plain("Replace image");
    case EditKind::PasteItem:
    case EditKind::PasteContent:
      return plain("Paste");
    case EditKind::ApplyRedactions:
      return plain("Apply redactions");
    case EditKind::RemoveRedactionMarks:
      return plain("Remove redaction marks");
    case EditKind::AddLink:
      return plain("Add link");
    case EditKind::ChangeLinkProperties:
      return plain("Change link properties");
    case EditKind::DeleteLink:
      return plain("Delete link");
    case EditKind::RemoveAllLinks:
      return plain("Remove all links");
    case EditKind::CreateWebLinks:
      return by_count(std::get<CreateWebLinks>(v).requests.size(), "Create link", "Create links");
    case EditKind::ImportData:
      return format_history_label("Import {name}", std::get<ImportData>(v).file_name);
    case EditKind::PasteComments:
      return plain("Paste comments");
    case EditKind::RemoveHiddenInformation:
      return plain("Remove hidden information");
    case EditKind::SanitizeDocument:
      return plain("Sanitize document");
    case EditKind::ConvertToStaticForm:
      return plain("Convert to a static form");
    case EditKind::Flatten: {
      const auto& a = std::get<Flatten>(v);
      // Each of these two tests needs one flag set and the other clear. With both set, or neither,
      // the general "Flatten" is used.
      if (a.comments && !a.form_fields) return plain("Flatten comments");
      if (a.form_fields && !a.comments) return plain("Flatten form fields");
      return plain("Flatten");
    }
    case EditKind::FlattenFillAndSign:
      return plain("Flatten Fill & Sign");
    case EditKind::ProtectWithPassword:
      return plain("Protect with password");
    case EditKind::RemoveSecurity:
      return plain("Remove security");
    case EditKind::RunBatch:
      // The template is nothing but the placeholder, so the text is exactly the batch's name,
      // while template_text stays "{batch}".
      return format_history_label("{batch}", std::get<RunBatch>(v).name);
    case EditKind::RedrawComment:
      return plain("Redraw comment");
  }
  // Catches a kind that has no case above; an action without its own wording still gets a label.
  return plain("Edit");
}

}  // namespace varnosta::engine
