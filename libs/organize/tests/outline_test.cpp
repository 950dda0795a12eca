/*
 * Checks the outline edits by building small PDF documents from object texts, editing them and
 * comparing what comes back. The usual start is the outline from outlined(), and shape() renders
 * the result as one string of titles, nesting and Count values; where the exact keys matter,
 * object_text gives the stored dictionary. Bookmark paths are zero-based positions from the top
 * level down, so a path returned by an edit can be used to find the item again. The last test
 * reads an outline from one document and writes it into another through a map of page ids.
 */
#include "organize/outline.hpp"

#include "organize_fixtures.hpp"

#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

// Three pages (3, 4, 5); the outline root is object 6, its items follow:
// 7 "A" (open, children 9 and 10), 8 "B" (closed, child 11), 9 "A1",
// 10 "A2", 11 "B1".
std::vector<std::string> outlined() {
  // The body at index n becomes object n + 1. With three pages flat_pages fills objects 1 to 5, so
  // the next body pushed is object 6, and the order of the pushes below fixes the numbers that the
  // references use.
  std::vector<std::string> bodies = flat_pages(3, "/Outlines 6 0 R");
  // Count 4 is the number of visible items: A, A1, A2 and B. B1 is hidden in the closed B and
  // doesn't count.
  bodies.push_back("<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 4 >>");
  bodies.push_back("<< /Title (A) /Parent 6 0 R /Next 8 0 R /First 9 0 R /Last 10 0 R /Count 2 /Dest [3 0 R /Fit] >>");
  // The negative Count marks B as closed with one child. F 1 is the style flag that the style test
  // starts from.
  bodies.push_back("<< /Title (B) /Parent 6 0 R /Prev 7 0 R /First 11 0 R /Last 11 0 R /Count -1 /F 1 >>");
  bodies.push_back("<< /Title (A1) /Parent 7 0 R /Next 10 0 R >>");
  bodies.push_back("<< /Title (A2) /Parent 7 0 R /Prev 9 0 R >>");
  bodies.push_back("<< /Title (B1) /Parent 8 0 R >>");
  return bodies;
}

// The outline as "title(count)" with children in brackets.
std::string shape(const CosDocument& d, CosObjectId node) {
  // A space follows each item, so a nested list ends in a space before its bracket, as in "A(2)[A1
  // A2 ] ". An item without a Count gets no parentheses, and one without children no brackets.
  std::string out;
  for (const CosObjectId& child : outline_children_of(d, node)) {
    const auto object = pdf::get_object(d, child.number, child.generation);
    const pdf::CosDictionary& dict = *object->as_dictionary();
    out += pdf::decode_text_string(dict.get("Title")->as_string()->bytes);
    if (const auto count = pdf::dict_get_integer(dict, "Count")) out += "(" + std::to_string(*count) + ")";
    const std::string inner = shape(d, child);
    if (!inner.empty()) out += "[" + inner + "]";
    out += " ";
  }
  return out;
}

// Puts the root's own Count first, or "-" if it has none, so that a wrong total shows up even when
// the items are right.
std::string shape(const CosDocument& d) {
  const auto root = outline_root_id(d);
  if (!root) return "no outline";
  const auto count = pdf::dict_get_integer(*pdf::get_object(d, root->number, 0)->as_dictionary(), "Count");
  return "(" + (count ? std::to_string(*count) : std::string("-")) + ") " + shape(d, *root);
}

TEST(OutlineHelpers, FindAndWalk) {
  const CosDocument d = doc(outlined());
  EXPECT_EQ(shape(d), "(4) A(2)[A1 A2 ] B(-1)[B1 ] ");
  // [1, 0] is the second top-level item, then its first child: B1, object 11, whose parent is B,
  // object 8.
  EXPECT_EQ(find_bookmark(d, {1, 0})->item, (CosObjectId{11, 0}));
  EXPECT_EQ(find_bookmark(d, {1, 0})->parent, (CosObjectId{8, 0}));
  // A has children 0 and 1, so index 2 is one past the end. The empty path names the root, which
  // is not a bookmark, and a document without an outline gives the same kind of refusal.
  EXPECT_EQ(find_bookmark(d, {0, 2}).error().text(), "there is no bookmark at [0, 2]");
  EXPECT_EQ(find_bookmark(d, {}).error().text(), "there is no bookmark at []");
  EXPECT_EQ(find_bookmark(doc(flat_pages(1)), {0}).error().text(), "there is no bookmark at [0]");

  // A last item whose Next points back at the first lists each item once.
  std::vector<std::string> looped = outlined();
  // Index 7 is object 8, so this replaces B.
  looped[7] = "<< /Title (B) /Parent 6 0 R /Prev 7 0 R /Next 7 0 R >>";
  EXPECT_EQ(outline_children_of(doc(looped), {6, 0}).size(), 2u);
}

