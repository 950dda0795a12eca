// When the written file of a redaction may take the text its check under
// the marks read from its own copy: only where the two files show the same
// text on every page, whatever their object numbers.
#include "funcoes/tarjar.hpp"

#include "base_testing/temp_dir.hpp"
#include "motor_run.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
using varnosta::pdf_testing::make_pdf;
using varnosta::pdf_testing::open_text;

std::string stream(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + entries + " >>\nstream\n" + data +
         "\nendstream";
}

const std::string shown = "BT /F1 12 Tf 72 700 Td (Kept) Tj ET";
const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
const std::string overlay = "q 0 0 0 rg\n72 690 40 14 re f\nQ\n";

// The copy the check read: a catalog, its pages, one page of text.
std::string checked_file(const std::string& content = shown) {
  return make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R] "
                   "/Resources << /Font << /F1 5 0 R >> >> >>",
                   stream(content), font});
}

// The written file numbered otherwise (its page first), its page's
// contents ending with `extra` when given, `content` and `font_body` in
// place of the checked copy's.
std::string written_file(const std::vector<std::string>& extras, const std::string& content = shown,
                         const std::string& font_body = font, const std::string& trailer = "") {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 3 0 R >>", "",
                                     "<< /Type /Pages /Kids [2 0 R] /Count 1 >>", font,
                                     stream(content)};
  std::string contents = "5 0 R";
  for (const std::string& e : extras) {
    bodies.push_back(e);
    contents += " " + std::to_string(bodies.size()) + " 0 R";
  }
  bodies[1] = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents [" + contents +
              "] /Resources << /Font << /F1 4 0 R >> >> >>";
  bodies[3] = font_body;
  return make_pdf(bodies, trailer);
}

TEST(TarjarReadBack, SharedOnlyWhereEveryPageShowsTheSame) {
  struct Case {
    const char* name;
    std::string written;
    bool alike;
  };
  const Case cases[] = {
      {"the same objects under other numbers", written_file({}), true},
      {"an overlay that only fills", written_file({stream(overlay)}), true},
      {"two overlays",
       written_file(
           {stream(overlay), stream("q 0.5 g 10 10 5 5 re f q [3 1] 0 d 1 w 0 0 m 9 9 l S Q Q")}),
       true},
      {"the file's name and dates aside",
       written_file({stream(overlay)}, shown, font, "/Info << /Title (x) >> /ID [<01> <02>]"),
       true},
      {"an overlay that leaves its colour set",
       written_file({stream("0 0 0 rg 72 690 40 14 re f")}), false},
      {"an overlay that restores more than it saves", written_file({stream("Q " + overlay)}),
       false},
      {"an overlay that shows text", written_file({stream("q " + shown + " Q")}), false},
      {"an overlay that draws a form", written_file({stream("q /X0 Do Q")}), false},
      {"an overlay that shows an inline image",
       written_file({stream("q BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI Q")}), false},
      {"an overlay that fills in a device colour space",
       written_file({stream("q /DeviceRGB cs 0 0 0 sc 72 690 40 14 re f Q")}), true},
      {"an overlay that fills with a pattern",
       written_file({stream("q /Pattern cs /P0 scn 72 690 40 14 re f Q")}), false},
      {"an overlay that strokes in a named colour space",
       written_file({stream("q /CS0 CS 1 SC 0 0 m 9 9 l S Q")}), false},
      {"an overlay with a string operand", written_file({stream("q (BT) 0 0 0 rg Q")}), false},
      {"an overlay that is not a stream", written_file({"<< /Length 0 >>"}), false},
      {"an overlay that does not decode",
       written_file({stream("garbage", " /Filter /FlateDecode")}), false},
      {"an overlay behind two filters",
       written_file({stream(overlay, " /Filter [/ASCIIHexDecode /FlateDecode]")}), false},
      {"page text changed", written_file({stream(overlay)}, "BT /F1 12 Tf 72 700 Td (Kepp) Tj ET"),
       false},
      {"font changed",
       written_file({}, shown, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"), false},
      {"another trailer entry", written_file({}, shown, font, "/Extra 1"), false},
  };
  const pdf::CosDocument checked = open_text(checked_file());
  for (const Case& c : cases) {
    const pdf::CosDocument written = open_text(c.written);
    EXPECT_EQ(tolvanesk::motor::pages_read_alike(written, checked), c.alike) << c.name;
  }
  // An overlay before the page's own content could change how it reads.
  {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [6 0 R 4 0 R] "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        stream(shown),
        font,
        stream(overlay)};
    EXPECT_FALSE(tolvanesk::motor::pages_read_alike(open_text(make_pdf(bodies)), checked));
  }
}

// Paths drawn inside a replacement text left open by the page's own
// content count towards that text: an overlay after such content may not
// be set aside, where the same content closed is.
TEST(TarjarReadBack, OverlaysAfterOpenMarkedContentAreNotSetAside) {
  const std::string open = "/Span << /ActualText (Other) >> BDC " + shown;
  for (const bool closed : {false, true}) {
    const std::string content = closed ? open + " EMC" : open;
    const pdf::CosDocument checked = open_text(checked_file(content));
    EXPECT_TRUE(tolvanesk::motor::pages_read_alike(open_text(written_file({}, content)), checked));
    EXPECT_EQ(tolvanesk::motor::pages_read_alike(
                  open_text(written_file({stream(overlay)}, content)), checked),
              closed);
  }
}

// A form the page draws may open a replacement text it never closes, which
// then gathers what the overlay draws.
TEST(TarjarReadBack, OverlaysAfterFormsOpeningMarkedContentAreNotSetAside) {
  const std::string content = shown + " /X0 Do";
  const auto file = [&](bool with_overlay, const std::string& form) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R" +
            std::string(with_overlay ? " 7 0 R" : "") +
            "] /Resources << /Font << /F1 5 0 R >> /XObject << /X0 6 0 R >> >> >>",
        stream(content),
        font,
        stream(form, " /Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
        stream(overlay)};
    return make_pdf(bodies);
  };
  for (const bool opens : {false, true}) {
    const std::string form =
        opens ? "/Span << /ActualText (x) >> BDC 0 0 5 5 re f" : "0 0 5 5 re f";
    const pdf::CosDocument checked = open_text(file(false, form));
    EXPECT_EQ(tolvanesk::motor::pages_read_alike(open_text(file(true, form)), checked), !opens)
        << form;
  }
}

