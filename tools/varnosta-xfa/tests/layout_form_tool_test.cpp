// varnosta-xfa layout on forms made with pikepdf from XDP texts written
// here: the saved file judged by qpdf and poppler, the dump by the boxes
// computed from the template.
#include <base_testing/corpus.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include "renderers_agree.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-xfa";
const std::string tests_dir = std::string(TOLVANESK_SOURCE_DIR) + "/tools/varnosta-xfa/tests";
using base_testing::shell_quote;
using json = nlohmann::json;

base_testing::CommandResult run(const std::string& command) {
  return base_testing::run_command(command, 300, base_testing::ErrorOutput::merged);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows of 21.6 pt, one text field named item in each; with `caption`, the
// field reserves its left 60 pt for the caption "Item".
std::string rows_xdp(int rows, bool caption = false) {
  std::string data;
  for (int i = 1; i <= rows; ++i) data += "<row><item>v" + std::to_string(i) + "</item></row>";
  return "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
         "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
         "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
         "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
         "<subform name=\"row\" layout=\"tb\" w=\"300pt\" h=\"21.6pt\"><occur min=\"0\" max=\"-1\"/>"
         "<field name=\"item\" x=\"0\" y=\"0\" w=\"200pt\" h=\"21.6pt\"><ui><textEdit/></ui>" +
         std::string(caption ? "<caption reserve=\"60pt\"><value><text>Item</text></value></caption>" : "") +
         "</field></subform>"
         "</subform></template>"
         "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>" +
         data + "</form1></xfa:data></xfa:datasets></xdp:xdp>";
}

struct LaidOut {
  std::filesystem::path out, dump;
  std::string output;
};

LaidOut lay_out(const base_testing::TempDir& dir, const std::string& xdp_text) {
  const auto xdp = dir.path() / "form.xdp";
  const auto raw = dir.path() / "raw.pdf";
  LaidOut r{dir.path() / "out.pdf", dir.path() / "form.json", {}};
  write_file(xdp, xdp_text);
  const auto made = run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pdf.py") + " " + shell_quote(xdp.string()) +
                        " " + shell_quote(raw.string()));
  EXPECT_EQ(made.output, "OK\n");
  const auto laid = run(shell_quote(tool) + " layout " + shell_quote(raw.string()) + " " + shell_quote(r.out.string()) +
                        " --dump " + shell_quote(r.dump.string()));
  EXPECT_EQ(laid.status, 0) << laid.output;
  r.output = laid.output;
  return r;
}

TEST(XfaLayoutFormTool, HundredRowsMakeFourPages) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  const base_testing::TempDir dir;
  const LaidOut laid = lay_out(dir, rows_xdp(100));
  EXPECT_EQ(laid.output, "pages\t4\nfields\t100\n");

  const auto check = run("qpdf --check " + shell_quote(laid.out.string()));
  EXPECT_EQ(check.status, 0) << check.output;
  const auto info = run("pdfinfo -f 1 -l 4 -box " + shell_quote(laid.out.string()));
  EXPECT_NE(info.output.find("Pages:           4\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    4 MediaBox:      0.00     0.00   612.00   792.00"), std::string::npos) << info.output;

  // 720 / 21.6 = 33.3: 33 rows on each of three pages, the last row on the fourth.
  const json form = json::parse(read_file(laid.dump));
  ASSERT_EQ(form.at("pages").size(), 4u);
  std::vector<int> per_page;
  for (const json& page : form.at("pages")) {
    int n = 0;
    for (const json& item : page.at("items")) {
      if (item.at("kind") != "Widget") continue;
      EXPECT_NEAR(item.at("y").get<double>(), 36 + 21.6 * n, 1e-6);
      EXPECT_EQ(item.at("x").get<double>(), 36);
      ++n;
    }
    per_page.push_back(n);
  }
  EXPECT_EQ(per_page, (std::vector<int>{33, 33, 33, 1}));

  // The fields: item, item_2 … item_100 with the data's values.
  const auto fields = run("qpdf --json --json-key=acroform " + shell_quote(laid.out.string()));
  ASSERT_EQ(fields.status, 0) << fields.output;
  std::set<std::string> names, expected_names;
  std::set<std::string> values, expected_values;
  const json acroform = json::parse(fields.output);
  for (const json& f : acroform.at("acroform").at("fields")) {
    names.insert(f.at("fullname").get<std::string>());
    values.insert(f.at("value").get<std::string>());
  }
  for (int i = 1; i <= 100; ++i) {
    expected_names.insert(i == 1 ? std::string("item") : "item_" + std::to_string(i));
    expected_values.insert("u:v" + std::to_string(i));  // qpdf marks text strings "u:"
  }
  EXPECT_EQ(names, expected_names);
  EXPECT_EQ(values, expected_values);
}

