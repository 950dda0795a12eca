// Importing bookmarks, bookmarks from headings, the initial view, and the
// errors' texts.
#include "organize/import_bookmarks.hpp"
#include "organize/initial_view.hpp"
#include "organize/outline.hpp"

#include "organize_fixtures.hpp"

#include "pdf/text_string.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

// Renders one outline level as text by calling itself for nested items: each title is followed by
// its /Count in parentheses if present, its children in square brackets if there are some, and a
// space. An item X with Count 1 and one child X1 comes out as "X(1)[X1 ] ", so the trailing spaces
// in the expected strings matter.
std::string titles(const CosDocument& d, CosObjectId node) {
  std::string out;
  for (const CosObjectId& child : outline_children_of(d, node)) {
    // Every item has to resolve to a dictionary with a string /Title, because neither pointer is
    // tested before use.
    const pdf::CosDictionary& dict = *pdf::get_object(d, child.number, child.generation)->as_dictionary();
    out += pdf::decode_text_string(dict.get("Title")->as_string()->bytes);
    if (const auto count = pdf::dict_get_integer(dict, "Count")) out += "(" + std::to_string(*count) + ")";
    const std::string inner = titles(d, child);
    if (!inner.empty()) out += "[" + inner + "]";
    out += " ";
  }
  return out;
}

// Needs a document that already has an outline root, since the optional is dereferenced directly.
std::string outline_of(const CosDocument& d) { return titles(d, *outline_root_id(d)); }

// Three pages take up objects 1 to 5 (catalog, page tree, pages 3 to 5), so the outline root
// becomes 6, A becomes 7 and B becomes 8. The references inside the bodies are written by hand and
// hold only while the bodies are pushed in this order.
std::vector<std::string> with_outline() {
  std::vector<std::string> bodies = flat_pages(3, "/Outlines 6 0 R");
  bodies.push_back("<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 2 >>");
  bodies.push_back("<< /Title (A) /Parent 6 0 R /Next 8 0 R >>");
  bodies.push_back("<< /Title (B) /Parent 6 0 R /Prev 7 0 R >>");
  return bodies;
}

OutlineItem item(std::string title, std::vector<OutlineItem> children = {}) {
  OutlineItem i;
  i.title = std::move(title);
  i.children = std::move(children);
  return i;
}

TEST(ImportBookmarks, PlacesAndWrites) {
  CosDocument d = doc(with_outline());
  OutlineItem x = item("X", {item("X1")});
  // An open item gets a positive /Count of its visible descendants, here 1 for X1.
  x.open = true;
  // Pages are zero-based, so 2 is the third page, object 5 in the expected /Dest.
  x.page = 2;
  x.view = BookmarkView{"XYZ", {std::nullopt, 700, std::nullopt}};
  // Black is the default outline colour, and the expected X has no /C entry, whereas the red of Y
  // is written as /C [1 0 0].
  x.colour = std::array<float, 3>{0, 0, 0};
  x.bold = true;
  x.italic = true;
  OutlineItem y = item("Y");
  y.page = 9;  // past the end: no destination, no error
  y.colour = std::array<float, 3>{1, 0, 0};
  // Position 5 lies beyond the two existing bookmarks, so the items are appended and the returned
  // path is that of the first one, {2}.
  auto path = import_bookmarks(d, {}, std::vector<OutlineItem>{x, y}, 5, false);
  ASSERT_TRUE(path) << path.error().text();
  EXPECT_EQ(*path, (BookmarkPath{2}));
  EXPECT_EQ(outline_of(d), "A B X(1)[X1 ] Y ");
  const CosObjectId written = find_bookmark(d, {2})->item;
  // /F 3 is italic (1) plus bold (2). X has a single child, so /First and /Last name the same
  // object; its number is looked up because it is assigned during the import.
  EXPECT_EQ(object_text(d, written.number),
            "<</Title (X)/Dest [5 0 R /XYZ null 700 null]/F 3/Count 1/First " + find_bookmark(d, {2, 0})->item.text() +
                "/Last " + find_bookmark(d, {2, 0})->item.text() + "/Parent 6 0 R/Prev 8 0 R/Next " +
                find_bookmark(d, {3})->item.text() + ">>");
  EXPECT_EQ(object_text(d, find_bookmark(d, {3})->item.number), "<</Title (Y)/C [1 0 0]/Parent 6 0 R/Prev " +
                                                                     written.text() + ">>");
  // Replacing the whole outline.
  auto replaced = import_bookmarks(d, {}, std::vector<OutlineItem>{item("Z")}, 0, true);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, (BookmarkPath{0}));
  EXPECT_EQ(outline_of(d), "Z ");
}

