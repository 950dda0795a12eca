#include "organize/delete_pages.hpp"

#include "organize/page_labels.hpp"
#include "organize/page_tree.hpp"

#include "organize_fixtures.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace {

using namespace organize_test;
using namespace varnosta::organize;
namespace pdf = varnosta::pdf;

// Pages A to E are objects 3 to 7; everything that can point at a page
// points at B (4) or C (5) somewhere.
std::vector<std::string> cross_linked() {
  return {
      "<< /Type /Catalog /Pages 2 0 R /Dests << /old [5 0 R /Fit] /stay [6 0 R /Fit] >> /Names << "
      "/Dests 18 0 R >> "
      "/OpenAction [4 0 R /Fit] /AcroForm << /Fields [8 0 R 11 0 R] >> /Outlines 12 0 R "
      "/PageLabels << /Nums [0 << /S /D >> 3 << /S /R >>] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>",
      /* 3 A */ "<< /Type /Page /Parent 2 0 R /Annots [17 0 R 19 0 R 20 0 R] >>",
      /* 4 B */ "<< /Type /Page /Parent 2 0 R /Annots [9 0 R 11 0 R] >>",
      /* 5 C */ "<< /Type /Page /Parent 2 0 R /Annots [10 0 R] >>",
      /* 6 D */ "<< /Type /Page /Parent 2 0 R >>",
      /* 7 E */ "<< /Type /Page /Parent 2 0 R >>",
      /* 8 */ "<< /FT /Tx /T (f1) /Kids [9 0 R 10 0 R] >>",
      /* 9 */ "<< /Subtype /Widget /Parent 8 0 R /Rect [0 0 1 1] >>",
      /* 10 */ "<< /Subtype /Widget /Parent 8 0 R /Rect [0 0 1 1] >>",
      /* 11 */ "<< /FT /Tx /T (f2) /Subtype /Widget /Rect [0 0 1 1] >>",
      /* 12 */ "<< /Type /Outlines /First 13 0 R /Last 16 0 R /Count 4 >>",
      /* 13 */ "<< /Title (to B) /Parent 12 0 R /Next 14 0 R /Dest [4 0 R /Fit] >>",
      /* 14 */ "<< /Title (named) /Parent 12 0 R /Prev 13 0 R /Next 15 0 R /Dest (gone) >>",
      /* 15 */ "<< /Title (to A) /Parent 12 0 R /Prev 14 0 R /Next 16 0 R /Dest [3 0 R /Fit] >>",
      /* 16 */
      "<< /Title (action) /Parent 12 0 R /Prev 15 0 R /A << /S /GoTo /D [5 0 R /Fit] >> >>",
      /* 17 */ "<< /Subtype /Link /Rect [0 0 1 1] /Dest (gone) >>",
      /* 18 */ "<< /Names [(gone) [4 0 R /Fit] (kept) [3 0 R /Fit] (odd)] >>",
      /* 19 */ "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /GoTo /D /old >> >>",
      /* 20 */
      "<< /FT /Btn /Ff 65536 /T (go) /Subtype /Widget /Rect [0 0 1 1] /A << /S /GoTo /D [5 0 R "
      "/Fit] >> >>",
  };
}

