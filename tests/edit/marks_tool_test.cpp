// The helpers of page marks and object edits on pages that python3-pikepdf
// writes, judged by mutool, qpdf and pdftoppm.
#include "text_agreement.hpp"

#include "base_testing/corpus.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "content/pages.hpp"
#include "edit/object_edits.hpp"
#include "edit/page_content.hpp"
#include "edit/page_fill.hpp"
#include "edit/page_mark_helpers.hpp"
#include "edit/thai_rows.hpp"
#include "edit/text_block.hpp"
#include "pdf/filters.hpp"
#include "pdf/full_save.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

namespace varnosta::edit_text {
namespace {

// The probe imports the module with the same interpreter path that run_python uses, so a pass here
// means the fixture scripts can import it too.
bool have_pikepdf() {
  return base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0;
}

// The script is written to make.py in dir and run from there, so relative names such as "in.pdf"
// land in dir, and a second call overwrites the first script. The unnamed ofstream is destroyed at
// the end of its statement, which flushes and closes the file before Python reads it. Only the
// exit status comes back; what the script prints is dropped.
int run_python(const std::filesystem::path& dir, const std::string& script) {
  const auto path = dir / "make.py";
  std::ofstream(path) << script;
  return base_testing::run_command("cd " + base_testing::shell_quote(dir.string()) + " && /usr/bin/python3 make.py")
      .status;
}

std::string tool() { return std::string(TOLVANESK_BIN_DIR) + "/varnosta-edit"; }

// What counts is the width on the page, not the operand of w. The four strokes come to 0, 0.3 *
// 0.5 = 0.15, 0.3 * 3 = 0.9 and 2 points. With a limit of 0.5 only the first two are thin, hence
// "fixed":2; the third has a small operand but its matrix already makes it wide enough.
TEST(MarksTool, HairlinesWidenEveryThinStroke) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::TempDir dir;
  ASSERT_EQ(run_python(dir.path(), R"(
import pikepdf
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(200, 200))
page.Contents = pdf.make_stream(b"0 w 10 10 m 190 10 l S q 0.5 0 0 0.5 0 0 cm 0.3 w 20 20 m 300 300 l S Q "
                                b"q 3 0 0 3 0 0 cm 0.3 w 1 1 m 60 1 l S Q 2 w 10 100 m 190 100 l S")
pdf.save("in.pdf")
)"),
            0);
  const std::string in = base_testing::shell_quote((dir.path() / "in.pdf").string());
  const std::string out = base_testing::shell_quote((dir.path() / "out.pdf").string());
  const auto fixed = base_testing::run_command(tool() + " hairlines " + in + " 1 0.5 0.5 " + out, 60,
                                               base_testing::ErrorOutput::discarded);
  ASSERT_EQ(fixed.status, 0) << fixed.output;
  EXPECT_NE(fixed.output.find("\"fixed\":2"), std::string::npos) << fixed.output;
  EXPECT_EQ(base_testing::run_command("qpdf --check " + out).status, 0);
  const auto trace = base_testing::run_command("mutool trace " + out, 60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(trace.status, 0);
  // Group 1 is the line width and group 2 the six matrix numbers; [^>]* lets other attributes
  // stand between them without running into the next element.
  const std::regex stroke(R"re(<stroke_path linewidth="([^"]+)"[^>]* transform="([^"]+)")re");
  std::size_t strokes = 0;
  for (auto it = std::sregex_iterator(trace.output.begin(), trace.output.end(), stroke); it != std::sregex_iterator();
       ++it) {
    ++strokes;
    const double width = std::stod((*it)[1].str());
    double m[6];
    std::istringstream numbers((*it)[2].str());
    for (double& v : m) numbers >> v;
    // The square root of |ad - bc| is the mean scale of the matrix, so the product is the width on
    // the page: 0.3 under a scale of 3 gives 0.9. The 1e-6 takes up rounding in the printed
    // decimals.
    EXPECT_GE(width * std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2])), 0.5 - 1e-6) << (*it)[0];
  }
  // Without this count a trace that matched nothing would pass the loop unchecked. Four also shows
  // that no stroke was lost or drawn twice.
  EXPECT_EQ(strokes, 4U);
  // Refused: nothing written.
  const std::string refused = base_testing::shell_quote((dir.path() / "refused.pdf").string());
  // The same call as above but with 0 as the first of the two numbers. It must end with exit 2
  // before the output file is created.
  EXPECT_EQ(base_testing::run_command(tool() + " hairlines " + in + " 1 0 0.5 " + refused).status, 2);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "refused.pdf"));
}