TEST(ImportBookmarks, Refusals) {
  OutlineItem fitr = item("r");
  fitr.view = BookmarkView{"FitR", {1, 2, 3, std::nullopt}};
  OutlineItem fit = item("f");
  fit.view = BookmarkView{"Fit", {1}};
  OutlineItem lower = item("h");
  lower.view = BookmarkView{"fith", {1}};
  OutlineItem nan = item("n");
  nan.view = BookmarkView{"FitH", {std::nan("")}};
  OutlineItem dark = item("c");
  dark.colour = std::array<float, 3>{0, 2, 0};
  OutlineItem deep = item("0");
  // Each pass wraps the previous chain in a new parent: one level to start with plus 32 passes
  // gives exactly 33, the deepest nesting accepted. The same chain placed under bookmark {0} would
  // reach level 34 and is refused.
  for (int i = 1; i < 33; ++i) deep = item(std::to_string(i), {deep});

  struct Case {
    BookmarkPath parent;
    std::vector<OutlineItem> items;
    bool replace;
    std::string refusal;  // empty: accepted
  };
  // The paths in the messages are relative to the imported list: fitr is the second child of the
  // first item, hence [0, 1]. The view cases cover a missing FitR value, a surplus value on Fit, a
  // name in the wrong case and a number that is not finite.
  const Case cases[] = {
      {{}, {}, false, "there are no bookmarks to add"},
      {{0}, {item("x")}, true, "replace applies to the whole outline: leave the parent out"},
      {{}, {item("a", {item("b"), fitr})}, false, "the bookmark at [0, 1] has a view that is not a known destination type with its values"},
      {{}, {fit}, false, "the bookmark at [0] has a view that is not a known destination type with its values"},
      {{}, {item("a"), lower}, false, "the bookmark at [1] has a view that is not a known destination type with its values"},
      {{}, {nan}, false, "the bookmark at [0] has a view that is not a known destination type with its values"},
      {{}, {dark}, false, "a bookmark's colour must be three numbers from 0 to 1"},
      {{}, {deep}, false, ""},
      {{0}, {deep}, false, "bookmarks may nest at most 33 levels deep"},
      {{5}, {item("x")}, false, "there is no bookmark at [5]"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case keeps an accepted import from changing the outline the next
    // case sees.
    CosDocument d = doc(with_outline());
    auto result = import_bookmarks(d, c.parent, c.items, 0, c.replace);
    // Success is mapped to an empty string, so one comparison covers both accepted and refused
    // cases.
    EXPECT_EQ(result ? std::string() : result.error().text(), c.refusal);
  }
  std::vector<OutlineItem> many(100001, item("m"));
  // The first item also has an invalid colour, which shows that the limit on the number of items
  // is reported ahead of faults in single items.
  many[0].colour = std::array<float, 3>{5, 5, 5};
  CosDocument d = doc(with_outline());
  EXPECT_EQ(import_bookmarks(d, {}, many, 0, false).error().text(), "at most 100000 bookmarks can be added at once");
}

TEST(BookmarksFromDocument, NestByLevel) {
  CosDocument d = doc(with_outline());
  // The third value is the zero-based page and the last is the heading level. Levels run 3, 4, 4,
  // 1, so the list starts deep and later rises above its first heading.
  const std::vector<BookmarkHeading> headings = {
      {std::nullopt, "one", 0, std::nullopt, 3}, {700, "two", 1, CosObjectId{7, 0}, 4},
      {std::nullopt, "three", 2, std::nullopt, 4}, {std::nullopt, "four", 0, std::nullopt, 1},
  };
  auto path = bookmarks_from_document(d, headings);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, (BookmarkPath{0}));
  // Nesting follows relative level: "two" and "three" (4) go under "one" (3), while "four" (1) has
  // no shallower heading before it and becomes a sibling of "one". They all hang under one new
  // "Untitled" item placed before A, whose count of 4 covers every open descendant.
  EXPECT_EQ(outline_of(d), "Untitled(4)[one(2)[two three ] four ] A B ");
  EXPECT_TRUE(object_text(d, find_bookmark(d, {0, 0, 0})->item.number)
                  .starts_with("<</Title (two)/Dest [4 0 R /XYZ null 700 null]/SE 7 0 R/Parent"));
  EXPECT_EQ(bookmarks_from_document(d, {}).error().text(), "this document has no tagged headings to make bookmarks from");
  const std::vector<BookmarkHeading> past = {{std::nullopt, "x", 3, std::nullopt, 1}};
  EXPECT_EQ(bookmarks_from_document(d, past).error().text(), "page 4 does not exist");
}

