// The tagging edits in the batch runner: automatic tagging commits or
// refuses with the tagger's words, and the conversions give each tagging
// refusal its kind and text.
#include "engine/apply_batch.hpp"
#include "engine/history_label.hpp"
#include "engine/run_edit_batch.hpp"
#include "engine_fixtures.hpp"
#include "tag_edit_results.hpp"

#include "a11y/structure_tree.hpp"
#include "content/pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace a11y = varnosta::a11y;
using varnosta::pdf::PdfError;

TEST(TagEdits, ConversionsGiveKindAndText) {
  struct Row {
    EngineError error;
    EngineErrorKind kind;
    std::string text;
  };
  const std::vector<Row> rows = {
      {tag_edit_error(a11y::AutoTagError::of(a11y::AutoTagErrorKind::ExistingStructureTree)),
       EngineErrorKind::Failed,
       "the document already has a structure tree; review its existing tags instead"},
      {tag_edit_error(a11y::AutoTagError::of(a11y::AutoTagErrorKind::NoTextObjects)),
       EngineErrorKind::Failed, "the document has no text objects to tag"},
      {tag_edit_error(a11y::AutoTagError::too_many_pages(1000)), EngineErrorKind::Failed,
       "the document has too many pages to auto-tag in one edit (maximum 1000)"},
      {tag_edit_error(a11y::AutoTagError::page_refused(2, "unmatched ET operator")),
       EngineErrorKind::Failed, "page 2: unmatched ET operator"},
      {tag_edit_error(a11y::AutoTagError::of(a11y::AutoTagErrorKind::NoCatalog)),
       EngineErrorKind::Failed, "the PDF has no document catalog"},
      {tag_edit_error(a11y::AutoTagError::pdf_failure(PdfError::not_a_dictionary({4, 0}))),
       EngineErrorKind::Failed, "object 4 0 R is not a dictionary"},
      // Alternate text and decorative figures: the tagger's own refusal text.
      {tag_edit_error(a11y::FigureTagError::not_a_figure(12)), EngineErrorKind::Unavailable,
       "object 12 is not a figure"},
      {tag_edit_error(a11y::FigureTagError::of(a11y::FigureTagErrorKind::NoTags)),
       EngineErrorKind::Unavailable, "the document has no tags"},
      // Table properties and moving: the tagger's error text.
      {tag_edit_error(a11y::TaggingError::not_applicable("summary", "Table")),
       EngineErrorKind::Failed, "summary applies only to Table tags"},
      {tag_edit_error(a11y::TaggingError::of(a11y::TaggingErrorKind::AlreadyInPlace)),
       EngineErrorKind::Failed, "the tag is already at the requested position"},
      // The artifact table.
      {tag_edit_error(a11y::ArtifactError::of(a11y::ArtifactErrorKind::HasChildElements)),
       EngineErrorKind::Failed, "the tag has child structure elements; mark a leaf tag instead"},
      {tag_edit_error(a11y::ArtifactError::not_reachable_tag(12)), EngineErrorKind::Failed,
       "object 12 is not a reachable indirect structure tag"},
      {tag_edit_error(a11y::ArtifactError::parent_tree_failed("object 3 0 R is not a dictionary")),
       EngineErrorKind::Failed, "couldn't update the parent tree: object 3 0 R is not a dictionary"},
      // The tag-type table.
      {tag_edit_error(a11y::TableTagError::not_reachable_tag({7, 0})), EngineErrorKind::Unavailable,
       "object 7 0 R is not a reachable indirect structure tag"},
      {tag_edit_error(a11y::TableTagError::of(a11y::TableTagErrorKind::NotATable)),
       EngineErrorKind::Unavailable, "the tag is not a table"},
      {tag_edit_error(a11y::TableTagError::of(a11y::TableTagErrorKind::TooManyTags)),
       EngineErrorKind::Unavailable, "the table has too many tags, or tags nested too deeply"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.error.kind, row.kind) << row.text;
    EXPECT_EQ(row.error.text(), row.text);
  }
  EXPECT_TRUE(convert_auto_tag_result(a11y::AutoTagOutcome{1, 2, 3}));
}

TEST(TagEdits, AutoTagCommitsWithItsLabel) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  SessionDocument& d = s.document();
  auto result = apply_batch_with_history(s.session, s.id, AutoTagText{});
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history.back().label.text, "Automatically tag text");
  ASSERT_TRUE(d.document);
  // The committed document was written and reopened with its tree.
  const auto elements = a11y::collect_structure_elements(*d.document);
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(pdf::dict_get_name(elements[0].dict, "S"), "Document");
  EXPECT_EQ(pdf::dict_get_name(elements[1].dict, "S"), "P");
}

