/*
 * Checks how import_comments brings the comments of one PDF into another, and how reply_link reads
 * an annotation's reply entry. The documents are built in memory from literal object bodies; a
 * test runs the import on the target and reads the target's pages back as object ids and PDF text.
 * Pages are numbered from 3 and the given objects from 10, so a body's place in its list fixes the
 * number by which other bodies refer to it. Source and target share this numbering, so 10 0 R in
 * one is a different object from 10 0 R in the other.
 */
#include "organize/comments.hpp"
#include "organize/page_tree.hpp"

#include "organize_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

// A document whose pages (objects 3 on) carry the given extra entries;
// objects up to 9 are null, the given objects are numbered from 10.
CosDocument commented(const std::vector<std::string>& pages, const std::vector<std::string>& objects) {
  // The catalog must be the first body and the Pages node the second, because bodies are numbered
  // from 1 in list order and the text refers to 2 0 R.
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (const std::string& extra : pages) {
    bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] " + extra + " >>");
  }
  while (bodies.size() < 9) bodies.push_back("null");
  // With two pages there are four bodies, and five nulls bring them to nine, so the first given
  // object becomes number 10. This holds for up to seven pages; an eighth would take number 10
  // itself and shift the rest.
  bodies.insert(bodies.end(), objects.begin(), objects.end());
  return doc(bodies);
}

std::string text_annot(const std::string& extra) {
  return "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] " + extra + " >>";
}

// The index counts from 0. Neither the result of the listing nor the range is checked, so a test
// may ask only for pages it has built.
CosObjectId page_id(const CosDocument& d, std::size_t index) { return (*list_page_refs(d))[index].id; }

// The references of a page's Annots (which must be a direct array).
std::vector<CosObjectId> annots(const CosDocument& d, std::size_t index) {
  const pdf::CosObjectId page = page_id(d, index);
  const pdf::SharedObject object = pdf::get_object(d, page.number, page.generation);
  std::vector<CosObjectId> out;
  const CosObject* list = object->as_dictionary()->get("Annots");
  // A page without the key gives an empty list and no failure.
  if (list == nullptr) return out;
  // ASSERT can't be used in a function that returns a value, so EXPECT records the failure and the
  // plain test after it leaves before the null pointer is used.
  EXPECT_NE(list->as_array(), nullptr) << "Annots is not a direct array";
  if (list->as_array() == nullptr) return out;
  for (const CosObject& item : *list->as_array()) {
    EXPECT_NE(item.as_reference(), nullptr);
    // An item that is no reference fails the test and is left out, which moves the later ids down
    // by one place.
    if (item.as_reference() != nullptr) out.push_back(*item.as_reference());
  }
  return out;
}

// An entry of an object as PDF text; "" when absent.
std::string entry(const CosDocument& d, CosObjectId id, std::string_view key) {
  const pdf::SharedObject object = pdf::get_object(d, id.number, id.generation);
  // An object without a dictionary and a dictionary without the key both give "", so an expected
  // "" doesn't tell the two apart.
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr || dict->get(key) == nullptr) return "";
  return text(*dict->get(key));
}

// Spells an id the way text() prints a reference, so it can be compared with the result of
// entry().
std::string reference(CosObjectId id) {
  return std::to_string(id.number) + " " + std::to_string(id.generation) + " R";
}

