// varnosta-redact's survey and sanitize on a fixture holding every kind of
// hidden information, made with pikepdf; counts judged by a script over
// qpdf's JSON, the cleaned file by qpdf, pdfdetach, pdfinfo, pdftotext,
// mutool and pdftoppm.
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "redact_tool_helpers.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using namespace redact_tool;

// Info and XMP, an embedded file and a file attachment, a note, a filled
// text field with its appearance, invisible and off-page text, text in a
// layer that is off, an outline, a link, a script opening action, document
// scripts, page actions and private application data.
const std::string nine_fixture = R"(
import pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
font = pdf.make_indirect(Dictionary(Type=Name.Font, Subtype=Name.Type1, BaseFont=Name.Helvetica,
    Encoding=Name.WinAnsiEncoding))
layer = pdf.make_indirect(Dictionary(Type=Name.OCG, Name=String("Secret layer")))
content = b"""BT /F1 14 Tf 72 700 Td (Visible words stay) Tj ET
BT 3 Tr /F1 14 Tf 72 650 Td (Invisiblesecret) Tj ET 0 Tr
BT /F1 14 Tf 900 400 Td (Offpagesecret) Tj ET
/OC /L1 BDC BT /F1 14 Tf 72 600 Td (Layersecret) Tj ET EMC"""
res = Dictionary(Font=Dictionary(F1=font), Properties=Dictionary(L1=layer))
page = pikepdf.Page(Dictionary(Type=Name.Page, MediaBox=[0, 0, 612, 792], Resources=res,
    Contents=pdf.make_stream(content)))
pdf.pages.append(page)
page = pdf.pages[0]
page.obj.PieceInfo = Dictionary(Illustrator=Dictionary(Private=String("Pieceinfosecret"), LastModified=String("D:2020")))
page.obj.AA = Dictionary(O=Dictionary(S=Name.JavaScript, JS=String("app.alert('open');")))
pdf.Root.OCProperties = Dictionary(OCGs=[layer], D=Dictionary(ON=[], OFF=[layer], Order=[layer]))
pdf.docinfo = pdf.make_indirect(Dictionary(Author=String("Authorsecret"), Title=String("Titlesecret"),
    Producer=String("Producersecret")))
pdf.Root.Metadata = pdf.make_stream(b'<?xpacket begin="" id="W5H4KdPsueJaboGwJDchgp9y"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:creator>Xmpsecret</dc:creator></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>',
    Type=Name.Metadata, Subtype=Name.XML)
ef = pdf.make_stream(b"Attachedsecret payload", Type=Name.EmbeddedFile)
spec = pdf.make_indirect(Dictionary(Type=Name.Filespec, F=String("a.txt"), UF=String("a.txt"),
    EF=Dictionary(F=ef)))
js1 = pdf.make_indirect(Dictionary(S=Name.JavaScript, JS=String("var s = 'Scriptsecret';")))
pdf.Root.Names = Dictionary(EmbeddedFiles=Dictionary(Names=[String("a.txt"), spec]),
    JavaScript=Dictionary(Names=[String("one"), js1]))
pdf.Root.OpenAction = Dictionary(S=Name.JavaScript, JS=String("app.alert('hi');"))
ap = pdf.make_stream(b"/Tx BMC q BT /F1 12 Tf 2 6 Td (Fieldvalue) Tj ET Q EMC", Type=Name.XObject,
    Subtype=Name.Form, BBox=[0, 0, 200, 24], Resources=Dictionary(Font=Dictionary(F1=font)))
field = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Widget, FT=Name.Tx, T=String("name"),
    V=String("Fieldvalue"), Rect=[72, 300, 272, 324], DA=String("/F1 12 Tf 0 g"), P=page.obj,
    AP=Dictionary(N=ap), F=4))
note = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Text, Rect=[400, 700, 420, 720],
    Contents=String("Notesecret"), F=4))
