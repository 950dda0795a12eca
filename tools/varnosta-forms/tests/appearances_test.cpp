// Generated appearances judged by outside tools: the written copy passes
// qpdf --check as its input does, poppler's own drawing of the
// NeedAppearances input and the drawing of our streams stay close, and the
// field values show in the text of a flattened copy.
#include "forms/read_form_fields.hpp"
#include "forms/regenerate_appearances.hpp"
#include "forms_commands.hpp"
#include "pdf/full_save.hpp"
#include "thai_face.hpp"
#include "pdf/open_document.hpp"

#include <base_testing/corpus.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-forms";
const std::string render_tool = std::string(TOLVANESK_BIN_DIR) + "/tovrin-render";

std::string without_space(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out.push_back(c);
  }
  return out;
}

// The text values pdftk reads (Text fields), password fields as asterisks,
// characters beyond Latin-1 as the "?" of the Helvetica fallback.
std::vector<std::string> text_values(const std::filesystem::path& file) {
  const auto r = run_command("pdftk " + shell_quote(file.string()) + " dump_data_fields_utf8", 120);
  std::vector<std::string> out;
  std::istringstream lines(r.output);
  std::string line;
  std::string type;
  std::string value;
  unsigned long flags = 0;
  auto finish = [&] {
    // pdftk reads a UTF-8 text string's byte order mark as PDFDocEncoding
    // text; the value is what follows it.
    if (value.rfind("\xC3\xAF\xC2\xBB\xC2\xBF", 0) == 0) value.erase(0, 6);
    if (type == "Text" && !value.empty()) {
      // Characters the field's font lacks are drawn from a fallback face:
      // the whole value reads back.
      std::string shown = value;
      std::size_t count = 0;
      for (std::size_t i = 0; i < value.size(); ++count) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      }
      if ((flags & 0x2000u) != 0) shown = std::string(count, '*');
      out.push_back(without_space(shown));
    }
    type.clear();
    value.clear();
    flags = 0;
  };
  while (std::getline(lines, line)) {
    if (line == "---") finish();
    if (line.rfind("FieldType: ", 0) == 0) type = line.substr(11);
    if (line.rfind("FieldValue: ", 0) == 0) value = line.substr(12);
    if (line.rfind("FieldFlags: ", 0) == 0) flags = std::strtoul(line.c_str() + 12, nullptr, 10);
  }
  finish();
  return out;
}

// The text mutool finds on every page, widgets drawn.
std::string mutool_text(const std::filesystem::path& file) {
  return without_space(run_command("mutool draw -q -F txt -o - " + shell_quote(file.string()), 120).output);
}

std::size_t page_count(const std::filesystem::path& file) {
  const auto r = run_command("qpdf --show-npages " + shell_quote(file.string()), 60);
  return static_cast<std::size_t>(std::strtoul(r.output.c_str(), nullptr, 10));
}

double psnr(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto r = run_command(render_tool + " psnr " + shell_quote(a.string()) + " " + shell_quote(b.string()), 60);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::size_t at = r.output.find_first_of("0123456789i");
  if (r.output.find("inf") != std::string::npos) return 1000;
  return at == std::string::npos ? 0 : std::strtod(r.output.c_str() + at, nullptr);
}

int render_page(const std::filesystem::path& file, std::size_t page, const std::filesystem::path& ppm) {
  return run_command(render_tool + " page " + shell_quote(file.string()) + " " + std::to_string(page) + " --dpi 72 -o " +
                         shell_quote(ppm.string()),
                     300)
      .status;
}

struct Picture {
  std::size_t width = 0;
  std::size_t height = 0;
  std::string rgb;
};

// A binary PPM of depth 255 as pdftoppm writes it.
Picture read_ppm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::size_t depth = 0;
  Picture picture;
  in >> magic >> picture.width >> picture.height >> depth;
  in.get();
  // In one block: a character at a time costs seconds per page here.
  std::ostringstream rest;
  rest << in.rdbuf();
  picture.rgb = std::move(rest).str();
  if (magic != "P6" || depth != 255 || picture.rgb.size() < picture.width * picture.height * 3) return {};
  return picture;
}

// Whether the two pictures differ inside a rectangle given in points (72
// dpi, origin at the bottom left).
bool differ_inside(const Picture& a, const Picture& b, double x0, double y0, double x1, double y1) {
  if (a.width != b.width || a.height != b.height || a.width == 0) return false;
  const auto clamp_x = [&](double v) { return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(a.width))); };
  const auto clamp_y = [&](double v) {
    return static_cast<std::size_t>(std::clamp(static_cast<double>(a.height) - v, 0.0, static_cast<double>(a.height)));
  };
  for (std::size_t y = clamp_y(y1); y < clamp_y(y0); ++y) {
    for (std::size_t x = clamp_x(x0); x < clamp_x(x1); ++x) {
      const std::size_t at = (y * a.width + x) * 3;
      if (a.rgb.compare(at, 3, b.rgb, at, 3) != 0) return true;
    }
  }
  return false;
}