TEST(DeletePages, CleansEverythingThatPointedAtThem) {
  CosDocument d = doc(cross_linked());
  ASSERT_TRUE(delete_pages(d, Pages{2, 1}));
  EXPECT_EQ(object_text(d, 2), "<</Type /Pages/Kids [3 0 R 6 0 R 7 0 R]/Count 3>>");
  const std::string catalog = object_text(d, 1);
  EXPECT_NE(catalog.find("/Dests <</stay [6 0 R /Fit]>>"), std::string::npos) << catalog;
  EXPECT_NE(catalog.find("/AcroForm <</Fields []>>"), std::string::npos) << catalog;
  EXPECT_EQ(catalog.find("OpenAction"), std::string::npos) << catalog;
  EXPECT_EQ(object_text(d, 8), "<</FT /Tx/T (f1)/Kids []>>");
  EXPECT_EQ(object_text(d, 18), "<</Names [(kept) [3 0 R /Fit] (odd)]>>");
  // Bookmarks and links stay; only their dead targets go.
  EXPECT_EQ(object_text(d, 13), "<</Title (to B)/Parent 12 0 R/Next 14 0 R>>");
  EXPECT_EQ(object_text(d, 14), "<</Title (named)/Parent 12 0 R/Prev 13 0 R/Next 15 0 R>>");
  EXPECT_EQ(object_text(d, 15), "<</Title (to A)/Parent 12 0 R/Prev 14 0 R/Next 16 0 R/Dest [3 0 R /Fit]>>");
  EXPECT_EQ(object_text(d, 16), "<</Title (action)/Parent 12 0 R/Prev 15 0 R>>");
  EXPECT_EQ(object_text(d, 17), "<</Subtype /Link/Rect [0 0 1 1]>>");
  EXPECT_EQ(object_text(d, 19), "<</Subtype /Link/Rect [0 0 1 1]>>");
  // A push button on a kept page loses its jump to a deleted page.
  EXPECT_EQ(object_text(d, 20), "<</FT /Btn/Ff 65536/T (go)/Subtype /Widget/Rect [0 0 1 1]>>");
  // The Roman range moves from page 3 to page 1; the pages are freed.
  auto labels = read_page_labels(d);
  ASSERT_TRUE(labels);
  ASSERT_EQ(labels->size(), 2u);
  EXPECT_EQ((*labels)[1].start, 1u);
  EXPECT_TRUE(pdf::get_object(d, 4, 0)->is_null());
  EXPECT_TRUE(pdf::get_object(d, 5, 0)->is_null());
}

TEST(DeletePages, LabelShifts) {
  struct Case {
    Pages deleted;
    std::vector<std::uint64_t> starts;
  };
  const Case cases[] = {{{1, 2}, {0, 1}}, {{0, 1, 2}, {0}}, {{4}, {0, 3}}};
  for (const Case& c : cases) {
    CosDocument d = doc(flat_pages(5, "/PageLabels << /Nums [0 << /S /D >> 3 << /S /R >>] >>"));
    ASSERT_TRUE(delete_pages(d, c.deleted));
    std::vector<std::uint64_t> starts;
    const auto labels = read_page_labels(d);
    for (const PageLabelRange& r : *labels) starts.push_back(r.start);
    EXPECT_EQ(starts, c.starts);
    if (c.starts.size() == 1) {
      EXPECT_EQ((*read_page_labels(d))[0].style, PageLabelStyle::UpperRoman);
    }
  }
}