attach = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.FileAttachment, Rect=[430, 700, 450, 720],
    FS=spec, Contents=String("Attachnote")))
link = pdf.make_indirect(Dictionary(Type=Name.Annot, Subtype=Name.Link, Rect=[72, 690, 300, 720], Border=[0, 0, 0],
    A=Dictionary(S=Name.URI, URI=String("https://example.com/Linksecret"))))
page.obj.Annots = pdf.make_indirect(Array([field, note, attach, link]))
pdf.Root.AcroForm = Dictionary(Fields=[field], DA=String("/F1 12 Tf 0 g"), DR=Dictionary(Font=Dictionary(F1=font)))
outline = pdf.make_indirect(Dictionary(Type=Name.Outlines))
first = pdf.make_indirect(Dictionary(Title=String("Bookmarksecret"), Parent=outline,
    A=Dictionary(S=Name.URI, URI=String("https://example.com/"))))
second = pdf.make_indirect(Dictionary(Title=String("Second"), Parent=outline, Prev=first,
    Dest=[page.obj, Name.Fit]))
first.Next = second
outline.First = first
outline.Last = second
outline.Count = 2
pdf.Root.Outlines = outline
pdf.Root.PageMode = Name.UseOutlines
pdf.save("nine.pdf")
)";

// The categories' counts from qpdf's JSON: 0 Info entries and Metadata
// holders, 1 embedded files, attachment annotations and AF holders, 2
// comments, 3 terminal fields, 6 outline items, 7 links, an opening
// action, AA holders, widgets with A, document scripts and outline
// actions that are not plain jumps, 8 private data holders.
const std::string qpdf_counter = R"(
import json, subprocess, sys
data = json.loads(subprocess.run(["qpdf", "--json", "--json-stream-data=none", sys.argv[1]],
    check=True, capture_output=True).stdout)
objs = {}
for k, v in data["qpdf"][1].items():
    if k.startswith("obj:"):
        objs[k[4:]] = v.get("value", v.get("stream", {}).get("dict"))
trailer = data["qpdf"][1]["trailer"]["value"]
def res(v):
    return objs.get(v) if isinstance(v, str) and v.endswith(" R") else v
def holders(key):
    n = 0
    def walk(v):
        nonlocal n
        if isinstance(v, dict):
            if key in v: n += 1
            for x in v.values(): walk(x)
        elif isinstance(v, list):
            for x in v: walk(x)
    for v in objs.values(): walk(v)
    return n
root = res(trailer["/Root"])
names = res(root.get("/Names")) or {}
annots = []
for v in objs.values():
    if isinstance(v, dict) and v.get("/Type") == "/Page":
        for a in res(v.get("/Annots")) or []:
            annots.append(res(a))
non_markup = {"/3D", "/Link", "/Popup", "/Movie", "/Widget", "/Screen", "/TrapNet", "/RichMedia",
              "/Watermark", "/PrinterMark", "/Redact", "/FileAttachment"}
def tree(t):
    t = res(t) or {}
    return len(res(t.get("/Names")) or []) // 2 + sum(tree(k) for k in res(t.get("/Kids")) or [])
items = []
outlines = res(root.get("/Outlines"))
def chain(first):
    item = first
    while item:
        d = res(item)
        items.append(d)
        chain(d.get("/First"))
        item = d.get("/Next")
if outlines: chain(outlines.get("/First"))
def changes(d):
    a = res(d.get("/A"))
    if not isinstance(a, dict): return 0
    return 0 if a.get("/S") == "/GoTo" and "/Next" not in a else 1
