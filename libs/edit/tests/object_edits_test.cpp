/*
 * Runs the hairline scanner, the pruning of field trees and a few small content helpers on PDF
 * text written in the tests. The hairline tests pass through one helper, which feeds a content
 * string and a starting state to the scanner and returns the new content, the count of fixes, the
 * state left over and the forms drawn. The pruning tests build a tree of numbered objects, prune
 * it in place and read the tree back from the same document, so successive calls on one tree see
 * each other's changes. The last test checks byte splices, free resource names and the selection
 * helpers on small inputs.
 */
#include "edit/object_edits.hpp"

#include "content/content_operation.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

namespace varnosta::edit {
namespace {

using pdf::CosObject;

// What one scan gave, in a form that is easy to compare. The state is kept because it is what a
// following stream would start from.
struct Scanned {
  std::string content;  // empty when unchanged
  std::uint64_t fixed = 0;
  HairlineState state;
  std::vector<FormUse> forms;
};

// With the defaults, a stroke printing under 0.5 points is raised to print at 0.5. The state comes
// in by value and is moved into the result, where the scan changes it, so a test can start in the
// middle of a page's state.
Scanned hairlines(const std::string& content, double min_width = 0.5, double target = 0.5,
                  const pdf::CosDocument* document = nullptr, const pdf::CosDictionary* resources = nullptr,
                  const FormCopyTable* copies = nullptr, HairlineState state = {}) {
  // Stands in when a test has no document of its own. The resources are a separate argument and
  // stay null unless the caller gives them.
  static const pdf::CosDocument empty = edit_testing::page_document("");
  Scanned out;
  out.state = std::move(state);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  const HairlineResult r = scan_content_hairlines(std::span(bytes, content.size()), out.state, {min_width, target},
                                                  resources, document != nullptr ? *document : empty, out.forms, copies);
  if (r.content) out.content.assign(r.content->begin(), r.content->end());
  out.fixed = r.fixed;
  return out;
}

TEST(Hairlines, FixesThinStrokes) {
  const Scanned zero = hairlines("0 w 0 0 m 100 0 l S");
  EXPECT_EQ(zero.fixed, 1U);
  // Changed content is written again as a whole, one operator to a line. The new width goes in
  // before the path, because PDF allows no w between building a path and painting it, and the old
  // width is put back after S so that later strokes see what the page set.
  EXPECT_EQ(zero.content, "0 w\n0.5 w\n0 0 m\n100 0 l\nS\n0 w\n");

  // The scale counts: 0.3 wide under a scale of 2 prints 0.6 wide, which is over 0.5.
  EXPECT_EQ(hairlines("2 0 0 2 0 0 cm 0.3 w 0 0 m 1 1 l S").fixed, 0U);
  const Scanned small = hairlines("0.5 0 0 0.5 0 0 cm 0.3 w 0 0 m 1 1 l S");
  EXPECT_EQ(small.fixed, 1U);
  // Under a scale of 0.5 the line prints 0.15 wide. The width written is in user space, so
  // reaching 0.5 takes 0.5 / 0.5 = 1.
  EXPECT_NE(small.content.find("\n1 w\n0 0 m"), std::string::npos) << small.content;
  EXPECT_NE(small.content.find("S\n0.3 w\n"), std::string::npos) << small.content;

  // A matrix of zeros flattens every width to 0, so no line width could reach the target and
  // nothing is changed.
  EXPECT_EQ(hairlines("0 0 0 0 0 0 cm 0 w 0 0 m 1 1 l S").fixed, 0U);
  // The f has already ended the path, so the new width goes directly before S and not before the
  // m.
  const Scanned after_fill = hairlines("0 w 0 0 m 1 1 l f S");
  EXPECT_EQ(after_fill.fixed, 1U);
  EXPECT_NE(after_fill.content.find("f\n0.5 w\nS\n"), std::string::npos) << after_fill.content;

  const Scanned none = hairlines("1 w 0 0 m 1 1 l S");
  EXPECT_TRUE(none.content.empty());
  EXPECT_EQ(none.fixed, 0U);

  // What the reader can't read would be lost by writing the stream again:
  // such a stream stays as it is, and its state still runs on.
  for (const char* unread : {"0 w 0 0 m 1 1 l S (never closed", "0 w 0 0 m 1 1 l S ) 0.1 w"}) {
    const Scanned kept = hairlines(unread);
    EXPECT_TRUE(kept.content.empty()) << unread;
    EXPECT_EQ(kept.fixed, 0U) << unread;
  }
  // The 0.1 w after the stray bracket is still read, so the next stream starts from the right
  // width although this one is not rewritten.
  EXPECT_EQ(hairlines("0 w 0 0 m 1 1 l S ) 0.1 w").state.line_width, 0.1);
}

// A stroke prints as wide as its thinnest direction: under an uneven scale
// the square root of the determinant called a line fixed (or fine) that
// printed at a fraction of the threshold. Threshold and width 0.5.
TEST(Hairlines, UnevenScalesAreJudgedInTheThinnestDirection) {
  // The width written is the target over the smallest scale: 0.5 / 0.05 = 10. The 20 by 0.05 row
  // has a determinant of 1, yet 0.6 w prints 0.03 thin in one direction. The two rows with no fix
  // print at exactly 0.5 (10 × 0.05 and 1 × 0.5), so only widths below the threshold count as
  // thin.
  const struct {
    const char* content;
    std::uint64_t fixed;
    const char* written;  // a part of the new content
  } cases[] = {
      // 3 w prints 0.15 tall (the root of the determinant said 0.67).
      {"1 0 0 0.05 0 0 cm 3 w 0 0 m 100 0 l S", 1, "10 w\n0 0 m\n100 0 l\nS\n3 w\n"},
      // 0.1 w was raised to 2.24, which printed 0.11 tall.
      {"1 0 0 0.05 0 0 cm 0.1 w 0 0 m 100 0 l S", 1, "10 w\n0 0 m"},
      // Rotated, and with a determinant of 1.
      {"0 1 -0.05 0 0 0 cm 3 w 0 0 m 0 100 l S", 1, "10 w\n0 0 m"},
      {"20 0 0 0.05 0 0 cm 0.6 w 0 0 m 1 0 l S", 1, "10 w\n0 0 m"},
      {"1 0 0 0.05 0 0 cm 0.1 w BT /F1 12 Tf 1 Tr (a) Tj ET", 1, "10 w\n(a) Tj\n0.1 w"},
      {"1 0 0 0.05 0 0 cm 10 w 0 0 m 100 0 l S", 0, ""},
      {"0 0.5 -0.5 0 0 0 cm 1 w 0 0 m 1 1 l S", 0, ""},
  };
  for (const auto& c : cases) {
    const Scanned scanned = hairlines(c.content);
    EXPECT_EQ(scanned.fixed, c.fixed) << c.content;
    // An empty `written` is found in any string, so for those rows only the count decides.
    EXPECT_NE(scanned.content.find(c.written), std::string::npos) << c.content << "\n" << scanned.content;
  }
}

TEST(Hairlines, StateAcrossStreamsAndSaves) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "q ";
  for (int i = 0; i < 600; ++i) deep += "Q ";
  const Scanned saves = hairlines(deep + "0.1 w");
  // Each of the 600 saves has its restore, so nothing may be left on the stack, and the last w
  // acts at the outermost level.
  EXPECT_TRUE(saves.state.saved.empty());
  EXPECT_EQ(saves.state.line_width, 0.1);

