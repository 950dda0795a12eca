/*
 * Checks the start-up helpers of the shell without opening a window: the updater's address
 * override, PDF arguments, timing lines, the reader's file keys, tab state and the local server's
 * paths and content types. Most tests hand literal input to one function and compare the exact
 * text or path that comes back. The reader and tab tests instead call one object several times, so
 * each expectation there rests on the calls above it. Only the argument tests write files, and the
 * last test reads back the folder the program was built with.
 */
#include "tolvanesk-shell/inicio.hpp"

#include "tolvanesk-shell/aplicacao.hpp"
#include "tolvanesk-shell/estado.hpp"
#include "tolvanesk-shell/servidor_local.hpp"

#include "tolvanesk-app/arquivos_embutidos.hpp"
#include "tolvanesk-app/pacote_de_ativos.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace tolvanesk::shell;
namespace fs = std::filesystem;

// Gives a fresh configuration per call, because the function under test edits its argument in
// place. A second call therefore serves as the untouched value to compare with.
nlohmann::json atualizador() {
  return {{"endpoints", {"https://versoes.exemplo/desktop/latest/latest.json"}}, {"pubkey", ""}};
}

TEST(EnderecoDeAtualizacao, Override) {
  // The refusal does not repeat the value it refused, so one expected line serves each bad row,
  // the one with a byte that is not UTF-8 included.
  const std::string ignorada = "[tolvanesk] TOLVANESK_ATUALIZACAO_URL ignorada: só vale um endereço desta máquina\n";
  const struct {
    std::optional<std::string> valor;
    std::string linha;
    std::optional<std::string> endereco;  // nothing: unchanged
    bool http = false;
  } casos[] = {
      {std::nullopt, "", std::nullopt},
      {"http://127.0.0.2:8080/m/latest.json", "[tolvanesk] atualização: manifesto de teste em http://127.0.0.2:8080/m/latest.json\n",
       "http://127.0.0.2:8080/m/latest.json", true},
      {"  HTTPS://LOCALHOST/x  ", "[tolvanesk] atualização: manifesto de teste em https://localhost/x\n",
       "https://localhost/x", false},
      {"http://[::1]:9/a", "[tolvanesk] atualização: manifesto de teste em http://[::1]:9/a\n", "http://[::1]:9/a", true},
      {"http://127.0.0.1", "[tolvanesk] atualização: manifesto de teste em http://127.0.0.1/\n", "http://127.0.0.1/", true},
      {"http://192.168.0.5/", ignorada, std::nullopt},
      {"ftp://localhost/", ignorada, std::nullopt},
      {"localhost", ignorada, std::nullopt},
      {"", ignorada, std::nullopt},
      {"http://localhost.exemplo.com/", ignorada, std::nullopt},
      {"http://128.0.0.1/", ignorada, std::nullopt},
      {std::string("http://localhost/\xff"), ignorada, std::nullopt},
  };
  for (const auto& c : casos) {
    nlohmann::json a = atualizador();
    EXPECT_EQ(aplicar_endereco_de_atualizacao(a, c.valor), c.linha) << c.valor.value_or("(unset)");
    if (c.endereco) {
      // The list is replaced, not extended: the configured address must no longer be among those
      // asked.
      EXPECT_EQ(a["endpoints"], nlohmann::json::array({*c.endereco}));
      // The key has to be present for https too, with false. A missing key would read as null,
      // which does not equal false.
      EXPECT_EQ(a["dangerousInsecureTransportProtocol"], c.http);
    } else {
      // Comparing the whole object also proves that no insecure-transport key was added on a
      // refusal.
      EXPECT_EQ(a, atualizador());
    }
  }
}

// Works on real files, because the filter looks at the disk: a missing name and a folder with a
// PDF name must both drop out.
class Argumentos : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps two runs at the same time out of each other's folder; removing it
    // first clears what an earlier process with that number left.
    pasta = fs::temp_directory_path() / ("tvk-args-" + std::to_string(::getpid()));
    fs::remove_all(pasta);
    // Makes the parent as well, so it must come before the files: an ofstream creates no folders.
    // The folder named pasta.pdf is there to be rejected despite its extension.
    fs::create_directories(pasta / "pasta.pdf");
    for (const char* n : {"a.pdf", "b.pdf", "RELATORIO.PDF", "com espaco.pdf"}) std::ofstream(pasta / n) << "%PDF-1.4";
    std::ofstream(pasta / "texto.txt") << "x";
  }
  void TearDown() override { fs::remove_all(pasta); }
  fs::path pasta;
};