TEST(OutlineEdits, AddBookmark) {
  struct Case {
    BookmarkPath parent;
    std::uint64_t position;
    BookmarkPath path;
    const char* shape;
  };
  // Position 99 is past the end and is taken as the end, so the path returned is [2]. In the last
  // case B goes from -1 to 2 as it opens, and the root gains both the new item and B1, which was
  // hidden: 4 + 2 = 6.
  const Case cases[] = {
      {{}, 99, {2}, "(5) A(2)[A1 A2 ] B(-1)[B1 ] new "},
      {{0}, 1, {0, 1}, "(5) A(3)[A1 new A2 ] B(-1)[B1 ] "},
      // A closed parent is opened.
      {{1}, 0, {1, 0}, "(6) A(2)[A1 A2 ] B(2)[new B1 ] "},
  };
  for (const Case& c : cases) {
    CosDocument d = doc(outlined());
    auto path = add_bookmark(d, c.parent, c.position, "new", 1, std::nullopt, 700);
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_EQ(*path, c.path);
    EXPECT_EQ(shape(d), c.shape);
  }
  CosDocument d = doc(outlined());
  auto path = add_bookmark(d, {}, 0, " spaced ", 2, 10, std::nullopt);
  ASSERT_TRUE(path);
  // The returned path must lead to the new item, also when it was put in front of the others.
  const CosObjectId added = find_bookmark(d, *path)->item;
  // The title keeps its spaces; blanks matter just for the check that it isn't empty. Page 2
  // counts from zero and is object 5, and a coordinate not given is written as null. As the first
  // item it has a Next but no Prev.
  EXPECT_EQ(object_text(d, added.number),
            "<</Title ( spaced )/Dest [5 0 R /XYZ 10 null null]/Parent 6 0 R/Next 7 0 R>>");

  // A document without an outline gets one.
  CosDocument fresh = doc(flat_pages(1));
  // The title goes in as UTF-8 and must come back the same through the PDF text string that
  // shape() decodes.
  ASSERT_TRUE(add_bookmark(fresh, {}, 0, "t\xc3\xadtulo", 0, std::nullopt, std::nullopt));
  EXPECT_EQ(shape(fresh), "(1) t\xc3\xadtulo ");

  // An outline written directly in the catalog keeps its bookmarks.
  std::vector<std::string> direct_bodies =
      flat_pages(1, "/Outlines << /Type /Outlines /First 4 0 R /Last 4 0 R /Count 1 >>");
  // Object 4, after the catalog, the page tree and the one page. The root is a direct dictionary
  // without an object number, while shape() needs an id to start from, so the edit has to leave
  // the outline as an object of its own.
  direct_bodies.push_back("<< /Title (old) /Dest [3 0 R /Fit] >>");
  CosDocument direct = doc(direct_bodies);
  ASSERT_TRUE(add_bookmark(direct, {}, 1, "new", 0, std::nullopt, std::nullopt));
  EXPECT_EQ(shape(direct), "(2) old new ");

  // Refusals, in the order of the checks.
  const double inf = std::numeric_limits<double>::infinity();
  // Each call keeps the faults that later checks would find, so the message shows which check
  // comes first: title, position, page, then parent path. Page 9 counts from zero and is reported
  // as page 10.
  EXPECT_EQ(add_bookmark(d, {}, 0, "  ", 9, inf, 0).error().text(), "the title must not be empty");
  EXPECT_EQ(add_bookmark(d, {}, 0, "x", 9, inf, 0).error().text(), "a bookmark's position must be a finite number");
  EXPECT_EQ(add_bookmark(d, {}, 0, "x", 9, 0, 0).error().text(), "page 10 does not exist");
  EXPECT_EQ(add_bookmark(d, {7}, 0, "x", 0, 0, 0).error().text(), "there is no bookmark at [7]");
}

