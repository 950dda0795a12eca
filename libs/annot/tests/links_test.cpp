/*
 * Runs link creation, editing, styling and removal against small PDF documents built from object
 * strings, then compares the resulting objects as text. The calls take zero-based page and
 * annotation indexes, while the checks look objects up by number, so page index 2 in the
 * three-page document is object 5. Removal cases also follow what else refers to a link:
 * annotation arrays shared by pages, Hide actions and structure tags. The tag cases save the
 * document and let a Python script read it back; the others inspect the document in memory.
 */
#include "annot/annotation_deletions.hpp"
#include "annot/comment_access.hpp"
#include "annot/links.hpp"

#include "annot_fixtures.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/full_save.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

namespace {

using namespace varnosta::annot;
using namespace annot_test;

// Three pages (objects 3, 4, 5); page 3 lists a link (6), a text note (7)
// and an inline link; page 4 lists its Annots through array object 8.
pdf::CosDocument three_pages() {
  // The position in this list is the object number, counted from 1, so adding or moving an entry
  // shifts each "n 0 R" after it. Object 5 has no Annots at all, which lets tests start from an
  // empty page.
  return doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R << /Subtype /Link /Rect [0 0 9 9] >>] >>",
      "<< /Type /Page /Parent 2 0 R /Annots 8 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 10 50 30] /Dest [3 0 R /FitBH 700] >>",
      "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] >>",
      "[9 0 R]",
      "<< /Type /Annot /Subtype /Link /Rect [1 1 5 5] /A << /S /GoTo /D [3 0 R /XYZ 0 0 2] >> >>",
  });
}

// The lookup result is dereferenced unchecked, so the object has to exist.
std::string object_text(const pdf::CosDocument& d, pdf::CosObjectId id) {
  return text(*pdf::get_object(d, id.number, id.generation));
}

// Takes the page's object number, not its index. The entries are printed as one list whether
// Annots is a direct array or a reference to one, so this cannot tell the two apart; tests that
// care read the Annots key itself.
std::string annots_text(const pdf::CosDocument& d, std::uint32_t page) {
  return text(pdf::CosObject::array(page_annotation_refs(d, {page, 0})));
}

// New links go to the end of the list, so this finds the one just added. The page must have at
// least one entry, and the last one must be a reference rather than an inline dictionary.
pdf::CosObjectId last_ref(const pdf::CosDocument& d, std::uint32_t page) {
  return *page_annotation_refs(d, {page, 0}).back().as_reference();
}

TEST(LinkArea, NormalisesAndRefusesBadSizes) {
  // Opposite corners may come in either order: 100 and 50 become left 50 and right 100, 200 and
  // 150 become bottom 150 and top 200.
  EXPECT_EQ(check_link_area({100, 200, 50, 150}).value(), (LinkArea{50, 150, 100, 200}));
  EXPECT_TRUE(check_link_area({0, 0, 2, 2}));
  const double inf = std::numeric_limits<double>::infinity();
  // Each side is measured on its own, so 1.9 by 10 and 10 by 1 both fail although the other side
  // is long enough. In the third row both corners are finite but the width, 3.4e308, overflows a
  // double to infinity, which is why it is refused for its size and not for its coordinates.
  const struct {
    LinkArea area;
    const char* message;
  } refused[] = {
      {{0, 0, 1.9, 10}, "the link area is too small or too large"},
      {{0, 0, 10, 1}, "the link area is too small or too large"},
      {{-1.7e308, 0, 1.7e308, 10}, "the link area is too small or too large"},
      {{std::nan(""), 0, 10, 10}, "the link area must have finite coordinates"},
      {{0, 0, inf, 10}, "the link area must have finite coordinates"},
  };
  for (const auto& c : refused) EXPECT_EQ(check_link_area(c.area).error().text(), c.message);
}

TEST(Links, AddWebLinkWritesTheDictionaryInOrder) {
  pdf::CosDocument d = three_pages();
  // Most of these values are out of range on purpose: red 2 is stored as 1, green -1 as 0 and
  // width 20 as 12. Highlight 2 is the number for /O.
  LinkStyle style;
  style.red = 2;
  style.green = -1;
  style.blue = 0.5;
  style.width = 20;
  style.border_visible = true;
  style.highlight = 2;
  const auto at = add_link(d, 2, {100, 200, 50, 150}, LinkWebTarget{" https://example.org/a b é "}, style);
  ASSERT_TRUE(at) << at.error().text();
  // The returned value is the link's position in the page's list, 0 here because the page had no
  // annotations.
  EXPECT_EQ(*at, 0u);
  const pdf::CosObjectId link = last_ref(d, 5);
  EXPECT_EQ(object_text(d, link),
            canonical("<< /Type /Annot /Subtype /Link /Rect [50.0 150.0 100.0 200.0] /P 5 0 R /F 4 "
                      "/BS << /W 12.0 /S /S >> /C [1.0 0.0 0.5] /H /O "
                      "/A << /S /URI /URI (https://example.org/a%20b%20%C3%A9) >> >>"));
  // Appended at the end of a list that had entries.
  ASSERT_EQ(add_link(d, 0, {0, 0, 10, 10}, LinkPageTarget{1}, {}).value(), 3u);
}