// The same rows with a caption: MuPDF finds each caption's first letter at
// the content area's left edge on the baseline the template gives (36 pt
// down, plus the 10 pt default face's 8.95 pt ascent), each row 21.6 pt
// lower, and the dump says the same; the value box starts after the 60 pt
// the caption reserves. Poppler, MuPDF and our renderer draw the pages alike.
TEST(XfaLayoutFormTool, CaptionedRowsSitWhereTheTemplatePutsThem) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  for (const char* p : {"mutool", "pdftoppm", "convert"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const base_testing::TempDir dir;
  const LaidOut laid = lay_out(dir, rows_xdp(100, true));
  EXPECT_EQ(laid.output, "pages\t4\nfields\t100\n");
  const json form = json::parse(read_file(laid.dump));
  ASSERT_EQ(form.at("pages").size(), 4u);
  const std::regex caption_letter(R"re(<char quad="[^"]*" x="([-0-9.]+)" y="([-0-9.]+)"[^>]*c="I"/>)re");
  for (std::size_t page = 0; page < 4; ++page) {
    std::vector<double> dumped;
    for (const json& item : form.at("pages")[page].at("items")) {
      if (item.at("kind") == "TextRun") {
        EXPECT_EQ(item.at("x").get<double>(), 36);
        dumped.push_back(item.at("baseline").get<double>());
      } else if (item.at("kind") == "Widget") {
        EXPECT_EQ(item.at("x").get<double>(), 96);
        EXPECT_EQ(item.at("w").get<double>(), 140);
      }
    }
    const std::string stext = run("mutool draw -q -F stext -o - " + shell_quote(laid.out.string()) + " " +
                                  std::to_string(page + 1) + " 2>/dev/null").output;
    std::vector<double> seen;
    for (auto it = std::sregex_iterator(stext.begin(), stext.end(), caption_letter); it != std::sregex_iterator(); ++it) {
      EXPECT_NEAR(std::stod((*it)[1]), 36, 0.01);
      seen.push_back(std::stod((*it)[2]));
    }
    ASSERT_EQ(seen.size(), page < 3 ? 33u : 1u) << "page " << page + 1;
    ASSERT_EQ(dumped.size(), seen.size());
    for (std::size_t k = 0; k < seen.size(); ++k) {
      EXPECT_NEAR(seen[k], 36 + 8.95 + 21.6 * static_cast<double>(k), 0.01) << "page " << page + 1 << " row " << k;
      EXPECT_NEAR(dumped[k], seen[k], 0.01);
    }
  }
  for (int page = 1; page <= 4; ++page) xfa_tool_testing::renderers_agree(laid.out, page, dir.path());
}

// The worker opens the same fixture for an edit: the form is laid out as it
// opens, so page reversal has four pages to turn, and the saved file's layout
// record keeps a second opening from laying it out again.
TEST(XfaLayoutFormTool, TheWorkerLaysTheFormOutWhenItOpens) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const base_testing::TempDir dir;
  const auto xdp = dir.path() / "rows.xdp", rows = dir.path() / "rows.pdf";
  const auto once = dir.path() / "once.pdf", twice = dir.path() / "twice.pdf";
  write_file(xdp, rows_xdp(100));
  ASSERT_EQ(run("/usr/bin/python3 " + shell_quote(tests_dir + "/xfa_pdf.py") + " " + shell_quote(xdp.string()) + " " +
                shell_quote(rows.string()))
                .output,
            "OK\n");
  const std::string motor = shell_quote(std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-motor");
  const auto inverted = run(motor + " run inverter --saida " + shell_quote(once.string()) + " " + shell_quote(rows.string()));
  ASSERT_EQ(inverted.status, 0) << inverted.output;
  EXPECT_EQ(inverted.output, "{\"paginas\":4}\n");
  EXPECT_NE(run("pdfinfo " + shell_quote(once.string())).output.find("Pages:           4\n"), std::string::npos);
  const auto record = run("/usr/bin/python3 -c \"import pikepdf,sys\nr=pikepdf.open(sys.argv[1]).Root.AcroForm.VNXfaLayout\n"
                          "print(int(r.Pages), int(r.Fields))\" " +
                          shell_quote(once.string()));
  EXPECT_EQ(record.output, "4 100\n");
  // The last page, with the hundredth row alone, comes first.
  EXPECT_EQ(run("pdftotext -f 1 -l 1 " + shell_quote(once.string()) + " -").output.substr(0, 5), "v100\n");
  // Turned back: the first page is the form's first again, not a new layout's
  // last page turned to the front.
  const auto back = run(motor + " run inverter --saida " + shell_quote(twice.string()) + " " + shell_quote(once.string()));
  ASSERT_EQ(back.status, 0) << back.output;
  EXPECT_EQ(run("pdftotext -f 1 -l 1 " + shell_quote(twice.string()) + " -").output.substr(0, 6), "v1\nv2\n");
}

struct WordBox {
  int page;
  std::string text;
  double x0, y0, x1, y1;
};

// The words of every page with their boxes, as pdftotext -bbox gives them.
std::vector<WordBox> words_of(const std::string& pdf) {
  const auto r = run("pdftotext -bbox " + pdf + " -");
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<WordBox> out;
  const std::regex word_re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  int page = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t next_page = r.output.find("<page ", at);
    const std::size_t end = r.output.find("</page>", at);
    if (next_page == std::string::npos || end == std::string::npos) break;
    ++page;
    const std::string body = r.output.substr(next_page, end - next_page);
    for (auto it = std::sregex_iterator(body.begin(), body.end(), word_re); it != std::sregex_iterator(); ++it) {
      out.push_back({page, (*it)[5].str(), std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]),
                     std::stod((*it)[4])});
    }
    at = end + 7;
  }
  return out;
}