  // The state as a stream would leave it that ended between building a path and stroking it. Width
  // 0 would otherwise call for a fix, but the place for a new w lies before the path, in the
  // stream already passed.
  HairlineState open;
  open.path_open = true;
  open.line_width = 0;
  const Scanned inherited = hairlines("S", 0.5, 0.5, nullptr, nullptr, nullptr, open);
  EXPECT_EQ(inherited.fixed, 0U);  // a path begun in an earlier stream is left alone
  // The S still ends the path, so a path in the next stream is judged afresh.
  EXPECT_FALSE(inherited.state.path_open);
}

TEST(Hairlines, ExtGStateWidthsAndForms) {
  const pdf::CosDocument document = edit_testing::page_document(
      "", "/ExtGState << /Thin << /LW 0 >> /Odd << /LW /x >> >> /XObject << /Fm 6 0 R >>",
      {edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "")});
  const auto page = content::list_pages(document)[0].dictionary;
  pdf::SharedObject holder;
  const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(document, page.get("Resources"), holder);
  // The width comes from the LW entry of the graphics state that gs names, without any w in the
  // content.
  EXPECT_EQ(hairlines("/Thin gs 0 0 m 1 1 l S", 0.5, 0.5, &document, resources).fixed, 1U);
  // A name is no width, so the entry is passed over and the initial width of 1 stays in force.
  EXPECT_EQ(hairlines("/Odd gs 0 0 m 1 1 l S", 0.5, 0.5, &document, resources).fixed, 0U);

