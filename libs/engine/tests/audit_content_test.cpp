#include "engine/audit_content.hpp"
#include "engine_fixtures.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace engine_test;

// The word "SB" at 20 pt from (40, 100) in a Type 3 font whose glyphs
// advance 12 pt each and paint a 12 by 14 pt block `offset` glyph units
// (1/50 pt at this size) right of their origin, and a black box drawn
// before or after the text, and `tail` after both. `in_form`: the text is
// shown by a form the page draws; `by_state`: the font is set by a graphics
// state after a Tf of Helvetica, whose boxes lie elsewhere.
std::string type3_page(int offset, const std::string& box, bool box_first,
                       const std::string& tail = "", bool in_form = false, bool by_state = false) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
      "/ExtGState << /G3 << /Font [5 0 R 20] >> >> /XObject << /X1 9 0 R >> >> /Contents 4 0 R >>");
  const std::string text = in_form    ? "/X1 Do"
                           : by_state ? "BT /F2 20 Tf /G3 gs 40 100 Td (SB) Tj ET"
                                      : "BT /F1 20 Tf 40 100 Td (SB) Tj ET";
  const std::string cover = "0 0 0 rg " + box + " re f";
  b.add(stream_body("", (box_first ? cover + "\n" + text : text + "\n" + cover) + tail));
  b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 " + std::to_string(offset + 600) +
        " 700] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /S 6 0 R /B 7 0 R >> "
        "/Encoding << /Type /Encoding /Differences [66 /B 83 /S] >> /FirstChar 66 /LastChar 83 "
        "/Widths [600 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600] /ToUnicode 8 0 R >>");
  const std::string glyph = "600 0 d0 " + std::to_string(offset) + " 0 600 700 re f";
  b.add(stream_body("", glyph));
  b.add(stream_body("", glyph));
  b.add(stream_body(
      "",
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << "
      "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def "
      "/CMapType 2 def 1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar "
      "<42> <0042> <53> <0053> endbfchar endcmap CMapName currentdict /CMap defineresource pop "
      "end end"));
  b.add(stream_body(
      "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >>",
      "BT /F1 20 Tf 40 100 Td (SB) Tj ET"));
  return b.build();
}

TEST(AuditContent, AType3GlyphIsCoveredWhereItPaints) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* what;
    int offset;
    const char* box;
    bool box_first;
    const char* found;  // empty: nothing reported
    bool in_form = false;
    bool by_state = false;
  };
  // The advance boxes span 40..64 by 98..114; an offset of 3000 paints the
  // glyphs at 100..124 by 100..114.
  const Case cases[] = {
      {"painting at the origin, box over it", 0, "35 95 60 25", false, "SB"},
      {"painting 60 pt away, box over the painting", 3000, "95 95 60 25", false, "SB"},
      {"painting 60 pt away, box over the advance boxes", 3000, "35 95 60 25", false, "SB"},
      {"painting 60 pt away, box elsewhere", 3000, "200 95 60 25", false, ""},
      {"painting 60 pt away, box drawn before the text", 3000, "95 95 60 25", true, ""},
      {"in a form, painting 60 pt away, box over the painting", 3000, "95 95 60 25", false, "SB",
       true},
      {"in a form, painting 60 pt away, box elsewhere", 3000, "200 95 60 25", false, "", true},
      {"in a form, painting 60 pt away, box drawn before", 3000, "95 95 60 25", true, "", true},
      {"set by a graphics state, painting 60 pt away, box over the painting", 3000, "95 95 60 25",
       false, "SB", false, true},
      {"set by a graphics state, painting 60 pt away, box over the advance boxes", 3000,
       "35 95 60 25", false, "SB", false, true},
      {"set by a graphics state, painting 60 pt away, box elsewhere", 3000, "200 95 60 25", false,
       "", false, true},
      {"set by a graphics state, box drawn before", 3000, "95 95 60 25", true, "", false, true},
  };
  TempDir dir("audit-type3");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = type3_page(c.offset, c.box, c.box_first, "", c.in_form, c.by_state);
    // Other readers take the word from the page whatever paints over it.
    write_file(dir.path() / "page.pdf", bytes);
    const ToolResult text = run_tool("pdftotext " + (dir.path() / "page.pdf").string() + " -");
    ASSERT_EQ(text.status, 0);
    ASSERT_NE(text.output.find("SB"), std::string::npos) << text.output;
    OpenedSession opened = open_bytes(shared(bytes));
    const auto findings = engine::audit_content(opened.document());
    ASSERT_TRUE(findings.has_value()) << findings.error();
    if (*c.found == '\0') {
      EXPECT_TRUE(findings->empty()) << findings->front().text;
    } else {
      ASSERT_EQ(findings->size(), 1u);
      EXPECT_EQ(findings->front().text, c.found);
      EXPECT_EQ(findings->front().page, 0u);
    }
  }
}

