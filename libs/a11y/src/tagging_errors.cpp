/*
 * Turns the error values of the tagging code into sentences for people. The text functions switch
 * on the error's kind and fill in the fields that kind uses, such as an object number or a
 * message. A PDF failure leaves the switch and takes its text from the wrapped PDF error. The last
 * function converts one error type into another and carries the finished sentence along as its
 * message.
 */
#include "a11y/tagging_errors.hpp"

#include <fmt/format.h>

namespace varnosta::a11y {
namespace {

// Gives an empty string when no PDF error is attached, so the functions below can call it for
// whatever leaves their switch.
std::string pdf_text(const std::optional<pdf::PdfError>& error) {
  return error ? error->text() : std::string();
}

}  // namespace

// The switch has no default, so a compiler that checks enumerations can point out a kind added
// without a text. At run time such a kind would end up in pdf_text.
std::string a11y_error_text(const TaggingError& error) {
  switch (error.kind) {
    case TaggingErrorKind::NotReachableTag:
      return fmt::format("object {} is not a reachable indirect structure tag", error.id.text());
    // The list names the bytes that is_tag_type_byte accepts in tag_properties.cpp, so a change to
    // one needs the other.
    case TaggingErrorKind::InvalidTagType:
      return "a tag type must be a nonempty PDF name using letters, digits, colon, period, "
             "underscore or hyphen";
    // The limit is spelled out here, apart from the tag_property_text_limit that the check uses,
    // so the two have to be changed together.
    case TaggingErrorKind::TextTooLong:
      return "tag property text is too long (maximum 65536 bytes)";
    case TaggingErrorKind::NotSiblings:
      return "both tags must be distinct, reachable, direct children of the same structure parent";
    case TaggingErrorKind::NotListedOnce:
      return "the parent must list each tag exactly once in its /K array";
    case TaggingErrorKind::AlreadyInPlace:
      return "the tag is already at the requested position";
    // The label is the property and the type is the tag it belongs to: "summary" and "Table" give
    // "summary applies only to Table tags".
    case TaggingErrorKind::NotApplicable:
      return fmt::format("{} applies only to {} tags", error.label, error.type);
    case TaggingErrorKind::InvalidScope:
      return "a scope must be Row, Column or Both";
    case TaggingErrorKind::PdfFailure:
      break;
  }
  return pdf_text(error.pdf);
}

// These sentences also serve as the reason inside a parent tree failure, so they have to read well
// after a colon, starting in lower case.
std::string tag_refusal_message(const FigureTagError& error) {
  switch (error.kind) {
    case FigureTagErrorKind::NoTags:
      return "the document has no tags";
    case FigureTagErrorKind::NotAFigure:
      return fmt::format("object {} is not a figure", error.number);
    case FigureTagErrorKind::PageTooComplex:
      return "the page has more content than can be edited";
    case FigureTagErrorKind::FigureContentDamaged:
      return "the figure's content may be in a damaged or unreadable content stream, or after the "
             "damage, so nothing was changed";
    case FigureTagErrorKind::FigureHoldsMore:
      return "the figure holds other tags or an annotation, which would leave the tree with it";
    case FigureTagErrorKind::ContentShared:
      return "another tag lists the figure's content too; it would lose that content";
    case FigureTagErrorKind::PageListCut:
      return "the page tree is larger than the page list reads, so the figure's page can't be "
             "found; "
             "nothing was changed";
    case FigureTagErrorKind::PdfFailure:
      break;
  }
  return pdf_text(error.pdf);
}

std::string artifact_error_text(const ArtifactError& error) {
  switch (error.kind) {
    case ArtifactErrorKind::NoTags:
      return "the document has no tags";
    // This error type carries a bare object number, where TaggingError and TableTagError carry a
    // full id.
    case ArtifactErrorKind::NotReachableTag:
      return fmt::format("object {} is not a reachable indirect structure tag", error.number);
    case ArtifactErrorKind::HasChildElements:
      return "the tag has child structure elements; mark a leaf tag instead";
    case ArtifactErrorKind::HoldsObjectReference:
      return "the tag also holds an annotation or other object, which would be left without a tag";
    case ArtifactErrorKind::ContentShared:
      return "another tag lists the same content; it would lose that content";
    case ArtifactErrorKind::NoDirectContent:
      return "the tag has no direct marked content";
    case ArtifactErrorKind::NoPage:
      return "the tag has no page";
    case ArtifactErrorKind::ContentNotFound:
      return "the tag's marked content was not found on its page";
    case ArtifactErrorKind::NoRemovableParent:
      return "the tag has no removable structure-tree parent";
    case ArtifactErrorKind::NotListedOnce:
      return "the parent must list the tag exactly once";
    case ArtifactErrorKind::ParentTreeFailed:
      return fmt::format("couldn't update the parent tree: {}", error.message);
    // The message has to be the start of a sentence, since a clause is joined to it with a comma.
    case ArtifactErrorKind::PageListCut:
      return error.message + ", so the tag's page can't be found; nothing was changed";
    case ArtifactErrorKind::PageTooComplex:
      return "the page has more content than can be edited";
    case ArtifactErrorKind::ContentDamaged:
      return "the tag's marked content may be in a damaged or unreadable content stream, or after "
             "the damage, so nothing was changed";
    case ArtifactErrorKind::PdfFailure:
      break;
  }
  return pdf_text(error.pdf);
}

std::string table_tag_error_text(const TableTagError& error) {
  switch (error.kind) {
    case TableTagErrorKind::NotReachableTag:
      return fmt::format("object {} is not a reachable indirect structure tag", error.id.text());
    case TableTagErrorKind::NotATable:
      return "the tag is not a table";
    case TableTagErrorKind::TooManyTags:
      return "the table has too many tags, or tags nested too deeply";
    case TableTagErrorKind::PdfFailure:
      break;
  }
  return pdf_text(error.pdf);
}

std::string auto_tag_error_text(const AutoTagError& error) {
  switch (error.kind) {
    case AutoTagErrorKind::ExistingStructureTree:
      return "the document already has a structure tree; review its existing tags instead";
    case AutoTagErrorKind::NoTextObjects:
      return "the document has no text objects to tag";
    // The number is the page limit here, while in PageRefused it is the page that was refused and
    // the message says why.
    case AutoTagErrorKind::TooManyPages:
      return fmt::format(
          "the document has too many pages to auto-tag in one edit (maximum {})", error.number);
    case AutoTagErrorKind::PageRefused:
      return fmt::format("page {}: {}", error.number, error.message);
    case AutoTagErrorKind::PageListCut:
      return error.message + ", so not every page can be tagged; the document was left as it was";
    case AutoTagErrorKind::NoCatalog:
      return "the PDF has no document catalog";
    case AutoTagErrorKind::PdfFailure:
      break;
  }
  return pdf_text(error.pdf);
}

// Success passes through. A failure becomes ParentTreeFailed and keeps only its text, so the
// caller can no longer tell the kinds apart: NoTags ends up as "couldn't update the parent tree:
// the document has no tags".
std::expected<void, ArtifactError> parent_tree_result(std::expected<void, FigureTagError> result) {
  if (result) return {};
  return std::unexpected(ArtifactError::parent_tree_failed(tag_refusal_message(result.error())));
}

}  // namespace varnosta::a11y