// A file updated after it was written (a second section of cross-reference
// data) or repaired on opening is read otherwise by other readers: never
// alike, even with the same objects.
TEST(TarjarReadBack, FilesNotWrittenWholeAreNeverAlike) {
  const std::string whole = checked_file();
  const std::size_t at = whole.rfind("startxref");
  ASSERT_NE(at, std::string::npos);
  const std::string previous = whole.substr(at + 10, whole.find('\n', at + 10) - (at + 10));
  std::string updated = whole;
  const std::size_t offset = updated.size();
  updated += "6 0 obj\n<< >>\nendobj\n";
  const std::size_t xref = updated.size();
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
  updated += std::string("xref\n6 1\n") + line + "trailer\n<< /Size 7 /Root 1 0 R /Prev " +
             previous + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  std::string broken = whole;
  broken.replace(broken.rfind("startxref\n") + 10, previous.size(),
                 std::string(previous.size(), '9'));
  const pdf::CosDocument checked = open_text(whole);
  EXPECT_TRUE(tolvanesk::motor::pages_read_alike(open_text(whole), checked));
  EXPECT_FALSE(tolvanesk::motor::pages_read_alike(open_text(updated), checked));
  EXPECT_FALSE(tolvanesk::motor::pages_read_alike(checked, open_text(updated)));
  EXPECT_FALSE(tolvanesk::motor::pages_read_alike(open_text(broken), checked));
}

// A long chain of objects (an outline of many entries, each pointing back
// to its parent) is walked without growing the stack, and a difference at
// its far end is found.
TEST(TarjarReadBack, LongChainsAreWalkedToTheirEnd) {
  constexpr int items = 30000;
  const auto file = [&](const std::string& last_title) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R] "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        stream(shown),
        font,
        "<< /Type /Outlines /First 7 0 R /Last " + std::to_string(6 + items) + " 0 R >>"};
    for (int i = 0; i < items; ++i) {
      const int n = 7 + i;
      std::string item =
          "<< /Parent 6 0 R /Title (" + (i + 1 == items ? last_title : std::string("t")) + ")";
      if (i + 1 < items) item += " /Next " + std::to_string(n + 1) + " 0 R";
      if (i > 0) item += " /Prev " + std::to_string(n - 1) + " 0 R";
      bodies.push_back(item + " >>");
    }
    return make_pdf(bodies);
  };
  const pdf::CosDocument checked = open_text(file("end"));
  EXPECT_TRUE(tolvanesk::motor::pages_read_alike(open_text(file("end")), checked));
  EXPECT_FALSE(tolvanesk::motor::pages_read_alike(open_text(file("End")), checked));
}