TEST(TagEdits, RefusalsKeepDocumentAndHistory) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  SessionDocument& d = s.document();
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, AutoTagText{}));
  const auto committed = d.committed_bytes;
  const auto history = d.history.size();
  auto again = apply_batch_with_history(s.session, s.id, AutoTagText{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, EngineErrorKind::Failed);
  EXPECT_EQ(again.error().text(),
            "the document already has a structure tree; review its existing tags instead");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_EQ(d.history.size(), history);

  // A page refusal names the page and the tagger's words.
  OpenedSession form = open_bytes(shared(simple_document(1, "/AcroForm << /Fields [] >>").build()));
  auto refused = apply_batch_with_history(form.session, form.id, AutoTagText{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "page 1: form fields need their own tags; this text-only action cannot tag them");
  EXPECT_TRUE(form.document().history.empty());
}

TEST(TagEdits, BatchOfTwoAutoTagsKeepsNothing) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  auto result =
      apply_batch_with_history(s.session, s.id, RunBatch{"tag twice", {AutoTagText{}, AutoTagText{}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "the document already has a structure tree; review its existing tags instead");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_TRUE(d.history.empty());
  ASSERT_TRUE(d.document);
  EXPECT_TRUE(a11y::collect_structure_elements(*d.document).empty());
}

TEST(TagEdits, MovingAndDissolvingThroughTheBatch) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  SessionDocument& d = s.document();
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, AutoTagText{}));
  auto elements = a11y::collect_structure_elements(*d.document);
  ASSERT_EQ(elements.size(), 3u);
  const pdf::CosObjectId first = elements[1].id;
  const pdf::CosObjectId second = elements[2].id;
  auto moved = apply_batch_with_history(s.session, s.id, MoveTag{first, second, true});
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(d.history.back().label.text, "Move object");
  elements = a11y::collect_structure_elements(*d.document);
  ASSERT_EQ(elements.size(), 3u);
  // The save renumbers objects: the pages tell the elements apart.
  EXPECT_NE(elements[1].page, elements[2].page);
  const auto pages = varnosta::content::list_page_ids(*d.document);
  EXPECT_EQ(elements[1].page, pages.at(1));

  const auto history = d.history.size();
  auto in_place = apply_batch_with_history(s.session, s.id, MoveTag{elements[1].id, elements[2].id, false});
  ASSERT_FALSE(in_place);
  EXPECT_EQ(in_place.error().kind, EngineErrorKind::Failed);
  EXPECT_EQ(in_place.error().text(), "the tag is already at the requested position");
  auto not_table = apply_batch_with_history(s.session, s.id, ChangeTagType{elements[0].id});
  ASSERT_FALSE(not_table);
  EXPECT_EQ(not_table.error().kind, EngineErrorKind::Unavailable);
  EXPECT_EQ(not_table.error().text(), "the tag is not a table");
  auto unknown = apply_batch_with_history(s.session, s.id, ChangeTagType{{9999, 0}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "object 9999 0 R is not a reachable indirect structure tag");
  EXPECT_EQ(d.history.size(), history);
}

TEST(TagEdits, PropertiesAndAlternateTextThroughTheBatch) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SessionDocument& d = s.document();
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, AutoTagText{}));
  auto elements = a11y::collect_structure_elements(*d.document);
  ASSERT_EQ(elements.size(), 2u);
  const pdf::CosObjectId paragraph = elements[1].id;
  auto titled = apply_batch_with_history(s.session, s.id, SetTableProperties{paragraph, 1, "Opening"});
  ASSERT_TRUE(titled) << titled.error().text();
  EXPECT_EQ(d.history.back().label.text, "Change tag properties");
  elements = a11y::collect_structure_elements(*d.document);
  ASSERT_EQ(elements.size(), 2u);
  const pdf::CosObject* title = elements[1].dict.get("T");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->as_string(), nullptr);

  const auto history = d.history.size();
  auto not_figure = apply_batch_with_history(s.session, s.id, SetAlternateText{elements[1].id.number, "x"});
  ASSERT_FALSE(not_figure);
  EXPECT_EQ(not_figure.error().kind, EngineErrorKind::Unavailable);
  EXPECT_EQ(not_figure.error().text(), "object " + std::to_string(elements[1].id.number) + " is not a figure");
  auto scope = apply_batch_with_history(s.session, s.id, SetTableProperties{elements[1].id, 6, "Row"});
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().kind, EngineErrorKind::Failed);
  auto bad_type = apply_batch_with_history(s.session, s.id, SetTableProperties{elements[1].id, 0, "Not a type"});
  ASSERT_FALSE(bad_type);
  EXPECT_EQ(bad_type.error().kind, EngineErrorKind::Failed);
  EXPECT_EQ(d.history.size(), history);
}

TEST(TagEdits, OtherTaggingKindsAreStillNotBuilt) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  const std::vector<std::pair<EditAction, std::string>> cases = {
      {TagFormFields{}, "Tag form fields: accessibility tagging is not available in this build"},
      {MarkFigureDecorative{}, "Mark figure as decorative: accessibility tagging is not available in this build"},
      {MarkContentArtifact{}, "Mark content as artifact: accessibility tagging is not available in this build"},
      {BookmarksFromStructure{}, "New bookmarks from structure: accessibility tagging is not available in this build"},
  };
  for (const auto& [action, text] : cases) {
    auto result = apply_batch_with_history(s.session, s.id, action);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EngineErrorKind::Unavailable);
    EXPECT_EQ(result.error().text(), text);
  }
}

}  // namespace