counts = {
  0: len(res(trailer.get("/Info")) or {}) + holders("/Metadata"),
  1: tree(names.get("/EmbeddedFiles")) + sum(a.get("/Subtype") == "/FileAttachment" for a in annots) + holders("/AF"),
  2: sum(a.get("/Subtype") not in non_markup for a in annots),
  3: sum(1 for v in objs.values() if isinstance(v, dict) and "/FT" in v and "/Kids" not in v),
  6: len(items),
  7: sum(a.get("/Subtype") == "/Link" for a in annots) + (1 if isinstance(res(root.get("/OpenAction")), dict) else 0)
     + holders("/AA") + sum(a.get("/Subtype") == "/Widget" and "/A" in a and "/AA" not in a for a in annots)
     + tree(names.get("/JavaScript")) + sum(changes(d) for d in items),
  8: holders("/PieceInfo") + holders("/OPI") + holders("/Alternates"),
}
left = [k for k in ("/Info",) if k in trailer] + [k for k in ("/EmbeddedFiles", "/JavaScript") if k in names] + \
    [k for k in ("/AcroForm", "/Outlines") if k in root] + \
    [k for k in ("/Metadata", "/AF", "/AA", "/PieceInfo", "/OPI", "/Alternates") if holders(k)]
open_action = res(root.get("/OpenAction"))
if open_action is not None and not isinstance(open_action, list): left.append("/OpenAction")
left += ["annotation " + a.get("/Subtype", "") for a in annots if a.get("/Subtype") != "/Redact"]
ocp = res(root.get("/OCProperties")) or {}
ocgs = res(ocp.get("/OCGs")) or []
print(json.dumps({"counts": counts, "left": left, "ocgs": len(ocgs)}))
)";

// Each test gets its own fixture object, and so builds nine.pdf afresh in its own directory. The
// tests check the tool from two sides: survey() is the tool's own count, judge() an independent
// one made from qpdf's JSON, and neither is derived from the other.
class SanitizeTool : public ::testing::Test {
 protected:
  // The tools and pikepdf are checked before the fixture is built, because building it already
  // needs pikepdf.
  void SetUp() override {
    for (const char* program : {"qpdf", "pdftotext", "mutool", "pdfdetach", "pdfinfo", "pdftoppm", "compare", "convert"}) {
      TOLVANESK_REQUIRE_PROGRAM(program);
    }
    TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
    // The script saves to the bare name nine.pdf while the tests open it under dir, so it has to
    // run with dir as its working directory.
    run_python(dir, nine_fixture);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and
    // count.py is complete before judge() first runs it.
    std::ofstream(dir / "count.py") << qpdf_counter;
  }

  // Runs count.py on a file and returns its object: "counts" by category, "left" with the names of
  // the structures still present, and "ocgs" with the number of layers. The script's integer keys
  // become strings in JSON, so category 7 is read as counts["7"]. Categories 4 and 5 have no
  // entry, since qpdf's JSON describes objects and not where or how text is drawn.
  nlohmann::json judge(const std::filesystem::path& file) {
    const auto r = run_command(debian_python + " " + q(dir / "count.py") + " " + q(file), 60);
    // EXPECT and not ASSERT, because googletest's fatal assertions only compile in functions
    // returning void; the same holds in survey().
    EXPECT_EQ(r.status, 0) << r.output;
    // With exceptions turned off, output that is not JSON gives a discarded value here instead of
    // throwing.
    return nlohmann::json::parse(r.output, nullptr, false);
  }

  // Runs the tool's survey, which prints one JSON object per line, and collects the "count" fields
  // in printed order. The tests use the position in the vector as the category number, so they
  // rely on one line per category, from 0 upwards.
  std::vector<std::uint64_t> survey(const std::filesystem::path& file) {
    const auto r = run_command(tool + " survey " + q(file), 60);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::uint64_t> counts;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
      counts.push_back(nlohmann::json::parse(line)["count"].get<std::uint64_t>());
    }
    return counts;
  }

  // Holds everything a test writes: the fixture, count.py, the sanitized files and the rendered
  // pages.
  base_testing::TempDir dir{"varnosta-sanitize"};
};