TEST(DeletePages, EdgeCases) {
  // Nothing deleted: the tree is written flat, nothing else changes.
  CosDocument nested = doc({"<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /r >>] >> >>",
                            "<< /Type /Pages /Kids [3 0 R] >>", "<< /Type /Pages /Kids [4 0 R] >>", "<< /Type /Page >>"});
  ASSERT_TRUE(delete_pages(nested, {}));
  EXPECT_EQ(object_text(nested, 2), "<</Type /Pages/Kids [4 0 R]/Count 1>>");
  EXPECT_EQ(object_text(nested, 1), "<</Type /Catalog/Pages 2 0 R/PageLabels <</Nums [0 <</S /r>>]>>>>");
  EXPECT_FALSE(pdf::get_object(nested, 3, 0)->is_null());

  CosDocument twice = doc(flat_pages(3));
  ASSERT_TRUE(delete_pages(twice, Pages{2, 2}));
  EXPECT_EQ(*page_count(twice), 2u);

  CosDocument all = doc(flat_pages(2));
  EXPECT_EQ(delete_pages(all, Pages{0, 1}).error().text(), "a document must keep at least one page");
  EXPECT_EQ(delete_pages(all, Pages{2}).error().text(), "page 3 does not exist");

  // An open action that is a script stays; one through a reference to a
  // GoTo goes.
  CosDocument script = doc(flat_pages(2, "/OpenAction << /S /JavaScript /JS (x) /D [3 0 R] >>"));
  ASSERT_TRUE(delete_pages(script, Pages{0}));
  EXPECT_NE(object_text(script, 1).find("/OpenAction"), std::string::npos);
  CosDocument go_to = doc([] {
    auto b = flat_pages(2, "/OpenAction 5 0 R");
    b.push_back("<< /S /GoTo /D [3 0 R /Fit] >>");
    return b;
  }());
  ASSERT_TRUE(delete_pages(go_to, Pages{0}));
  EXPECT_EQ(object_text(go_to, 1).find("/OpenAction"), std::string::npos);

  // A field whose only widget goes leaves its parent's Kids.
  CosDocument fields = doc({"<< /Type /Catalog /Pages 2 0 R /AcroForm 7 0 R >>",
                            "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", "<< /Type /Page /Annots [6 0 R] >>",
                            "<< /Type /Page >>", "<< /T (parent) /Kids [6 0 R] >>",
                            "<< /T (child) /FT /Tx /Parent 5 0 R /Subtype /Widget /Rect [0 0 1 1] >>",
                            "<< /Fields [5 0 R 8 0 R] >>", "<< /T (other) >>"});
  ASSERT_TRUE(delete_pages(fields, Pages{0}));
  EXPECT_EQ(object_text(fields, 5), "<</T (parent)/Kids []>>");
  EXPECT_EQ(object_text(fields, 7), "<</Fields [8 0 R]>>");

  // An outline root written directly in the catalog: its bookmarks lose
  // their jumps to deleted pages too.
  CosDocument direct = doc([] {
    auto b = flat_pages(2, "/Outlines << /First 5 0 R /Last 5 0 R /Count 2 >>");
    b.push_back("<< /Title (to B) /First 6 0 R /Last 6 0 R /Count 1 /Dest [4 0 R /Fit] >>");
    b.push_back("<< /Title (under, to B) /Parent 5 0 R /A << /S /GoTo /D [4 0 R /Fit] >> >>");
    return b;
  }());
  ASSERT_TRUE(delete_pages(direct, Pages{1}));
  EXPECT_EQ(object_text(direct, 5), "<</Title (to B)/First 6 0 R/Last 6 0 R/Count 1>>");
  EXPECT_EQ(object_text(direct, 6), "<</Title (under, to B)/Parent 5 0 R>>");
}

// A widget that a kept page lists too stays in its field and the form: the
// pages share one Annots array, or each lists the same widget.
TEST(DeletePages, WidgetsAKeptPageStillShowsKeepTheirField) {
  const std::string annots[] = {"/Annots 6 0 R", "/Annots [7 0 R]"};
  for (const std::string& listed : annots) {
    CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 8 0 R] >> >>",
                         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                         "<< /Type /Page /Parent 2 0 R " + listed + " >>",
                         "<< /Type /Page /Parent 2 0 R " + listed + " >>",
                         "<< /FT /Tx /T (shared) /Kids [7 0 R] >>", "[7 0 R]",
                         "<< /Subtype /Widget /Parent 5 0 R /Rect [0 0 1 1] >>",
                         "<< /FT /Tx /T (alone) /Subtype /Widget /Rect [0 0 1 1] >>"});
    ASSERT_TRUE(delete_pages(d, Pages{0})) << listed;
    EXPECT_EQ(object_text(d, 5), "<</FT /Tx/T (shared)/Kids [7 0 R]>>") << listed;
    EXPECT_NE(object_text(d, 1).find("/Fields [5 0 R 8 0 R]"), std::string::npos) << listed;
  }
}

