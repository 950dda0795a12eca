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
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace a11y = varnosta::a11y;
using varnosta::pdf::PdfError;

// Drives the tagging edits over small PDFs built in memory and checks what an edit leaves behind:
// the committed bytes, the history and the structure tree read back from the document. This first
// test calls the conversions directly and pins the kind and text of refusals; the later ones go
// through apply_batch_with_history, where the same texts come back as errors. A successful edit
// saves and reopens the document, which renumbers its objects, so tags are collected again before
// their ids are used in a further edit. A refused edit commits nothing, so ids read before it
// remain usable after it.
TEST(TagEdits, ConversionsGiveKindAndText) {
  struct Row {
    EngineError error;
    EngineErrorKind kind;
    std::string text;
  };
  // The type of the tagger's error decides the kind: the figure and table-tag errors here become
  // Unavailable, the other types Failed. The same refusal can therefore differ by source: an
  // unreachable tag is Failed as "object 12" from the artifact edit, but Unavailable as "object 7
  // 0 R" from the tag-type edit.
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
    // The expected text is printed with a kind mismatch because the two kinds alone would not tell
    // which row failed.
    EXPECT_EQ(row.error.kind, row.kind) << row.text;
    EXPECT_EQ(row.error.text(), row.text);
  }
  // An outcome must pass through as a success; its three numbers play no part in the check.
  EXPECT_TRUE(convert_auto_tag_result(a11y::AutoTagOutcome{1, 2, 3}));
}

TEST(TagEdits, AutoTagCommitsWithItsLabel) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  // A reference into the session, not a copy, so the checks after the edit see the state the edit
  // left.
  SessionDocument& d = s.document();
  auto result = apply_batch_with_history(s.session, s.id, AutoTagText{});
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_EQ(d.history.size(), 1u);
  EXPECT_EQ(d.history.back().label.text, "Automatically tag text");
  ASSERT_TRUE(d.document);
  // The committed document was written and reopened with its tree.
  const auto elements = a11y::collect_structure_elements(*d.document);
  // One Document element and one P for each of the two pages, parent first. The assertion also
  // guards the indexing below.
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(pdf::dict_get_name(elements[0].dict, "S"), "Document");
  EXPECT_EQ(pdf::dict_get_name(elements[1].dict, "S"), "P");
}