TEST_F(Argumentos, PdfList) {
  const std::string p = pasta.string();
  // Dropped here are the option, the missing file, the folder, the text file, the URL naming
  // another host, the URL without a path and the path behind a dash. The file URL with %20 is
  // decoded before the file is looked up.
  const auto r = arquivos_pdf_dos_argumentos(
      {"tolvanesk", "-v", p + "/a.pdf", p + "/b.pdf", p + "/RELATORIO.PDF", p + "/falta.pdf", p + "/pasta.pdf",
       p + "/texto.txt", "file://" + p + "/com%20espaco.pdf", "file://outro" + p + "/a.pdf", "file://", "-" + p + "/a.pdf"},
      std::nullopt);
  // The order of the arguments is kept. The extension matches in either case, but the name on disk
  // must match exactly: further down b.PDF is dropped because the file is b.pdf.
  EXPECT_EQ(r, (std::vector<fs::path>{pasta / "a.pdf", pasta / "b.pdf", pasta / "RELATORIO.PDF", pasta / "com espaco.pdf"}));
  // The program itself is never a file.
  EXPECT_TRUE(arquivos_pdf_dos_argumentos({p + "/a.pdf"}, std::nullopt).empty());
  // Relative paths of a later launch are taken from its working folder.
  EXPECT_EQ(arquivos_pdf_dos_argumentos({"tolvanesk", "a.pdf", "b.PDF"}, pasta), (std::vector<fs::path>{pasta / "a.pdf"}));
  // A file URL may name localhost as its host, unlike the host "outro" above.
  EXPECT_EQ(arquivos_pdf_dos_argumentos({"tolvanesk", "file://localhost" + p + "/b.pdf"}, std::nullopt),
            (std::vector<fs::path>{pasta / "b.pdf"}));
}

TEST(Medir, LineShape) {
  // The number is right-aligned to at least six places: 5 gets five spaces of padding, 123456
  // fills the field, and 1234567 widens the line rather than losing a digit.
  EXPECT_EQ(linha_de_medida(5, "setup"), "[medir]      5 ms  setup\n");
  EXPECT_EQ(linha_de_medida(123456, "x"), "[medir] 123456 ms  x\n");
  EXPECT_EQ(linha_de_medida(1234567, "x"), "[medir] 1234567 ms  x\n");
}

TEST(LeitorRegistry, KeysAndNames) {
  ArquivosDoLeitor r;
  const auto a = r.register_reader_file("/tmp/x/a.pdf", "editor");
  EXPECT_EQ(a.id, "a1");
  EXPECT_EQ(a.nome, "a.pdf");
  // Paths are normalised before the lookup, so the doubled slash finds the existing entry and uses
  // up no number; the next new file is a2.
  EXPECT_EQ(r.register_reader_file("/tmp/x//a.pdf", "editor").id, "a1");
  EXPECT_EQ(r.register_reader_file("/tmp/x/b.pdf", "editor").id, "a2");
  // The root has no file name, so the fallback name stands in.
  EXPECT_EQ(r.register_reader_file("/", "editor").nome, "documento.pdf");
  EXPECT_EQ(r.reader_file_by_key("a2", "editor"), fs::path("/tmp/x/b.pdf"));
  EXPECT_FALSE(r.reader_file_by_key("a9", "editor"));
  // Registering a file does not make it pending; only registrar_pendente does.
  EXPECT_FALSE(r.tomar_pendente("editor"));
  // A file already known keeps its key when it becomes pending.
  EXPECT_EQ(r.registrar_pendente("/tmp/x/b.pdf").id, "a2");
  EXPECT_EQ(r.tomar_pendente("editor")->id, "a2");
  // Taking the file empties the slot, so it is handed over once.
  EXPECT_FALSE(r.pendente());
  EXPECT_EQ(a.json(), R"({"id":"a1","nome":"a.pdf"})");
}

TEST(LeitorRegistry, AKeyAnswersOnlyTheWebviewsItWasGivenTo) {
  ArquivosDoLeitor r;
  // No webview is named here: a pending file belongs to the editor from the start.
  EXPECT_EQ(r.registrar_pendente("/tmp/x/linha.pdf").id, "a1");
  // Another webview neither reads the editor's key nor takes its pending file.
  EXPECT_FALSE(r.reader_file_by_key("a1", "painel"));
  EXPECT_FALSE(r.tomar_pendente("painel"));
  // The panel's failed attempt must leave the slot as it was, or the editor would lose its file.
  EXPECT_EQ(r.pendente(), "a1");
  EXPECT_EQ(r.tomar_pendente("editor")->nome, "linha.pdf");
  // A file the panel picks is its own; picking a file the editor holds
  // gives the panel that key too, and the editor keeps it.
  EXPECT_EQ(r.register_reader_file("/tmp/x/escolhido.pdf", "painel").id, "a2");
  EXPECT_EQ(r.reader_file_by_key("a2", "painel"), fs::path("/tmp/x/escolhido.pdf"));
  EXPECT_FALSE(r.reader_file_by_key("a2", "editor"));
  EXPECT_EQ(r.register_reader_file("/tmp/x/linha.pdf", "painel").id, "a1");
  EXPECT_TRUE(r.reader_file_by_key("a1", "painel"));
  EXPECT_TRUE(r.reader_file_by_key("a1", "editor"));
  EXPECT_FALSE(r.reader_file_by_key("a1", ""));
}

