// Text in the built-in script and fallback faces, as a user adds it with
// varnosta-edit: Thai, Hebrew and Arabic text boxes and a line retyped in
// Japanese read back in pdftotext as typed, and pdftoppm draws the page
// within 30 dB of tovrin-render.
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using base_testing::run_command;
using base_testing::shell_quote;

std::string bin(const char* name) {
  std::string path = TOLVANESK_BIN_DIR;
  path += "/";
  path += name;
  return path;
}

// pdftotext's text of the page with white space and Poppler's
// directional embeddings dropped.
std::string squeezed(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\u202B") == 0 || text.compare(i, 3, "\u202C") == 0 || text.compare(i, 3, "\u202A") == 0) {
      i += 2;
      continue;
    }
    if (text[i] == ' ' || text[i] == '\n' || text[i] == '\f') continue;
    out.push_back(text[i]);
  }
  return out;
}

// A right-to-left word as Poppler writes it, its characters reversed.
std::string reversed(const std::string& text) {
  std::u32string chars;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    chars.push_back(v);
    i += n;
  }
  std::string out;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
    const char32_t v = *it;
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
    } else if (v < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (v >> 6)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (v >> 12)));
      out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    }
  }
  return out;
}

TEST(ScriptFacesTool, TextBoxesAndALineReadBackAndDrawAlike) {
  for (const char* p : {"pdftotext", "pdftoppm"}) TOLVANESK_REQUIRE_PROGRAM(p);
  if (::testing::Test::IsSkipped()) return;
  const base_testing::TempDir dir("script-faces-tool");
  const auto step = [&](int n) { return (dir.path() / ("step" + std::to_string(n) + ".pdf")).string(); };
  {
    const std::string content = "BT /F1 14 Tf 72 740 Td (Hello world) Tj ET";
    std::ofstream(step(0), std::ios::binary)
        << varnosta::pdf_testing::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources "
                                  "<< /Font << /F1 5 0 R >> >> >>",
                                  "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                      "\nendstream",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  }
  const std::string thai = "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A";
  const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
  const std::string japanese = "\u65E5\u672C\u8A9E\u306E\u6587";
  const struct {
    const std::string& text;
    const char* top;
  } boxes[] = {{thai, "100"}, {hebrew, "200"}, {arabic, "300"}};
  int n = 0;
  for (const auto& box : boxes) {
    const auto added = run_command(bin("varnosta-edit") + " add-text " + shell_quote(step(n)) + " 1 72 " + box.top +
                                   " 400 " + std::to_string(std::stoi(box.top) + 80) + " " + shell_quote(box.text) +
                                   " " + shell_quote(step(n + 1)) + " --size 24");
    ASSERT_EQ(added.status, 0) << box.text << ": " << added.output;
    ++n;
  }
  const auto retyped = run_command(bin("varnosta-edit") + " edit-line " + shell_quote(step(n)) + " 1 1 " +
                                   shell_quote(japanese + " world") + " " + shell_quote(step(n + 1)));
  ASSERT_EQ(retyped.status, 0) << retyped.output;
  ++n;
  const std::string out = step(n);
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(out) + " >/dev/null 2>&1").status, 0);

  const std::string text = squeezed(run_command("pdftotext -q " + shell_quote(out) + " -").output);
  EXPECT_NE(text.find(thai), std::string::npos) << text;
  EXPECT_NE(text.find(japanese + "world"), std::string::npos) << text;
  for (const std::string* rtl : {&hebrew, &arabic}) {
    EXPECT_TRUE(text.find(*rtl) != std::string::npos || text.find(reversed(*rtl)) != std::string::npos) << text;
  }

  const std::string ours = (dir.path() / "ours.ppm").string();
  const std::string theirs = (dir.path() / "theirs").string();
  ASSERT_EQ(run_command(bin("tovrin-render") + " page " + shell_quote(out) + " 1 --dpi 72 -o " + shell_quote(ours)).status,
            0);
  ASSERT_EQ(run_command("pdftoppm -r 72 -singlefile " + shell_quote(out) + " " + shell_quote(theirs)).status, 0);
  const auto psnr = run_command(bin("tovrin-render") + " psnr " + shell_quote(ours) + " " + shell_quote(theirs + ".ppm"));
  ASSERT_EQ(psnr.status, 0) << psnr.output;
  if (psnr.output != "inf\n") EXPECT_GE(std::stod(psnr.output), 30.0) << psnr.output;
}

}  // namespace
