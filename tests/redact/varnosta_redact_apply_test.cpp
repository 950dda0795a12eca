// `varnosta-redact apply` on fixtures whose Redact annotations pikepdf
// writes (QuadPoints from pdftotext -bbox), on a LibreOffice PDF/A file and
// on corpus files; the result judged with pdftotext, mutool, qpdf, pdftoppm,
// ImageMagick, pdfimages, pdfinfo, pdftk and pikepdf.
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <tovrin_jbig2_testing/streams.hpp>

#include "redact_tool_helpers.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace redact_tool;

// The tests that read from here first require the file they need to exist.
const std::filesystem::path corpus = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus";

// Every string of `qpdf --json=2`, decoded (text strings and binary ones),
// and every name, one a line.
std::string json_strings(const std::filesystem::path& file) {
  // qpdf's JSON marks text strings with "u:" and binary ones with "b:" and hex digits. Decoding
  // the hex is what makes a word stored as bytes searchable, and latin-1 gives a character to any
  // byte, so no string fails to decode. Dictionary keys are printed too.
  const std::string script = R"(
import json, subprocess, sys
data = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", sys.argv[1]], capture_output=True).stdout)
def walk(v):
    if isinstance(v, dict):
        for k, x in v.items():
            print(k)
            walk(x)
    elif isinstance(v, list):
        for x in v:
            walk(x)
    elif isinstance(v, str):
        if v.startswith("u:"):
            print(v[2:])
        elif v.startswith("b:"):
            print(bytes.fromhex(v[2:]).decode("latin-1"))
        else:
            print(v)
walk(data)
)";
  return run_command(debian_python + " -c " + shell_quote(script) + " " + q(file), 120).output;
}

// The text of the file as pdftotext, mutool, the QDF form and qpdf's JSON
// show it; none may hold `word`.
void expect_gone_everywhere(const std::filesystem::path& file, const std::string& word) {
  SCOPED_TRACE(file.string() + ": " + word);
  // The count is compared as text because grep ends with status 1 when it counts no line.
  // Whole-word matching (-w) is needed for words such as "Ann", which would otherwise be found in
  // the /Annots key of any page that still has annotations.
  EXPECT_EQ(run_command("pdftotext " + q(file) + " - | grep -c -w " + shell_quote(word), 60).output, "0\n");
  EXPECT_EQ(
      run_command("mutool draw -F txt -o - " + q(file) + " 2>/dev/null | grep -c -w " + shell_quote(word), 60).output,
      "0\n");
  // Disabling object streams writes each object as plain text, and the QDF form uncompresses the
  // streams it can, so grep sees page content and dictionaries alike. The -a makes grep treat the
  // remaining binary data as text.
  EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(file) + " - | grep -a -c -w " + shell_quote(word),
                        60)
                .output,
            "0\n");
  const std::string strings = json_strings(file);
  std::smatch m;
  // `word` enters the pattern unescaped, so it must hold no regex characters; the callers pass
  // plain letters. The \b on both sides does what -w does above.
  EXPECT_FALSE(std::regex_search(strings, m, std::regex("\\b" + word + "\\b"))) << m.str(0);
}

// Google Test constructs a new fixture object for each test, so each has its own `dir` and the
// tests can all use fixed names such as marked.pdf and applied.pdf.
class RedactApply : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"pdftotext", "qpdf", "mutool", "pdftoppm", "compare", "convert", "pdfimages",
                                "pdfinfo"}) {
      TOLVANESK_REQUIRE_PROGRAM(program);
    }
    TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  }

  // Runs apply; the report line.
  std::string apply(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& extra = "") {
    // `extra` is appended as it stands, so it has to bring its own leading space and quoting.
    // Standard error is merged into the output, which puts the program's message into the failure
    // text when the status isn't 0.
    const auto r = run_command(tool + " apply " + q(in) + " " + q(out) + extra + " 2>&1", 240);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
  }

  // Runs apply expecting the refusal `text`: no OUT, the input unchanged.
  void expect_refusal(const std::filesystem::path& in, const std::string& text) {
    SCOPED_TRACE(in.string());
    const auto copy = dir / "copy.pdf";
    // copy_file throws when its target exists, and BadInputChangesNothing calls this helper once
    // per case in one directory, so the copy of the previous case has to go first. The copy is
    // taken before the program runs, since it is what the input is compared with afterwards.
    std::filesystem::remove(copy);
    std::filesystem::copy_file(in, copy);
    const auto out = dir / "never.pdf";
    const auto r = run_command(tool + " apply " + q(in) + " " + q(out) + " 2>&1", 240);
    EXPECT_EQ(r.status, 2);
    // The whole of both output streams has to equal the message and one newline, so a further
    // warning or a partial report fails the test as well.
    EXPECT_EQ(r.output, text + "\n");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(run_command("cmp " + q(in) + " " + q(copy), 30).status, 0);
  }

  base_testing::TempDir dir{"varnosta-redact-apply"};
};