  // A copy is looked up by the form's name together with the matrix it is drawn under, since the
  // same line inside a form can be thin at one scale and wide enough at another. The 2 and 2 here
  // match the cm in the content below.
  FormCopyTable copies;
  copies.redirect = true;
  copies.copies[FormDrawing{.name = "Fm", .a = 2, .d = 2}] = "Fm_fixed";
  const Scanned redirected = hairlines("2 0 0 2 0 0 cm /Fm Do", 0.5, 0.5, &document, resources, &copies);
  EXPECT_NE(redirected.content.find("/Fm_fixed Do"), std::string::npos) << redirected.content;
  ASSERT_EQ(redirected.forms.size(), 1U);
  // Only the written content takes the new name; the reported use keeps the original name and
  // object, with the matrix in force at the Do.
  EXPECT_EQ(redirected.forms[0].name, "Fm");
  EXPECT_EQ(redirected.forms[0].id, (pdf::CosObjectId{6, 0}));
  EXPECT_EQ(redirected.forms[0].ctm, (content::Matrix{2, 0, 0, 2, 0, 0}));
  const Scanned reported = hairlines("/Fm Do", 0.5, 0.5, &document, resources);
  // Without a table the Do stays as it is, but the form is still reported, so a caller can learn
  // which forms are drawn before any copies exist.
  EXPECT_TRUE(reported.content.empty());
  EXPECT_EQ(reported.forms.size(), 1U);
}

// Text whose outlines are stroked is a stroke at the line width in user
// space: it was answered "no hairlines found" however thin it printed.
// Page fonts: F1 Helvetica, T3 a Type 3 font, whose glyphs draw themselves.
TEST(Hairlines, StrokedText) {
  const pdf::CosDocument document = edit_testing::page_document(
      "", "", {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
               "/Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0] >>"});
  // These resources are built by hand and passed in place of the page's own, with T3 pointing to
  // the extra object 6.
  pdf::CosDictionary fonts, given;
  pdf::dict_set(fonts, "F1", CosObject::reference(5, 0));
  pdf::dict_set(fonts, "T3", CosObject::reference(6, 0));
  pdf::dict_set(given, "Font", CosObject::dictionary(fonts));
  const pdf::CosDictionary* resources = &given;
  // Modes 1, 2, 5 and 6 stroke the outlines; 0, 3 and 7 do not. Each showing operator counts by
  // itself, so the TJ and the ' of the second row make two fixes. The width is changed and put
  // back right around the operator, inside the text object. In the last row Q brings back both F1
  // and mode 1, so the text is stroked although T3 was chosen inside the group.
  const struct {
    const char* content;
    std::uint64_t fixed;
    const char* written;  // a part of the new content
  } cases[] = {
      {"0.1 w BT /F1 12 Tf 1 Tr (a) Tj ET", 1, "1 Tr\n0.5 w\n(a) Tj\n0.1 w\nET"},
      {"0 w BT /F1 12 Tf 2 Tr [(a) 10 (b)] TJ 6 Tr (c) ' ET", 2, "0.5 w\n(c) '\n0 w\n"},
      {"0.5 0 0 0.5 0 0 cm 0.3 w BT /F1 12 Tf 5 Tr (a) Tj ET", 1, "1 w\n(a) Tj\n0.3 w"},
      {"2 0 0 2 0 0 cm 0.3 w BT /F1 12 Tf 1 Tr (a) Tj ET", 0, ""},  // 0.6 points
      {"0.1 w BT /F1 12 Tf 0 Tr (a) Tj 3 Tr (b) Tj 7 Tr (c) Tj ET", 0, ""},  // filled, invisible, clipping
      {"0.1 w BT /T3 12 Tf 1 Tr (a) Tj ET", 0, ""},
      // Tr and Tf are saved and restored with the rest of the state.
      {"0.1 w q 1 Tr Q BT /F1 12 Tf (a) Tj ET", 0, ""},
      {"0.1 w BT /F1 12 Tf 1 Tr ET q BT /T3 12 Tf ET Q BT (a) Tj ET", 1, "0.5 w\n(a) Tj\n0.1 w"},
  };
  for (const auto& c : cases) {
    const Scanned scanned = hairlines(c.content, 0.5, 0.5, &document, resources);
    EXPECT_EQ(scanned.fixed, c.fixed) << c.content;
    EXPECT_NE(scanned.content.find(c.written), std::string::npos) << c.content << "\n" << scanned.content;
  }
}

