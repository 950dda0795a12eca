// Every operation driven through the worker with the inputs it takes: an
// output or a coded error, never a crash.
#include "tolvanesk-motor/worker.hpp"

#include "worker_process.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <base_testing/temp_dir.hpp>

#include <filesystem>
#include <fstream>

namespace {

using namespace tolvanesk::motor;
namespace fs = std::filesystem;

// The bytes are the view's own length, with no terminating zero added. A char above 0x7F keeps its
// bit pattern, so "\xE4" becomes 228.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A path that can't be opened gives an empty vector rather than an error, so callers check for
// emptiness before they rely on the content.
std::vector<std::uint8_t> corpus_file(const std::string& rel) {
  std::ifstream in(std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + rel, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// One request's outcome, split by ask(). Either report is set, with pdf holding whatever followed
// it, or report is empty and refusal holds the text of standard output.
struct Answer {
  ProcessResult process;
  std::optional<nlohmann::json> report;
  // Empty when the answer ends with its report.
  std::vector<std::uint8_t> pdf;
  std::string refusal;
};

// Sends one request over the worker's standard input and splits the answer. The request is an
// encoded header with the operation, the options and one size per file, followed by the file
// bodies back to back. Sizes and bodies are taken from the same list in the same order, since only
// the sizes tell where one body ends and the next begins.
Answer ask(std::string_view op, std::string_view options, const std::vector<std::vector<std::uint8_t>>& files) {
  std::vector<std::uint64_t> sizes;
  for (const auto& f : files) sizes.push_back(f.size());
  std::vector<std::uint8_t> in = encode_worker_request(op, options, sizes).value();
  for (const auto& f : files) in.insert(in.end(), f.begin(), f.end());
  // With no arguments the worker takes its request from standard input; the command line form
  // starts with "run".
  Answer a{run_process(worker_path(), {}, in), std::nullopt, {}, {}};
  const auto& out = a.process.out;
  // Output shorter than the length prefix can't be split, so it goes to refusal even with a
  // successful exit code, and the tests that want a report then fail with that text at hand.
  if (a.process.code() == worker_exit_ok && out.size() >= 4) {
    // The report's length comes first, low byte first: a 15-byte report such as {"office":true} is
    // announced as 0F 00 00 00. The top byte is widened to unsigned before the shift, because as a
    // plain int a value of 128 or more would run into the sign bit.
    const std::uint32_t n = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
    a.report = nlohmann::json::parse(std::string(out.begin() + 4, out.begin() + 4 + n));
    a.pdf.assign(out.begin() + 4 + n, out.end());
  } else {
    a.refusal = a.process.out_text();
  }
  return a;
}

class WorkerOperations : public testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so a missing corpus shows up as such
  // and not as a row of odd refusals.
  void SetUp() override {
    pdf_ = corpus_file("pypdf/001-trivial/minimal-document.pdf");
    pdf4_ = corpus_file("pypdf/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
    ASSERT_FALSE(pdf_.empty());
    ASSERT_FALSE(pdf4_.empty());
  }
  // pdf_ has one page and pdf4_ has four; the expected page counts and out-of-range messages below
  // depend on that.
  std::vector<std::uint8_t> pdf_, pdf4_;
};

// The first word of every refusal is one of the thirteen codes.
bool coded(const std::string& line) {
  // The separator is part of the match: "nada: nenhum campo" passes, while a bare "nada" or a
  // longer word that starts with a code does not.
  static constexpr std::string_view codes[] = {"nao-e-pdf", "grande-demais", "senha",  "nao-permitido", "ilegivel",
                                               "falhou",    "opcoes",        "edicao", "assinado",      "nada",
                                               "formato",   "sem-libreoffice", "so-no-app"};
  for (std::string_view c : codes) {
    if (line.starts_with(std::string(c) + ": ")) return true;
  }
  return false;
}

TEST_F(WorkerOperations, EveryOperationAnswersOrRefusesWithACode) {
  // 4 by 4 pixels at four bytes each, 64 bytes in all, to agree with the largura and altura of 4
  // in the rows that send it.
  const std::vector<std::uint8_t> raster(4 * 4 * 4, 255);
  const std::vector<std::uint8_t> catalogue = bytes(R"({"fontes":[{"chave":"k","familia":"F"}]})");
  struct Case {
    std::string_view op, options;
    std::vector<std::vector<std::uint8_t>> files;
    // Left empty where the outcome is not pinned down; the row then passes with any report or any
    // coded refusal.
    std::string_view expect;  // the report, or the refusal line
  };
  const std::string na = "edicao: o motor recusou a mudança: ";
  // Kept in a named string because expect is only a view: a concatenation written inside the table
  // would be destroyed once the table is built, leaving the view dangling.
  const std::string no_links = na + "there are no links to remove";
  const Case cases[] = {
      {"marcas", R"({"cabecalho":["{pagina}"]})", {pdf_}, ""},
      {"tirar-marcas", "", {pdf4_}, R"({"tiradas":[]})"},
      {"oculto", "", {pdf_}, ""},
      {"sanitizar", "", {pdf_}, ""},
      {"localizar", R"({"termos":["a"]})", {pdf_}, ""},
      {"tarjar", R"({"paginas_inteiras":[1]})", {pdf_}, ""},
      {"auditar", "", {pdf_}, R"({"achados":[],"total":0})"},
      {"juntar", "", {pdf_, pdf4_}, R"({"arquivos":2,"campos_renomeados":[],"paginas":5})"},
      {"inverter", "", {pdf4_}, ""},
      {"substituir", R"({"paginas":[1]})", {pdf4_, pdf_}, ""},
      {"rotulos", "", {pdf4_}, ""},
      {"caixa", R"({"margens":[1,1,1,1]})", {pdf4_}, ""},
      {"criar", R"({"nome":"a.pdf"})", {pdf4_}, R"({"paginas":4,"tipo":"pdf"})"},
      {"recursos", "", {}, R"({"office":true})"},
      {"blocos-de-texto", R"({"pagina":1})", {pdf_}, ""},
      {"editar-texto", R"({"pagina":1,"bloco":0,"texto":"x"})", {pdf_}, ""},
      {"fonte-do-documento", R"({"largura":4,"altura":4,"linhas":[]})", {raster}, ""},
      {"ler-area",
       R"({"largura":4,"altura":4,"escala":1,"caixa":[0,0,4,4]})",
       {raster, catalogue},
       ""},
      {"aplicar-texto", R"({"lido":{"papel":[255,255,255]}})", {bytes("")}, ""},
      {"reconhecer-fontes", R"({"assinaturas":[]})", {catalogue}, ""},
      {"preencher-formulario", R"({"campos":[]})", {pdf_}, "nada: nenhum campo para preencher"},
      {"assinaturas", "", {pdf_}, R"({"assinaturas":[],"total":0})"},
      {"converter-pdfa", R"({"nivel":"9z"})", {pdf_}, "opcoes: nivel: 1b, 2b, 2u ou 3b"},
      {"verificar-pdfa",
       R"({"nivel":"1b"})",
       {pdf_},
       "edicao: o motor recusou a mudança: PDF/A-1b is not available in this build"},
      {"extrair-paginas", R"({"paginas":[2,4]})", {pdf4_}, ""},
      {"dividir-pdf",
       R"({"modo":"a-cada","aCada":1})",
       {pdf_},
       "nada: o documento tem 1 página: com 1 por parte ele fica inteiro"},
      {"proteger-com-senha",
       R"({"senha":"abre"})",
       {pdf_},
       R"({"nivel":"aes-256","pedeSenha":true})"},
      {"tirar-senha", "", {pdf_}, "nada: o PDF não está protegido por senha"},
      {"compactar", "", {pdf4_}, ""},
      {"links", "", {pdf_}, R"({"links":[]})"},
      {"editar-links", R"({"acoes":[{"tipo":"remover-todos"}]})", {pdf_}, no_links},
      {"achatar", "", {pdf_}, "nada: não há comentários nem campos visíveis para achatar"},
      {"corrigir-linhas-finas", "", {pdf_}, ""},
      {"acessibilidade", "", {pdf_}, ""},
      {"marcar-acessibilidade", R"({"acoes":[{"tipo":"automatico"}]})", {pdf4_}, ""},
      {"preparar-formulario",
       R"({"acoes":[{"tipo":"ordem-de-calculo"}]})",
       {pdf_},
       "opcoes: acoes[0].campos: os campos calculados, na ordem do cálculo"},
      {"objetos", R"({"pagina":1})", {pdf_}, ""},
      {"editar-objetos",
       R"({"acoes":[{"tipo":"adicionar-texto","pagina":1,"retangulo":[72,72,200,100],"texto":"a"}]})",
       {pdf_},
       ""},
      {"converter-cores", R"({"para":"cmyk"})", {pdf4_}, ""},
      {"comentarios", "", {pdf_}, R"({"comentarios":[]})"},
      {"editar-comentarios",
       R"({"acoes":[{"tipo":"excluir","pagina":1,"indice":0}]})",
       {pdf_},
       "edicao: o motor recusou a mudança: there is no comment 1 on page 1"},
      {"importar-dados",
       R"({"nome":"outro.pdf"})",
       {pdf_, pdf_},
       "edicao: o motor recusou a mudança: nothing in the file matches this document"},
      {"direitos-de-uso", "", {pdf_, pdf_}, R"({"comDireitos":false,"restam":false})"},
  };
  // Ties the table's length to the worker's operation count, so an operation added without a row
  // here stops the build.
  static_assert(std::size(cases) == operation_count);
  for (const Case& c : cases) {
    const Answer a = ask(c.op, c.options, c.files);
    // A worker ended by a signal has not exited, and that covers both a crash and the kill at
    // run_process's deadline. The assertion is fatal, so the rows after it don't run.
    ASSERT_TRUE(a.process.exited()) << c.op << " died: " << a.process.err;
    if (a.report) {
      EXPECT_EQ(a.process.code(), worker_exit_ok);
      if (!c.expect.empty()) {
        // Compared as parsed JSON, so key order and spacing don't matter. For juntar the expected
        // 5 pages are the one of pdf_ plus the four of pdf4_.
        EXPECT_EQ(*a.report, nlohmann::json::parse(c.expect)) << c.op;
      }
    } else {
      EXPECT_EQ(a.process.code(), worker_exit_refused) << c.op;
      EXPECT_TRUE(coded(a.refusal)) << c.op << ": " << a.refusal;
      if (!c.expect.empty()) {
        // Unlike a report, a refusal is compared as text, byte for byte, with no newline at its
        // end.
        EXPECT_EQ(a.refusal, c.expect) << c.op;
      }
    }
  }
}

TEST_F(WorkerOperations, NotBuiltOperationsNameWhatIsMissingAfterTheirOptionChecks) {
  struct Case {
    std::string_view op, options;
    std::vector<std::vector<std::uint8_t>> files;
    // An owning string, not a view, since one row builds its line by concatenation inside the
    // table.
    std::string line;
  };
  const std::string refused = "edicao: o motor recusou a mudança: ";
  // Most rows break one condition and expect the sentence that names it. In substituir with
  // paginas [1,2], two pages are to be replaced but pdf_ supplies one, so the line quotes both
  // counts. In juntar the range "1-2" falls on the first file, which has one page, so page 2 is
  // out of range there.
  const Case cases[] = {
      {"marcas", R"({"cabecalho":["a"],"fonte":"Arial"})", {pdf_}, "opcoes: fonte: \"Arial\" (Helvetica, Times ou Courier)"},
      {"marcas", "", {pdf_}, "nada: nada para pôr: escreva um cabeçalho, um rodapé, uma marca d'água ou escolha um fundo"},
      {"sanitizar", R"({"categorias":[]})", {pdf_}, "opcoes: categorias: nenhuma"},
      {"sanitizar", R"({"categorias":["Metadata"]})", {pdf_}, "opcoes: categorias: \"Metadata\" não existe"},
      {"sanitizar", R"({"categorias":["metadata",3]})", {pdf_}, "opcoes: categorias: 3 não existe"},
      {"sanitizar", R"({"categorias":["attachments"]})", {pdf_}, "nada: as categorias escolhidas não têm nada neste PDF"},
      {"localizar", "", {pdf_}, "opcoes: escolha um padrão ou escreva um termo"},
      {"localizar", R"({"padroes":["cpf"],"paginas":[2]})", {pdf_}, "opcoes: paginas: a página 2 não existe (o documento tem 1)"},
      {"tarjar", "", {pdf_}, "nada: nada para tarjar: nenhuma ocorrência, página ou área"},
      {"tarjar", R"({"areas":[{"pagina":2,"retangulo":[0,0,1,1]}]})", {pdf_},
       "opcoes: areas: {\"pagina\":2,\"retangulo\":[0,0,1,1]} sem uma página que exista"},
      {"tarjar", R"({"areas":[{"pagina":1,"retangulo":[0,0,1]}]})", {pdf_},
       "opcoes: areas: {\"pagina\":1,\"retangulo\":[0,0,1]} sem um retângulo [x0, y0, x1, y1]"},
      {"juntar", R"({"intervalos":["1-2"]})", {pdf_, pdf4_}, refused + "documento-1.pdf: page 2 is out of range (1\u20131)"},
      {"inverter", "", {pdf_}, "nada: uma página só não tem ordem para inverter"},
      {"substituir", "", {pdf4_, pdf_}, "opcoes: paginas: diga quais páginas trocar"},
      {"substituir", R"({"paginas":[1,2]})", {pdf4_, pdf_}, "opcoes: são 2 páginas para trocar e 1 do outro PDF (que tem 1)"},
      {"rotulos", R"({"de":4,"ate":2})", {pdf4_}, "opcoes: a última página vem antes da primeira"},
      {"caixa", R"({"margens":[0,0,0,0]})", {pdf4_}, "nada: as quatro margens estão em zero: não há o que cortar"},
      {"criar", R"({"nome":"notas.dat"})", {bytes("texto")}, "formato: notas.dat: este tipo de arquivo não vira PDF"},
      {"criar", R"({"nome":"notas.txt"})", {bytes("texto \xE4\xB8\xAD")},
       "ilegivel: não deu para ler o PDF: notas.txt: neither Helvetica nor the bundled Inter face can draw \"\xE4\xB8\xAD\" "
       "(U+4E2D) in the text (line 1); only Latin, Greek and Cyrillic letters can be written there for now"},
      {"blocos-de-texto", R"({"pagina":2})", {pdf_}, "opcoes: pagina: a página 2 não existe (o documento tem 1)"},
      {"editar-texto", R"({"pagina":"1"})", {pdf_}, "opcoes: pagina: falta o número da página"},
  };
  for (const Case& c : cases) {
    const Answer a = ask(c.op, c.options, c.files);
    // If the worker accepts the input, refusal stays empty and differs from the expected line, so
    // an unexpected success fails here too. The options are printed because several rows share an
    // operation.
    EXPECT_EQ(a.refusal, c.line) << c.op << " " << c.options;
  }
}

TEST_F(WorkerOperations, PdfAnswersAndSignedFiles) {
  // tirar-marcas on a file without marks writes it anew, as an update after
  // the bytes sent; qpdf reads it.
  const Answer a = ask("tirar-marcas", "", {pdf4_});
  ASSERT_TRUE(a.report);
  // Fatal on purpose: the comparison below reads as many bytes from the answer as pdf4_ holds, and
  // would run past the end of a shorter one.
  ASSERT_GT(a.pdf.size(), pdf4_.size());
  // The whole input must stand unchanged at the front of the answer, with the new material after
  // it.
  EXPECT_TRUE(std::equal(pdf4_.begin(), pdf4_.end(), a.pdf.begin()));
  const base_testing::TempDir tmp("motor-out");
  const fs::path out = tmp.file("out.pdf");
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // qpdf opens the file.
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(a.pdf.data()), static_cast<std::streamsize>(a.pdf.size()));
  // run_process does no PATH search, hence the full path to timeout, which then looks up qpdf
  // itself. Its 60 seconds end a stuck check before run_process's own limit of 120.
  const ProcessResult check = run_process("/usr/bin/timeout", {"60", "qpdf", "--check", out.string()}, {});
  EXPECT_EQ(check.code(), 0) << check.out_text();
  // The same through the command line with --saida.
  const fs::path in = tmp.file("in.pdf");
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(pdf4_.data()), static_cast<std::streamsize>(pdf4_.size()));
  const fs::path saved = tmp.file("saved.pdf");
  const ProcessResult cli = run_process(worker_path(), {"run", "criar", "--saida", saved.string(), in.string()}, {});
  EXPECT_EQ(cli.code(), 0) << cli.err;
  // On the command line the report is a line of text without the length prefix, and the document
  // goes to the file named after --saida.
  EXPECT_EQ(cli.out_text(), "{\"paginas\":4,\"tipo\":\"pdf\"}\n");
  std::ifstream saved_in(saved, std::ios::binary);
  EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(saved_in), {}), pdf4_);  // passed through unchanged
  // A signed file without marks comes back as it was sent, so nothing is
  // removed.
  const auto signed_pdf = corpus_file("qpdf/qpdf/qtest/qpdf/digitally-signed.pdf");
  EXPECT_EQ(ask("tirar-marcas", "", {signed_pdf}).refusal,
            "nada: este PDF não tem cabeçalho, rodapé, marca d'água ou fundo marcados");
  // Password and unreadable files.
  const auto locked = corpus_file("pypdf/005-libreoffice-writer-password/libreoffice-writer-password.pdf");
  EXPECT_EQ(ask("oculto", "", {locked}).refusal, "senha: o PDF está protegido por senha");
  // Only the start of the line is fixed; what follows it is left open.
  EXPECT_TRUE(ask("oculto", "", {bytes("%PDF-1.4 garbage")}).refusal.starts_with("ilegivel: não deu para ler o PDF: "));
  // A locked file among several is reported under edicao, not senha, and by its place in the
  // request: it is the second file, so documento-2.pdf.
  EXPECT_EQ(ask("juntar", "", {pdf_, locked}).refusal,
            "edicao: o motor recusou a mudança: couldn't use documento-2.pdf: it is password-protected");
}

}  // namespace