// What the last check finds still on the written pages is what each page
// of the written file shows: an occurrence left unmarked on page 1 keeps
// page 1's other occurrence in the report, page 2's marked one is gone.
TEST(TarjarReadBack, TheLastCheckFindsWhatEachWrittenPageStillShows) {
  base_testing::TempDir dir{"tarjar-read-back"};
  const std::filesystem::path in = dir / "two.pdf";
  const std::filesystem::path out = dir / "out.pdf";
  const auto page = [](int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
           std::to_string(contents) + " 0 R /Resources << /Font << /F1 7 0 R >> >> >>";
  };
  std::ofstream(in, std::ios::binary) << make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       page(5), page(6), stream("BT /F1 12 Tf 72 700 Td (Secret) Tj 0 -40 Td (Secret) Tj ET"),
       stream("BT /F1 12 Tf 72 700 Td (Secret) Tj ET"), font});
  const motor_testing::MotorRun found =
      motor_testing::run_motor("localizar", R"({"termos":["Secret"]})", in, dir / "unused.pdf");
  ASSERT_EQ(found.status, 0) << found.output;
  const nlohmann::json& matches = found.report["ocorrencias"];
  ASSERT_EQ(matches.size(), 3u) << found.output;
  const std::string first = matches[0]["id"].get<std::string>();
  ASSERT_EQ(matches[0]["pagina"], 1) << found.output;
  const motor_testing::MotorRun r = motor_testing::run_motor(
      "tarjar", R"({"termos":["Secret"],"ignorar":[")" + first + R"("]})", in, out);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.report["tarjadas"], 2) << r.output;
  EXPECT_EQ(r.report["restantes"], nlohmann::json::parse(R"([{"pagina":1,"texto":"Secret"}])"))
      << r.output;
}

// The count of what is left after the redaction takes the pages the marks
// left as they were from the search's own reading of them, by their page
// numbers (here not the order of their objects): a page whose occurrence
// was left unmarked still shows the name, the page without it shows none.
// ("João" is found for "Joao", and no ASCII spelling of the term tells the
// page apart before the search.)
TEST(TarjarReadBack, PagesTheMarksLeftAreCountedFromTheSearchsReading) {
  base_testing::TempDir dir{"tarjar-searched-pages"};
  const std::filesystem::path in = dir / "three.pdf";
  const auto page = [](int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
           std::to_string(contents) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>";
  };
  std::ofstream(in, std::ios::binary) << make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [6 0 R 5 0 R 4 0 R] /Count 3 >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", page(7),
       page(8), page(9), stream("BT /F1 12 Tf 72 700 Td (Jo\xe3o) Tj ET"),
       stream("BT /F1 12 Tf 72 700 Td (Nothing here) Tj ET"),
       stream("BT /F1 12 Tf 72 700 Td (Jo\xe3o) Tj ET")});
  struct Case {
    const char* options;
    const char* pages;  // the marked pages
    int left;           // pages that still show the name
  };
  const Case cases[] = {
      {R"({"termos":["Joao"]})", "[1,3]", 0},
      {R"({"termos":["Joao"],"ignorar":["3:0"]})", "[1]", 1},
      {R"({"termos":["Joao"],"ignorar":["1:0"]})", "[3]", 1},
  };
  for (const Case& c : cases) {
    const motor_testing::MotorRun r = motor_testing::run_motor("tarjar", c.options, in, dir / "out.pdf");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.report["paginas"], nlohmann::json::parse(c.pages)) << c.options << r.output;
    EXPECT_EQ(r.report["ainda_em"]["conteudo"], c.left) << c.options << r.output;
  }
}

}  // namespace
