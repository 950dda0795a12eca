// The checks of the reader, recent-file, export and hand-over commands that
// need no window.
#include "tolvanesk-shell/assinatura.hpp"
#include "tolvanesk-shell/exportar.hpp"
#include "tolvanesk-shell/leitor.hpp"
#include "tolvanesk-shell/recentes.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using namespace tolvanesk::shell;
namespace fs = std::filesystem;
using base_testing::TempDir;

std::vector<std::uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }

// A PDF of exactly n bytes.
std::string pdf(std::size_t n) {
  // The signature is five bytes, so pdf(5) is the signature alone and a smaller n would cut it.
  std::string s = "%PDF-";
  s.resize(n, 'x');
  return s;
}

std::string conteudo(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Turns both outcomes into one string, so a test compares the exact refusal the page is shown.
std::string texto(const std::expected<void, Recusa>& r) { return r ? "aceito" : r.error().para_a_pagina(); }

TEST(ReaderBodyPdf, ChecksInOrder) {
  EXPECT_EQ(texto(reader_body_pdf(std::nullopt)), "Sem o PDF");
  // The flag says the body ran past its limit. It is checked before the content: these bytes alone
  // would be accepted, as the check without the flag shows.
  EXPECT_EQ(texto(reader_body_pdf(Corpo{b("%PDF-"), true})), "Arquivo grande demais");
  // Four bytes, one short of the signature.
  EXPECT_EQ(texto(reader_body_pdf(Corpo{b("%PDF"), false})), "Isso não é um PDF");
  EXPECT_EQ(texto(reader_body_pdf(Corpo{{}, false})), "Isso não é um PDF");
  EXPECT_EQ(texto(reader_body_pdf(Corpo{b("%PDF-"), false})), "aceito");
  // The signature may start at offset 1023 at the latest; with 1024 bytes before it the file is
  // refused.
  EXPECT_EQ(texto(reader_body_pdf(Corpo{b(std::string(1023, ' ') + "%PDF-1.7"), false})), "aceito");
  EXPECT_EQ(texto(reader_body_pdf(Corpo{b(std::string(1024, ' ') + "%PDF-1.7"), false})), "Isso não é um PDF");
}

// Writes each prepared file as name@start+size, so one string shows the names, the order and the
// place of each file in the body. No corpo means a request without a body, which differs from an
// empty one.
std::string pasta(std::optional<std::string> corpo, const std::string& tamanhos, const std::string& nomes, bool passou = false) {
  Cabecalhos h = {{"x-tolvanesk-tamanhos", tamanhos}, {"x-tolvanesk-nomes", nomes}};
  std::optional<Corpo> c;
  if (corpo) c = Corpo{b(*corpo), passou};
  auto r = preparar_pasta(c, h);
  if (!r) return r.error().para_a_pagina();
  std::string out;
  for (const ArquivoDaPasta& a : *r) out += a.nome + "@" + std::to_string(a.inicio) + "+" + std::to_string(a.tamanho) + ";";
  return out;
}

TEST(PrepararPasta, HeadersAndBodyInOrder) {
  const std::string dois = pdf(10) + pdf(20);
  // Sizes may have spaces around them and a plus sign. The second file starts where the first
  // ends, at 10.
  EXPECT_EQ(pasta(dois, " 10 , +20 ", "um/dois"), "um.pdf@0+10;dois.pdf@10+20;");
  // The sizes must fill the body exactly: 31 bytes against a sum of 30 is refused, and so are 29.
  EXPECT_EQ(pasta(dois + "x", "10,+20", "um/dois"), "Os tamanhos não batem com o corpo");
  EXPECT_EQ(pasta(dois.substr(0, 29), "10,20", "um/dois"), "Os tamanhos não batem com o corpo");
  EXPECT_EQ(pasta(std::nullopt, "10,20", "a/b"), "Sem os PDFs");
  // The sizes' syntax before their count.
  EXPECT_EQ(pasta(dois, "10,-20", "a"), "Tamanhos inválidos");
  EXPECT_EQ(pasta(dois, "", "a"), "Tamanhos inválidos");
  // Both sizes read well, but there is only one name for them.
  EXPECT_EQ(pasta(dois, "10,20", "a"), "Pedido inválido");
  std::string muitos = "1";
  // Gives 201 sizes, each valid by itself, so the refusal is about their number.
  for (int i = 0; i < 200; ++i) muitos += ",1";
  EXPECT_EQ(pasta(dois, muitos, "a"), "Pedido inválido");
  // Each file in order: within the body, its size, a PDF.
  EXPECT_EQ(pasta(pdf(10) + "nada de pdf aqui....", "10,20", "a/b"), "Isso não é um PDF");
  // The size is the largest 64-bit value: added to the first 10 it would wrap round to 9, so the
  // check must not rest on a plain sum.
  EXPECT_EQ(pasta(dois, "10,18446744073709551615", "a/b"), "Os tamanhos não batem com o corpo");
  // A file over 200 MiB is not read: what came is cut there.
  EXPECT_EQ(pasta(pdf(10) + "x", "10,209715201", "a/b", true), "Arquivo grande demais");
  // The body was cut here too, but no declared file is over the limit. The answer is then the
  // mismatch: 15 bytes declared, 11 received.
  EXPECT_EQ(pasta(pdf(10) + "x", "10,5", "a/b", true), "Os tamanhos não batem com o corpo");
  // Names: decoded, cleaned, given ".pdf" after the whole name unless theirs
  // is pdf; an empty list is one empty name.
  EXPECT_EQ(pasta(pdf(5), "5", ""), "documento-.pdf@0+5;");
  // The list is split at its slashes before decoding, so %2F stays within one name, and cleaning
  // then keeps its last part, b. An extension already pdf in any case is left as written.
  EXPECT_EQ(pasta(pdf(5) + pdf(5) + pdf(5), "5,5,5", "notas.txt/Relat%C3%B3rio.PDF/a%2Fb"),
            "notas.txt.pdf@0+5;Relatório.PDF@5+5;b.pdf@10+5;");
  // Equal names are not made distinct here; the start offsets tell the files apart.
  EXPECT_EQ(pasta(pdf(5) + pdf(5), "5,5", "mesmo/mesmo"), "mesmo.pdf@0+5;mesmo.pdf@5+5;");
  // A name of 248 bytes still has room for its ".pdf" and a variant.
  std::string e_acento;
  for (int i = 0; i < 124; ++i) e_acento += "%C3%A9";  // é, 2 bytes
  const std::string nome = pasta(pdf(5), "5", e_acento + ".txt");
  // With .txt and .pdf added to the 248 bytes the name would reach 256. The five bytes of "@0+5;"
  // come from the helper and are taken off before measuring.
  EXPECT_LE(nome.size() - std::string("@0+5;").size(), maximo_do_nome) << nome;
  // Any shortening must come out of the front part, leaving both extensions whole.
  EXPECT_TRUE(nome.ends_with(".txt.pdf@0+5;")) << nome;
  // The body's cap is the sum of the declared sizes, read by the same rules: 10 and +20 give 30.
  EXPECT_EQ(limite_da_pasta({{"x-tolvanesk-tamanhos", "10,+20"}, {"x-tolvanesk-nomes", "a/b"}}), 30u);
}

TEST(SalvarComo, ExtensionAndTheQuestionNotAsked) {
  // The last extension is replaced unless it is pdf in any case. A leading dot starts a name, not
  // an extension, so .bashrc gains .pdf, and a byte that is not UTF-8 passes through unchanged.
  const std::pair<const char*, const char*> casos[] = {
      {"/p/relatorio", "/p/relatorio.pdf"},       {"/p/relatorio.txt", "/p/relatorio.pdf"},
      {"/p/relatorio.PDF", "/p/relatorio.PDF"},   {"/p/a.b.Pdf", "/p/a.b.Pdf"},
      {"/p/.bashrc", "/p/.bashrc.pdf"},           {"/p/fim.", "/p/fim.pdf"},
      {"/p/x\xff.doc", "/p/x\xff.pdf"},
  };
  for (const auto& [escolhido, escrito] : casos) EXPECT_EQ(com_extensao_pdf(escolhido), fs::path(escrito)) << escolhido;
  // relatorio.txt beside a relatorio.pdf that the dialog never asked about.
  const TempDir d("tvk-como");
  std::ofstream(d / "relatorio.pdf") << "antigo";
  TravasDeSalvamento s;
  const auto novo = b("%PDF-novo");
  // The path chosen and the path to write differ, so the user never agreed to replace
  // relatorio.pdf: the new file takes a numbered name and the old one keeps its content.
  EXPECT_EQ(salvar_no_destino(s, d / "relatorio.txt", d / "relatorio.pdf", novo), d / "relatorio (1).pdf");
  EXPECT_EQ(conteudo(d / "relatorio.pdf"), "antigo");
  // The name the user chose and confirmed is written over.
  EXPECT_EQ(salvar_no_destino(s, d / "relatorio.pdf", d / "relatorio.pdf", novo), d / "relatorio.pdf");
  EXPECT_EQ(conteudo(d / "relatorio.pdf"), "%PDF-novo");
  // The paths differ again, but nothing stands at novo.pdf, so no number is needed.
  EXPECT_EQ(salvar_no_destino(s, d / "novo.txt", d / "novo.pdf", novo), d / "novo.pdf");
}

// Joins format, name and language with bars, a dash marking a value that was not given.
std::string pedido(const Cabecalhos& h) {
  auto r = ler_pedido_de_exportacao(h);
  if (!r) return r.error().para_a_pagina();
  return std::string(tolvanesk::motor::export_format_info(r->formato).name) + "|" + r->nome.value_or("-") + "|" +
         r->idioma.value_or("-");
}

TEST(Exportar, HeadersFormatsAndTags) {
  // The format is trimmed, matched in any case and may be given by another name: " Word " means
  // docx.
  EXPECT_EQ(pedido({{"x-tolvanesk-formato", " Word "}}), "docx|-|-");
  EXPECT_EQ(pedido({{"x-tolvanesk-formato", "pdf"}}), "Formato desconhecido");
  EXPECT_EQ(pedido({}), "Formato desconhecido");
  // The literal is split because the hex escape would otherwise take the following c as one more
  // digit.
  EXPECT_EQ(pedido({{"x-tolvanesk-formato", "d\xc3\xb3" "cx"}}), "Formato desconhecido");
  EXPECT_EQ(pedido({{"x-tolvanesk-formato", "xlsx"}, {"x-tolvanesk-nome", "Relat%C3%B3rio.pdf"}, {"x-tolvanesk-idioma", "pt-BR"}}),
            "xlsx|Relatório.pdf|pt-BR");
  // A bad language tag is dropped and the export goes on, whereas an unknown format refuses it.
  // Spaces are not trimmed from the tag, so " pt-BR" counts as bad.
  for (const std::string& mau : std::vector<std::string>{"pt_BR", "p", std::string(36, 'a'), " pt-BR", ""}) {
    EXPECT_EQ(pedido({{"x-tolvanesk-formato", "md"}, {"x-tolvanesk-idioma", mau}}), "md|-|-") << mau;
  }
}

TEST(Exportar, SuggestedNamesAndTheChosenPath) {
  using F = tolvanesk::motor::ExportFormat;
  // Only a pdf extension is removed, in any case: notas.txt becomes notas.txt.docx, and x.pdfa
  // keeps its ending. Folders are cut off, and con, a device name on Windows, gets a prefix.
  const std::tuple<const char*, F, const char*> sugeridos[] = {
      {"relatorio.PDF", F::Word, "relatorio.docx"}, {"a.b.pdf", F::Word, "a.b.docx"},
      {"notas.txt", F::Word, "notas.txt.docx"},     {".pdf", F::Word, "pdf.docx"},
      {"documento.pdf", F::Word, "documento.docx"}, {"pasta/Relatório.pdf", F::Excel, "Relatório.xlsx"},
      {"x.pdfa", F::Markdown, "x.pdfa.md"},         {"con.pdf", F::Html, "documento-con.html"},
      {"", F::PowerPoint, "documento.pptx"},
  };
  for (const auto& [nome, f, sugerido] : sugeridos) EXPECT_EQ(nome_sugerido(nome, f), sugerido) << nome;
  // Here the extension is added rather than replaced, unless the path already ends in one of the
  // format's own: .htm is kept for HTML, but for Markdown t.htm becomes t.htm.md.
  const std::tuple<const char*, F, const char*> escolhidos[] = {
      {"/p/relatorio.DOCX", F::Word, "/p/relatorio.DOCX"}, {"/p/relatorio.htm", F::Html, "/p/relatorio.htm"},
      {"/p/relatorio", F::Markdown, "/p/relatorio.md"},    {"/p/relatorio.pdf", F::Word, "/p/relatorio.pdf.docx"},
      {"/p/t.xlsx", F::Excel, "/p/t.xlsx"},                 {"/p/t.htm", F::Markdown, "/p/t.htm.md"},
  };
  for (const auto& [escolhido, f, escrito] : escolhidos) EXPECT_EQ(com_extensao_do_formato(escolhido, f), fs::path(escrito)) << escolhido;
}

// The answer for a saved file: its name alone when the worker's report says
// nothing, the report with the name when the file left content out.
TEST(Exportar, TheAnswerCarriesWhatTheFileLeftOut) {
  const std::string incompleto = R"({"avisos":[{"texto":"Parte do conteúdo da página 2 ficou de fora."}],)"
                                 R"("paginas_incompletas":[2]})";
  // An empty report, no text at all and JSON that is not an object each give the bare name as a
  // JSON string. When there is something to tell, nome joins the report's own members, which come
  // out in alphabetical order.
  const std::pair<std::string, std::string> casos[] = {
      {"{}", R"("r.md")"},
      {"", R"("r.md")"},
      {"[2]", R"("r.md")"},
      {incompleto, R"({"avisos":[{"texto":"Parte do conteúdo da página 2 ficou de fora."}],"nome":"r.md",)"
                   R"("paginas_incompletas":[2]})"},
  };
  for (const auto& [relatorio, resposta] : casos) EXPECT_EQ(resposta_da_exportacao("r.md", relatorio).dump(), resposta) << relatorio;
}

TEST(LerRecentes, EntriesAndWhatEmptiesTheList) {
  const std::vector<Recente> dois = {{"/a/x.pdf", 5}, {"/b/y.pdf", 18446744073709551615ull}};
  // An entry may be an object or a pair of path and time, and one list may mix both. The second
  // time is the largest 64-bit value; one more is refused below.
  EXPECT_EQ(ler_recentes(R"([{"caminho":"/a/x.pdf","quando":5},["/b/y.pdf",18446744073709551615]])"), dois);
  // Members may come in any order, and unknown ones are skipped whatever they hold, nested values
  // and the similar name caminho2 included.
  EXPECT_EQ(ler_recentes(R"([{"quando":5,"outro":{"caminho":1,"a":[[{}]]},"caminho":"/a/x.pdf","x":null},
                            {"caminho":"/b/y.pdf","quando":18446744073709551615,"caminho2":[]}])"),
            dois);
  EXPECT_TRUE(ler_recentes("[]").empty());
  // Each of these gives an empty list instead of an error, so a damaged file cannot stop the
  // caller.
  for (const char* vazio : {
           R"([{"caminho":"/a","caminho":"/b","quando":1}])",  // a repeated member
           R"([{"caminho":"/a","quando":1,"quando":2}])",
           R"([{"caminho":"/a"}])",                             // without quando
           R"([["/a"]])", R"([["/a",1,2]])", R"([[1,"/a"]])",
           R"([{"caminho":"/a","quando":-1}])", R"([{"caminho":"/a","quando":1.5}])",
           R"([{"caminho":"/a","quando":18446744073709551616}])", R"([{"caminho":["/a"],"quando":1}])",
           R"([{"caminho":"/a","quando":{}}])", R"([["/a",[1]]])", R"(["/a"])", R"({"caminho":"/a","quando":1})",
           R"([{"caminho":"/a","quando":1}] [])", R"([{"caminho":"/a","quando":1})", "", "nulo", "5",
       }) {
    EXPECT_TRUE(ler_recentes(vazio).empty()) << vazio;
  }
}