TEST(Links, StyleAndAddressEncodingTable) {
  // Width is held between 0.5 and 12, except that a hidden border is written as 0 whatever width
  // was asked for. When dashed and underline are both set, dashed wins, as the last row shows.
  const struct {
    double width;
    bool visible, dashed, underline;
    const char* bs;
  } styles[] = {
      {20, true, false, false, "<< /W 12.0 /S /S >>"},
      {0.1, true, false, false, "<< /W 0.5 /S /S >>"},
      {5, false, false, false, "<< /W 0.0 /S /S >>"},
      {1, true, false, true, "<< /W 1.0 /S /U >>"},
      {1, true, true, true, "<< /W 1.0 /S /D /D [3] >>"},
  };
  for (const auto& c : styles) {
    // The dictionary starts with the older Border entry so that the check below can show it is
    // dropped once BS is written; otherwise the two could disagree.
    pdf::CosDictionary link = dict("<< /Border [0 0 1] >>");
    LinkStyle style;
    style.width = c.width;
    style.border_visible = c.visible;
    style.dashed = c.dashed;
    style.underline = c.underline;
    write_link_style(link, style);
    EXPECT_EQ(text(*link.get("BS")), canonical(c.bs)) << c.bs;
    EXPECT_EQ(link.get("Border"), nullptr);
  }
  // Blanks at the ends are cut, while the tab inside becomes %09. The percent sign is left alone,
  // so an address that is already encoded is not encoded a second time.
  EXPECT_EQ(encode_link_address("  a\tb%/c  "), "a%09b%/c");
  EXPECT_EQ(encode_link_address("x\x7Fy"), "x%7Fy");
  pdf::CosDictionary link;
  const pdf::CosDocument d = three_pages();
  // Trimming comes before the emptiness check, so an address made of blanks counts as no address.
  EXPECT_EQ(write_link_target(d, link, LinkWebTarget{" \t "}).error().text(),
            "type the web address first");
}

// A link opens web, mail and telephone addresses; one that would run a
// script or open a file or another program is refused wherever the
// address comes from, and nothing is written.
TEST(Links, AddressesThatRunOrOpenSomethingElseAreRefused) {
  // The scheme is matched without regard to case or a leading blank, and the message gives it in
  // lower case. In "localhost:8080/a" the text before the colon reads as a scheme, so that address
  // is refused too.
  const char* refused[][2] = {
      {"javascript:app.alert(1)", "javascript"},
      {" JavaScript:this.print()", "javascript"},
      {"file:///C:/Windows/system32/calc.exe", "file"},
      {"data:text/html,<script>alert(1)</script>", "data"},
      {"vbscript:msgbox", "vbscript"},
      {"ms-settings:privacy", "ms-settings"},
      {"localhost:8080/a", "localhost"},
  };
  for (const auto& [address, scheme] : refused) {
    pdf::CosDocument d = three_pages();
    const std::string message = std::string("a link opens web, mail or telephone addresses (http, https, ftp, "
                                            "mailto, tel), not \"") + scheme + ":\" ones";
    // Adding, changing and creating in bulk must give the same refusal, so no entry point can be
    // used with an address another one rejects.
    EXPECT_EQ(add_link(d, 2, {0, 0, 10, 10}, LinkWebTarget{address}, {}).error().text(), message);
    EXPECT_EQ(change_link_properties(d, 0, 0, std::nullopt, LinkWebTarget{address}, std::nullopt).error().text(),
              message);
    EXPECT_EQ(create_web_links(d, {{{{0, 0, 10, 10}}, 2, address}}, {}).error().text(), message);
    // The add and the bulk call both aimed at object 5, which must still list nothing. The change
    // aimed at link 6, where a written web address would have removed Dest.
    EXPECT_TRUE(page_annotation_refs(d, {5, 0}).empty()) << address;
    EXPECT_NE(load_annotation_dict(d, 6, 0).get("Dest"), nullptr) << address;
  }
  const char* kept[][2] = {
      {"HTTPS://example.org/x", "HTTPS://example.org/x"},
      {"mailto:ana@example.org", "mailto:ana@example.org"},
      {"tel:+55-11-5555", "tel:+55-11-5555"},
      {"ftp://example.org/f", "ftp://example.org/f"},
      {"www.example.org:8080/a", "www.example.org:8080/a"},
      {"example.org/a:b", "example.org/a:b"},
      // Written encoded, the blank is no longer part of a scheme.
      {"java script:x", "java%20script:x"},
  };
  for (const auto& [address, stored] : kept) {
    pdf::CosDocument d = three_pages();
    ASSERT_TRUE(add_link(d, 2, {0, 0, 10, 10}, LinkWebTarget{address}, {})) << address;
    EXPECT_EQ(text(*load_annotation_dict(d, last_ref(d, 5).number, 0).get("A")->as_dictionary()->get("URI")),
              text(pdf::CosObject::string(stored)));
  }
}

