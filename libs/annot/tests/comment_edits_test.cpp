// Deleting comments with what belongs to them, replies and review states,
// and moving comments with their pop-ups.
#include "annot/comment_edits.hpp"
#include "annot/annotation_deletions.hpp"
#include "annot/comment_access.hpp"
#include "annot/create.hpp"
#include "annot/links.hpp"
#include "annot/review_marks.hpp"
#include "annot_fixtures.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/full_save.hpp"
#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace varnosta::annot;
using annot_test::doc;
using annot_test::text;
namespace pdf = varnosta::pdf;

const NewAnnotationMeta meta{"0b0b0b0b-0000-4000-8000-000000000000", std::string("D:20260101120000Z")};

// Catalog 1, Pages 2, Page 3 with the given Annots, then the bodies from
// object 4 on.
pdf::CosDocument page_doc(const std::string& annots, const std::vector<std::string>& more) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return doc(bodies);
}

std::string annots_of(const pdf::CosDocument& d) {
  std::string out;
  for (const pdf::CosObject& e : page_annotation_refs(d, {3, 0})) {
    if (!out.empty()) out += ' ';
    out += e.as_reference() != nullptr ? text(e) : "direct";
  }
  return out;
}

std::string entry(const pdf::CosDocument& d, std::uint32_t number, const char* key) {
  const pdf::CosDictionary dict = load_annotation_dict(d, number, 0);
  const pdf::CosObject* v = dict.get(key);
  return v != nullptr ? text(*v) : "(absent)";
}

std::string sorted_ids(const ObjectIdSet& ids) {
  std::vector<std::uint32_t> numbers;
  for (const pdf::CosObjectId& id : ids) numbers.push_back(id.number);
  std::sort(numbers.begin(), numbers.end());
  std::string out;
  for (std::uint32_t n : numbers) out += (out.empty() ? "" : " ") + std::to_string(n);
  return out;
}

const std::string square = "<< /Type /Annot /Subtype /Square /Rect [10 20 30 40] ";

TEST(DeletionSets, RepliesPopupsPartnersAndLoops) {
  const struct {
    const char* name;
    std::string annots;
    std::vector<std::string> bodies;
    std::size_t seed_entry;
    const char* seeds;
    const char* set;
  } cases[] = {
      // 4 the comment, 5 its pop-up, 6 a reply, 7 the reply's pop-up.
      {"comment, pop-up, reply, reply's pop-up", "4 0 R 5 0 R 6 0 R 7 0 R",
       {square + "/Popup 5 0 R >>", "<< /Type /Annot /Subtype /Popup /Parent 4 0 R >>",
        "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Popup 7 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 6 0 R >>"},
       0, "4", "4 5 6 7"},
      // 5 is a plain group member of 4: not taken.
      {"group member stays", "4 0 R 5 0 R",
       {square + ">>", "<< /Type /Annot /Subtype /Square /RT /Group /IRT 4 0 R >>"}, 0, "4", "4"},
      // A replace-text strike-out (5) takes its caret (4).
      {"replace-text pair", "4 0 R 5 0 R",
       {"<< /Type /Annot /Subtype /Caret /IT /Replace >>",
        "<< /Type /Annot /Subtype /StrikeOut /IT /StrikeOutTextEdit /RT /Group /IRT 4 0 R >>"},
       1, "5 4", "4 5"},
      {"a loop of replies", "4 0 R 5 0 R",
       {"<< /Type /Annot /Subtype /Text /IRT 5 0 R >>", "<< /Type /Annot /Subtype /Text /IRT 4 0 R >>"}, 0, "4",
       "4 5"},
      // Popup entries that name what is not the comment's own pop-up:
      // another comment (5), a form field's widget (6), a link (7), another
      // comment's pop-up (9); and a widget (10) and a link (11) that name
      // the comment as their Parent or IRT. None of them goes with it.
      {"only its own pop-up and comments go", "4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R",
       {square + "/Popup 5 0 R >>", "<< /Type /Annot /Subtype /Text /Popup 6 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 9 9] >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] >>", "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Popup 9 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 12 0 R >>",
        "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [0 0 9 9] >>",
        "<< /Type /Annot /Subtype /Link /IRT 4 0 R /Rect [0 0 9 9] >>",
        "<< /Type /Annot /Subtype /Text /Popup 9 0 R >>"},
       0, "4", "4 8"},
      {"pop-up naming a widget", "4 0 R 5 0 R",
       {"<< /Type /Annot /Subtype /Text /Popup 5 0 R >>", "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 9 9] >>"},
       0, "4", "4"},
      // Nor one written into Annots whose Popup names a widget.
      {"direct entry whose pop-up is a widget", "<< /Type /Annot /Subtype /Text /Popup 4 0 R >> 4 0 R",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 9 9] >>"}, 0, "", ""},
      // A comment written into Annots without a Popup is never collected.
      {"direct entry without pop-up", "<< /Type /Annot /Subtype /Text /Contents (x) >> 4 0 R", {square + ">>"}, 0,
       "", ""},
  };
  for (const auto& c : cases) {
    const pdf::CosDocument d = page_doc(c.annots, c.bodies);
    const std::vector<pdf::CosObject> entries = page_annotation_refs(d, {3, 0});
    const std::vector<pdf::CosObjectId> seeds = deletion_seed_ids(d, entries[c.seed_entry]);
    std::string seed_text;
    for (const auto& s : seeds) seed_text += (seed_text.empty() ? "" : " ") + std::to_string(s.number);
    EXPECT_EQ(seed_text, c.seeds) << c.name;
    EXPECT_EQ(sorted_ids(deletion_closure(d, entries, seeds)), c.set) << c.name;
  }
}

