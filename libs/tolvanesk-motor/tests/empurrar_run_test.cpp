// A paragraph grown by three lines on pikepdf pages: what stood below moves
// down by the growth (poppler's words, mutool's image and paths), a clip
// around the paragraph ends 1 point below the new text, and the footer, a
// tight frame or a line across the paragraph's bottom stop the push.
#include "worker_process.hpp"

#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace {

using Json = nlohmann::json;
using base_testing::shell_quote;

std::string fixtures() { return std::string(TOLVANESK_SOURCE_DIR) + "/libs/tolvanesk-motor/tests/empurrar_fixtures.py"; }

// The top of the word "Below" from the page's top, as pdftotext reads it.
std::optional<double> below_word_top(const std::string& pdf) {
  const std::string html = base_testing::run_command("pdftotext -bbox " + shell_quote(pdf) + " -").output;
  std::smatch m;
  if (!std::regex_search(html, m, std::regex(R"re(yMin="([-\d.]+)"[^>]*>Below<)re"))) return std::nullopt;
  return std::stod(m[1]);
}

// The numbers of one attribute of the elements of a kind in mutool's trace.
std::vector<double> traced(const std::string& pdf, const std::string& pattern) {
  const std::string trace = base_testing::run_command("mutool trace " + shell_quote(pdf) + " 2>/dev/null").output;
  std::vector<double> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(trace.begin(), trace.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back(std::stod((*it)[1]));
  }
  return out;
}

TEST(PushRun, ContentBelowMovesByTheGrowth) {
  for (const char* tool : {"pdftotext", "mutool", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0, "python3-pikepdf");
  base_testing::TempDir tmp;
  struct Case {
    const char* kind;
    std::uint64_t moved;  // empurrados
    std::uint64_t drawings;
    bool not_moved;
    Json reason;
  };
  const Case cases[] = {
      {"plain", 3, 1, false, nullptr},  {"clip", 3, 1, false, nullptr},      {"footer", 0, 0, false, "pagina"},
      {"frame", 0, 0, true, "desenho"}, {"across", 0, 0, true, "desenho"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string in = (tmp / (std::string(c.kind) + ".pdf")).string();
    const std::string out = (tmp / (std::string(c.kind) + "-out.pdf")).string();
    ASSERT_EQ(base_testing::run_command("/usr/bin/python3 " + shell_quote(fixtures()) + " " + shell_quote(in) + " " +
                                        c.kind)
                  .status,
              0);
    const Json options = {{"pagina", 1},
                          {"bloco", 0},
                          {"texto", "Short paragraph here with many more words so that it runs on over several lines"},
                          {"largura", 150}};
    const ProcessResult r = run_process(worker_path(), {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, in}, {});
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());
    EXPECT_EQ(report["empurrados"], c.moved);
    EXPECT_EQ(report["desenhosDescidos"], c.drawings);
    EXPECT_EQ(report["naoDesceu"], c.not_moved);
    EXPECT_EQ(report["motivo"], c.reason);
    EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status, 0);
    ASSERT_TRUE(report["bloco"].is_object());
    // The growth, from the block's box (top-left origin) before and after.
    const double bottom_before = 95.0;  // 12 pt Helvetica at 700: 81.2 .. 95
    const double bottom_after = report["bloco"]["caixa"][3];
    const double g = bottom_after - bottom_before;
    if (std::string_view(c.kind) == "footer") continue;
    EXPECT_GT(g, 20.0);  // three lines more
    const auto before = below_word_top(in);
    const auto after = below_word_top(out);
    ASSERT_TRUE(before && after);
    EXPECT_NEAR(*after - *before, c.moved > 0 ? g : 0.0, 0.5);
    if (c.moved == 0) continue;
    // The image's placement (top-left origin, its bottom edge) and the blue
    // rectangle's lowest point (page space) moved by g as well.
    const auto image = traced(out, R"re(<fill_image[^>]*transform="100 0 -?0 50 72 ([-\d.]+)")re");
    ASSERT_EQ(image.size(), 1u);
    EXPECT_NEAR(image[0], 792 - 570 - 50 + g, 0.5);
    const auto points = traced(out, R"re(<(?:moveto|lineto) x="[-\d.]+" y="([-\d.]+)")re");
    ASSERT_FALSE(points.empty());
    if (std::string_view(c.kind) == "clip") {
      // The clip's bottom lies 1 point below the new text's.
      EXPECT_NE(std::find_if(points.begin(), points.end(),
                             [&](double y) { return std::fabs(y - (792 - bottom_after - 1)) < 0.05; }),
                points.end());
    }
    EXPECT_NE(std::find_if(points.begin(), points.end(), [&](double y) { return std::fabs(y - (650 - g)) < 0.5; }),
              points.end());
  }
}