// Two pages of Helvetica text, a title and producer, a link over "Smith",
// a link touching the mark's left edge, a note under the mark with its
// pop-up and a reply on page 2.
const std::string memo_fixture = R"(
import pikepdf
pdf = pikepdf.new()
font = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
    BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding))
res = pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=font))
c1 = b"BT /F1 14 Tf 72 700 Td (Memo for Ann Smith) Tj 0 -24 Td (Budget figures stay) Tj ET"
c2 = b"BT /F1 14 Tf 72 700 Td (Second page keeps this) Tj ET"
for c in (c1, c2):
    pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
        Resources=res, Contents=pdf.make_stream(c))))
pdf.docinfo["/Title"] = "Report on Ann Smith"
pdf.docinfo["/Producer"] = "Writer 7"
pdf.save("base.pdf")
)";

// The mark over "Ann Smith": its QuadPoints from pdftotext's boxes.
std::string mark_script(const Word& ann, const Word& smith, const std::string& source, const std::string& extra) {
  // std::to_string writes a double with six decimals, for example 145.580000, which Python reads
  // as a float.
  auto n = [](double v) { return std::to_string(v); };
  // pdftotext measures from the top of the page and PDF from the bottom, so the script flips the
  // heights: on a page 792 high, a box from 80 to 94 gets top = 712 and bottom = 698. Only the
  // heights of `ann` are used, so both words must stand on one line. `extra` runs after the mark
  // is made and before the save, and has to put `mark` into the page's Annots itself.
  return "x0, x1, x2, x3 = " + n(ann.x0) + ", " + n(ann.x1) + ", " + n(smith.x0) + ", " + n(smith.x1) +
         "\nfrom_top = " + n(ann.y0) + ", " + n(ann.y1) + "\nsource = '" + source + "'\n" + R"(
import pikepdf
pdf = pikepdf.open(source)
p1 = pdf.pages[0]
height = float(p1.mediabox[3])
top, bottom = height - from_top[0], height - from_top[1]
mark = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Redact,
    Rect=[x0, bottom, x3, top],
    QuadPoints=[x0, top, x3, top, x0, bottom, x3, bottom],
    IC=[0, 0, 1], OverlayText=pikepdf.String("SECRET"), DA=pikepdf.String("/Helv 9 Tf 1 1 0 rg"), Q=1))
)" + extra + "\npdf.save('marked.pdf')\n";
}

// Runs as the `extra` of mark_script and uses its variables. `over` overlaps the mark, while
// `edge` ends exactly at x0 and so shares a border with it but no area. `note` lies in the last 4
// points of "Ann". `popup` and `reply` lie away from the mark, the reply even on the other page,
// so only their tie to the note (Parent and IRT) can take them out.
const std::string memo_annotations = R"(
over = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link,
    Rect=[x2 + 2, bottom + 2, x3 + 20, top + 5], Border=[0, 0, 0]))
edge = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link,
    Rect=[x0 - 30, bottom, x0, top], Border=[0, 0, 0]))
note = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
    Rect=[x1 - 4, bottom + 1, x1, top - 1], Contents=pikepdf.String("Notetext")))
popup = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Popup,
    Rect=[400, 600, 500, 700], Parent=note))
note.Popup = popup
reply = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Text,
    Rect=[10, 10, 20, 20], IRT=note, Contents=pikepdf.String("Replytext")))
p1.obj.Annots = pdf.make_indirect(pikepdf.Array([mark, over, edge, note, popup]))
pdf.pages[1].obj.Annots = pikepdf.Array([reply])
)";