TEST(InitialView, ReadWhatTheCatalogSays) {
  struct Case {
    const char* catalog;
    OpenView::Kind view;
    double zoom;
    std::uint64_t page;
  };
  using K = OpenView::Kind;
  // An XYZ factor of 1 reads as actual size, 1.5 as 150 percent, and 0 as no stated zoom. The page
  // survives even when the fit is not one the view can express, as with FitR. A page given as an
  // integer is kept unchecked: 7 is returned for a three-page document.
  const Case cases[] = {
      {"/OpenAction [4 0 R /XYZ null null 1]", K::ActualSize, 0, 1},
      {"/OpenAction [4 0 R /XYZ null null 1.5]", K::Zoom, 150, 1},
      {"/OpenAction [4 0 R /XYZ null null 0]", K::Unspecified, 0, 1},
      {"/OpenAction [5 0 R /FitR 0 0 1 1]", K::Unspecified, 0, 2},
      {"/OpenAction << /S /JavaScript /JS (x) >>", K::Unspecified, 0, 0},
      {"/OpenAction << /S /GoTo /D (n) >> /Dests << /n [5 0 R /FitBH 3] >>", K::FitVisible, 0, 2},
      {"/OpenAction [7 /Fit]", K::FitPage, 0, 7},
  };
  for (const Case& c : cases) {
    const InitialView v = read_initial_view(doc(flat_pages(3, c.catalog)));
    EXPECT_EQ(v.open_view.kind, c.view) << c.catalog;
    EXPECT_EQ(v.open_view.zoom_percent, c.zoom) << c.catalog;
    EXPECT_EQ(v.open_page, c.page) << c.catalog;
  }
  const InitialView v = read_initial_view(doc(flat_pages(
      1, "/PageMode /FullScreen /PageLayout /TwoPageRight /Lang (pt-BR) /ViewerPreferences << /NonFullScreenPageMode "
         "/UseThumbs /FitWindow true /CenterWindow 1 /Direction /R2L >>")));
  EXPECT_TRUE(v.full_screen);
  // Full screen is reported through its own flag, so the page mode stays None.
  EXPECT_EQ(v.page_mode, PageMode::None);
  EXPECT_EQ(v.non_full_screen_mode, PageMode::Thumbnails);
  EXPECT_EQ(v.page_layout, PageLayout::TwoPageRight);
  EXPECT_EQ(v.lang, "pt-BR");
  EXPECT_TRUE(v.fit_window);
  // /CenterWindow holds the integer 1, and only a boolean counts as true.
  EXPECT_FALSE(v.center_window);
  EXPECT_TRUE(v.right_to_left);
  EXPECT_EQ(read_initial_view(doc({"<< /Type /Catalog >>"})), InitialView{});
}