// One line per page: the values (or field names) of its widgets in /Annots order.
std::string annots_order(const std::string& pdf) {
  return run("/usr/bin/python3 -c \"import pikepdf,sys\n"
             "pdf = pikepdf.open(sys.argv[1])\n"
             "for p in pdf.pages:\n"
             "    print(' '.join(str(a['/T']) if '/T' in a else str(a['/Parent']['/T']) for a in p.obj.Annots))\" " +
             pdf)
      .output;
}

// The pages pdf.js lays the XFA form of `pdf` out to (its allXfaHtml's
// children), or -1 when it cannot read it.
int pdfjs_pages(const base_testing::TempDir& dir, const std::filesystem::path& pdf) {
  const std::string web = std::string(TOLVANESK_SOURCE_DIR) + "/web/node_modules";
  const auto script = dir.path() / "pages.mjs";
  write_file(script,
             "const {getDocument} = await import(process.argv[3] + '/pdfjs-dist/legacy/build/pdf.mjs');\n"
             "const {readFileSync} = await import('fs');\n"
             "const doc = await getDocument({data: new Uint8Array(readFileSync(process.argv[2])), enableXfa: true,\n"
             "  verbosity: 0, standardFontDataUrl: process.argv[3] + '/pdfjs-dist/standard_fonts/'}).promise;\n"
             "console.log(doc.allXfaHtml ? doc.allXfaHtml.children.length : -1);\n");
  const auto r = run(shell_quote(web + "/.bin/node") + " " + shell_quote(script.string()) + " " +
                     shell_quote(pdf.string()) + " " + shell_quote(web));
  try {
    return r.status == 0 ? std::stoi(r.output) : -1;
  } catch (const std::exception&) {
    return -1;
  }
}

bool have_pdfjs() {
  const std::string web = std::string(TOLVANESK_SOURCE_DIR) + "/web/node_modules";
  return std::filesystem::exists(web + "/pdfjs-dist/legacy/build/pdf.mjs") && std::filesystem::exists(web + "/.bin/node");
}

// One page of every field kind, flowed top to bottom, with its data: a
// positioned subform whose fields come in the template as c, a, b, a date
// under a picture, a radio group, a barcode, a button and an image field.
std::string kinds_xdp() {
  const std::string png =
      "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4z8AARwzEcQCukw/x0F8jngAAAABJRU5ErkJggg==";
  const std::string text_field = " w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui></field>";
  return "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
         "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
         "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
         "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
         "<subform name=\"top\" layout=\"position\" w=\"540pt\" h=\"60pt\">"
         "<field name=\"c\" x=\"300pt\" y=\"0pt\"" + text_field + "<field name=\"a\" x=\"0pt\" y=\"0pt\"" + text_field +
         "<field name=\"b\" x=\"0pt\" y=\"30pt\"" + text_field + "</subform>"
         "<field name=\"when\" w=\"200pt\" h=\"20pt\"><ui><dateTimeEdit/></ui>"
         "<format><picture>date{MM/DD/YYYY}</picture></format></field>"
         "<exclGroup name=\"pick\" layout=\"lr-tb\" w=\"200pt\">"
         "<field name=\"yes\" w=\"20pt\" h=\"20pt\"><ui><checkButton/></ui><items><text>1</text></items></field>"
         "<field name=\"no\" w=\"20pt\" h=\"20pt\"><ui><checkButton/></ui><items><text>2</text></items></field></exclGroup>"
         "<field name=\"code\" w=\"200pt\" h=\"20pt\"><ui><barcode type=\"code128\"/></ui></field>"
         "<field name=\"go\" w=\"80pt\" h=\"20pt\"><ui><button/></ui><caption><value><text>Go</text></value></caption></field>"
         "<field name=\"photo\" w=\"40pt\" h=\"40pt\"><ui><imageEdit/></ui></field>"
         "</subform></template>"
         "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
         "<top><a>Ann</a><b>Bea</b><c>Cy</c></top><when>2024-03-05</when><pick>2</pick><code>ABC-123</code>"
         "<photo>" + png + "</photo></form1></xfa:data></xfa:datasets></xdp:xdp>";
}