TEST(OutlineEdits, RenameDeleteMove) {
  CosDocument d = doc(outlined());
  ASSERT_TRUE(rename_bookmark(d, {0, 1}, "A-two"));
  ASSERT_TRUE(delete_bookmark(d, {1, 0}));
  // B was closed, so B1 was never part of the root's total and deleting it leaves the 4 as it is.
  EXPECT_EQ(shape(d), "(4) A(2)[A1 A-two ] B ");
  // The last child gone, B lost First, Last and Count.
  EXPECT_EQ(object_text(d, 8), "<</Title (B)/Parent 6 0 R/Prev 7 0 R/F 1>>");
  EXPECT_EQ(rename_bookmark(d, {}, "x").error().text(), "there is no bookmark at []");
  EXPECT_EQ(rename_bookmark(d, {0}, "\t").error().text(), "the title must not be empty");
  EXPECT_EQ(delete_bookmark(d, {}).error().text(), "there is no bookmark at []");

  // A missing result stands for a move that must be refused; shape is then not looked at.
  struct Move {
    BookmarkPath from;
    BookmarkPath to;
    std::uint64_t position;
    std::optional<BookmarkPath> result;
    const char* shape;
  };
  // In the first move A leaves the top level before it lands in B, so B becomes [0] and A [0, 0].
  // B opens with A, A1, A2 and B1 visible, which makes 4, and the root counts B as well, 5. In the
  // last move position 5 is taken as the end; A1 stays visible, so the root's total remains 4
  // while A drops to 1.
  const Move moves[] = {
      {{0}, {1}, 0, BookmarkPath{0, 0}, "(5) B(4)[A(2)[A1 A2 ] B1 ] "},
      {{1}, {1, 0}, 0, std::nullopt, nullptr},
      {{}, {}, 0, std::nullopt, nullptr},
      {{0, 0}, {}, 5, BookmarkPath{2}, "(4) A(1)[A2 ] B(-1)[B1 ] A1 "},
  };
  for (const Move& m : moves) {
    CosDocument moved = doc(outlined());
    auto result = move_bookmark(moved, m.from, m.to, m.position);
    if (!m.result) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), "a bookmark cannot be moved inside itself");
      continue;
    }
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, *m.result);
    EXPECT_EQ(shape(moved), m.shape);
  }
  // Moving [0] under [2] at position 0 in a three-item outline gives [1, 0].
  CosDocument three = doc(outlined());
  // The target path is read in the outline as it was before the move. C is [2] then, and becomes
  // [1] once A is taken out in front of it.
  ASSERT_TRUE(add_bookmark(three, {}, 2, "C", 0, std::nullopt, std::nullopt));
  EXPECT_EQ(*move_bookmark(three, {0}, {2}, 0), (BookmarkPath{1, 0}));
}

TEST(OutlineEdits, DestinationColourAndStyle) {
  CosDocument d = doc(outlined());
  std::vector<std::string> with_action = outlined();
  // Page 2 counts from zero and is object 5. The old destination is replaced, and the position is
  // left open with three nulls.
  ASSERT_TRUE(set_bookmark_destination(d, {0}, 2));
  EXPECT_EQ(object_text(d, 7),
            "<</Title (A)/Parent 6 0 R/Next 8 0 R/First 9 0 R/Last 10 0 R/Count 2/Dest [5 0 R /XYZ null null null]>>");
  EXPECT_EQ(set_bookmark_destination(d, {0}, 3).error().text(), "page 4 does not exist");

  // Black is the default colour of an outline item, so it is stored by removing C. The order
  // matters: the first step puts the key there for the second to take away.
  const std::pair<BookmarkColour, const char*> colours[] = {{{1, 0.5, 0}, "[1 0.5 0]"}, {{0, 0, 0}, "none"}};
  for (const auto& [colour, expected] : colours) {
    ASSERT_TRUE(set_bookmark_colour(d, {1}, colour));
    const CosObject* c = pdf::get_object(d, 8, 0)->as_dictionary()->get("C");
    EXPECT_EQ(c ? text(*c) : "none", expected);
  }
  // There is no bookmark at [9] either, so this message shows that the colour is checked before
  // the path. NaN has to be refused as well, though it compares as neither below 0 nor above 1.
  for (const BookmarkColour bad : {BookmarkColour{0, 0, 1.5}, BookmarkColour{std::nan(""), 0, 0}}) {
    EXPECT_EQ(set_bookmark_colour(d, {9}, bad).error().text(), "a bookmark's colour must be three numbers from 0 to 1");
  }
  EXPECT_EQ(set_bookmark_colour(d, {9}, std::nullopt).error().text(), "there is no bookmark at [9]");

  struct Style {
    StyleChange bold, italic;
    const char* flags;
  };
  // The steps build on each other, starting from B's F 1, which is italic. Bold adds 2 and gives
  // 3, italic off leaves 2, and with both off the value would be 0, so the key is removed.
  const Style styles[] = {{StyleChange::On, StyleChange::Unchanged, "3"},
                          {StyleChange::Unchanged, StyleChange::Off, "2"},
                          {StyleChange::Off, StyleChange::Off, "none"}};
  for (const Style& s : styles) {
    ASSERT_TRUE(set_bookmark_style(d, {1}, s.bold, s.italic));
    const CosObject* f = pdf::get_object(d, 8, 0)->as_dictionary()->get("F");
    EXPECT_EQ(f ? text(*f) : "none", s.flags);
  }
}