TEST(DeleteComment, TakesWhatBelongsAndDetachesGroups) {
  const std::vector<std::string> bodies = {
      square + "/Popup 5 0 R >>",                                         // 4
      "<< /Type /Annot /Subtype /Popup /Parent 4 0 R /F 128 >>",          // 5 (locked pop-up: no bar)
      "<< /Type /Annot /Subtype /Text /IRT 4 0 R >>",                     // 6 reply
      "<< /Type /Annot /Subtype /Square /RT /Group /IRT 4 0 R >>",        // 7 group member
      "<< /Type /Annot /Subtype /Caret /IT /Replace >>",                  // 8 caret
      "<< /Type /Annot /Subtype /StrikeOut /IT /StrikeOutTextEdit /RT /Group /IRT 8 0 R >>",  // 9
  };
  pdf::CosDocument d = page_doc("4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R", bodies);
  ASSERT_TRUE(delete_annotation(d, 0, 0));
  EXPECT_EQ(annots_of(d), "7 0 R 8 0 R 9 0 R");
  EXPECT_EQ(entry(d, 7, "IRT"), "(absent)");
  EXPECT_EQ(entry(d, 7, "RT"), "/Group");
  // The strike-out is deleted as its caret, with it.
  ASSERT_TRUE(delete_annotation(d, 0, 2));
  EXPECT_EQ(annots_of(d), "7 0 R");

  // A member held directly in Annots loses its IRT in the list.
  pdf::CosDocument direct = page_doc("4 0 R << /Type /Annot /Subtype /Square /RT /Group /IRT 4 0 R >>", {square + ">>"});
  ASSERT_TRUE(delete_annotation(direct, 0, 0));
  const auto left = page_annotation_refs(direct, {3, 0});
  ASSERT_EQ(left.size(), 1u);
  ASSERT_NE(left[0].as_dictionary(), nullptr);
  EXPECT_EQ(left[0].as_dictionary()->get("IRT"), nullptr);
}

// Replies written onto another page than their comment: deleting the
// comment takes them from there too, with their pop-ups, and leaves what
// only names it (a link) and the page's other comments, which
// stop naming what went: their IRT or Popup would keep its text in the file.
TEST(DeleteComment, RepliesOnOtherPagesGoToo) {
  const auto two_pages = [](const std::string& second_annots, const std::string& reply_flags) {
    return doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
                square + "/Contents (parent) /Popup 5 0 R >>",                                         // 4
                "<< /Type /Annot /Subtype /Popup /Parent 4 0 R >>",                                    // 5
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + second_annots + "] >>",  // 6
                "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Contents (reply) /Popup 8 0 R" + reply_flags + " >>",  // 7
                "<< /Type /Annot /Subtype /Popup /Parent 7 0 R >>",                                    // 8
                "<< /Type /Annot /Subtype /Text /IRT 7 0 R /Contents (reply to reply) >>",             // 9
                "<< /Type /Annot /Subtype /Text /Contents (unrelated) /Popup 8 0 R >>",               // 10
                "<< /Type /Annot /Subtype /Link /IRT 4 0 R /Rect [0 0 9 9] >>",                        // 11
                "<< /Type /Annot /Subtype /Widget /FT /Tx /Parent 4 0 R /Rect [0 0 9 9] >>",           // 12
                "<< /Type /Annot /Subtype /Square /RT /Group /IRT 4 0 R >>"});                         // 13
  };
  const auto second_page = [](const pdf::CosDocument& d) {
    std::string out;
    for (const pdf::CosObject& e : page_annotation_refs(d, {6, 0})) {
      out += (out.empty() ? "" : " ") + (e.as_reference() != nullptr ? text(e) : std::string("direct"));
    }
    return out;
  };
  pdf::CosDocument d = two_pages("7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 13 0 R", "");
  ASSERT_TRUE(delete_annotation(d, 0, 0));
  EXPECT_EQ(annots_of(d), "");
  EXPECT_EQ(second_page(d), "10 0 R 11 0 R 13 0 R");
  EXPECT_EQ(entry(d, 13, "IRT"), "(absent)");
  EXPECT_EQ(entry(d, 11, "IRT"), "(absent)");
  EXPECT_EQ(entry(d, 11, "Subtype"), "/Link");
  EXPECT_EQ(entry(d, 10, "Popup"), "(absent)");
  EXPECT_EQ(entry(d, 10, "Contents"), "(unrelated)");

  // A group member written into the other page's Annots is freed there.
  pdf::CosDocument direct = two_pages("<< /Type /Annot /Subtype /Square /RT /Group /IRT 4 0 R >>", "");
  ASSERT_TRUE(delete_annotation(direct, 0, 0));
  const auto left = page_annotation_refs(direct, {6, 0});
  ASSERT_EQ(left.size(), 1u);
  ASSERT_NE(left[0].as_dictionary(), nullptr);
  EXPECT_EQ(left[0].as_dictionary()->get("IRT"), nullptr);

  // A locked reply over there bars the deletion, which then changes nothing.
  pdf::CosDocument locked = two_pages("7 0 R 8 0 R 10 0 R", " /F 128");
  const auto refused = delete_annotation(locked, 0, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "a reply to it is locked");
  EXPECT_EQ(annots_of(locked), "4 0 R 5 0 R");
  EXPECT_EQ(second_page(locked), "7 0 R 8 0 R 10 0 R");
}