TEST(TagEdits, RefusalsKeepDocumentAndHistory) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  SessionDocument& d = s.document();
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, AutoTagText{}));
  // The buffer's handle is kept, so the later comparison asks for the very same buffer: a save
  // that wrote equal bytes anew would fail it too.
  const auto committed = d.committed_bytes;
  const auto history = d.history.size();
  // The tree made by the first run is what the second run trips over, so this refusal has a commit
  // and a history entry to preserve.
  auto again = apply_batch_with_history(s.session, s.id, AutoTagText{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, EngineErrorKind::Failed);
  EXPECT_EQ(again.error().text(),
            "the document already has a structure tree; review its existing tags instead");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_EQ(d.history.size(), history);

  // A page refusal names the page and the tagger's words.
  OpenedSession form = open_bytes(shared(simple_document(1, "/AcroForm << /Fields [] >>").build()));
  // An AcroForm entry is enough for the refusal, even with an empty field list. The page number in
  // the text counts from 1.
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
  // The first edit succeeds inside the batch and builds the tree that makes the second fail. The
  // refusal text thus proves that the first edit had run, and the checks after it that its work
  // was taken back.
  auto result =
      apply_batch_with_history(s.session, s.id, RunBatch{"tag twice", {AutoTagText{}, AutoTagText{}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "the document already has a structure tree; review its existing tags instead");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_TRUE(d.history.empty());
  ASSERT_TRUE(d.document);
  // The bytes alone would not show a leftover change in the opened document, so its tree is
  // checked as well: the first edit's tags must be gone from memory.
  EXPECT_TRUE(a11y::collect_structure_elements(*d.document).empty());
}

TEST(TagEdits, MovingAndDissolvingThroughTheBatch) {
  OpenedSession s = open_bytes(shared(simple_document(2).build()));
  SessionDocument& d = s.document();
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, AutoTagText{}));
  auto elements = a11y::collect_structure_elements(*d.document);
  ASSERT_EQ(elements.size(), 3u);
  // These two ids hold only until the next commit; the move below is the last edit to use them.
  const pdf::CosObjectId first = elements[1].id;
  const pdf::CosObjectId second = elements[2].id;
  // With true the first tag goes after the second, so the paragraphs of pages 1 and 2 change
  // places.
  auto moved = apply_batch_with_history(s.session, s.id, MoveTag{first, second, true});
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(d.history.back().label.text, "Move object");
  elements = a11y::collect_structure_elements(*d.document);
  ASSERT_EQ(elements.size(), 3u);
  // The save renumbers objects: the pages tell the elements apart.
  EXPECT_NE(elements[1].page, elements[2].page);
  // Page ids are renumbered by the save too, so they are read from the same reopened document as
  // the elements. Index 1 is the second page, whose paragraph now comes first.
  const auto pages = varnosta::content::list_page_ids(*d.document);
  EXPECT_EQ(elements[1].page, pages.at(1));

  const auto history = d.history.size();
  // With false the tag goes before the other one, where it already stands, so there is nothing to
  // move.
  auto in_place = apply_batch_with_history(s.session, s.id, MoveTag{elements[1].id, elements[2].id, false});
  ASSERT_FALSE(in_place);
  EXPECT_EQ(in_place.error().kind, EngineErrorKind::Failed);
  EXPECT_EQ(in_place.error().text(), "the tag is already at the requested position");
  // The Document element exists and is reachable, so this is refused for its type. The next edit
  // names an object that does not exist and is refused at the lookup, before any question of type.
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
  // One page gives one Document and one P, so the element at index 1 is the paragraph.
  const pdf::CosObjectId paragraph = elements[1].id;
  // The number selects the property to change; 1 is the one that is read back as /T below.
  auto titled = apply_batch_with_history(s.session, s.id, SetTableProperties{paragraph, 1, "Opening"});
  ASSERT_TRUE(titled) << titled.error().text();
  EXPECT_EQ(d.history.back().label.text, "Change tag properties");
  // The old id went stale with the save. The edits below take the paragraph's id from this new
  // list.
  elements = a11y::collect_structure_elements(*d.document);
  ASSERT_EQ(elements.size(), 2u);
  // Points into the dictionary held by elements, so it must not be used after that list is
  // replaced.
  const pdf::CosObject* title = elements[1].dict.get("T");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->as_string(), nullptr);

  const auto history = d.history.size();
  // The figure edits take only an object number, while the property edits take the whole id with
  // its generation.
  auto not_figure = apply_batch_with_history(s.session, s.id, SetAlternateText{elements[1].id.number, "x"});
  ASSERT_FALSE(not_figure);
  EXPECT_EQ(not_figure.error().kind, EngineErrorKind::Unavailable);
  EXPECT_EQ(not_figure.error().text(), "object " + std::to_string(elements[1].id.number) + " is not a figure");
  // The same paragraph that accepted property 1 refuses property 6, and below it refuses an
  // unknown type name. None of the three refusals may add to the history.
  auto scope = apply_batch_with_history(s.session, s.id, SetTableProperties{elements[1].id, 6, "Row"});
  ASSERT_FALSE(scope);
  EXPECT_EQ(scope.error().kind, EngineErrorKind::Failed);
  auto bad_type = apply_batch_with_history(s.session, s.id, SetTableProperties{elements[1].id, 0, "Not a type"});
  ASSERT_FALSE(bad_type);
  EXPECT_EQ(bad_type.error().kind, EngineErrorKind::Failed);
  EXPECT_EQ(d.history.size(), history);
}

// A page with a P (MCID 0) and a Figure (MCID 1) under one Document
// element: 1 catalog, 2 pages, 3 info, 4 page, 5 content, 6 font, 7 root,
// 8 Document, 9 P, 10 Figure, 11 parent tree; a widget 12 when asked.
std::string tagged_document(bool widget = false) {
  // The builder numbers objects in the order they are added, and the references in the bodies are
  // written out by hand. A new object must therefore go at the end, or every later number has to
  // be corrected.
  PdfBuilder b;
  b.add(std::string("<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 7 0 R /MarkInfo << /Marked true >> ") +
        (widget ? "/AcroForm << /Fields [12 0 R] >>" : "") + " >>");
  b.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
  b.add("<< /Title (Tagged) >>");
  // /StructParents 0 is the page's key in the parent tree, object 11. The array under that key is
  // indexed by MCID: 0 leads to object 9, the heading, and 1 to object 10, the figure.
  b.add(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /StructParents 0 "
                    "/Resources << /Font << /F1 6 0 R >> >> ") +
        (widget ? "/Annots [12 0 R]" : "") + " >>");
  // The MCIDs here must agree with the /K of objects 9 and 10 and with the order of the parent
  // tree's array. The heading's words are also the bookmark title expected in the bookmarks test.
  b.add(stream_body("", "/H1 <</MCID 0>> BDC BT /F1 24 Tf 72 720 Td (Opening words) Tj ET EMC "
                        "/Figure <</MCID 1>> BDC 0 0 10 10 re f EMC"));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // Key 0 is taken by the page, so the next free key is 1.
  b.add("<< /Type /StructTreeRoot /K 8 0 R /ParentTree 11 0 R /ParentTreeNextKey 1 >>");
  b.add("<< /S /Document /P 7 0 R /K [9 0 R 10 0 R] >>");
  b.add("<< /S /H1 /P 8 0 R /Pg 4 0 R /K 0 >>");
  b.add("<< /S /Figure /P 8 0 R /Pg 4 0 R /K 1 >>");
  b.add("<< /Nums [0 [9 0 R 10 0 R]] >>");
  // The widget has no /StructParent and no element refers to it, so it counts as untagged. Being
  // last, it leaves the other numbers alike in both variants.
  if (widget) b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 50 20] /P 4 0 R >>");
  b.set_trailer_entries("/Info 3 0 R");
  return b.build();
}