// Compares the two counts on the untouched fixture. Worked by hand from the script, category 0 is
// 3 Info entries plus 1 Metadata holder, 4; category 1 is the name tree entry plus the attachment
// annotation, 2. Category 4 is checked against the fixture's strings instead: 15 glyphs of
// invisible text plus 13 drawn at x = 900, beyond the 612 wide page, 28 in all.
TEST_F(SanitizeTool, SurveyCountsWhatQpdfShows) {
  const auto in = dir / "nine.pdf";
  const nlohmann::json judged = judge(in);
  const std::vector<std::uint64_t> counts = survey(in);
  // Fatal, because the lines below index the vector without a bounds check.
  ASSERT_EQ(counts.size(), 9u);
  // Only the categories count.py reports may be listed, since looking up a missing key in a const
  // json object is undefined. Category 7 shows how one count adds up: a link, the opening action,
  // the page's AA, a document script and the first bookmark's URI action make 5, while the second
  // bookmark has a plain Dest and adds nothing.
  for (const char* c : {"0", "1", "2", "3", "6", "7", "8"}) {
    EXPECT_EQ(counts[std::stoul(c)], judged["counts"][c].get<std::uint64_t>()) << "category " << c;
  }
  // The fixture's own: invisible and off-page text (one glyph run each
  // counted by glyph), and the layer with the text drawn in it.
  EXPECT_EQ(counts[4], std::string("Invisiblesecret").size() + std::string("Offpagesecret").size());
  // Only a lower bound: the layer itself and the text drawn in it, however that text is counted.
  EXPECT_GE(counts[5], 2u);
}

