// The export task of the worker: its refusals in order, the writers, the
// title and crash texts, and both worker forms.
#include "tolvanesk-motor/export_task.hpp"

#include "planilha/planilha.hpp"
#include "worker_process.hpp"

#include "engine/engine_session.hpp"
#include "engine/session_document.hpp"
#include "package-writers/zip_archive_writer.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

using namespace tolvanesk::motor;
namespace fs = std::filesystem;

const char* corpus_pdf = "pypdf/001-trivial/minimal-document.pdf";

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> corpus_file(const std::string& rel) {
  return read_all(fs::path(TOLVANESK_SHARED_DIR) / "corpus" / rel);
}

std::string line_of(const MotorResult<ExportedFile>& r) {
  return r ? std::string("ok") : motor_error_line(r.error());
}

// qpdf's encryption of the corpus file with these arguments.
std::vector<std::uint8_t> encrypted(const std::string& arguments) {
  const base_testing::TempDir dir;
  const fs::path in = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / corpus_pdf;
  const auto r = base_testing::run_command("qpdf --encrypt " + arguments + " -- " + in.string() + " " +
                                           (dir / "out.pdf").string());
  EXPECT_EQ(r.status, 0) << r.output;
  return read_all(dir / "out.pdf");
}

TEST(Exportar, RefusalsInOrderThenTheWriters) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_CORPUS();
  const auto pdf = corpus_file(corpus_pdf);
  ASSERT_GT(pdf.size(), 1000u);
  const auto junk = [] {
    const std::string_view marca = "%PDF-1.7\n";
    std::vector<std::uint8_t> v(1024 + marca.size(), ' ');
    std::copy(marca.begin(), marca.end(), v.begin() + 1024);
    return v;
  }();
  struct Case {
    std::string what;
    std::vector<std::uint8_t> bytes;
    ExportFormat format;
    std::string line;
  };
  const Case cases[] = {
      {"not a PDF", {'%', 'P', 'D', 'F'}, ExportFormat::Word, "nao-e-pdf: isso não é um PDF"},
      {"signature at 1024", junk, ExportFormat::Excel, "nao-e-pdf: isso não é um PDF"},
      {"unreadable", {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n'}, ExportFormat::Word, "ilegivel: "},
      {"user password", encrypted("user owner 256"), ExportFormat::Markdown, "senha: "},
      {"copying forbidden", encrypted("'' owner 256 --extract=n"), ExportFormat::Excel, "nao-permitido: "},
      {"word", pdf, ExportFormat::Word, "ok"},
      {"pptx", pdf, ExportFormat::PowerPoint, "ok"},
      {"html", pdf, ExportFormat::Html, "ok"},
      {"rtf", pdf, ExportFormat::Rtf, "ok"},
      {"markdown", pdf, ExportFormat::Markdown, "ok"},
      {"excel", pdf, ExportFormat::Excel, "ok"},
      {"copying allowed", encrypted("'' owner 256"), ExportFormat::Word, "ok"},
  };
  for (const Case& c : cases) {
    const std::string got = line_of(run_export(c.bytes, ExportJob{c.format, "relatorio.pdf", std::nullopt}));
    EXPECT_TRUE(got.starts_with(c.line)) << c.what << ": " << got;
    // The worker's form, which opens its own buffer rather than a copy,
    // makes the same checks.
    const auto shared = std::make_shared<const std::vector<std::uint8_t>>(c.bytes);
    EXPECT_EQ(line_of(run_export(shared, ExportJob{c.format, "relatorio.pdf", std::nullopt})), got) << c.what;
  }
  EXPECT_EQ(line_of(run_export(SharedFile{}, ExportJob{ExportFormat::Word, "", std::nullopt})),
            "nao-e-pdf: isso não é um PDF");
  // A language sent for a document without one takes the writers' own road
  // and marks the text; a tag the writers refuse leaves it unmarked.
  for (const auto& [language, marked] : {std::pair{" pt-BR ", true}, std::pair{"pt_BR", false}}) {
    const auto docx = run_export(pdf, ExportJob{ExportFormat::Word, "", language});
    ASSERT_TRUE(docx) << line_of(docx);
    const auto html = run_export(pdf, ExportJob{ExportFormat::Html, "", language});
    ASSERT_TRUE(html) << line_of(html);
    const std::string page(html->bytes.begin(), html->bytes.end());
    EXPECT_EQ(page.find("<html lang=\"pt-BR\">") != std::string::npos, marked) << language;
  }
  const auto xlsx = run_export(pdf, ExportJob{ExportFormat::Excel, "", "pt-BR"});
  ASSERT_TRUE(xlsx) << line_of(xlsx);
  EXPECT_EQ(std::string(xlsx->bytes.begin(), xlsx->bytes.begin() + 2), "PK");
}

TEST(Exportar, OutputFileNameAndCrashTexts) {
  varnosta::engine::SessionDocument d;
  const std::pair<const char*, const char*> names[] = {
      {"report.pdf", "report"}, {"a.pdf.pdf", "a"}, {"a.PDF", "a.PDF"}, {"documento.pdf", "documento"}, {".pdf", ""}};
  for (const auto& [name, title] : names) {
    d.name = name;
    EXPECT_EQ(output_file_name(d), title) << name;
  }
  d.report.title = "";  // a title, even an empty one, wins
  EXPECT_EQ(output_file_name(d), "");
  d.report.title = "Relatório anual";
  EXPECT_EQ(output_file_name(d), "Relatório anual");

  const auto text_of = [](auto thrown) { return unexpected_engine_error(std::make_exception_ptr(thrown)); };
  EXPECT_EQ(text_of("estourou"), "estourou");
  EXPECT_EQ(text_of(std::string("de texto")), "de texto");
  EXPECT_EQ(text_of(std::runtime_error("erro do motor")), "erro do motor");
  EXPECT_EQ(text_of(std::runtime_error("")), "erro inesperado no motor");
  EXPECT_EQ(text_of(42), "erro inesperado no motor");
}

TEST(Exportar, BothWorkerForms) {
  TOLVANESK_REQUIRE_CORPUS();
  const base_testing::TempDir dir;
  const fs::path in = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / corpus_pdf;
  const fs::path out = dir / "out.docx";
  // The command line.
  ProcessResult r = run_process(worker_path(), {"exportar", " Word ", "--idioma", "pt_BR", "--saida", out, in}, {});
  EXPECT_EQ(r.code(), worker_exit_ok) << r.err;
  const auto saved = read_all(out);
  ASSERT_GT(saved.size(), 4u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 2), "PK");
  EXPECT_EQ(run_process(worker_path(), {"exportar", "pdf", "--saida", out, in}, {}).code(), worker_exit_usage);
  EXPECT_EQ(run_process(worker_path(), {"exportar", "md", in}, {}).code(), worker_exit_usage);
  EXPECT_EQ(run_process(worker_path(), {"exportar", "md", "--saida", out}, {}).code(), worker_exit_usage);
  // Standard input: the refusal line, and a forced crash is a signal.
  const std::vector<std::uint8_t> not_pdf = {'%', 'P', 'D', 'F'};
  std::vector<std::uint8_t> refused = encode_export_request({ExportFormat::Excel, "x.pdf", std::nullopt}, not_pdf.size()).value();
  refused.insert(refused.end(), not_pdf.begin(), not_pdf.end());
  r = run_process(worker_path(), {}, refused);
  EXPECT_EQ(r.code(), worker_exit_refused);
  EXPECT_EQ(r.out_text(), "nao-e-pdf: isso não é um PDF");
  const auto pdf = read_all(in);
  std::vector<std::uint8_t> request = encode_export_request({ExportFormat::Excel, "x.pdf", std::nullopt}, pdf.size()).value();
  request.insert(request.end(), pdf.begin(), pdf.end());
  r = run_process(worker_path(true), {}, request, {{"TOLVANESK_MOTOR_QUEBRAR", "1"}});
  EXPECT_TRUE(r.signalled());
}

