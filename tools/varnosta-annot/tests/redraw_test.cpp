// The guarded redraw of varnosta-annot: a comment another program drew is
// redrawn, poppler and mutool agree on the new look and the page changes
// only inside the comment; a redraw that would lose characters is refused
// with nothing written.
#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "content/pages.hpp"
#include "pdf/open_document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base_testing::run_command;
using base_testing::shell_quote;

const fs::path bin_dir = TOLVANESK_BIN_DIR;

std::string tool(const char* name) { return shell_quote((bin_dir / name).string()); }

std::string make_file(const std::vector<std::string>& bodies) { return varnosta::pdf_testing::make_pdf(bodies); }

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A 300 x 200 page whose square (5) carries a flat blue appearance of
// another program, and a text box (6) with a character the standard fonts
// lack.
std::string commented_page() {
  const std::string other = "0 0 1 rg 0 0 220 40 re f";
  return make_file({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Annots [5 0 R 6 0 R] >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 220 40] /Length " + std::to_string(other.size()) +
          " >>\nstream\n" + other + "\nendstream",
      "<< /Type /Annot /Subtype /Square /Rect [40 80 260 120] /C [1 0 0] /IC [1 1 0] /BS << /W 3 >> "
      "/F 4 /P 3 0 R /AP << /N 4 0 R >> >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [40 20 260 60] /DA (/Helv 12 Tf 0 g) /F 4 "
      "/Contents <FEFF00414E2D> /AP << /N 4 0 R >> >>",
  });
}

std::optional<base_testing::PpmImage> poppler(const fs::path& file, const fs::path& stem) {
  run_command("pdftoppm -r 150 -singlefile " + shell_quote(file.string()) + " " + shell_quote(stem.string()), 120);
  return base_testing::read_ppm(stem.string() + ".ppm");
}

TEST(ToolRedraw, RedrawnSquareChangesOnlyInsideItsRect) {
  TOLVANESK_REQUIRE(base_testing::have_program("pdftoppm") && base_testing::have_program("mutool"),
                    "poppler-utils and mutool");
  base_testing::TempDir dir;
  const fs::path in = dir.path() / "in.pdf";
  const fs::path out = dir.path() / "out.pdf";
  write_text(in, commented_page());
  const auto redrawn = run_command(tool("varnosta-annot") + " redraw " + shell_quote(in.string()) + " " +
                                   shell_quote(out.string()) + " 1 0");
  ASSERT_EQ(redrawn.status, 0) << redrawn.output;
  const auto before = poppler(in, dir.path() / "before");
  const auto after = poppler(out, dir.path() / "after");
  run_command("mutool draw -q -r 150 -o " + shell_quote((dir.path() / "mupdf.ppm").string()) + " " +
              shell_quote(out.string()) + " 1", 120);
  const auto mupdf = base_testing::read_ppm(dir.path() / "mupdf.ppm");
  ASSERT_TRUE(before && after && mupdf);
  // 34.7 dB measured: the two disagree only in the anti-aliasing of edges.
  EXPECT_GE(base_testing::psnr(*after, *mupdf), 32);
  EXPECT_LT(base_testing::psnr(*before, *after), 30);  // blue became yellow in red
  // The old Rect [40 80 260 120] and the new one at 150 dpi, grown by 2
  // pixels; y from the top of a 200-point page.
  const auto written = varnosta::pdf::open_document(
      std::make_shared<const varnosta::pdf::ByteBuffer>(base_testing::read_file_bytes(out)),
      varnosta::pdf::SecurityCredentials::none());
  ASSERT_TRUE(written);
  const auto rect = varnosta::annot::read_normalised_rect(varnosta::annot::load_annotation_dict(*written, 5, 0));
  ASSERT_TRUE(rect);
  const double s = 150.0 / 72;
  const int x0 = static_cast<int>(std::floor(std::min(40.0, (*rect)[0]) * s)) - 2;
  const int x1 = static_cast<int>(std::ceil(std::max(260.0, (*rect)[2]) * s)) + 2;
  const int y0 = static_cast<int>(std::floor((200 - std::max(120.0, (*rect)[3])) * s)) - 2;
  const int y1 = static_cast<int>(std::ceil((200 - std::min(80.0, (*rect)[1])) * s)) + 2;
  std::size_t outside = 0, inside = 0;
  for (int y = 0; y < after->height; ++y) {
    for (int x = 0; x < after->width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * after->width + x) * 3;
      if (std::equal(after->rgb.begin() + at, after->rgb.begin() + at + 3, before->rgb.begin() + at)) continue;
      (x < x0 || x > x1 || y < y0 || y > y1 ? outside : inside) += 1;
    }
  }
  EXPECT_EQ(outside, 0u);
  EXPECT_GT(inside, 1000u);
  // The first lines of the file are kept: the redraw is an update.
  const auto qpdf = run_command("qpdf --check " + shell_quote(out.string()));
  EXPECT_EQ(qpdf.status, 0) << qpdf.output;
}

