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
#include <nlohmann/json.hpp>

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

// What the worker told after the saved file: the report's pages (from 1),
// none for a whole file.
nlohmann::json reported_pages(const ProcessResult& r) {
  const std::string out = r.out_text();
  const std::size_t at = out.find("\n{");
  if (at == std::string::npos) return nlohmann::json::array();
  return nlohmann::json::parse(out.substr(at + 1, out.find('\n', at + 1) - at - 1))["paginas_incompletas"];
}

// The worker's workbook of a PDF that planilha_limites.py makes (`make`:
// its mode, then its arguments after the PDF's path), what the worker's
// report names and what the script reads in the workbook (`read`: likewise).
struct LimitExport {
  nlohmann::json reported;
  nlohmann::json read;
};

LimitExport export_limit_fixture(const fs::path& dir, const std::pair<std::string, std::string>& make,
                                 const std::pair<std::string, std::string>& read) {
  const std::string script = "/usr/bin/python3 '" + (here / "planilha_limites.py").string() + "' ";
  const fs::path pdf = dir / "in.pdf", xlsx = dir / "out.xlsx";
  const auto made = base_testing::run_command(script + make.first + " '" + pdf.string() + "' " + make.second);
  EXPECT_EQ(made.status, 0) << made.output;
  const ProcessResult r = run_process(worker_path(), {"exportar", "xlsx", "--saida", xlsx.string(), pdf.string()}, {});
  EXPECT_EQ(r.code(), worker_exit_ok) << r.err;
  const auto judged = base_testing::run_command(script + read.first + " '" + xlsx.string() + "' " + read.second);
  EXPECT_EQ(judged.status, 0) << judged.output;
  return {reported_pages(r), nlohmann::json::parse(judged.output, nullptr, false)};
}

#define TOLVANESK_REQUIRE_PYTHON_MODULES()                                                                     \
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl, pikepdf'").status == 0, \
                    "python3-openpyxl and python3-pikepdf")

// A table cell continued on the next page is joined into one cell; past a
// cell's 32,767 characters it is cut, and both pages whose text it joins
// are named. A joined cell that fits is whole, and nothing is named.
TEST(TablesToSpreadsheet, AJoinedCellCutAtACellsEndNamesBothPages) {
  TOLVANESK_REQUIRE_PYTHON_MODULES();
  struct Case {
    const char* letters;
    nlohmann::json reported;
    const char* read;  // the text cells' lengths, whether each end mark is in
  };
  const Case cases[] = {
      {"20000", {1, 2}, "[[4, 9, 5, 32767, 5], true, false]"},
      {"10000", nlohmann::json::array(), "[[4, 9, 5, 20026, 5], true, true]"},
  };
  for (const Case& c : cases) {
    const base_testing::TempDir dir;
    const LimitExport e = export_limit_fixture(dir.path(), {"juntada", c.letters}, {"ler-juntada", ""});
    EXPECT_EQ(e.reported, c.reported) << c.letters;
    EXPECT_EQ(e.read, nlohmann::json::parse(c.read)) << c.letters;
  }
}