TEST(XfaLayoutFormTool, EveryFieldKindOnOnePage) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  for (const char* p : {"mutool", "pdftoppm", "convert"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const base_testing::TempDir dir;
  const LaidOut laid = lay_out(dir, kinds_xdp());
  EXPECT_EQ(laid.output, "pages\t1\nfields\t7\nwarning\tbarcode fields show their value as text, not as bars\n");
  const std::string out = shell_quote(laid.out.string());
  const auto check = run("qpdf --check " + out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(run("pdfinfo " + out).output.find("Pages:           1\n"), std::string::npos);

  // Values as the data gives them; the date in the field's picture; the
  // radio parent holds the chosen state over its two widgets.
  const auto fields = run("qpdf --json --json-key=acroform " + out);
  ASSERT_EQ(fields.status, 0) << fields.output;
  const json acroform = json::parse(fields.output);
  std::vector<std::string> got;
  for (const json& f : acroform.at("acroform").at("fields")) {
    got.push_back(f.at("fullname").get<std::string>() + "=" + (f.at("value").is_string() ? f.at("value").get<std::string>() : "-"));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a=u:Ann", "c=u:Cy", "b=u:Bea", "when=u:03/05/2024", "pick=/2", "pick=/2",
                                           "go=-", "photo=-"}));

  // Each word inside the box the flow gives its field (top 36; the position
  // subform 60 high, then 20 each for the date, the group and the barcode),
  // and no two words overlap.
  struct Box {
    double x0, y0, x1, y1;
  };
  const std::map<std::string, Box> boxes = {{"Ann", {36, 36, 236, 56}},         {"Cy", {336, 36, 536, 56}},
                                            {"Bea", {36, 66, 236, 86}},         {"03/05/2024", {36, 96, 236, 116}},
                                            {"ABC-123", {36, 136, 236, 156}},   {"Go", {36, 156, 116, 176}}};
  const std::vector<WordBox> seen = words_of(out);
  ASSERT_EQ(seen.size(), boxes.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const WordBox& b = seen[i];
    ASSERT_TRUE(boxes.contains(b.text)) << b.text;
    const Box& want = boxes.at(b.text);
    EXPECT_TRUE(b.x0 >= want.x0 && b.x1 <= want.x1 && b.y0 >= want.y0 && b.y1 <= want.y1) << b.text;
    for (std::size_t j = 0; j < i; ++j) {
      const WordBox& o = seen[j];
      EXPECT_TRUE(b.x1 <= o.x0 || o.x1 <= b.x0 || b.y1 <= o.y0 || o.y1 <= b.y0) << b.text << " overlaps " << o.text;
    }
  }
  const auto images = run("pdfimages -list " + out);
  EXPECT_NE(images.output.find("image       4     4  rgb"), std::string::npos) << images.output;

  // The page's widgets in tab order: top, then left (a before c though the
  // template lists c first), then down the flow.
  EXPECT_EQ(annots_order(out), "a c b when pick pick go photo\n");
  xfa_tool_testing::renderers_agree(laid.out, 1, dir.path());
  // The other layout engine a Linux user has gives the same page count.
  TOLVANESK_REQUIRE(have_pdfjs(), "pdfjs-dist in web/node_modules");
  EXPECT_EQ(pdfjs_pages(dir, dir.path() / "raw.pdf"), 1);
}