// The four pages cover a marked stream inside an array, a marked stream followed by one with a
// Background mark, a marked stream standing alone as Contents, and a Background mark alone. Both
// forms of Contents, array and single stream, have to be read.
TEST(MarksTool, BackdropPagesOfAFixture) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  const base_testing::TempDir dir;
  ASSERT_EQ(run_python(dir.path(), R"(
import pikepdf
from pikepdf import Name
pdf = pikepdf.new()
def stream(data, **keys):
    s = pdf.make_stream(data)
    for k, v in keys.items(): s[Name('/' + k)] = v
    return s
for i in range(4): pdf.add_blank_page()
pdf.pages[0].Contents = pikepdf.Array([stream(b"1 g 0 0 612 792 re f", VNBackdrop=True)])
pdf.pages[1].Contents = pikepdf.Array([stream(b"", VNBackdrop=True), stream(b"", VNMark=Name.Background)])
pdf.pages[2].Contents = stream(b"", VNBackdrop=True)
pdf.pages[3].Contents = stream(b"", VNMark=Name.Background)
pdf.save("backdrop.pdf")
)"),
            0);
  const auto document = open_path(dir.path() / "backdrop.pdf");
  ASSERT_TRUE(document);
  std::vector<std::uint64_t> found;
  for (std::uint64_t i = 0; i < 4; ++i) {
    // Two layers are tested: holds itself is false when the page could not be read, and *holds is
    // the answer for a page that could.
    auto holds = edit::backdrop_content(*document, i);
    ASSERT_TRUE(holds) << holds.error().text();
    if (*holds) found.push_back(i);
  }
  // Page 1 also has a stream with VNBackdrop, but the Background mark beside it keeps it out of
  // the result.
  EXPECT_EQ(found, (std::vector<std::uint64_t>{0, 2}));
  // The index counts from 0 and the message from 1, so index 4, the first past the four pages, is
  // reported as page 5.
  EXPECT_EQ(edit::backdrop_content(*document, 4).error().text(), "page 5 does not exist");
}

