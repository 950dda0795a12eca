// `varnosta-sign mark` on a widget whose appearance invokes a frame form
// holding n0 to n4, the way signing products write it: the result passes
// qpdf --check, starts with the input's bytes, gives the label to pdftotext
// (a Cyrillic label drawn the Inter way) and pdffonts lists Inter embedded;
// a Thai label drawn as outlines of a face carries its text as ActualText.
#include <base_testing/ppm_image.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

// Each test builds a small PDF in memory, writes it to a temporary folder, runs the tool's `mark`
// command on it as a separate process and judges the output file with outside programs. The PDF is
// assembled object by object so that a test can choose the frame's content and still know every
// input byte. That content decides whether the appearance counts as layered, and so whether the
// tool appends an update or leaves the file as it was. The last test compares pixels instead, with
// poppler's rendering as the reference.
const std::string tool = std::string(TOLVANESK_BIN_DIR) + "/varnosta-sign";

// /Length counts the content alone: "q /FRM Do Q" gives 11, and an empty content gives 0. The line
// break before endstream lies outside the count, so a change to the wrapping text needs no change
// to the length.
std::string form(const std::string& entries, const std::string& content) {
  return "<< /Type /XObject /Subtype /Form " + entries + " /Length " + std::to_string(content.size()) +
         " >>\nstream\n" + content + "\nendstream";
}

// Returns a complete one-page PDF with a classic cross-reference table; only the content of the
// frame form, object 7, varies.
std::string layered_file(const std::string& frame_content) {
  // A body's place in this list is its object number less one, and the references inside the
  // bodies are written out by hand. A body inserted in the middle would shift the later numbers
  // and break them; append new ones at the end. n0 and n2 share object 8.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /V 5 0 R /Rect [0 0 200 100] /F 4 /P 3 0 R "
      "/AP << /N 6 0 R >> >>",
      "<< /Type /Sig /SubFilter /adbe.pkcs7.detached /ByteRange [0 1 2 3] /Contents <3082> >>",
      form("/BBox [0 0 200 100] /Resources << /XObject << /FRM 7 0 R >> >>", "q /FRM Do Q"),
      form("/BBox [0 0 200 100] /Resources << /XObject << /n0 8 0 R /n1 9 0 R /n2 8 0 R /n3 10 0 R /n4 11 0 R >> >>",
           frame_content),
      form("/BBox [0 0 100 50]", "% DSBlank"),
      form("/BBox [0 0 100 50] /Matrix [2 0 0 2 0 0]", "% DSBlank"),
      form("/BBox [0 0 100 50] /Matrix [2 0 0 2 0 0]", "% DSBlank"),
      form("/BBox [0 0 200 30]", ""),
  };
  std::string out = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the object's number. The
    // first object follows the nine bytes of the header line and gets offset 9.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // Object 0 heads the free list, so the eleven bodies make twelve entries, and /Size in the
  // trailer is 12 as well.
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char line[32];
    // A table entry must be exactly 20 bytes, hence the blank before the line feed: offset 9
    // becomes "0000000009 00000 n " and the line feed.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// A file that cannot be opened reads as an empty string, which the callers' size or content checks
// then reject.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(VarnostaSignMark, InterLabelOnALayeredAppearance) {
  for (const char* program : {"qpdf", "pdftotext", "pdffonts"}) TOLVANESK_REQUIRE_PROGRAM(program);
  base_testing::TempDir dir("sign-mark");
  const std::string input = (dir.path() / "in.pdf").string();
  const std::string output = (dir.path() / "out.pdf").string();
  const std::string file = layered_file("q /n0 Do Q q /n1 Do Q q /n2 Do Q q /n3 Do Q q /n4 Do Q");
  // The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
  // before the tool opens it.
  std::ofstream(input, std::ios::binary) << file;
  const std::string label = "\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C";  // Подпись
  // The label under test is the first of three, the one drawn for status 0.
  const auto run = run_command(shell_quote(tool) + " mark " + shell_quote(input) + " " + shell_quote(output) +
                               " --status 0 --font inter --labels " + shell_quote(label) + " B C");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "1 widgets marked\n");
  const std::string marked = read(output);
  ASSERT_GT(marked.size(), file.size());
  // The mark has to be an incremental update: rewriting earlier bytes would break the digest of a
  // real signature over them.
  EXPECT_EQ(marked.substr(0, file.size()), file);
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(output)).status, 0);
  EXPECT_NE(run_command("pdftotext " + shell_quote(output) + " -").output.find(label), std::string::npos);
  const auto fonts = run_command("pdffonts " + shell_quote(output));
  bool inter = false;
  std::istringstream lines(fonts.output);
  for (std::string line; std::getline(lines, line);) {
    // The name must begin the row, so a subset name with a prefix, such as ABCDEF+Inter, would not
    // count. One matching row is enough.
    inter = inter || (line.starts_with("Inter") && line.find(" yes ") != std::string::npos);
  }
  EXPECT_TRUE(inter) << fonts.output;
}