// A 300 by 200 page drawing `content` with Helvetica as /F1 and the forms
// `forms` as /X1, /X2, ... (each with /F1 and every form as its XObjects,
// so that forms can draw each other), and /G1 a graphics state that sets
// Helvetica at 12 pt.
std::string page_with_forms(const std::string& content, const std::vector<std::string>& forms,
                            const std::string& form_entries = "") {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  const int first_form = 6;
  std::string names;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    names += "/X" + std::to_string(i + 1) + " " + std::to_string(first_form + static_cast<int>(i)) +
             " 0 R ";
  }
  const std::string resources = "<< /Font << /F1 5 0 R >> /XObject << " + names +
                                ">> /ExtGState << /G1 << /Font [5 0 R 12] >> >> >>";
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources " + resources +
        " /Contents 4 0 R >>");
  b.add(stream_body("", content));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (const std::string& form : forms) {
    b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 300 200] " + form_entries +
                          " /Resources " + resources,
                      form));
  }
  return b.build();
}

struct CoverCase {
  const char* what;
  std::string content;
  std::vector<std::string> forms;
  const char* found;  // empty: nothing reported
  std::string form_entries = "";
};

// The word is in the file for other readers; the audit reports `found`
// under a cover, or nothing.
void expect_audit(const CoverCase& c, TempDir& dir) {
  SCOPED_TRACE(c.what);
  const std::string bytes = page_with_forms(c.content, c.forms, c.form_entries);
  write_file(dir.path() / "page.pdf", bytes);
  const ToolResult text = run_tool("pdftotext " + (dir.path() / "page.pdf").string() + " -");
  ASSERT_EQ(text.status, 0);
  ASSERT_NE(text.output.find("Secret"), std::string::npos) << text.output;
  OpenedSession opened = open_bytes(shared(bytes));
  const auto findings = engine::audit_content(opened.document());
  ASSERT_TRUE(findings.has_value()) << findings.error();
  if (*c.found == '\0') {
    EXPECT_TRUE(findings->empty()) << findings->front().text;
  } else {
    ASSERT_EQ(findings->size(), 1u);
    EXPECT_EQ(findings->front().text, c.found);
    EXPECT_FALSE(findings->front().redaction);
  }
}

const std::string secret = "BT /F1 12 Tf 40 100 Td (Secret) Tj ET";
const std::string box = "0 0 0 rg 35 95 80 25 re f";

TEST(AuditContent, TextInFormsIsJudgedWhereTheFormsDrawIt) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const CoverCase cases[] = {
      {"a box on the page after the form", "q /X1 Do Q " + box, {secret}, "Secret"},
      {"a box on the page before the form", box + " /X1 Do", {secret}, ""},
      {"a box in the form after the text", "/X1 Do", {secret + " " + box}, "Secret"},
      {"a box in the form before the text", "/X1 Do", {box + " " + secret}, ""},
      {"a box elsewhere", "/X1 Do 0 0 0 rg 200 20 50 25 re f", {secret}, ""},
      {"the page moves the form away from the box",
       "q 1 0 0 1 100 0 cm /X1 Do Q " + box,
       {secret},
       ""},
      {"the page moves the form under the box",
       "q 1 0 0 1 100 0 cm /X1 Do Q 0 0 0 rg 135 95 80 25 re f",
       {secret},
       "Secret"},
      {"the form's matrix moves its text under the box",
       "/X1 Do 0 0 0 rg 135 95 80 25 re f",
       {secret},
       "Secret",
       "/Matrix [1 0 0 1 100 0]"},
      {"the form's matrix moves its text away from the box",
       "/X1 Do " + box,
       {secret},
       "",
       "/Matrix [1 0 0 1 100 0]"},
      {"a form in a form, the box on the page", "/X2 Do " + box, {secret, "/X1 Do"}, "Secret"},
      {"a form in a form, the box in the outer form",
       "/X2 Do",
       {secret, "/X1 Do " + box},
       "Secret"},
      {"a form in a form, the box in the outer form first",
       "/X2 Do",
       {secret, box + " /X1 Do"},
       ""},
  };
  TempDir dir("audit-forms");
  for (const CoverCase& c : cases) expect_audit(c, dir);
}