// A ZIP entry refused while the package is written: every export that makes
// a package (the engine's road and the writers' own, the workbook) gives the
// ZIP layer's text as `falhou`; the worker's test variant refuses the entry
// its switch names in both forms and saves nothing, and the shipped worker
// has no such switch.
TEST(Exportar, ARefusedZipEntryIsFalhouAndNothingIsSaved) {
  TOLVANESK_REQUIRE_CORPUS();
  const auto pdf = corpus_file(corpus_pdf);
  struct Case {
    ExportFormat format;
    std::optional<std::string> language;
    std::string entry;
  };
  const Case cases[] = {
      {ExportFormat::Word, std::nullopt, "word/document.xml"},
      {ExportFormat::Word, "pt-BR", "word/styles.xml"},
      {ExportFormat::PowerPoint, std::nullopt, "ppt/slides/slide1.xml"},
      {ExportFormat::Excel, std::nullopt, "xl/workbook.xml"},
  };
  for (const Case& c : cases) {
    const varnosta::packages::ZipEntryWriter refuse =
        [&c](varnosta::packages::ZipArchiveWriter& archive, std::string_view name, std::span<const std::uint8_t> data,
             bool compress) -> varnosta::packages::ZipResult<void> {
      if (name == c.entry) return std::unexpected(varnosta::packages::ZipLayerError{c.entry + ": no room"});
      return varnosta::packages::zip_writer_add_entry(archive, name, data, compress);
    };
    EXPECT_EQ(line_of(run_export(pdf, ExportJob{c.format, "relatorio.pdf", c.language}, refuse)),
              "falhou: o motor falhou: the ZIP archive could not be written: " + c.entry + ": no room")
        << c.entry;
    EXPECT_EQ(line_of(run_export(pdf, ExportJob{c.format, "relatorio.pdf", c.language}, {})), "ok") << c.entry;
  }

  const base_testing::TempDir dir;
  const fs::path in = fs::path(TOLVANESK_SHARED_DIR) / "corpus" / corpus_pdf;
  const fs::path out = dir / "out.docx";
  const std::vector<std::pair<std::string, std::string>> env = {{"TOLVANESK_MOTOR_FALHAR_ENTRADA", "word/document.xml"}};
  const std::string line =
      "falhou: o motor falhou: the ZIP archive could not be written: word/document.xml: refused on purpose by the "
      "test program";
  ProcessResult r = run_process(worker_path(true), {"exportar", "docx", "--saida", out, in}, {}, env);
  EXPECT_EQ(r.code(), worker_exit_refused) << r.err;
  EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out));
  const auto bytes = read_all(in);
  std::vector<std::uint8_t> request =
      encode_export_request({ExportFormat::Word, "x.pdf", std::nullopt}, bytes.size()).value();
  request.insert(request.end(), bytes.begin(), bytes.end());
  r = run_process(worker_path(true), {}, request, env);
  EXPECT_EQ(r.code(), worker_exit_refused);
  EXPECT_EQ(r.out_text(), line);
  // Another entry's name leaves the package whole; the shipped worker does
  // not read the switch at all.
  r = run_process(worker_path(true), {"exportar", "docx", "--saida", out, in}, {},
                  {{"TOLVANESK_MOTOR_FALHAR_ENTRADA", "word/none.xml"}});
  EXPECT_EQ(r.code(), worker_exit_ok) << r.err;
  EXPECT_TRUE(fs::exists(out));
  fs::remove(out);
  r = run_process(worker_path(), {"exportar", "docx", "--saida", out, in}, {}, env);
  EXPECT_EQ(r.code(), worker_exit_ok) << r.err;
  const auto saved = read_all(out);
  ASSERT_GT(saved.size(), 2u);
  EXPECT_EQ(std::string(saved.begin(), saved.begin() + 2), "PK");
}