TEST(RecentesList, RecordingKeepsTwelveNewestFirst) {
  const TempDir d("tvk-recentes");
  // A file of twenty entries is listed whole until the next recording.
  std::string vinte = "[";
  for (int i = 0; i < 20; ++i) vinte += std::string(i ? "," : "") + R"({"caminho":"/v/)" + std::to_string(i) + R"(.pdf","quando":)" + std::to_string(i) + "}";
  std::ofstream(d / "recentes.json") << vinte << "]";
  Recentes r(d / "recentes.json");
  EXPECT_EQ(r.lista().size(), 20u);
  // Positions count from 0, so 19 is the last of the twenty and 20 has no path.
  EXPECT_EQ(r.caminho_de(19), fs::path("/v/19.pdf"));
  EXPECT_FALSE(r.caminho_de(20));
  // Thirteen recordings push out the twenty old entries and also /t/0.pdf, which leaves 12 down to
  // 1.
  for (int i = 0; i < 13; ++i) r.registrar("/t/" + std::to_string(i) + ".pdf", 1000 + i);
  auto l = r.lista();
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l.front(), (Recente{"/t/12.pdf", 1012}));
  EXPECT_EQ(l.back().caminho, fs::path("/t/1.pdf"));
  // Reading one again moves it to the front; a doubled separator is the same file.
  r.registrar("/t//5.pdf", 2000);
  l = r.lista();
  // Still twelve: the entry was moved, not added, and nothing fell off the end.
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l.front().quando, 2000u);
  EXPECT_EQ(std::count_if(l.begin(), l.end(), [](const Recente& x) { return x.caminho == fs::path("/t/5.pdf"); }), 1);
  r.remover("/t/5.pdf");
  EXPECT_EQ(r.lista().size(), 11u);
  // What the file is to hold: compact, caminho first.
  const auto gravado = r.texto_para_gravar();
  ASSERT_TRUE(gravado);
  EXPECT_TRUE(gravado->starts_with(R"([{"caminho":"/t/12.pdf","quando":1012},{"caminho":)")) << *gravado;
  // What is written must read back as the same list, in the same order.
  EXPECT_EQ(ler_recentes(*gravado), r.lista());
  // The answer carries a position and a file name, not the path; caminho_de turns a position back
  // into one. A byte that is not UTF-8 is shown as the replacement character, since JSON text
  // cannot hold it.
  EXPECT_EQ(resposta_de_recentes({{"/a/x.pdf", 3}, {"/", 4}, {"/a/\xff.pdf", 5}}),
            R"([{"indice":0,"nome":"x.pdf","quando":3},{"indice":1,"nome":"documento.pdf","quando":4},)"
            R"({"indice":2,"nome":")" "\xEF\xBF\xBD" R"(.pdf","quando":5}])");
  // A path that is not UTF-8 cannot be written: the file stays as it was.
  r.registrar("/a/\xff.pdf", 1);
  EXPECT_FALSE(r.texto_para_gravar());
  // Without a data folder the list lives in memory only.
  Recentes memoria(std::nullopt);
  memoria.registrar("/m.pdf", 1);
  EXPECT_EQ(memoria.lista().size(), 1u);
  EXPECT_FALSE(memoria.texto_para_gravar());
  // A file that is no list counts as an empty one.
  std::ofstream(d / "ruim.json") << R"([{"caminho":"/a"}])";
  EXPECT_TRUE(Recentes(d / "ruim.json").lista().empty());
}