TEST(AuditContent, AFontSetByAGraphicsStateIsJudgedAsTfIs) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string shown = "BT /G1 gs 40 100 Td (Secret) Tj ET";
  const CoverCase cases[] = {
      {"on the page, box after", shown + " " + box, {}, "Secret"},
      {"on the page, box before", box + " " + shown, {}, ""},
      {"on the page, box elsewhere", shown + " 0 0 0 rg 200 20 50 25 re f", {}, ""},
      {"in a form, box after", "/X1 Do " + box, {shown}, "Secret"},
      {"after a Tf font, box after", "BT /F1 12 Tf /G1 gs 40 100 Td (Secret) Tj ET " + box, {}, "Secret"},
  };
  TempDir dir("audit-gs-font");
  for (const CoverCase& c : cases) expect_audit(c, dir);
}

// A form draws with the resources of the content that paints it when it
// has none of its own, and a form with no data draws nothing.
TEST(AuditContent, FormsDrawWithTheResourcesTheyReach) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  struct Case {
    const char* what;
    std::string page;   // after the text
    std::string outer;  // /X1, without resources
    const char* found;  // empty: nothing reported
  };
  const Case cases[] = {
      {"a form drawing a box through a form without resources", "/X1 Do", "/X2 Do", "Secret"},
      {"a form without resources drawing a box", "/X1 Do", box, "Secret"},
      {"a form without resources drawing a box half seen through", "/X1 Do", "/GA gs " + box, ""},
      {"an empty compressed form before the box", "/X3 Do " + box, "", "Secret"},
      {"an empty compressed form drawn by a form without resources", "/X1 Do " + box, "/X3 Do",
       "Secret"},
  };
  TempDir dir("audit-form-resources");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> "
        "/ExtGState << /GA << /ca 0.5 >> >> /XObject << /X1 6 0 R /X2 7 0 R /X3 8 0 R >> >> "
        "/Contents 4 0 R >>");
    b.add(stream_body("", secret + " " + c.page));
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 300 200]", c.outer));
    b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << >>", box));
    b.add(
        stream_body("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Filter /FlateDecode", ""));
    const std::string bytes = b.build();
    write_file(dir.path() / "page.pdf", bytes);
    const ToolResult text = run_tool("pdftotext " + (dir.path() / "page.pdf").string() + " -");
    ASSERT_EQ(text.status, 0);
    ASSERT_NE(text.output.find("Secret"), std::string::npos) << text.output;
    OpenedSession opened = open_bytes(shared(bytes));
    const auto findings = engine::audit_content(opened.document());
    ASSERT_TRUE(findings.has_value()) << findings.error();
    if (*c.found == '\0') {
      EXPECT_TRUE(findings->empty()) << findings->front().text;
    } else {
      ASSERT_EQ(findings->size(), 1u);
      EXPECT_EQ(findings->front().text, c.found);
    }
  }
}