// A page that hides text from its viewer (below its crop box, past its
// edge, in a layer that is off, clipped away) through the worker in every
// format: the visible lines come out, no hidden word does, in the workbook
// no more than in the documents.
TEST(Exportar, NoFormatHoldsWhatThePageHides) {
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  const base_testing::TempDir dir;
  const fs::path pdf = dir / "hidden.pdf";
  const fs::path script = fs::path(TOLVANESK_SOURCE_DIR) / "libs/export/tests/fixtures/hidden_lines.py";
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 '" + script.string() + "' '" + pdf.string() + "'").status, 0);
  for (const char* format : {"docx", "pptx", "html", "md", "rtf", "xlsx"}) {
    const fs::path out = dir / (std::string("out.") + format);
    const ProcessResult r = run_process(worker_path(), {"exportar", format, "--saida", out, pdf}, {});
    ASSERT_EQ(r.code(), worker_exit_ok) << format << ": " << r.err;
    const std::vector<std::uint8_t> saved = read_all(out);
    std::string text(saved.begin(), saved.end());
    if (text.starts_with("PK")) text = base_testing::run_command("unzip -p '" + out.string() + "'").output;
    EXPECT_NE(text.find("Linha visivel"), std::string::npos) << format;
    EXPECT_NE(text.find("Parte visivel"), std::string::npos) << format;
    EXPECT_NE(text.find("Cortada"), std::string::npos) << format;
    for (const char* secret : {"SEGREDOFORA", "SEGREDOBORDA", "SEGREDOCAMADA", "SEGREDORECORTADO"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << format << ": " << secret;
    }
  }
}

// The two pages of formularios_aninhados.py, the second drawing `depth`
// forms inside one another.
std::vector<std::uint8_t> deep_forms_pdf(const fs::path& dir, int depth) {
  const fs::path pdf = dir / ("fundo-" + std::to_string(depth) + ".pdf");
  const fs::path script = fs::path(TOLVANESK_SOURCE_DIR) / "libs/tolvanesk-motor/tests/formularios_aninhados.py";
  const auto r = base_testing::run_command("/usr/bin/python3 '" + script.string() + "' '" + pdf.string() + "' " +
                                           std::to_string(depth));
  EXPECT_EQ(r.status, 0) << r.output;
  return read_all(pdf);
}

// A page whose forms nest past the reader's limits loses their deepest text
// in every format; the export says so instead of answering as if whole: the
// file names the page, through both worker forms, and a whole document's
// report stays empty.
TEST(Exportar, AFileThatLeftContentOutNamesThePage) {
  const base_testing::TempDir dir;
  const std::vector<std::uint8_t> pdf = deep_forms_pdf(dir.path(), 60);
  const std::string report =
      R"({"avisos":[{"texto":"Parte do conteúdo da página 2 ficou de fora do arquivo exportado, por passar )"
      R"(dos limites de leitura da exportação (formulários demais ou aninhados fundo demais, texto ou imagens grandes )"
      R"(demais, imagens demais para um documento do Word, linhas demais para uma planilha), por estar )"
      R"(danificado ou por trazer imagens que a exportação não sabe escrever (JPEG 2000, cores especiais)."}],)"
      R"("paginas_incompletas":[2]})";
  struct Case {
    ExportFormat format;
    std::optional<std::string> language;
  };
  const Case cases[] = {{ExportFormat::Word, std::nullopt},     {ExportFormat::Word, "pt-BR"},
                        {ExportFormat::PowerPoint, std::nullopt}, {ExportFormat::Html, std::nullopt},
                        {ExportFormat::Html, "pt-BR"},          {ExportFormat::Rtf, std::nullopt},
                        {ExportFormat::Markdown, std::nullopt}, {ExportFormat::Excel, std::nullopt}};
  for (const Case& c : cases) {
    const std::string what = std::string(export_format_info(c.format).extension) + " " + c.language.value_or("-");
    const auto exported = run_export(pdf, ExportJob{c.format, "fundo.pdf", c.language});
    ASSERT_TRUE(exported) << what << ": " << line_of(exported);
    EXPECT_EQ(exported->incomplete_pages, std::vector<std::uint32_t>{1}) << what;
    EXPECT_EQ(export_report(*exported), report) << what;
  }
  // What the note is about: the Markdown holds the outer levels only.
  const auto markdown = run_export(pdf, ExportJob{ExportFormat::Markdown, "fundo.pdf", std::nullopt});
  ASSERT_TRUE(markdown);
  const std::string text(markdown->bytes.begin(), markdown->bytes.end());
  EXPECT_NE(text.find("Level1 "), std::string::npos) << text;
  EXPECT_EQ(text.find("Level60"), std::string::npos) << text;

  // The framed answer of the standard-input form carries the report.
  std::vector<std::uint8_t> request =
      encode_export_request({ExportFormat::Word, "fundo.pdf", std::nullopt}, pdf.size()).value();
  request.insert(request.end(), pdf.begin(), pdf.end());
  ProcessResult r = run_process(worker_path(), {}, request);
  ASSERT_EQ(r.code(), worker_exit_ok) << r.err;
  const std::optional<WorkerAnswer> answer = read_answer(r.out);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->report, report);
  EXPECT_EQ(std::string(answer->pdf.begin(), answer->pdf.begin() + 2), "PK");
  // The command line tells it after the saved file.
  r = run_process(worker_path(), {"exportar", "md", "--saida", dir / "out.md", dir / "fundo-60.pdf"}, {});
  ASSERT_EQ(r.code(), worker_exit_ok) << r.err;
  EXPECT_NE(r.out_text().find("\n" + report + "\n"), std::string::npos) << r.out_text();

  // Forms the reader follows to the end answer as before: an empty report.
  const auto whole = run_export(deep_forms_pdf(dir.path(), 20), ExportJob{ExportFormat::Word, "a.pdf", std::nullopt});
  ASSERT_TRUE(whole) << line_of(whole);
  EXPECT_TRUE(whole->incomplete_pages.empty());
  EXPECT_EQ(export_report(*whole), "{}");
}