TEST(AbasState, DocumentNameAndPayload) {
  Abas abas;
  EXPECT_EQ(troca_payload(abas.estado_das_abas()), R"({"aba":"editor","documento":null,"enviado":false})");
  // A name that is blank after trimming is no change, and no state is returned.
  EXPECT_FALSE(abas.definir_documento("   "));
  auto m = abas.definir_documento("  contrato.pdf ");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->documento, "contrato.pdf");
  // The earlier call stored the trimmed name, so this is the same document and again returns
  // nothing.
  EXPECT_FALSE(abas.definir_documento("contrato.pdf"));
  EXPECT_EQ(titulo_da_janela(abas.estado_das_abas()), "contrato.pdf \u2014 Tolvanesk");
  // Marking as sent also switches the tab, from editor to assinaturas.
  abas.marcar_enviado();
  EXPECT_EQ(troca_payload(abas.estado_das_abas()), R"({"aba":"assinaturas","documento":"contrato.pdf","enviado":true})");
  ASSERT_TRUE(abas.definir_documento("outro.pdf"));
  // The sent mark belongs to one document; a new name clears it.
  EXPECT_FALSE(abas.estado_das_abas().enviado);
  // 201 characters make 402 bytes. The limit counts characters, so no two-byte letter is cut in
  // half.
  std::string longo;
  for (int i = 0; i < 201; ++i) longo += "ç";
  EXPECT_EQ(abas.definir_documento(longo)->documento->size(), 400u);  // 200 characters of 2 bytes
  ASSERT_TRUE(abas.definir_documento(std::nullopt));
  EXPECT_EQ(titulo_da_janela(abas.estado_das_abas()), "Tolvanesk");
  Abas sem;
  // With no document open there is nothing to have been sent, so the mark is not set.
  sem.marcar_enviado();
  EXPECT_FALSE(sem.estado_das_abas().enviado);
}