// A box counts as a cover where it shows: not where a clip, a form's box or
// optional content the default view turns off keeps it from the page, and
// a shading filling a rectangular clip covers as a box does. The rendered
// page says which is which.
TEST(AuditContent, ACoverCountsWhereTheRenderedPageShowsIt) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  struct Case {
    const char* what;
    std::string after;  // drawn after the text
    bool covered;
    std::string annots = "";
  };
  const Case cases[] = {
      {"a box", box, true},
      {"a filled square comment", "", true,
       "/Annots [<< /Type /Annot /Subtype /Square /Rect [35 95 115 120] /IC [0 0 0] >>]"},
      {"a filled square comment the default view hides", "", false,
       "/Annots [<< /Type /Annot /Subtype /Square /Rect [35 95 115 120] /IC [0 0 0] /OC 6 0 R >>]"},
      {"a box clipped away", "q 200 0 10 10 re W n " + box + " Q", false},
      {"a box in a form whose box lies elsewhere", "/Away Do", false},
      {"a box in content the default view hides", "/OC /Off BDC " + box + " EMC", false},
      {"a box in a form the default view hides", "/Hidden Do", false},
      {"a shading filling a clip over the text", "q 35 95 80 25 re W n /Ax sh Q", true},
      {"a shading filling the page", "/Ax sh", true},
      {"a shading filling a clip beside the text", "q 200 95 80 25 re W n /Ax sh Q", false},
      {"a black box multiplied", "/Mul gs " + box, true},
      {"a grey box multiplied", "/Mul gs 0.5 g 35 95 80 25 re f", false},
      {"a faint box, then a state that names only its font", "/Faint gs /Font gs " + box, false},
      {"a box in content of a membership written in place",
       "/OC << /Type /OCMD /VE [/Not << /Type /OCG /Name (Here) >>] >> BDC " + box + " EMC", true},
      {"a filled square comment whose appearance draws nothing", "", false,
       "/Annots [<< /Type /Annot /Subtype /Square /Rect [35 95 115 120] /IC [0 0 0] /AP << /N 9 0 "
       "R >> >>]"},
      {"a filled square comment whose appearance fills it faintly", "", false,
       "/Annots [<< /Type /Annot /Subtype /Square /Rect [35 95 115 120] /IC [0 0 0] /AP << /N 10 0 "
       "R >> >>]"},
      {"a filled square comment in the appearance state that draws nothing", "", false,
       "/Annots [<< /Type /Annot /Subtype /Square /Rect [35 95 115 120] /IC [0 0 0] /AP << /N << "
       "/On 11 0 R "
       "/Off 9 0 R >> >> /AS /Off >>]"},
      {"a square comment without a colour whose appearance fills it", "", true,
       "/Annots [<< /Type /Annot /Subtype /Square /Rect [35 95 115 120] /AP << /N 11 0 R >> >>]"},
      {"a stamp whose appearance fills it", "", true,
       "/Annots [<< /Type /Annot /Subtype /Stamp /Rect [35 95 115 120] /AP << /N 11 0 R >> >>]"},
  };
  TempDir dir("audit-shown-covers");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfBuilder b;
    b.add(
        "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >> "
        ">>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> "
        "/Properties << /Off 6 0 R >> /XObject << /Away 7 0 R /Hidden 8 0 R >> /ExtGState << /Mul "
        "<< /BM /Multiply >> /Faint << /ca 0.3 >> /Font << /Font [5 0 R 12] >> >> /Shading << /Ax "
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 300 0] /Extend [true true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.2] /N 1 >> >> >> >> "
        "/Contents 4 0 R " +
        c.annots + " >>");
    b.add(stream_body("", secret + " " + c.after));
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.add("<< /Type /OCG /Name (Off) >>");
    b.add(stream_body("/Type /XObject /Subtype /Form /BBox [200 0 300 20]", box));
    b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /OC 6 0 R", box));
    // Appearances: one that draws nothing, one that fills faintly, one
    // whose turned and doubled box its placement brings onto the comment.
    b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 80 25]", "0 0 80 25 re n"));
    b.add(
        stream_body("/Type /XObject /Subtype /Form /BBox [0 0 80 25] /Resources << /ExtGState << "
                    "/Faint << /ca 0.3 >> >> >>",
                    "/Faint gs 0 0 0 rg 0 0 80 25 re f"));
    b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 50 160] /Matrix [0 1 -1 0 0 0]",
                      "0 0 0 rg 0 0 50 160 re f"));
    const std::string bytes = b.build();
    const std::filesystem::path file = dir.path() / "page.pdf";
    write_file(file, bytes);
    const ToolResult text = run_tool("pdftotext " + file.string() + " -");
    ASSERT_EQ(text.status, 0);
    ASSERT_NE(text.output.find("Secret"), std::string::npos) << text.output;
    // The band of the word's letters, in grey at 72 dpi: all dark when
    // covered, ink on white when it shows.
    const std::filesystem::path shot = dir.path() / "band";
    ASSERT_EQ(run_tool("pdftoppm -r 72 -gray -singlefile -x 40 -y 92 -W 35 -H 7 " + file.string() +
                       " " + shot.string())
                  .status,
              0);
    const std::string pgm = read_file(shot.string() + ".pgm");
    ASSERT_GT(pgm.size(), 35u * 7u);
    const std::string pixels = pgm.substr(pgm.size() - 35 * 7);
    const auto lightest = static_cast<unsigned char>(
        *std::max_element(pixels.begin(), pixels.end(), [](char a, char b) {
          return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        }));
    EXPECT_EQ(lightest < 128, c.covered) << int(lightest);
    OpenedSession opened = open_bytes(shared(bytes));
    const auto findings = engine::audit_content(opened.document());
    ASSERT_TRUE(findings.has_value()) << findings.error();
    if (!c.covered) {
      EXPECT_TRUE(findings->empty()) << findings->front().text;
    } else {
      EXPECT_EQ(findings->size(), 1u);
      if (findings->size() == 1) EXPECT_EQ(findings->front().text, "Secret");
    }
  }
}