// A sheet holds 1,048,576 rows: the text of 3,500 pages of 300 lines runs
// past them, and the report names every page whose lines the sheet lost,
// as openpyxl counts them.
TEST(HeavyTablesToSpreadsheet, RowsPastASheetsLastNameTheirPages) {
  TOLVANESK_REQUIRE_PYTHON_MODULES();
  const base_testing::TempDir dir;
  const LimitExport e = export_limit_fixture(dir.path(), {"linhas", "3500 300"}, {"ler-linhas", "3500 300"});
  ASSERT_TRUE(e.read.is_array() && e.read.size() == 2) << e.read;
  EXPECT_EQ(e.read[0], 1048576);
  EXPECT_FALSE(e.read[1].empty());
  EXPECT_EQ(e.reported, e.read[1]);
  std::filesystem::remove(dir / "out.xlsx");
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

// A CSV of products, quantities, prices and discounts as LibreOffice Calc
// prints it (numbers right-aligned, prices in dollars, rates in per cent)
// through every export of the worker: the workbook's cells are the cells
// of Calc's own workbook of the CSV, value and type, read by openpyxl; the
// Markdown opens its table with the header row; python-docx reads the same
// grid from the Word file.
TEST(TablesToSpreadsheet, CalcSheetComesBackCellForCell) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl, docx'").status == 0,
                    "python3-openpyxl and python3-docx");
  const base_testing::TempDir dir;
  std::ofstream(dir / "lista.csv") << "Produto,Quantidade,Preço,Desconto\nCaneta,10,$2.50,5%\n"
                                      "Caderno,3,\"$1,234.56\",12.5%\nBorracha,250,$0.80,0%\n"
                                      "Lápis de cor,42,$15.00,7.5%\n";
  // UTF-8, comma-separated, numbers in the American way, special numbers
  // (currency, per cent) read as numbers.
  const std::string csv = "--infilter='CSV:44,34,76,1,,1033,false,true' ";
  soffice(dir.path(), csv + "--convert-to pdf lista.csv");
  fs::create_directory(dir / "calc");
  soffice(dir.path() / "calc", csv + "--convert-to xlsx '" + (dir / "lista.csv").string() + "'");
  for (const char* format : {"xlsx", "md", "docx"}) {
    const ProcessResult r = run_process(worker_path(), {"exportar", format, "--saida", dir / (std::string("out.") + format),
                                                        dir / "lista.pdf"},
                                        {});
    ASSERT_EQ(r.code(), worker_exit_ok) << format << ": " << r.err;
  }
  const fs::path script = dir / "judge.py";
  std::ofstream(script) << R"(import sys, openpyxl, docx
d = sys.argv[1]
def cells(ws):
    return [[(c.value, c.data_type) for c in row] for row in ws.iter_rows()]
source = openpyxl.load_workbook(d + "/calc/lista.xlsx").active
ours = openpyxl.load_workbook(d + "/out.xlsx")
table = ours.worksheets[0]
print(ours.sheetnames[0], cells(table) == cells(source))
kinds = [[("%" in c.number_format) * "%" + ("$" in c.number_format) * "$" for c in row] for row in source.iter_rows()]
ours_kinds = [[("%" in c.number_format) * "%" + ("$" in c.number_format) * "$" for c in row] for row in table.iter_rows()]
print(kinds == ours_kinds)
for t in docx.Document(d + "/out.docx").tables:
    print("|".join(";".join(c.text.strip() for c in row.cells) for row in t.rows))
)";
  const auto judged = base_testing::run_command("/usr/bin/python3 '" + script.string() + "' '" + dir.path().string() + "' 2>&1");
  EXPECT_EQ(judged.output,
            "Tabela 1 (p. 1) True\nTrue\nProduto;Quantidade;Preço;Desconto|Caneta;10;$2.50;5.00%|"
            "Caderno;3;$1,234.56;12.50%|Borracha;250;$0.80;0.00%|Lápis de cor;42;$15.00;7.50%\n");
  const std::string markdown = read_text(dir / "out.md");
  const std::size_t header = markdown.find("| Produto | Quantidade | Preço | Desconto |\n| --- | --- | --- | --- |\n");
  EXPECT_NE(header, std::string::npos) << markdown;
  EXPECT_NE(markdown.find("| Caderno | 3 | $1,234.56 | 12.50% |"), std::string::npos) << markdown;
  EXPECT_LT(header, markdown.find("Caneta")) << markdown;
}

// A borderless table of three pages as Calc prints it with print titles: its
// header at the top of every page and a page-number foot. The header repeats
// at one height on every page, yet it stays the table's header, once, over
// every row; only the foot is running text, written once.
TEST(TablesToSpreadsheet, BorderlessTableKeepsItsRepeatedHeader) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl'").status == 0, "python3-openpyxl");
  const base_testing::TempDir dir;
  const fs::path make = dir / "make.py";
  std::ofstream(make) << R"(import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Estoque"
ws.append(["Código", "Item", "Saldo"])
for n in range(1, 121):
    ws.append(["C-%03d" % n, "Peça %d" % n, n * 7])
ws.print_title_rows = "$1:$1"
ws.oddFooter.center.text = "Folha &P de &N"
for c in "ABC":
    ws.column_dimensions[c].width = 18
