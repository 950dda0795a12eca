#include "redact/hidden_info.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"
#include "pdf/object.hpp"
#include "pdf/parser.hpp"
#include "redact/cleanup.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using pdf::CosDictionary;
using pdf::CosObject;
using redact::HiddenInfoCategory;
using redact::HiddenInfoFinding;

CosObject parse(const std::string& text) {
  pdf::CosLexer lexer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto parsed = pdf::parse_object(lexer);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : CosObject{};
}

CosObject object(const pdf::CosDocument& document, std::uint32_t number) {
  pdf::SharedObject o = pdf::get_object(document, number, 0);
  return o ? *o : CosObject{};
}

const CosObject* entry(const CosObject& o, std::string_view key) {
  const CosDictionary* d = o.dictionary_or_stream_dict();
  return d != nullptr ? d->get(key) : nullptr;
}

std::vector<std::uint64_t> counts(const std::vector<HiddenInfoFinding>& findings) {
  std::vector<std::uint64_t> out;
  for (const auto& f : findings) out.push_back(f.count);
  return out;
}

std::string content_stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One of every kind the probes count, each once or twice, with a kind
// beside it that must not be counted (a plain jump, a pop-up, a redaction
// mark, a link among the comments).
std::string survey_fixture() {
  return pdf_testing::make_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Names 5 0 R /Outlines 8 0 R /OpenAction 11 0 R "
          "/AcroForm << /Fields [] >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /PieceInfo << /App << >> >> "
          "/Annots [12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] >>",
          content_stream("BT /F1 12 Tf 10 10 Td (x) Tj ET"),
          "<< /EmbeddedFiles 6 0 R /JavaScript 7 0 R >>",
          "<< /Names [(a) 18 0 R (b) 18 0 R] >>",
          "<< /Names [(x) 20 0 R] >>",
          "<< /First 9 0 R /Last 10 0 R /Count 2 >>",
          "<< /Title (A) /Parent 8 0 R /Next 10 0 R /A << /S /GoTo /D [3 0 R /Fit] >> >>",
          "<< /Title (B) /Parent 8 0 R /Prev 9 0 R /A << /S /URI /URI (http://example.com) >> >>",
          "<< /S /JavaScript /JS (app.alert(1)) >>",
          "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /Popup 15 0 R >>",
          "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 10 10] /FS 18 0 R >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (http://example.com) >> >>",
          "<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] /Parent 12 0 R >>",
          "<< /Type /Annot /Subtype /Redact /Rect [0 0 10 10] >>",
          "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AA << /E 11 0 R >> >>",
          "<< /Type /Filespec /F (a.txt) >>",
          "<< /Author (someone) /Title (secret) >>",
          "<< /S /JavaScript /JS (1) >>",
      },
      "/Info 19 0 R");
}

TEST(HiddenInfoSurvey, CountsEachCategoryOfTheFixture) {
  const pdf::CosDocument document = pdf_testing::open_text(survey_fixture());
  const auto found = redact::find_hidden_information(document, redact::all_hidden_categories);
  ASSERT_EQ(found.size(), 9u);
  for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(static_cast<std::size_t>(found[i].category), i);
  // 0: two Info entries; 1: two embedded files and a file attachment; 2: the
  // note and the square (not the pop-up, link, attachment or mark); 3: an
  // AcroForm without fields; 6: two items; 7: the link, the script opening
  // action, the square's AA, one document script, the outline's URI action
  // (not its plain jump); 8: the page's PieceInfo.
  EXPECT_EQ(counts(found), (std::vector<std::uint64_t>{2, 3, 2, 1, 0, 0, 2, 5, 1}));
}

TEST(HiddenInfoSurvey, ReportsRequestedCategoriesOnceInCategoryOrder) {
  const pdf::CosDocument document = pdf_testing::open_text(survey_fixture());
  const pdf::ObjectTable before = document.objects();
  struct Case {
    std::vector<std::uint8_t> request;
    std::vector<HiddenInfoFinding> expected;
  };
  const std::vector<Case> cases = {
      {{7, 0, 7}, {{HiddenInfoCategory::DocumentMetadata, 2}, {HiddenInfoCategory::LinksAndScripts, 5}}},
      {{5, 0, 5, 12}, {{HiddenInfoCategory::DocumentMetadata, 2}, {HiddenInfoCategory::HiddenLayers, 0}}},
      {{}, {}},
      {{200, 9}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(redact::find_hidden_information(document, c.request), c.expected);
  }
  EXPECT_EQ(document.objects().size(), before.size());
}

TEST(HiddenInfoSurvey, CleanAndRootlessDocumentsCountNothing) {
  const std::string clean = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      content_stream("BT /F1 12 Tf 10 10 Td (x) Tj ET"),
  });
  EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(clean), redact::all_hidden_categories)),
            std::vector<std::uint64_t>(9, 0));
  // An information dictionary held in the trailer itself counts its entries.
  const std::string direct_info = pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}, "/Info << /Author (a) /Title (b) >>");
  EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(direct_info), std::vector<std::uint8_t>{0})),
            std::vector<std::uint64_t>{2});
  // A direct Root: nothing reachable through the catalog counts.
  pdf::CosDocument rootless = pdf_testing::open_text(survey_fixture());
  rootless.set_trailer_entry("Root", parse("<< /AcroForm << >> /OpenAction << /S /URI >> /Outlines 8 0 R >>"));
  const auto found = redact::find_hidden_information(rootless, std::vector<std::uint8_t>{3, 6, 7});
  // The link annotation is found through the page tree, which has no root.
  EXPECT_EQ(counts(found), (std::vector<std::uint64_t>{0, 0, 0}));
}

// Pages that hide text here and there in a document long enough to be
// counted on several threads: text outside the page, text drawn in the
// invisible mode, and content that can't be read (counted once). The count
// is the one page after page gives, the same as over the first pages alone
// (too few for threads), and the document is left as it was.
TEST(HiddenInfoSurvey, LongDocumentsCountEveryPageOnce) {
  const auto document_of = [](int pages) {
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
      const int page = 3 + 2 * i;
      kids += std::to_string(page) + " 0 R ";
      bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(page + 1) +
                       " 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>");
      if (i % 7 == 3) {
        bodies.push_back(content_stream("BT /F1 12 Tf -500 -500 Td (ab) Tj ET BT /F1 12 Tf 10 10 Td (x) Tj ET"));
      } else if (i == 20) {
        bodies.push_back(content_stream("BT 3 Tr /F1 12 Tf 10 10 Td (abc) Tj ET"));
      } else if (i == 33) {
        bodies.push_back("<< /Length 9 /Filter /FlateDecode >>\nstream\nnot flate\nendstream");
      } else {
        bodies.push_back(content_stream("BT /F1 12 Tf 10 10 Td (x) Tj ET"));
      }
    }
    bodies[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  };
  const std::vector<std::uint8_t> hidden_text = {4};
  // Pages 3, 10, 17, 24, 31 and 38 hide two glyphs each, page 20 three, and
  // page 33 can't be read.
  const pdf::CosDocument long_one = document_of(40);
  const std::size_t objects = long_one.objects().size();
  EXPECT_EQ(counts(redact::find_hidden_information(long_one, hidden_text)), std::vector<std::uint64_t>{16});
  EXPECT_EQ(long_one.objects().size(), objects);
  // Pages 3 and 10 only.
  EXPECT_EQ(counts(redact::find_hidden_information(document_of(12), hidden_text)), std::vector<std::uint64_t>{4});
}

TEST(HiddenInfoSurvey, APageListCutAtEitherLimitRefusesTheWholeDocument) {
  // Two pages that inherit the root's Resources.
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /ProcSet [/PDF] >> >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  }));
  struct Row {
    const char* name;
    content::PageListLimits limits;
    const char* text;  // empty: no refusal
  };
  const Row rows[] = {
      {"whole", {}, ""},
      {"cut at the nodes",
       {2, content::page_list_copy_budget},
       "the document's page tree has more than 2 nodes, more than the page walk follows, so it "
       "can't be shown "
       "that no page hides anything; the operation was refused"},
      {"cut at the copies",
       {content::page_list_node_limit, 1},
       "the pages inherit more than 1 bytes of attributes (resources, boxes) in all, more than the "
       "page list "
       "copies, so it can't be shown that no page hides anything; the operation was refused"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto refusal = redact::whole_document_refusal(document, row.limits);
    EXPECT_EQ(refusal ? refusal->text() : std::string(), row.text);
  }
}

TEST(HiddenInfoSurvey, NameTreesAndOutlinesStopAtLoopsAndDepth) {
  // Object 2 is a name-tree root whose kid holds two entries and points
  // back at itself and at the root; a chain of 40 nested nodes with one entry each counts levels 0
  // to 32, and one more for the levels past them; so does a chain whose only entry lies past them.
  std::vector<std::string> bodies = {"<< /Type /Catalog >>", "<< /Kids [3 0 R] >>",
                                     "<< /Names [(a) 1 (b) 2] /Kids [3 0 R 2 0 R] >>"};
  const std::uint32_t chain = static_cast<std::uint32_t>(bodies.size()) + 1;
  for (std::uint32_t i = 0; i < 40; ++i) {
    bodies.push_back("<< /Names [(n) 1] /Kids [" + std::to_string(chain + i + 1) + " 0 R] >>");
  }
  bodies.push_back("<< /Names [(end) 1] >>");
  const std::uint32_t bare = static_cast<std::uint32_t>(bodies.size()) + 1;
  for (std::uint32_t i = 0; i < 40; ++i)
    bodies.push_back("<< /Kids [" + std::to_string(bare + i + 1) + " 0 R] >>");
  bodies.push_back("<< /Names [(end) 1] >>");
  // An outline looping back to its first item, and one 70 levels deep.
  const std::uint32_t loop = static_cast<std::uint32_t>(bodies.size()) + 1;
  bodies.push_back("<< /Title (1) /Next " + std::to_string(loop + 1) + " 0 R >>");
  bodies.push_back("<< /Title (2) /Next " + std::to_string(loop) + " 0 R >>");
  const std::uint32_t deep = static_cast<std::uint32_t>(bodies.size()) + 1;
  for (std::uint32_t i = 0; i < 70; ++i) {
    bodies.push_back("<< /Title (d) /First " + std::to_string(deep + i + 1) + " 0 R >>");
  }
  bodies.push_back("<< /Title (leaf) >>");
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  EXPECT_EQ(redact::count_name_tree(document, *object(document, 2).as_dictionary()), 2u);
  EXPECT_EQ(redact::count_name_tree(document, *object(document, chain).as_dictionary()), 34u);
  EXPECT_EQ(redact::count_name_tree(document, *object(document, bare).as_dictionary()), 1u);
  const CosObject first_loop = CosObject::reference(loop, 0);
  EXPECT_EQ(redact::count_outline_items(document, &first_loop), 2u);
  const CosObject first_deep = CosObject::reference(deep, 0);
  EXPECT_EQ(redact::count_outline_items(document, &first_deep), 65u);
  EXPECT_EQ(redact::count_outline_items(document, nullptr), 0u);
}

// A name tree whose root names itself again among its Kids, in the
// attachments, the scripts and the page templates: each entry once.
TEST(HiddenInfoSurvey, ANameTreeRootAmongItsOwnKidsCountsOnce) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles 4 0 R /JavaScript 5 0 R /Templates "
      "6 0 R >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Names [(a) << /Type /Filespec /F (a.txt) >>] /Kids [4 0 R] >>",
      "<< /Names [(s) << /S /JavaScript /JS (app.alert(1)) >>] /Kids [5 0 R] >>",
      "<< /Names [(t) 7 0 R] /Kids [6 0 R 6 0 R] >>",
      "<< /Type /Template /MediaBox [0 0 200 200] >>",
  }));
  EXPECT_EQ(counts(redact::find_hidden_information(document, std::vector<std::uint8_t>{1, 4, 7})),
            (std::vector<std::uint64_t>{1, 1, 1}));
}