// Pages A, B and C (3 to 5) are tagged and hold beads of two threads; an
// element (16) runs from B onto C, another (17) marks nothing, thread 18
// has its one bead on B.
std::vector<std::string> tagged_and_threaded() {
  return {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /Threads [12 0 R 18 0 R] >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      /* 3 A */ "<< /Type /Page /Parent 2 0 R /StructParents 0 /B [13 0 R] >>",
      /* 4 B */
      "<< /Type /Page /Parent 2 0 R /StructParents 1 /Annots [11 0 R] /B [14 0 R 19 0 R] >>",
      /* 5 C */ "<< /Type /Page /Parent 2 0 R /StructParents 2 /B [15 0 R] >>",
      /* 6 */ "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 10 0 R /ParentTreeNextKey 4 >>",
      /* 7 */ "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R 9 0 R 16 0 R 17 0 R] >>",
      /* 8 */ "<< /Type /StructElem /S /P /P 7 0 R /Pg 3 0 R /K 0 >>",
      /* 9 */
      "<< /Type /StructElem /S /P /P 7 0 R /Pg 4 0 R /K [0 << /Type /OBJR /Obj 11 0 R >>] >>",
      /* 10 */ "<< /Nums [0 [8 0 R] 1 [9 0 R 16 0 R] 2 [16 0 R] 3 9 0 R] >>",
      /* 11 */ "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] /StructParent 3 >>",
      /* 12 */ "<< /Type /Thread /F 13 0 R >>",
      /* 13 */ "<< /Type /Bead /T 12 0 R /N 14 0 R /V 15 0 R /P 3 0 R >>",
      /* 14 */ "<< /Type /Bead /N 15 0 R /V 13 0 R /P 4 0 R >>",
      /* 15 */ "<< /Type /Bead /N 13 0 R /V 14 0 R /P 5 0 R >>",
      /* 16 */
      "<< /Type /StructElem /S /Table /P 7 0 R /Pg 4 0 R /K [1 << /Type /MCR /Pg 5 0 R /MCID 1 >>] "
      ">>",
      /* 17 */ "<< /Type /StructElem /S /Figure /P 7 0 R >>",
      /* 18 */ "<< /Type /Thread /F 19 0 R >>",
      /* 19 */ "<< /Type /Bead /T 18 0 R /N 19 0 R /V 19 0 R /P 4 0 R >>",
  };
}

// The tags and article beads of deleted pages go with them: no element,
// parent tree entry or bead is left naming a page that is gone.
TEST(DeletePages, TagsAndArticleBeadsOfDeletedPagesGo) {
  struct Case {
    Pages deleted;
    std::vector<std::pair<std::uint32_t, std::string>> objects;
    std::string threads;
  };
  const Case cases[] = {
      {{1},
       {{7, "<</Type /StructElem/S /Document/P 6 0 R/K [8 0 R 16 0 R 17 0 R]>>"},
        {16, "<</Type /StructElem/S /Table/P 7 0 R/K [<</Type /MCR/Pg 5 0 R/MCID 1>>]>>"},
        {17, "<</Type /StructElem/S /Figure/P 7 0 R>>"},
        {10, "<</Nums [0 [8 0 R] 2 [16 0 R]]>>"},
        {12, "<</Type /Thread/F 13 0 R>>"},
        {13, "<</Type /Bead/T 12 0 R/N 15 0 R/V 15 0 R/P 3 0 R>>"},
        {15, "<</Type /Bead/N 13 0 R/V 13 0 R/P 5 0 R>>"}},
       "/Threads [12 0 R]"},
      {{0},
       {{7, "<</Type /StructElem/S /Document/P 6 0 R/K [9 0 R 16 0 R 17 0 R]>>"},
        {9, "<</Type /StructElem/S /P/P 7 0 R/Pg 4 0 R/K [0 <</Type /OBJR/Obj 11 0 R>>]>>"},
        {10, "<</Nums [1 [9 0 R 16 0 R] 2 [16 0 R] 3 9 0 R]>>"},
        {12, "<</Type /Thread/F 14 0 R>>"},
        {14, "<</Type /Bead/N 15 0 R/V 15 0 R/P 4 0 R/T 12 0 R>>"}},
       "/Threads [12 0 R 18 0 R]"},
  };
  for (const Case& c : cases) {
    CosDocument d = doc(tagged_and_threaded());
    ASSERT_TRUE(delete_pages(d, c.deleted));
    for (const auto& [number, expected] : c.objects)
      EXPECT_EQ(object_text(d, number), expected) << c.deleted[0];
    EXPECT_NE(object_text(d, 1).find(c.threads), std::string::npos) << object_text(d, 1);
  }
}

}  // namespace