TEST(ServidorLocal, PathFallbacks) {
  auto pacote = *tolvanesk::app::empacotar_ativos(
      {{"/index.html", {'<', 'i'}}, {"/barra-do-app.html", {'b'}}, {"/ferramentas/gerador/index.html", {'g'}},
       {"/marca/logo.svg", {'<'}}, {"/a b.js", {'x'}}, {"/ocr/motor.js", {'m'}}, {"/ort/ort.wasm.min.mjs", {'o'}}},
      1);
  const auto t = *tolvanesk::app::ArquivosEmbutidos::sobre(pacote);
  // A path is percent-decoded, then tried as it stands, with .html and as a folder's index.html;
  // otherwise a page route gets the entry page. A dot alone does not make a path a file:
  // /assinar/abc.def.ghi is still a route.
  const std::pair<const char*, const char*> casos[] = {
      {"/editor", "/index.html"},
      {"/leitor", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/marca", "/index.html"},
      {"/barra-do-app", "/barra-do-app.html"},
      {"/barra-do-app/", "/barra-do-app.html"},
      {"/ferramentas/gerador", "/ferramentas/gerador/index.html"},
      {"/ferramentas/gerador/", "/ferramentas/gerador/index.html"},
      {"/marca/logo.svg", "/marca/logo.svg"},
      {"/a%20b.js", "/a b.js"},
      {"marca/logo.svg", "/marca/logo.svg"},
      {"/ferramentas/outra", "/index.html"},
      {"/assinar/abc.def.ghi", "/index.html"},
      {"/app/sem-conexao", "/index.html"},
  };
  for (const auto& [pedido, servido] : casos) EXPECT_EQ(caminho_servido(t, pedido), servido) << pedido;
  // A missing file, or anything inside a folder of files only, is missing:
  // never the entry page, which a model or script reader would choke on.
  for (const char* pedido : {"/ocr/PP-OCRv6_small_det_onnx_infer.tar", "/ocr/outro", "/ort/ort-wasm.wasm",
                             "/marca/nada.svg", "/main-ABC.js", "/estilos.css", "/ferramentas/gerador/x.png"}) {
    EXPECT_EQ(caminho_servido(t, pedido), std::nullopt) << pedido;
  }
  // Without an index.html in the table there is no entry page to fall back on, so an unknown route
  // is missing too.
  auto sem_indice = *tolvanesk::app::empacotar_ativos({{"/a.html", {'a'}}}, 1);
  EXPECT_FALSE(caminho_servido(*tolvanesk::app::ArquivosEmbutidos::sobre(sem_indice), "/b"));
  EXPECT_EQ(chave_do_pedido("/x%C3%A9/"), "/xé");
}

TEST(ServidorLocal, ContentTypes) {
  // Takes a string_view so that a sample can hold zero bytes.
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  EXPECT_EQ(tipo_de_conteudo("/index.html", bytes("<!doctype html>")), "text/html");
  EXPECT_EQ(tipo_de_conteudo("/main.js", bytes("x")), "text/javascript");
  EXPECT_EQ(tipo_de_conteudo("/pdf.worker.min.mjs", bytes("x")), "text/javascript");
  EXPECT_EQ(tipo_de_conteudo("/styles.css", bytes("x")), "text/css");
  EXPECT_EQ(tipo_de_conteudo("/catalogo.json", bytes("{}")), "application/json");
  // A known extension wins over the content: PNG bytes under an .svg name stay SVG. The next check
  // has no extension, and there the signature decides.
  EXPECT_EQ(tipo_de_conteudo("/marca/icone.svg", bytes("\x89PNG\r\n\x1a\n")), "image/svg+xml");
  EXPECT_EQ(tipo_de_conteudo("/sem-extensao", bytes("\x89PNG\r\n\x1a\nxx")), "image/png");
  // The length is given because the sample starts with a zero byte; without it the view would be
  // empty.
  EXPECT_EQ(tipo_de_conteudo("/qpdf.wasm", bytes(std::string_view("\0asm\1\0\0\0", 8))), "application/wasm");
  EXPECT_EQ(tipo_de_conteudo("/f.woff2", bytes("wOF2xxxx")), "font/woff2");
  std::string tar(512, '\0');
  // The tar format keeps its "ustar" mark at offset 257 of the 512-byte header.
  tar.replace(257, 5, "ustar");
  EXPECT_EQ(tipo_de_conteudo("/ocr/m.tar", bytes(tar)), "application/x-tar");
}

// The program's own table: every file of the folder the build packed (the
// built front end, or the stand-in pages without it), byte for byte, and
// nothing else.
TEST(ServidorLocal, BuiltTableHoldsTheEmbeddedFolder) {
  namespace fs = std::filesystem;
  const auto c = tolvanesk::shell::contexto_do_programa(std::nullopt);
  const fs::path pasta = TOLVANESK_PASTA_EMBUTIDA;
  std::size_t arquivos = 0;
  for (const auto& e : fs::recursive_directory_iterator(pasta)) {
    if (!e.is_regular_file()) continue;
    ++arquivos;
    // Builds the table's key form: ocr/motor.js inside the folder becomes /ocr/motor.js.
    const std::string caminho = "/" + fs::relative(e.path(), pasta).generic_string();
    const auto bytes = c.arquivos.obter_arquivo(caminho);
    ASSERT_TRUE(bytes) << caminho;
    std::ifstream in(e.path(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> fonte((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(*bytes, fonte) << caminho;
    if (caminho.starts_with("/ocr/") && caminho.ends_with("_onnx_infer.tar")) {
      // More than 1048576 bytes, so a small placeholder under a model's name would fail.
      EXPECT_GT(bytes->size(), 1u << 20) << caminho;
      EXPECT_EQ(tolvanesk::shell::tipo_de_conteudo(caminho, *bytes), "application/x-tar") << caminho;
    }
  }
  // An empty or wrong folder would let the loop pass without checking anything.
  EXPECT_GE(arquivos, 4u);
  // Each file was found above, so equal counts mean that the table holds no extra entry.
  EXPECT_EQ(c.arquivos.quantidade(), arquivos);
  EXPECT_TRUE(c.arquivos.contem("/index.html"));
  // The built front end carries its text recognition: the module and both
  // model archives (checked as tar files above).
  if (fs::exists(pasta / "ocr" / "motor.js")) {
    EXPECT_TRUE(c.arquivos.contem("/ocr/PP-OCRv6_small_det_onnx_infer.tar"));
    EXPECT_TRUE(c.arquivos.contem("/ocr/PP-OCRv6_small_rec_onnx_infer.tar"));
  }
}

}  // namespace