TEST(Assinatura, TheUploadPage) {
  const HostsDaNavegacao h{"tolvanesk.com.br", "www.tolvanesk.com.br", "desafio.exemplo.net", "https://tolvanesk.com.br"};
  const std::pair<const char*, bool> casos[] = {
      {"https://tolvanesk.com.br/documentos/novo?origem=desktop", true},
      {"https://WWW.Tolvanesk.com.br/documentos/novo#x", true},
      {"https://tolvanesk.com.br:443/documentos/novo", true},
      {"http://tolvanesk.com.br/documentos/novo", false},
      {"https://tolvanesk.com.br/documentos/novo/", false},
      {"https://tolvanesk.com.br/documentos", false},
      {"https://outro.com.br/documentos/novo", false},
      {"tolvanesk-app://localhost/documentos/novo", false},
      {"", false},
  };
  // Only https on one of the two site hosts counts, with the host in any case and port 443
  // allowed. The path must match exactly, so a final slash fails, while the query and the fragment
  // are ignored.
  for (const auto& [endereco, sim] : casos) EXPECT_EQ(eh_tela_de_envio(endereco, h), sim) << endereco;
}

TEST(Assinatura, OneDocumentForAnHourGivenOnce) {
  using namespace std::chrono_literals;
  DocumentoParaAssinar d;
  // Times are passed in, so an hour goes by without waiting. The offset from the epoch leaves room
  // for the moment before t0 used below.
  const auto t0 = std::chrono::steady_clock::time_point{} + 10000s;
  EXPECT_EQ(d.descrever(), "null");
  d.guardar("primeiro.pdf", b("%PDF-1"), t0);
  // There is one slot: the second document replaces the first.
  d.guardar("contrato final.pdf", b("%PDF-22"), t0);
  EXPECT_EQ(d.descrever(), R"({"nome":"contrato final.pdf","tamanho":7})");
  d.expirar_documento(t0 + 3599s);
  d.expirar_documento(t0 + 3600s);  // exactly an hour still counts
  d.expirar_documento(t0 - 5s);     // a clock before the storing is age 0
  auto p = d.tomar();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dados, b("%PDF-22"));
  EXPECT_FALSE(d.tomar());
  d.guardar("velho.pdf", b("%PDF-"), t0);
  // Half a second past the hour is enough to expire it, so the age must not be rounded down to
  // whole seconds.
  d.expirar_documento(t0 + 3600500ms);
  EXPECT_EQ(d.descrever(), "null");
  EXPECT_FALSE(d.tomar());
  // Of many takes at once exactly one has the document.
  for (int rodada = 0; rodada < 20; ++rodada) {
    d.guardar("a.pdf", b("%PDF-"), t0);
    // Counts the threads that got a document. It is atomic because all four may add to it at once,
    // and it is read only after the joins.
    std::atomic<int> pegaram{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i) ts.emplace_back([&] { pegaram += d.tomar() ? 1 : 0; });
    for (auto& t : ts) t.join();
    EXPECT_EQ(pegaram, 1);
  }
}

}  // namespace