TEST(HiddenInfoSurvey, OutlineActionsBecomePlainJumpsOrGo) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({"<< /Type /Catalog >>"}));
  struct Case {
    std::string item;
    std::uint64_t changed;
    std::string action;  // the A left, or empty when it went
  };
  const std::vector<Case> cases = {
      {"<< /A << /S /GoTo /D [1 0 R /Fit] >> >>", 0, "<< /S /GoTo /D [1 0 R /Fit] >>"},
      {"<< /A << /S /GoTo /D (dest) /Next << /S /JavaScript /JS (x) >> >> >>", 1,
       "<< /S /GoTo /D (dest) >>"},
      {"<< /A << /S /GoTo /Next << /S /URI >> >> >>", 1, ""},
      // A script or an address beside a jump's destination, which no reader runs, goes all the
      // same.
      {"<< /A << /Type /Action /S /GoTo /D [1 0 R /Fit] /SD [2 0 R] >> >>", 0,
       "<< /Type /Action /S /GoTo /D [1 0 R /Fit] /SD [2 0 R] >>"},
      {"<< /A << /S /GoTo /D (dest) /JS (x) /URI (http://example.com) >> >>", 1,
       "<< /S /GoTo /D (dest) >>"},
      {"<< /A << /S /URI /URI (http://example.com) >> >>", 1, ""},
      {"<< /A << /JS (x) >> >>", 1, ""},
      {"<< /A 7 >>", 0, "7"},
      // A direct child is rewritten with its parent.
      {"<< /First << /A << /S /Launch >> >> >>", 1, ""},
  };
  for (const Case& c : cases) {
    CosDictionary item = *parse(c.item).as_dictionary();
    std::vector<pdf::CosObjectId> pending;
    std::uint64_t visits = 0;
    EXPECT_EQ(redact::strip_outline_actions(document, item, pending, visits, 0), c.changed) << c.item;
    const CosObject* a = item.get("A");
    if (c.action.empty()) {
      EXPECT_EQ(a, nullptr) << c.item;
    } else {
      ASSERT_NE(a, nullptr) << c.item;
      EXPECT_EQ(*a, parse(c.action)) << c.item;
    }
  }
}

TEST(HiddenInfoSurvey, CommentKinds) {
  for (std::string_view s : {"Text", "Square", "Highlight", "Ink", "", "SomethingNew"}) {
    EXPECT_TRUE(redact::is_comment_subtype(s)) << s;
  }
  for (std::string_view s : {"Redact", "FileAttachment", "Popup", "Widget", "Link", "3D", "PrinterMark"}) {
    EXPECT_FALSE(redact::is_comment_subtype(s)) << s;
  }
}

// ---- removal ----

struct Sanitized {
  pdf::CosDocument document;
  std::expected<std::vector<HiddenInfoFinding>, redact::RedactionError> result;
};

Sanitized sanitize(const std::string& file, std::vector<std::uint8_t> categories) {
  Sanitized s{pdf_testing::open_text(file), {}};
  s.result = redact::sanitize_categories(s.document, categories);
  return s;
}

std::vector<std::uint32_t> annots_of_page(const pdf::CosDocument& document, std::uint32_t page) {
  std::vector<std::uint32_t> out;
  const CosObject held = object(document, page);
  const CosObject* annots = entry(held, "Annots");
  if (annots == nullptr) return out;
  for (const CosObject& e : *annots->as_array()) {
    if (const auto* r = e.as_reference()) out.push_back(r->number);
  }
  return out;
}

TEST(SanitizeDocument, RemovesAnnotationsByCategoryAndKeepsMarks) {
  struct Case {
    std::vector<std::uint8_t> categories;
    std::vector<std::uint32_t> kept;
  };
  // 12 note with pop-up 15, 13 file attachment, 14 link, 16 mark, 17 square
  // with AA.
  const std::vector<Case> cases = {
      {{2}, {13, 14, 16}},
      {{1}, {12, 14, 15, 16, 17}},
      {{7}, {12, 13, 15, 16, 17}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8}, {16}},
  };
  for (const Case& c : cases) {
    Sanitized s = sanitize(survey_fixture(), c.categories);
    ASSERT_TRUE(s.result) << s.result.error().text();
    EXPECT_EQ(annots_of_page(s.document, 3), c.kept) << testing::PrintToString(c.categories);
  }
  // Under 7 a kept annotation loses its actions: AA and A, and an A alone.
  std::string file = survey_fixture();
  file.replace(file.find("/Subtype /Text"), 14, "/Subtype /Square /A << /S /URI >>");
  Sanitized s = sanitize(file, {7});
  ASSERT_TRUE(s.result);
  EXPECT_EQ(entry(object(s.document, 12), "A"), nullptr);
  EXPECT_EQ(entry(object(s.document, 17), "AA"), nullptr);
}

// The page lists the note's pop-up but not the note: the pop-up shows the
// note, which is counted as a comment and goes with its pop-up.
TEST(SanitizeDocument, ANoteOnlyItsPopupListsIsAComment) {
  std::string file = survey_fixture();
  file.replace(file.find("/Annots [12 0 R 13 0 R"), 22, "/Annots [13 0 R");
  EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(file), std::vector<std::uint8_t>{2})),
            std::vector<std::uint64_t>{2});
  Sanitized s = sanitize(file, {2});
  ASSERT_TRUE(s.result) << s.result.error().text();
  EXPECT_EQ(annots_of_page(s.document, 3), (std::vector<std::uint32_t>{13, 14, 16}));
}

// A note and a link no page lists, that the structure tree tags through
// object references: the note counts as a comment, the link as a link, and
// each goes with its category, its object reference leaving the tree, while
// the other stays tagged. The note's pop-up, tagged too, goes with it (its
// Parent would keep the note). The file written stays sound for qpdf.
TEST(SanitizeDocument, AnnotationsOnlyTheStructureTreeTagsAreCountedAndGo) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /StructTreeRoot /K 9 0 R /ParentTree << /Nums [0 5 0 R 1 8 0 R 2 11 0 R] >> /ParentTreeNextKey 3 >>",
      "<< /Type /StructElem /S /Annot /P 9 0 R /Pg 3 0 R /Alt (nota) /K << /Type /OBJR /Obj 6 0 R /Pg 3 0 R >> >>",
      "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /P 3 0 R /StructParent 0 /Contents (comentario escondido) >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /StructParent 1 /A << /S /URI /URI (http://link.example/) >> >>",
      "<< /Type /StructElem /S /Link /P 9 0 R /Pg 3 0 R /K [<< /Type /OBJR /Obj 7 0 R >>] >>",
      "<< /Type /StructElem /S /Document /P 4 0 R /K [5 0 R 8 0 R 11 0 R] >>",
      "<< /Type /Annot /Subtype /Popup /Rect [0 0 90 90] /Parent 6 0 R /StructParent 2 >>",
      "<< /Type /StructElem /S /Annot /P 9 0 R /Pg 3 0 R /K << /Type /OBJR /Obj 10 0 R >> >>",
  });
  EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(file), std::vector<std::uint8_t>{2, 7})),
            (std::vector<std::uint64_t>{1, 1}));
  struct Case {
    std::uint8_t category;
    std::string gone, kept;
    std::size_t tagged;  // object references left
  };
  base_testing::TempDir dir{"tagged-annotations"};
  for (const Case& c :
       {Case{2, "comentario escondido", "link.example", 1}, Case{7, "link.example", "comentario escondido", 2}}) {
    Sanitized s = sanitize(file, {c.category});
    ASSERT_TRUE(s.result) << s.result.error().text();
    auto bytes = pdf::save_document(s.document, pdf::SaveOptions{});
    ASSERT_TRUE(bytes) << bytes.error().text();
    const std::string out = dir.file("out.pdf").string();
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    const auto check = base_testing::run_command("qpdf --check " + base_testing::shell_quote(out));
    EXPECT_EQ(check.status, 0) << check.output;
    const std::string qdf =
        base_testing::run_command("qpdf --qdf --object-streams=disable " + base_testing::shell_quote(out) + " -").output;
    EXPECT_EQ(qdf.find(c.gone), std::string::npos) << int{c.category};
    EXPECT_NE(qdf.find(c.kept), std::string::npos) << int{c.category};
    // The kept annotation is still tagged; the element of the one that went
    // lost its description of it.
    std::size_t tagged = 0;
    for (auto at = qdf.find("/OBJR"); at != std::string::npos; at = qdf.find("/OBJR", at + 1)) ++tagged;
    EXPECT_EQ(tagged, c.tagged) << qdf;
    EXPECT_EQ(c.category == 2, qdf.find("(nota)") == std::string::npos) << qdf;
  }
}

TEST(SanitizeDocument, PopupWithDirectParentStays) {
  std::string file = survey_fixture();
  file.replace(file.find("/Parent 12 0 R"), 14, "/Parent << /Subtype /Text >>");
  Sanitized s = sanitize(file, {2});
  ASSERT_TRUE(s.result);
  EXPECT_EQ(annots_of_page(s.document, 3), (std::vector<std::uint32_t>{13, 14, 15, 16}));
}

TEST(SanitizeDocument, CatalogEditsPerCategory) {
  struct Case {
    std::vector<std::uint8_t> categories;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{6, 7}, {"Outlines", "OpenAction"}, {"AcroForm"}},
      {{7}, {"OpenAction"}, {"Outlines", "AcroForm"}},
      {{3}, {"AcroForm"}, {"Outlines", "OpenAction"}},
  };
  for (const Case& c : cases) {
    Sanitized s = sanitize(survey_fixture(), c.categories);
    ASSERT_TRUE(s.result) << s.result.error().text();
    const CosObject catalog = object(s.document, 1);
    for (const auto& k : c.gone) EXPECT_EQ(entry(catalog, k), nullptr) << k;
    for (const auto& k : c.kept) EXPECT_NE(entry(catalog, k), nullptr) << k;
    const CosObject names = *entry(catalog, "Names");
    const bool seven = c.categories.back() == 7;
    EXPECT_EQ(entry(names, "JavaScript") == nullptr, seven);
    // [7] strips the outline's URI action and keeps its plain jump; [6, 7]
    // does not walk the outline at all.
    const bool outline_walked = c.categories == std::vector<std::uint8_t>{7};
    EXPECT_EQ(entry(object(s.document, 10), "A") == nullptr, outline_walked);
    EXPECT_NE(entry(object(s.document, 9), "A"), nullptr);
  }
  // A destination array as the opening action survives 7.
  std::string file = survey_fixture();
  file.replace(file.find("/OpenAction 11 0 R"), 18, "/OpenAction [3 0 R /Fit]");
  Sanitized s = sanitize(file, {7});
  ASSERT_TRUE(s.result);
  EXPECT_NE(entry(object(s.document, 1), "OpenAction"), nullptr);
}

// An article thread's information dictionary is written as the document
// information is, and no reader shows it: the metadata counts its entries
// (a thread's own object, or one written in the Threads array; an empty one
// holds nothing) and takes them out with the rest, the threads and their
// beads staying.
TEST(SanitizeDocument, ArticleThreadInformationIsMetadata) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Threads [5 0 R << /I << /Author (Threadsecret author) >> /F 7 0 R >> "
      "<< /I << >> >>] >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /B [6 0 R 7 0 R] >>",
      content_stream("BT /F1 12 Tf 10 10 Td (x) Tj ET"),
      "<< /Type /Thread /I 8 0 R /F 6 0 R >>",
      "<< /Type /Bead /T 5 0 R /N 6 0 R /V 6 0 R /P 3 0 R /R [0 0 100 100] >>",
      "<< /Type /Bead /N 7 0 R /V 7 0 R /P 3 0 R /R [0 100 100 200] >>",
      "<< /Title (Threadsecret title) /Subject (Threadsecret subject) >>",
  });
  const auto qdf_of = [](const pdf::CosDocument& document, const base_testing::TempDir& dir) {
    auto bytes = pdf::save_document(document, pdf::SaveOptions{});
    EXPECT_TRUE(bytes);
    if (!bytes) return std::string();
    const std::string out = dir.file("out.pdf").string();
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return base_testing::run_command("qpdf --qdf --object-streams=disable " + base_testing::shell_quote(out) + " -")
        .output;
  };
  base_testing::TempDir dir{"thread-information"};
  const std::vector<std::uint8_t> metadata = {0};
  ASSERT_NE(qdf_of(pdf_testing::open_text(file), dir).find("Threadsecret"), std::string::npos);
  EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(file), metadata)),
            (std::vector<std::uint64_t>{3}));
  Sanitized s = sanitize(file, metadata);
  ASSERT_TRUE(s.result) << s.result.error().text();
  EXPECT_EQ(*s.result, (std::vector<HiddenInfoFinding>{{HiddenInfoCategory::DocumentMetadata, 3}}));
  EXPECT_EQ(counts(redact::find_hidden_information(s.document, metadata)), (std::vector<std::uint64_t>{0}));
  const std::string qdf = qdf_of(s.document, dir);
  EXPECT_EQ(qdf.find("Threadsecret"), std::string::npos) << qdf;
  EXPECT_NE(qdf.find("/Type /Thread"), std::string::npos) << qdf;
  EXPECT_NE(qdf.find("/Type /Bead"), std::string::npos) << qdf;
}