// Whatever still names a deleted comment keeps it, with its text, in the
// saved file. Hide actions, wherever they sit, stop naming it and keep
// their other targets; a form's field list that names it drops it; a 3D
// view action aimed at it loses its target; an action that is the comment
// itself goes from the entry or list that holds it; the tags stop naming
// it. The saved file is read back by qpdf, which must not find its text.
TEST(DeleteComment, NothingKeepsItReachable) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string hide = "<< /S /Hide /T 4 0 R >>";
  const struct {
    const char* name;
    std::string catalog;   // more catalog entries
    std::string page;      // more page entries
    std::string holder;    // more entries of the link (or widget), object 5
    std::vector<std::string> more;  // objects from 6 on
    const char* action = nullptr;   // the link's A afterwards, when it has one
    std::string kids = "[3 0 R] /Count 1";
  } cases[] = {
      {"link action", "", "", "/A " + hide, {}},
      {"target list with a field name", "", "", "/A << /S /Hide /T [(name) 4 0 R] >>", {}},
      {"target list of its own", "", "", "/A << /S /Hide /T 6 0 R >>", {"[4 0 R (name)]"}},
      {"action of its own", "", "", "/A 6 0 R", {hide}},
      {"script then hide", "", "", "/A << /S /JavaScript /JS (1) /Next [" + hide + "] >>", {}},
      {"triggers", "", "", "/AA << /E << /S /JavaScript /JS (1) /Next " + hide + " >> >>", {}},
      {"triggers of their own", "", "", "/AA 6 0 R", {"<< /X " + hide + " >>"}},
      {"page triggers", "", "/AA << /O " + hide + " >>", "", {}},
      {"open action", "/OpenAction " + hide, "", "", {}},
      {"document triggers", "/AA << /WC " + hide + " >>", "", "", {}},
      {"bookmark", "/Outlines 6 0 R", "", "",
       {"<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
        "<< /Title (b) /Parent 6 0 R /A " + hide + " >>"}},
      {"document script", "/Names << /JavaScript << /Names [(s) << /S /JavaScript /JS (1) /Next " + hide + " >>] >> >>",
       "", "", {}},
      {"form field list", "/AcroForm << /Fields [4 0 R] >>", "", "", {}},
      {"field over its widget", "/AcroForm << /Fields [6 0 R] >>", "", "/Subtype /Widget /Parent 6 0 R",
       {"<< /FT /Tx /T (f) /Kids [5 0 R] /AA << /K << /S /JavaScript /JS (1) /Next " + hide + " >> >> >>"}},
      {"3D view aimed at it", "", "", "/A << /S /GoTo3DView /TA 4 0 R /V /F >>", {},
       "<< /S /GoTo3DView /V /F >>"},
      {"the comment as the action", "", "", "/A 4 0 R", {}, "(absent)"},
      {"the comment among the next actions", "", "", "/A << /S /JavaScript /JS (1) /Next [4 0 R " + hide + "] >>",
       {}, "<< /S /JavaScript /JS (1) /Next [<< /S /Hide /T [] >>] >>"},
      {"the comment as the next action", "", "", "/A << /S /JavaScript /JS (1) /Next 4 0 R >>", {},
       "<< /S /JavaScript /JS (1) >>"},
      {"the comment as a trigger", "/OpenAction 4 0 R", "/AA << /O 4 0 R >>", "/AA << /E 4 0 R >>", {}},
      {"tags", "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >>", "", "",
       {"<< /Type /StructTreeRoot /K [7 0 R] >>",
        "<< /Type /StructElem /S /Annot /P 6 0 R /K [<< /Type /OBJR /Obj 4 0 R >> << /Type /OBJR /Obj 5 0 R >>] >>"}},
      {"pop-up entry of another annotation", "", "", "/Popup 4 0 R", {}},
      {"another page lists it", "", "", "", {"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>"},
       nullptr, "[3 0 R 6 0 R] /Count 2"},
  };
  const base_testing::TempDir dir("deleted-comment");
  for (const auto& c : cases) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R " + c.catalog + " >>", "<< /Type /Pages /Kids " + c.kids + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] " + c.page + " >>",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (gone) >>",
        "<< /Type /Annot /Rect [0 0 9 9] " +
            std::string(c.holder.find("/Subtype") == std::string::npos ? "/Subtype /Link " : "") + c.holder + " >>"};
    bodies.insert(bodies.end(), c.more.begin(), c.more.end());
    pdf::CosDocument d = doc(bodies);
    ASSERT_TRUE(delete_annotation(d, 0, 0)) << c.name;
    EXPECT_EQ(annots_of(d), "5 0 R") << c.name;
    const auto reachable = pdf::reachable_object_set(d);
    ASSERT_TRUE(reachable) << c.name;
    EXPECT_FALSE(reachable->contains(4)) << c.name;
    if (c.action != nullptr) {
      EXPECT_EQ(entry(d, 5, "A"), std::string(c.action) == "(absent)" ? c.action : annot_test::canonical(c.action))
          << c.name;
    }
    const auto saved = pdf::save_document(d, pdf::SaveOptions{});
    ASSERT_TRUE(saved) << c.name;
    const std::filesystem::path file = dir.path() / "out.pdf";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    const auto read = base_testing::run_command(
        "qpdf --qdf --object-streams=disable " + base_testing::shell_quote(file.string()) + " -", 60,
        base_testing::ErrorOutput::discarded);
    EXPECT_NE(read.output.find("/Annots"), std::string::npos) << c.name;
    EXPECT_EQ(read.output.find("(gone)"), std::string::npos) << c.name;
  }
  // The other targets stay, and an action left without any hides nothing.
  pdf::CosDocument d = page_doc("4 0 R 5 0 R", {square + "/Contents (gone) >>",
                                                "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Hide "
                                                "/T [(name) 4 0 R 6 0 R] /Next << /S /Hide /T 4 0 R >> >> >>",
                                                square + ">>"});
  ASSERT_TRUE(delete_annotation(d, 0, 0));
  EXPECT_EQ(entry(d, 5, "A"), annot_test::canonical("<< /S /Hide /T [(name) 6 0 R] /Next << /S /Hide /T [] >> >>"));
}

// A widget's Parent is its form field, a field's Kids the fields and
// widgets under it: a comment a widget names so, or one holding Kids, is a
// node of the form, which deleting the comment would cut apart, or keep,
// with the comment's text, in the file. The deletion is refused and
// changes nothing, wherever the widget sits and whether it names the
// comment or one of its replies.
TEST(DeleteComment, RefusedWhenTheCommentIsAFormField) {
  const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (w) /Rect [0 0 9 9] /Parent ";
  const struct {
    const char* name;
    std::string first;   // the first page's Annots
    std::string second;  // the second page's
    std::string kids;    // the comment's Kids
  } cases[] = {
      {"same page", "4 0 R 5 0 R 7 0 R", "8 0 R", ""},
      {"another page", "4 0 R 5 0 R", "7 0 R 8 0 R", ""},
      {"names the reply", "4 0 R 5 0 R", "8 0 R 9 0 R", ""},
      // The widget names a field that the comment holds as a kid.
      {"field under the comment", "4 0 R 5 0 R", "10 0 R", "/Kids [11 0 R]"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                              "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + c.first + "] >>",
                              square + "/Contents (field and comment) /T (f) " + c.kids + " >>",    // 4
                              "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>",                   // 5
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + c.second + "] >>",
                              widget + "4 0 R >>",                                                  // 7
                              "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Contents (reply) >>",     // 8
                              widget + "8 0 R >>",                                                  // 9
                              widget + "11 0 R >>",                                                 // 10
                              "<< /FT /Tx /T (g) /Parent 4 0 R /Kids [10 0 R] >>"});                // 11
    const auto refused = delete_annotation(d, 0, 0);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().text(), "the comment is also a form field, which deleting it would break") << c.name;
    EXPECT_EQ(annots_of(d), c.first) << c.name;
    std::string second;
    for (const pdf::CosObject& e : page_annotation_refs(d, {6, 0})) second += (second.empty() ? "" : " ") + text(e);
    EXPECT_EQ(second, c.second) << c.name;
  }
}