// The look read from a link is what writing it again keeps: the border
// style, else the older Border array, else the one-point default frame.
TEST(Links, TheLookOfALinkIsReadFromEitherFrameEntry) {
  const pdf::CosDocument d = three_pages();
  // The style values are red, green, blue, width, highlight, visible, dashed and underline.
  // Highlight is 0 for /N, 1 for the default, 2 for /O and 3 for /P; the unknown /Q falls back to
  // 1. One colour number is grey and four are CMYK, so [0 1 1 0.5] reads as half red, while two
  // numbers give the default blue. BS beats Border even when Border says width 0.
  const struct {
    const char* link;
    LinkStyle style;
  } cases[] = {
      {"<< >>", {0, 0, 1, 1, 1, true, false, false}},
      {"<< /Border [0 0 0] /C [1 0 0] /H /N >>", {1, 0, 0, 1, 0, false, false, false}},
      {"<< /Border [0 0 2 [3 1]] /C [0.5] /H /O >>", {0.5, 0.5, 0.5, 2, 2, true, true, false}},
      {"<< /BS << /W 3 /S /U >> /Border [0 0 0] /C [0 1 0] /H /P >>", {0, 1, 0, 3, 3, true, false, true}},
      {"<< /BS << /S /D >> /C [1 2] /H /Q >>", {0, 0, 1, 1, 1, true, true, false}},
      {"<< /BS << /W 0 >> >>", {0, 0, 1, 1, 1, false, false, false}},
      {"<< /C [0 1 1 0.5] >>", {0.5, 0, 0, 1, 1, true, false, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_link_style(d, dict(c.link)), c.style) << c.link;
  // A dashed frame keeps its own dashes when it is written again.
  pdf::CosDictionary link = dict("<< /BS << /W 2 /S /D /D [2 1] >> >>");
  // A newly dashed frame gets the pattern [3], as in the style table above. Here the link already
  // has [2 1], so reading and rewriting it must not put that default in its place.
  write_link_style(link, read_link_style(d, link));
  EXPECT_EQ(text(*link.get("BS")), canonical("<< /W 2.0 /S /D /D [2 1] >>"));
}

TEST(Links, PageDestinationsByFitKindAndZoom) {
  const pdf::CosDocument d = three_pages();
  // Zoom is given in percent and stored as a factor held between 0.01 and 64: 150 becomes 1.5, and
  // 100000 would be 1000 but stops at 64. The smallest positive double underflows to 0 when
  // divided by 100, yet has to end at 0.01, because a zoom of 0 in an XYZ destination means "keep
  // the current zoom".
  const struct {
    LinkFit fit;
    double zoom;
    const char* dest;
  } cases[] = {
      {LinkFit::Page, 0, "[4 0 R /Fit]"},
      {LinkFit::Width, 0, "[4 0 R /FitH null]"},
      {LinkFit::Height, 0, "[4 0 R /FitV null]"},
      {LinkFit::Visible, 0, "[4 0 R /FitB]"},
      {LinkFit::KeepZoom, 0, "[4 0 R /XYZ null null null]"},
      {LinkFit::Zoom, 150, "[4 0 R /XYZ null null 1.5]"},
      {LinkFit::Zoom, 100000, "[4 0 R /XYZ null null 64.0]"},
      {LinkFit::Zoom, 0.5, "[4 0 R /XYZ null null 0.01]"},
      {LinkFit::Zoom, 4.9e-324, "[4 0 R /XYZ null null 0.01]"},
  };
  for (const auto& c : cases) {
    // Starting from a link with an action shows that writing a page destination removes A. A link
    // must not carry both A and Dest.
    pdf::CosDictionary link = dict("<< /A << /S /URI /URI (x) >> >>");
    ASSERT_TRUE(write_link_target(d, link, LinkPageTarget{1, c.fit, c.zoom})) << c.dest;
    EXPECT_EQ(text(*link.get("Dest")), canonical(c.dest));
    EXPECT_EQ(link.get("A"), nullptr);
  }
  // These are refused, not raised to the lower limit. NaN needs its own care, since it compares
  // false with everything and would pass a plain "less than or equal to zero" test.
  for (double zoom : {0.0, -10.0, std::nan("")}) {
    pdf::CosDictionary link;
    EXPECT_EQ(write_link_target(d, link, LinkPageTarget{1, LinkFit::Zoom, zoom}).error().text(),
              "the link's zoom must be a positive percentage");
  }
  pdf::CosDictionary link;
  // Index 3 is the first one past the end of three pages; messages count pages from 1, hence "page
  // 4".
  EXPECT_EQ(write_link_target(d, link, LinkPageTarget{3}).error().text(), "page 4 does not exist");
}

TEST(Links, ChangingKeepsTheDestinationsOwnSpelling) {
  pdf::CosDocument d = three_pages();
  // The same kind on the same page: nothing is written.
  ASSERT_TRUE(change_link_properties(d, 0, 0, std::nullopt, LinkPageTarget{0, LinkFit::Width}, std::nullopt));
  // FitBH counts as the Width kind, so the request matches what is there and the stored top
  // position 700 survives.
  EXPECT_EQ(text(*load_annotation_dict(d, 6, 0).get("Dest")), canonical("[3 0 R /FitBH 700]"));
  // Another page keeps FitBH.
  ASSERT_TRUE(change_link_properties(d, 0, 0, std::nullopt, LinkPageTarget{2, LinkFit::Width}, std::nullopt));
  // The 700 was a position on the old page, so it becomes null when the target page changes.
  EXPECT_EQ(text(*load_annotation_dict(d, 6, 0).get("Dest")), canonical("[5 0 R /FitBH null]"));
  // A GoTo action's zoom 2 is 200 percent: the same kind on the same page.
  ASSERT_TRUE(change_link_properties(d, 1, 0, std::nullopt, LinkPageTarget{0, LinkFit::Zoom, 200}, std::nullopt));
  // A surviving A entry proves the link was not rewritten, because writing a page target would
  // have replaced the action with Dest.
  EXPECT_NE(load_annotation_dict(d, 9, 0).get("A"), nullptr);
  ASSERT_TRUE(change_link_properties(d, 1, 0, LinkArea{9, 9, 1, 1}, LinkPageTarget{1, LinkFit::Zoom, 300}, std::nullopt));
  const pdf::CosDictionary moved = load_annotation_dict(d, 9, 0);
  EXPECT_EQ(moved.get("A"), nullptr);
  EXPECT_EQ(text(*moved.get("Dest")), canonical("[4 0 R /XYZ null null 2]"));
  EXPECT_EQ(text(*moved.get("Rect")), canonical("[1.0 1.0 9.0 9.0]"));
  // A web address replaces Dest.
  ASSERT_TRUE(change_link_properties(d, 0, 0, std::nullopt, LinkWebTarget{"a"}, std::nullopt));
  EXPECT_EQ(load_annotation_dict(d, 6, 0).get("Dest"), nullptr);
}

TEST(Links, RefusalsNameWhatIsWrong) {
  pdf::CosDocument d = three_pages();
  // Page 3 has three entries: index 1 is the text note, index 2 the inline link, and index 3 is
  // past the end. The change call asks for no change at all and still has to refuse, so the
  // annotation is checked before the request is looked at.
  const struct {
    std::uint64_t page, index;
    const char* message;
  } cases[] = {
      {0, 1, "that annotation isn't a link"},
      {0, 2, "an inline link can't be edited"},
      {0, 3, "there is no comment 4 on page 1"},
      {7, 0, "page 8 does not exist"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(delete_link(d, c.page, c.index).error().text(), c.message);
    EXPECT_EQ(change_link_properties(d, c.page, c.index, std::nullopt, std::nullopt, std::nullopt)
                  .error()
                  .text(),
              c.message);
  }
  // An empty target is an error for a new link. When changing one, std::nullopt is the way to say
  // the target stays as it is.
  EXPECT_EQ(add_link(d, 0, {0, 0, 10, 10}, std::monostate{}, {}).error().text(),
            "choose a page or a web address");
  pdf::CosDocument no_tree = doc({"<< /Type /Catalog >>"});
  EXPECT_EQ(remove_all_links(no_tree, std::nullopt).error().text(), "the document has no page tree");
}

TEST(Links, DeletingAndRemovingRewriteOnlyTheListedPages) {
  pdf::CosDocument d = three_pages();
  // An empty list means no pages, unlike std::nullopt, which means every page.
  EXPECT_EQ(remove_all_links(d, std::vector<std::uint64_t>{}).value(), 0u);
  // The two removed are object 6 and the inline link, so inline links can be removed in bulk
  // although a single deletion refuses them.
  EXPECT_EQ(remove_all_links(d, std::vector<std::uint64_t>{0}).value(), 2u);
  EXPECT_EQ(annots_text(d, 3), canonical("[7 0 R]"));
  EXPECT_EQ(annots_text(d, 4), canonical("[9 0 R]"));
  // The only link of a page whose Annots is an array object empties it.
  ASSERT_TRUE(delete_link(d, 1, 0));
  // The array object is emptied in place and the page goes on pointing at it, since the list lives
  // outside the page dictionary.
  EXPECT_EQ(object_text(d, {8, 0}), canonical("[]"));
  EXPECT_EQ(text(*load_annotation_dict(d, 4, 0).get("Annots")), "8 0 R");
  // A page whose direct Annots loses its last entry loses the key.
  pdf::CosDocument single = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
      "<< /Subtype /Link /Rect [0 0 9 9] >>",
  });
  ASSERT_TRUE(delete_link(single, 0, 0));
  EXPECT_EQ(load_annotation_dict(single, 3, 0).get("Annots"), nullptr);
  // Deleting takes the link off the page's list; the object itself stays in the document's table.
  EXPECT_TRUE(pdf::object_exists(single, 4, 0));
}

TEST(Links, RemovingFromOnePageKeepsASharedArrayForTheOther) {
  pdf::CosDocument d = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Annots 5 0 R >>",
      "[6 0 R 7 0 R]",
      "<< /Subtype /Link /Rect [0 0 9 9] >>",
      "<< /Subtype /Square /Rect [0 0 9 9] >>",
  });
  // Copied before the first removal, so both removals start from the same shared array.
  pdf::CosDocument every = d;
  // Writing into array 5 would also take the link off page 4. Page 3 therefore gets a direct list
  // of its own, and array 5 stays as it was.
  EXPECT_EQ(remove_all_links(d, std::vector<std::uint64_t>{0}).value(), 1u);
  EXPECT_EQ(text(*load_annotation_dict(d, 3, 0).get("Annots")), canonical("[7 0 R]"));
  EXPECT_EQ(text(*load_annotation_dict(d, 4, 0).get("Annots")), "5 0 R");
  // Every page: each shows the link, and each keeps the square.
  EXPECT_EQ(remove_all_links(every, std::nullopt).value(), 2u);
  EXPECT_EQ(text(*load_annotation_dict(every, 3, 0).get("Annots")), canonical("[7 0 R]"));
  EXPECT_EQ(text(*load_annotation_dict(every, 4, 0).get("Annots")), canonical("[7 0 R]"));
  EXPECT_EQ(object_text(d, {5, 0}), canonical("[6 0 R 7 0 R]"));
  // Now that page 4 alone lists the array object, its edits go there.
  ASSERT_TRUE(delete_link(d, 1, 0));
  EXPECT_EQ(text(*load_annotation_dict(d, 4, 0).get("Annots")), "5 0 R");
  EXPECT_EQ(object_text(d, {5, 0}), canonical("[7 0 R]"));
}