// A portfolio's collection dictionary describes its attachments (the fields
// of its schema with their names, the file it opens on), and no page shows
// it: it counts with the attachments and goes with them.
TEST(SanitizeDocument, APortfolioDescriptionGoesWithTheAttachments) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Collection << /Type /Collection /Schema << /f1 << /Subtype /S "
      "/N (Collectionsecret field) >> >> /D (Collectionsecret.txt) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      content_stream("BT /F1 12 Tf 10 10 Td (x) Tj ET"),
  });
  const std::vector<std::uint8_t> attachments = {1};
  EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(file), attachments)),
            (std::vector<std::uint64_t>{1}));
  Sanitized s = sanitize(file, attachments);
  ASSERT_TRUE(s.result) << s.result.error().text();
  EXPECT_EQ(counts(redact::find_hidden_information(s.document, attachments)), (std::vector<std::uint64_t>{0}));
  auto bytes = pdf::save_document(s.document, pdf::SaveOptions{});
  ASSERT_TRUE(bytes);
  base_testing::TempDir dir{"portfolio"};
  const std::string out = dir.file("out.pdf").string();
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  const std::string qdf =
      base_testing::run_command("qpdf --qdf --object-streams=disable " + base_testing::shell_quote(out) + " -").output;
  EXPECT_NE(qdf.find("/Type /Catalog"), std::string::npos) << qdf;
  EXPECT_EQ(qdf.find("Collectionsecret"), std::string::npos) << qdf;
}

TEST(SanitizeDocument, AFormWithoutFieldsIsReportedOnce) {
  Sanitized s = sanitize(survey_fixture(), {3});
  ASSERT_TRUE(s.result) << s.result.error().text();
  EXPECT_EQ(*s.result, (std::vector<HiddenInfoFinding>{{HiddenInfoCategory::FormFields, 1}}));
}

TEST(SanitizeDocument, PrivateKeysGoButNamesTheDocumentChoseStay) {
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AA << /WC 5 0 R >> /Metadata 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /AA << /O 5 0 R >> "
      "/Resources << /XObject << /AA 7 0 R >> >> >>",
      content_stream("/AA Do"),
      "<< /S /JavaScript /JS (x) >>",
      content_stream("<x:xmpmeta/>"),
      "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 0 /PieceInfo << /A << >> >> >>\nstream\n\nendstream",
  });
  Sanitized s = sanitize(file, {7, 8});
  ASSERT_TRUE(s.result) << s.result.error().text();
  EXPECT_EQ(entry(object(s.document, 1), "AA"), nullptr);
  EXPECT_NE(entry(object(s.document, 1), "Metadata"), nullptr);
  const CosObject page = object(s.document, 3);
  EXPECT_EQ(entry(page, "AA"), nullptr);
  EXPECT_NE(entry(*entry(page, "Resources"), "XObject")->as_dictionary()->get("AA"), nullptr);
  EXPECT_EQ(entry(object(s.document, 7), "PieceInfo"), nullptr);
}

// Entries a standard lets any dictionary hold are counted once where the
// page tree's nodes hold them, as anywhere else; a property list's entries
// of another program are private data, beside those that tag or mark an
// artifact, which stay.
TEST(SanitizeDocument, NodeEntriesAndPropertyListsCountWhatTheyHold) {
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /AA << /O 7 0 R >> /Metadata 8 0 R >>",
      "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 200] /Contents 5 0 R "
      "/Resources << /Properties << /P0 6 0 R /P1 9 0 R /P2 10 0 R /P3 11 0 R >> >> >>",
      content_stream("/Sp /P0 BDC EMC /Artifact /P1 BDC EMC /OC /P2 BDC EMC /OC /P3 BDC EMC"),
      "<< /MCID 0 /Lang (en) /Owner (secret) /Zzz << /A (b) >> >>",
      "<< /S /JavaScript /JS (x) >>",
      content_stream("<x:xmpmeta/>"),
      "<< /Type /Pagination /Subtype /Header /BBox [0 0 1 1] /Attached [/Top] >>",
      // A layer and a membership dictionary their writer gave no type.
      "<< /Name (Notes) /Intent /View >>",
      "<< /OCGs [10 0 R] /P /AnyOn >>",
  });
  const pdf::CosDocument document = pdf_testing::open_text(file);
  const auto found = redact::find_hidden_information(document, redact::all_hidden_categories);
  EXPECT_EQ(counts(found), (std::vector<std::uint64_t>{1, 0, 0, 0, 0, 0, 0, 1, 2}));
  Sanitized s = sanitize(file, {8});
  ASSERT_TRUE(s.result) << s.result.error().text();
  const CosObject tagged = object(s.document, 6);
  for (const char* gone : {"Owner", "Zzz"}) EXPECT_EQ(entry(tagged, gone), nullptr) << gone;
  for (const char* kept : {"MCID", "Lang"}) EXPECT_NE(entry(tagged, kept), nullptr) << kept;
  for (const std::uint32_t kept : {9u, 10u, 11u}) {
    const CosObject list = object(s.document, kept);
    const CosObject listed = object(document, kept);
    EXPECT_EQ(list.as_dictionary()->size(), listed.as_dictionary()->size()) << kept;
  }
  EXPECT_NE(entry(object(s.document, 3), "AA"), nullptr);
}

TEST(SanitizeDocument, ImagesNothingPaintsLeaveThePage) {
  const std::string image = "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                            "/BitsPerComponent 8 /Length 1 >>\nstream\nx\nendstream";
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [8 0 R] "
      "/Resources << /XObject << /Shown 5 0 R /ByAppearance 6 0 R /Unused 7 0 R >> >> >>",
      content_stream("q 10 0 0 10 0 0 cm /Shown Do Q"),
      image,
      image,
      image,
      "<< /Type /Annot /Subtype /Redact /Rect [0 0 1 1] /AP << /N 9 0 R >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length 13 >>\nstream\n/ByAppearance Do\nendstream",
  });
  Sanitized s = sanitize(file, {0});
  ASSERT_TRUE(s.result) << s.result.error().text();
  EXPECT_TRUE(s.result->empty());
  const CosObject page = object(s.document, 3);
  const CosDictionary& xobjects = *entry(*entry(page, "Resources"), "XObject")->as_dictionary();
  EXPECT_NE(xobjects.get("Shown"), nullptr);
  EXPECT_NE(xobjects.get("ByAppearance"), nullptr);
  EXPECT_EQ(xobjects.get("Unused"), nullptr);
}

// Every group is on, yet a membership dictionary hides its content by its
// policy (AllOff, AnyOff) or by an expression with Not: the survey counts
// the section as a hidden layer and sanitising takes it out, as readers
// do not show it. A membership that shows it is no hidden layer.
TEST(SanitizeDocument, MembershipsThatHideWithEveryGroupOnAreHiddenLayers) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* membership;
    std::uint64_t hidden;
  };
  const std::vector<Case> cases = {
      {"<< /Type /OCMD /OCGs [5 0 R] /P /AllOff >>", 1},
      {"<< /Type /OCMD /OCGs [5 0 R] /P /AnyOff >>", 1},
      {"<< /Type /OCMD /VE [/Not 5 0 R] >>", 1},
      {"<< /Type /OCMD /OCGs [5 0 R] /P /AnyOn >>", 0},
  };
  base_testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.membership);
    const std::string file = pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /ON [5 0 R] >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 7 0 R >> /Properties << /M 6 0 R >> >> >>",
        content_stream("BT /F1 12 Tf 10 10 Td (Shown) Tj ET /OC /M BDC BT /F1 12 Tf 10 100 Td (Layered) Tj ET EMC"),
        "<< /Type /OCG /Name (L) >>",
        c.membership,
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(file), std::vector<std::uint8_t>{5})),
              std::vector<std::uint64_t>{c.hidden});
    Sanitized s = sanitize(file, {5});
    if (c.hidden == 0) {
      ASSERT_FALSE(s.result);
      EXPECT_EQ(s.result.error().kind, redact::RedactionErrorKind::NothingToRemove);
      continue;
    }
    ASSERT_TRUE(s.result) << s.result.error().text();
    auto bytes = pdf::save_document(s.document, pdf::SaveOptions{});
    ASSERT_TRUE(bytes) << bytes.error().text();
    const std::string out = dir.file("out.pdf").string();
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    const std::string text = base_testing::run_command("pdftotext -q " + base_testing::shell_quote(out) + " -").output;
    EXPECT_NE(text.find("Shown"), std::string::npos) << text;
    EXPECT_EQ(text.find("Layered"), std::string::npos) << text;
  }
}

// Text filled with a fill of no opacity at all shows nothing, as text in the
// invisible mode: it is hidden text and sanitising takes it out. Text half
// transparent, or stroked while only the fill is transparent, is seen.
TEST(SanitizeDocument, TextFilledFullyTransparentIsHiddenText) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* state;
    const char* mode;
    std::uint64_t hidden;
  };
  const std::vector<Case> cases = {
      {"<< /ca 0 >>", "0", 6},
      {"<< /ca 0.5 >>", "0", 0},
      {"<< /ca 0 >>", "1", 0},
  };
  base_testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " mode " + c.mode);
    const std::string file = pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> /ExtGState << /G " + std::string(c.state) + " >> >> >>",
        content_stream("BT /F1 12 Tf 10 10 Td (Shown) Tj ET q /G gs BT /F1 12 Tf " + std::string(c.mode) +
                       " Tr 10 100 Td (Hidden) Tj ET Q"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(file), std::vector<std::uint8_t>{4})),
              std::vector<std::uint64_t>{c.hidden});
    if (c.hidden == 0) continue;
    Sanitized s = sanitize(file, {4});
    ASSERT_TRUE(s.result) << s.result.error().text();
    auto bytes = pdf::save_document(s.document, pdf::SaveOptions{});
    ASSERT_TRUE(bytes) << bytes.error().text();
    const std::string out = dir.file("out.pdf").string();
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    const std::string text = base_testing::run_command("pdftotext -q " + base_testing::shell_quote(out) + " -").output;
    EXPECT_NE(text.find("Shown"), std::string::npos) << text;
    EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
  }
}