// A run of deletions of comments and links through one index answers and
// writes what the same deletions made one at a time do, over replies on
// other pages, an Annots array two pages share, a comment two pages list,
// group members, and Hide actions of links and of a bookmark naming what
// goes; after a refusal the index is read again, as the batch does. The
// same runs over the file tagged: elements holding several references,
// one left empty and taken out with its parent, a reference of its own,
// parent tree leaves emptied; with an element written in place, whose
// annotation's deletion is refused; and with an element only the parent
// tree reaches, which the index leaves to the walk.
TEST(AnnotationDeletions, ARunWritesWhatSingleDeletionsWrite) {
  const std::vector<std::string> plain = {
      "<< /Type /Catalog /Pages 2 0 R /Outlines 14 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 7 0 R 8 0 R] /Count 3 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 11 0 R 16 0 R] >>",  // 3
      square + "/Contents (a) /Popup 5 0 R >>",                                                     // 4
      "<< /Type /Annot /Subtype /Popup /Parent 4 0 R >>",                                           // 5
      square + "/Contents (b) >>",                                                                  // 6
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 10 0 R >>",                     // 7
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 10 0 R >>",                     // 8
      "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Contents (reply to a) >>",                        // 9
      "[9 0 R 12 0 R 6 0 R 13 0 R 17 0 R]",                                                         // 10
      "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Hide /T [12 0 R 13 0 R] >> >>",     // 11
      "<< /Type /Annot /Subtype /Square /RT /Group /IRT 6 0 R /Contents (c) >>",                    // 12
      "<< /Type /Annot /Subtype /Text /IRT 12 0 R /Contents (reply to c) >>",                       // 13
      "<< /Type /Outlines /First 15 0 R /Last 15 0 R /Count 1 >>",                                  // 14
      "<< /Title (t) /Parent 14 0 R /A << /S /Hide /T [6 0 R 16 0 R] >> >>",                        // 15
      "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Hide /T 17 0 R >> >>",              // 16
      "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /A << /S /Hide /T [11 0 R 16 0 R] >> >>"};    // 17
  // Each annotation's StructParent, and the tree from object 18 on.
  const auto tagged = [&](const std::string& more_kids, const std::string& more_pairs) {
    std::vector<std::string> bodies = plain;
    bodies[0] = "<< /Type /Catalog /Pages 2 0 R /Outlines 14 0 R /StructTreeRoot 18 0 R >>";
    const std::pair<std::uint32_t, int> keys[] = {{4, 0}, {9, 1}, {11, 2}, {6, 3}, {12, 4}, {13, 5}, {16, 6}, {17, 7}};
    for (const auto& [number, key] : keys) bodies[number - 1].insert(3, "/StructParent " + std::to_string(key) + " ");
    const std::vector<std::string> tree = {
        "<< /Type /StructTreeRoot /K [19 0 R] /ParentTree 22 0 R /ParentTreeNextKey 9 >>",  // 18
        "<< /Type /StructElem /S /Document /P 18 0 R /K [20 0 R 21 0 R 23 0 R 26 0 R" + more_kids + "] >>",  // 19
        "<< /Type /StructElem /S /Annot /P 19 0 R /K [<< /Type /OBJR /Obj 4 0 R >> 0 << /Type /OBJR /Obj 9 0 R >>] "
        "/Pg 3 0 R >>",                                                                                  // 20
        "<< /Type /StructElem /S /Link /P 19 0 R /K [<< /Type /OBJR /Obj 11 0 R >> 24 0 R] >>",          // 21
        "<< /Kids [27 0 R 28 0 R] >>",                                                                   // 22
        "<< /Type /StructElem /S /Sect /P 19 0 R /K [25 0 R] >>",                                        // 23
        "<< /Type /OBJR /Obj 16 0 R >>",                                                                 // 24
        "<< /Type /StructElem /S /Annot /P 23 0 R /K << /Type /OBJR /Obj 6 0 R >> >>",                   // 25
        "<< /Type /StructElem /S /Annot /P 19 0 R /K [<< /Type /OBJR /Obj 12 0 R >> "
        "<< /Type /OBJR /Obj 13 0 R >> << /Type /OBJR /Obj 17 0 R >>] >>",                               // 26
        "<< /Limits [0 1] /Nums [0 20 0 R 1 20 0 R] >>",                                                // 27
        "<< /Limits [2 8] /Nums [2 21 0 R 3 25 0 R 4 26 0 R 5 26 0 R 6 21 0 R 7 26 0 R 8 [20 0 R]" + more_pairs +
            "] >>"};                                                                                     // 28
    bodies.insert(bodies.end(), tree.begin(), tree.end());
    return bodies;
  };
  const std::string in_place = " << /S /Span /K << /Type /OBJR /Obj 13 0 R >> >>";
  // 29 is named by a second pair of 6's key and by an attribute of 21.
  std::vector<std::string> orphan = tagged("", " 3 29 0 R");
  orphan[20].insert(orphan[20].size() - 2, "/Ref [29 0 R] ");
  orphan.push_back("<< /Type /StructElem /S /Annot /K [<< /Type /OBJR /Obj 6 0 R >> << /Type /OBJR /Obj 17 0 R >>] >>");
  const std::vector<std::string> files[] = {plain, tagged("", ""), tagged(in_place, ""), orphan};
  struct Step {
    bool link;
    std::uint64_t page;
    std::uint64_t position;
  };
  const std::vector<Step> runs[] = {
      {{false, 0, 0}, {false, 0, 0}, {false, 1, 0}, {false, 0, 0}},
      {{false, 1, 1}, {false, 0, 0}, {false, 2, 0}, {false, 0, 0}},
      {{false, 2, 2}, {false, 0, 1}, {false, 0, 0}, {false, 1, 0}},
      {{false, 0, 3}, {false, 1, 3}, {false, 0, 1}, {false, 2, 0}, {false, 0, 0}},
      {{true, 0, 3}, {true, 0, 3}, {false, 0, 0}, {true, 1, 3}, {true, 0, 0}},
      {{true, 1, 4}, {false, 1, 1}, {true, 0, 4}, {true, 0, 3}},
      {{false, 0, 0}, {false, 0, 0}, {true, 1, 2}, {true, 2, 2}},
  };
  const auto saved = [](const pdf::CosDocument& d) {
    const auto bytes = pdf::save_document(d, pdf::SaveOptions{});
    EXPECT_TRUE(bytes);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  };
  for (std::size_t f = 0; f < std::size(files); ++f)
  for (std::size_t r = 0; r < std::size(runs); ++r) {
    const std::vector<std::string>& bodies = files[f];
    SCOPED_TRACE(::testing::Message() << "file " << f);
    pdf::CosDocument one_by_one = doc(bodies);
    pdf::CosDocument run = doc(bodies);
    std::optional<AnnotationDeletions> index;
    for (const Step& step : runs[r]) {
      const auto alone = step.link ? delete_link(one_by_one, step.page, step.position)
                                   : delete_annotation(one_by_one, step.page, step.position);
      if (!index) index.emplace(run);
      const auto through = step.link ? index->delete_link(run, step.page, step.position)
                                     : index->delete_annotation(run, step.page, step.position);
      ASSERT_EQ(alone.has_value(), through.has_value()) << "run " << r << " at " << step.page << ' ' << step.position;
      if (!alone) {
        EXPECT_EQ(alone.error().text(), through.error().text());
        index.reset();
      }
    }
    EXPECT_EQ(saved(run), saved(one_by_one)) << "run " << r;
    // What no page lists any more, nothing else keeps either; but the
    // walk, once a removal took 29's parent tree pairs, no longer meets it,
    // and 21 keeps it with its reference to 17.
    if (f == 3) continue;
    const auto reachable = pdf::reachable_object_set(run);
    ASSERT_TRUE(reachable);
    for (const std::uint32_t id : {4u, 5u, 6u, 9u, 11u, 12u, 13u, 16u, 17u}) {
      bool listed = false;
      for (const pdf::CosObjectId page : {pdf::CosObjectId{3, 0}, pdf::CosObjectId{7, 0}, pdf::CosObjectId{8, 0}}) {
        for (const pdf::CosObject& e : page_annotation_refs(run, page)) {
          listed = listed || (e.as_reference() != nullptr && e.as_reference()->number == id);
        }
      }
      EXPECT_EQ(reachable->contains(id), listed) << "run " << r << ", object " << id;
    }
  }
}