// Pages placed on pages as forms, the way page-overlay tools and imposing
// packages place them, keep the text under their boxes found.
TEST(AuditContent, PagesPlacedAsFormsKeepTheirCoveredText) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TempDir dir("audit-placed-pages");
  const std::filesystem::path covered = dir.path() / "covered.pdf";
  const std::filesystem::path plain = dir.path() / "plain.pdf";
  write_file(covered, page_with_forms(secret + " " + box, {}));
  write_file(plain, page_with_forms("BT /F1 12 Tf 40 40 Td (Plain) Tj ET", {}));
  // A page that only draws the covered page as a form, as imposing
  // packages wrap a page.
  {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /XObject << /Fm 5 0 R "
        ">> >> "
        "/Contents 4 0 R >>");
    b.add(stream_body("", "q 1 0 0 1 0 0 cm /Fm Do Q"));
    b.add(stream_body(
        "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /F1 6 0 R >> >>",
        secret + " " + box));
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    write_file(dir.path() / "wrapped.pdf", b.build());
  }
  struct Placed {
    const char* name;
    std::string command;  // empty: the file is made above
  };
  const Placed placed[] = {
      {"overlaid.pdf", "qpdf " + plain.string() + " --overlay " + covered.string() + " -- "},
      {"underlaid.pdf", "qpdf " + plain.string() + " --underlay " + covered.string() + " -- "},
      {"wrapped.pdf", ""},
  };
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.name);
    const std::filesystem::path out = dir.path() / p.name;
    if (!p.command.empty()) {
      const ToolResult made = run_tool(p.command + out.string());
      ASSERT_EQ(made.status, 0) << made.output;
    }
    const ToolResult text = run_tool("pdftotext " + out.string() + " -");
    ASSERT_EQ(text.status, 0);
    ASSERT_NE(text.output.find("Secret"), std::string::npos) << text.output;
    OpenedSession opened = open_bytes(shared(read_file(out)));
    const auto findings = engine::audit_content(opened.document());
    ASSERT_TRUE(findings.has_value()) << findings.error();
    ASSERT_EQ(findings->size(), 1u);
    EXPECT_EQ(findings->front().text, "Secret");
  }
}

// Text the glyph reading cannot read is not answered as judged: the audit
// ends with the page it could not read.
TEST(AuditContent, APageWhoseGlyphsCannotBeReadIsNotJudgedSilently) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;  // how it starts
  };
  const Case cases[] = {
      {"a form with a stray delimiter", page_with_forms("/X1 Do " + box, {secret + " }"}), "page 0: "},
      {"a Type 3 page ending in operands no operator takes",
       type3_page(3000, "95 95 60 25", false, " 1 2"), "page 0: "},
      {"a form whose matrix cannot be read", page_with_forms("/X1 Do " + box, {secret}, "/Matrix [1 0 0]"),
       "page 0: "},
      {"a form that draws itself", page_with_forms("/X1 Do " + box, {secret + " /X1 Do"}),
       "form XObjects nest deeper than the audit follows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenedSession opened = open_bytes(shared(c.bytes));
    const auto findings = engine::audit_content(opened.document());
    ASSERT_FALSE(findings.has_value()) << findings->size();
    EXPECT_TRUE(findings.error().starts_with(c.error)) << findings.error();
  }
}

// Kids [A A B]: B, page 3 to readers, draws "Hidden" in a form under a
// black box; A shows plain text. The finding is on page 3 (index 2).
TEST(AuditContent, FindingsCarryThePageNumberReadersShowWhenAPageIsListedTwice) {
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /MediaBox [0 0 300 200] >>");
  b.add("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R >>");
  b.add("<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /X1 8 0 R >> >> "
        "/Contents 7 0 R >>");
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.add(stream_body("", "BT /F1 12 Tf 40 100 Td (Plain) Tj ET"));
  b.add(stream_body("", "/X1 Do 0 0 0 rg 35 95 80 25 re f"));
  b.add(stream_body("/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >>",
                    "BT /F1 12 Tf 40 100 Td (Hidden) Tj ET"));
  OpenedSession opened = open_bytes(shared(b.build()));
  const auto findings = engine::audit_content(opened.document());
  ASSERT_TRUE(findings.has_value()) << findings.error();
  ASSERT_EQ(findings->size(), 1u);
  EXPECT_EQ(findings->front().text, "Hidden");
  EXPECT_EQ(findings->front().page, 2u);
}

}  // namespace