// Taking away the widget of field "a" leaves "a" without kids, so "a" has to go as well, while "p"
// stays because "b" still has its widget. The field "loop" lists "p" and itself as kids, so a walk
// that did not notice repeated nodes would never end.
TEST(MarksTool, KidsTreePrunedAsQpdfReadsIt) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::TempDir dir;
  // Fields: a parent with two fields (one widget each), and a field whose
  // kids lead back to its parent.
  ASSERT_EQ(run_python(dir.path(), R"(
import pikepdf
from pikepdf import Name, Dictionary, Array, String
pdf = pikepdf.new()
pdf.add_blank_page()
w1 = pdf.make_indirect(Dictionary(Subtype=Name.Widget, Rect=[0, 0, 10, 10]))
w2 = pdf.make_indirect(Dictionary(Subtype=Name.Widget, Rect=[0, 20, 10, 30]))
a = pdf.make_indirect(Dictionary(T=String("a"), Kids=Array([w1])))
b = pdf.make_indirect(Dictionary(T=String("b"), Kids=Array([w2])))
parent = pdf.make_indirect(Dictionary(T=String("p"), Kids=Array([a, b])))
loop = pdf.make_indirect(Dictionary(T=String("loop")))
loop.Kids = Array([parent, loop])
pdf.Root.AcroForm = Dictionary(Fields=Array([parent, loop]))
pdf.save("fields.pdf")
print(w1.objgen[0], a.objgen[0], b.objgen[0], parent.objgen[0])
)"),
            0);
  auto document = open_path(dir.path() / "fields.pdf");
  ASSERT_TRUE(document);
  // The widget's number is read back from the saved file, since saving can renumber objects and
  // the numbers known to the script may no longer hold. The path Fields[0].Kids[0].Kids[0] runs
  // from "p" through "a" to its widget.
  const auto ids = base_testing::run_command(
      "cd " + base_testing::shell_quote(dir.path().string()) +
      " && /usr/bin/python3 -c \"import pikepdf; p=pikepdf.open('fields.pdf'); f=p.Root.AcroForm.Fields; "
      "print(f[0].Kids[0].Kids[0].objgen[0])\"");
  ASSERT_EQ(ids.status, 0);
  const std::uint32_t widget = static_cast<std::uint32_t>(std::stoul(ids.output));
  pdf::SharedObject root_holder, form_holder, fields_holder;
  const pdf::CosDictionary* root = pdf::resolve_to_dictionary(*document, document->trailer().get("Root"), root_holder);
  ASSERT_NE(root, nullptr);
  const pdf::CosDictionary* form = pdf::resolve_to_dictionary(*document, root->get("AcroForm"), form_holder);
  ASSERT_NE(form, nullptr);
  const pdf::CosArray fields = *pdf::resolve_object(*document, *form->get("Fields"))->as_array();
  edit::KidsMemo memo;
  // The set holds one object, the widget's number with generation 0. Both top entries are kept,
  // and the result is not written back to the form: the change checked below is the one made to
  // the Kids of "p" inside the document.
  const auto kept = edit::prune_kids_entries(*document, fields, {{widget, 0}}, nullptr, memo);
  EXPECT_EQ(kept.size(), 2U);
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  ASSERT_TRUE(saved);
  std::ofstream(dir.path() / "pruned.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  // The warnings go to the error output, which is discarded so that the text handed to the JSON
  // parser holds nothing else.
  const auto json = base_testing::run_command("qpdf --json=2 --json-key=qpdf " +
                                                  base_testing::shell_quote((dir.path() / "pruned.pdf").string()),
                                              60, base_testing::ErrorOutput::discarded);
  // Exit 3: qpdf warns of the loop in the field tree, which stays.
  ASSERT_TRUE(json.status == 0 || json.status == 3) << json.output;
  // In version 2 of this format "qpdf" is an array of two: a header about the file, then the map
  // of objects with keys such as "obj:7 0 R" and "trailer".
  const auto objects = nlohmann::json::parse(json.output)["qpdf"][1];
  // A reference's object, or a direct value as it is.
  const auto value = [&](const nlohmann::json& v) {
    // A string "7 0 R" is looked up as "obj:7 0 R" and gives that object's value; anything else is
    // returned unchanged. It follows one step only, so nested references need a call for each
    // level, as with AcroForm and Fields below.
    return v.is_string() && v.get<std::string>().ends_with(" R") ? objects["obj:" + v.get<std::string>()]["value"] : v;
  };
  const auto catalog = value(objects["trailer"]["value"]["/Root"]);
  const auto fields_json = value(value(catalog["/AcroForm"])["/Fields"]);
  ASSERT_EQ(fields_json.size(), 2U);
  const auto parent = value(fields_json[0]);
  // Text strings carry the prefix "u:" in this JSON, so the name p reads "u:p".
  EXPECT_EQ(parent["/T"], "u:p");
  // One kid is left of two, and the next check shows that it is "b", so the emptied field went and
  // its sibling stayed.
  ASSERT_EQ(parent["/Kids"].size(), 1U) << parent.dump();
  EXPECT_EQ(value(parent["/Kids"][0])["/T"], "u:b");
  EXPECT_EQ(value(fields_json[1])["/T"], "u:loop");
}

// The results of most calls are thrown away because only side effects matter: a function that
// reads a page must not add, replace or drop an object. The snapshot is therefore taken before the
// first of them and compared after the last.
TEST(MarksTool, ScansChangeNothing) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto document = open_path(base_testing::corpus_dir() / "pypdf/011-google-doc-document/google-doc-document.pdf");
  ASSERT_TRUE(document);
  const auto before = pdf::take_snapshot(*document);
  const auto pages = content::list_pages(*document);
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(edit::find_leading_page_fill(*document, pages[0].dictionary));
  auto parts = edit::read_page_content(*document, pages[0].dictionary);
  ASSERT_TRUE(parts);
  const auto joined = edit::read_content_parts(*parts);
  pdf::SharedObject holder, fonts_holder;
  const auto* resources = pdf::resolve_to_dictionary(*document, pages[0].dictionary.get("Resources"), holder);
  edit::HairlineState state;
  std::vector<edit::FormUse> forms;
  (void)edit::scan_content_hairlines(joined.bytes, state, {5, 5}, resources, *document, forms, nullptr);
  const auto* fonts = pdf::resolve_to_dictionary(*document, resources->get("Font"), fonts_holder);
  ASSERT_NE(fonts, nullptr);
  // One context serves every font in the loop, so whatever it keeps from one font is there for the
  // next. The sample is a Thai consonant with a vowel above it, then Latin letters, so both
  // scripts go through the shaping.
  edit::ThaiShapingContext context;
  for (const auto& entry : fonts->entries()) {
    (void)edit::shape_thai_paragraph(*document, *fonts, context, entry.key, "\u0E01\u0E34 abc");
  }
  (void)edit::page_has_unmarked_backdrop(*document, pages[0].dictionary);
  EXPECT_TRUE(pdf::snapshot_matches(before, *document));
}