// Flowed rows: seven fields of 100 pt in a 540 pt lr-tb subform make rows of
// five and two, three in an rl-tb subform start at the right edge, and a
// field that no longer fits under a 660 pt draw opens the second page.
TEST(XfaLayoutFormTool, FlowedRowsBothWaysAndAPageBreak) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdfinfo");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  for (const char* p : {"mutool", "pdftoppm", "convert"}) TOLVANESK_REQUIRE_PROGRAM(p);
  std::string grid, rtl, data = "<grid>";
  for (int i = 0; i < 7; ++i) grid += "<field name=\"g\" w=\"100pt\" h=\"20pt\"><ui><textEdit/></ui></field>";
  for (int i = 0; i < 3; ++i) rtl += "<field name=\"r\" w=\"100pt\" h=\"20pt\"><ui><textEdit/></ui></field>";
  for (int i = 1; i <= 7; ++i) data += "<g>g" + std::to_string(i) + "</g>";
  data += "</grid><rtl>";
  for (int i = 1; i <= 3; ++i) data += "<r>r" + std::to_string(i) + "</r>";
  data += "</rtl><tail>end</tail>";
  const std::string xdp =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
      "<subform name=\"grid\" layout=\"lr-tb\" w=\"540pt\">" + grid + "</subform>"
      "<subform name=\"rtl\" layout=\"rl-tb\" w=\"540pt\">" + rtl + "</subform>"
      "<draw name=\"gap\" w=\"100pt\" h=\"660pt\"/>"
      "<field name=\"tail\" w=\"100pt\" h=\"20pt\"><ui><textEdit/></ui></field></subform></template>"
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>" + data +
      "</form1></xfa:data></xfa:datasets></xdp:xdp>";
  const base_testing::TempDir dir;
  const LaidOut laid = lay_out(dir, xdp);
  EXPECT_EQ(laid.output, "pages\t2\nfields\t11\n");
  const std::string out = shell_quote(laid.out.string());
  const auto check = run("qpdf --check " + out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(run("pdfinfo " + out).output.find("Pages:           2\n"), std::string::npos);

  // The field box each value must sit in: (page, left, top).
  std::map<std::string, std::tuple<int, double, double>> want;
  for (int i = 0; i < 7; ++i) want["g" + std::to_string(i + 1)] = {1, 36 + 100 * (i % 5), 36 + 20 * (i / 5)};
  for (int i = 0; i < 3; ++i) want["r" + std::to_string(i + 1)] = {1, 576 - 100 * (i + 1), 76};
  want["end"] = {2, 36, 36};
  const std::vector<WordBox> words = words_of(out);
  ASSERT_EQ(words.size(), want.size());
  for (const WordBox& w : words) {
    ASSERT_TRUE(want.contains(w.text)) << w.text;
    const auto [page, left, top] = want.at(w.text);
    EXPECT_EQ(w.page, page) << w.text;
    EXPECT_TRUE(w.x0 >= left && w.x1 <= left + 100 && w.y0 >= top && w.y1 <= top + 20)
        << w.text << " at " << w.x0 << ", " << w.y0;
  }
  // Flowed containers keep their content order for tabbing.
  EXPECT_EQ(annots_order(out), "g g_2 g_3 g_4 g_5 g_6 g_7 r r_2 r_3\ntail\n");
  for (int page = 1; page <= 2; ++page) xfa_tool_testing::renderers_agree(laid.out, page, dir.path());
  TOLVANESK_REQUIRE(have_pdfjs(), "pdfjs-dist in web/node_modules");
  EXPECT_EQ(pdfjs_pages(dir, dir.path() / "raw.pdf"), 2);
}

// A template (the root subform's body) and its data as a whole XDP, with
// the 540 x 720 pt content area of a Letter page at 36, 36.
// A form of the given page set, root content and data.
std::string form_xdp(const std::string& page_set, const std::string& body, const std::string& data) {
  return "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
         "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">" +
         page_set + body + "</subform></template>"
         "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>" + data +
         "</form1></xfa:data></xfa:datasets></xdp:xdp>";
}

std::string page_xdp(const std::string& body, const std::string& data) {
  return form_xdp("<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
                  "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>",
                  body, data);
}