// The band of the word "Secret" (12 pt at 40, 100) of a 300 by 200 page as
// pdftoppm draws it at 72 dpi in grey, cut from the whole page (a cut
// drawn on its own draws meshes a pixel off).
std::string rendered_band(const std::filesystem::path& file, const std::filesystem::path& shot) {
  const ToolResult made =
      run_tool("pdftoppm -r 72 -gray -singlefile " + file.string() + " " + shot.string());
  if (made.status != 0) return {};
  const std::string pgm = read_file(shot.string() + ".pgm");
  if (pgm.size() < 300u * 200u) return {};
  const std::string pixels = pgm.substr(pgm.size() - 300 * 200);
  std::string band;
  for (std::size_t row = 92; row < 99; ++row) band += pixels.substr(row * 300 + 40, 35);
  return band;
}

// Whether the word is hidden on the rendered page: its band is drawn the
// same with the word and without it.
bool word_hidden(TempDir& dir, const std::string& with_word, const std::string& without_word) {
  write_file(dir.path() / "with.pdf", with_word);
  write_file(dir.path() / "without.pdf", without_word);
  const std::string shown = rendered_band(dir.path() / "with.pdf", dir.path() / "with");
  const std::string bare = rendered_band(dir.path() / "without.pdf", dir.path() / "without");
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.size(), bare.size());
  if (shown.empty() || shown.size() != bare.size()) return false;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (std::abs(static_cast<unsigned char>(shown[i]) - static_cast<unsigned char>(bare[i])) > 8)
      return false;
  }
  return true;
}

// A 300 by 200 page drawing `before`, the word "Secret", then `after`,
// with the resources every case below may name, or the page without the
// word.
std::string painted_page(const std::string& before, const std::string& after, bool word = true) {
  const std::string function = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0.2] /N 1 >>";
  const auto axial = [&](const std::string& coords, const std::string& extend) {
    return "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [" + coords + "] /Extend [" + extend +
           "] /Function " + function + " >>";
  };
  const auto radial = [&](const std::string& coords, const std::string& extend) {
    return "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [" + coords + "] /Extend [" + extend +
           "] /Function " + function + " >>";
  };
  std::string states = "/Clear << /ca 0 >> ";
  for (const char* mode : {"Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten",
                           "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference",
                           "Exclusion", "Hue", "Saturation", "Color", "Luminosity"}) {
    states += "/" + std::string(mode) + " << /BM /" + mode + " >> ";
  }
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R /T3 "
      "15 0 R >> "
      "/ExtGState << " +
      states +
      ">> /Shading << "
      "/Inside " +
      axial("30 0 130 0", "false false") + " /Beside " + axial("200 0 280 0", "false false") +
      " /FromStart " + axial("100 0 200 0", "true false") + " /ToEnd " +
      axial("100 0 200 0", "false true") + " /Disc " + radial("58 104 0 58 104 40", "false false") +
      " /Ring " + radial("58 104 30 58 104 40", "false false") + " /Far " +
      radial("200 150 0 200 150 20", "false false") + " /Grows " +
      radial("200 150 0 200 150 20", "true true") + " /Cone " +
      radial("150 30 5 250 30 10", "true true") +
      " /Mesh 17 0 R /MeshBeside 18 0 R /Patch 19 0 R >> /Pattern << /Shaded << /PatternType 2 "
      "/Shading " +
      axial("0 0 300 0", "true true") + " >> /ShadedBeside << /PatternType 2 /Shading " +
      axial("200 0 280 0", "false false") +
      " >> /Tiles 6 0 R /FullTiles 7 0 R >> /XObject << /Knockout 8 0 R /Picture 9 0 R "
      "/Masked 10 0 R /Keyed 11 0 R /Stencil 12 0 R /Inverted 13 0 R >> >> /Contents 4 0 R >>");
  b.add(stream_body("", before + " " + (word ? secret : std::string()) + " " + after));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  // Tiles of 20 pt whose cell paints a corner only, and ones it fills.
  b.add(
      stream_body("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                  "/Resources << >>",
                  "0 g 0 0 4 4 re f"));
  b.add(
      stream_body("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 "
                  "/Resources << >>",
                  "0 g 0 0 20 20 re f"));
  // A knockout group with a clear box after a black one.
  b.add(stream_body(
      "/Type /XObject /Subtype /Form /BBox [0 0 300 200] /Group << /S /Transparency /K true >> "
      "/Resources << /ExtGState << /Clear << /ca 0 >> >> >>",
      "0 g 35 95 80 25 re f /Clear gs 1 g 35 95 80 25 re f"));
  // Black pictures of 2 by 2 samples: plain, under a soft mask that clears
  // them, with a colour key that takes out their only colour, as a
  // stencil of clear samples, and with its samples' values turned round.
  const std::string picture =
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 ";
  const std::string black(4, '\0');
  b.add(stream_body(picture + "/ColorSpace /DeviceGray", black));
  b.add(stream_body(picture + "/ColorSpace /DeviceGray /SMask 14 0 R", black));
  b.add(stream_body(picture + "/ColorSpace /DeviceGray /Mask [0 0]", black));
  b.add(stream_body(
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 1 /ImageMask true",
      std::string(2, '\xff')));
  b.add(stream_body(picture + "/ColorSpace /DeviceGray /Decode [1 0]", std::string(4, '\xff')));
  b.add(stream_body(picture + "/ColorSpace /DeviceGray", black));
  // A Type 3 font whose "A" fills its square of the text's size.
  b.add(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /square 16 0 R >> /Encoding << /Type /Encoding /Differences [65 /square] >> "
      "/FirstChar 65 /LastChar 65 /Widths [1000] >>");
  b.add(stream_body("", "1000 0 d0 0 0 1000 1000 re f"));
  // Meshes of a byte a value: two triangles, the first over the word (the
  // seam between them, which the rendered page shows faintly, passes left
  // of it), one beside the word, and a patch of straight sides over
  // 30..130 by 80..130.
  const std::string mesh =
      "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
      "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]";
  const auto vertices = [](std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
  };
  b.add(stream_body(mesh, vertices({0, 0, 60, 0, 0, 200, 60,  0, 0, 100, 200, 0,  //
                                    0, 0, 60, 0, 0, 100, 200, 0, 0, 0,   200, 0})));
  b.add(stream_body(mesh, vertices({0, 200, 80, 0, 0, 250, 80, 0, 0, 250, 130, 0})));
  b.add(
      stream_body("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                  "/BitsPerFlag 8 /Decode [0 255 0 255 0 1]",
                  vertices({0,  30,  80, 63,  80, 96,  80, 130, 80, 130, 97, 130, 113, 130, 130,
                            96, 130, 63, 130, 30, 130, 30, 113, 30, 97,  0,  0,   0,   0})));
  return b.build();
}

