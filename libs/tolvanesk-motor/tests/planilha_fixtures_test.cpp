// Tables drawn by LibreOffice Calc from workbooks made here (ruled and
// borderless tables, a long table with its header repeated on every page
// and a running foot, a paragraph and a hyperlink formula, month-first
// figures), exported by the worker and read back by openpyxl and by Calc.
#include "motor-protocol/protocol.hpp"
#include "worker_process.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace tolvanesk::motor;

const fs::path here = fs::path(TOLVANESK_SOURCE_DIR) / "libs/tolvanesk-motor/tests";

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string soffice(const fs::path& dir, const std::string& args) {
  const auto r = base_testing::run_command("cd '" + dir.string() + "' && HOME='" + dir.string() +
                                           "' soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                                           " --headless " + args + " --outdir '" + dir.string() + "' 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

TEST(TablesToSpreadsheet, CalcFixturesExportAndReadBack) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  TOLVANESK_REQUIRE_PROGRAM("xmllint");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl'").status == 0, "python3-openpyxl");
  const base_testing::TempDir dir;
  const auto made = base_testing::run_command("/usr/bin/python3 '" + (here / "planilha_fixtures.py").string() + "' '" +
                                              dir.path().string() + "'");
  ASSERT_EQ(made.status, 0) << made.output;
  const std::vector<std::string> names = {"ruled", "borderless", "long", "paragraph", "month"};
  std::string sources;
  for (const auto& n : names) sources += " " + n + ".xlsx";
  soffice(dir.path(), "--convert-to pdf" + sources);
  const auto export_one = [&](const std::string& name, const std::string& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"exportar", "xlsx"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--saida", (dir / out).string(), (dir / (name + ".pdf")).string()});
    const ProcessResult r = run_process(worker_path(), args, {});
    EXPECT_EQ(r.code(), worker_exit_ok) << name << ": " << r.err << r.out_text();
  };
  for (const auto& n : names) export_one(n, n + "-out.xlsx");
  export_one("long", "long-out-en.xlsx", {"--idioma", "en"});
  export_one("ruled", "ruled-again.xlsx");
  EXPECT_EQ(read_text(dir / "ruled-out.xlsx"), read_text(dir / "ruled-again.xlsx")) << "two exports differ";

  const auto judged = base_testing::run_command("/usr/bin/python3 '" + (here / "planilha_judge.py").string() + "' '" +
                                                dir.path().string() + "' 2>&1");
  EXPECT_EQ(judged.output, "ok\n");

  // Every part is well-formed XML in a sound archive.
  for (const auto& n : names) {
    const fs::path xlsx = dir / (n + "-out.xlsx");
    const auto tested = base_testing::run_command("unzip -tq '" + xlsx.string() + "'");
    EXPECT_EQ(tested.status, 0) << n << ": " << tested.output;
    const fs::path parts = dir / ("parts-" + n);
    ASSERT_EQ(base_testing::run_command("unzip -q '" + xlsx.string() + "' -d '" + parts.string() + "'").status, 0);
    std::size_t count = 0;
    for (const auto& e : fs::recursive_directory_iterator(parts)) {
      if (!e.is_regular_file()) continue;
      ++count;
      const auto lint = base_testing::run_command("xmllint --noout '" + e.path().string() + "' 2>&1");
      EXPECT_EQ(lint.status, 0) << e.path() << ": " << lint.output;
    }
    EXPECT_GE(count, 9u) << n;
  }

  // Calc reads the same values from every sheet.
  soffice(dir.path(), "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                      "ruled-out.xlsx long-out.xlsx");
  const std::string ruled = read_text(dir / "ruled-out-Tabela 1 (p. 1).csv");
  EXPECT_NE(ruled.find("Aluguel,"), std::string::npos) << ruled;
  EXPECT_NE(ruled.find("Aluguel,1234.56,5.5%,03/11/2024,-1234.56\n"), std::string::npos) << ruled;
  const std::string long_table = read_text(dir / "long-out-Tabela 1 (p. 1-3).csv");
  EXPECT_NE(long_table.find("120,Linha 120,360.2"), std::string::npos) << long_table.substr(0, 400);
  const std::string text = read_text(dir / "long-out-Texto.csv");
  EXPECT_NE(text.find("Página 1 de 3"), std::string::npos) << text;
  EXPECT_EQ(text.find("Página 2 de 3"), std::string::npos) << text;
}

// Two-column prose: no table, and the text sheet holds what pdftotext reads.
TEST(TablesToSpreadsheet, ProseStaysText) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl'").status == 0, "python3-openpyxl");
  const base_testing::TempDir dir;
  const fs::path pdf = base_testing::corpus_dir() / "pypdf/026-latex-multicolumn/multicolumn.pdf";
  const ProcessResult r = run_process(worker_path(), {"exportar", "xlsx", "--saida", (dir / "out.xlsx").string(), pdf.string()}, {});
  ASSERT_EQ(r.code(), worker_exit_ok) << r.err;
  ASSERT_EQ(base_testing::run_command("pdftotext '" + pdf.string() + "' '" + (dir / "out.txt").string() + "'").status, 0);
  const fs::path script = dir / "words.py";
  std::ofstream(script) << R"(import sys, collections, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
words = [w for ws in wb for row in ws.iter_rows() for c in row if c.value is not None for w in str(c.value).split()]
# pdftotext joins a word broken by a hyphen at the end of a line: so do we.
joined = []
for w in words:
    if joined and joined[-1].endswith("-") and len(joined[-1]) > 1 and w[:1].islower():
        joined[-1] = joined[-1][:-1] + w
    else:
        joined.append(w)
got = collections.Counter(joined)
want = collections.Counter(open(sys.argv[2], encoding="utf-8").read().split())
print(wb.sheetnames, "%.4f" % (sum(min(n, got[w]) for w, n in want.items()) / sum(want.values())))
)";
  const auto judged = base_testing::run_command("/usr/bin/python3 '" + script.string() + "' '" + (dir / "out.xlsx").string() +
                                                "' '" + (dir / "out.txt").string() + "'");
  ASSERT_EQ(judged.status, 0) << judged.output;
  EXPECT_TRUE(judged.output.starts_with("['Texto'] ")) << judged.output;
  const double share = std::stod(judged.output.substr(judged.output.rfind(' ') + 1));
  EXPECT_GE(share, 0.98) << judged.output;
}