// Forms that flow over pages, written into files: a table whose header row
// leads every content area, 1,200 data rows of which 1,000 are laid out, and
// a bordered subform cut over two pages. qpdf accepts each file, pdfinfo has the hand-computed pages, and
// where the table goes on, its header is the first word at the top of the
// content area (pdftotext -bbox).
TEST(XfaLayoutFormTool, FormsFlowOverPages) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  for (const char* p : {"qpdf", "pdfinfo", "pdftotext"}) TOLVANESK_REQUIRE_PROGRAM(p);
  const auto table = [](bool leader) {
    return std::string("<subform name=\"t\" layout=\"table\" columnWidths=\"100pt 100pt\"") +
           (leader ? "><overflow leader=\"head\"/>" : ">") +
           "<subform name=\"head\" layout=\"row\"><draw w=\"100pt\" h=\"21.6pt\"><value><text>H</text></value></draw>"
           "<draw w=\"100pt\" h=\"21.6pt\"><value><text>V</text></value></draw></subform>"
           "<subform name=\"item\" layout=\"row\"><occur min=\"0\" max=\"-1\"/><field name=\"a\" w=\"100pt\" h=\"21.6pt\"/>"
           "<field name=\"v\" w=\"100pt\" h=\"21.6pt\"/></subform></subform>";
  };
  const auto table_data = [](int rows) {
    std::string d = "<t>";
    for (int i = 0; i < rows; ++i) d += "<item><a>r" + std::to_string(i) + "</a><v>" + std::to_string(i) + "</v></item>";
    return d + "</t>";
  };
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "<field name=\"f" + std::to_string(i) + "\" w=\"100pt\" h=\"20pt\"/>";
  struct Case {
    const char* what;
    std::string xdp;
    int pages;
    std::string output;  // the tool's report after the pages line
    bool header_leads;
  };
  const std::vector<Case> cases = {
      {"a table with a leader over 100 rows", page_xdp(table(true), table_data(100)), 4, "fields\t200\n", true},
      {"1,200 rows", page_xdp(table(false), table_data(1200)), 31,
       "fields\t2000\nwarning\titem: the data holds 1200 rows; only the first 1000 are laid out (calculations see "
       "those); 1000 is the most one repeating subform lays out\n",
       false},
      {"a bordered subform over two pages",
       page_xdp("<subform name=\"s\" layout=\"tb\"><border><edge/></border>" + fifty + "</subform>", ""), 2,
       "fields\t50\n", false},
  };
  for (const Case& c : cases) {
    const base_testing::TempDir dir;
    const LaidOut laid = lay_out(dir, c.xdp);
    EXPECT_EQ(laid.output, "pages\t" + std::to_string(c.pages) + "\n" + c.output) << c.what;
    const std::string out = shell_quote(laid.out.string());
    const auto check = run("qpdf --check " + out);
    EXPECT_EQ(check.status, 0) << c.what << ": " << check.output;
    EXPECT_NE(run("pdfinfo " + out).output.find("Pages:           " + std::to_string(c.pages) + "\n"), std::string::npos)
        << c.what;
    if (!c.header_leads) continue;
    std::map<int, WordBox> first;
    for (const WordBox& w : words_of(out)) first.try_emplace(w.page, w);
    ASSERT_EQ(first.size(), static_cast<std::size_t>(c.pages)) << c.what;
    for (const auto& [page, w] : first) {
      EXPECT_EQ(w.text, "H") << c.what << ", page " << page;
      EXPECT_TRUE(w.x0 >= 36 && w.x1 <= 136 && w.y0 >= 36 && w.y1 <= 57.6) << c.what << ", page " << page;
    }
  }
}

