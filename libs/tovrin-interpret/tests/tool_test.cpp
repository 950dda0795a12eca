#include "interpret_test_support.hpp"

#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <filesystem>
#include <fstream>

namespace tovrin::interpret {
namespace {

std::string tool() {
  std::filesystem::path path(TOLVANESK_BIN_DIR);
  path /= "tovrin-interpret";
  return path.string();
}

std::string write_file(const base_testing::TempDir& dir, const std::string& name, const std::string& text) {
  const auto path = (dir.path() / name).string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(InterpTool, OpsCallsAndFunctions) {
  base_testing::TempDir dir;
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources << /Font << /F1 6 0 R >> >> "
           "/Contents 5 0 R >>");
  b.add(5, testing::stream_body("", "q 0 0 1 rg 10 10 50 50 re f /Nope cs BT /F1 9 Tf ET"));
  b.add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.add(7, "<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 1 >>");
  const std::string file = write_file(dir, "page.pdf", b.finish_table());

  auto ops = base_testing::run_command(base_testing::shell_quote(tool()) + " ops " + file + " 1 --frame mupdf");
  EXPECT_EQ(ops.status, 0) << ops.output;
  EXPECT_NE(ops.output.find("save\n"), std::string::npos) << ops.output;
  EXPECT_NE(ops.output.find("fill nonzero ctm [1 0 0 -1 0 100] fill DeviceRGB 0 0 1\n"), std::string::npos)
      << ops.output;
  // Warnings last: the colour fallback at the end; Helvetica loads (the
  // standard substitute), so no font warning.
  EXPECT_TRUE(ops.output.ends_with("ET\nwarning 3\n")) << ops.output;

  auto chunked = base_testing::run_command(base_testing::shell_quote(tool()) + " ops " + file + " 1 --frame mupdf --chunk 3");
  EXPECT_EQ(chunked.output, ops.output);

  auto function = base_testing::run_command(base_testing::shell_quote(tool()) + " function " + file + " 7 0 0.25");
  EXPECT_EQ(function.status, 0);
  EXPECT_EQ(function.output, "0.25 0.75\n");

  const std::string broken = write_file(dir, "broken.pdf", "%PDF-1.7\nnothing here\n");
  auto refused = base_testing::run_command(base_testing::shell_quote(tool()) + " ops " + broken + " 1");
  EXPECT_EQ(refused.status, 2) << refused.output;
  auto color = base_testing::run_command(base_testing::shell_quote(tool()) + " color " + file + " /DeviceRGB 1 0 0");
  EXPECT_EQ(color.status, 1);
  EXPECT_NE(color.output.find("colour conversion is not available in this build"), std::string::npos);
}

}  // namespace
}  // namespace tovrin::interpret