// A tagged element's ActualText counts as hidden text when a word of it is
// not among the words its page shows: the page of the element or of its
// nearest ancestor, any page for an element on none. Glyphs whose text the
// fonts do not give may be what the tag gives the text of. A figure's Alt
// and an abbreviation's E say what the page does not by design: they are
// not counted, and sanitising every category keeps them. (Each page also
// holds a span whose ActualText stands over a box, always counted, so
// that sanitising has something to remove.)
TEST(HiddenInfoSurvey, TaggedTextCountsWhereItsPageDoesNotShowIt) {
  struct Case {
    const char* name;
    std::string element;  // the element's entries besides its type and parent
    const char* font;     // of the page's content
    std::uint64_t hidden;
    const char* shows = "(Shown words)";  // the page's string, in that font
    const char* parent = "";              // the parent element's page
  };
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string unmapped =
      "<< /Type /Font /Subtype /Type0 /BaseFont /Unknown /Encoding /Identity-H /DescendantFonts "
      "[<< /Type /Font "
      "/Subtype /CIDFontType2 /BaseFont /Unknown /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) "
      "/Supplement 0 >> >>] >>";
  const std::vector<Case> cases = {
      {"shown on its page", "/S /P /Pg 3 0 R /ActualText (words, Shown!)", helvetica.c_str(), 0},
      {"a word it alone says", "/S /P /Pg 3 0 R /ActualText (Shown secret)", helvetica.c_str(), 1},
      {"its parent's page", "/S /Span /ActualText (Unsaid)", helvetica.c_str(), 1, "(Shown words)",
       "/Pg 3 0 R"},
      {"shown on its parent's page", "/S /Span /ActualText (Shown)", helvetica.c_str(), 0,
       "(Shown words)", "/Pg 3 0 R"},
      {"on no page", "/S /Figure /ActualText (Shown)", helvetica.c_str(), 0},
      {"on no page, unsaid", "/S /Figure /ActualText (Nowhere)", helvetica.c_str(), 1},
      {"no letter", "/S /P /Pg 3 0 R /ActualText (- -)", helvetica.c_str(), 0},
      {"a title", "/S /P /Pg 3 0 R /T (Unsaid)", helvetica.c_str(), 0},
      {"a description and an expansion", "/S /Figure /Pg 3 0 R /Alt (Unsaid) /E (Nowhere)",
       helvetica.c_str(), 0},
      {"beside a description", "/S /Figure /Alt (Drawn) /ActualText (Unsaid)", helvetica.c_str(),
       1},
      {"glyphs the font does not tell", "/S /P /Pg 3 0 R /ActualText (Unsaid)", unmapped.c_str(), 0,
       "<00410042>"},
  };
  const std::vector<std::uint8_t> everything = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        content_stream("BT /F1 12 Tf 10 10 Td " + std::string(c.shows) +
                       " Tj ET /Span <</ActualText (Boxed)>> BDC 0 0 5 5 re f EMC"),
        c.font,
        "<< /Type /StructTreeRoot /K [7 0 R] >>",
        "<< /Type /StructElem /S /Sect /P 6 0 R /K [8 0 R] " + std::string(c.parent) + " >>",
        "<< /Type /StructElem /P 7 0 R " + c.element + " >>",
    });
    const pdf::CosDocument document = pdf_testing::open_text(file);
    EXPECT_EQ(counts(redact::find_hidden_information(document, std::vector<std::uint8_t>{4})),
              std::vector<std::uint64_t>{c.hidden + 1});
    const CosObject before = object(document, 8);
    for (const std::vector<std::uint8_t>& categories : {std::vector<std::uint8_t>{4}, everything}) {
      Sanitized s = sanitize(file, categories);
      ASSERT_TRUE(s.result) << s.result.error().text();
      const CosObject element = object(s.document, 8);
      EXPECT_EQ(entry(element, "ActualText") != nullptr,
                entry(before, "ActualText") != nullptr && c.hidden == 0);
      for (const char* key : {"Alt", "E", "S"}) {
        const CosObject* was = entry(before, key);
        const CosObject* is = entry(element, key);
        EXPECT_EQ(is != nullptr, was != nullptr) << key;
        if (is != nullptr && was != nullptr) {
          EXPECT_EQ(*is, *was) << key;
        }
      }
      EXPECT_EQ(counts(redact::find_hidden_information(s.document, std::vector<std::uint8_t>{4})),
                std::vector<std::uint64_t>{0});
    }
  }
}

// Usage rights leave the catalog's Perms; a Perms left empty leaves with
// them, written in the catalog or as an object of its own, and one whose
// DocMDP stays is kept with it.
TEST(SanitizeDocument, UsageRightsTakeAnEmptiedPermsAlong) {
  const std::string rights = "/UR3 << /Type /Sig /Filter /Adobe.PPKLite /Name (Rights) >>";
  struct Case {
    const char* name;
    std::string catalog_perms;  // the catalog's Perms
    std::string object_4;       // object 4, if any
    bool perms_kept;
  };
  const std::vector<Case> cases = {
      {"in the catalog", "<< " + rights + " >>", "", false},
      {"an object of its own", "4 0 R", "<< " + rights + " >>", false},
      {"beside a DocMDP", "<< /DocMDP 4 0 R " + rights + " >>",
       "<< /Type /Sig /Filter /Adobe.PPKLite >>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Perms " + c.catalog_perms + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
    };
    if (!c.object_4.empty()) objects.push_back(c.object_4);
    const std::string file = pdf_testing::make_pdf(objects);
    EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(file),
                                                     std::vector<std::uint8_t>{8})),
              std::vector<std::uint64_t>{1});
    Sanitized s = sanitize(file, {8});
    ASSERT_TRUE(s.result) << s.result.error().text();
    const CosObject catalog = object(s.document, 1);
    const CosObject* perms = entry(catalog, "Perms");
    ASSERT_EQ(perms != nullptr, c.perms_kept);
    if (perms == nullptr) continue;
    const pdf::SharedObject kept = pdf::resolve_object(s.document, *perms);
    EXPECT_EQ(entry(*kept, "UR3"), nullptr);
    EXPECT_NE(entry(*kept, "DocMDP"), nullptr);
  }
}

TEST(SanitizeDocument, NothingToRemove) {
  const std::string clean = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      content_stream("BT /F1 12 Tf 10 10 Td (x) Tj ET"),
  });
  Sanitized some = sanitize(clean, {0, 4, 6});
  ASSERT_FALSE(some.result);
  EXPECT_EQ(some.result.error().kind, redact::RedactionErrorKind::NothingToRemove);
  EXPECT_EQ(some.result.error().text(),
            "the chosen kinds of hidden information are not in this document; nothing was changed");
  EXPECT_FALSE(some.document.new_file_id_required());

  pdf::CosDocument all = pdf_testing::open_text(clean);
  auto result = redact::sanitize_all(all);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(result->empty());
  EXPECT_TRUE(all.new_file_id_required());
  EXPECT_TRUE(all.full_rewrite_required());
}

// The worker surveys a document before it sanitises it and hands the
// survey's counts to the removal, which then does not survey again: the
// document comes out as the removal's own survey would have left it, hidden
// text and layers, forms and the catalog's kinds alike.
TEST(SanitizeDocument, TheCallersSurveyLeavesTheSameDocument) {
  const auto page = [](const std::string& content, const std::string& extra = "") {
    return pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R" + extra + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << /Properties << /L 5 0 R >> >> >>",
        content_stream(content),
        "<< /Type /OCG /Name (layer) >>",
    });
  };
  const std::string layers = " /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >>";
  // Each file with the category it must be found to hold (none for the
  // clean page).
  const std::vector<std::pair<std::string, int>> files = {
      {survey_fixture(), 7},
      {page("BT /F1 12 Tf 10 10 Td (seen) Tj /F1 0 Tf (size nought) Tj ET"), 4},
      {page("BT /F1 12 Tf 3 Tr 10 10 Td (invisible) Tj 0 Tr 1 g 10 50 Td (white) Tj ET"), 4},
      {page("BT /F1 12 Tf 10 10 Td (covered) Tj ET 0 g 0 0 100 40 re f BT /F1 12 Tf 10 150 Td (kept) Tj ET"), 4},
      {page("BT /F1 12 Tf 500 500 Td (off the page) Tj ET q 0 0 20 20 re W n BT /F1 12 Tf 100 100 Td (clipped) Tj "
            "ET Q"),
       4},
      {page("/OC /L BDC BT /F1 12 Tf 10 10 Td (in the hidden layer) Tj ET EMC BT /F1 12 Tf 10 50 Td (shown) Tj ET",
            layers),
       5},
      {page("BT /F1 12 Tf 10 10 Td (clean) Tj ET"), -1},
  };
  pdf::SaveOptions options;
  options.fixed_id = std::array<std::uint8_t, 16>{};
  for (const auto& [file, holds] : files) {
    pdf::CosDocument own = pdf_testing::open_text(file);
    pdf::CosDocument given = pdf_testing::open_text(file);
    std::array<std::uint64_t, redact::hidden_category_count> survey{};
    for (const HiddenInfoFinding& f : redact::find_hidden_information(given, redact::all_hidden_categories)) {
      survey[static_cast<std::size_t>(f.category)] = f.count;
    }
    if (holds >= 0) EXPECT_GT(survey[static_cast<std::size_t>(holds)], 0u) << file;
    const auto by_own = redact::sanitize_all(own);
    const auto by_given = redact::sanitize_all(given, redact::findings_of_counts(survey));
    ASSERT_TRUE(by_own) << by_own.error().text();
    ASSERT_TRUE(by_given) << by_given.error().text();
    EXPECT_EQ(*by_own, *by_given);
    EXPECT_EQ(pdf::save_document(own, options), pdf::save_document(given, options)) << file;
  }
}

// ---- optional-content properties ----

TEST(OcPropertiesRewrite, DropsRemovableGroupsEverywhere) {
  // Groups 2, 3, 4, 5; 2, 3 and 4 hidden; 4 still used by content.
  std::vector<std::string> bodies = {"<< /Type /Catalog >>", "<< /Type /OCG /Name (g2) >>",
                                     "<< /Type /OCG /Name (g3) >>", "<< /Type /OCG /Name (g4) >>",
                                     "<< /Type /OCG /Name (g5) >>", "[2 0 R]",
                                     "[5 0 R [(Labels) 2 0 R 3 0 R] 4 0 R]"};
  const pdf::CosDocument original = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  redact::ObjectIdSet hidden = {{2, 0}, {3, 0}, {4, 0}};
  const redact::ObjectIdSet used = {{4, 0}};
  struct Case {
    std::string properties;
    std::string expected;
    std::vector<std::pair<std::uint32_t, std::string>> stored;
  };
  const std::vector<Case> cases = {
      {"<< /OCGs [2 0 R 3 0 R 4 0 R 5 0 R] /D << /Order [5 0 R [(Labels) 2 0 R 3 0 R] 4 0 R] /OFF [2 0 R 4 0 R] >> >>",
       "<< /OCGs [4 0 R 5 0 R] /D << /Order [5 0 R 4 0 R] /OFF [4 0 R] >> >>",
       {}},
      {"<< /D << /Order [5 0 R [(Labels) 2 0 R 5 0 R]] >> >>", "<< /D << /Order [5 0 R [(Labels) 5 0 R]] >> >>", {}},
      {"<< /D << /Order [[(Only a label)]] >> >>", "<< /D << /Order [[(Only a label)]] >> >>", {}},
      // A referenced OFF array is stored empty and keeps its reference.
      {"<< /D << /OFF 6 0 R >> >>", "<< /D << /OFF 6 0 R >> >>", {{6, "[]"}}},
      // A usage application naming only removable groups leaves AS.
      {"<< /D << /AS [<< /Event /View /OCGs [2 0 R] >> << /Event /Print /OCGs [2 0 R 5 0 R] >>] >> >>",
       "<< /D << /AS [<< /Event /Print /OCGs [5 0 R] >>] >> >>",
       {}},
      // Two configurations sharing one Order array: stored once, referenced
      // by both; a configuration that is no dictionary goes.
      {"<< /D << /Order 7 0 R >> /Configs [<< /Order 7 0 R >> 5 << /Name (x) >>] >>",
       "<< /D << /Order 7 0 R >> /Configs [<< /Order 7 0 R >> << /Name (x) >>] >>",
       {{7, "[5 0 R 4 0 R]"}}},
      // A present key that filters to nothing becomes an empty array.
      {"<< /D << /Locked 2 0 R >> >>", "<< /D << /Locked [] >> >>", {}},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = original;
    auto rewritten = redact::rewrite_oc_properties(document, *parse(c.properties).as_dictionary(), hidden, used);
    ASSERT_TRUE(rewritten) << rewritten.error().text();
    EXPECT_EQ(CosObject::dictionary(*rewritten), parse(c.expected)) << c.properties;
    for (const auto& [number, value] : c.stored) EXPECT_EQ(object(document, number), parse(value)) << c.properties;
  }
}

TEST(OcPropertiesRewrite, OrderNested65DeepIsRefused) {
  std::string order;
  for (int i = 0; i < 65; ++i) order += "[";
  order += "2 0 R";
  for (int i = 0; i < 65; ++i) order += "]";
  pdf::CosDocument document = pdf_testing::open_text(
      pdf_testing::make_pdf({"<< /Type /Catalog >>", "<< /Type /OCG /Name (g2) >>"}));
  const redact::ObjectIdSet hidden = {{2, 0}};
  auto deep = redact::rewrite_oc_properties(document, *parse("<< /D << /Order " + order + " >> >>").as_dictionary(),
                                            hidden, {});
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(),
            "the document's objects nest too deeply to remove hidden information completely; the operation was "
            "refused");
  // 64 levels below the key are followed.
  const std::string shallower = order.substr(1, order.size() - 2);
  EXPECT_TRUE(redact::rewrite_oc_properties(
      document, *parse("<< /D << /Order " + shallower + " >> >>").as_dictionary(), hidden, {}));
}

TEST(StripPrivateKeys, ModesDecideWhichKeysAreTheDocumentsOwn) {
  const std::vector<std::string> keys = {"AA", "PieceInfo"};
  struct Case {
    std::string before;
    std::uint8_t mode;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"<< /AA 1 /Kids [<< /AA 2 /X 3 >>] >>", 0, "<< /Kids [<< /X 3 >>] >>"},
      {"<< /AA 1 /B << /AA 2 >> >>", 1, "<< /AA 1 /B << >> >>"},
      {"<< /XObject << /AA 1 >> /AP << /N << /AA 2 >> >> >>", 0, "<< /XObject << /AA 1 >> /AP << /N << /AA 2 >> >> >>"},
      {"<< /Font << /F << /AA 1 >> >> >>", 0, "<< /Font << /F << >> >> >>"},
  };
  for (const Case& c : cases) {
    CosObject o = parse(c.before);
    redact::strip_private_keys(o, c.mode, keys, 0);
    EXPECT_EQ(o, parse(c.after)) << c.before;
  }
}

}  // namespace