// Every check box and radio button shown on in OUT draws differently from
// the same widget turned Off.
void check_buttons_differ_from_off(const std::filesystem::path& out, const base_testing::TempDir& dir) {
  const std::filesystem::path off = dir.path() / "off.pdf";
  const std::filesystem::path script = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-forms/tests/buttons_off.py";
  const auto listed = run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " + shell_quote(out.string()) + " " +
                                      shell_quote(off.string()),
                                  120);
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::istringstream lines(listed.output);
  std::size_t page = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  while (lines >> page >> x0 >> y0 >> x1 >> y1) {
    const std::string tag = "p" + std::to_string(page);
    const std::string range = " -f " + std::to_string(page + 1) + " -l " + std::to_string(page + 1) + " -singlefile ";
    run_command("pdftoppm -r 72" + range + shell_quote(out.string()) + " " + shell_quote((dir.path() / ("on" + tag)).string()), 120);
    run_command("pdftoppm -r 72" + range + shell_quote(off.string()) + " " + shell_quote((dir.path() / ("off" + tag)).string()), 120);
    const Picture on = read_ppm(dir.path() / ("on" + tag + ".ppm"));
    const Picture turned = read_ppm(dir.path() / ("off" + tag + ".ppm"));
    EXPECT_TRUE(differ_inside(on, turned, x0, y0, x1, y1)) << out << " page " << page << " at " << x0 << " " << y0;
  }
}

void check_file(const std::filesystem::path& in, const base_testing::TempDir& dir, bool beside_poppler = true) {
  const std::filesystem::path out = dir.path() / "out.pdf";
  const auto made = run_command(tool + " appearances " + shell_quote(in.string()) + " " + shell_quote(out.string()) +
                                    " --need-appearances --clear-need-appearances",
                                120);
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_NE(made.output.find("build_count "), std::string::npos);
  const int in_check = run_command("qpdf --check " + shell_quote(in.string()), 120).status;
  const auto out_check = run_command("qpdf --check " + shell_quote(out.string()), 120);
  if (in_check == 0) {
    EXPECT_EQ(out_check.status, 0) << in << "\n" << out_check.output;
  } else {
    EXPECT_NE(out_check.status, 2) << in << "\n" << out_check.output;
  }

  if (!beside_poppler) return;
  check_buttons_differ_from_off(out, dir);
  // Text: mutool finds every text field's value in the drawn widgets, and
  // so does pdftotext in a flattened copy.
  const std::string drawn = mutool_text(out);
  const std::filesystem::path flat = dir.path() / "flat.pdf";
  ASSERT_NE(run_command("qpdf --flatten-annotations=all " + shell_quote(out.string()) + " " + shell_quote(flat.string()), 120).status, 2);
  const std::string text = without_space(run_command("pdftotext " + shell_quote(flat.string()) + " -", 120).output);
  for (const std::string& value : text_values(in)) {
    EXPECT_NE(drawn.find(value), std::string::npos) << in << ": " << value;
    EXPECT_NE(text.find(value), std::string::npos) << in << ": " << value;
  }

  // Pictures: poppler draws its own appearances for the input; ours come
  // close on every page.
  const std::size_t pages = page_count(in);
  ASSERT_GT(pages, 0u);
  run_command("pdftoppm -r 72 " + shell_quote(in.string()) + " " + shell_quote((dir.path() / "in").string()), 300);
  run_command("pdftoppm -r 72 " + shell_quote(out.string()) + " " + shell_quote((dir.path() / "out").string()), 300);
  for (std::size_t p = 1; p <= pages; ++p) {
    std::filesystem::path a;
    std::filesystem::path b;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      auto number_of = [&](const std::string& prefix) -> std::size_t {
        if (name.rfind(prefix + "-", 0) != 0 || entry.path().extension() != ".ppm") return 0;
        return std::strtoul(name.c_str() + prefix.size() + 1, nullptr, 10);
      };
      if (number_of("in") == p) a = entry.path();
      if (number_of("out") == p) b = entry.path();
    }
    ASSERT_FALSE(a.empty() || b.empty()) << in << " page " << p;
    EXPECT_GE(psnr(a, b), 25.0) << in << " page " << p;
    // Our renderer draws the written streams as closely to poppler's
    // drawing as it draws the input beside poppler's.
    const std::filesystem::path ours_in = dir.path() / fmt::format("ours-in-{}.ppm", p);
    const std::filesystem::path ours_out = dir.path() / fmt::format("ours-out-{}.ppm", p);
    ASSERT_EQ(render_page(in, p, ours_in), 0) << in << " page " << p;
    ASSERT_EQ(render_page(out, p, ours_out), 0) << in << " page " << p;
    const double before = psnr(a, ours_in);
    const double after = psnr(b, ours_out);
    EXPECT_GE(after, before - 3.0) << in << " page " << p << ": " << before << " dB on the input, " << after
                                   << " dB on the output";
  }
}