// Builds the fixture in two passes, because the mark needs the word boxes of a finished PDF:
// base.pdf is written and measured, then marked.pdf is made from it. The result is checked for its
// text, its structure, its metadata and its rendering.
TEST_F(RedactApply, MarkedWordsLeaveTheFileAndTheRestStays) {
  run_python(dir, memo_fixture);
  const auto words = words_of(dir / "base.pdf");
  const Word* ann = find_word(words, "Ann", 1);
  const Word* smith = find_word(words, "Smith", 1);
  ASSERT_TRUE(ann != nullptr && smith != nullptr);
  run_python(dir, mark_script(*ann, *smith, "base.pdf", memo_annotations));
  const auto in = dir / "marked.pdf";
  const auto out = dir / "applied.pdf";
  const std::string report = apply(in, out);
  // The pattern admits exactly one object reference in the array, for the one mark that has an
  // overlay text.
  EXPECT_TRUE(std::regex_search(report, std::regex("^\\{\"placed_overlays\":\\[\"[0-9]+ 0 R\"\\],"))) << report;
  EXPECT_NE(report.find("\"pdfa\":0,\"pdfua\":0"), std::string::npos) << report;
  // The first two words stood in the page text and the title, the other two only in the note and
  // in the reply to it.
  for (const char* word : {"Ann", "Smith", "Notetext", "Replytext"}) expect_gone_everywhere(out, word);
  const auto text = run_command("pdftotext " + q(out) + " -", 60).output;
  for (const char* kept : {"Memo for", "Budget figures stay", "Second page keeps this"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << text;
  }
  // The overlay text where the mark was.
  const auto after = words_of(out);
  // The overlay is centred in a mark whose corners came from these same boxes, so its word box has
  // to fall between the left of "Ann" and the right of "Smith". Half a point is allowed for
  // rounding.
  const Word* secret = find_word(after, "SECRET", 1);
  ASSERT_NE(secret, nullptr);
  EXPECT_GE(secret->x0, ann->x0 - 0.5);
  EXPECT_LE(secret->x1, smith->x1 + 0.5);
  EXPECT_GE(secret->y0, ann->y0 - 0.5);
  EXPECT_LE(secret->y1, ann->y1 + 0.5);
  // The file: sound, without marks, written whole under a new identifier.
  EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1", 60).status, 0);
  // Each incremental update adds its own %%EOF and leaves the older bytes in place, so a count of
  // 1 shows that no earlier revision with the marked words was kept.
  EXPECT_EQ(run_command("grep -a -c '%%EOF' " + q(out), 30).output, "1\n");
  // In a trailer, /Prev points to an older cross-reference section. Bookmarks use the same key,
  // but this fixture has none.
  EXPECT_EQ(run_command("grep -a -c '/Prev' " + q(out), 30).output, "0\n");
  // Prints one line for each file: the first identifier in hex, the number of Redact annotations
  // on all pages, and the Rects of the annotations on page 1.
  const std::string ids = R"(
import pikepdf, sys
for path in sys.argv[1:]:
    p = pikepdf.open(path)
    print(bytes(p.trailer.ID[0]).hex(), sum(1 for page in p.pages for a in page.obj.get('/Annots', [])
          if a.get('/Subtype') == '/Redact'), [list(map(float, a.Rect)) for a in p.pages[0].obj.get('/Annots', [])])
)";
  const auto listed = run_command(debian_python + " -c " + shell_quote(ids) + " " + q(in) + " " + q(out), 60).output;
  const auto line_break = listed.find('\n');
  const std::string first = listed.substr(0, line_break);
  const std::string second = listed.substr(line_break + 1);
  // Compares 32 hex digits, the first 16 bytes of each identifier.
  EXPECT_NE(first.substr(0, 32), second.substr(0, 32)) << listed;
  // No mark left; of the annotations only the link touching the edge.
  const std::regex kept_re("^[0-9a-f]+ 0 \\[\\[([-0-9.]+), .*\\]\\]\n$");
  // The 0 after the identifier is the count of marks. The group captures the left side of the
  // first Rect, which for `edge` was x0 - 30. `second` still ends in its newline, so the pattern
  // includes one.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(second, m, kept_re)) << second;
  EXPECT_NEAR(std::stod(m[1]), ann->x0 - 30, 0.01);
  // The title holds the removed words and has to go; the producer holds none of them and has to
  // stay.
  const auto info = run_command("pdfinfo " + q(out), 60).output;
  EXPECT_EQ(info.find("Report on Ann Smith"), std::string::npos) << info;
  EXPECT_NE(info.find("Writer 7"), std::string::npos) << info;
  // Outside the mark, grown to the removed words' boxes and 2 px, both
  // render alike; inside, the fill colour.
  ASSERT_EQ(run_command("pdftoppm -r 72 -hide-annotations -png " + q(in) + " " + q(dir / "a") +
                            " && pdftoppm -r 72 -hide-annotations -png " + q(out) + " " + q(dir / "b"),
                        120)
                .status,
            0);
  // The pages are rendered at 72 dpi, so one pixel is one point and pdftotext's boxes serve as
  // pixel positions without scaling. The cast cuts off the fraction, which is why the far sides
  // add 3 where the near sides subtract 2: a word from 145.6 to 210.2 is covered from 143 to 213.
  const std::string draw = "-fill black -draw 'rectangle " + std::to_string(static_cast<int>(ann->x0) - 2) + "," +
                           std::to_string(static_cast<int>(ann->y0) - 2) + " " +
                           std::to_string(static_cast<int>(smith->x1) + 3) + "," +
                           std::to_string(static_cast<int>(ann->y1) + 3) + "'";
  for (const char* page : {"1", "2"}) {
    const std::string a = (dir / ("a-" + std::string(page) + ".png")).string();
    const std::string b = (dir / ("b-" + std::string(page) + ".png")).string();
    // The same rectangle is blackened in both pictures, so whatever changed under it can't count
    // as a difference. Page 2 gets it too, though it has no mark.
    ASSERT_EQ(run_command("convert " + q(a) + " " + draw + " " + q(a + ".m.png") + " && convert " + q(b) + " " + draw +
                              " " + q(b + ".m.png"),
                          60)
                  .status,
              0);
    // compare writes the number of differing pixels to standard error and ends with a status other
    // than 0 when there are some, so the output is captured and read instead of the status. The
    // number ends at the first space or newline.
    const auto ae = run_command("compare -metric AE " + q(a + ".m.png") + " " + q(b + ".m.png") + " null: 2>&1", 60);
    EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << page << ": " << ae.output;
  }
  // A point just inside the upper left corner of the mark, away from the centred overlay text, so
  // it shows the plain fill: IC [0, 0, 1] is #0000FF.
  const int x = static_cast<int>(ann->x0) + 2;
  const int y = static_cast<int>(ann->y0) + 1;
  const auto pixel = run_command("convert " + q(dir / "b-1.png") + " -crop 1x1+" + std::to_string(x) + "+" +
                                     std::to_string(y) + " -depth 8 txt:- | tail -1",
                                 60);
  EXPECT_NE(pixel.output.find("#0000FF"), std::string::npos) << pixel.output;
}