// A count after an edit takes up the earlier count of each page that reads
// as it did: the earlier counts are made up here, so that the total shows
// which pages were walked again.
TEST(HiddenContentCount, ALaterCountWalksAgainThePagesAnEditCouldChange) {
  const std::string hidden = "BT 3 Tr /F1 12 Tf 10 10 Td (ab) Tj ET";
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 9 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << /Font << /F1 9 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources 10 0 R >>",
      content_stream(hidden),
      content_stream(hidden),
      content_stream("/G gs " + hidden),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Font << /F1 9 0 R >> /ExtGState << /G 11 0 R >> >>",
      "<< /CA 1 >>",
  });
  const pdf::CosDocument original = pdf_testing::open_text(file);
  redact::HiddenContentRecord record;
  {
    pdf::CosDocument counted = original;
    const auto first = redact::count_hidden_content(counted, true, false, &record, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->count, 6u);
  }
  ASSERT_EQ(record.counts.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) record.counts[i].count = 100 * (i + 1);
  const auto replace = [](std::uint32_t number, const std::string& text) {
    return [number, text](pdf::CosDocument& d) { ASSERT_TRUE(pdf::replace_object(d, number, 0, parse(text))); };
  };
  // Page 1 or 2 with entries of its own added.
  const auto page = [](int contents, const std::string& extra) {
    return "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(contents) +
           " 0 R /Resources << /Font << /F1 9 0 R >> >>" + extra + " >>";
  };
  struct Case {
    std::string name;
    std::function<void(pdf::CosDocument&)> edit;
    std::vector<bool> walked;
  };
  const std::vector<Case> cases = {
      {"no edit", [](pdf::CosDocument&) {}, {false, false, false}},
      {"page 1 stored as it was", replace(3, page(6, "")), {false, false, false}},
      {"page 1's comments", replace(3, page(6, " /Annots []")), {false, false, false}},
      {"page 1 with metadata, a thumbnail and actions",
       replace(3, page(6, " /Metadata 12 0 R /Thumb 12 0 R /AA << /O << /S /JavaScript /JS (1) >> >>")),
       {false, false, false}},
      {"page 2's content",
       [](pdf::CosDocument& d) {
         const std::string data = "BT /F1 12 Tf 10 10 Td (ab) Tj ET";
         ASSERT_TRUE(pdf::replace_object(
             d, 7, 0,
             CosObject::stream(pdf::CosStream{
                 CosDictionary{}, pdf::SharedBytes::from_bytes(pdf::ByteBuffer(data.begin(), data.end()))})));
       },
       {false, true, false}},
      {"page 2's own box", replace(4, page(7, " /CropBox [0 0 5 5]")), {false, true, false}},
      {"the font every page uses", replace(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"),
       {true, true, true}},
      {"a state only page 3 reaches", replace(11, "<< /CA 0.5 >>"), {false, false, true}},
      {"the box every page inherits",
       replace(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 9 9] >>"), {true, true, true}},
      {"a new object nothing reads", [](pdf::CosDocument& d) { pdf::add_new_object(d, parse("<< /Title (new) >>")); },
       {false, false, false}},
  };
  for (const Case& c : cases) {
    pdf::CosDocument edited = original;
    c.edit(edited);
    // The edited document's own counts, page by page.
    redact::HiddenContentRecord fresh;
    {
      pdf::CosDocument counted = edited;
      ASSERT_TRUE(redact::count_hidden_content(counted, true, false, &fresh, nullptr)) << c.name;
    }
    ASSERT_EQ(fresh.counts.size(), 3u) << c.name;
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      ASSERT_TRUE(fresh.counts[i].count) << c.name << ", page " << i + 1 << ": "
                                         << static_cast<int>(fresh.counts[i].count.error().kind);
      expected += c.walked[i] ? *fresh.counts[i].count : 100 * (i + 1);
    }
    const auto later = redact::count_hidden_content(edited, true, false, nullptr, &record);
    ASSERT_TRUE(later) << c.name;
    EXPECT_EQ(later->count, expected) << c.name;
  }
  // A count of another file takes up nothing.
  pdf::CosDocument other = pdf_testing::open_text(file);
  const auto unrelated = redact::count_hidden_content(other, true, false, nullptr, &record);
  ASSERT_TRUE(unrelated);
  EXPECT_EQ(unrelated->count, 6u);
}

// The count of unshown ActualText after an edit takes up the earlier count
// of each page that reads as it did, the forms read before it alike: the
// earlier counts are made up here, so that the total shows which pages
// were read again. Page 1 holds a span in place, one that its resources
// hold in place, one in a list of its own (10) that page 2 names too, and
// paints the form 11, whose span its resources hold in place; page 3
// holds one its resources hold in place and paints 11 after page 1. The
// removal takes what it can and leaves the spans held in place: on page 1,
// which it rewrites, and on page 3, which it leaves as it was.
TEST(ActualTextCount, ALaterCountReadsAgainThePagesAnEditCouldChange) {
  const std::string span = " BDC BT /F1 12 Tf 10 10 Td (ab) Tj ET EMC ";
  const std::string page1 =
      "/Span <</ActualText (Secretone)>>" + span + "/Span /P1" + span + "/Span /P2" + span;
  const std::string form = "/Span /Q1" + span;
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 9 0 R >> "
      "/Properties << /P1 << "
      "/ActualText (Keptone) >> /P2 10 0 R >> /XObject << /X1 11 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources << /Font << /F1 9 0 R >> "
      "/Properties << /P2 10 0 R "
      ">> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 8 0 R /Resources << /Font << /F1 9 0 R >> "
      "/Properties << /P1 << "
      "/ActualText (Keptthree) >> >> /XObject << /X1 11 0 R >> >> >>",
      content_stream(page1 + "q /X1 Do Q"),
      content_stream("/Span /P2" + span),
      content_stream("/Span /P1" + span + "q /X1 Do Q"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /ActualText (Sharedsecret) >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F1 9 0 R >> "
      "/Properties << "
      "/Q1 << /ActualText (Formkept) >> >> >> /Length " +
          std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream",
  });
  const pdf::CosDocument original = pdf_testing::open_text(file);
  redact::ActualTextRecord record;
  EXPECT_EQ(redact::count_unshown_actual_texts(original, &record, nullptr), 6u);
  ASSERT_EQ(record.counts.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) record.counts[i].count = 100 * (i + 1);
  struct Case {
    std::string name;
    std::function<void(pdf::CosDocument&)> edit;
    std::uint64_t count;
    std::vector<bool> read;
  };
  // Object `number` made a stream of this dictionary and content.
  const auto store_stream = [](pdf::CosDocument& d, std::uint32_t number, const std::string& dict,
                               const std::string& content) {
    const CosObject parsed = parse(dict);
    ASSERT_NE(parsed.as_dictionary(), nullptr);
    ASSERT_TRUE(pdf::replace_object(
        d, number, 0,
        CosObject::stream(pdf::new_stream(*parsed.as_dictionary(),
                                          pdf::ByteBuffer(content.begin(), content.end())))));
  };
  const std::vector<Case> cases = {
      {"no edit", [](pdf::CosDocument&) {}, 6, {false, false, false}},
      // Page 2's list lost its text with page 1's: page 2 is read again.
      {"the removal",
       [](pdf::CosDocument& d) {
         const auto removed = redact::remove_unshown_actual_texts(d);
         ASSERT_TRUE(removed);
         EXPECT_EQ(*removed, 2u);
       },
       3,
       {true, true, false}},
      // The form is then page 3's to read: pages 2 and 3 are read again,
      // though nothing they reach changed.
      {"page 1 no longer paints the form",
       [&](pdf::CosDocument& d) { store_stream(d, 6, "<< >>", page1); },
       6,
       {true, true, true}},
      // Page 1 paints it still, once more: page 3 reads as it did.
      {"page 1 paints the form twice",
       [&](pdf::CosDocument& d) { store_stream(d, 6, "<< >>", page1 + "q /X1 Do Q q /X1 Do Q"); },
       6,
       {true, false, false}},
      {"the form's text",
       [&](pdf::CosDocument& d) {
         store_stream(d, 11,
                      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << "
                      "/F1 9 0 R >> >> >>",
                      "/Span <</ActualText (Formsecret)>>" + span);
       },
       6,
       {true, false, true}},
  };
  for (const Case& c : cases) {
    pdf::CosDocument edited = original;
    c.edit(edited);
    // The edited document's own counts, page by page.
    redact::ActualTextRecord fresh;
    EXPECT_EQ(redact::count_unshown_actual_texts(edited, &fresh, nullptr), c.count) << c.name;
    ASSERT_EQ(fresh.counts.size(), 3u) << c.name;
    std::uint64_t expected = 0;
    for (std::size_t i = 0; i < 3; ++i)
      expected += c.read[i] ? fresh.counts[i].count : 100 * (i + 1);
    EXPECT_EQ(redact::count_unshown_actual_texts(edited, nullptr, &record), expected) << c.name;
  }
  // A count of another file takes up nothing.
  const pdf::CosDocument other = pdf_testing::open_text(file);
  EXPECT_EQ(redact::count_unshown_actual_texts(other, nullptr, &record), 6u);
}

namespace {

// A page whose resources list, besides what it shows, things no content
// may use: object 5 the font it shows with, 6 a font whose ToUnicode (7)
// holds the secret, 8 a graphics state that halves the fill, 9 a shading
// that 10 paints as a pattern, 11 an optional-content group named with the
// secret; the case's objects from 12 on.
struct UnusedResourcesCase {
  const char* name;
  std::string page;
  std::string ops;
  std::vector<std::string> more;
  std::uint64_t unused;
  // What the sanitised file must still hold; none when the case is only
  // counted.
  const char* kept;
  std::string node = "";
  std::string catalog = "";
  std::string kids = "";
  std::string content = "";
};

std::string unused_resources_fixture(const UnusedResourcesCase& c) {
  std::string named = c.page + c.node + c.catalog + c.kids;
  for (const std::string& o : c.more) named += o;
  // Only the objects the case names are there (the others are nulls).
  const auto there = [&](std::initializer_list<int> numbers, std::string body) {
    for (const int n : numbers) {
      if (named.find(std::to_string(n) + " 0 R") != std::string::npos) return body;
    }
    return std::string("null");
  };
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + c.catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R" + c.kids + "] /Count " + (c.kids.empty() ? "1" : "2") + " " + c.node + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + c.page + " >>",
      c.content.empty() ? content_stream(c.ops) : c.content,
      there({5}, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"),
      there({6}, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode 7 0 R >>"),
      there({6}, content_stream("/CIDInit /ProcSet findresource begin /CMapName /Unusedsecret def end")),
      there({8}, "<< /Type /ExtGState /ca 0.5 >>"),
      there({9, 10}, "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function << /FunctionType 2 "
                     "/Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>"),
      there({10}, "<< /PatternType 2 /Shading 9 0 R >>"),
      there({11}, "<< /Type /OCG /Name (Unusedsecret layer) >>"),
  };
  objects.insert(objects.end(), c.more.begin(), c.more.end());
  return pdf_testing::make_pdf(objects);
}

std::string form_stream(const std::string& ops, const std::string& resources) {
  return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] " + resources +
         " /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream";
}

}  // namespace