TEST(DeleteComment, Refusals) {
  const struct {
    std::string annots;
    std::vector<std::string> bodies;
    std::uint64_t page;
    std::uint64_t index;
    const char* message;
  } cases[] = {
      {"4 0 R", {square + "/F 128 >>"}, 0, 0, "the comment is locked"},
      {"4 0 R 5 0 R",
       {square + ">>", "<< /Type /Annot /Subtype /Text /IRT 4 0 R /F 132 >>"},
       0,
       0,
       "a reply to it is locked"},
      {"4 0 R 5 0 R",
       {"<< /Type /Annot /Subtype /Caret /IT /Replace /F 128 >>",
        "<< /Type /Annot /Subtype /StrikeOut /IT /StrikeOutTextEdit /RT /Group /IRT 4 0 R >>"},
       0,
       1,
       "a comment in its group is locked"},
      {"4 0 R", {square + ">>"}, 0, 1, "there is no comment 2 on page 1"},
      {"4 0 R",
       {"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
       0,
       0,
       "there is no comment 1 on page 1"},
      {"4 0 R", {square + ">>"}, 1, 0, "page 2 does not exist"},
  };
  for (const auto& c : cases) {
    pdf::CosDocument d = page_doc(c.annots, c.bodies);
    const auto result = delete_annotation(d, c.page, c.index);
    ASSERT_FALSE(result) << c.message;
    EXPECT_EQ(result.error().text(), c.message);
    EXPECT_EQ(annots_of(d), c.annots) << c.message;
  }
}

TEST(Replies, PlainRepliesAndReviewStateChains) {
  pdf::CosDocument d = page_doc("4 0 R", {square + "/C [1 1 0] >>"});
  const auto reply = reply_to_annotation(d, 0, 0, "Seen", "Ana", meta);
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(*reply, 1u);
  const pdf::CosObjectId r = *page_annotation_refs(d, {3, 0})[1].as_reference();
  const pdf::CosDictionary plain = load_annotation_dict(d, r.number, r.generation);
  EXPECT_EQ(text(*plain.get("Subtype")), "/Text");
  EXPECT_EQ(text(*plain.get("IRT")), "4 0 R");
  EXPECT_EQ(text(*plain.get("F")), "28");
  EXPECT_EQ(text(*plain.get("C")), "[1 1 0]");
  EXPECT_EQ(text(*plain.get("Rect")), "[10 20 30 40]");
  EXPECT_EQ(text(*plain.get("Name")), "/Comment");
  EXPECT_EQ(plain.get("State"), nullptr);
  const pdf::CosObjectId* n = plain.get("AP")->as_dictionary()->get("N")->as_reference();
  ASSERT_NE(n, nullptr);
  const pdf::SharedObject empty = pdf::get_object(d, n->number, n->generation);
  ASSERT_NE(empty->as_stream(), nullptr);
  EXPECT_EQ(empty->as_stream()->data.size(), 0u);
  EXPECT_EQ(text(*empty->as_stream()->dict.get("BBox")), "[0 0 0 0]");

  const auto accepted = set_review_status(d, 0, 0, 1, "Ana", meta);
  const auto rejected = set_review_status(d, 0, 0, 2, "Ana", meta);
  const auto other = set_review_status(d, 0, 0, 1, "", meta);
  ASSERT_TRUE(accepted && rejected && other);
  const auto refs = page_annotation_refs(d, {3, 0});
  const auto at = [&](std::uint64_t i) {
    const pdf::CosObjectId id = *refs[i].as_reference();
    return load_annotation_dict(d, id.number, id.generation);
  };
  EXPECT_EQ(text(*at(*accepted).get("IRT")), "4 0 R");
  EXPECT_EQ(text(*at(*rejected).get("IRT")), text(refs[*accepted]));
  EXPECT_EQ(text(*at(*other).get("IRT")), "4 0 R");
  EXPECT_EQ(text(*at(*rejected).get("F")), "30");
  EXPECT_EQ(pdf::decode_text_string(at(*rejected).get("State")->as_string()->bytes), "Rejected");
  EXPECT_EQ(pdf::decode_text_string(at(*rejected).get("StateModel")->as_string()->bytes), "Review");
  EXPECT_EQ(pdf::decode_text_string(at(*rejected).get("Subj")->as_string()->bytes), "Status");
  EXPECT_EQ(pdf::decode_text_string(at(*other).get("Contents")->as_string()->bytes), "Accepted set by unknown");
  EXPECT_EQ(at(*other).get("T"), nullptr);

  // A comment without Rect gives a reply at [0 0 0 0]; a locked one can be
  // answered.
  pdf::CosDocument bare = page_doc("4 0 R", {"<< /Type /Annot /Subtype /Text /F 128 >>"});
  ASSERT_TRUE(reply_to_annotation(bare, 0, 0, "x", "", meta));
  const pdf::CosObjectId b = *page_annotation_refs(bare, {3, 0})[1].as_reference();
  EXPECT_EQ(text(*load_annotation_dict(bare, b.number, b.generation).get("Rect")), "[0 0 0 0]");
}

TEST(MoveComment, ShiftsItsArraysAndItsPopup) {
  pdf::CosDocument d = page_doc(
      "4 0 R 5 0 R",
      {"<< /Type /Annot /Subtype /Line /Rect [10 20 30 40 7] /L [10 20 30 40] /CL [1 2 3 4] /QuadPoints [1 2 3 4 5 6 "
       "7 8] /Vertices [1 2 /x 4] /InkList [[1 2 3 4] 5] /Popup 5 0 R /AP << /N 9 0 R >> >>",
       "<< /Type /Annot /Subtype /Popup /Rect [100 100 300 220] /Parent 4 0 R >>"});
  ASSERT_TRUE(move_annotation(d, 0, 0, 10, -5, meta));
  EXPECT_EQ(entry(d, 4, "Rect"), "[20 15 40 35 7]");
  EXPECT_EQ(entry(d, 4, "L"), "[20 15 40 35]");
  EXPECT_EQ(entry(d, 4, "CL"), "[11 -3 13 -1]");
  EXPECT_EQ(entry(d, 4, "QuadPoints"), "[11 -3 13 -1 15 1 17 3]");
  EXPECT_EQ(entry(d, 4, "Vertices"), "[11 -3 /x -1]");
  EXPECT_EQ(entry(d, 4, "InkList"), "[[11 -3 13 -1] 5]");
  EXPECT_EQ(entry(d, 4, "AP"), "<</N 9 0 R>>");
  EXPECT_EQ(entry(d, 4, "M"), "(D:20260101120000Z)");
  EXPECT_EQ(entry(d, 5, "Rect"), "[110 95 310 215]");
  EXPECT_EQ(entry(d, 5, "M"), "(absent)");
  // Moved integers become Reals; the fifth number of Rect stays as it was.
  const pdf::CosArray rect = *load_annotation_dict(d, 4, 0).get("Rect")->as_array();
  EXPECT_NE(rect[0].as_real(), nullptr);
  EXPECT_NE(rect[4].as_integer(), nullptr);
}

// A Popup entry that names a form field's widget, another comment or
// another comment's pop-up: the comment moves alone.
TEST(MoveComment, WhatItsPopupEntryNamesButDoesNotOwnStays) {
  const char* named[] = {
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 50 20] >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 50 20] >>",
      "<< /Type /Annot /Subtype /Popup /Rect [0 0 50 20] /Parent 6 0 R >>",
  };
  for (const char* body : named) {
    pdf::CosDocument d = page_doc("4 0 R 5 0 R 6 0 R", {square + "/Popup 5 0 R >>", body, square + ">>"});
    ASSERT_TRUE(move_annotation(d, 0, 0, 10, -5, meta)) << body;
    EXPECT_EQ(entry(d, 4, "Rect"), "[20 15 40 35]") << body;
    EXPECT_EQ(entry(d, 5, "Rect"), "[0 0 50 20]") << body;
  }
}