TEST(VarnostaSignMark, ANonLayeredAppearanceGetsNoUpdate) {
  base_testing::TempDir dir("sign-mark");
  const std::string input = (dir.path() / "in.pdf").string();
  const std::string output = (dir.path() / "out.pdf").string();
  // The frame's content draws n1 only: no layered appearance.
  const std::string file = layered_file("q /n0 Do Q q /n1 Do Q");
  std::ofstream(input, std::ios::binary) << file;
  const auto run = run_command(shell_quote(tool) + " mark " + shell_quote(input) + " " + shell_quote(output) +
                               " --status 2");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "0 widgets marked\n");
  // With nothing to mark, the output is still written, as an exact copy of the input.
  EXPECT_EQ(read(output), file);
  // The same unlayered input now fails: an unavailable face is an error even when there is no
  // widget to draw it on.
  const auto face = run_command(shell_quote(tool) + " mark " + shell_quote(input) + " " + shell_quote(output) +
                                " --status 2 --font /nonexistent/NotoSansThai.ttf");
  EXPECT_EQ(face.status, 2);
  EXPECT_NE(face.output.find("is not available in this build"), std::string::npos);
}

TEST(VarnostaSignMark, ThaiLabelDrawnWithAFace) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const std::string face = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
  TOLVANESK_REQUIRE(std::ifstream(face).good(), "Noto Sans Thai (fonts-noto-core)");
  base_testing::TempDir dir("sign-mark");
  const std::string input = (dir.path() / "in.pdf").string();
  const std::string output = (dir.path() / "out.pdf").string();
  std::ofstream(input, std::ios::binary) << layered_file("q /n0 Do Q q /n1 Do Q q /n2 Do Q q /n3 Do Q q /n4 Do Q");
  // Seven characters of three UTF-8 bytes each; the first, E0 B8 A5, is U+0E25 and appears as 0E25
  // in the ActualText expected below.
  const std::string label = "\xE0\xB8\xA5\xE0\xB8\xB2\xE0\xB8\xA2\xE0\xB9\x80\xE0\xB8\x8B\xE0\xB9\x87\xE0\xB8\x99";
  const auto run = run_command(shell_quote(tool) + " mark " + shell_quote(input) + " " + shell_quote(output) +
                               " --status 0 --font " + shell_quote(face) + " --labels " + shell_quote(label) + " B C");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(output)).status, 0);
  // Outlines carry no text for pdftotext or mutool to extract; the label is
  // the span's ActualText, in UTF-16BE, as qpdf shows the uncompressed layer.
  const auto qdf = run_command("qpdf --qdf --object-streams=disable " + shell_quote(output) + " -", 60,
                               base_testing::ErrorOutput::discarded);
  // FEFF is the byte order mark that makes a PDF text string UTF-16BE; one four-digit unit per
  // character of the label follows.
  EXPECT_NE(qdf.output.find("/Span <</ActualText <FEFF0E250E320E220E400E0B0E470E19>>> BDC"), std::string::npos);
  // The last outline is filled and the graphics state restored before EMC, so the drawing lies
  // inside the span that carries the text.
  EXPECT_NE(qdf.output.find("\nf\nQ\nEMC\n"), std::string::npos);
}

using base_testing::psnr;
using base_testing::read_ppm;

// Each status's mark rendered by tovrin-render comes as close to pdftoppm
// as mutool draw does, within 3 dB.
TEST(VarnostaSignMark, RendersCloseToPopplerAsMupdfDoes) {
  for (const char* program : {"pdftoppm", "mutool"}) TOLVANESK_REQUIRE_PROGRAM(program);
  base_testing::TempDir dir("sign-mark");
  const std::string input = (dir.path() / "in.pdf").string();
  std::ofstream(input, std::ios::binary) << layered_file("q /n0 Do Q q /n1 Do Q q /n2 Do Q q /n3 Do Q q /n4 Do Q");
  const std::string render = std::string(TOLVANESK_BIN_DIR) + "/tovrin-render";
  for (const char* status : {"0", "1", "2"}) {
    // Each status gets its own stem, so no image left by an earlier round can be read in place of
    // one that failed to render.
    const std::string stem = (dir.path() / (std::string("s") + status)).string();
    const std::string output = stem + ".pdf";
    ASSERT_EQ(run_command(shell_quote(tool) + " mark " + shell_quote(input) + " " + shell_quote(output) +
                          " --status " + status)
                  .status,
              0);
    // At 144 dpi a point is two pixels, so the 200 by 100 page becomes 400 by 200 in all three
    // renderers.
    run_command(shell_quote(render) + " page " + shell_quote(output) + " 1 --dpi 144 -o " + shell_quote(stem + "-ours.ppm"),
                60, base_testing::ErrorOutput::discarded);
    // With -singlefile, pdftoppm adds .ppm to the given stem and no page number.
    run_command("pdftoppm -r 144 -singlefile " + shell_quote(output) + " " + shell_quote(stem + "-poppler"), 60);
    run_command("mutool draw -q -r 144 -o " + shell_quote(stem + "-mupdf.ppm") + " " + shell_quote(output) + " 1", 60,
                base_testing::ErrorOutput::discarded);
    const auto ours = read_ppm(stem + "-ours.ppm");
    const auto poppler = read_ppm(stem + "-poppler.ppm");
    const auto mupdf = read_ppm(stem + "-mupdf.ppm");
    // The renderers' exit statuses are not looked at; a failed run shows here as an image that
    // could not be read, before any is dereferenced.
    ASSERT_TRUE(ours && poppler && mupdf) << status;
    // The bound is relative because renderers smooth edges differently: if mutool reaches 30 dB
    // against poppler, ours needs at least 27, about twice the mean squared error.
    EXPECT_GE(psnr(*ours, *poppler), psnr(*mupdf, *poppler) - 3) << "status " << status;
  }
}

}  // namespace