// Resources that no content uses show nowhere, and any tool that lists a
// page's resources or the file's objects reads them: the count takes the
// objects only they keep (a font with its ToUnicode, a graphics state, a
// pattern and its shading, a layer) and a property list written in place,
// and sanitising leaves them out of the file, the page drawn as before.
// What a content reaches through the resources around it (a form or a
// Type 3 glyph without resources of its own, a form whose own resources
// lack the name, a node's resources the page inherits, an appearance), the
// font a field's default appearance names, a map another page or a field's
// default resources shares, and the maps of a page whose content cannot be
// read stay.
TEST(SanitizeDocument, ResourcesNoContentUsesAreCountedAndLeave) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const std::string shown = "BT /F1 24 Tf 20 100 Td (Shown) Tj ET";
  const std::string kinds = "/ExtGState << /G1 8 0 R >> /Pattern << /P1 10 0 R >> /Shading << /S1 9 0 R >> ";
  const std::string fonts = "/Font << /F1 5 0 R /F2 6 0 R >>";
  const UnusedResourcesCase cases[] = {
      {"unused-of-every-kind",
       "/Resources << " + fonts + kinds + "/Properties << /M1 << /ActualText (Unusedsecret) >> /L1 11 0 R >> >>",
       shown, {}, 7, "/Helvetica"},
      {"used-of-every-kind", "/Resources << " + fonts + kinds + "/Properties << /M1 << /MCID 0 >> /L1 11 0 R >> >>",
       "/G1 gs /Pattern cs /P1 scn 0 0 200 50 re f q 0 150 200 50 re W n /S1 sh Q /Span /M1 BDC /OC /L1 BDC "
       "BT /F2 24 Tf 20 100 Td (Shown) Tj ET EMC EMC " + shown,
       {}, 0, "/Courier"},
      {"form-without-resources", "/Resources << " + fonts + " /XObject << /X1 12 0 R >> >>", shown + " /X1 Do",
       {form_stream("BT /F2 24 Tf 20 100 Td (Shown) Tj ET", "")}, 0, "/Courier"},
      {"form-resources-lacking-the-name", "/Resources << " + fonts + " /XObject << /X1 12 0 R >> >>",
       shown + " /X1 Do",
       {form_stream("BT /F2 24 Tf 20 100 Td (Shown) Tj ET", "/Resources << /Font << /F1 5 0 R >> >>")}, 0,
       "/Courier"},
      {"type3-glyph-without-resources", "/Resources << /Font << /T3 12 0 R >> /ExtGState << /G1 8 0 R >> >>",
       "BT /T3 1 Tf 20 100 Td (a) Tj ET",
       {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 100 100] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a 13 0 R >> "
        "/Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [100] >>",
        content_stream("100 0 d0 /G1 gs 0 0 100 100 re f")},
       0, "/ca 0.5"},
      {"inherited-from-the-node", "", shown, {}, 2, "/Helvetica", "/Resources << " + fonts + " >>"},
      {"inherited-and-used", "", shown + " BT /F2 24 Tf 20 50 Td (Shown) Tj ET", {}, 0, "/Courier",
       "/Resources << " + fonts + " >>"},
      {"map-another-page-uses", "/Resources << /Font 12 0 R >>", shown,
       {"<< /F1 5 0 R /F2 6 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 14 0 R /Resources << /Font 12 0 R >> >>",
        content_stream("BT /F2 24 Tf 20 100 Td (Other) Tj ET")},
       0, "/Courier", "", "", " 13 0 R"},
      {"appearance-without-resources", "/Resources << " + fonts + " >> /Annots [12 0 R]", shown,
       {"<< /Type /Annot /Subtype /Watermark /Rect [0 0 200 200] /AP << /N 13 0 R >> >>",
        form_stream("BT /F2 24 Tf 20 50 Td (Drawn) Tj ET", "")},
       0, "/Courier"},
      {"font-a-default-appearance-names", "/Resources << " + fonts + " >> /Annots [12 0 R]", shown,
       {"<< /Type /Annot /Subtype /Widget /Rect [0 0 200 200] /DA (/F2 12 Tf 0 g) /AP << /N 13 0 R >> >>",
        form_stream("", "/Resources << /Font << /F2 6 0 R >> >>")},
       0, "/Courier"},
      {"map-the-field-defaults-share", "/Resources << /Font 12 0 R >>", shown, {"<< /F1 5 0 R /F2 6 0 R >>"}, 0,
       nullptr, "", "/AcroForm << /Fields [] /DR << /Font 12 0 R >> >>"},
      {"content-that-cannot-be-read", "/Resources << " + fonts + " >>", "", {}, 0, nullptr, "", "", "",
       "<< /Length 5 /Filter /FlateDecode >>\nstream\nxxxxx\nendstream"},
  };
  base_testing::TempDir dir{"unused-resources"};
  const auto write = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
    const std::string path = dir.file(name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  const auto pixels = [](const std::string& path) {
    return base_testing::run_command("pdftoppm -r 36 " + base_testing::shell_quote(path)).output;
  };
  for (const UnusedResourcesCase& c : cases) {
    const std::string file = unused_resources_fixture(c);
    const std::string in = write(std::string(c.name) + ".pdf",
                                 std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    if (c.content.empty()) {
      ASSERT_EQ(base_testing::run_command("qpdf --check " + base_testing::shell_quote(in)).status, 0) << c.name;
    }
    pdf::CosDocument document = pdf_testing::open_text(file);
    EXPECT_EQ(redact::count_unreferenced_objects(document), c.unused) << c.name;
    if (c.kept == nullptr) continue;
    const auto result = redact::sanitize_all(document);
    ASSERT_TRUE(result) << c.name << ": " << result.error().text();
    const auto bytes = pdf::save_document(document, pdf::SaveOptions{});
    ASSERT_TRUE(bytes) << c.name;
    const std::string out = write(std::string(c.name) + "-clean.pdf", *bytes);
    const std::string qdf =
        base_testing::run_command("qpdf --qdf --object-streams=disable " + base_testing::shell_quote(out) + " -").output;
    if (c.unused != 0) EXPECT_EQ(qdf.find("Unusedsecret"), std::string::npos) << c.name;
    EXPECT_NE(qdf.find(c.kept), std::string::npos) << c.name;
    EXPECT_TRUE(pixels(out) == pixels(in)) << c.name;
    EXPECT_EQ(redact::count_unreferenced_objects(pdf_testing::open_text(std::string(bytes->begin(), bytes->end()))), 0u)
        << c.name;
  }
}

// The count of unused objects hands the names it read from each page's
// content to the removal, which takes them only for the very bytes they were
// read from: a content the removal finds changed (here to the same length,
// naming the other font) is read anew, and bytes the set holds are not read
// again (a name planted for them stays in the map).
TEST(SanitizeDocument, NamesTheCountReadServeTheSameBytesOnly) {
  const std::string counted = "BT /F1 24 Tf 20 100 Td (Shown) Tj ET";
  const std::string changed = "BT /F2 24 Tf 20 100 Td (Shown) Tj ET";
  struct Case {
    const char* name;
    std::string removed_from;  // the content the removal finds
    bool planted;              // a name no content uses planted for the bytes
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"content-as-counted", counted, false, {"F1"}},
      {"content-changed-to-the-same-length", changed, false, {"F2"}},
      {"name-planted-for-the-bytes", counted, true, {"F1", "F9"}},
  };
  const auto bytes_of = [](const std::string& text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  for (const Case& c : cases) {
    const UnusedResourcesCase fixture{"fonts", "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F9 5 0 R >> >>", counted,
                                      {}, 0, nullptr};
    pdf::CosDocument document = pdf_testing::open_text(unused_resources_fixture(fixture));
    redact::ContentUsages usages;
    // F2 and its ToUnicode, which only the map keeps; F9 names the shown
    // font again, whose entry goes and the font stays.
    EXPECT_EQ(redact::count_unreferenced_objects(document, &usages), 2u) << c.name;
    if (c.planted) {
      redact::ContentUsages planted;
      redact::ResourceUsage lie = redact::new_resource_usage();
      redact::extend_name_set(lie.font, {"F1", "F9"});
      // The page's content as the walk reads it: its parts, each followed
      // by a space.
      planted.add(planted.key_of(bytes_of(counted + " ")), lie);
      usages = std::move(planted);
    }
    pdf::CosDictionary stream_dict;
    pdf::dict_set(stream_dict, "Length", CosObject::integer(static_cast<std::int64_t>(c.removed_from.size())));
    const pdf::ByteBuffer data(c.removed_from.begin(), c.removed_from.end());
    ASSERT_TRUE(pdf::replace_object(document, 4, 0,
                                    CosObject::stream(pdf::CosStream{stream_dict, pdf::SharedBytes::from_bytes(data)})))
        << c.name;
    ASSERT_TRUE(redact::prune_unused_resources(document, &usages)) << c.name;
    const pdf::SharedObject page = pdf::get_object(document, 3, 0);
    const CosDictionary& resources = *page->as_dictionary()->get("Resources")->as_dictionary();
    std::vector<std::string> fonts;
    for (const auto& e : resources.get("Font")->as_dictionary()->entries()) fonts.push_back(e.key);
    EXPECT_EQ(fonts, c.kept) << c.name;
  }
  // A content naming more than the set keeps is read anew every time.
  for (const std::size_t count : {redact::ContentUsages::kept_names_limit, redact::ContentUsages::kept_names_limit + 1}) {
    redact::ContentUsages usages;
    redact::ResourceUsage many = redact::new_resource_usage();
    for (std::size_t n = 0; n < count; ++n) many.font.insert(fmt::format("F{}", n));
    const std::string bytes = fmt::format("{} names", count);
    const auto key = usages.key_of(bytes_of(bytes));
    usages.add(key, many);
    EXPECT_EQ(usages.find(key) != nullptr, count <= redact::ContentUsages::kept_names_limit) << count;
  }
}

// The survey's walk of each page hands the names its content uses to the
// count and the removal, which then read no page again: what they find is
// what they find reading every page themselves, for content they read only
// in part (a stray delimiter, an inline image whose dictionary is damaged) as
// for text the walk counts as hidden.
TEST(SanitizeDocument, NamesTheSurveyReadGiveTheCountAndRemovalTheirOwnResults) {
  const struct {
    const char* name;
    std::string ops;
  } cases[] = {
      {"shown-text", "BT /F1 24 Tf 20 100 Td (Shown) Tj ET"},
      {"hidden-text", "BT 3 Tr /F2 24 Tf 20 50 Td (Hidden) Tj ET BT /F1 24 Tf 20 100 Td (Shown) Tj ET"},
      {"stray-delimiter", "BT /F1 24 Tf ) 20 100 Td (Shown) Tj ET"},
      {"damaged-inline-image", "BI /W 1 7 ID zz EI BT /F1 24 Tf 20 100 Td (Shown) Tj ET"},
  };
  const auto font_names = [](const pdf::CosDocument& document) {
    const pdf::SharedObject page = pdf::get_object(document, 3, 0);
    const CosObject* fonts = page->as_dictionary()->get("Resources")->as_dictionary()->get("Font");
    std::vector<std::string> names;
    for (const auto& e : fonts->as_dictionary()->entries()) names.push_back(e.key);
    return names;
  };
  for (const auto& c : cases) {
    const UnusedResourcesCase fixture{"fonts", "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F9 5 0 R >> >>", c.ops,
                                      {}, 0, nullptr};
    const std::string file = unused_resources_fixture(fixture);
    const std::uint8_t text_category[] = {4};
    pdf::CosDocument shared = pdf_testing::open_text(file);
    redact::ContentUsages usages;
    redact::survey_hidden_information(shared, text_category, nullptr, nullptr, &usages);
    pdf::CosDocument alone = pdf_testing::open_text(file);
    EXPECT_EQ(redact::count_unreferenced_objects(shared, &usages), redact::count_unreferenced_objects(alone))
        << c.name;
    ASSERT_TRUE(redact::prune_unused_resources(shared, &usages)) << c.name;
    ASSERT_TRUE(redact::prune_unused_resources(alone)) << c.name;
    EXPECT_EQ(font_names(shared), font_names(alone)) << c.name;
  }
}

// The survey keeps, for each page, the key of the bytes its content read
// then, and the removal takes it without reading the page again only while
// that page reads the very same bytes: here the key is made to name a lie
// (a name no content uses), which stays only where the page is as counted.
// A content stream replaced under the same reference, a page pointing at
// another stream, and another opening of the same file (whose objects this
// state cannot vouch for) are read anew.
TEST(SanitizeDocument, PageKeysTheSurveyKeptServeOnlyPagesThatReadTheSameBytes) {
  const std::string counted = "BT /F1 24 Tf 20 100 Td (Shown) Tj ET";
  const std::string changed = "BT /F2 24 Tf 20 100 Td (Shown) Tj ET";
  enum class Change { None, StreamReplaced, ContentsElsewhere, AnotherOpening };
  const struct {
    const char* name;
    Change change;
    std::vector<std::string> kept;
  } cases[] = {
      {"page-as-counted", Change::None, {"F1", "F9"}},
      {"stream-replaced-under-the-same-reference", Change::StreamReplaced, {"F2"}},
      {"contents-pointing-at-another-stream", Change::ContentsElsewhere, {"F2"}},
      {"another-opening-of-the-file", Change::AnotherOpening, {"F1"}},
  };
  const std::uint8_t text_category[] = {4};
  for (const auto& c : cases) {
    const UnusedResourcesCase fixture{
        "fonts", "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F9 5 0 R >> >>",
        counted, {content_stream(changed)},
        0,       nullptr};
    const std::string file = unused_resources_fixture(fixture);
    pdf::CosDocument document = pdf_testing::open_text(file);
    redact::ContentUsages surveyed;
    redact::survey_hidden_information(document, text_category, nullptr, nullptr, &surveyed);
    const redact::ContentUsages::PageKey* kept = surveyed.page_key(pdf::CosObjectId{3, 0});
    ASSERT_NE(kept, nullptr) << c.name;
    ASSERT_NE(surveyed.page_key_document(), nullptr) << c.name;
    // The same keys and state, with the page's key naming the lie.
    redact::ContentUsages usages;
    redact::ResourceUsage lie = redact::new_resource_usage();
    redact::extend_name_set(lie.font, {"F1", "F9"});
    const std::string other = "bytes no page holds";
    const auto lie_key =
        usages.key_of(std::span(reinterpret_cast<const std::uint8_t*>(other.data()), other.size()));
    usages.add(lie_key, lie);
    std::map<pdf::CosObjectId, redact::ContentUsages::PageKey> keys;
    keys.emplace(pdf::CosObjectId{3, 0}, redact::ContentUsages::PageKey{kept->contents, lie_key});
    const pdf::CosDocument another = pdf_testing::open_text(file);
    usages.record_page_keys(
        c.change == Change::AnotherOpening ? another : *surveyed.page_key_document(),
        std::move(keys));
    if (c.change == Change::StreamReplaced) {
      pdf::CosDictionary stream_dict;
      pdf::dict_set(stream_dict, "Length",
                    CosObject::integer(static_cast<std::int64_t>(changed.size())));
      const pdf::ByteBuffer data(changed.begin(), changed.end());
      ASSERT_TRUE(pdf::replace_object(
          document, 4, 0,
          CosObject::stream(pdf::CosStream{stream_dict, pdf::SharedBytes::from_bytes(data)})))
          << c.name;
    } else if (c.change == Change::ContentsElsewhere) {
      CosObject page = *pdf::get_object(document, 3, 0);
      pdf::dict_set(*page.as_dictionary(), "Contents", CosObject::reference(12, 0));
      ASSERT_TRUE(pdf::replace_object(document, 3, 0, std::move(page))) << c.name;
    }
    ASSERT_TRUE(redact::prune_unused_resources(document, &usages)) << c.name;
    const pdf::SharedObject page = pdf::get_object(document, 3, 0);
    std::vector<std::string> fonts;
    for (const auto& e : page->as_dictionary()
                             ->get("Resources")
                             ->as_dictionary()
                             ->get("Font")
                             ->as_dictionary()
                             ->entries()) {
      fonts.push_back(e.key);
    }
    EXPECT_EQ(fonts, c.kept) << c.name;
  }
}

namespace {

// A Type 1 font program of one glyph, "a", a 400-unit box: its clear text,
// its private part encrypted as eexec does (`note` inside it, in hex when
// `hex`), then its zeros, cleartomark and `after`. The glyph's charstring,
// encrypted again, holds a "%" and a "(" byte among its data.
struct Type1Program {
  std::string data;
  std::size_t length1 = 0, length2 = 0, length3 = 0;
};

std::string eexec_encrypted(const std::string& plain, std::uint16_t r) {
  std::string out;
  for (const char p : plain) {
    const auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(p) ^ (r >> 8));
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    out.push_back(static_cast<char>(c));
  }
  return out;
}

Type1Program type1_program(const std::string& note, bool hex, const std::string& after) {
  const std::string glyph = {'\x8b', '\xf8', '\xec', '\x0d', '\xef', '\xef', '\x15', '\xf8', '\x24', '\x8b', '\x05',
                             '\x8b', '\xf8', '\x24', '\x05', '\xfc', '\x24', '\x8b', '\x05', '\x09', '\x0e'};
  std::string box;
  for (int lead = 0; lead < 65536; ++lead) {
    box = eexec_encrypted(std::string{static_cast<char>(lead & 255), static_cast<char>(lead >> 8), 0, 0} + glyph, 4330);
    if (box.find('%') != std::string::npos && box.find('(') != std::string::npos) break;
  }
  const std::string empty = eexec_encrypted(std::string(4, '\0') + "\x8b\x8b\x0d\x0e", 4330);
  const std::string clear =
      "%!PS-AdobeFont-1.0: Probe 001.000\n%%EndComments\n12 dict begin\n/FontInfo 2 dict dup begin\n"
      "/FullName (Probe) readonly def\n/FamilyName (Probe) readonly def\nend readonly def\n/FontName /Probe def\n"
      "/Encoding StandardEncoding def\n/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly "
      "def\n/FontBBox {0 0 1000 1000} readonly def\ncurrentdict end\ncurrentfile eexec\n";
  const std::string private_part =
      std::string(4, '\0') +
      "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
      "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n/MinFeature{16 16}def\n"
      "/password 5839 def\n/OtherSubrs\n% Copyright (c) 1987-1990 Adobe Systems Incorporated.\n"
      "% All Rights Reserved.\n% This code to be used for Flex and hint replacement.\n% Version 1.1\n[{}{}{}{}] ND\n" +
      note + "/Subrs 0 array\nND\n2 index /CharStrings 2 dict dup begin\n/.notdef " + std::to_string(empty.size()) +
      " RD " + empty + " ND\n/a " + std::to_string(box.size()) + " RD " + box +
      " ND\nend\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n";
  std::string encrypted = eexec_encrypted(private_part, 55665);
  if (hex) {
    std::string digits;
    for (std::size_t i = 0; i < encrypted.size(); ++i) {
      digits += fmt::format("{:02x}", static_cast<std::uint8_t>(encrypted[i]));
      if (i % 32 == 31) digits += '\n';
    }
    encrypted = digits + "\n";
  }
  std::string trailer;
  for (int i = 0; i < 8; ++i) trailer += std::string(64, '0') + "\n";
  trailer += "cleartomark\n" + after;
  return {clear + encrypted + trailer, clear.size(), encrypted.size(), trailer.size()};
}

}  // namespace