// A mark with a black fill over 100 100 300 120, the overlay text SECRET
// and neither DA nor Q: red Helvetica at 12 points, centred.
TEST_F(RedactApply, TheOverlayOfAPlainMark) {
  // The page has no text of its own, so SECRET can only come from the overlay. The page's blue
  // rectangle reaches from 50 50 to 450 150 and surrounds the mark.
  run_python(dir, R"(
import pikepdf
pdf = pikepdf.new()
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Contents=pdf.make_stream(b"0 0 1 rg 50 50 400 100 re f"))))
pdf.pages[0].obj.Annots = pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot,
    Subtype=pikepdf.Name.Redact, Rect=[100, 100, 300, 120], IC=[0, 0, 0], OverlayText=pikepdf.String("SECRET")))])
pdf.save("plain.pdf")
)");
  const auto out = dir / "applied.pdf";
  apply(dir / "plain.pdf", out);
  // With -x and -F the line has to match literally and as a whole, which fixes the operators,
  // their order and the number format. In Helvetica at 12 points SECRET is 48.672 wide, so
  // centring it in the 200 points from x = 100 gives 100 + (200 - 48.672) / 2 = 175.664. The clip
  // is the mark's rectangle.
  const auto qdf = run_command("qpdf --qdf --object-streams=disable " + q(out) + " - | grep -a -c -x -F " +
                                   shell_quote("q 100 100 200 20 re W n BT 1 0 0 rg /VNHelv 12 Tf 1 0 0 1 175.664 "
                                               "105.8 Tm (SECRET) Tj ET Q"),
                               60);
  EXPECT_EQ(qdf.output, "1\n");
  const Word* secret = nullptr;
  const auto words = words_of(out);
  secret = find_word(words, "SECRET", 1);
  ASSERT_NE(secret, nullptr);
  EXPECT_NEAR(secret->x0, 175.664, 0.5);
  EXPECT_NEAR(secret->x1, 175.664 + 48.672, 0.5);
  // The mark spans 100 to 120 from the bottom, which is 672 to 692 from the top of a page 792
  // high.
  EXPECT_GE(secret->y0, 792 - 120 - 0.5);
  EXPECT_LE(secret->y1, 792 - 100 + 0.5);
}