// The page counts of the other layout engine a Linux user has for dynamic
// XFA. Where the two lay a fixture out differently, the difference is
// listed by name; a listed fixture that comes to agree fails, so that the
// list stays true.
TEST(XfaLayoutFormTool, PageCountsAgreeWithPdfjs) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  TOLVANESK_REQUIRE(have_pdfjs(), "pdfjs-dist in web/node_modules");
  const auto area = [](const std::string& name, const std::string& inside = "") {
    return "<pageArea name=\"" + name + "\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
           "<medium short=\"612pt\" long=\"792pt\"/>" + inside + "</pageArea>";
  };
  const std::string one_area = "<pageSet>" + area("Page1") + "</pageSet>";
  const std::string row = "<subform name=\"row\" layout=\"tb\" w=\"300pt\" h=\"21.6pt\"><occur min=\"0\" max=\"-1\"/>"
                          "<field name=\"item\" w=\"200pt\" h=\"21.6pt\"><ui><textEdit/></ui></field></subform>";
  const auto rows = [](int n) {
    std::string d;
    for (int i = 1; i <= n; ++i) d += "<row><item>v" + std::to_string(i) + "</item></row>";
    return d;
  };
  const std::string tall = "<field name=\"big\" w=\"200pt\" h=\"710pt\"><ui><textEdit/></ui></field>";
  const std::string tail = "<field name=\"t\" w=\"100pt\" h=\"20pt\"/></subform>";
  struct Case {
    const char* what;
    std::string xdp;
    int ours;
    const char* difference;  // why pdf.js gives another count, or null
  };
  const std::vector<Case> cases = {
      {"100 repeated rows", rows_xdp(100), 4, nullptr},
      {"a cover page area once, then body pages",
       form_xdp("<pageSet relation=\"orderedOccurrence\">" + area("Cover", "<occur max=\"1\"/>") + area("Body") +
                    "</pageSet>",
                row, rows(100)),
       4, nullptr},
      {"a full page, then a repeating subform the data has no row for", form_xdp(one_area, tall + row, "<big>x</big>"),
       2, "a subform with no occurrence in the data is laid out once"},
      {"1,200 repeated rows", rows_xdp(1200), 31, "the 1000-row cap: pdf.js lays out every row"},
      {"a page area that occurs at least twice",
       form_xdp("<pageSet relation=\"orderedOccurrence\">" + area("Page1", "<occur min=\"2\" max=\"2\"/>") +
                    "</pageSet>",
                row, rows(5)),
       2, "pdf.js lays out a page area's minimum occurrences only as the content needs them"},
      {"a flowing subform that breaks to the next page area",
       form_xdp(one_area,
                row + "<subform name=\"tail\" layout=\"tb\"><breakBefore targetType=\"pageArea\"/>" + tail, rows(5)),
       2, "pdf.js takes no break whose target is left out"},
      {"a positioned subform that breaks to a named page area",
       form_xdp("<pageSet>" + area("First") +
                    "<pageArea name=\"Second\" id=\"S2\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" "
                    "h=\"720pt\"/><medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>",
                row + "<subform name=\"tail\"><breakBefore targetType=\"pageArea\" target=\"#S2\"/>" + tail, rows(5)),
       1, "a positioned subform is placed as one unit at the cursor; only flowing subforms break before"},
  };
  for (const Case& c : cases) {
    const base_testing::TempDir dir;
    const LaidOut laid = lay_out(dir, c.xdp);
    ASSERT_TRUE(laid.output.starts_with("pages\t")) << c.what << ": " << laid.output;
    EXPECT_EQ(std::stoi(laid.output.substr(6)), c.ours) << c.what;
    const int theirs = pdfjs_pages(dir, dir.path() / "raw.pdf");
    EXPECT_GT(theirs, 0) << c.what;
    if (c.difference != nullptr) {
      EXPECT_NE(theirs, c.ours) << c.what << " is listed (" << c.difference << "), but pdf.js now lays it out alike";
    } else {
      EXPECT_EQ(theirs, c.ours) << c.what;
    }
  }
}

// Tab order on a laid-out page: a's traverse jumps to c, so the fields
// between follow after the rest (a c d b), while the protected field p keeps
// the second place the flow gives it; its widget is read-only.
TEST(XfaLayoutFormTool, TabOrderTakesANextJumpAndKeepsAProtectedFieldInPlace) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string edit = " w=\"200pt\" h=\"20pt\"><ui><textEdit/></ui>";
  const std::string xdp =
      "<xdp:xdp xmlns:xdp=\"http://ns.adobe.com/xdp/\">"
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\" layout=\"tb\">"
      "<pageSet><pageArea name=\"Page1\"><contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<medium short=\"612pt\" long=\"792pt\"/></pageArea></pageSet>"
      "<field name=\"a\"" + edit + "<traversal><traverse operation=\"next\" ref=\"c\"/></traversal></field>"
      "<field name=\"p\" access=\"protected\"" + edit + "</field>"
      "<field name=\"b\"" + edit + "</field><field name=\"c\"" + edit + "</field><field name=\"d\"" + edit + "</field>"
      "</subform></template>"
      "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>"
      "<a>1</a><p>2</p><b>3</b><c>4</c><d>5</d></form1></xfa:data></xfa:datasets></xdp:xdp>";
  const base_testing::TempDir dir;
  const LaidOut laid = lay_out(dir, xdp);
  EXPECT_EQ(laid.output, "pages\t1\nfields\t5\n");
  const std::string out = shell_quote(laid.out.string());
  const auto check = run("qpdf --check " + out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(annots_order(out), "a p c d b\n");
  // Field flags: bit 1 (read-only) on p alone.
  const auto flags = run("/usr/bin/python3 -c \"import pikepdf,sys\n"
                         "pdf = pikepdf.open(sys.argv[1])\n"
                         "for a in pdf.pages[0].obj.Annots:\n"
                         "    print(str(a.T), int(a.get('/Ff', 0)) & 1)\" " + out);
  EXPECT_EQ(flags.output, "a 0\np 1\nc 0\nd 0\nb 0\n");
}