// Sanitizes with no category list, which has to clear all nine, then looks for leftovers in the
// structure, the raw bytes, the extracted text and the rendered page. What a reader saw before has
// to survive, including the value of the filled field.
TEST_F(SanitizeTool, SanitizeLeavesNothingHiddenAndKeepsWhatShows) {
  const auto in = dir / "nine.pdf";
  const auto out = dir / "clean.pdf";
  const std::vector<std::uint64_t> before = survey(in);
  const auto r = run_command(tool + " sanitize " + q(in) + " " + q(out), 120);
  ASSERT_EQ(r.status, 0) << r.output;
  // qpdf exits with a non-zero status for warnings as well as errors, so a file it merely has to
  // repair fails here too.
  EXPECT_EQ(run_command("qpdf --check " + q(out), 60).status, 0);
  const nlohmann::json judged = judge(out);
  // "left" lists names and not numbers, so a failure says what remained. Annotations of every
  // subtype but Redact count as left over, so the field's widget must be gone as well.
  EXPECT_EQ(judged["left"], nlohmann::json::array()) << judged.dump();
  EXPECT_EQ(judged["ocgs"], 0);
  // Covers categories 4 and 5 too, which judge() does not count.
  for (const std::uint64_t c : survey(out)) EXPECT_EQ(c, 0u);
  std::uint64_t removed = 0;
  std::istringstream lines(r.output);
  // On success the tool prints one JSON line per finding, with its category and the count removed,
  // which has to equal what the survey reported for that category beforehand.
  for (std::string line; std::getline(lines, line);) {
    const auto finding = nlohmann::json::parse(line);
    EXPECT_EQ(finding["count"].get<std::uint64_t>(), before[finding["category"].get<std::size_t>()]);
    removed += finding["count"].get<std::uint64_t>();
  }
  std::uint64_t total = 0;
  for (std::uint64_t c : before) total += c;
  // The comparison in the loop only sees categories that were printed; the sum also catches one
  // that was left out of the report.
  EXPECT_EQ(removed, total);

  EXPECT_EQ(run_command("pdfdetach -list " + q(out), 30).output.find("a.txt"), std::string::npos);
  const auto js = run_command("pdfinfo -js " + q(out), 30);
  EXPECT_EQ(js.output.find("alert"), std::string::npos) << js.output;
  EXPECT_EQ(js.output.find("Scriptsecret"), std::string::npos) << js.output;
  const auto meta = run_command("pdfinfo -meta " + q(out), 30);
  EXPECT_EQ(meta.output.find("xmpmeta"), std::string::npos) << meta.output;
  EXPECT_EQ(meta.output.find("Authorsecret"), std::string::npos) << meta.output;

  const std::string text = run_command("pdftotext " + q(out) + " -", 30).output;
  const std::string mutool_text = run_command("mutool draw -q -F txt " + q(out), 30).output;
  // Strings inside compressed streams or object streams cannot be found by a byte search. QDF mode
  // writes streams uncompressed, and disabling object streams writes each object out in plain
  // form, so raw can be searched directly.
  ASSERT_EQ(run_command("qpdf --qdf --object-streams=disable " + q(out) + " " + q(dir / "qdf.pdf"), 60).status, 0);
  const std::string raw = base_testing::read_file_text(dir / "qdf.pdf");
  // Text extraction alone would miss strings held in dictionaries, such as a bookmark title or a
  // link's URI; the search in raw covers those. "alert" stands for two scripts at once, the
  // document's opening action and the page's own.
  for (const char* secret : {"Invisiblesecret", "Offpagesecret", "Layersecret", "Authorsecret", "Xmpsecret",
                             "Attachedsecret", "Notesecret", "Bookmarksecret", "Linksecret", "Scriptsecret",
                             "Pieceinfosecret", "alert"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(mutool_text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(raw.find(secret), std::string::npos) << secret;
  }
  // The widget and the AcroForm are already known to be gone, so Fieldvalue can only be found if
  // the field's appearance was made part of the page content.
  EXPECT_NE(text.find("Visible words stay"), std::string::npos) << text;
  EXPECT_NE(text.find("Fieldvalue"), std::string::npos) << text;
  EXPECT_NE(mutool_text.find("Fieldvalue"), std::string::npos) << mutool_text;

  // One end-of-file marker, and an identifier the source did not have.
  const std::string written = base_testing::read_file_text(out);
  // An incremental update appends to the old file and adds another marker, leaving the earlier
  // objects readable in the bytes. A single marker shows the output was written as a whole.
  std::size_t eofs = 0;
  for (std::size_t at = written.find("%%EOF"); at != std::string::npos; at = written.find("%%EOF", at + 1)) ++eofs;
  EXPECT_EQ(eofs, 1u);
  // Prints the first string of the trailer's ID as hex, the one meant to stay the same across
  // later saves of a document. The Python code sits in single quotes for the shell, so it uses
  // only double quotes inside.
  const auto id_of = [&](const std::filesystem::path& f) {
    return run_command(debian_python + " -c 'import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                                       "print(bytes(p.trailer.ID[0]).hex() if \"/ID\" in p.trailer else \"\")' " +
                           q(f),
                       30)
        .output;
  };
  EXPECT_NE(id_of(out), id_of(in));

  // Outside the field, the page draws as the source does without its
  // annotations.
  ASSERT_EQ(run_command("pdftoppm -r 50 -hide-annotations -png -singlefile " + q(in) + " " + q(dir / "a"), 60).status, 0);
  // Annotations are hidden in both runs. In the source that also hides the field, while in the
  // output its value is page content and still draws, so the two images differ there by design.
  ASSERT_EQ(run_command("pdftoppm -r 50 -hide-annotations -png -singlefile " + q(out) + " " + q(dir / "b"), 60).status, 0);
  // The field (72..272 x 300..324 at 50 dpi, from the top) is masked out.
  const std::string mask = " -fill black -draw 'rectangle 48,325 191,344' ";
  // Points become pixels by 50/72, with y measured down from the page height of 792: x runs from
  // 50 to about 189, y from (792 - 324) * 50/72 = 325 to about 342. The mask reaches slightly past
  // that at the sides and the bottom for edge pixels. Changing the resolution or the field's Rect
  // means working it out again. Each image is overwritten in place.
  for (const char* name : {"a", "b"}) {
    const auto png = dir / (std::string(name) + ".png");
    ASSERT_EQ(run_command("convert " + q(png) + mask + q(png), 60).status, 0);
  }
  // AE is the number of differing pixels. compare prints it on stderr, hence the redirection, and
  // null: discards the difference image. Only the text up to the first space or newline is
  // compared, as more may follow the number.
  const auto diff = run_command("compare -metric AE " + q(dir / "a.png") + " " + q(dir / "b.png") + " null: 2>&1", 60);
  EXPECT_EQ(diff.output.substr(0, diff.output.find_first_of(" \n")), "0") << diff.output;
}

// Removes one category at a time and surveys the result: the chosen one must drop to 0 and the
// others must keep their counts, apart from the pairs excused below.
TEST_F(SanitizeTool, EachCategoryAloneRemovesOnlyItself) {
  const auto in = dir / "nine.pdf";
  const std::vector<std::uint64_t> before = survey(in);
  // Each round starts again from the untouched fixture and writes its own file, so removals never
  // add up.
  for (std::size_t c = 0; c < 9; ++c) {
    const auto out = dir / ("only" + std::to_string(c) + ".pdf");
    const auto r = run_command(tool + " sanitize " + q(in) + " " + q(out) + " " + std::to_string(c), 120);
    ASSERT_EQ(r.status, 0) << c << ": " << r.output;
    const std::vector<std::uint64_t> after = survey(out);
    ASSERT_EQ(after.size(), 9u);
    for (std::size_t k = 0; k < 9; ++k) {
      // The excuse for bookmarks goes one way only. Removing category 6 takes the first bookmark's
      // URI action along, so category 7 falls from 5 to 4, but removing category 7 must still
      // leave both bookmarks counted in category 6.
      if (k == c) {
        EXPECT_EQ(after[k], 0u) << "category " << c;
        // Removing the bookmarks takes their actions along; hidden text
        // and hidden layers may count the same glyphs.
      } else if (!((c == 6 && k == 7) || (c == 4 && k == 5) || (c == 5 && k == 4))) {
        EXPECT_EQ(after[k], before[k]) << "category " << k << " after removing " << c;
      }
    }
  }
}

// A refused request has to exit with a non-zero status, and the input must stay byte for byte the
// same through the successful run as well as the refused ones.
TEST_F(SanitizeTool, RefusalsLeaveTheFileAsItWas) {
  const auto in = dir / "nine.pdf";
  const std::string original = base_testing::read_file_text(in);
  const auto clean = dir / "clean.pdf";
  ASSERT_EQ(run_command(tool + " sanitize " + q(in) + " " + q(clean), 120).status, 0);
  // clean.pdf no longer holds anything of categories 0 and 6, so asking for just these leaves
  // nothing to do. That counts as a refusal, with its own message and no output file, and not as a
  // success that writes a copy.
  const auto again = run_command(tool + " sanitize " + q(clean) + " " + q(dir / "twice.pdf") + " 0,6", 60);
  EXPECT_NE(again.status, 0);
  EXPECT_NE(again.output.find("the chosen kinds of hidden information are not in this document; nothing was changed"),
            std::string::npos)
      << again.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "twice.pdf"));
  // Valid categories run from 0 to 8, so 9 is the first number out of range, and "1,x" shows that
  // one good entry does not carry a bad one. The single quotes keep each value a separate shell
  // argument, so the tool is always given a list here and does not fall back to the form without
  // one.
  for (const char* bad : {"9", "1,x", ""}) {
    EXPECT_NE(run_command(tool + " sanitize " + q(in) + " " + q(dir / "bad.pdf") + " '" + bad + "'", 60).status, 0)
        << bad;
  }
  EXPECT_EQ(base_testing::read_file_text(in), original);
}

}  // namespace