// A Writer file exported as PDF/A-2b whose XMP names Ann Smith as creator,
// with a bookmark that names her too.
TEST_F(RedactApply, MetadataLosesTheNameAndKeepsPdfAIdentification) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  {
    std::ofstream(dir / "memo.txt") << "Memo for Ann Smith\nBudget figures stay\n";
  }
  // With HOME in the temporary directory, soffice keeps its profile there and doesn't touch or
  // depend on the user's own.
  const auto converted = run_command(
      "cd " + q(dir.path()) + " && HOME=" + q(dir.path()) +
          " soffice --headless --convert-to "
          "'pdf:writer_pdf_Export:{\"SelectPdfVersion\":{\"type\":\"long\",\"value\":\"2\"}}' memo.txt >/dev/null 2>&1",
      180);
  ASSERT_EQ(converted.status, 0) << converted.output;
  const auto words = words_of(dir / "memo.pdf");
  const Word* ann = find_word(words, "Ann", 1);
  const Word* smith = find_word(words, "Smith", 1);
  ASSERT_TRUE(ann != nullptr && smith != nullptr);
  // The name is put into two more places besides the page text: the creator in the XMP and the
  // title of a bookmark. Without set_pikepdf_as_editor=False, pikepdf would also enter itself in
  // the metadata.
  run_python(dir, mark_script(*ann, *smith, "memo.pdf", R"(
p1.obj.Annots = pdf.make_indirect(pikepdf.Array([mark]))
with pdf.open_metadata(set_pikepdf_as_editor=False) as meta:
    meta["dc:creator"] = ["Ann Smith"]
with pdf.open_outline() as outline:
    outline.root.append(pikepdf.OutlineItem("Memo for Ann Smith", 0))
)"));
  const auto in = dir / "marked.pdf";
  const auto meta_before = run_command("pdfinfo -meta " + q(in), 60).output;
  // Shows that the name was in the XMP before, so that its absence afterwards is the work of
  // apply.
  ASSERT_NE(meta_before.find("Ann Smith"), std::string::npos) << meta_before;
  const auto out = dir / "applied.pdf";
  const std::string report = apply(in, out);
  EXPECT_NE(report.find("\"outline_titles\":1,"), std::string::npos) << report;
  EXPECT_NE(report.find("\"pdfa\":1,"), std::string::npos) << report;
  const auto meta = run_command("pdfinfo -meta " + q(out), 60).output;
  EXPECT_EQ(meta.find("Ann Smith"), std::string::npos) << meta;
  // XMP can hold a property as an element (pdfaid:part>2) or as an attribute (pdfaid:part="2");
  // the pattern accepts both, so the metadata may be written in either form.
  EXPECT_TRUE(std::regex_search(meta, std::regex("pdfaid:part(>|=\")2"))) << meta;
  EXPECT_TRUE(std::regex_search(meta, std::regex("pdfaid:conformance(>|=\")B"))) << meta;
  EXPECT_EQ(run_command("pdftotext " + q(out) + " - | grep -c Smith", 60).output, "0\n");
}

// The mark takes over the Rect of one widget and has no QuadPoints, so its area comes from the
// Rect alone. That field has to leave the form while its neighbours stay.
TEST_F(RedactApply, AFieldUnderAMarkLeavesTheForm) {
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  const auto form = corpus / "qpdf" / "qpdf" / "qtest" / "qpdf" / "sample-form.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(form), "the corpus");
  // A mark over the widget of "Given Name Text Box" (value "ABC").
  run_python(dir, "source = '" + form.string() + "'\n" + R"(
import pikepdf
pdf = pikepdf.open(source)
for page in pdf.pages:
    for a in page.obj.get('/Annots', []):
        if a.get('/T') == 'Given Name Text Box':
            r = [float(v) for v in a.Rect]
            mark = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Redact,
                Rect=r, IC=[0, 0, 0]))
            page.obj.Annots.append(mark)
