/*
 * Fixes the wording of the messages for the tagging, figure, artifact, table and auto-tag errors.
 * Tests list errors beside their full text and run each through the function that renders its
 * type, so a change of wording fails here. The last test covers the one conversion between types,
 * where a failed parent-tree update becomes an artifact error that carries the first error's text.
 */
#include "a11y/tagging_errors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace varnosta::a11y;
using varnosta::pdf::CosObjectId;
using varnosta::pdf::PdfError;

// Errors made with of() carry only a kind, while the named makers also take the values that appear
// in the text, such as the object id or the property and the tag it needs. A new kind needs its
// own line here, since nothing in the test notices one that is not listed.
TEST(TaggingErrors, EveryTaggingErrorText) {
  const std::vector<std::pair<TaggingError, std::string>> cases = {
      {TaggingError::not_reachable_tag({12, 0}),
       "object 12 0 R is not a reachable indirect structure tag"},
      {TaggingError::of(TaggingErrorKind::InvalidTagType),
       "a tag type must be a nonempty PDF name using letters, digits, colon, period, underscore "
       "or hyphen"},
      {TaggingError::of(TaggingErrorKind::TextTooLong),
       "tag property text is too long (maximum 65536 bytes)"},
      {TaggingError::of(TaggingErrorKind::NotSiblings),
       "both tags must be distinct, reachable, direct children of the same structure parent"},
      {TaggingError::of(TaggingErrorKind::NotListedOnce),
       "the parent must list each tag exactly once in its /K array"},
      {TaggingError::of(TaggingErrorKind::AlreadyInPlace),
       "the tag is already at the requested position"},
      {TaggingError::not_applicable("summary", "Table"), "summary applies only to Table tags"},
      {TaggingError::not_applicable("scope", "TH"), "scope applies only to TH tags"},
      {TaggingError::of(TaggingErrorKind::InvalidScope), "a scope must be Row, Column or Both"},
      {TaggingError::pdf_failure(PdfError::not_a_dictionary({7, 2})),
       "object 7 2 R is not a dictionary"},
  };
  // EXPECT and not ASSERT, so one wrong text does not hide the rest; the failure prints both
  // strings, which shows the case concerned.
  for (const auto& [error, text] : cases) EXPECT_EQ(a11y_error_text(error), text);
}

// Figure and artifact errors share some sentences but are rendered by separate functions, so the
// same text is listed for both. Changing it in one place only makes the two disagree.
TEST(TaggingErrors, EveryFigureAndArtifactText) {
  // A figure error names its object by number alone, "object 12", where a tagging error prints the
  // full reference, "object 12 0 R". The missing-object case compares with PdfError's own text, so
  // that wording can change without touching this list.
  const std::vector<std::pair<FigureTagError, std::string>> figures = {
      {FigureTagError::of(FigureTagErrorKind::NoTags), "the document has no tags"},
      {FigureTagError::not_a_figure(12), "object 12 is not a figure"},
      {FigureTagError::of(FigureTagErrorKind::PageTooComplex),
       "the page has more content than can be edited"},
      {FigureTagError::of(FigureTagErrorKind::FigureContentDamaged),
       "the figure's content may be in a damaged or unreadable content stream, or after the "
       "damage, so nothing was changed"},
      {FigureTagError::pdf_failure(PdfError::missing_object(9)),
       PdfError::missing_object(9).text()},
  };
  for (const auto& [error, text] : figures) EXPECT_EQ(tag_refusal_message(error), text);

  // The artifact form of the unreachable-tag message also leaves out the generation. The
  // parent-tree case takes a finished message and puts a prefix before it, while a plain PDF
  // failure is passed on without one.
  const std::vector<std::pair<ArtifactError, std::string>> artifacts = {
      {ArtifactError::of(ArtifactErrorKind::NoTags), "the document has no tags"},
      {ArtifactError::not_reachable_tag(12), "object 12 is not a reachable indirect structure tag"},
      {ArtifactError::of(ArtifactErrorKind::HasChildElements),
       "the tag has child structure elements; mark a leaf tag instead"},
      {ArtifactError::of(ArtifactErrorKind::NoDirectContent), "the tag has no direct marked content"},
      {ArtifactError::of(ArtifactErrorKind::NoPage), "the tag has no page"},
      {ArtifactError::of(ArtifactErrorKind::ContentNotFound),
       "the tag's marked content was not found on its page"},
      {ArtifactError::of(ArtifactErrorKind::NoRemovableParent),
       "the tag has no removable structure-tree parent"},
      {ArtifactError::of(ArtifactErrorKind::NotListedOnce), "the parent must list the tag exactly once"},
      {ArtifactError::parent_tree_failed("object 4 0 R is not a dictionary"),
       "couldn't update the parent tree: object 4 0 R is not a dictionary"},
      {ArtifactError::of(ArtifactErrorKind::PageTooComplex),
       "the page has more content than can be edited"},
      {ArtifactError::of(ArtifactErrorKind::ContentDamaged),
       "the tag's marked content may be in a damaged or unreadable content stream, or after the "
       "damage, so nothing was changed"},
      {ArtifactError::pdf_failure(PdfError::not_a_dictionary({3, 0})),
       "object 3 0 R is not a dictionary"},
  };
  for (const auto& [error, text] : artifacts) EXPECT_EQ(artifact_error_text(error), text);
}