// A link object two pages list, directly or through one shared Annots
// array, changes on the page the edit names only: the other page keeps the
// link as it was.
TEST(Links, ChangingALinkAnotherPageListsChangesItOnThisPageOnly) {
  // In the first pair each page has its own array naming link 5; in the second both pages point at
  // array object 6. The link is shared either way, but the sharing sits at a different level.
  const char* lists[][2] = {{"[5 0 R]", "[5 0 R]"}, {"6 0 R", "6 0 R"}};
  for (const auto& [first, second] : lists) {
    pdf::CosDocument d = doc({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        std::string("<< /Type /Page /Parent 2 0 R /Annots ") + first + " >>",
        std::string("<< /Type /Page /Parent 2 0 R /Annots ") + second + " >>",
        "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /Dest [3 0 R /Fit] >>",
        "[5 0 R]",
    });
    const std::string before = object_text(d, {5, 0});
    ASSERT_TRUE(change_link_properties(d, 0, 0, LinkArea{20, 20, 40, 40},
                                       LinkPageTarget{1, LinkFit::Page}, std::nullopt))
        << first;
    EXPECT_EQ(object_text(d, {5, 0}), before) << first;
    EXPECT_EQ(annots_text(d, 4), canonical("[5 0 R]")) << first;
    // The edit puts a changed copy in page 3's list under a new object number. If it were still
    // object 5, the checks below would be reading the link that page 4 shows.
    const pdf::CosObjectId own = last_ref(d, 3);
    ASSERT_NE(own, (pdf::CosObjectId{5, 0})) << first;
    const pdf::CosDictionary changed = load_annotation_dict(d, own.number, own.generation);
    EXPECT_EQ(text(*changed.get("Rect")), canonical("[20.0 20.0 40.0 40.0]")) << first;
    EXPECT_EQ(text(*changed.get("Dest")), canonical("[4 0 R /Fit]")) << first;
    // The original link has no P entry; the copy gets one naming the page it now belongs to.
    EXPECT_EQ(text(*changed.get("P")), "3 0 R") << first;
  }
  // A link one page lists is changed where it is.
  pdf::CosDocument d = three_pages();
  ASSERT_TRUE(
      change_link_properties(d, 0, 0, LinkArea{20, 20, 40, 40}, std::nullopt, std::nullopt));
  const std::vector<pdf::CosObject> entries = page_annotation_refs(d, {3, 0});
  ASSERT_NE(entries.front().as_reference(), nullptr);
  EXPECT_EQ(*entries.front().as_reference(), (pdf::CosObjectId{6, 0}));
  EXPECT_EQ(text(*load_annotation_dict(d, 6, 0).get("Rect")), canonical("[20.0 20.0 40.0 40.0]"));
}