pdf.save('marked.pdf')
)");
  const auto in = dir / "marked.pdf";
  const auto before = run_command("pdftk " + q(in) + " dump_data_fields_utf8 2>/dev/null", 120).output;
  // The newline in the search text keeps a longer field name with the same beginning from
  // matching.
  ASSERT_NE(before.find("FieldName: Given Name Text Box\n"), std::string::npos) << before;
  const auto out = dir / "applied.pdf";
  apply(in, out);
  const auto fields = run_command("pdftk " + q(out) + " dump_data_fields_utf8 2>/dev/null", 120).output;
  EXPECT_EQ(fields.find("FieldName: Given Name Text Box\n"), std::string::npos) << fields;
  EXPECT_NE(fields.find("FieldName: Family Name Text Box\n"), std::string::npos) << fields;
  const std::string strings = json_strings(out);
  EXPECT_EQ(strings.find("ABC"), std::string::npos);
  // "DEF" is expected to survive, which also shows that the search through json_strings does find
  // values of this form, so the missing "ABC" means something.
  EXPECT_NE(strings.find("DEF"), std::string::npos);
  EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1", 60).status, 0);
}

TEST_F(RedactApply, TheXfaFormGoes) {
  const auto xfa = corpus / "xfa" / "pdfium-standard_symbols.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(xfa), "the corpus");
  const auto words = words_of(xfa);
  const Word* pictures = find_word(words, "Pictures", 1);
  ASSERT_NE(pictures, nullptr);
  // The box is flipped by Python with a fixed page height of 792, so it fits only a page of that
  // height. pdftotext's y1 is the lower edge of the word and becomes the smaller PDF coordinate.
  // The page may or may not have an Annots array already, and the script handles both.
  run_python(dir, "source = '" + xfa.string() + "'\nbox = [" + std::to_string(pictures->x0) + ", 792 - " +
                      std::to_string(pictures->y1) + ", " + std::to_string(pictures->x1) + ", 792 - " +
                      std::to_string(pictures->y0) + "]\n" + R"(
import pikepdf
pdf = pikepdf.open(source)
page = pdf.pages[0].obj
mark = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Redact, Rect=box))
if '/Annots' in page:
    page.Annots.append(mark)
else:
    page.Annots = pikepdf.Array([mark])
pdf.save('marked.pdf')
)");
  const auto out = dir / "applied.pdf";
  apply(dir / "marked.pdf", out);
  const std::string check = R"(
import pikepdf, sys
p = pikepdf.open(sys.argv[1])
print('/XFA' in p.Root.get('/AcroForm', {}))
)";
  EXPECT_EQ(run_command(debian_python + " -c " + shell_quote(check) + " " + q(out), 60).output, "False\n");
  // xdp:xdp is the root element of an XFA document. Searching the uncompressed file for it catches
  // a form stream that was left behind even though the AcroForm no longer refers to it.
  EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " - | grep -a -c 'xdp:xdp'", 60).output,
            "0\n");
  expect_gone_everywhere(out, "Pictures");
}

// Two JBIG2 images share one globals stream, split from 042_1.jb2 as the
// decoder's tests do: A on the left half, B on the right.
void write_jbig2_pair(const base_testing::TempDir& dir, const std::string& b_extra) {
  // The images are placed at 300 dpi, so a width of 600 pixels would become 600 * 72 / 300 = 144
  // points. B starts at x = w, exactly where the mark over A ends, so the mark touches B without
  // covering any of it. Both images use the same page data.
  const auto file = base_testing::read_file_bytes(corpus / "jbig2" / "042_1.jb2");
  auto split = tovrin::jbig2::testing::split_embedded(file);
  ASSERT_TRUE(split);
  tovrin::jbig2::testing::write_file(dir / "globals.bin", split->globals);
  tovrin::jbig2::testing::write_file(dir / "page.bin", split->page);
  // Decoded only for the width and height that the image dictionaries need.
  auto page = tovrin::jbig2::decode_jbig2(file, std::nullopt);
  ASSERT_TRUE(page);
  // `b_extra` is pasted in as Python keyword arguments and ends up as further entries of B's
  // stream dictionary; an empty string adds none.
  run_python(dir, "import pikepdf\nwidth, height = " + std::to_string(page->width) + ", " +
                      std::to_string(page->height) + "\nb_extra = dict(" + b_extra + ")\n" + R"(
pdf = pikepdf.new()
g = pdf.make_stream(open("globals.bin", "rb").read())
def image(**extra):
    return pdf.make_stream(open("page.bin", "rb").read(), Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image,
        Width=width, Height=height, ColorSpace=pikepdf.Name.DeviceGray, BitsPerComponent=1,
        Filter=pikepdf.Name.JBIG2Decode, DecodeParms=pikepdf.Dictionary(JBIG2Globals=g), **extra)
w, h = width * 72 / 300, height * 72 / 300
content = pdf.make_stream(("q %f 0 0 %f 0 0 cm /A Do Q q %f 0 0 %f %f 0 cm /B Do Q" % (w, h, w, h, w)).encode())
page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 2 * w, h],
    Resources=pikepdf.Dictionary(XObject=pikepdf.Dictionary(A=image(), B=image(**b_extra))), Contents=content)