// Every dynamic form of the corpus that was never laid out lays out into a
// file qpdf accepts, with one AcroForm field per field the layout reports and
// as many pages as pdf.js lays the form out to, or is refused for a template
// that does not read. pdf.js cannot lay some of them out at all: those are
// listed, and a listed form that pdf.js comes to agree with fails.
TEST(HeavyXfaLayoutFormTool, EveryDynamicCorpusFormLaysOutAsPdfjsDoes) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  for (const char* p : {"qpdf", "pdfinfo"}) TOLVANESK_REQUIRE_PROGRAM(p);
  TOLVANESK_REQUIRE(have_pdfjs(), "pdfjs-dist in web/node_modules");
  // pdf.js throws on these (its page count reads -1).
  const std::set<std::string> pdfjs_cannot = {"pdfium-bug_1042956.pdf", "pdfium-xfa_break_before_after.pdf",
                                              "verapdf-PDF_A-2b-6-4-2-t01-fail-a.pdf",
                                              "verapdf-PDF_A-4-6-4-2-t01-fail-a.pdf"};
  const std::set<std::string> unreadable = {"pdfium-bug_1238_2.pdf", "pdfium-bug_216.pdf",
                                            "pdfium-rectangles_multi_page_xfa.pdf"};
  const base_testing::TempDir dir;
  const std::string tool_q = shell_quote(tool);
  std::vector<std::filesystem::path> forms;
  for (const auto& entry : std::filesystem::directory_iterator(base_testing::corpus_dir() / "xfa")) {
    if (entry.path().extension() == ".pdf") forms.push_back(entry.path());
  }
  std::sort(forms.begin(), forms.end());
  int laid_out = 0;
  for (const auto& file : forms) {
    const std::string name = file.filename().string();
    const std::string status = run(tool_q + " status " + shell_quote(file.string())).output;
    if (status.find("kind\tdynamic\n") == std::string::npos || status.find("has_layout_record\t0\n") == std::string::npos) {
      continue;
    }
    const auto out = dir.path() / (name + ".out.pdf");
    const auto laid = run(tool_q + " layout " + shell_quote(file.string()) + " " + shell_quote(out.string()));
    if (unreadable.contains(name)) {
      EXPECT_NE(laid.status, 0) << name;
      EXPECT_TRUE(laid.output.starts_with("the XFA template could not be read: ")) << name << ": " << laid.output;
      continue;
    }
    ASSERT_EQ(laid.status, 0) << name << ": " << laid.output;
    ++laid_out;
    const std::size_t p = laid.output.find("pages\t"), f = laid.output.find("fields\t");
    ASSERT_TRUE(p != std::string::npos && f != std::string::npos) << laid.output;
    const int pages = std::stoi(laid.output.substr(p + 6)), fields = std::stoi(laid.output.substr(f + 7));
    const std::string q = shell_quote(out.string());
    const auto check = run("qpdf --check " + q);
    EXPECT_EQ(check.status, 0) << name << ": " << check.output;
    EXPECT_NE(run("pdfinfo " + q).output.find("Pages:           " + std::to_string(pages) + "\n"), std::string::npos) << name;
    const auto acroform = run("qpdf --json --json-key=acroform " + q + " 2>/dev/null");
    std::set<std::string> names;
    const json parsed = json::parse(acroform.output);
    for (const json& field : parsed.at("acroform").at("fields")) {
      names.insert(field.at("fullname").get<std::string>());
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(fields)) << name;
    const int theirs = pdfjs_pages(dir, file);
    if (pdfjs_cannot.contains(name)) {
      EXPECT_NE(theirs, pages) << name << " is listed, but pdf.js now lays it out to the same pages";
    } else {
      EXPECT_EQ(theirs, pages) << name;
    }
  }
  EXPECT_GE(laid_out, 15);
}

TEST(XfaLayoutFormTool, RefusesWhatIsNoForm) {
  TOLVANESK_REQUIRE(run("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  const base_testing::TempDir dir;
  const auto plain = dir.path() / "plain.pdf";
  ASSERT_EQ(run("/usr/bin/python3 -c \"import pikepdf,sys\np=pikepdf.new()\np.add_blank_page()\np.save(sys.argv[1])\" " +
                shell_quote(plain.string()))
                .status,
            0);
  const auto r = run(shell_quote(tool) + " layout " + shell_quote(plain.string()) + " " +
                     shell_quote((dir.path() / "out.pdf").string()));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.output, "the document is not an XFA form\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.pdf"));
}

}  // namespace