// A line longer than a worksheet cell holds (32767 characters) is cut in the
// workbook, and the workbook's answer names its page; the documents keep the
// line whole and answer as complete.
TEST(Exportar, AWorkbookCellThatCutsALineNamesThePage) {
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  const base_testing::TempDir dir;
  const fs::path pdf = dir / "longa.pdf";
  const fs::path fixtures = fs::path(TOLVANESK_SOURCE_DIR) / "libs/export/tests/fixtures";
  const std::string script = "import sys; sys.path.insert(0, sys.argv[2]); from one_page import write_page; "
                             "write_page(sys.argv[1], b'BT /F1 12 Tf 72 700 Td (Inicio) Tj ET BT /F1 0.01 Tf 72 600 "
                             "Td (' + b'word ' * 8000 + b'FIMDALINHA) Tj ET', ['Helvetica'])";
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 -c \"" + script + "\" '" + pdf.string() + "' '" +
                                      fixtures.string() + "'")
                .status,
            0);
  const std::vector<std::uint8_t> bytes = read_all(pdf);
  const auto xlsx = run_export(bytes, ExportJob{ExportFormat::Excel, "longa.pdf", std::nullopt});
  ASSERT_TRUE(xlsx) << line_of(xlsx);
  EXPECT_EQ(xlsx->incomplete_pages, std::vector<std::uint32_t>{0});
  std::ofstream(dir / "out.xlsx", std::ios::binary)
      .write(reinterpret_cast<const char*>(xlsx->bytes.data()), static_cast<std::streamsize>(xlsx->bytes.size()));
  const std::string strings = base_testing::run_command("unzip -p '" + (dir / "out.xlsx").string() + "' xl/sharedStrings.xml").output;
  EXPECT_NE(strings.find("Inicio"), std::string::npos);
  EXPECT_EQ(strings.find("FIMDALINHA"), std::string::npos);
  const auto md = run_export(bytes, ExportJob{ExportFormat::Markdown, "longa.pdf", std::nullopt});
  ASSERT_TRUE(md) << line_of(md);
  EXPECT_TRUE(md->incomplete_pages.empty());
  EXPECT_NE(std::string(md->bytes.begin(), md->bytes.end()).find("FIMDALINHA"), std::string::npos);
}

// The numbers N of the lines "Linha numero N" in the text, in order.
std::vector<int> line_numbers(const std::string& text) {
  std::vector<int> out;
  const std::string mark = "Linha numero ";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    out.push_back(std::atoi(text.c_str() + at + mark.size()));
  }
  return out;
}

// A page whose Flate content is cut off halfway, or is no Flate data at all,
// or that draws a form cut off halfway, gives what can be read of it, as
// pdftotext reads it, and the export names the page instead of answering as
// whole: in the documents and in the workbook. The same content whole is
// exported whole and nothing is named, also beside a form of no bytes, and
// in streams that end after a flush without their last block (as Acrobat
// writes some); such a stream damaged before its flush is named.
TEST(Exportar, APageWhoseContentDoesNotDecodeToItsEndIsNamed) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  const base_testing::TempDir dir;
  const fs::path script = fs::path(TOLVANESK_SOURCE_DIR) / "libs/export/tests/fixtures/damaged_content.py";
  struct Case {
    const char* mode;
    std::size_t lines;  // of page 2, as pdftotext reads them
    bool named;
  };
  for (const Case& c : {Case{"inteiro", 40, false}, Case{"vazio", 40, false}, Case{"cortado", 12, true},
                        Case{"ilegivel", 0, true}, Case{"formulario", 12, true}, Case{"sem-fim", 40, false},
                        Case{"sem-fim-danificado", 12, true}}) {
    const fs::path pdf = dir / (std::string(c.mode) + ".pdf");
    ASSERT_EQ(base_testing::run_command("/usr/bin/python3 '" + script.string() + "' '" + pdf.string() + "' " + c.mode).status, 0);
    const std::vector<int> read =
        line_numbers(base_testing::run_command("pdftotext -f 2 -l 2 '" + pdf.string() + "' - 2>/dev/null").output);
    ASSERT_EQ(read.size(), c.lines) << c.mode;
    for (const char* format : {"md", "xlsx"}) {
      const fs::path out = dir / (std::string(c.mode) + "." + format);
      const ProcessResult r = run_process(worker_path(), {"exportar", format, "--saida", out, pdf}, {});
      ASSERT_EQ(r.code(), worker_exit_ok) << c.mode << " " << format << ": " << r.err;
      EXPECT_EQ(r.out_text().find(R"("paginas_incompletas":[2]})") != std::string::npos, c.named)
          << c.mode << " " << format << ": " << r.out_text();
      const std::vector<std::uint8_t> saved = read_all(out);
      std::string text(saved.begin(), saved.end());
      if (text.starts_with("PK")) text = base_testing::run_command("unzip -p '" + out.string() + "'").output;
      EXPECT_NE(text.find("Pagina boa"), std::string::npos) << c.mode << " " << format;
      EXPECT_EQ(line_numbers(text), read) << c.mode << " " << format;
    }
  }
}