pdf.pages.append(pikepdf.Page(page))
pdf.pages[0].obj.Annots = pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot,
    Subtype=pikepdf.Name.Redact, Rect=[-1, -1, w, h + 1]))])
pdf.save("jbig2.pdf")
)");
}

TEST_F(RedactApply, SharedJbig2SymbolDataLeavesWithTheRemovedImage) {
  TOLVANESK_REQUIRE(std::filesystem::exists(corpus / "jbig2" / "042_1.jb2"), "the JBIG2 corpus");
  write_jbig2_pair(dir, "");
  const auto in = dir / "jbig2.pdf";
  // pdfimages numbers its files in order: before-000 is A and before-001 is B. Once A is gone, B
  // becomes after-000 and there must be no after-001.
  ASSERT_EQ(run_command("pdfimages -png " + q(in) + " " + q(dir / "before"), 120).status, 0);
  const auto out = dir / "applied.pdf";
  apply(in, out);
  // The shared globals can hold symbols of the removed image, so B may not go on referring to them
  // and has to be stored without them.
  EXPECT_EQ(run_command("qpdf --json=2 " + q(out) + " | grep -c JBIG2Globals", 60).output, "0\n");
  ASSERT_EQ(run_command("pdfimages -png " + q(out) + " " + q(dir / "after"), 120).status, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "after-001.png"));
  // B has to come out of its new storage with every pixel unchanged.
  const auto ae = run_command(
      "compare -metric AE " + q(dir / "before-001.png") + " " + q(dir / "after-000.png") + " null: 2>&1", 60);
  EXPECT_EQ(ae.output.substr(0, ae.output.find_first_of(" \n")), "0") << ae.output;
  EXPECT_EQ(run_command("qpdf --check " + q(out) + " >/dev/null 2>&1", 60).status, 0);

  // With its data in an external file, B can't be stored again.
  write_jbig2_pair(dir, "F=pikepdf.String('elsewhere.jb2')");
  // The second write_jbig2_pair call replaced jbig2.pdf, so `in` now names the file with the
  // external data. The one item in the message is B.
  expect_refusal(in,
                 "1 item(s) share JBIG2 symbol data with something being removed and can't be stored without it, "
                 "so that data, which can show what was removed, would stay in the file; this was refused");
}