wb.save(sys.argv[1])
)";
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 '" + make.string() + "' '" + (dir / "estoque.xlsx").string() + "'").status, 0);
  soffice(dir.path(), "--convert-to pdf estoque.xlsx");
  const auto pages = base_testing::run_command("pdfinfo '" + (dir / "estoque.pdf").string() + "' | sed -n 's/^Pages: *//p'");
  ASSERT_EQ(pages.output, "3\n") << "the fixture is meant to print on three pages";
  const ProcessResult r = run_process(worker_path(), {"exportar", "xlsx", "--saida", dir / "out.xlsx", dir / "estoque.pdf"}, {});
  ASSERT_EQ(r.code(), worker_exit_ok) << r.err;
  const fs::path judge = dir / "judge.py";
  std::ofstream(judge) << R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames)
rows = [[c.value for c in row] for row in wb.worksheets[0].iter_rows()]
print(rows[0], wb.worksheets[0].freeze_panes)
print(rows[1:] == [["C-%03d" % n, "Peça %d" % n, n * 7] for n in range(1, 121)])
print([v for row in wb.worksheets[-1].iter_rows() for v in (c.value for c in row) if v is not None])
)";
  const auto judged = base_testing::run_command("/usr/bin/python3 '" + judge.string() + "' '" + (dir / "out.xlsx").string() + "' 2>&1");
  EXPECT_EQ(judged.output,
            "['Tabela 1 (p. 1-3)', 'Texto']\n['Código', 'Item', 'Saldo'] A2\nTrue\n['Página 1', 'Folha 1 de 3']\n");
}

// A sheet of figures with a bar chart of them under it, as Calc prints it:
// the workbook holds the figures' table and nothing of the chart (its
// title, axis numbers and titles, categories, legend), in no table and in
// no text sheet.
TEST(TablesToSpreadsheet, ChartLabelsStayOutOfTheWorkbook) {
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import openpyxl'").status == 0, "python3-openpyxl");
  const base_testing::TempDir dir;
  const fs::path make = dir / "make.py";
  std::ofstream(make) << R"py(import sys, openpyxl
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Vendas"
ws.append(["Mês", "Receita", "Despesa"])
for row in [("Jan", 120, 80), ("Fev", 150, 95), ("Mar", 170, 110), ("Abr", 140, 100), ("Mai", 190, 120)]:
    ws.append(list(row))
chart = BarChart()
chart.title = "Receita e despesa por mês"
chart.y_axis.title = "Reais (mil)"
chart.x_axis.title = "Mês do ano"
chart.add_data(Reference(ws, min_col=2, min_row=1, max_col=3, max_row=6), titles_from_data=True)
chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=6))
ws.add_chart(chart, "A9")
wb.save(sys.argv[1])
)py";
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 '" + make.string() + "' '" + (dir / "vendas.xlsx").string() + "'").status, 0);
  soffice(dir.path(), "--convert-to pdf vendas.xlsx");
  // The page shows the chart's labels.
  const auto seen = base_testing::run_command("pdftotext '" + (dir / "vendas.pdf").string() + "' -");
  ASSERT_NE(seen.output.find("Reais (mil)"), std::string::npos) << seen.output;
  const ProcessResult r = run_process(worker_path(), {"exportar", "xlsx", "--saida", dir / "out.xlsx", dir / "vendas.pdf"}, {});
  ASSERT_EQ(r.code(), worker_exit_ok) << r.err;
  const fs::path judge = dir / "judge.py";
  std::ofstream(judge) << R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(wb.sheetnames)
for ws in wb:
    for row in ws.iter_rows(values_only=True):
        print(row)
)";
  const auto judged = base_testing::run_command("/usr/bin/python3 '" + judge.string() + "' '" + (dir / "out.xlsx").string() + "' 2>&1");
  EXPECT_EQ(judged.output,
            "['Tabela 1 (p. 1)']\n('Mês', 'Receita', 'Despesa')\n('Jan', 120, 80)\n('Fev', 150, 95)\n"
            "('Mar', 170, 110)\n('Abr', 140, 100)\n('Mai', 190, 120)\n");
}

}  // namespace