// Arrays held in objects of their own (a reply copies its comment's Rect
// reference, a drawing may keep its strokes apart): the comment moves, in
// arrays of its own, and what shares them stays where it was.
TEST(MoveComment, ArraysItSharesMoveForItAlone) {
  pdf::CosDocument d = page_doc(
      "4 0 R 5 0 R",
      {"<< /Type /Annot /Subtype /Ink /Rect 6 0 R /InkList 7 0 R /L 8 0 R >>",
       "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Rect 6 0 R /InkList [9 0 R] >>", "[10 20 30 40]",
       "[9 0 R [5 6]]", "[1 2 3 4]", "[1 2 3 4]"});
  ASSERT_TRUE(move_annotation(d, 0, 0, 10, -5, meta));
  EXPECT_EQ(entry(d, 4, "Rect"), "[20 15 40 35]");
  EXPECT_EQ(entry(d, 4, "InkList"), "[[11 -3 13 -1] [15 1]]");
  EXPECT_EQ(entry(d, 4, "L"), "[11 -3 13 -1]");
  EXPECT_EQ(entry(d, 5, "Rect"), "6 0 R");
  EXPECT_EQ(text(*pdf::get_object(d, 6, 0)), "[10 20 30 40]");
  EXPECT_EQ(text(*pdf::get_object(d, 9, 0)), "[1 2 3 4]");
}