// Every clean corpus file of at most 30 pages gives a workbook that
// openpyxl and Calc open.
TEST(HeavyTablesToSpreadsheet, CorpusWorkbooksOpen) {
  TOLVANESK_REQUIRE_CORPUS();
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl'").status == 0, "python3-openpyxl");
  const base_testing::TempDir dir;
  std::vector<std::string> written;
  for (const base_testing::CorpusFile& f : base_testing::corpus_manifest().files) {
    if (!f.plain() || !f.is_pdf() || !f.pages || *f.pages == 0 || *f.pages > 30) continue;
    const std::string out = (dir / ("w" + std::to_string(written.size()) + ".xlsx")).string();
    const ProcessResult r = run_process(worker_path(), {"exportar", "xlsx", "--saida", out, base_testing::corpus_path(f).string()}, {});
    EXPECT_EQ(r.code(), worker_exit_ok) << f.path << ": " << r.err << r.out_text();
    if (r.code() == worker_exit_ok) written.push_back(out);
  }
  ASSERT_FALSE(written.empty());
  std::string list;
  for (const auto& w : written) list += " '" + w + "'";
  const fs::path script = dir / "open.py";
  std::ofstream(script) << "import sys, openpyxl\nfor p in sys.argv[1:]:\n    openpyxl.load_workbook(p)\nprint(len(sys.argv) - 1)\n";
  const auto opened = base_testing::run_command("/usr/bin/python3 '" + script.string() + "'" + list + " 2>&1");
  EXPECT_EQ(opened.output, std::to_string(written.size()) + "\n");
  // Calc in runs of 40 files.
  for (std::size_t k = 0; k < written.size(); k += 40) {
    std::string batch;
    for (std::size_t j = k; j < std::min(written.size(), k + 40); ++j) batch += " '" + written[j] + "'";
    soffice(dir.path(), "--convert-to csv" + batch);
  }
  for (const auto& w : written) {
    EXPECT_TRUE(fs::exists(fs::path(w).replace_extension(".csv"))) << w;
  }
}

}  // namespace