// The element of the committed document with the type.
std::optional<a11y::StructElementRecord> element_of(const SessionDocument& d, std::string_view type) {
  // Returns a copy of the first match in the order of collection, so it outlives the temporary
  // list; its id still goes stale with the next commit.
  for (auto& r : a11y::collect_structure_elements(*d.document)) {
    if (pdf::dict_get_name(r.dict, "S") == type) return r;
  }
  return std::nullopt;
}

TEST(TagEdits, FormFieldsCommitAndRefuseASecondRun) {
  OpenedSession s = open_bytes(shared(tagged_document(true)));
  SessionDocument& d = s.document();
  auto tagged = apply_batch_with_history(s.session, s.id, TagFormFields{});
  ASSERT_TRUE(tagged) << tagged.error().text();
  EXPECT_EQ(d.history.back().label.text, "Tag form fields");
  const auto form = element_of(d, "Form");
  ASSERT_TRUE(form);
  // Both ids come from the same committed document, so they can be compared; the new element must
  // hang directly under Document.
  EXPECT_EQ(form->parent, element_of(d, "Document")->id);
  const auto history = d.history.size();
  const auto committed = d.committed_bytes;
  // The only widget was tagged by the first run, so nothing is left to tag and the run is refused
  // instead of committing an unchanged file.
  auto again = apply_batch_with_history(s.session, s.id, TagFormFields{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, EngineErrorKind::Failed);
  EXPECT_EQ(again.error().text(), "the AcroForm has no untagged page widgets");
  EXPECT_EQ(d.history.size(), history);
  EXPECT_EQ(d.committed_bytes, committed);
}

TEST(TagEdits, DecorativeFigureAndArtifactThroughTheBatch) {
  OpenedSession s = open_bytes(shared(tagged_document()));
  SessionDocument& d = s.document();
  const auto figure = element_of(d, "Figure");
  ASSERT_TRUE(figure);
  auto decorative = apply_batch_with_history(s.session, s.id, MarkFigureDecorative{figure->id.number});
  ASSERT_TRUE(decorative) << decorative.error().text();
  EXPECT_EQ(d.history.back().label.text, "Mark figure as decorative");
  EXPECT_FALSE(element_of(d, "Figure"));

  // Looked up only after the figure's commit, since that save renumbered the objects. The three
  // refusals that follow commit nothing, so this id still serves for the last edit of the test.
  const auto heading = element_of(d, "H1");
  ASSERT_TRUE(heading);
  const auto history = d.history.size();
  auto not_figure = apply_batch_with_history(s.session, s.id, MarkFigureDecorative{heading->id.number});
  ASSERT_FALSE(not_figure);
  EXPECT_EQ(not_figure.error().kind, EngineErrorKind::Unavailable);
  EXPECT_EQ(not_figure.error().text(), "object " + std::to_string(heading->id.number) + " is not a figure");
  auto unknown = apply_batch_with_history(s.session, s.id, MarkContentArtifact{{9999, 0}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, EngineErrorKind::Failed);
  EXPECT_EQ(unknown.error().text(), "object 9999 is not a reachable indirect structure tag");
  // This has to come while the heading is still in the tree: Document is refused because it has a
  // child.
  auto document = apply_batch_with_history(s.session, s.id, MarkContentArtifact{element_of(d, "Document")->id});
  ASSERT_FALSE(document);
  EXPECT_EQ(document.error().text(), "the tag has child structure elements; mark a leaf tag instead");
  EXPECT_EQ(d.history.size(), history);

  // The heading has no child elements, only marked content, so it may become an artifact, and its
  // tag disappears from the tree.
  auto artifact = apply_batch_with_history(s.session, s.id, MarkContentArtifact{heading->id});
  ASSERT_TRUE(artifact) << artifact.error().text();
  EXPECT_EQ(d.history.back().label.text, "Mark content as artifact");
  EXPECT_FALSE(element_of(d, "H1"));
}

TEST(TagEdits, BookmarksFromTheTaggedHeadings) {
  OpenedSession s = open_bytes(shared(tagged_document()));
  SessionDocument& d = s.document();
  auto made = apply_batch_with_history(s.session, s.id, BookmarksFromStructure{});
  ASSERT_TRUE(made) << made.error().text();
  EXPECT_EQ(d.history.back().label.text, "New bookmarks from structure");
  // From here the test walks the saved outline by hand: trailer, catalog, /Outlines, its first
  // item, and that item's first child.
  const auto root = pdf::dict_get_reference(d.document->trailer(), "Root");
  const auto catalog = pdf::get_object(*d.document, root->number, root->generation);
  const pdf::CosObject* outlines = catalog->dictionary_or_stream_dict()->get("Outlines");
  ASSERT_NE(outlines, nullptr);
  const auto outline = pdf::resolve_object(*d.document, *outlines);
  // The outline builder puts the headings under one new "Untitled" item.
  const auto container_id = pdf::dict_get_reference(*outline->dictionary_or_stream_dict(), "First");
  ASSERT_TRUE(container_id);
  const auto container = pdf::get_object(*d.document, container_id->number, container_id->generation);
  const pdf::CosObject* container_title = container->dictionary_or_stream_dict()->get("Title");
  ASSERT_NE(container_title, nullptr);
  ASSERT_NE(container_title->as_string(), nullptr);
  // Titles are stored as PDF text strings, whose bytes depend on the encoding chosen, so they are
  // decoded before they are compared.
  EXPECT_EQ(pdf::decode_text_string(std::string_view(container_title->as_string()->bytes)), "Untitled");
  const auto first = pdf::dict_get_reference(*container->dictionary_or_stream_dict(), "First");
  ASSERT_TRUE(first);
  const auto item = pdf::get_object(*d.document, first->number, first->generation);
  const pdf::CosObject* title = item->dictionary_or_stream_dict()->get("Title");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(title->as_string(), nullptr);
  EXPECT_EQ(pdf::decode_text_string(std::string_view(title->as_string()->bytes)), "Opening words");
  // /SE ties the bookmark to its structure element. The heading is looked up again here so that
  // both ids come from the document as saved with the bookmarks.
  EXPECT_EQ(pdf::dict_get_reference(*item->dictionary_or_stream_dict(), "SE"), element_of(d, "H1")->id);

  // Without tagged headings: the outline builder's refusal.
  OpenedSession plain = open_bytes(shared(simple_document(1).build()));
  // The page has text but no structure tree. The refusal carries the kind Outline, not Failed as
  // with the tagging edits.
  auto refused = apply_batch_with_history(plain.session, plain.id, BookmarksFromStructure{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EngineErrorKind::Outline);
  EXPECT_EQ(refused.error().text(), "this document has no tagged headings to make bookmarks from");
  EXPECT_TRUE(plain.document().history.empty());
}

TEST(TagEdits, BatchOfAlternateTextAndAFailingMoveKeepsNothing) {
  OpenedSession s = open_bytes(shared(tagged_document()));
  SessionDocument& d = s.document();
  const auto committed = d.committed_bytes;
  const auto figure = element_of(d, "Figure");
  ASSERT_TRUE(figure);
  // The alternate text is valid for the figure, but the move names the same tag twice and must
  // fail. The order matters: the failing edit comes second, so there is a finished change to take
  // back.
  auto result = apply_batch_with_history(
      s.session, s.id,
      RunBatch{"alt and move", {SetAlternateText{figure->id.number, "A square"}, MoveTag{figure->id, figure->id, false}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "both tags must be distinct, reachable, direct children of the same structure parent");
  EXPECT_EQ(d.committed_bytes, committed);
  EXPECT_TRUE(d.history.empty());
  // The figure is still there and has no /Alt, so the first edit was undone in the opened document
  // and not merely left unsaved.
  EXPECT_EQ(element_of(d, "Figure")->dict.get("Alt"), nullptr);
}

}  // namespace