// What the audit finds is what the rendered page hides: the area a shape
// paints, not its bounding box; a shading where it reaches; a fill by a
// pattern or in a group as it shows; text that clips.
TEST(AuditContent, ACoverCountsWhatThePageShowsItPaints) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  struct Case {
    const char* what;
    std::string after;  // drawn after the word
    bool covered;
  };
  // The word's letters lie within 40..76 by 100..109.
  const std::string turned = "0.7071 0.7071 -0.7071 0.7071 ";
  const Case cases[] = {
      {"a box turned over the word", "q " + turned + "58 104 cm -20 -20 40 40 re f Q", true},
      {"a box turned with only a corner of its bounds over the word",
       "q " + turned + "120 150 cm -42 -42 84 84 re f Q", false},
      {"a diamond of four corners over the word", "58 64 m 98 104 l 58 144 l 18 104 l h f", true},
      {"a diamond of four corners with only its bounds over the word",
       "120 90 m 180 150 l 120 210 l 60 150 l h f", false},
      {"a picture turned with only a corner of its bounds over the word",
       "q 84 84 -84 84 120 66 cm /Picture Do Q", false},
      {"a picture turned over the word", "q 28 28 -28 28 58 76 cm /Picture Do Q", true},
      {"an axial shading whose range holds the word", "/Inside sh", true},
      {"an axial shading whose range lies beside the word", "/Beside sh", false},
      {"an axial shading extended back over the word", "/FromStart sh", true},
      {"an axial shading extended on away from the word", "/ToEnd sh", false},
      {"a radial shading's disc over the word", "/Disc sh", true},
      {"a radial shading's ring round the word", "/Ring sh", false},
      {"a radial shading's disc away from the word", "/Far sh", false},
      {"a radial shading growing over the page", "/Grows sh", true},
      {"a radial shading's cone away from the word", "/Cone sh", false},
      {"a radial shading's disc clipped to a turned box over the word",
       "q 58 64 m 98 104 l 58 144 l 18 104 l h W n /Disc sh Q", true},
      {"a mesh of triangles over the word", "/Mesh sh", true},
      {"a mesh of triangles beside the word", "/MeshBeside sh", false},
      {"a patch over the word", "/Patch sh", true},
      {"a mesh of triangles clipped beside the word", "q 200 0 50 200 re W n /Mesh sh Q", false},
      {"a box filled with a shading pattern", "/Pattern cs /Shaded scn 35 95 80 25 re f", true},
      {"a box filled with a shading pattern that reaches beside it",
       "/Pattern cs /ShadedBeside scn 35 95 80 25 re f", false},
      {"a box filled with tiles that paint a corner each",
       "/Pattern cs /Tiles scn 35 95 80 25 re f", false},
      {"a box filled with tiles that paint all of each",
       "/Pattern cs /FullTiles scn 35 95 80 25 re f", true},
      // pdftoppm draws a knockout group as any other: the clear box after
      // the black one leaves it as it is.
      {"a box in a knockout group, a clear box after it", "/Knockout Do", true},
      {"a box in text that clips", "BT /F1 30 Tf 7 Tr 0 150 Td (II) Tj ET 0 g 35 95 80 25 re f",
       false},
      {"a box after text that clips in a saved state",
       "q BT /F1 30 Tf 7 Tr 0 150 Td (II) Tj ET Q 0 g 35 95 80 25 re f", true},
      {"a picture over the word", "q 80 0 0 25 35 95 cm /Picture Do Q", true},
      {"a Type 3 glyph that fills a square over the word", "BT /T3 40 Tf 38 90 Td (A) Tj ET", true},
      {"the second of two Type 3 glyphs over the word", "BT /T3 40 Tf -2 90 Td (AA) Tj ET", true},
      {"a Type 3 glyph shown after a move along the line", "BT /T3 40 Tf 0 90 Td [-950 (A)] TJ ET",
       true},
      {"a Type 3 glyph beside the word", "BT /T3 40 Tf 150 90 Td (A) Tj ET", false},
      {"a Type 3 glyph shown invisibly", "BT /T3 40 Tf 3 Tr 38 90 Td (A) Tj ET", false},
      {"a picture with a soft mask", "q 80 0 0 25 35 95 cm /Masked Do Q", false},
      {"a picture with a colour key", "q 80 0 0 25 35 95 cm /Keyed Do Q", false},
      {"a stencil of clear samples", "q 80 0 0 25 35 95 cm /Stencil Do Q", false},
      {"a picture of turned round samples", "q 80 0 0 25 35 95 cm /Inverted Do Q", true},
  };
  TempDir dir("audit-painted");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = painted_page("", c.after);
    EXPECT_EQ(word_hidden(dir, bytes, painted_page("", c.after, false)), c.covered);
    OpenedSession opened = open_bytes(shared(bytes));
    const auto findings = engine::audit_content(opened.document());
    ASSERT_TRUE(findings.has_value()) << findings.error();
    if (!c.covered) {
      EXPECT_TRUE(findings->empty()) << findings->front().text;
    } else {
      EXPECT_EQ(findings->size(), 1u);
      if (!findings->empty()) EXPECT_EQ(findings->front().text, "Secret");
    }
  }
}