// Pages are matched by position. Two annotations come over: 10 from page 1 and the square 15 from
// page 3. The link 11 and the widget 17 are no comments, 12 answers a link, 13 sits on page 4,
// which has no partner in the target, and 14 answers 13 and so stays behind with it.
TEST(ImportComments, OnlyMatchedPagesAndRootedRepliesComeOver) {
  // Source pages 1 to 5; the target has 3.
  const CosDocument source = commented(
      {"/Annots [10 0 R]", "/Annots [11 0 R 12 0 R]", "/Annots [14 0 R 15 0 R 17 0 R]", "/Annots [13 0 R]", ""},
      {text_annot("/NM (a) /Contents (first)"),                      // 10
       "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>",          // 11
       text_annot("/IRT 11 0 R"),                                    // 12 reply to a link
       text_annot("/NM (on page 4)"),                                // 13
       text_annot("/IRT 13 0 R"),                                    // 14 reply to page 4
       "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] /OC 16 0 R >>",  // 15
       "<< /Type /OCG /Name (Layer) >>",                             // 16
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [0 0 1 1] >>"});  // 17
  CosDocument target = commented({"", "", ""}, {});
  const auto imported = import_comments(target, source);
  ASSERT_TRUE(imported) << imported.error().text();
  EXPECT_EQ(*imported, 2U);

  const std::vector<CosObjectId> first = annots(target, 0);
  ASSERT_EQ(first.size(), 1U);
  EXPECT_EQ(entry(target, first[0], "Contents"), "(first)");
  EXPECT_EQ(entry(target, first[0], "P"), reference(page_id(target, 0)));
  // A page that receives nothing must not gain even an empty Annots.
  EXPECT_EQ(object_text(target, page_id(target, 1).number).find("Annots"), std::string::npos);
  const std::vector<CosObjectId> third = annots(target, 2);
  ASSERT_EQ(third.size(), 1U);
  EXPECT_EQ(entry(target, third[0], "Subtype"), "/Square");
  EXPECT_EQ(entry(target, third[0], "P"), reference(page_id(target, 2)));

  // The group the square uses is registered in the target.
  const std::string layer = entry(target, third[0], "OC");
  // Searching for an empty string succeeds at position 0, so a lost OC entry has to stop the test
  // here or the search below would pass for nothing.
  ASSERT_FALSE(layer.empty());
  EXPECT_NE(object_text(target, 1).find("OCProperties"), std::string::npos);
  EXPECT_NE(text(*pdf::resolve_object(target, *pdf::get_object(target, 1, 0)->as_dictionary()->get("OCProperties")))
                .find(layer),
            std::string::npos);
}

TEST(ImportComments, ThreadsAndCyclesComeWholeAimedAtTheCopies) {
  // Annots order: reply to the reply, the reply, the comment, a cycle of
  // two, a reply whose IRT is not a reference, a reply through a chain of
  // references to a null object (no reply at all).
  const CosDocument source =
      commented({"/Annots [12 0 R 11 0 R 10 0 R 13 0 R 14 0 R 15 0 R 16 0 R]"},
                {text_annot("/Contents (root)"), text_annot("/IRT 10 0 R"), text_annot("/IRT 11 0 R"),
                 text_annot("/IRT 14 0 R"), text_annot("/IRT 13 0 R"), text_annot("/IRT (x)"),
                 text_annot("/IRT 17 0 R"), "18 0 R", "null"});
  CosDocument target = commented({""}, {});
  const auto imported = import_comments(target, source);
  ASSERT_TRUE(imported) << imported.error().text();
  // Seven are listed and six come. 15 stays behind because its IRT is a string, while 16, whose
  // IRT leads over 17 and 18 to null, counts as a plain comment.
  EXPECT_EQ(*imported, 6U);
  const std::vector<CosObjectId> placed = annots(target, 0);
  ASSERT_EQ(placed.size(), 6U);
  // The copies keep the order of the source's Annots: placed[0] is 12, placed[1] is 11 and
  // placed[2] is 10. A reply may thus stand before the comment it answers, and its IRT must name a
  // copy that comes later in the list.
  EXPECT_EQ(entry(target, placed[0], "IRT"), reference(placed[1]));
  EXPECT_EQ(entry(target, placed[1], "IRT"), reference(placed[2]));
  EXPECT_EQ(entry(target, placed[2], "IRT"), "");
  EXPECT_EQ(entry(target, placed[2], "Contents"), "(root)");
  // 13 and 14 answer each other, so following the replies reaches no root. Both come over all the
  // same, and the pair points at its own copies.
  EXPECT_EQ(entry(target, placed[3], "IRT"), reference(placed[4]));
  EXPECT_EQ(entry(target, placed[4], "IRT"), reference(placed[3]));
}

// An IRT that ends in null is no reply, one that ends at an annotation is a reply, and one that
// holds some other value is malformed. The import depends on the difference: it takes the first
// kind as a comment in its own right and leaves the last kind behind.
TEST(ImportComments, ReplyLinks) {
  struct Case {
    const char* name;
    std::string irt;
    ReplyLink link;
  };
  // Objects 10 to 18: a comment, then references chained 11 -> 12 -> ... -> 18 -> 10.
  std::vector<std::string> objects{text_annot("")};
  // The loop gives object n a reference to n + 1, from 11 holding 12 0 R to 18 holding 19 0 R. The
  // last one is then overwritten so that the chain ends at the comment 10.
  for (int n = 11; n <= 18; ++n) objects.push_back(std::to_string(n + 1) + " 0 R");
  objects.back() = "10 0 R";
  objects.push_back("null");  // 19
  const CosDocument d = commented({""}, objects);
  // ReplyTo holds the id at the end of the chain: /IRT 18 0 R leads to a body that is itself 10 0
  // R, so the answer is 10 and not 18.
  const std::vector<Case> cases = {
      {"absent", "", NotReply{}},
      {"null", "/IRT null", NotReply{}},
      {"to a null object", "/IRT 19 0 R", NotReply{}},
      {"to a missing object", "/IRT 40 0 R", NotReply{}},
      {"direct", "/IRT 10 0 R", ReplyTo{{10, 0}}},
      {"through one reference", "/IRT 18 0 R", ReplyTo{{10, 0}}},
      // Eight loads: 11 .. 18, each a reference; the eighth holds 10's.
      {"eight references", "/IRT 11 0 R", ReplyTo{{10, 0}}},
      {"a name", "/IRT /X", MalformedReply{}},
      {"a dictionary", "/IRT << >>", MalformedReply{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The annotation is parsed in a document of its own, but its IRT is looked up in d, where the
    // chain is. It is object 10 here, yet /IRT 10 0 R means the comment 10 of d and not the
    // annotation itself.
    const CosDocument one = commented({""}, {text_annot(c.irt)});
    CosObject parsed = *pdf::get_object(one, 10, 0);
    EXPECT_EQ(reply_link(d, *parsed.as_dictionary()), c.link);
  }
}

// The old comment names 11 as its pop-up, while 12 is tied to it only by its own Parent entry.
// Both must leave the page along with the old comment, and only 13 stays beside the replacement.
TEST(ImportComments, AReplacedCommentKeepsItsNumberAndLosesItsPopups) {
  const CosDocument source = commented({"/Annots [10 0 R]"}, {text_annot("/NM (x) /Contents (new)")});
  CosDocument target = commented({"/Annots [10 0 R 11 0 R 12 0 R 13 0 R]"},
                                 {text_annot("/NM (x) /Contents (old) /Popup 11 0 R"),
                                  "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 10 0 R >>",
                                  "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 10 0 R >>",
                                  text_annot("/NM (y)")});
  const auto imported = import_comments(target, source);
  ASSERT_TRUE(imported) << imported.error().text();
  EXPECT_EQ(*imported, 1U);
  const std::vector<CosObjectId> placed = annots(target, 0);
  ASSERT_EQ(placed.size(), 2U);
  // The new content is written into object 10, so references to that number from elsewhere in the
  // target still lead to the comment.
  EXPECT_EQ(placed[0], (CosObjectId{10, 0}));
  EXPECT_EQ(placed[1], (CosObjectId{13, 0}));
  EXPECT_EQ(entry(target, {10, 0}, "Contents"), "(new)");
  EXPECT_EQ(entry(target, {10, 0}, "NM"), "(x)");
  EXPECT_EQ(entry(target, {10, 0}, "Popup"), "");
}

TEST(ImportComments, ANameThatCannotBeReplacedIsDropped) {
  struct Case {
    const char* name;
    std::string existing;
    bool replaced;
  };
  // An F of 132 is 128 + 4. The locked bit, 128, forbids the replacement; 4 alone does not, and an
  // F that is no integer counts as unlocked. The UTF-16 row shows that names are compared as
  // decoded text and not byte by byte.
  const std::vector<Case> cases = {
      {"unlocked comment", text_annot("/NM (x) /F 4"), true},
      {"F not an integer", text_annot("/NM (x) /F /No"), true},
      {"name in UTF-16", text_annot("/NM <FEFF0078> /F 4"), true},
      {"locked comment", text_annot("/NM (x) /F 132"), false},
      {"form widget", "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /NM (x) /Rect [0 0 1 1] >>", false},
      {"comment with FT", text_annot("/NM (x) /FT /Tx"), false},
      {"link", "<< /Type /Annot /Subtype /Link /NM (x) /Rect [0 0 1 1] >>", false},
      {"not a dictionary", "(x)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CosDocument source = commented({"/Annots [10 0 R]"}, {text_annot("/NM (x) /Contents (in)")});
    CosDocument target = commented({"/Annots [10 0 R]"}, {c.existing});
    const std::string before = object_text(target, 10);
    // A failed import falls back to 0, which can't pass for the expected 1.
    ASSERT_EQ(import_comments(target, source).value_or(0), 1U);
    const std::vector<CosObjectId> placed = annots(target, 0);
    if (c.replaced) {
      ASSERT_EQ(placed.size(), 1U);
      EXPECT_EQ(entry(target, {10, 0}, "Contents"), "(in)");
      EXPECT_EQ(entry(target, {10, 0}, "NM"), "(x)");
      continue;
    }
    // The incoming comment isn't lost when the replacement is refused. It is appended after the
    // existing annotation, without its name where that name is already taken.
    ASSERT_EQ(placed.size(), 2U);
    EXPECT_EQ(object_text(target, 10), before);
    EXPECT_EQ(entry(target, placed[1], "Contents"), "(in)");
    // A non-dictionary under the name is no match at all: the name stays.
    EXPECT_EQ(entry(target, placed[1], "NM"), std::string(c.existing == "(x)" ? "(x)" : ""));
  }
}

TEST(ImportComments, NamesMatchInAnnotsOrderSkippingReplacedAndRemovedOnes) {
  // The vectors contents and names run in parallel, with one element for each annotation left on
  // the page in Annots order; "" stands for an absent NM.
  struct Case {
    const char* name;
    std::vector<std::string> existing;  // objects 10 on, all on the page
    std::size_t incoming;               // comments named x
    std::vector<std::string> contents;  // Contents of the page's annotations after
    std::vector<std::string> names;     // and their NM
  };
  const std::string popup = "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /NM (x) /Parent 10 0 R >>";
  // In the first row in0 and in1 replace 10 and 11, in2 meets the locked 12 and is appended
  // without a name, and in3 fares the same. In the second, in0 replaces 10 and takes the pop-up 11
  // off the page, in1 passes over 11 and replaces 12, and in2 finds no match left and loses the
  // name.
  const std::vector<Case> cases = {
      {"a locked one stops the replacing",
       {text_annot("/NM (x) /Contents (a)"), text_annot("/NM (x) /Contents (b)"),
        text_annot("/NM (x) /F 128 /Contents (c)")},
       4,
       {"(in0)", "(in1)", "(c)", "(in2)", "(in3)"},
       {"(x)", "(x)", "(x)", "", ""}},
      {"a removed pop-up of the name is passed over",
       {text_annot("/NM (x) /Popup 11 0 R /Contents (a)"), popup, text_annot("/NM (x) /Contents (b)")},
       3,
       {"(in0)", "(in1)", "(in2)"},
       {"(x)", "(x)", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string page = "/Annots [";
    for (std::size_t i = 0; i < c.existing.size(); ++i) page += std::to_string(10 + i) + " 0 R ";
    CosDocument target = commented({page + "]"}, c.existing);
    std::vector<std::string> incoming;
    std::string listed = "/Annots [";
    for (std::size_t i = 0; i < c.incoming; ++i) {
      incoming.push_back(text_annot("/NM (x) /Contents (in" + std::to_string(i) + ")"));
      listed += std::to_string(10 + i) + " 0 R ";
    }
    const CosDocument source = commented({listed + "]"}, incoming);
    ASSERT_EQ(import_comments(target, source).value_or(0), c.incoming);
    const std::vector<CosObjectId> placed = annots(target, 0);
    std::vector<std::string> contents;
    std::vector<std::string> names;
    for (const CosObjectId& id : placed) {
      contents.push_back(entry(target, id, "Contents"));
      names.push_back(entry(target, id, "NM"));
    }
    EXPECT_EQ(contents, c.contents);
    EXPECT_EQ(names, c.names);
  }
}

// The clash lies within the source here, as the target has no comments. The first (d) claims the
// name, and the second still comes over but without NM.
TEST(ImportComments, SecondIncomingCommentOfANameLosesIt) {
  const CosDocument source = commented(
      {"/Annots [10 0 R 11 0 R 12 0 R]"},
      {text_annot("/NM (d) /Contents (1)"), text_annot("/NM (d) /Contents (2)"), text_annot("/NM (e)")});
  CosDocument target = commented({""}, {});
  ASSERT_EQ(import_comments(target, source).value_or(0), 3U);
  const std::vector<CosObjectId> placed = annots(target, 0);
  ASSERT_EQ(placed.size(), 3U);
  EXPECT_EQ(entry(target, placed[0], "NM"), "(d)");
  EXPECT_EQ(entry(target, placed[1], "NM"), "");
  EXPECT_EQ(entry(target, placed[2], "NM"), "(e)");
}

TEST(ImportComments, ImportingTheSameFileTwiceReplacesWhatItCan) {
  const std::vector<std::string> objects{text_annot("/NM (u) /Popup 13 0 R"), text_annot("/NM (l) /F 128"),
                                         text_annot(""),
                                         "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 10 0 R >>"};
  // The source lists 10 twice (it counts once) and not its pop-up, which
  // comes with it all the same.
  const CosDocument source = commented({"/Annots [10 0 R 11 0 R 12 0 R 10 0 R]"}, objects);
  CosDocument target = commented({"/Annots [10 0 R 11 0 R 12 0 R 13 0 R]"}, objects);
  ASSERT_EQ(import_comments(target, source).value_or(0), 3U);
  std::vector<CosObjectId> placed = annots(target, 0);
  // Object 10 is replaced in place and 13 leaves, which keeps three; the copies of 11 and 12 and
  // the new pop-up make six.
  ASSERT_EQ(placed.size(), 6U);
  EXPECT_EQ(placed[0], (CosObjectId{10, 0}));
  EXPECT_EQ(placed[1], (CosObjectId{11, 0}));
  EXPECT_EQ(placed[2], (CosObjectId{12, 0}));
  EXPECT_EQ(entry(target, placed[3], "NM"), "");  // the locked one again
  EXPECT_EQ(entry(target, placed[3], "F"), "128");
  EXPECT_EQ(entry(target, placed[4], "NM"), "");  // the one without a name
  // The old pop-up left the page; the new one is the copy's.
  EXPECT_EQ(entry(target, {10, 0}, "Popup"), reference(placed[5]));
  EXPECT_EQ(entry(target, placed[5], "Parent"), "10 0 R");

  ASSERT_EQ(import_comments(target, source).value_or(0), 3U);
  placed = annots(target, 0);
  // Again 10 is replaced and its pop-up goes, which leaves five of the six. Two more copies and a
  // new pop-up make eight, with the pop-up last.
  ASSERT_EQ(placed.size(), 8U);
  EXPECT_EQ(placed[0], (CosObjectId{10, 0}));
  EXPECT_EQ(entry(target, {10, 0}, "Popup"), reference(placed[7]));
}

TEST(ImportComments, PopupsComeWithTheirParents) {
  const CosDocument source = commented(
      {"/Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R]"},
      {text_annot("/NM (p)"),                                                       // 10
       "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 10 0 R >>",         // 11
       "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 13 0 R >>",         // 12
       "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>",                         // 13
       text_annot("/Popup 15 0 R"),                                                 // 14
       "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 14 0 R >>"});       // 15
  CosDocument target = commented({""}, {});
  // Only 10 and 14 count, as pop-ups don't add to the result. The pop-up 12 stays behind with its
  // link.
  ASSERT_EQ(import_comments(target, source).value_or(0), 2U);
  const std::vector<CosObjectId> placed = annots(target, 0);
  ASSERT_EQ(placed.size(), 4U);
  // The comments 10 and 14 come first, then 15, which 14 names although the page doesn't list it,
  // and then 11, which is known only through its own Parent.
  EXPECT_EQ(entry(target, placed[1], "Popup"), reference(placed[2]));
  EXPECT_EQ(entry(target, placed[2], "Parent"), reference(placed[1]));
  EXPECT_EQ(entry(target, placed[3], "Parent"), reference(placed[0]));
  for (const CosObjectId& id : placed) EXPECT_EQ(entry(target, id, "P"), reference(page_id(target, 0)));
}

// Page 1 of the target holds its Annots by reference, with a direct annotation and a stray number
// inside. Receiving a comment makes the array direct and gives the direct annotation an object of
// its own, while 11 0 R and 5 keep their places. Page 2 also has a direct annotation, but it
// receives nothing and must stay as it was.
TEST(ImportComments, ReceivingPagesGetDirectArraysOfIndirectAnnotations) {
  const CosDocument source = commented({"/Annots [10 0 R]", ""}, {text_annot("")});
  CosDocument target = commented(
      {"/Annots 10 0 R", "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] >>]"},
      {"[<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /Contents (direct) >> 11 0 R 5]",
       "<< /Type /Annot /Subtype /Circle /Rect [0 0 1 1] >>"});
  const std::string untouched = object_text(target, page_id(target, 1).number);
  ASSERT_EQ(import_comments(target, source).value_or(0), 1U);
  const pdf::SharedObject page = pdf::get_object(target, page_id(target, 0).number, 0);
  const CosObject& list = *page->as_dictionary()->get("Annots");
  ASSERT_NE(list.as_array(), nullptr);
  ASSERT_EQ(list.as_array()->size(), 4U);
  const pdf::CosArray& items = *list.as_array();
  ASSERT_NE(items[0].as_reference(), nullptr);
  EXPECT_EQ(entry(target, *items[0].as_reference(), "Contents"), "(direct)");
  EXPECT_EQ(text(items[1]), "11 0 R");
  EXPECT_EQ(text(items[2]), "5");
  ASSERT_NE(items[3].as_reference(), nullptr);
  EXPECT_EQ(object_text(target, page_id(target, 1).number), untouched);
}

TEST(ImportComments, NothingToImportGivesZero) {
  const CosDocument source = commented(
      {"/Annots [10 0 R 11 0 R 12 0 R]"},
      {"<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>",
       "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 1 1] >>", text_annot("/IRT 10 0 R")});
  CosDocument target = commented({"/Annots [10 0 R]"}, {text_annot("")});
  const std::string page = object_text(target, 3);
  // Here 0 is the right answer, so a failed import falls back to 99 to be told apart from it.
  EXPECT_EQ(import_comments(target, source).value_or(99), 0U);
  EXPECT_EQ(object_text(target, 3), page);
}

}  // namespace