TEST(ToolRedraw, RefusalWritesNothing) {
  base_testing::TempDir dir;
  const fs::path in = dir.path() / "in.pdf";
  const fs::path out = dir.path() / "out.pdf";
  write_text(in, commented_page());
  const auto refused = run_command(tool("varnosta-annot") + " redraw " + shell_quote(in.string()) + " " +
                                   shell_quote(out.string()) + " 1 1");
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.output.find("Varnosta can't redraw this comment: the standard fonts can't draw \"\u4E2D\" "
                                "(U+4E2D) in the comment's text, which would then show as ? (the comment "
                                "was left as it is)"),
            std::string::npos)
      << refused.output;
  EXPECT_FALSE(fs::exists(out));
  const auto missing = run_command(tool("varnosta-annot") + " redraw " + shell_quote(in.string()) + " " +
                                   shell_quote(out.string()) + " 1 2");
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.output.find("there is no comment 3 on page 1"), std::string::npos) << missing.output;
  EXPECT_FALSE(fs::exists(out));
}

// The comments varnosta-annot lists for FILE.
nlohmann::json comment_list(const fs::path& file) {
  const auto r = run_command(tool("varnosta-annot") + " comments " + shell_quote(file.string()), 120,
                             base_testing::ErrorOutput::inherited);
  EXPECT_EQ(r.status, 0) << r.output;
  const nlohmann::json parsed = nlohmann::json::parse(r.output, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json::array() : parsed;
}

std::optional<base_testing::PpmImage> poppler_page(const fs::path& file, int page, const fs::path& stem,
                                                   bool hide_annotations = false) {
  const std::string n = std::to_string(page);
  run_command(std::string("pdftoppm -r 150 ") + (hide_annotations ? "-hide-annotations " : "") + "-f " + n + " -l " +
                  n + " -singlefile " + shell_quote(file.string()) + " " + shell_quote(stem.string()),
              120);
  return base_testing::read_ppm(stem.string() + ".ppm");
}

// Every comment of the named files redrawn one at a time: where the redraw
// is taken, poppler's page changes only inside the comment's old and new
// Rect grown by 2 pixels; where it is refused, nothing is written. A
// comment the file left without an appearance poppler draws in a look of
// its own, which may pass its Rect (024-annotations' note icon is 24 points
// wide on a Rect of 3, its highlight's rounded ends reach 5 points past
// the quadrilaterals): there a changed pixel outside may also be one of
// that drawing, which poppler's render with annotations hidden lacks.
TEST(ToolRedraw, CorpusCommentsChangeOnlyTheirRects) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  std::size_t redrawn = 0;
  for (const char* name : {"qpdf/qpdf/qtest/qpdf/fields-two-pages.pdf", "pypdf/024-annotations/annotated_pdf.pdf",
                           "qpdf/qpdf/qtest/qpdf/appearances-1.pdf"}) {
    const fs::path in = base_testing::corpus_dir() / name;
    const auto document = varnosta::pdf::open_document(
        std::make_shared<const varnosta::pdf::ByteBuffer>(base_testing::read_file_bytes(in)),
        varnosta::pdf::SecurityCredentials::none());
    ASSERT_TRUE(document) << name;
    const auto pages = varnosta::content::list_pages(*document);
    base_testing::TempDir dir;
    for (const nlohmann::json& comment : comment_list(in)) {
      const int page = comment["page"].get<int>();
      const std::string index = std::to_string(comment["index"].get<int>());
      const std::string at = std::string(name) + " page " + std::to_string(page) + " comment " + index;
      ASSERT_LT(static_cast<std::size_t>(page), pages.size()) << at;
      ASSERT_EQ(varnosta::content::page_rotation(pages[page].dictionary, *document), 0) << at;
      const fs::path out = dir.path() / "out.pdf";
      fs::remove(out);
      const auto r = run_command(tool("varnosta-annot") + " redraw " + shell_quote(in.string()) + " " +
                                 shell_quote(out.string()) + " " + std::to_string(page + 1) + " " + index);
      if (r.status != 0) {
        EXPECT_EQ(r.status, 2) << at << ": " << r.output;
        EXPECT_FALSE(fs::exists(out)) << at;
        continue;
      }
      ++redrawn;
      nlohmann::json after_rect;
      for (const nlohmann::json& c : comment_list(out)) {
        if (c["page"] == comment["page"] && c["index"] == comment["index"]) after_rect = c["rect"];
      }
      ASSERT_EQ(after_rect.size(), 4u) << at;
      const auto before = poppler_page(in, page + 1, dir.path() / "before");
      const auto after = poppler_page(out, page + 1, dir.path() / "after");
      ASSERT_TRUE(before && after) << at;
      const auto entries = varnosta::annot::page_annotation_refs(*document, pages[page].id);
      ASSERT_LT(comment["index"].get<std::size_t>(), entries.size()) << at;
      const varnosta::pdf::SharedObject object =
          varnosta::pdf::resolve_object(*document, entries[comment["index"].get<std::size_t>()]);
      const varnosta::pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
      ASSERT_NE(dict, nullptr) << at;
      std::optional<base_testing::PpmImage> hidden;
      if (!varnosta::pdf::dict_find(*dict, "AP")) {
        hidden = poppler_page(in, page + 1, dir.path() / "hidden", true);
        ASSERT_TRUE(hidden && hidden->rgb.size() == before->rgb.size()) << at;
      }
      ASSERT_EQ(before->width, after->width) << at;
      ASSERT_EQ(before->height, after->height) << at;
      // pdftoppm draws the crop box: x from its left, y from its top.
      const auto box = varnosta::content::page_box(pages[page].dictionary, *document);
      const double s = 150.0 / 72;
      const auto& old_rect = comment["rect"];
      const double left = std::min(old_rect[0].get<double>(), after_rect[0].get<double>());
      const double bottom = std::min(old_rect[1].get<double>(), after_rect[1].get<double>());
      const double right = std::max(old_rect[2].get<double>(), after_rect[2].get<double>());
      const double top = std::max(old_rect[3].get<double>(), after_rect[3].get<double>());
      const int x0 = static_cast<int>(std::floor((left - box.x0) * s)) - 2;
      const int x1 = static_cast<int>(std::ceil((right - box.x0) * s)) + 2;
      const int y0 = static_cast<int>(std::floor((box.y1 - top) * s)) - 2;
      const int y1 = static_cast<int>(std::ceil((box.y1 - bottom) * s)) + 2;
      std::size_t outside = 0;
      // Through plain pointers: the pages have millions of pixels, and these
      // tests are compiled without optimisation.
      const std::uint8_t* const drawn_after = after->rgb.data();
      const std::uint8_t* const drawn_before = before->rgb.data();
      const std::uint8_t* const drawn_hidden = hidden ? hidden->rgb.data() : nullptr;
      const int width = after->width;
      const int height = after->height;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t k = (static_cast<std::size_t>(y) * width + x) * 3;
          if (std::memcmp(drawn_after + k, drawn_before + k, 3) == 0) continue;
          if (x >= x0 && x <= x1 && y >= y0 && y <= y1) continue;
          const bool poppler_drawn = drawn_hidden != nullptr && std::memcmp(drawn_before + k, drawn_hidden + k, 3) != 0;
          if (!poppler_drawn) ++outside;
        }
      }
      EXPECT_EQ(outside, 0u) << at;
    }
  }
  EXPECT_GT(redrawn, 0u);
}

}  // namespace