TEST(TaggingErrors, TableAndAutoTagTexts) {
  // Takes a full object id, so the text matches the one for TaggingError, generation included.
  EXPECT_EQ(table_tag_error_text(TableTagError::not_reachable_tag({7, 0})),
            "object 7 0 R is not a reachable indirect structure tag");
  EXPECT_EQ(table_tag_error_text(TableTagError::of(TableTagErrorKind::NotATable)),
            "the tag is not a table");
  EXPECT_EQ(table_tag_error_text(TableTagError::of(TableTagErrorKind::TooManyTags)),
            "the table has too many tags, or tags nested too deeply");
  // The number given to too_many_pages is the maximum quoted in the text, not the page count of
  // the document. The page number given to page_refused is printed unchanged, so 3 reads as "page
  // 3", and the reason follows as it was passed.
  const std::vector<std::pair<AutoTagError, std::string>> cases = {
      {AutoTagError::of(AutoTagErrorKind::ExistingStructureTree),
       "the document already has a structure tree; review its existing tags instead"},
      {AutoTagError::of(AutoTagErrorKind::NoTextObjects), "the document has no text objects to tag"},
      {AutoTagError::too_many_pages(1000),
       "the document has too many pages to auto-tag in one edit (maximum 1000)"},
      {AutoTagError::page_refused(3, "unmatched ET operator"), "page 3: unmatched ET operator"},
      {AutoTagError::of(AutoTagErrorKind::NoCatalog), "the PDF has no document catalog"},
      {AutoTagError::pdf_failure(PdfError::not_a_dictionary({5, 0})),
       "object 5 0 R is not a dictionary"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(auto_tag_error_text(error), text);
}

TEST(TaggingErrors, ParentTreeFailureBecomesArtifactError) {
  // An empty result means success and must pass through as success.
  EXPECT_TRUE(parent_tree_result({}));
  // Traces a failure through three layers: PdfError gives "object 4 0 R is not a dictionary", the
  // figure error passes it on unchanged, and the conversion adds the parent-tree prefix. The kind
  // becomes ParentTreeFailed and not a general PDF failure, so a caller can still tell which step
  // failed.
  auto failed = parent_tree_result(
      std::unexpected(FigureTagError::pdf_failure(PdfError::not_a_dictionary({4, 0}))));
  // Must stop the test here, because error() may be read only when the result holds no value.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ArtifactErrorKind::ParentTreeFailed);
  EXPECT_EQ(artifact_error_text(failed.error()),
            "couldn't update the parent tree: object 4 0 R is not a dictionary");
}

}  // namespace