TEST(GeneratedAppearances, NeedAppearancesFormsBesidePoppler) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  const char* files[] = {
      "qpdf/qpdf/qtest/qpdf/field-types.pdf",     "qpdf/qpdf/qtest/qpdf/need-appearances.pdf",
      "qpdf/qpdf/qtest/qpdf/need-appearances-utf8.pdf", "qpdf/qpdf/qtest/qpdf/more-choices.pdf",
      "qpdf/qpdf/qtest/qpdf/button-set.pdf",      "pypdf/012-libreoffice-form/libreoffice-form.pdf",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    base_testing::TempDir dir("forms-appearances");
    check_file(base_testing::corpus_dir() / file, dir);
  }
}

// A form made with pikepdf: formatted values, comb cells, an automatic
// multi-line size, rotated widgets, a password, a Type 0 font with a Unicode
// CMap, a DA font missing from DR, a list box and a push button.
TEST(GeneratedAppearances, PikepdfFixtureShowsWhatTheFieldsSay) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  base_testing::TempDir dir("forms-appearance-fixture");
  const std::filesystem::path in = dir.path() / "in.pdf";
  const std::filesystem::path out = dir.path() / "out.pdf";
  const std::filesystem::path script = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-forms/tests/appearance_form.py";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " + shell_quote(in.string()), 120).status, 0);
  const auto made = run_command(tool + " appearances " + shell_quote(in.string()) + " " + shell_quote(out.string()) +
                                    " --need-appearances --clear-need-appearances",
                                120);
  ASSERT_EQ(made.status, 0) << made.output;
  EXPECT_NE(made.output.find("build_count 14\n"), std::string::npos) << made.output;
  const auto check = run_command("qpdf --check " + shell_quote(out.string()), 120);
  EXPECT_EQ(check.status, 0) << check.output;
  const std::filesystem::path flat = dir.path() / "flat.pdf";
  ASSERT_NE(run_command("qpdf --flatten-annotations=all " + shell_quote(out.string()) + " " + shell_quote(flat.string()), 120).status, 2);
  const std::string text = without_space(run_command("pdftotext " + shell_quote(flat.string()) + " -", 120).output);
  for (const char* shown : {"$1,234.50", "March5,2024", "(555)123-4567", "ABCDE", "******", "Fallback", "Turned",
                            "Upside", "Sideways", "Firstlineofthenotes", "gammadeltaepsilon", "Press"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
  }
  EXPECT_EQ(text.find("ABCDEF"), std::string::npos) << text;
  EXPECT_EQ(text.find("alpha"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter"), std::string::npos) << text;
  const std::string drawn = mutool_text(out);
  for (const char* shown : {"$1,234.50", "March5,2024", "(555)123-4567", "******", "Fallback", "Turned", "Upside",
                            "Sideways", "gammadeltaepsilon", "Press", "Icon"}) {
    EXPECT_NE(drawn.find(shown), std::string::npos) << shown << " in " << drawn;
  }
  EXPECT_EQ(drawn.find("hunter"), std::string::npos) << drawn;
  // poppler and our renderer draw the streams alike.
  run_command("pdftoppm -r 72 " + shell_quote(out.string()) + " " + shell_quote((dir.path() / "poppler").string()), 120);
  const std::filesystem::path ours = dir.path() / "ours.ppm";
  ASSERT_EQ(run_command(render_tool + " page " + shell_quote(out.string()) + " 1 --dpi 72 -o " + shell_quote(ours.string()), 120).status, 0);
  EXPECT_GE(psnr(dir.path() / "poppler-1.ppm", ours), 25.0);
  // The icon's green and yellow show inside the icon button, scaled into
  // its 100 x 100 rectangle at (420, 100): the green band at its left edge,
  // the yellow in its middle.
  const Picture page = read_ppm(dir.path() / "poppler-1.ppm");
  ASSERT_EQ(page.width, 612u);
  auto pixel = [&](std::size_t x, std::size_t y_up) {
    const std::size_t at = ((792 - y_up) * page.width + x) * 3;
    return std::array<int, 3>{static_cast<unsigned char>(page.rgb[at]), static_cast<unsigned char>(page.rgb[at + 1]),
                              static_cast<unsigned char>(page.rgb[at + 2])};
  };
  EXPECT_EQ(pixel(425, 130), (std::array<int, 3>{0, 128, 0}));
  EXPECT_EQ(pixel(445, 150), (std::array<int, 3>{255, 255, 0}));
}

// Thai values drawn with the test's Thai face: the shaped clusters go into
// a Type 3 font whose ToUnicode map gives the text back.
TEST(GeneratedAppearances, ThaiValuesAreShaped) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE(run_command("/usr/bin/python3 -c 'import pikepdf'", 30).status == 0, "Debian's python3-pikepdf");
  const ThaiFace face;
  TOLVANESK_REQUIRE(face.present(), "Noto Sans Thai (fonts-noto-core)");
  base_testing::TempDir dir("forms-appearance-thai");
  const std::filesystem::path in = dir.path() / "in.pdf";
  const std::filesystem::path out = dir.path() / "out.pdf";
  const std::filesystem::path script = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "tools/varnosta-forms/tests/thai_form.py";
  ASSERT_EQ(run_command("/usr/bin/python3 " + shell_quote(script.string()) + " " + shell_quote(in.string()), 120).status, 0);
  const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(in);
  auto document = varnosta::pdf::open_document(std::make_shared<const varnosta::pdf::ByteBuffer>(bytes),
                                               varnosta::pdf::SecurityCredentials::none());
  ASSERT_TRUE(document);
  auto result = varnosta::forms_tool::regenerate_listing(*document, true, true);
  EXPECT_NE(result.counters.find("build_count 2\n"), std::string::npos) << result.counters;
  varnosta::pdf::SaveOptions options;
  options.object_streams = false;
  auto saved = varnosta::pdf::save_document(result.document, options);
  ASSERT_TRUE(saved);
  {
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
  }
  const auto check = run_command("qpdf --check " + shell_quote(out.string()), 120);
  EXPECT_EQ(check.status, 0) << check.output;
  const std::filesystem::path flat = dir.path() / "flat.pdf";
  ASSERT_NE(run_command("qpdf --flatten-annotations=all " + shell_quote(out.string()) + " " + shell_quote(flat.string()), 120).status, 2);
  const auto listed = run_command("pdffonts " + shell_quote(flat.string()), 120);
  EXPECT_NE(listed.output.find("Type 3"), std::string::npos) << listed.output;
  const std::string text = without_space(run_command("pdftotext " + shell_quote(flat.string()) + " -", 120).output);
  for (const char* shown : {"Name\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22",
                            "\u0e02\u0e2d\u0e1a\u0e04\u0e38\u0e13"}) {
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
  }
  run_command("pdftoppm -r 72 " + shell_quote(out.string()) + " " + shell_quote((dir.path() / "poppler").string()), 120);
  const std::filesystem::path ours = dir.path() / "ours.ppm";
  ASSERT_EQ(render_page(out, 1, ours), 0);
  EXPECT_GE(psnr(dir.path() / "poppler-1.ppm", ours), 25.0);
}

// Every corpus file with form fields: the tool writes a copy that qpdf
// accepts as it accepts the input; the files that ask for appearances are
// also compared with poppler's drawing and text.
TEST(HeavyGeneratedAppearances, CorpusForms) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftk");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  std::size_t forms_seen = 0;
  for (const base_testing::CorpusFile& file : base_testing::corpus_files()) {
    if (file.needs_password || !file.is_pdf()) continue;
    const std::filesystem::path path = base_testing::corpus_path(file);
    const std::vector<std::uint8_t> bytes = base_testing::read_file_bytes(path);
    auto document = varnosta::pdf::open_document(std::make_shared<const varnosta::pdf::ByteBuffer>(bytes),
                                                 varnosta::pdf::SecurityCredentials::none());
    if (!document) continue;
    if (varnosta::forms::read_form_fields(*document).fields.empty()) continue;
    const bool asks = varnosta::forms::read_need_appearances(*document);
    ++forms_seen;
    SCOPED_TRACE(file.path);
    base_testing::TempDir dir("forms-appearances");
    check_file(path, dir, asks);
  }
  EXPECT_GT(forms_seen, 20u);
}

}  // namespace