TEST(OutlineEdits, UnchangedValuesAreNotStoredAgain) {
  CosDocument d = doc(outlined());
  // The number of stored objects stands for "nothing was written". Right counts, an equal title
  // and the removal of a key that isn't there must all leave it alone.
  const std::size_t before = d.objects().size();
  ASSERT_TRUE(recount_outline(d));
  ASSERT_TRUE(set_object_key(d, {7, 0}, "Title", CosObject::string("A")));
  ASSERT_TRUE(set_object_key(d, {7, 0}, "Absent", std::nullopt));
  EXPECT_EQ(d.objects().size(), before);
  EXPECT_EQ(set_object_key(d, {3, 0}, "X", CosObject::null()).has_value(), true);
  EXPECT_EQ(set_object_key(d, {99, 0}, "X", CosObject::null()).error().text(), "object 99 0 R is not a dictionary");
}

TEST(OutlineCarryOver, ReadPruneAndWrite) {
  CosDocument source = doc(outlined());
  // Only page 3 (A's destination) is imported: A stays, with no children
  // left (they have no destinations); B goes.
  const ObjectIdMap some{{{3, 0}, {50, 0}}};
  const std::vector<CarriedBookmark> pruned = read_carried_outline(source, some);
  ASSERT_EQ(pruned.size(), 1u);
  EXPECT_EQ(text(*pruned[0].title), "(A)");
  EXPECT_EQ(text(*pruned[0].destination), "[50 0 R /Fit]");
  // The state comes from A's positive Count in the source, even though its children were pruned.
  EXPECT_TRUE(pruned[0].open);
  EXPECT_TRUE(pruned[0].children.empty());
  // Every page imported: everything stays, even without destinations.
  const ObjectIdMap all{{{3, 0}, {50, 0}}, {{4, 0}, {51, 0}}, {{5, 0}, {52, 0}}};
  const std::vector<CarriedBookmark> whole = read_carried_outline(source, all);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[0].children.size(), 2u);
  EXPECT_FALSE(whole[1].open);
  EXPECT_EQ(text(*whole[1].flags), "1");

  CosDocument target = doc(flat_pages(1, "/Outlines 4 0 R"));
  // Object 99 need not exist in the target: the id is just written as the Parent of the top-level
  // items.
  auto written = write_carried_outline(target, {99, 0}, whole);
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->written);
  // Counts the two top-level items. With A's open children it would be 4.
  EXPECT_EQ(written->count, 2u);
  const std::string first = object_text(target, written->first.number);
  // Its Next is added when the second is written.
  EXPECT_EQ(first, "<</Title (A)/Dest [50 0 R /Fit]/Parent 99 0 R/First " + std::to_string(written->first.number + 1) +
                       " 0 R/Last " + std::to_string(written->first.number + 2) + " 0 R/Count 2/Next " +
                       written->last.text() + ">>");
  const std::string last = object_text(target, written->last.number);
  EXPECT_TRUE(last.ends_with("/Count -1>>")) << last;
  // An empty list is no error: the call succeeds and reports that nothing was written.
  EXPECT_FALSE(write_carried_outline(target, {99, 0}, {})->written);
}

}  // namespace