// A Hide action naming a link that went would keep it, with its address,
// in the saved file: it stops naming it, unless a page still lists it.
TEST(Links, WhatHidesARemovedLinkNamesItNoLonger) {
  // Page 3 lists the link 6 and the square 7, which hides 6 and the note 8
  // on entering; page 4 lists the link 9 and the widget 10, which hides 6
  // and 9; the widget's field 11 hides 9 too.
  const auto make = [] {
    // The "(unused)" string takes up number 5, which keeps the annotations at 6 to 10 and the
    // field at 11.
    return doc({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [11 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 7 0 R 8 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Annots [9 0 R 10 0 R] >>",
        "(unused)",
        "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (https://example.com/a) >> >>",
        "<< /Subtype /Square /Rect [0 0 9 9] /AA << /E << /S /Hide /T [6 0 R 8 0 R] >> >> >>",
        "<< /Subtype /Text /Rect [0 0 9 9] >>",
        "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI (https://example.com/b) >> >>",
        "<< /Subtype /Widget /Rect [0 0 9 9] /Parent 11 0 R /A << /S /Hide /T [6 0 R 9 0 R] >> >>",
        "<< /FT /Btn /T (b) /Kids [10 0 R] /AA << /K << /S /Hide /T 9 0 R >> >> >>",
    });
  };
  pdf::CosDocument one = make();
  ASSERT_TRUE(delete_link(one, 0, 0));
  EXPECT_EQ(text(*load_annotation_dict(one, 7, 0).get("AA")), canonical("<< /E << /S /Hide /T [8 0 R] >> >>"));
  // Widget 10 is on the other page, so the clean-up has to look at the whole document and not just
  // the page being edited.
  EXPECT_EQ(text(*load_annotation_dict(one, 10, 0).get("A")), canonical("<< /S /Hide /T [9 0 R] >>"));
  // With the page list and both Hide actions cleared, nothing leads to link 6 any more. One
  // reference left behind would keep it reachable.
  EXPECT_FALSE(pdf::reachable_object_set(one).value().contains(6));

  pdf::CosDocument second = make();
  EXPECT_EQ(remove_all_links(second, std::vector<std::uint64_t>{1}).value(), 1u);
  EXPECT_EQ(text(*load_annotation_dict(second, 10, 0).get("A")), canonical("<< /S /Hide /T [6 0 R] >>"));
  // Field 11 is on no page's list, yet its action is cleaned too. Its single reference becomes an
  // empty array, so the Hide action stays but names nothing.
  EXPECT_EQ(text(*load_annotation_dict(second, 11, 0).get("AA")), canonical("<< /K << /S /Hide /T [] >> >>"));
  EXPECT_FALSE(pdf::reachable_object_set(second).value().contains(9));

  // A link another page still lists stays named.
  pdf::CosDocument shared = doc({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>",
      "<< /Subtype /Link /Rect [0 0 9 9] >>",
      "<< /Subtype /Square /Rect [0 0 9 9] /A << /S /Hide /T 5 0 R >> >>",
  });
  ASSERT_TRUE(delete_link(shared, 0, 0));
  EXPECT_EQ(text(*load_annotation_dict(shared, 6, 0).get("A")), canonical("<< /S /Hide /T 5 0 R >>"));
}

// The same page object listed twice in Kids is pages 1 and 2, as readers
// show it: page 2's links are that object's, and removing them all counts
// each link once.
TEST(Links, APageTheTreeListsTwiceIsBothPages) {
  const auto twice = [] {
    return doc({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
        "<< /Subtype /Link /Rect [0 0 9 9] >>",
        "<< /Subtype /Square /Rect [0 0 9 9] >>",
    });
  };
  pdf::CosDocument second = twice();
  EXPECT_EQ(remove_all_links(second, std::vector<std::uint64_t>{1}).value(), 1u);
  EXPECT_EQ(annots_text(second, 3), canonical("[5 0 R]"));
  pdf::CosDocument all = twice();
  // One page object means one list, so the link counts once here, whereas two page objects sharing
  // an array count it twice.
  EXPECT_EQ(remove_all_links(all, std::nullopt).value(), 1u);
  EXPECT_EQ(annots_text(all, 3), canonical("[5 0 R]"));
  pdf::CosDocument one = twice();
  ASSERT_TRUE(delete_link(one, 1, 0));
  EXPECT_EQ(annots_text(one, 3), canonical("[5 0 R]"));
  // The square moved to index 0 when the link was deleted, so the new link lands at index 1.
  EXPECT_EQ(add_link(one, 1, {10, 10, 50, 30}, LinkWebTarget{"https://example.com"}, {}).value(), 1u);
  EXPECT_EQ(page_annotation_refs(one, {3, 0}).size(), 2u);
  // Web links found on both pages are that object's once; another area
  // asked for on page 2 is made.
  pdf::CosDocument web = twice();
  // Three areas are asked for, but both page indexes lead to object 3, and the first area of the
  // second request repeats the first request's area and address. Two links are made, giving four
  // entries with the two already there.
  const std::vector<WebLinkRequest> requests = {{{{10, 10, 50, 30}}, 0, "https://a.example"},
                                                {{{10, 10, 50, 30}, {60, 10, 90, 30}}, 1, "https://a.example"}};
  EXPECT_EQ(create_web_links(web, requests, {}).value(), 2u);
  EXPECT_EQ(page_annotation_refs(web, {3, 0}).size(), 4u);
}

TEST(WebLinks, ValidatesEverythingBeforeWritingAndGroupsByPage) {
  pdf::CosDocument d = three_pages();
  // Counting the table's objects catches a refused call that had already created some link
  // objects.
  const std::size_t before = pdf::table_object_numbers(d).size();
  // The first row has one good area before the bad one, and even the good one must not be written.
  // The last row is wrong twice, and the page is reported before the blank address.
  const struct {
    std::vector<WebLinkRequest> requests;
    const char* message;
  } refused[] = {
      {{{{{0, 0, 10, 10}, {0, 0, 10, 1}}, 2, "a.org"}}, "the link area is too small or too large"},
      {{{{{0, 0, 10, 10}}, 2, "   "}}, "type the web address first"},
      {{{{{0, 0, 10, 10}}, 9, "   "}}, "page 10 does not exist"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(create_web_links(d, c.requests, {}).error().text(), c.message);
  }
  EXPECT_EQ(pdf::table_object_numbers(d).size(), before);
  // A request without areas is not an error; it simply makes nothing.
  EXPECT_EQ(create_web_links(d, {{{}, 2, "a.org"}}, {}).value(), 0u);

  // The links must appear in the order of the requests and, within one, of its areas, which the
  // left edges 0, 20 and 40 check below.
  const std::vector<WebLinkRequest> requests = {
      {{{0, 0, 10, 10}, {20, 0, 30, 10}}, 2, "one.org"},
      {{{40, 0, 50, 10}}, 2, "two.org"},
  };
  ASSERT_EQ(create_web_links(d, requests, {}).value(), 3u);
  const auto entries = page_annotation_refs(d, {5, 0});
  ASSERT_EQ(entries.size(), 3u);
  const char* expected[] = {"(one.org)", "(one.org)", "(two.org)"};
  const char* lefts[] = {"0.0", "20.0", "40.0"};
  for (std::size_t i = 0; i < 3; ++i) {
    const pdf::CosDictionary link = load_annotation_dict(d, entries[i].as_reference()->number, 0);
    EXPECT_EQ(text(*link.get("A")->as_dictionary()->get("URI")), expected[i]);
    EXPECT_EQ(text((*link.get("Rect")->as_array())[0]), canonical(lefts[i]));
  }
}

// A tagged link two pages list, each in an Annots array of its own:
// removed from the first page, it stays on the second with its tag (the
// OBJR and its parent tree entry), whichever way it goes; removed there
// too, the tag goes. Judged by pikepdf on the saved file.
TEST(DeleteLink, ALinkAnotherPageListsKeepsItsTag) {
  TOLVANESK_REQUIRE_PROGRAM("python3");
  const base_testing::TempDir dir("link-two-pages");
  const std::filesystem::path script = dir.path() / "tags.py";
  // Prints "listed" or "-" for each page, then "OBJR" for each structure reference to a link or
  // "untagged" if there is none, then the parent tree keys whose value is a dictionary. Nums
  // alternates keys and values, hence the step of 2. The seen set stops the walk from looping
  // through indirect objects it has already visited.
  std::ofstream(script) << R"(import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
def link(a): return a.get('/Subtype') == '/Link'
pages = ['listed' if any(link(a) for a in p.obj.get('/Annots', [])) else '-' for p in pdf.pages]
named = []
seen = set()
def walk(e):
    if isinstance(e, pikepdf.Array):
        for k in e: walk(k)
    elif isinstance(e, pikepdf.Dictionary):
        if e.is_indirect:
            if e.objgen in seen: return
            seen.add(e.objgen)
        if e.get('/Type') == '/OBJR' and link(e.Obj): named.append('OBJR')
        if '/K' in e: walk(e.K)
walk(pdf.Root.StructTreeRoot.K)
nums = pdf.Root.StructTreeRoot.ParentTree.Nums
keys = [str(int(nums[i])) for i in range(0, len(nums), 2) if isinstance(nums[i + 1], pikepdf.Dictionary)]
print(' '.join(pages + (named or ['untagged']) + ['keys'] + keys))
)";
  const auto judged = [&](const pdf::CosDocument& d) {
    const auto saved = pdf::save_document(d, pdf::SaveOptions{});
    EXPECT_TRUE(saved);
    // An ASSERT cannot be used in a lambda that returns a value, so a failed save is recorded
    // above and an empty string is returned, which matches none of the expected lines.
    if (!saved) return std::string();
    const std::filesystem::path file = dir.path() / "out.pdf";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the script opens it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    const auto read = base_testing::run_command(
        "/usr/bin/python3 " + base_testing::shell_quote(script.string()) + " " + base_testing::shell_quote(file.string()),
        60, base_testing::ErrorOutput::discarded);
    return read.output;
  };
  // The tag is a loop of references: the link's StructParent 0 is a key in parent tree 8, which
  // leads to element 7, whose OBJR points back at link 5. Removing the tag has to clear both the
  // OBJR and the key.
  const auto tagged_link = [] {
    return doc({"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
                "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
                "<< /Type /Annot /Subtype /Link /Rect [0 0 9 9] /StructParent 0 "
                "/A << /S /URI /URI (https://example.org/) >> >>",
                "<< /Type /StructTreeRoot /K [7 0 R] /ParentTree 8 0 R /ParentTreeNextKey 1 >>",
                "<< /Type /StructElem /S /Link /P 6 0 R /Pg 3 0 R /K [<< /Type /OBJR /Obj 5 0 R >>] >>",
                "<< /Nums [0 7 0 R] >>"});
  };
  using Removal = std::function<bool(pdf::CosDocument&, std::uint64_t)>;
  const struct {
    const char* name;
    Removal removal;
  } cases[] = {
      {"one deletion", [](pdf::CosDocument& d, std::uint64_t page) { return delete_link(d, page, 0).has_value(); }},
      {"every link of the page", [](pdf::CosDocument& d, std::uint64_t page) {
         return remove_all_links(d, std::vector<std::uint64_t>{page}).has_value();
       }},
  };
  pdf::CosDocument untouched = tagged_link();
  // Checked before any removal, so that a later "untagged" can be put down to the removal and not
  // to a script that finds no tags.
  ASSERT_EQ(judged(untouched), "listed listed OBJR keys 0\n");
  for (const auto& c : cases) {
    pdf::CosDocument d = tagged_link();
    ASSERT_TRUE(c.removal(d, 0)) << c.name;
    // The tag stays although its element names page 3 in Pg, the very page the link was removed
    // from; what counts is that page 4 still lists the link.
    EXPECT_EQ(judged(d), "- listed OBJR keys 0\n") << c.name;
    ASSERT_TRUE(c.removal(d, 1)) << c.name;
    EXPECT_EQ(judged(d), "- - untagged keys\n") << c.name;
  }
  // A run of deletions, through one index.
  pdf::CosDocument d = tagged_link();
  // The same object serves both deletions, so what it knows about which pages list the link has to
  // follow the first one. If it still counted page 3, the second deletion would leave the tag
  // behind.
  AnnotationDeletions run(d);
  ASSERT_TRUE(run.delete_link(d, 0, 0));
  EXPECT_EQ(judged(d), "- listed OBJR keys 0\n");
  ASSERT_TRUE(run.delete_link(d, 1, 0));
  EXPECT_EQ(judged(d), "- - untagged keys\n");
}

}  // namespace