TEST(MoveComment, OffsetsAndRefusals) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double dx;
    double dy;
    const char* message;  // empty for a move that is taken
  } cases[] = {
      {10000000, 0, "invalid offset"},
      {0, -10000000, "invalid offset"},
      {std::numeric_limits<double>::quiet_NaN(), 0, "invalid offset"},
      {inf, 0, "invalid offset"},
      {9999999.5, 0, ""},
  };
  for (const auto& c : cases) {
    // Its Popup names a missing object: it moves without one.
    pdf::CosDocument d = page_doc("4 0 R", {square + "/Popup 40 0 R >>"});
    const auto moved = move_annotation(d, 0, 0, c.dx, c.dy, meta);
    EXPECT_EQ(moved ? std::string() : moved.error().text(), c.message) << c.dx;
  }
  pdf::CosDocument locked = page_doc("4 0 R", {square + "/F 128 >>"});
  EXPECT_EQ(move_annotation(locked, 0, 0, 1, 1, meta).error().text(), "the comment is locked");
  EXPECT_EQ(entry(locked, 4, "Rect"), "[10 20 30 40]");
}

TEST(CommentPopups, CreatedPlacedOpenedAndClosed) {
  // A highlight without a pop-up gets one 200 by 120 to the right of Rect.
  pdf::CosDocument d = page_doc("4 0 R", {"<< /Type /Annot /Subtype /Highlight /Rect [10 20 30 40] >>"});
  ASSERT_TRUE(set_popup_rect(d, 0, 0, std::nullopt, 1));
  const auto refs = page_annotation_refs(d, {3, 0});
  ASSERT_EQ(refs.size(), 2u);
  const pdf::CosObjectId popup = *refs[1].as_reference();
  EXPECT_EQ(entry(d, 4, "Popup"), text(refs[1]));
  EXPECT_EQ(entry(d, popup.number, "Rect"), "[40 -80 240 40]");
  EXPECT_EQ(entry(d, popup.number, "Parent"), "4 0 R");
  EXPECT_EQ(entry(d, popup.number, "F"), "28");
  EXPECT_EQ(entry(d, popup.number, "Open"), "true");
  EXPECT_EQ(entry(d, 4, "Open"), "(absent)");

  // A note's pop-up closed: Open false on both; moved with 2: only Rect.
  pdf::CosDocument note = page_doc("4 0 R 5 0 R", {"<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Popup 5 0 R /Open true >>",
                                                 "<< /Type /Annot /Subtype /Popup /Parent 4 0 R /Rect [1 1 2 2] /Open true >>"});
  ASSERT_TRUE(set_popup_rect(note, 0, 0, std::nullopt, 0));
  EXPECT_EQ(entry(note, 4, "Open"), "false");
  EXPECT_EQ(entry(note, 5, "Open"), "false");
  EXPECT_EQ(entry(note, 5, "Rect"), "[1 1 2 2]");
  ASSERT_TRUE(set_popup_rect(note, 0, 0, Rect{300, 300, 100, 200}, popup_keep_open_state));
  EXPECT_EQ(entry(note, 5, "Rect"), "[100 200 300 300]");
  EXPECT_EQ(entry(note, 4, "Open"), "false");
  EXPECT_EQ(annots_of(note), "4 0 R 5 0 R");

  // A pop-up that belongs to another comment is not this one's own.
  pdf::CosDocument other = page_doc("4 0 R 5 0 R", {square + "/Popup 5 0 R >>",
                                                  "<< /Type /Annot /Subtype /Popup /Parent 9 0 R /Rect [1 1 2 2] >>"});
  ASSERT_TRUE(set_popup_rect(other, 0, 0, std::nullopt, popup_keep_open_state));
  EXPECT_EQ(page_annotation_refs(other, {3, 0}).size(), 3u);

  const struct {
    std::string body;
    std::optional<Rect> rect;
    const char* message;
  } refusals[] = {
      {"<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] >>", std::nullopt, "FreeText comments have no pop-up of their own"},
      {"<< /Type /Annot /Subtype /Stamp /Name /VNCheck /Rect [0 0 9 9] >>", std::nullopt,
       "Stamp comments have no pop-up of their own"},
      {"<< /Type /Annot /Subtype /Text /IRT 9 0 R /Rect [0 0 9 9] >>", std::nullopt,
       "Text comments have no pop-up of their own"},
      {square + ">>", Rect{0, 0, 100, 0.5}, "invalid pop-up rectangle"},
      {square + ">>", Rect{0, 0, 1e7, 100}, "invalid pop-up rectangle"},
  };
  for (const auto& r : refusals) {
    pdf::CosDocument refused = page_doc("4 0 R", {r.body});
    EXPECT_EQ(set_popup_rect(refused, 0, 0, r.rect, 1).error().text(), r.message);
    EXPECT_EQ(annots_of(refused), "4 0 R");
  }
}