// A box blended with what lies under it hides the word where the page
// shows it the same whatever lies there: over white painted under the
// word too, not only over the page's own blank.
TEST(AuditContent, ABlendedBoxCountsWhereItHidesWhateverLiesUnder) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TempDir dir("audit-blended");
  int counted = 0;
  for (const char* mode : {"Normal", "Multiply", "Screen", "Overlay", "Darken", "Lighten",
                           "ColorDodge", "ColorBurn", "HardLight", "SoftLight", "Difference",
                           "Exclusion", "Hue", "Saturation", "Color", "Luminosity"}) {
    for (const char* colour : {"0 g", "1 g"}) {
      SCOPED_TRACE(std::string(mode) + " " + colour);
      const std::string blended = "/" + std::string(mode) + " gs " + colour + " 35 95 80 25 re f";
      const std::string white = "1 g 0 0 300 200 re f 0 g";
      const bool hidden_on_white =
          word_hidden(dir, painted_page(white, blended), painted_page(white, blended, false));
      const bool hidden_on_blank =
          word_hidden(dir, painted_page("", blended), painted_page("", blended, false));
      for (const std::string& under : {white, std::string()}) {
        OpenedSession opened = open_bytes(shared(painted_page(under, blended)));
        const auto findings = engine::audit_content(opened.document());
        ASSERT_TRUE(findings.has_value()) << findings.error();
        EXPECT_EQ(!findings->empty(), hidden_on_white && hidden_on_blank) << under;
        counted += findings->empty() ? 0 : 1;
      }
    }
  }
  // Normal both ways, and more than the blends that keep black or white.
  EXPECT_GT(counted, 2 * 6);
}
