#pragma once

// Files made by outside programs for the PDF/A tests: LibreOffice's PDF/A
// exports of a text file and the clause fixtures pikepdf makes from them.
// Each is made once per test program.

#include <gtest/gtest.h>

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace preflight_test {

// The Debian interpreter, which has python3-pikepdf (a python3 earlier on
// the PATH may not).
inline const std::string system_python = "/usr/bin/python3";

inline bool have_pikepdf() {
  return base_testing::run_command(system_python + " -c 'import pikepdf'", 60).status == 0;
}

struct OutsideFiles {
  base_testing::TempDir dir{"tolvanesk-pdfa"};
  std::string problem;  // why the files could not be made; empty when they were

  std::filesystem::path export2b() const { return dir / "out2" / "text.pdf"; }
  std::filesystem::path export3b() const { return dir / "out3" / "text.pdf"; }
  std::filesystem::path fixture(const std::string& name) const { return dir / "fixtures" / (name + ".pdf"); }
};

// LibreOffice's export of a small text file with SelectPdfVersion `value`
// (2: PDF/A-2b, 3: PDF/A-3b) into dir/out{value}.
inline std::string soffice_export(const base_testing::TempDir& dir, int value) {
  const std::string out = (dir / ("out" + std::to_string(value))).string();
  const std::string command =
      "soffice --headless -env:UserInstallation=file://" + (dir / "profile").string() +
      " --convert-to 'pdf:writer_pdf_Export:{\"SelectPdfVersion\":{\"type\":\"long\",\"value\":\"" +
      std::to_string(value) + "\"}}' --outdir " + out + " " + (dir / "text.txt").string();
  const base_testing::CommandResult r = base_testing::run_command(command, 600);
  if (r.status != 0 || !std::filesystem::exists(std::filesystem::path(out) / "text.pdf")) {
    return "soffice failed: " + r.output;
  }
  return {};
}

inline const OutsideFiles& outside_files() {
  static const std::unique_ptr<OutsideFiles> files = [] {
    auto f = std::make_unique<OutsideFiles>();
    {
      std::ofstream text(f->dir / "text.txt");
      text << "A text for PDF/A.\nIts second line.\n";
    }
    f->problem = soffice_export(f->dir, 2);
    if (f->problem.empty()) f->problem = soffice_export(f->dir, 3);
    if (!f->problem.empty()) return f;
    std::filesystem::create_directories(f->dir / "fixtures");
    const std::string script = std::string(TOLVANESK_SOURCE_DIR) + "/libs/preflight/tests/data/make_clause_fixtures.py";
    const base_testing::CommandResult made = base_testing::run_command(
        system_python + " " + script + " " + f->export2b().string() + " " + f->export3b().string() + " " +
            (f->dir / "fixtures").string(),
        300);
    if (made.status != 0) {
      f->problem = "the fixture script failed: " + made.output;
      return f;
    }
    const base_testing::CommandResult encrypted = base_testing::run_command(
        "qpdf --encrypt '' owner 256 -- " + f->export2b().string() + " " + f->fixture("encrypted").string());
    if (encrypted.status != 0) f->problem = "qpdf --encrypt failed: " + encrypted.output;
    return f;
  }();
  return *files;
}

// Skips (or fails, under CI) a test that needs the outside files.
#define PREFLIGHT_REQUIRE_OUTSIDE_FILES()                                                        \
  TOLVANESK_REQUIRE_PROGRAM("soffice");                                                          \
  TOLVANESK_REQUIRE_PROGRAM("qpdf");                                                             \
  TOLVANESK_REQUIRE(::preflight_test::have_pikepdf(), "python3-pikepdf");                        \
  ASSERT_EQ(::preflight_test::outside_files().problem, "")

}  // namespace preflight_test