TEST(ReplaceText, StrikeOutAndCaretLinked) {
  const struct {
    Quad quad;
    Rect caret;
  } carets[] = {
      // A 10 pt line: F = 6.
      {{10, 110, 60, 110, 10, 100, 60, 100}, {57, 96.4, 63, 102.4}},
      // 50 pt high: F clamped to 24; 5 pt high: to 4.
      {{0, 50, 20, 50, 0, 0, 20, 0}, {8, -14.4, 32, 9.6}},
      {{0, 5, 20, 5, 0, 0, 20, 0}, {18, -2.4, 22, 1.6}},
  };
  for (const auto& c : carets) {
    const Rect got = replace_text_caret_rect(c.quad);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.caret[i], 1e-9) << i;
  }

  pdf::CosDocument d = page_doc("", {});
  ReplaceTextRequest request;
  request.quads = {{10, 110, 60, 110, 10, 100, 60, 100}};
  request.text = "Ipsum";
  request.author = "Ana";
  request.strike_out_meta = meta;
  request.caret_meta = meta;
  const auto caret = replace_text_annotation(d, request);
  ASSERT_TRUE(caret) << caret.error().text();
  EXPECT_EQ(*caret, 1u);
  const auto refs = page_annotation_refs(d, {3, 0});
  const pdf::CosObjectId strike = *refs[0].as_reference();
  const pdf::CosObjectId head = *refs[1].as_reference();
  EXPECT_EQ(entry(d, strike.number, "Subtype"), "/StrikeOut");
  EXPECT_EQ(entry(d, strike.number, "IT"), "/StrikeOutTextEdit");
  EXPECT_EQ(entry(d, strike.number, "RT"), "/Group");
  EXPECT_EQ(entry(d, strike.number, "IRT"), text(refs[1]));
  EXPECT_EQ(entry(d, strike.number, "Contents"), "(absent)");
  EXPECT_EQ(entry(d, head.number, "Subtype"), "/Caret");
  EXPECT_EQ(entry(d, head.number, "IT"), "/Replace");
  EXPECT_EQ(entry(d, head.number, "Rect"), "[57 96.4 63 102.4]");
  EXPECT_EQ(pdf::decode_text_string(load_annotation_dict(d, head.number, 0).get("Contents")->as_string()->bytes), "Ipsum");
  EXPECT_EQ(pdf::decode_text_string(load_annotation_dict(d, head.number, 0).get("Subj")->as_string()->bytes),
            "Replace Text");
  // Deleting the struck-out half takes the pair.
  ASSERT_TRUE(delete_annotation(d, 0, 0));
  EXPECT_EQ(annots_of(d), "");

  pdf::CosDocument none = page_doc("", {});
  EXPECT_EQ(replace_text_annotation(none, ReplaceTextRequest{}).error().text(), "select the text to replace first");
}

// A comment that two pages list, with its pop-up and two answers (7 listed
// by both pages, 8 by the first alone): a change made on the first page
// shows there alone. The first page takes a copy naming it, with a pop-up
// of its own and its answers; the second keeps every object as it was.
TEST(SharedComment, AChangeOnOnePageLeavesTheOtherAsItWas) {
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /Contents (OLD) /C [0 0 1] /P 4 0 "
      "R "
      "/Popup 6 0 R /StructParent 0 >>",
      "<< /Type /Annot /Subtype /Popup /Rect [200 600 400 700] /Parent 5 0 R >>",
      "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Contents (BOTH) /IRT 5 0 R >>",
      "<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /Contents (HERE) /IRT 5 0 R /RT "
      "/Group >>",
  };
  const struct {
    const char* name;
    std::function<std::expected<void, AnnotationError>(pdf::CosDocument&)> edit;
  } cases[] = {
      {"text",
       [](pdf::CosDocument& d) { return edit_annotation_text(d, 0, 0, "NEW", std::nullopt); }},
      {"move", [](pdf::CosDocument& d) { return move_annotation(d, 0, 0, 10, 0, meta); }},
      {"resize",
       [](pdf::CosDocument& d) {
         return resize_annotation(d, 0, 0, Rect{50, 50, 90, 90}, meta);
       }},
      {"lock", [](pdf::CosDocument& d) { return set_annotation_lock(d, 0, 0, true); }},
      {"style",
       [](pdf::CosDocument& d) {
         return set_comment_style(d, 0, 0, CommentStyle{std::array<double, 3>{1, 0, 0}, {}, {}, {}},
                                  meta);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDocument d = doc(bodies);
    std::vector<std::string> before;
    for (std::uint32_t n = 5; n <= 8; ++n)
      before.push_back(text(pdf::CosObject::dictionary(load_annotation_dict(d, n, 0))));
    ASSERT_TRUE(c.edit(d)) << c.edit(d).error().text();
    std::string second;
    for (const pdf::CosObject& e : page_annotation_refs(d, {4, 0})) second += text(e) + " ";
    EXPECT_EQ(second, "5 0 R 6 0 R 7 0 R ");
    // Objects 5 to 7 are as they were; 8, listed here alone, answers the copy.
    for (std::uint32_t n = 5; n <= 7; ++n)
      EXPECT_EQ(text(pdf::CosObject::dictionary(load_annotation_dict(d, n, 0))), before[n - 5])
          << n;
    const std::vector<pdf::CosObject> first = page_annotation_refs(d, {3, 0});
    ASSERT_EQ(first.size(), 4u);
    for (const pdf::CosObject& e : first) ASSERT_NE(e.as_reference(), nullptr);
    const pdf::CosObjectId own = *first[0].as_reference();
    const pdf::CosObjectId popup = *first[1].as_reference();
    const pdf::CosObjectId answer = *first[2].as_reference();
    EXPECT_EQ(*first[3].as_reference(), (pdf::CosObjectId{8, 0}));
    for (const pdf::CosObjectId id : {own, popup, answer}) EXPECT_GT(id.number, 8u);
    const std::string own_ref = text(pdf::CosObject::reference(own.number, 0));
    EXPECT_EQ(entry(d, own.number, "P"), "3 0 R");
    EXPECT_EQ(entry(d, own.number, "Popup"), text(pdf::CosObject::reference(popup.number, 0)));
    EXPECT_EQ(entry(d, own.number, "StructParent"), "(absent)");
    EXPECT_EQ(entry(d, popup.number, "Parent"), own_ref);
    EXPECT_EQ(entry(d, answer.number, "IRT"), own_ref);
    EXPECT_EQ(entry(d, answer.number, "Contents"), "(BOTH)");
    EXPECT_EQ(entry(d, 8, "IRT"), own_ref);
    EXPECT_EQ(entry(d, 8, "RT"), "/Group");
  }
}

// A page object that the tree lists twice is one page: its comment stays
// the object it is, changed on both listings.
TEST(SharedComment, APageListedTwiceKeepsItsObject) {
  pdf::CosDocument d =
      doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
           "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /Contents (OLD) >>"});
  ASSERT_TRUE(edit_annotation_text(d, 1, 0, "NEW", std::nullopt));
  EXPECT_EQ(text(page_annotation_refs(d, {3, 0})[0]), "4 0 R");
  EXPECT_EQ(entry(d, 4, "Contents"), "(NEW)");
}

}  // namespace