// A Word document carries at most 1000 pictures: the pages past them lose
// theirs, and the export names them, with and without a language of the
// page's choosing; a presentation carries every picture and answers whole.
TEST(Exportar, PicturesPastWhatWordCarriesNameTheirPages) {
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  const base_testing::TempDir dir;
  const fs::path pdf = dir / "fotos.pdf";
  const fs::path script = fs::path(TOLVANESK_SOURCE_DIR) / "libs/export/tests/fixtures/many_pictures.py";
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 '" + script.string() + "' '" + pdf.string() + "' 1003").status, 0);
  const auto pictures = [](const fs::path& out) {
    const std::string list = base_testing::run_command("unzip -l '" + out.string() + "'").output;
    std::size_t n = 0;
    for (std::size_t at = list.find("/media/"); at != std::string::npos; at = list.find("/media/", at + 1)) ++n;
    return n;
  };
  struct Case {
    std::vector<std::string> args;
    std::size_t pictures;
    const char* report;
  };
  const Case cases[] = {
      {{"exportar", "docx"}, 1000, R"("paginas_incompletas":[1001,1002,1003]})"},
      {{"exportar", "docx", "--idioma", "pt-BR"}, 1000, R"("paginas_incompletas":[1001,1002,1003]})"},
      {{"exportar", "pptx"}, 1003, nullptr},
  };
  for (const Case& c : cases) {
    const fs::path out = dir / ("out." + c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--saida", out.string(), pdf.string()});
    const ProcessResult r = run_process(worker_path(), args, {});
    ASSERT_EQ(r.code(), worker_exit_ok) << args.back() << ": " << r.err;
    EXPECT_EQ(pictures(out), c.pictures) << c.args.size();
    if (c.report != nullptr) {
      EXPECT_NE(r.out_text().find(c.report), std::string::npos) << r.out_text();
    } else {
      EXPECT_EQ(r.out_text().find("paginas_incompletas"), std::string::npos) << r.out_text();
    }
  }
}

// Past ten pages the note names the first ten and counts the others; the
// list holds every page.
TEST(Exportar, ALongListOfIncompletePagesIsCounted) {
  ExportedFile file;
  for (std::uint32_t p = 0; p < 12; ++p) file.incomplete_pages.push_back(p * 2);
  const nlohmann::json report = nlohmann::json::parse(export_report(file));
  EXPECT_EQ(report["paginas_incompletas"], nlohmann::json({1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}));
  EXPECT_EQ(report["avisos"][0]["texto"],
            "Parte do conteúdo das páginas 1, 3, 5, 7, 9, 11, 13, 15, 17, 19 e de mais 2 ficou de fora do arquivo "
            "exportado, por passar dos limites de leitura da exportação (formulários demais ou aninhados fundo demais, "
            "texto ou imagens grandes demais, imagens demais para um documento do Word, linhas demais para uma "
            "planilha), por estar danificado ou por trazer imagens que a exportação não sabe escrever (JPEG 2000, "
            "cores especiais).");
  file.incomplete_pages = {0, 4, 9};
  EXPECT_EQ(nlohmann::json::parse(export_report(file))["avisos"][0]["texto"],
            "Parte do conteúdo das páginas 1, 5 e 10 ficou de fora do arquivo exportado, por passar dos limites de "
            "leitura da exportação (formulários demais ou aninhados fundo demais, texto ou imagens grandes demais, "
            "imagens demais para um documento do Word, linhas demais para uma planilha), por estar danificado ou por "
            "trazer imagens que a exportação não sabe escrever (JPEG 2000, cores especiais).");
}

// The pictures of an office package, one line each in name order: width x
// height, then its first two pixels as red, green, blue and opacity, as
// Pillow reads them; the package checked whole first.
std::string package_pictures(const fs::path& dir, const std::vector<std::uint8_t>& package) {
  const fs::path file = dir / "package.zip";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  const std::string judge =
      "import sys, zipfile, io\nfrom PIL import Image\nz = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\nout = []\n"
      "for n in z.namelist():\n  if '/media/' in n:\n    im = Image.open(io.BytesIO(z.read(n))).convert('RGBA')\n"
      "    p = [im.getpixel((x, 0)) for x in (0, 1)]\n"
      "    out.append('%dx%d %s %s' % (im.size + tuple(','.join(map(str, c)) for c in p)))\n"
      "print('\\n'.join(sorted(out)))\n";
  std::ofstream(dir / "judge.py") << judge;
  const auto judged =
      base_testing::run_command("/usr/bin/python3 '" + (dir / "judge.py").string() + "' '" + file.string() + "'");
  EXPECT_EQ(judged.status, 0) << judged.output;
  return judged.output;
}

// Pictures written inline in the content (BI … ID … EI) reach every format
// that carries pictures, as viewers draw them: abbreviated keys, filters
// and colour spaces, a colour space the resources name, one inside a form.
// They were left out, and the export answered whole; one whose data is cut
// short names its page.
TEST(Exportar, PicturesWrittenInlineAreExported) {
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  const base_testing::TempDir dir;
  const auto bytes = [](std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
  };
  // Each picture a size of its own, so that the package's can be told apart.
  const std::string page =
      "BT /F1 12 Tf 72 740 Td (Inline pictures) Tj ET\n"
      "q 40 0 0 40 72 600 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID " +
      bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}) +
      " EI Q\n"
      "q 60 0 0 20 72 500 cm BI /W 3 /H 1 /CS /G /BPC 8 /F /AHx ID 0080FF> EI Q\n"
      "q 80 0 0 20 72 400 cm BI /W 4 /H 1 /CS [/I /RGB 1 <0000FF00FF00>] /BPC 8 ID " + bytes({0, 1, 0, 1}) +
      " EI Q\n"
      "q 100 0 0 20 72 300 cm BI /W 5 /H 1 /CS /Duas /BPC 8 ID " + bytes({0, 1, 1, 0, 0}) + " EI Q\n"
      "q 1 0 0 1 72 200 cm /Fm Do Q\n";
  const std::string form = "q 120 0 0 20 0 0 cm BI /W 6 /H 1 /CS /G /BPC 8 ID " + bytes({64, 192, 64, 192, 64, 192}) +
                           " EI Q";
  const std::string cut = "BT /F1 12 Tf 72 740 Td (Cut picture) Tj ET\n"
                          "q 100 0 0 100 72 500 cm BI /W 50 /H 50 /CS /RGB /BPC 8 /F /AHx ID 00FF00> EI Q";
  const auto stream = [](const std::string& extra, const std::string& data) {
    return "<< " + extra + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::string resources = "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm 6 0 R >> "
                                "/ColorSpace << /Duas [/Indexed /DeviceRGB 1 <FFFF0000FFFF>] >> >>";
  const std::string pdf = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 4 0 R >>", stream("", page),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50] /Resources << >> ", form),
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 8 0 R >>", stream("", cut)});
  const std::vector<std::uint8_t> input(pdf.begin(), pdf.end());
  const std::string one_page = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 4 0 R >>", stream("", page),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       stream("/Type /XObject /Subtype /Form /BBox [0 0 200 50] /Resources << >> ", form)});
  const std::vector<std::string> pictures = {"2x2 255,0,0,255 0,255,0,255", "3x1 0,0,0,255 128,128,128,255",
                                             "4x1 0,0,255,255 0,255,0,255", "5x1 255,255,0,255 0,255,255,255",
                                             "6x1 64,64,64,255 192,192,192,255"};
  for (const ExportFormat format : {ExportFormat::Word, ExportFormat::PowerPoint}) {
    const std::string what(export_format_info(format).extension);
    const auto whole = run_export(std::vector<std::uint8_t>(one_page.begin(), one_page.end()),
                                  ExportJob{format, "embutidas.pdf", std::nullopt});
    ASSERT_TRUE(whole) << what << ": " << line_of(whole);
    EXPECT_TRUE(whole->incomplete_pages.empty()) << what;
    std::string listed;
    for (const std::string& p : pictures) listed += p + "\n";
    EXPECT_EQ(package_pictures(dir.path(), whole->bytes), listed) << what;
  }
  const auto html = run_export(std::vector<std::uint8_t>(one_page.begin(), one_page.end()),
                               ExportJob{ExportFormat::Html, "embutidas.pdf", std::nullopt});
  ASSERT_TRUE(html) << line_of(html);
  const std::string page_text(html->bytes.begin(), html->bytes.end());
  std::size_t images = 0;
  for (std::size_t at = page_text.find("<img "); at != std::string::npos; at = page_text.find("<img ", at + 1)) ++images;
  EXPECT_EQ(images, pictures.size());

  // The picture whose data stops short of its size is named.
  const auto short_one = run_export(input, ExportJob{ExportFormat::Word, "embutidas.pdf", std::nullopt});
  ASSERT_TRUE(short_one) << line_of(short_one);
  EXPECT_EQ(short_one->incomplete_pages, std::vector<std::uint32_t>{1});
}