// A paragraph that grows by one row onto the paragraph right below it: the
// page's text then reads the new last row and that paragraph's first row as
// one. The paragraph below, its lines found unchanged, moves down with the
// one under it, clear of the new text, as pdftotext reads it; near the
// page's foot, with no room to move, the answer tells that it did not move
// down and the new text reaches it. A paragraph grown by a larger size
// moves what is below, as before.
TEST(PushRun, AParagraphReadTogetherWithTheGrownTextMovesDown) {
  for (const char* tool : {"pdftotext", "qpdf"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import pikepdf'").status == 0,
                    "python3-pikepdf");
  base_testing::TempDir tmp;
  std::ofstream(tmp / "make.py")
      << "import pikepdf,sys\n"
         "rows=['Paragraph %d of the column has text set','with enough words to fill several rows',"
         "'in the narrow column of the page.']\n"
         "ops=['BT /F1 11 Tf']\n"
         "y=float(sys.argv[2])\n"
         "for p in range(3):\n"
         "  for r in rows:\n"
         "    ops.append('1 0 0 1 90 %.2f Tm (%s) Tj'%(y,r.replace('%d',str(p)))); y-=14.5\n"
         "  y-=9\n"
         "ops.append('ET')\n"
         "pdf=pikepdf.new()\n"
         "pdf.add_blank_page(page_size=(612,792))\n"
         "f=pdf.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Font,Subtype=pikepdf.Name.Type1,"
         "BaseFont=pikepdf.Name('/Times-Roman'),Encoding=pikepdf.Name.WinAnsiEncoding))\n"
         "p=pdf.pages[0]\n"
         "p.Resources=pikepdf.Dictionary(Font=pikepdf.Dictionary(F1=f))\n"
         "p.Contents=pdf.make_stream('\\n'.join(ops).encode())\n"
         "pdf.save(sys.argv[1])\n";
  const std::string high = (tmp / "high.pdf").string(), low = (tmp / "low.pdf").string();
  const std::string out = (tmp / "out.pdf").string();
  for (const auto& [file, top] : {std::pair{high, "720"}, std::pair{low, "140"}}) {
    ASSERT_EQ(
        base_testing::run_command("/usr/bin/python3 " + shell_quote((tmp / "make.py").string()) +
                                  " " + shell_quote(file) + " " + top)
            .status,
        0);
  }
  const std::string old_text =
      "Paragraph 0 of the column has text set with enough words to fill several rows in the narrow "
      "column of the "
      "page.";
  const struct {
    const char* what;
    const std::string* in;
    Json extra;
    std::uint64_t moved;
    bool not_moved;
    Json reason;
    const char* last_word;  // of the edited paragraph
  } cases[] = {
      {"one row more", &high, Json{{"texto", old_text + " A few more words for one row more."}}, 2,
       false, nullptr, "more\\."},
      {"one row more, no room below", &low,
       Json{{"texto", old_text + " A few more words for one row more."}}, 0, true, "pagina",
       "more\\."},
      {"a larger size", &high, Json{{"texto", old_text}, {"tamanho", 13}}, 2, false, nullptr,
       "page\\."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json options = {{"pagina", 1}, {"bloco", 0}, {"original", old_text}};
    options.update(c.extra);
    const ProcessResult r =
        run_process(worker_path(),
                    {"run", "editar-texto", "--opcoes", options.dump(), "--saida", out, *c.in}, {});
    ASSERT_EQ(r.code(), 0) << r.err;
    const Json report = Json::parse(r.out_text());
    EXPECT_EQ(report["empurrados"], c.moved) << report.dump();
    EXPECT_EQ(report["naoDesceu"], c.not_moved) << report.dump();
    EXPECT_EQ(report["motivo"], c.reason) << report.dump();
    EXPECT_EQ(base_testing::run_command("qpdf --check " + shell_quote(out) + " >/dev/null").status,
              0);
    // The next paragraph's first word against the new text's last word, as
    // pdftotext reads them (from the page's top).
    const std::string html =
        base_testing::run_command("pdftotext -bbox " + shell_quote(out) + " -").output;
    const auto word_box = [&](const std::string& w,
                              int nth) -> std::optional<std::pair<double, double>> {
      const std::regex re(R"re(yMin="([-\d.]+)"[^>]*yMax="([-\d.]+)">)re" + w + "<");
      int n = 0;
      for (auto it = std::sregex_iterator(html.begin(), html.end(), re);
           it != std::sregex_iterator(); ++it) {
        if (n++ == nth) return std::pair{std::stod((*it)[1]), std::stod((*it)[2])};
      }
      return std::nullopt;
    };
    const auto next = word_box("Paragraph", 1), last = word_box(c.last_word, 0);
    ASSERT_TRUE(next && last) << html;
    if (c.not_moved)
      EXPECT_LT(next->first, last->second);  // they touch: what the answer tells
    else
      EXPECT_GT(next->first, last->second);
  }
}

}  // namespace