TEST(InitialView, WriteTheRecord) {
  using K = OpenView::Kind;
  // Reads the view, applies the change, writes it back and returns the serialised catalog (object
  // 1), or the error text if the write is refused.
  const auto catalog_after = [](const std::string& catalog, const std::function<void(InitialView&)>& change) {
    CosDocument d = doc(flat_pages(3, catalog));
    InitialView v = read_initial_view(d);
    change(v);
    auto set = set_initial_view(d, v);
    return set ? object_text(d, 1) : set.error().text();
  };
  // Left without its closing brackets so that each expectation can append the entries it needs.
  const std::string plain = "<</Type /Catalog/Pages 2 0 R";
  // What was read goes back untouched.
  for (const char* open : {"/OpenAction (n) /Dests << /n [3 0 R /Fit] >>", "/OpenAction << /S /GoTo /D [4 0 R /Fit] >>",
                           "/OpenAction [4 0 R /XYZ 1 2 3]"}) {
    // These actions hold details the view does not carry, such as a destination name or XYZ
    // coordinates, so an unchanged view must leave the entry as it is instead of rebuilding it.
    CosDocument d = doc(flat_pages(3, open));
    const std::string before = object_text(d, 1);
    ASSERT_TRUE(set_initial_view(d, read_initial_view(d)));
    EXPECT_EQ(object_text(d, 1), before) << open;
  }
  EXPECT_EQ(catalog_after("/OpenAction << /S /JavaScript /JS (x) >>", [](InitialView&) {}),
            plain + "/OpenAction <</S /JavaScript/JS (x)>>>>");
  EXPECT_EQ(catalog_after("/OpenAction << /S /JavaScript /JS (x) >>",
                          [](InitialView& v) {
                            // Once the view differs from what was read, the script action is
                            // replaced by an explicit destination; page 2 is object 5.
                            v.open_view = {K::FitPage, 0};
                            v.open_page = 2;
                          }),
            plain + "/OpenAction [5 0 R /Fit]>>");
  // The percentage is divided by 100 and kept between 0.01 and 64: 10000 would give 100 and is
  // lowered to 64, and 0.5 would give 0.005 and is raised to 0.01.
  const std::pair<double, const char*> zooms[] = {{10000, "64"}, {0.5, "0.01"}, {100, "1"}};
  for (const auto& [percent, zoom] : zooms) {
    EXPECT_EQ(catalog_after("", [p = percent](InitialView& v) { v.open_view = {K::Zoom, p}; }),
              plain + "/OpenAction [3 0 R /XYZ null null " + zoom + "]>>");
  }
  // A preference set to false is removed, not written as false; the dictionary stays because it
  // still holds another entry. The language is trimmed of surrounding spaces.
  EXPECT_EQ(catalog_after("/PageMode /FullScreen /ViewerPreferences << /NonFullScreenPageMode /UseThumbs /FitWindow true >>",
                          [](InitialView& v) {
                            v.fit_window = false;
                            v.lang = "  en  ";
                            v.page_layout = PageLayout::OneColumn;
                          }),
            plain + "/PageMode /FullScreen/ViewerPreferences <</NonFullScreenPageMode /UseThumbs>>/PageLayout /OneColumn/Lang (en)>>");
  // Here /FitWindow was the only preference, so the whole dictionary goes, and a language of
  // nothing but spaces removes /Lang.
  EXPECT_EQ(catalog_after("/ViewerPreferences << /FitWindow true >> /Lang (x) /PageMode /UseOC",
                          [](InitialView& v) {
                            v.fit_window = false;
                            v.lang = " ";
                            v.page_mode = PageMode::Attachments;
                          }),
            plain + "/PageMode /UseAttachments>>");
  // Reading tolerates the page index 7, but writing checks it against the three pages even though
  // nothing was changed.
  EXPECT_EQ(catalog_after("/OpenAction [7 /Fit]", [](InitialView&) {}), "page 8 does not exist");
  CosDocument none = doc({"<< /Type /Catalog >>"});
  EXPECT_EQ(set_initial_view(none, {}).error().text(), "the document has no page tree");
}

TEST(OrganizeErrors, Texts) {
  EXPECT_EQ(OrganizeError::page_not_found(4).text(), "page 5 does not exist");
  // The text shows the index plus one, except at the largest value, where adding one would wrap
  // round to 0.
  EXPECT_EQ(OrganizeError::page_not_found(std::numeric_limits<std::uint64_t>::max()).text(),
            "page 18446744073709551615 does not exist");
  EXPECT_EQ(OutlineError::from_organize(OrganizeError::no_page_tree()).text(), "the document has no page tree");
  EXPECT_EQ(OutlineError::no_bookmark_at({0, 2}).text(), "there is no bookmark at [0, 2]");
  // An outline error without a counterpart of its own is carried over as its message, while one
  // that wraps an organize or PDF error is unwrapped to an error equal to the original.
  EXPECT_EQ(outline_error_to_organize(OutlineError::of(OutlineErrorKind::EmptyTitle)),
            OrganizeError::with_message("the title must not be empty"));
  EXPECT_EQ(outline_error_to_organize(OutlineError::from_organize(OrganizeError::last_page())), OrganizeError::last_page());
  const pdf::PdfError missing = pdf::PdfError::not_a_dictionary({3, 0});
  EXPECT_EQ(outline_error_to_organize(OutlineError::from_pdf(missing)), OrganizeError::from_pdf(missing));
  EXPECT_EQ(OutlineError::too_deep().text(), "bookmarks may nest at most 33 levels deep");
}

}  // namespace