// Objects 6 on: a field tree written as text.
struct Tree {
  pdf::CosDocument document;
  explicit Tree(const std::vector<std::string>& nodes) : document(edit_testing::page_document("", "", nodes)) {}
  // Reads the node from the document at each call, so it shows what pruning wrote. A node without
  // Kids, or whose Kids is not an array, gives an empty list just as an emptied array does.
  std::vector<CosObject> kids(std::uint32_t n) {
    const auto node = pdf::get_object(document, n, 0);
    const auto* dict = node->as_dictionary();
    const auto* kids = dict != nullptr && dict->get("Kids") != nullptr ? dict->get("Kids")->as_array() : nullptr;
    return kids != nullptr ? *kids : std::vector<CosObject>{};
  }
};

TEST(KidsPruning, RemovedWidgetsEmptyTheirParents) {
  // 6: parent of 7 and 8; 7: field with widget 9; 8: field with widget 10.
  Tree tree({"<< /T (p) /Kids [7 0 R 8 0 R] >>", "<< /T (a) /Kids [9 0 R] >>", "<< /T (b) /Kids [10 0 R] >>",
             "<< /Subtype /Widget >>", "<< /Subtype /Widget >>", "<< /T (lone) >>"});
  // Three kinds of root: a field with kids, a field without any, and a direct dictionary that has
  // no object number to look up.
  const std::vector<CosObject> fields = {CosObject::reference(6, 0), CosObject::reference(11, 0),
                                         CosObject::dictionary({})};
  KidsMemo memo;
  auto kept = prune_kids_entries(tree.document, fields, {{9, 0}}, nullptr, memo);
  EXPECT_EQ(kept.size(), 3U);
  // Widget 9 was all that 7 held, so 7 leaves the Kids of 6, while 8 keeps 6 in place through
  // widget 10.
  EXPECT_EQ(tree.kids(6), (std::vector<CosObject>{CosObject::reference(8, 0)}));
  EXPECT_TRUE(tree.kids(7).empty() || tree.kids(7) == std::vector<CosObject>{});

  // A new memo goes with each set of removals: the first one was filled while widget 10 was
  // staying.
  KidsMemo again;
  kept = prune_kids_entries(tree.document, fields, {{9, 0}, {10, 0}}, nullptr, again);
  EXPECT_EQ(kept.size(), 2U);  // 6 has no kids left; 11 and the direct dictionary stay
  // With a leaf set, leaves outside it go.
  KidsMemo leaves_memo;
  const std::set<pdf::CosObjectId> leaves = {{10, 0}};
  // The tree is the one already pruned above, so 10 is no longer reachable from 6 even though it
  // is in the leaf set. Field 11 is a leaf outside the set. Both go.
  kept = prune_kids_entries(tree.document, std::span(fields).first(2), {}, &leaves, leaves_memo);
  EXPECT_EQ(kept.size(), 0U);
}

TEST(KidsPruning, KeptArraysAreNotRewrittenAndCyclesEnd) {
  Tree tree({"<< /Kids [7 0 R] >>", "<< /Kids [6 0 R 8 0 R] >>", "<< /Subtype /Widget >>"});
  const auto before = pdf::get_object(tree.document, 6, 0);
  KidsMemo memo;
  const std::vector<CosObject> fields = {CosObject::reference(6, 0)};
  EXPECT_EQ(prune_kids_entries(tree.document, fields, {}, nullptr, memo).size(), 1U);
  // Comparing the pointers shows that the object was not even written again with equal content,
  // which comparing values would miss.
  EXPECT_EQ(pdf::get_object(tree.document, 6, 0).get(), before.get());  // not replaced
  // Node 7 is reached from 6, so its link back to 6 adds no field and is dropped; widget 8 is what
  // keeps 7, and through it 6.
  EXPECT_EQ(tree.kids(7), (std::vector<CosObject>{CosObject::reference(8, 0)}));  // the loop is cut

  // Nodes that are only each other's kids hold no field: they go, however
  // many times the roots list them.
  Tree loop(
      {"<< /T (a) /Kids [7 0 R] >>", "<< /T (b) /Kids [6 0 R] >>", "<< /Kids [8 0 R 6 0 R] >>"});
  // Node 8 lists itself and 6, and 6 and 7 list each other, so no path from any root ends in a
  // node without kids.
  const std::vector<CosObject> roots = {CosObject::reference(6, 0), CosObject::reference(8, 0),
                                        CosObject::reference(7, 0)};
  KidsMemo loop_memo;
  EXPECT_EQ(prune_kids_entries(loop.document, roots, {}, nullptr, loop_memo).size(), 0U);
}