// A stencil mask paints the fill colour in force where its samples say, and
// leaves the rest of its square clear, as viewers draw it: the export wrote
// its painted pixels white on black, the page's black text on white turned
// to white on black. One object drawn in two colours (the second in a form)
// gives two pictures; an inline stencil with Decode [1 0] paints its ones.
TEST(Exportar, AStencilMaskIsExportedInTheColourItPaints) {
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  const base_testing::TempDir dir;
  const std::string mask = std::string(1, '\x5F') + std::string(1, '\xAF');  // 0101 1111 / 1010 1111
  const std::string page = "BT /F1 12 Tf 72 740 Td (Stencils) Tj ET\n"
                           "q 0 0 1 rg 40 0 0 20 72 600 cm /Sten Do Q\n"
                           "q 0.2 g q 1 0 0 rg Q 1 0 0 1 72 500 cm /Fm Do Q\n"
                           "q 0 1 1 0 k 60 0 0 20 72 400 cm BI /W 6 /H 1 /IM true /D [1 0] ID " +
                           std::string(1, '\x40') + " EI Q\n";
  const std::string form = "40 0 0 20 0 0 cm /Sten Do";
  const auto stream = [](const std::string& extra, const std::string& data) {
    return "<< " + extra + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::string pdf = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
       "/XObject << /Sten 6 0 R /Fm 7 0 R >> >> /Contents 4 0 R >>",
       stream("", page), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       stream("/Type /XObject /Subtype /Image /Width 4 /Height 2 /ImageMask true ", mask),
       stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50] /Resources << /XObject << /Sten 6 0 R >> >> ", form)});
  const std::vector<std::uint8_t> input(pdf.begin(), pdf.end());
  // A 0 sample paints (a 1 with Decode [1 0]); grey 0.2 is 51.
  const std::string expected = "4x2 0,0,255,255 0,0,255,0\n"
                               "4x2 51,51,51,255 51,51,51,0\n"
                               "6x1 255,0,0,0 255,0,0,255\n";
  for (const ExportFormat format : {ExportFormat::Word, ExportFormat::PowerPoint}) {
    const auto exported = run_export(input, ExportJob{format, "mascaras.pdf", std::nullopt});
    ASSERT_TRUE(exported) << line_of(exported);
    EXPECT_TRUE(exported->incomplete_pages.empty());
    EXPECT_EQ(package_pictures(dir.path(), exported->bytes), expected) << export_format_info(format).extension;
  }
}