TEST_F(RedactApply, BadInputChangesNothing) {
  // Page 2 (of two) holds the mark in each case; `page2` is its content,
  // `resources` its resources, `mark` the mark's extra entries.
  struct Case {
    // Shown by SCOPED_TRACE when the case fails. The other strings, except `text`, are pasted into
    // a Python script and have to be valid there: `resources` and `mark` as keyword arguments,
    // `media_box` as a list.
    const char* name;
    std::string content;
    std::string resources;
    std::string mark;
    std::string media_box;
    // The complete message expected, without its final newline.
    std::string text;
  };
  // `helv` is a variable of the Python script below, as is the `tiling` used by the last case.
  const std::string helv = "Font=pikepdf.Dictionary(F1=helv)";
  // Each case breaks one thing. The first mark has a Rect of three numbers and no QuadPoints. The
  // third fills 14000 by 14000 points with a single letter at 2 points, which needs far more than
  // 8 MiB of drawing operators. The vertical text starts at 120 715, inside the mark from 70 690
  // to 200 720, and the pattern fill from 0 600 to 300 792 covers that mark completely.
  const std::vector<Case> cases = {
      {"a mark without area", "BT /F1 12 Tf 72 700 Td (Hidden words) Tj ET", helv, "Rect=[0, 0, 10]", "[0, 0, 612, 792]",
       "1 redaction mark(s) have no readable area (neither usable QuadPoints nor a usable Rect), so the text under "
       "them can't be known; nothing was redacted. Remove those marks or mark the text again, then apply again"},
      {"a snowman in the overlay text", "BT /F1 12 Tf 72 700 Td (Hidden words) Tj ET", helv,
       "Rect=[70, 690, 200, 720], IC=[0, 0, 0], OverlayText=pikepdf.String('\u2603')", "[0, 0, 612, 792]",
       "the standard fonts can't draw \"\u2603\" (U+2603) in the overlay text of a redaction mark on page 2; only "
       "Western European characters can be written there for now; change or clear that mark's overlay text, then "
       "apply again (nothing was redacted)"},
      {"overlays past 8 MiB", "", helv,
       "Rect=[0, 0, 14000, 14000], IC=[0, 0, 0], OverlayText=pikepdf.String('X'), DA=pikepdf.String('/Helv 2 Tf'), "
       "Repeat=True",
       "[0, 0, 14000, 14000]",
       "redaction appearance has invalid geometry or exceeds the 8 MiB budget; reduce the marked area, turn off "
       "repeated text or apply fewer pages at once (nothing was redacted)"},
      // Vertical text that reaches the mark, in a predefined CMap whose
      // codes don't give the glyphs' CIDs (text far from every mark no
      // longer stops the page).
      {"vertical writing", "BT /V1 12 Tf 120 715 Td <0001> Tj ET BT /F1 12 Tf 72 700 Td (Hidden words) Tj ET",
       "Font=pikepdf.Dictionary(F1=helv, V1=pikepdf.Dictionary(Type=pikepdf.Name.Font, "
           "Subtype=pikepdf.Name.Type0, BaseFont=pikepdf.Name.MinchoV, Encoding=pikepdf.Name('/UniJIS-UCS2-V'), "
           "DescendantFonts=[pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0, "
           "BaseFont=pikepdf.Name.MinchoV, CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String('Adobe'), "
           "Ordering=pikepdf.String('Japan1'), Supplement=2))]))",
       "Rect=[70, 690, 200, 720]", "[0, 0, 612, 792]",
       "page 2 has vertical-writing text while a redaction mark is pending, and Varnosta cannot tell whether that "
       "text lies under the mark yet, so nothing was changed"},
      {"a tiling pattern that shows text",
       "/Pattern cs /P1 scn 0 600 300 192 re f BT /F1 12 Tf 72 700 Td (Hidden words) Tj ET",
       helv + ", Pattern=pikepdf.Dictionary(P1=tiling)", "Rect=[70, 690, 200, 720]", "[0, 0, 612, 792]",
       "page 2 cannot be redacted safely: a tiling pattern carries text or images that cannot be removed safely; "
       "nothing was changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& resources = c.resources;
    // shell_quote serves here to make a Python string literal, so `content` has to stay free of
    // quotes and backslashes, as it is in all cases. The script defines `helv` and `tiling` for
    // every case, used or not. Page 1 is plain and unmarked, so a message that names page 2 also
    // proves the page number right.
    run_python(dir, "content = " + shell_quote(c.content) + ".encode()\n" + R"(
import pikepdf
pdf = pikepdf.new()
helv = pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type1,
    BaseFont=pikepdf.Name.Helvetica, Encoding=pikepdf.Name.WinAnsiEncoding))
tiling = pdf.make_stream(b"BT /F1 9 Tf 1 1 Td (Tiled) Tj ET", PatternType=1, PaintType=1, TilingType=1,
    BBox=[0, 0, 40, 20], XStep=40, YStep=20, Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helv)))
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
    Contents=pdf.make_stream(b"BT /F1 12 Tf 72 700 Td (Page one) Tj ET"),
    Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=helv)))))
pdf.pages.append(pikepdf.Page(pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=)" +
                        c.media_box + R"(,
    Contents=pdf.make_stream(content), Resources=pikepdf.Dictionary()" + resources + R"())))
pdf.pages[1].obj.Annots = pikepdf.Array([pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot,
    Subtype=pikepdf.Name.Redact, )" + c.mark + R"())])
pdf.save("bad.pdf")
)");
    // bad.pdf is written anew in each round, and the helper checks that it is unchanged and that
    // no output file appeared.
    expect_refusal(dir / "bad.pdf", c.text);
  }
}

}  // namespace