namespace {

// A one-page file showing `text` in Helvetica.
std::vector<std::uint8_t> page_showing(const std::string& text) {
  // The text goes unescaped into a PDF literal string, so it must not hold a backslash or an
  // unbalanced parenthesis.
  const std::string content = "BT /F1 12 Tf 72 700 Td (" + text + ") Tj ET";
  // The references inside the entries count them from 1 in list order, so moving one means
  // renumbering them. /Length has to be the exact size of the content: for "sem documento" that is
  // 24 bytes before the text, 13 of text and 7 after it, 44 in all.
  const std::string out = varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  return {out.begin(), out.end()};
}

TEST_F(WorkerOperations, LocalizarFindsACpfInThePageText) {
  // The number's check digits hold: the weighted sums are 210 and 255, which leave 1 and 2 modulo
  // 11 and so give 0 and 9. Keep them consistent if the number is changed.
  const Answer a = ask("localizar", R"({"padroes":["cpf"]})", {page_showing("CPF do titular: 123.456.789-09.")});
  ASSERT_TRUE(a.report) << a.refusal;
  // Searches the serialized report, so the test doesn't depend on which field carries the match.
  EXPECT_NE(a.report->dump().find("123.456.789-09"), std::string::npos) << a.report->dump();
  // The counterpart without a number: finding nothing is still answered with a report, not refused
  // as nada.
  const Answer none = ask("localizar", R"({"padroes":["cpf"]})", {page_showing("sem documento")});
  ASSERT_TRUE(none.report) << none.refusal;
  EXPECT_EQ(none.report->dump().find("123.456.789-09"), std::string::npos);
}

}  // namespace