// A stamp written with only its name (no appearance of its own) shows its
// caption where viewers and the editor's pages draw it; every format keeps
// the caption. It was left out, and the export answered whole.
TEST(Exportar, AStampWrittenWithItsNameAloneKeepsItsCaption) {
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  const base_testing::TempDir dir;
  const std::string content = "BT /F1 12 Tf 72 740 Td (Stamped page) Tj ET";
  const std::string pdf = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
       "/Contents 4 0 R /Annots [6 0 R 7 0 R] >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Annot /Subtype /Stamp /Name /Approved /Rect [300 600 500 660] /F 4 >>",
       "<< /Type /Annot /Subtype /Stamp /Name /Confidential /Rect [300 500 500 560] /F 4 >>"});
  const std::vector<std::uint8_t> input(pdf.begin(), pdf.end());
  for (const ExportFormat format : {ExportFormat::Word, ExportFormat::PowerPoint, ExportFormat::Html,
                                    ExportFormat::Rtf, ExportFormat::Markdown, ExportFormat::Excel}) {
    const std::string what(export_format_info(format).extension);
    const auto exported = run_export(input, ExportJob{format, "carimbo.pdf", std::nullopt});
    ASSERT_TRUE(exported) << what << ": " << line_of(exported);
    EXPECT_TRUE(exported->incomplete_pages.empty()) << what;
    std::string text(exported->bytes.begin(), exported->bytes.end());
    if (text.starts_with("PK")) {
      const fs::path out = dir / ("out." + what);
      std::ofstream(out, std::ios::binary) << text;
      text = base_testing::run_command("unzip -p '" + out.string() + "'").output;
    }
    for (const char* caption : {"Stamped page", "APPROVED", "CONFIDENTIAL"}) {
      EXPECT_NE(text.find(caption), std::string::npos) << what << ": " << caption;
    }
  }
}

// A picture that its clip, or the page's visible box, leaves nothing of is
// not drawn, and no export holds it, as none holds clipped text: a picture
// clipped away and one past the crop box were in every package. A picture
// its clip cuts in part is exported as the part the page shows, where the
// whole picture was, its hidden half with it.
TEST(Exportar, APictureThePageDoesNotShowIsNotExported) {
  TOLVANESK_REQUIRE_PROGRAM("unzip");
  TOLVANESK_REQUIRE_PROGRAM("/usr/bin/python3");
  const base_testing::TempDir dir;
  const std::string content = "BT /F1 12 Tf 72 740 Td (Pictures and clips) Tj ET\n"
                              "q 72 500 100 150 re W n 200 0 0 150 72 500 cm /Im Do Q\n"
                              "q 300 100 50 50 re W n 100 0 0 75 72 100 cm /Im Do Q\n"
                              "q 100 0 0 75 700 300 cm /Im Do Q\n";
  const std::string pdf = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 800 792] /CropBox [0 0 612 792] "
       "/Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >> /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Length 4 >>\nstream\n\x10\x10\xf0\xf0\nendstream"});
  const std::vector<std::uint8_t> input(pdf.begin(), pdf.end());
  for (const ExportFormat format : {ExportFormat::Word, ExportFormat::PowerPoint, ExportFormat::Html}) {
    const std::string what(export_format_info(format).extension);
    const auto exported = run_export(input, ExportJob{format, "recortes.pdf", std::nullopt});
    ASSERT_TRUE(exported) << what << ": " << line_of(exported);
    EXPECT_TRUE(exported->incomplete_pages.empty()) << what;
    std::string listing(exported->bytes.begin(), exported->bytes.end());
    if (format != ExportFormat::Html) {
      const fs::path out = dir / ("out." + what);
      std::ofstream(out, std::ios::binary) << listing;
      listing = base_testing::run_command("unzip -l '" + out.string() + "'").output;
    }
    const std::string mark = format == ExportFormat::Html ? "<img " : "/media/";
    std::size_t n = 0;
    for (std::size_t at = listing.find(mark); at != std::string::npos; at = listing.find(mark, at + 1)) ++n;
    EXPECT_EQ(n, 1u) << what << ": " << listing;
    // The left half of the picture, dark, without its light right half.
    if (format != ExportFormat::Html) {
      EXPECT_EQ(package_pictures(dir.path(), exported->bytes), "2x1 16,16,16,255 16,16,16,255\n") << what;
    }
  }
}

}  // namespace

namespace {

// A one-page PDF drawing `content`, with Helvetica as /F1 and a grey picture
// of 8 × 8 as /Im.
std::vector<std::uint8_t> picture_page_pdf(const std::string& content) {
  const std::string grey(64, '\xa0');
  const std::string pdf = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
       "/Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >> /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8 "
       "/Length 64 >>\nstream\n" + grey + "\nendstream"});
  return {pdf.begin(), pdf.end()};
}

}  // namespace