// An action further down a Next chain that jumps to a deleted page leaves
// the chain, the actions after it take its place, and the rest stays.
TEST(DeletePages, GoToActionsDownANextChainGo) {
  CosDocument d = doc({
      "<< /Type /Catalog /Pages 2 0 R /OpenAction << /S /Named /N /FirstPage /Next 7 0 R >> "
      "/Outlines 8 0 R /AcroForm << /Fields [10 0 R 12 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      /* 3 */
      "<< /Type /Page /Parent 2 0 R /AA 11 0 R /Annots [5 0 R 10 0 R 13 0 R "
      "<< /Subtype /Link /Rect [0 0 1 1] /Dest [4 0 R /Fit] /AA << /E << /S /GoTo /D [4 0 R /Fit] "
      ">> >> >> << /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (z) /Next << /S /GoTo /D "
      "[4 0 R /Fit] >> >> >>] >>",
      /* 4 */ "<< /Type /Page /Parent 2 0 R >>",
      /* 5 */
      "<< /Subtype /Link /Rect [0 0 1 1] /A << /S /URI /URI (u) "
      "/Next [<< /S /GoTo /D [4 0 R /Fit] >> 6 0 R << /S /GoTo /D [3 0 R /Fit] >>] >> >>",
      /* 6 */ "<< /S /GoTo /D [4 0 R /Fit] /Next << /S /Named /N /NextPage >> >>",
      /* 7 */ "<< /S /URI /URI (v) /Next << /S /GoTo /D [4 0 R /Fit] >> >>",
      /* 8 */ "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
      /* 9 */
      "<< /Title (kept) /Parent 8 0 R /A << /S /URI /URI (w) /Next << /S /GoTo /D [3 0 R /Fit] >> "
      ">> >>",
      /* 10 */
      "<< /Subtype /Widget /Rect [0 0 1 1] /AA << /U << /S /GoTo /D [4 0 R /Fit] >> "
      "/D << /S /URI /URI (x) /Next << /S /GoTo /D [4 0 R /Fit] >> >> >> >>",
      /* 11 */
      "<< /O << /S /GoTo /D [4 0 R /Fit] >> /C << /S /GoTo /D [4 0 R /Fit] /Next [6 0 R << /S "
      "/Named /N /LastPage /Next << /S /URI /URI (y) >> >> << /S /URI /URI (q) >>] >> >>",
      /* 12 */ "<< /FT /Tx /T (f) /Kids [13 0 R] /AA << /K << /S /GoTo /D [4 0 R /Fit] >> >> >>",
      /* 13 */ "<< /Subtype /Widget /Parent 12 0 R /Rect [0 0 1 1] >>",
  });
  ASSERT_TRUE(delete_pages(d, Pages{1}));
  EXPECT_EQ(object_text(d, 5),
            "<</Subtype /Link/Rect [0 0 1 1]/A <</S /URI/URI (u)"
            "/Next [<</S /Named/N /NextPage>> <</S /GoTo/D [3 0 R /Fit]>>]>>>>");
  EXPECT_EQ(object_text(d, 7), "<</S /URI/URI (v)>>");
  const std::string catalog = object_text(d, 1);
  EXPECT_NE(catalog.find("/OpenAction <</S /Named/N /FirstPage/Next 7 0 R>>"), std::string::npos)
      << catalog;
  EXPECT_EQ(
      object_text(d, 9),
      "<</Title (kept)/Parent 8 0 R/A <</S /URI/URI (w)/Next <</S /GoTo/D [3 0 R /Fit]>>>>>>");
  // Actions on events, a widget's and a page's, lose them too.
  EXPECT_EQ(object_text(d, 10),
            "<</Subtype /Widget/Rect [0 0 1 1]/AA <</D <</S /URI/URI (x)>>>>>>");
  // An event whose chain keeps more than one action runs them from the
  // first kept one, in their order.
  EXPECT_EQ(object_text(d, 11),
            "<</C <</S /Named/N /NextPage/Next [<</S /Named/N /LastPage/Next <</S /URI/URI (y)>>>> "
            "<</S /URI/URI (q)>>]>>>>");
  // A field apart from its widget loses its own.
  EXPECT_EQ(object_text(d, 12), "<</FT /Tx/T (f)/Kids [13 0 R]>>");
  // Annotations held in the page's Annots itself lose theirs as well.
  const std::string page = object_text(d, 3);
  EXPECT_NE(page.find("/Annots [5 0 R 10 0 R 13 0 R <</Subtype /Link/Rect [0 0 1 1]>> "
                      "<</Subtype /Link/Rect [0 0 1 1]/A <</S /URI/URI (z)>>>>]"),
            std::string::npos)
      << page;
  // pikepdf finds nothing the file keeps naming a page it no longer has.
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0,
                    "python3-pikepdf");
  auto saved = pdf::save_document(d, {});
  ASSERT_TRUE(saved);
  const base_testing::TempDir dir;
  std::ofstream(dir / "kept.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->data()),
             static_cast<std::streamsize>(saved->size()));
  EXPECT_EQ(base_testing::run_command(
                "/usr/bin/python3 " +
                base_testing::shell_quote(std::string(TOLVANESK_SOURCE_DIR) +
                                          "/libs/organize/tests/heavy/pages_named.py") +
                " " + base_testing::shell_quote((dir / "kept.pdf").string()))
                .output,
            "beads 0\nbookmarks 0\njumps 0\nnames 0\nopen 0\ntags 0\nwidgets 0\n");
}