// Each page is painted black from edge to edge, so content that reaches into a band shows as dark
// pixels. The header and footer texts are never drawn here, only the shrinking is applied, which
// is why the bands must be wholly empty. The four rotations check that the bands follow the page
// as it is seen, not its unrotated box.
TEST(MarksTool, ShrunkPagesLeaveTheBandsEmpty) {
  TOLVANESK_REQUIRE(have_pikepdf(), "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  const base_testing::TempDir dir;
  ASSERT_EQ(run_python(dir.path(), R"(
import pikepdf
pdf = pikepdf.new()
for r in (0, 90, 180, 270):
    page = pdf.add_blank_page(page_size=(612, 792))
    page.Rotate = r
    page.Contents = pdf.make_stream(b"0 g 0 0 612 792 re f")
pdf.save("full.pdf")
)"),
            0);
  auto document = open_path(dir.path() / "full.pdf");
  ASSERT_TRUE(document);
  edit::HeaderFooterSettings settings;
  settings.header = {"Header", "", ""};
  settings.footer = {"", "Page", ""};
  settings.font_size = 10;
  settings.header_margin = 20;
  settings.footer_margin = 20;
  settings.shrink_content = true;
  const auto pages = content::list_pages(*document);
  ASSERT_EQ(pages.size(), 4U);
  for (std::uint64_t i = 0; i < pages.size(); ++i) {
    // m is false on an error and *m is false when there is no matrix; the lines below need both.
    auto m = edit::shrink_page_for_margins(settings, *document, pages, i);
    ASSERT_TRUE(m && *m);
    // The matrix goes in front of the drawing and the q is closed by the Q after it. The drawing
    // is the same text as in the script, repeated here instead of being read from the page.
    const std::string prefix = fmt::format("q {} {} {} {} {} {} cm ", (*m)->a, (*m)->b, (*m)->c, (*m)->d, (*m)->e, (*m)->f);
    const std::string data = prefix + "0 g 0 0 612 792 re f Q";
    pdf::CosStream stream = pdf::new_stream(pdf::CosDictionary{}, pdf::ByteBuffer(data.begin(), data.end()));
    // The stream is added first, because the page's new Contents needs its number.
    const auto id = pdf::add_new_object(*document, pdf::CosObject::stream(std::move(stream)));
    // A clone is changed and then stored under the page's own number and generation, so the
    // references to the page from the page tree still lead to it.
    pdf::CosObject page = pdf::clone_object(*pdf::get_object(*document, pages[i].id.number, pages[i].id.generation));
    pdf::dict_set(*page.as_dictionary(), "Contents", pdf::CosObject::reference(id.number, id.generation));
    pdf::set_object(*document, pages[i].id.number, pages[i].id.generation, std::move(page));
  }
  auto saved = pdf::save_document(*document, pdf::SaveOptions{});
  ASSERT_TRUE(saved);
  std::ofstream(dir.path() / "shrunk.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  ASSERT_EQ(base_testing::run_command("cd " + base_testing::shell_quote(dir.path().string()) +
                                      " && pdftoppm -r 72 -gray shrunk.pdf p")
                .status,
            0);
  // At 72 dots per inch one pixel is one point. The pages turned by 90 and 270 degrees come out
  // 792 wide and 612 high, so the size is taken from each file and not assumed.
  for (int n = 1; n <= 4; ++n) {
    std::ifstream in(dir.path() / fmt::format("p-{}.pgm", n), std::ios::binary);
    ASSERT_TRUE(in) << n;
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // One whitespace byte divides the header from the pixels and >> leaves it unread. Without this
    // call each pixel would be shifted by one.
    in.get();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    // The header's 35 points at the top and the footer's 33 at the bottom,
    // one pixel a point, less a pixel of antialiasing at the edge.
    const auto band_ink = [&](int from, int to) {
      // Counts the pixels darker than 250 in the rows from "from" up to but not including "to",
      // over the full width. Row 0 is the top of the page as displayed, and near-white values are
      // let through as paper.
      int ink = 0;
      for (int y = from; y < to; ++y) {
        for (int x = 0; x < w; ++x) ink += pixels[static_cast<std::size_t>(y * w + x)] < 250 ? 1 : 0;
      }
      return ink;
    };
    EXPECT_EQ(band_ink(0, 34), 0) << "header band of page " << n;
    EXPECT_EQ(band_ink(h - 32, h), 0) << "footer band of page " << n;
    // A page that lost its content would have empty bands too, so the middle must still show ink.
    EXPECT_GT(band_ink(40, h - 40), 0) << "the content of page " << n;
  }
}

}  // namespace
}  // namespace varnosta::edit_text