// A scanned page (a picture and no text) gives nothing to the formats that
// carry text alone (Markdown, RTF, the workbook): their answer names the page instead of passing an empty
// file as whole, and the formats that carry pictures answer as before. A
// scan with recognised words, a picture the page does not show, or a page
// without a picture, is not named.
TEST(Exportar, APageThatIsOnlyAPictureIsNamedByTheTextFormats) {
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const base_testing::TempDir dir;
  const std::string scan = "q 468 0 0 600 72 100 cm /Im Do Q\n";
  const std::string note =
      "Nada da página 1 está no arquivo exportado: ela é só imagem (uma digitalização sem texto reconhecido), e "
      "este formato leva só o texto. Use \"Digitalizar e OCR\" antes de exportar, ou exporte para o Word, o "
      "PowerPoint ou o HTML, que levam as imagens.";
  struct Case {
    const char* what;
    std::string content;
    bool named;  // by Markdown, RTF and the workbook
  };
  const Case cases[] = {
      {"scan", scan, true},
      {"recognised words", scan + "BT 3 Tr /F1 20 Tf 100 500 Td (Palavras lidas) Tj ET", false},
      {"picture clipped away", "q 0 0 1 1 re W n 468 0 0 600 72 100 cm /Im Do Q", false},
      {"no picture", "0 0 1 rg 72 100 468 600 re f", false},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> pdf = picture_page_pdf(c.content);
    const fs::path in = dir / "pagina.pdf";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), std::streamsize(pdf.size()));
    // What a reader finds on the page: a picture, and words only when some were recognised.
    const std::string images = base_testing::run_command("pdfimages -list '" + in.string() + "' 2>&1").output;
    EXPECT_EQ(images.find("1     0 image") != std::string::npos, c.content.find("/Im") != std::string::npos)
        << c.what << ": " << images;
    const std::string text = base_testing::run_command("pdftotext '" + in.string() + "' - 2>&1").output;
    EXPECT_EQ(text.find("Palavras lidas") != std::string::npos, c.content.find("Palavras") != std::string::npos)
        << c.what;
    for (const ExportFormat format : {ExportFormat::Markdown, ExportFormat::Rtf, ExportFormat::Excel}) {
      const std::string what = std::string(c.what) + " " + std::string(export_format_info(format).extension);
      const auto exported = run_export(pdf, ExportJob{format, "digitalizado.pdf", std::nullopt});
      ASSERT_TRUE(exported) << what << ": " << line_of(exported);
      const std::string report = export_report(*exported);
      if (c.named) {
        EXPECT_EQ(report, nlohmann::json({{"avisos", {{{"texto", note}}}}, {"paginas_so_imagem", {1}}}).dump())
            << what;
      } else {
        EXPECT_EQ(report, "{}") << what;
      }
    }
    // Word carries the picture, and has nothing to name.
    const auto docx = run_export(pdf, ExportJob{ExportFormat::Word, "digitalizado.pdf", std::nullopt});
    ASSERT_TRUE(docx) << c.what << ": " << line_of(docx);
    EXPECT_EQ(export_report(*docx), "{}") << c.what;
  }
  // The command line tells it after the saved file.
  const std::vector<std::uint8_t> pdf = picture_page_pdf(scan);
  const fs::path in = dir / "scan.pdf";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), std::streamsize(pdf.size()));
  const ProcessResult r = run_process(worker_path(), {"exportar", "md", "--saida", dir / "scan.md", in}, {});
  ASSERT_EQ(r.code(), worker_exit_ok) << r.err;
  EXPECT_NE(r.out_text().find(R"("paginas_so_imagem":[1]})"), std::string::npos) << r.out_text();
}

// A page whose text is drawn in a composite font without a ToUnicode map
// (the codes are glyph numbers, and nothing says which letters they are)
// gives no text to any format: every answer names the page instead of
// passing the empty file as whole. With its map the text comes back, and
// nothing is named.
TEST(Exportar, APageWhoseTextCannotBeReadIsNamed) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE(base_testing::run_command("/usr/bin/python3 -c 'import fitz, pikepdf'").status == 0,
                    "python3-fitz, python3-pikepdf");
  const base_testing::TempDir dir;
  const std::string script =
      "import sys, fitz, pikepdf\n"
      "doc = fitz.open()\n"
      "page = doc.new_page(width=612, height=792)\n"
      "page.insert_text((72, 100), 'Texto de fonte sem mapa', fontsize=14, fontname='dv',\n"
      "                 fontfile='/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')\n"
      "doc.save(sys.argv[1])\n"
      "pdf = pikepdf.open(sys.argv[1])\n"
      "for name, font in pdf.pages[0].Resources.Font.items():\n"
      "    del font['/ToUnicode']\n"
      "pdf.save(sys.argv[2])\n";
  const fs::path mapped = dir / "com-mapa.pdf";
  const fs::path unmapped = dir / "sem-mapa.pdf";
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 -c " + base_testing::shell_quote(script) + " '" +
                                      mapped.string() + "' '" + unmapped.string() + "'")
                .status,
            0);
  const std::string note =
      "O texto da página 1 não está no arquivo exportado: o PDF não diz que letras a fonte desse texto desenha "
      "(falta o mapa de caracteres dela). Use \"Digitalizar e OCR\" para reconhecer o texto como ele aparece na "
      "página.";
  for (const auto& [pdf, named] : {std::pair{unmapped, true}, std::pair{mapped, false}}) {
    // pdftotext reads the words only through the map.
    const std::string read = base_testing::run_command("pdftotext '" + pdf.string() + "' - 2>&1").output;
    EXPECT_EQ(read.find("Texto de fonte sem mapa") == std::string::npos, named) << read;
    const std::vector<std::uint8_t> bytes = read_all(pdf);
    for (const ExportFormat format : {ExportFormat::Word, ExportFormat::PowerPoint, ExportFormat::Html,
                                      ExportFormat::Rtf, ExportFormat::Markdown, ExportFormat::Excel}) {
      for (const std::optional<std::string>& language : {std::optional<std::string>(), std::optional<std::string>("pt-BR")}) {
        const std::string what =
            pdf.filename().string() + " " + std::string(export_format_info(format).extension) + " " + language.value_or("-");
        const auto exported = run_export(bytes, ExportJob{format, "fonte.pdf", language});
        ASSERT_TRUE(exported) << what << ": " << line_of(exported);
        if (named) {
          EXPECT_EQ(export_report(*exported),
                    nlohmann::json({{"avisos", {{{"texto", note}}}}, {"paginas_sem_texto_legivel", {1}}}).dump())
              << what;
        } else {
          EXPECT_EQ(export_report(*exported), "{}") << what;
        }
      }
    }
  }
}