// The packet's page count follows the deletion; a packet that states none
// is left as it is.
TEST(DeletePages, PacketPageCountFollows) {
  const std::string counted =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:xmpTPg=\"http://ns.adobe.com/xap/1.0/t/pg/\">"
      "<xmpTPg:NPages>3</xmpTPg:NPages></rdf:Description></rdf:RDF></x:xmpmeta>";
  const std::string uncounted =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>";
  for (const bool states_count : {true, false}) {
    const std::string& packet = states_count ? counted : uncounted;
    auto bodies = flat_pages(3, "/Metadata 6 0 R");
    bodies.push_back("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(packet.size()) +
                     " >>\nstream\n" + packet + "\nendstream");
    CosDocument d = doc(bodies);
    ASSERT_TRUE(delete_pages(d, Pages{0}));
    const auto stream = pdf::get_object(d, 6, 0);
    auto bytes = pdf::decode_stream(*stream->as_stream(), 1 << 20);
    ASSERT_TRUE(bytes);
    std::string text(bytes->begin(), bytes->end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (states_count) {
      EXPECT_NE(text.find("<xmpTPg:NPages>2</xmpTPg:NPages>"), std::string::npos) << text;
      EXPECT_EQ(text.find(">3<"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, uncounted);
    }
  }
}

// The calculation order loses the fields the deletion removed (a field and
// its parent left with no kids), whether the form is direct or not.
TEST(DeletePages, CalculationOrderLosesRemovedFields) {
  const std::string form = "<< /Fields [5 0 R 8 0 R] /CO [6 0 R 8 0 R 5 0 R 9 0 R] >>";
  for (const bool direct : {true, false}) {
    CosDocument d =
        doc({"<< /Type /Catalog /Pages 2 0 R /AcroForm " + (direct ? form : "7 0 R") + " >>",
             "<< /Type /Pages /Kids [3 0 R 4 0 R] >>", "<< /Type /Page /Annots [6 0 R] >>",
             "<< /Type /Page /Annots [9 0 R] >>", "<< /T (parent) /Kids [6 0 R] >>",
             "<< /T (child) /FT /Tx /Parent 5 0 R /Subtype /Widget /Rect [0 0 1 1] >>",
             direct ? "<< >>" : form, "<< /T (other) /Kids [9 0 R] >>",
             "<< /FT /Tx /Parent 8 0 R /Subtype /Widget /Rect [0 0 1 1] >>"});
    ASSERT_TRUE(delete_pages(d, Pages{0}));
    const std::string written = object_text(d, direct ? 1 : 7);
    EXPECT_NE(written.find("/Fields [8 0 R]"), std::string::npos) << written;
    EXPECT_NE(written.find("/CO [8 0 R 9 0 R]"), std::string::npos) << written;
  }
}

// The ID tree names no element that left the structure tree, whether its
// root is direct or a node reached by reference.
TEST(DeletePages, IdTreeLosesRemovedElements) {
  for (const bool direct : {true, false}) {
    auto bodies = tagged_and_threaded();
    const std::string names = "/Names [(p1) 8 0 R (p2) 9 0 R (t) 16 0 R]";
    bodies[5] =
        "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 10 0 R /ParentTreeNextKey 4 /IDTree " +
        (direct ? "<< " + names + " >>" : std::string("20 0 R")) + " >>";
    bodies.push_back("<< /Kids [21 0 R] >>");
    bodies.push_back("<< " + names + " /Limits [(p1) (t)] >>");
    CosDocument d = doc(bodies);
    ASSERT_TRUE(delete_pages(d, Pages{1}));
    const std::string written = object_text(d, direct ? 6 : 21);
    EXPECT_NE(written.find("/Names [(p1) 8 0 R (t) 16 0 R]"), std::string::npos) << written;
  }
}

namespace {

// The layers that only deleted pages used, through their resources, a
// picture or an annotation, leave the list of layers and every
// configuration; those that a kept page's content, annotation or
// membership dictionary names stay, and so does a layer that nothing used
// before.
TEST(DeletePages, LayersOnlyDeletedPagesUsedLeaveTheLayerList) {
  for (const bool direct : {true, false}) {
    const std::string properties =
        "<< /OCGs [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] /D << /Order [10 0 R [11 0 R 12 0 R] "
        "(label) [13 0 R] "
        "14 0 R 15 0 R] /ON [10 0 R 11 0 R] /OFF [12 0 R 13 0 R] /Locked [13 0 R] /RBGroups [[11 0 "
        "R 12 0 R] [13 0 R "
        "14 0 R]] /AS [<< /Event /View /OCGs [10 0 R 13 0 R] /Category [/View] >>] >> /Configs [16 "
        "0 R] >>";
    CosDocument d = doc({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties " +
            (direct ? properties : std::string("17 0 R")) + " >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        /* 3 kept */
        "<< /Type /Page /Parent 2 0 R /Resources << /Properties << /oc1 10 0 R >> >> /Contents 6 0 "
        "R >>",
        /* 4 deleted */
        "<< /Type /Page /Parent 2 0 R /Resources << /Properties << /oc2 11 0 R /oc3 13 0 R >> "
        "/XObject << /X 7 0 R "
        ">> >> /Annots [8 0 R] >>",
        /* 5 kept */ "<< /Type /Page /Parent 2 0 R /Annots [9 0 R] >>",
        /* 6 */ "<< /Length 18 >>\nstream\n/OC /oc1 BDC EMC\n\nendstream",
        /* 7 */
        "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /OC 12 0 R /Length 0 "
        ">>\nstream\n\nendstream",
        /* 8 */ "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /P 4 0 R /OC 14 0 R >>",
        /* 9 */
        "<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /P 5 0 R /OC << /Type /OCMD /OCGs [14 0 "
        "R] >> >>",
        /* 10 */ "<< /Type /OCG /Name (a) >>",
        /* 11 */ "<< /Type /OCG /Name (b) >>",
        /* 12 */ "<< /Type /OCG /Name (c) >>",
        /* 13 */ "<< /Type /OCG /Name (d) >>",
        /* 14 */ "<< /Type /OCG /Name (e) >>",
        /* 15 */ "<< /Type /OCG /Name (unused) >>",
        /* 16 */ "<< /Order [11 0 R 15 0 R] /OFF [11 0 R] >>",
        /* 17 */ direct ? "<< >>" : properties,
    });
    ASSERT_TRUE(delete_pages(d, Pages{1}));
    const std::string written = object_text(d, direct ? 1 : 17);
    EXPECT_NE(written.find("/OCGs [10 0 R 14 0 R 15 0 R]"), std::string::npos) << written;
    EXPECT_NE(written.find("/Order [10 0 R (label) 14 0 R 15 0 R]"), std::string::npos) << written;
    EXPECT_NE(written.find("/ON [10 0 R]/OFF []/Locked []/RBGroups [[14 0 R]]"), std::string::npos)
        << written;
    EXPECT_NE(written.find("/AS [<</Event /View/OCGs [10 0 R]/Category [/View]>>]"),
              std::string::npos)
        << written;
    EXPECT_EQ(object_text(d, 16), "<</Order [15 0 R]/OFF []>>");
  }
  // Without a layer the deleted pages used, the list stays as it was.
  CosDocument unused = doc(
      {"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /ON [5 0 R] >> >> >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "<< /Type /Page /Parent 2 0 R >>",
       "<< /Type /Page /Parent 2 0 R >>", "<< /Type /OCG /Name (x) >>"});
  ASSERT_TRUE(delete_pages(unused, Pages{1}));
  EXPECT_NE(object_text(unused, 1).find("/OCProperties <</OCGs [5 0 R]/D <</ON [5 0 R]>>>>"),
            std::string::npos)
      << object_text(unused, 1);
}

}  // namespace