// The encrypted part of a Type 1 program is text once decrypted, and a
// comment there is read by anyone who decrypts it (t1disasm does), as is
// one after cleartomark: each program that holds one counts a stretch, its
// bytes counted, and sanitising turns them into spaces and encrypts the
// part again, binary or hex as it was, Length1, Length2 and Length3 true
// and the glyph drawn as before. The charstrings' data, with comment signs
// among its bytes, and Adobe's notes in OtherSubrs are none.
TEST(SanitizeDocument, CommentsInTheEncryptedPartOfAType1ProgramLeave) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("t1disasm");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const struct {
    const char* name;
    Type1Program program;
    std::uint64_t bytes;
  } cases[] = {
      {"binary", type1_program("% Privatesecret note\n", false, ""), 20},
      {"hex", type1_program("/lenIV 4 def % Privatesecret note\n", true, ""), 20},
      {"after-cleartomark", type1_program("", false, "% Privatesecret note\n"), 20},
      {"none", type1_program("", false, ""), 0},
  };
  base_testing::TempDir dir{"type1-private"};
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  // The program and its lengths as pikepdf reads them, then what t1disasm
  // decrypts of it.
  const auto disassembled = [&](const std::string& pdf) {
    const std::string program = dir.file("program.t1").string();
    const auto lengths = base_testing::run_command(
        "/usr/bin/python3 -c " + base_testing::shell_quote(R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
f = pdf.pages[0].Resources.Font.F1.FontDescriptor.FontFile
open(sys.argv[2], "wb").write(f.read_bytes())
print(f.Length1, f.Length2, f.Length3, len(f.read_bytes()))
)") + " " + base_testing::shell_quote(pdf) + " " + base_testing::shell_quote(program));
    return lengths.output + base_testing::run_command("t1disasm " + base_testing::shell_quote(program)).output;
  };
  const auto pixels = [](const std::string& path) {
    return base_testing::run_command("pdftoppm -r 36 -gray " + base_testing::shell_quote(path)).output;
  };
  for (const auto& c : cases) {
    const Type1Program& t = c.program;
    const std::string ops = "BT /F1 100 Tf 20 50 Td (a) Tj ET";
    const std::string file = pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        content_stream(ops),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Probe /FirstChar 97 /LastChar 97 /Widths [600] /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /Probe /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 1000 "
        "/Descent 0 /CapHeight 1000 /StemV 80 /FontFile 7 0 R >>",
        "<< /Length1 " + std::to_string(t.length1) + " /Length2 " + std::to_string(t.length2) + " /Length3 " +
            std::to_string(t.length3) + " /Length " + std::to_string(t.data.size()) + " >>\nstream\n" + t.data +
            "\nendstream",
    });
    const std::string in = write(std::string(c.name) + ".pdf", file);
    const std::string drawn = pixels(in);
    // The glyph is drawn: its box is black.
    ASSERT_NE(drawn.find('\0', drawn.find("255\n") + 4), std::string::npos) << c.name;
    const std::string before = disassembled(in);
    ASSERT_NE(before.find("closefile"), std::string::npos) << c.name << before;
    EXPECT_EQ(before.find("Privatesecret") != std::string::npos, c.bytes != 0) << c.name << before;
    pdf::CosDocument document = pdf_testing::open_text(file);
    const redact::BytesOutsideDocument found = redact::bytes_outside_document(document);
    EXPECT_EQ(found.unused_stretches, c.bytes != 0 ? 1u : 0u) << c.name;
    EXPECT_EQ(found.unused_bytes, c.bytes) << c.name;
    if (c.bytes == 0) continue;
    ASSERT_TRUE(redact::sanitize_all(document)) << c.name;
    const auto saved = pdf::save_document(document, pdf::SaveOptions{});
    ASSERT_TRUE(saved) << c.name;
    const std::string out = write(std::string(c.name) + "-clean.pdf", std::string(saved->begin(), saved->end()));
    const std::string after = disassembled(out);
    EXPECT_EQ(after.find("Privatesecret"), std::string::npos) << c.name << after;
    EXPECT_EQ(after.substr(0, after.find('\n')), before.substr(0, before.find('\n'))) << c.name;
    EXPECT_NE(after.find("closefile"), std::string::npos) << c.name << after;
    EXPECT_TRUE(pixels(out) == drawn) << c.name;
    EXPECT_EQ(redact::bytes_outside_document(pdf_testing::open_text(std::string(saved->begin(), saved->end()))),
              redact::BytesOutsideDocument{}) << c.name;
  }
}