TEST(KidsPruning, DeepTreesAreCutShort) {
  std::vector<std::string> chain;
  // Object 6 + i points to 7 + i, so objects 6 to 85 form a chain of 80 and the widget at its end
  // is object 86.
  for (int i = 0; i < 80; ++i) chain.push_back("<< /Kids [" + std::to_string(7 + i) + " 0 R] >>");
  chain.push_back("<< /Subtype /Widget >>");
  Tree tree(chain);
  KidsMemo memo;
  const KidsAnswer answer = kids_node_stays(tree.document, {6, 0}, {{86, 0}}, nullptr, memo, 0);
  // The only widget is to be removed, but the walk stops before reaching it. A part that was not
  // read counts as staying, so no field is lost on a guess, and cut_short tells the caller that
  // the answer is incomplete.
  EXPECT_TRUE(answer.stays);
  EXPECT_TRUE(answer.cut_short);
  EXPECT_EQ(tree.kids(85).size(), 1U);  // below level 64 nothing changed
}

TEST(ContentEdits, SplicesNamesAndFilters) {
  const std::string text = "1 0 0 1 5 5 cm /Im Do";
  const auto parsed =
      content::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {});
  // The key is the position of the operation in the parsed list: 0 is the cm, 1 the Do.
  std::map<std::uint64_t, content::ContentOperation> edits;
  edits.emplace(0, content::new_content_operation(
                       "cm", {CosObject::integer(1), CosObject::integer(0), CosObject::integer(0),
                              CosObject::integer(1), CosObject::integer(9), CosObject::real(2.5)}));
  auto splices = added_item_placement(edits, parsed.operations);
  ASSERT_TRUE(splices);
  ASSERT_EQ(splices->size(), 1U);
  // Only the 14 bytes of "1 0 0 1 5 5 cm" are replaced; the rest of the stream keeps its own
  // bytes.
  EXPECT_EQ((*splices)[0], (ContentSplice{0, 14, "1 0 0 1 9 2.5 cm"}));
  // The content has only two operations, so position 5 names none. The whole call then fails,
  // including the edit at 0 that is good.
  edits.emplace(5, content::new_content_operation("q", {}));
  EXPECT_EQ(added_item_placement(edits, parsed.operations).error().text(), "an added item placement is missing");

  pdf::CosDictionary dict;
  // A name counts as used as soon as the dictionary has the key, even with a null value.
  pdf::dict_set(dict, "VNPaste0", CosObject::null());
  pdf::dict_set(dict, "VNPaste1", CosObject::null());
  EXPECT_EQ(first_unused_resource_name("VNPaste", 0, UINT64_MAX, dict), "VNPaste2");
  // Both bounds are included: 0 and 1 are taken and nothing else may be tried. The next check has
  // one candidate, which is both first and last.
  EXPECT_EQ(first_unused_resource_name("VNPaste", 0, 1, dict), std::nullopt);
  EXPECT_EQ(first_unused_resource_name("VNUgOC", 4294967295ULL, 4294967295ULL, dict), "VNUgOC4294967295");

  std::vector<content::ContentOperation> ops = {content::new_content_operation("'", {}),
                                                content::new_content_operation("Tj", {})};
  EXPECT_TRUE(is_quote_text_op(ops, 0));
  EXPECT_FALSE(is_quote_text_op(ops, 1));
  // A position past the end is answered with false.
  EXPECT_FALSE(is_quote_text_op(ops, 2));
  const std::vector<std::optional<std::string>> names = {std::nullopt, "b", "c"};
  EXPECT_EQ(first_named(names), "b");
  const std::vector<SelectableRecord<int>> records = {{false, 1}, {true, std::nullopt}, {true, 3}};
  // A record must be both selected and filled: the first has a value but is not selected, the
  // second is selected but empty.
  EXPECT_EQ(first_selected_record<int>(records), 3);

  std::vector<ContentPart> parts(2);
  parts[0].source = CosObject::reference(4, 0);
  parts[1].source = CosObject::reference(5, 0);
  std::vector<TextLine> lines(2);
  lines[1].content_part = 1;
  std::vector<TextParagraph> paragraphs(2);
  paragraphs[0].lines = {0};
  paragraphs[1].lines = {1, 7};
  const auto kept = paragraphs_outside_streams(paragraphs, lines, parts, {{5, 0}});
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].first, 0U);
}

}  // namespace
}  // namespace varnosta::edit