// An XMP packet written in UTF-16 or UTF-32 (with or without its
// byte-order mark) holds its comments as the UTF-8 one does, each character
// in two or four bytes:
// each packet counts a stretch, its bytes counted, and sanitising turns the
// comment into spaces of the packet's encoding, the packet still XML that
// an XML reader takes, its length kept.
TEST(SanitizeDocument, CommentsInUtf16AndUtf32MetadataLeave) {
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const std::string packet =
      "<?xpacket begin=\"\xef\xbb\xbf\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
      "<!-- Packetsecret --></x:xmpmeta><?xpacket end=\"w\"?>";
  // The packet in UTF-16 or UTF-32 (`width` bytes a unit), its one
  // character past ASCII (the mark inside begin="") written as U+FEFF.
  const auto wide = [&](std::size_t width, bool big_endian, bool mark) {
    std::string out;
    const auto put = [&](std::uint32_t unit) {
      std::string bytes(width, '\0');
      for (std::size_t k = 0; k < width; ++k) {
        bytes[big_endian ? width - 1 - k : k] = static_cast<char>((unit >> (8 * k)) & 0xFF);
      }
      out += bytes;
    };
    if (mark) put(0xFEFF);
    for (std::size_t i = 0; i < packet.size(); ++i) {
      std::uint32_t unit = static_cast<std::uint8_t>(packet[i]);
      if (unit == 0xEF) {
        unit = 0xFEFF;
        i += 2;
      }
      put(unit);
    }
    return out;
  };
  const auto utf16 = [&](bool big_endian, bool mark) { return wide(2, big_endian, mark); };
  const struct {
    const char* name;
    std::string bytes;
    const char* encoding;
    std::uint64_t comment;
  } cases[] = {
      {"utf-8", packet, "utf-8", 21},
      {"utf-16be-with-mark", utf16(true, true), "utf-16", 42},
      {"utf-16le-with-mark", utf16(false, true), "utf-16", 42},
      {"utf-16be", utf16(true, false), "utf-16-be", 42},
      {"utf-16le", utf16(false, false), "utf-16-le", 42},
      {"utf-32be-with-mark", wide(4, true, true), "utf-32", 84},
      {"utf-32le", wide(4, false, false), "utf-32-le", 84},
  };
  base_testing::TempDir dir{"utf16-metadata"};
  // The packet decoded as an XML reader decodes it, and whether it parses.
  const auto read_packet = [&](const std::string& file, const char* encoding) {
    const std::string path = dir.file("in.pdf").string();
    std::ofstream(path, std::ios::binary) << file;
    return base_testing::run_command("/usr/bin/python3 -c " + base_testing::shell_quote(R"(
import sys, pikepdf, xml.dom.minidom
pdf = pikepdf.open(sys.argv[1])
data = pdf.Root.Metadata.read_bytes()
text = data.decode(sys.argv[2])
xml.dom.minidom.parseString(text.lstrip("\ufeff").encode("utf-8"))
print(len(data), text)
)") + " " + base_testing::shell_quote(path) + " " + encoding)
        .output;
  };
  for (const auto& c : cases) {
    const std::string file = pdf_testing::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(c.bytes.size()) + " >>\nstream\n" + c.bytes +
            "\nendstream",
    });
    const std::string before = read_packet(file, c.encoding);
    ASSERT_NE(before.find("Packetsecret"), std::string::npos) << c.name << before;
    pdf::CosDocument document = pdf_testing::open_text(file);
    const redact::BytesOutsideDocument found = redact::bytes_outside_document(document);
    EXPECT_EQ(found.unused_stretches, 1u) << c.name;
    EXPECT_EQ(found.unused_bytes, c.comment) << c.name;
    // The comments go, the metadata stays.
    ASSERT_TRUE(redact::remove_content_comments(document)) << c.name;
    const auto saved = pdf::save_document(document, pdf::SaveOptions{});
    ASSERT_TRUE(saved) << c.name;
    const std::string after = read_packet(std::string(saved->begin(), saved->end()), c.encoding);
    EXPECT_EQ(after.find("Packetsecret"), std::string::npos) << c.name << after;
    EXPECT_NE(after.find("xpacket end"), std::string::npos) << c.name << after;
    EXPECT_EQ(after.substr(0, after.find(' ')), before.substr(0, before.find(' '))) << c.name;
    EXPECT_EQ(redact::bytes_outside_document(pdf_testing::open_text(std::string(saved->begin(), saved->end()))),
              redact::BytesOutsideDocument{}) << c.name;
  }
}

// A named destination whose value names no place (a text where the page
// and position go), in the catalog's Dests or in a node of the Dests name
// tree, is read by no reader and shown by none: it counts with the
// bookmarks and leaves with them, the destinations beside it staying. An
// opening given as a text, or as a destination holding one, counts with
// the actions: the text goes, a destination keeping its page and numbers.
TEST(SanitizeDocument, TextsWhereDestinationsGoAreCountedAndLeave) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const struct {
    const char* name;
    std::string catalog;
    std::vector<std::string> more;
    std::uint8_t category;
    std::uint64_t count;
    const char* kept;
  } cases[] = {
      {"catalog-dests", "/Dests << /a (Destsecret) /b [3 0 R /Fit] >>", {}, 6, 1, "/Fit"},
      {"dests-tree-node", "/Names << /Dests << /Kids [5 0 R] >> >>",
       {"<< /Limits [(a) (b)] /Names [(a) (Destsecret) (b) << /D [3 0 R /FitH 10] >>] >>"}, 6, 1, "/FitH"},
      {"opening-text", "/OpenAction (Destsecret)", {}, 7, 1, "/Catalog"},
      {"opening-destination-with-text", "/OpenAction [3 0 R /XYZ 0 0 (Destsecret)]", {}, 7, 1, "/XYZ"},
      {"opening-destination", "/OpenAction [3 0 R /XYZ 0 0 null]", {}, 7, 0, "/XYZ"},
  };
  base_testing::TempDir dir{"destination-texts"};
  const auto qdf_of = [&](const std::string& bytes) {
    const std::string path = dir.file("file.pdf").string();
    std::ofstream(path, std::ios::binary) << bytes;
    return base_testing::run_command("qpdf --qdf --object-streams=disable " + base_testing::shell_quote(path) + " -")
        .output;
  };
  for (const auto& c : cases) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + c.catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
        content_stream("0 0 10 10 re f"),
    };
    objects.insert(objects.end(), c.more.begin(), c.more.end());
    const std::string file = pdf_testing::make_pdf(objects);
    if (c.count != 0) ASSERT_NE(qdf_of(file).find("Destsecret"), std::string::npos) << c.name;
    pdf::CosDocument document = pdf_testing::open_text(file);
    const std::uint8_t category[] = {c.category};
    EXPECT_EQ(counts(redact::find_hidden_information(document, category)), std::vector<std::uint64_t>{c.count})
        << c.name;
    if (c.count == 0) continue;
    ASSERT_TRUE(redact::sanitize_categories(document, category)) << c.name;
    const auto saved = pdf::save_document(document, pdf::SaveOptions{});
    ASSERT_TRUE(saved) << c.name;
    const std::string after = qdf_of(std::string(saved->begin(), saved->end()));
    EXPECT_EQ(after.find("Destsecret"), std::string::npos) << c.name << after;
    EXPECT_NE(after.find(c.kept), std::string::npos) << c.name << after;
    EXPECT_EQ(counts(redact::find_hidden_information(document, category)), std::vector<std::uint64_t>{0}) << c.name;
  }
}

// JPEG pictures written inline in the contents of a document with enough
// pages to be read several at a time: every picture counts, once for each
// content that draws it (a stream two pages' contents share counts for
// both), and each loses its comment, the stream shared rewritten once; the
// contents without a picture stay as they were.
TEST(SanitizeDocument, InlinePicturesOfManyContentsAreEachCountedAndCut) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xFE\x00\x08", 6) + "secret" + "\xFF\xD9";
  const std::string picture =
      "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 /F /DCT ID " + jpeg + "\nEI Q\n";
  constexpr int own_pages = 18;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  const int first_content = 3 + own_pages + 2;
  for (int p = 0; p < own_pages + 2; ++p) {
    kids += std::to_string(3 + p) + " 0 R ";
    const std::string contents = p < own_pages ? std::to_string(first_content + p) + " 0 R"
                                 : p == own_pages
                                     ? fmt::format("[{} 0 R {} 0 R]", first_content + own_pages,
                                                   first_content + own_pages + 1)
                                     : fmt::format("[{} 0 R]", first_content + own_pages + 1);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + contents +
                      " >>");
  }
  objects[1] =
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(own_pages + 2) + " >>";
  // Every third page of its own draws a picture, the first two; the last
  // two pages share a stream that draws one.
  int pictures = 0;
  for (int p = 0; p < own_pages; ++p) {
    std::string data = "0 0 10 10 re f\n";
    if (p % 3 == 0) {
      data += picture;
      ++pictures;
    }
    if (p == 0) {
      data += picture;
      ++pictures;
    }
    objects.push_back(content_stream(data));
  }
  objects.push_back(content_stream("0 0 5 5 re f"));
  objects.push_back(content_stream(picture));
  pictures += 2;
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(objects));
  const auto data_of = [&](int number) {
    const pdf::SharedObject o = pdf::get_object(document, static_cast<std::uint32_t>(number), 0);
    auto data = pdf::decode_stream(*o->as_stream(), document.decode_limit());
    return data ? std::string(data->begin(), data->end()) : std::string("(unread)");
  };
  std::vector<std::string> before;
  for (int n = first_content; n < first_content + own_pages + 2; ++n) before.push_back(data_of(n));
  EXPECT_EQ(redact::count_inline_pictures_with_metadata(document),
            static_cast<std::uint64_t>(pictures));
  const auto changed = redact::remove_inline_picture_metadata(document);
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 7u);
  EXPECT_EQ(redact::count_inline_pictures_with_metadata(document), 0u);
  const std::string cut = std::string("\xFF\xD8\xFF\xD9", 4);
  for (int i = 0; i < own_pages + 2; ++i) {
    const std::string after = data_of(first_content + i);
    std::string expected = before[static_cast<std::size_t>(i)];
    for (std::size_t at = expected.find(jpeg); at != std::string::npos;
         at = expected.find(jpeg, at + cut.size())) {
      expected.replace(at, jpeg.size(), cut);
    }
    EXPECT_EQ(after, expected) << "content " << i;
  }
}

// Enough pictures to be read several at a time: each whose file carries
// metadata is found once, in the order of the object numbers, with its
// pieces, one behind another filter among them; pictures without metadata,
// and a stream no page reaches, are not.
TEST(HiddenInfoSurvey, PicturesOfManyAreFoundInOrderWithTheirPieces) {
  const auto jpeg = [](int comments) {
    std::string file = std::string("\xFF\xD8", 2);
    for (int c = 0; c < comments; ++c) file += std::string("\xFF\xFE\x00\x08", 4) + "secret";
    return file + "\xFF\xD9";
  };
  const auto picture = [](const std::string& filter, const std::string& data) {
    return "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
           "/BitsPerComponent 8 "
           "/Filter " +
           filter + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
  };
  constexpr int count = 24;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
                                      content_stream("0 0 1 1 re f")};
  std::string names;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> expected;
  for (int i = 0; i < count; ++i) {
    const auto number = static_cast<std::uint32_t>(objects.size() + 1);
    names += fmt::format("/Im{} {} 0 R ", i, number);
    const int comments = i % 3;
    if (i == 7) {
      std::string hex;
      for (const unsigned char c : jpeg(2)) hex += fmt::format("{:02X}", c);
      objects.push_back(picture("[/ASCIIHexDecode /DCTDecode]", hex + ">"));
    } else {
      objects.push_back(picture("/DCTDecode", jpeg(comments)));
    }
    const int pieces = i == 7 ? 2 : comments;
    if (pieces != 0) expected.emplace_back(number, static_cast<std::uint64_t>(pieces));
  }
  objects[2] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject "
      "<< " +
      names + ">> >> >>";
  objects.push_back(picture("/DCTDecode", jpeg(1)));
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(objects));
  std::vector<std::pair<std::uint32_t, std::uint64_t>> found;
  for (const redact::PictureMetadata& p : redact::pictures_with_metadata(document)) {
    EXPECT_FALSE(p.left_as_is) << p.id.number;
    found.emplace_back(p.id.number, p.pieces);
  }
  EXPECT_EQ(found, expected);
}

// The parts of a page's Contents array are one stream to a reader: a PS
// operator's operand may stand at the end of one part and the operator at
// the start of the next. The operand goes with its operator, and what
// stands around them in either part stays.
TEST(SanitizeDocument, APostScriptOperandInAnEarlierContentPartGoesWithItsOperator) {
  const std::string file = pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 5 0 R] >>",
      content_stream("q 0 0 5 5 re f (Splitpssecret)"),
      content_stream("PS Q 1 1 5 5 re f"),
  });
  const std::vector<std::uint8_t> scripts = {7};
  EXPECT_EQ(counts(redact::find_hidden_information(pdf_testing::open_text(file), scripts)),
            (std::vector<std::uint64_t>{1}));
  Sanitized s = sanitize(file, scripts);
  ASSERT_TRUE(s.result) << s.result.error().text();
  const auto data_of = [&](std::uint32_t number) {
    const pdf::SharedObject o = pdf::get_object(s.document, number, 0);
    auto data = pdf::decode_stream(*o->as_stream(), s.document.decode_limit());
    return data ? std::string(data->begin(), data->end()) : std::string("(unread)");
  };
  const std::string first = data_of(4), second = data_of(5);
  EXPECT_EQ(first.find("Splitpssecret"), std::string::npos) << first;
  EXPECT_NE(first.find("q 0 0 5 5 re f"), std::string::npos) << first;
  EXPECT_EQ(second.find("PS"), std::string::npos) << second;
  EXPECT_NE(second.find("Q 1 1 5 5 re f"), std::string::npos) << second;
  EXPECT_EQ(counts(redact::find_hidden_information(s.document, scripts)), (std::vector<std::uint64_t>{0}));
}
