#include "tolvanesk-shell/motor.hpp"

#include "motor-protocol/protocol.hpp"

#include "create/office_conversion.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace tolvanesk::shell;
namespace fs = std::filesystem;

TEST(Tamanhos, ThirtyTwoBitList) {
  EXPECT_EQ(*ler_tamanhos_32("12, 300"), (std::vector<std::uint32_t>{12, 300}));
  EXPECT_EQ(*ler_tamanhos_32("+12,300"), (std::vector<std::uint32_t>{12, 300}));
  EXPECT_EQ(*ler_tamanhos_32("\u00a07\u3000"), (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(*ler_tamanhos_32("4294967295"), (std::vector<std::uint32_t>{4294967295u}));
  for (const char* mau : {"", "12,,300", "12,-3", "-1", "+", "-", "4294967296", "1a", "0x10", "1 2", ",", "12,"}) {
    auto r = ler_tamanhos_32(mau);
    ASSERT_FALSE(r) << mau;
    EXPECT_EQ(r.error(), (Recusa{"opcoes", "tamanhos inválidos"}));
  }
  EXPECT_EQ(*ler_tamanhos_64("4294967296"), (std::vector<std::uint64_t>{4294967296ull}));
  EXPECT_EQ(ler_tamanhos_64("18446744073709551616").error(), (Recusa{"", "Tamanhos inválidos"}));
}

std::vector<std::uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }

std::string recusado(std::optional<std::vector<std::uint8_t>> corpo, const Cabecalhos& h, bool passou = false) {
  std::optional<Corpo> c;
  if (corpo) c = Corpo{std::move(*corpo), passou};
  auto r = preparar_motor(std::move(c), h);
  return r ? std::string("aceito") : r.error().para_a_pagina();
}

TEST(PrepararMotor, CommandRefusalsInOrder) {
  const auto corpo = b("{}%PDF-1.4");
  const struct {
    std::optional<std::vector<std::uint8_t>> corpo;
    Cabecalhos h;
    const char* texto;
  } casos[] = {
      {corpo, {}, "opcoes: operação desconhecida"},
      {corpo, {{"x-tolvanesk-operacao", "JUNTAR"}}, "opcoes: operação desconhecida"},
      {corpo, {{"x-tolvanesk-operacao", "inverter\xc3\xa9"}}, "opcoes: operação desconhecida"},
      {corpo, {{"x-tolvanesk-operacao", "inverter"}}, "opcoes: sem os tamanhos"},
      {corpo, {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-tamanhos", "2,x"}}, "opcoes: tamanhos inválidos"},
      {corpo, {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-tamanhos", "2"}}, "opcoes: sem o PDF"},
      {corpo, {{"x-tolvanesk-operacao", " juntar "}, {"x-tolvanesk-tamanhos", "2,8"}}, "opcoes: sem o PDF"},
      {corpo, {{"x-tolvanesk-operacao", "importar-dados"}, {"x-tolvanesk-tamanhos", "2,8"}}, "opcoes: sem o PDF"},
      {corpo, {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-tamanhos", "99,8"}}, "opcoes: tamanhos inválidos"},
      {b("\xff\xfe%PDF-"), {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-tamanhos", "2,5"}},
       "opcoes: as opções não são texto"},
      {corpo, {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-tamanhos", "2,8"}}, "aceito"},
      {b("{}"), {{"x-tolvanesk-operacao", "recursos"}, {"x-tolvanesk-tamanhos", "2"}}, "aceito"},
      {std::nullopt, {{"x-tolvanesk-operacao", "recursos"}}, "opcoes: sem o PDF"},
      {std::vector<std::uint8_t>{}, {{"x-tolvanesk-operacao", "inverter"}}, "opcoes: sem o PDF"},
      {std::nullopt, {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-arquivo", ""}}, "aceito"},
  };
  for (const auto& c : casos) EXPECT_EQ(recusado(c.corpo, c.h), c.texto) << c.texto;
}

TEST(PrepararMotor, DeclaredPartsBoundTheBody) {
  const Cabecalhos inverter = {{"x-tolvanesk-operacao", "inverter"}};
  const auto com = [&](std::string tamanhos) {
    Cabecalhos h = inverter;
    h.emplace_back("x-tolvanesk-tamanhos", std::move(tamanhos));
    return h;
  };
  // The cap is what the sizes declare; a list that does not read, or a part
  // over its limit, gives 0, and the refusal comes once the body is seen.
  EXPECT_EQ(limite_do_corpo_do_motor(com("2, 8")), 10u);
  EXPECT_EQ(limite_do_corpo_do_motor(com("x")), 0u);
  EXPECT_EQ(limite_do_corpo_do_motor(inverter), 0u);
  EXPECT_EQ(limite_do_corpo_do_motor(com("16777217,5")), 0u);
  EXPECT_EQ(limite_do_corpo_do_motor(com("2,209715201")), 0u);
  EXPECT_EQ(limite_do_corpo_do_motor(com("16777216,209715200")), 16777216u + 209715200u);
  std::string cento_e_um = "2";
  for (int i = 0; i < 101; ++i) cento_e_um += ",5";
  EXPECT_EQ(limite_do_corpo_do_motor(com(cento_e_um)), 0u);

  const auto corpo = b("{}%PDF-1.4");
  EXPECT_EQ(recusado(corpo, com("16777217,8")), "opcoes: as opções passam de 16 MB");
  EXPECT_EQ(recusado(corpo, com("2,209715201")), "grande-demais: o PDF passa de 200 MB");
  EXPECT_EQ(recusado(corpo, com(cento_e_um)), "opcoes: de 1 a 100 PDFs por pedido");
  // A body longer than the sizes declare: refused by the command, whether it
  // was cut at the cap or not.
  EXPECT_EQ(recusado(corpo, com("2,7")), "opcoes: os tamanhos não batem com o corpo");
  EXPECT_EQ(recusado(b("{}%PDF-1."), com("2,7"), true), "opcoes: os tamanhos não batem com o corpo");
  // A cut body of one byte (the cap was 0) gets the header's own refusal.
  EXPECT_EQ(recusado(b("x"), com("x"), true), "opcoes: tamanhos inválidos");
  EXPECT_EQ(recusado(b("x"), inverter, true), "opcoes: sem os tamanhos");
}

TEST(PrepararMotor, BodyAndReaderFile) {
  const auto corpo = b(R"({"a":1}%PDF-1.4%PDF-1.7x)");
  auto r = preparar_motor(Corpo{corpo, false}, {{"x-tolvanesk-operacao", "juntar"}, {"x-tolvanesk-tamanhos", "7, 8,9"}});
  ASSERT_TRUE(r);
  const auto& t = std::get<TrabalhoDoMotor>(*r);
  EXPECT_EQ(t.operacao, 7);
  EXPECT_EQ(t.opcoes, R"({"a":1})");
  EXPECT_EQ(t.tamanhos, (std::vector<std::uint32_t>{8, 9}));
  EXPECT_EQ(std::vector<std::uint8_t>(t.entradas.bytes().begin(), t.entradas.bytes().end()), b("%PDF-1.4%PDF-1.7x"));
  auto l = preparar_motor(std::nullopt, {{"x-tolvanesk-operacao", "caixa"},
                                         {"x-tolvanesk-opcoes", "%7B%22p%C3%A1ginas%22%3A1%7D"},
                                         {"x-tolvanesk-arquivo", " a1"}});
  ASSERT_TRUE(l);
  const auto& p = std::get<PedidoDoLeitor>(*l);
  EXPECT_EQ(p.chave, " a1");
  EXPECT_EQ(p.opcoes, R"({"páginas":1})");
  auto t2 = trabalho_do_leitor(p, b("%PDF-"));
  ASSERT_TRUE(t2);
  EXPECT_EQ(t2->tamanhos, (std::vector<std::uint32_t>{5}));
}

TrabalhoDoMotor trabalho(const char* op_index_name, std::vector<std::string> arquivos, std::string opcoes = "") {
  TrabalhoDoMotor t;
  const char* nomes[] = {"marcas", "tirar-marcas", "oculto", "sanitizar", "localizar", "tarjar", "auditar",
                         "juntar", "inverter", "substituir", "rotulos", "caixa", "criar", "recursos",
                         "blocos-de-texto", "editar-texto", "fonte-do-documento", "ler-area", "aplicar-texto",
                         "reconhecer-fontes"};
  for (std::uint8_t i = 0; i < 20; ++i) {
    if (std::string_view(nomes[i]) == op_index_name) t.operacao = i;
  }
  std::vector<std::uint8_t> entradas;
  for (const std::string& a : arquivos) {
    entradas.insert(entradas.end(), a.begin(), a.end());
    t.tamanhos.push_back(static_cast<std::uint32_t>(a.size()));
  }
  t.entradas = std::move(entradas);
  t.opcoes = std::move(opcoes);
  return t;
}

std::string checar(const TrabalhoDoMotor& t) {
  auto r = checar_trabalho(t);
  return r ? std::string("aceito") : r.error().para_a_pagina();
}

TEST(ChecarTrabalho, TaskRefusalsInOrder) {
  const std::string pdf = "%PDF-1.7";
  EXPECT_EQ(checar(trabalho("juntar", {pdf})), "opcoes: juntar recebe de 2 a 100 PDFs, não 1");
  EXPECT_EQ(checar(trabalho("substituir", {pdf, pdf, pdf})), "opcoes: substituir recebe 2 PDF(s), não 3");
  EXPECT_EQ(checar(trabalho("recursos", {pdf})), "opcoes: recursos recebe 0 PDF(s), não 1");
  EXPECT_EQ(checar(trabalho("recursos", {})), "aceito");
  EXPECT_EQ(checar(trabalho("inverter", {"%PDF-"})), "aceito");
  EXPECT_EQ(checar(trabalho("inverter", {std::string(1023, ' ') + "%PDF-"})), "aceito");
  EXPECT_EQ(checar(trabalho("inverter", {std::string(1024, ' ') + "%PDF-"})), "nao-e-pdf: isso não é um PDF");
  EXPECT_EQ(checar(trabalho("inverter", {"%PDF"})), "nao-e-pdf: isso não é um PDF");
  EXPECT_EQ(checar(trabalho("marcas", {pdf, "imagem", "outra"})), "aceito");
  EXPECT_EQ(checar(trabalho("marcas", {"imagem", pdf})), "nao-e-pdf: isso não é um PDF");
  EXPECT_EQ(checar(trabalho("criar", {"\x89PNG"})), "aceito");
  EXPECT_EQ(checar(trabalho("juntar", {pdf, "nada"})), "nao-e-pdf: isso não é um PDF");
  EXPECT_EQ(checar(trabalho("inverter", {pdf}, " \u00a0\n")), "aceito");
  EXPECT_EQ(checar(trabalho("inverter", {pdf}, "[]")), "opcoes: as opções precisam ser um objeto JSON");
  EXPECT_TRUE(checar(trabalho("inverter", {pdf}, "{")).starts_with("opcoes: as opções não são JSON: "));
  EXPECT_TRUE(checar(trabalho("inverter", {pdf}, std::string(200, '[') + std::string(200, ']')))
                  .starts_with("opcoes: as opções não são JSON: "));
  // The count comes before the signature, the signature before the options.
  EXPECT_EQ(checar(trabalho("juntar", {"x"}, "[")), "opcoes: juntar recebe de 2 a 100 PDFs, não 1");
  EXPECT_EQ(checar(trabalho("inverter", {"x"}, "[")), "nao-e-pdf: isso não é um PDF");
}

TEST(ChecarTrabalho, SizesAgainstTheBody) {
  TrabalhoDoMotor t = trabalho("juntar", {"%PDF-", "%PDF-"});
  t.tamanhos = {5, 4};
  EXPECT_EQ(checar(t), "opcoes: os tamanhos não batem com o corpo");
  t.tamanhos = {5, 6};
  EXPECT_EQ(checar(t), "opcoes: os tamanhos não batem com o corpo");
  t.tamanhos.clear();
  EXPECT_EQ(checar(t), "opcoes: de 1 a 100 PDFs por pedido");
  TrabalhoDoMotor muitos = trabalho("juntar", std::vector<std::string>(101, "%PDF-"));
  EXPECT_EQ(checar(muitos), "opcoes: de 1 a 100 PDFs por pedido");
  TrabalhoDoMotor cem = trabalho("juntar", std::vector<std::string>(100, "%PDF-"));
  EXPECT_EQ(checar(cem), "aceito");
  // An input one byte over 200 MiB, also where the signature is not checked.
  TrabalhoDoMotor grande = trabalho("criar", {});
  grande.entradas = std::vector<std::uint8_t>(209715201, 'x');
  grande.tamanhos = {209715201};
  EXPECT_EQ(checar(grande), "grande-demais: o PDF passa de 200 MB");
}

// The worker of the test build, which can also crash on purpose; a run of
// this program as another user is told where its own copy is
// (TOLVANESK_TESTE_MOTOR).
fs::path motor_de_teste() {
  const char* copia = std::getenv("TOLVANESK_TESTE_MOTOR");
  if (copia != nullptr && *copia != '\0') return copia;
  return fs::path(TOLVANESK_BIN_DIR) / "tolvanesk-motor-teste";
}

// The task against the worker of the test build.
class Trabalhador : public ::testing::Test {
 protected:
  ProgramaDoMotor programa{motor_de_teste(), {}};
  TrabalhadoresDoMotor trabalhadores;

  std::expected<BytesGuardados, Recusa> rodar(const TrabalhoDoMotor& t, const ProgramaDoMotor& p) {
    return motor_executar_task(t, p, trabalhadores);
  }
  std::expected<BytesGuardados, Recusa> rodar(const TrabalhoDoMotor& t) { return rodar(t, programa); }
};

std::string falha(const std::expected<BytesGuardados, Recusa>& r) { return r ? "aceito" : r.error().para_a_pagina(); }

TEST_F(Trabalhador, AnswerIsFramed) {
  auto r = rodar(trabalho("recursos", {}));
  ASSERT_TRUE(r) << falha(r);
  auto l = tolvanesk::motor::read_answer(r->bytes());
  ASSERT_TRUE(l);
  EXPECT_EQ(r->size(), 4 + l->report.size());
  EXPECT_TRUE(nlohmann::json::parse(l->report).is_object());
}

TEST_F(Trabalhador, RefusalsPassThrough) {
  auto r = rodar(trabalho("fonte-do-documento", {"%PDF-1.4"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codigo, "opcoes") << falha(r);
  EXPECT_FALSE(r.error().texto.empty());
}

TEST_F(Trabalhador, ACrashIsReportedAndTheNextRequestRuns) {
  ProgramaDoMotor quebra = programa;
  quebra.ambiente = {"TOLVANESK_MOTOR_QUEBRAR=1"};
  EXPECT_EQ(falha(rodar(trabalho("recursos", {}), quebra)), "falhou: o motor falhou: erro inesperado no motor");
  EXPECT_TRUE(rodar(trabalho("recursos", {})));
}

TEST_F(Trabalhador, AnAnswerOverItsCapIsAFailure) {
  // The report of recursos is {"office":…}: more than 8 bytes.
  ProgramaDoMotor pequeno = programa;
  pequeno.maximo_da_resposta = 8;
  EXPECT_EQ(falha(rodar(trabalho("recursos", {}), pequeno)),
            "falhou: o motor falhou: o documento é grande demais para esta operação (a resposta passou do limite)");
  pequeno.maximo_da_resposta = 64;
  EXPECT_TRUE(rodar(trabalho("recursos", {}), pequeno));
}

TEST_F(Trabalhador, AWorkerPastItsTimeIsKilled) {
  ProgramaDoMotor lento = programa;
  lento.ambiente = {"TOLVANESK_MOTOR_DEMORAR=60"};
  lento.limite_de_tempo = std::chrono::milliseconds(1500);
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_EQ(falha(rodar(trabalho("recursos", {}), lento)), "falhou: o motor falhou: a operação passou do limite de 1500 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
  EXPECT_EQ(ProgramaDoMotor{}.limite_de_tempo, std::chrono::minutes(10));
}

TEST_F(Trabalhador, ShutdownKillsRunningWorkersAndStartsNoMore) {
  ProgramaDoMotor lento = programa;
  lento.ambiente = {"TOLVANESK_MOTOR_DEMORAR=60"};
  auto pendente = std::async(std::launch::async, [&] { return rodar(trabalho("recursos", {}), lento); });
  // Let the worker start and reach its wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto inicio = std::chrono::steady_clock::now();
  trabalhadores.encerrar();
  ASSERT_EQ(pendente.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
  EXPECT_EQ(falha(pendente.get()), "falhou: o motor falhou: erro inesperado no motor");
  EXPECT_EQ(falha(rodar(trabalho("recursos", {}))), "falhou: o motor falhou: o programa está encerrando");
}

// A worker that closes its outputs and goes on is waited for: answered as
// it ends (its status decides), killed once its time is up.
TEST_F(Trabalhador, AWorkerThatClosesItsOutputsIsWaitedForToItsTime) {
  const base_testing::TempDir d("tvk-fecha");
  struct Caso {
    const char* depois;  // what the probe does once its outputs are closed
    int status;          // as it exits, or -1 killed
    bool passou_do_tempo;
  };
  const Caso casos[] = {{"sleep 0.3; exit 5", 5, false}, {"exec sleep 60", -1, true}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.depois);
    const fs::path sonda = d / "sonda";
    std::ofstream(sonda, std::ios::trunc) << "#!/bin/sh\ncat >/dev/null\nexec >&- 2>&-\n" << c.depois << "\n";
    ::chmod(sonda.c_str(), 0755);
    ProgramaDoMotor p{sonda, {}};
    p.limite_de_tempo = std::chrono::milliseconds(c.passou_do_tempo ? 1500 : 60000);
    const std::uint8_t cabeca[] = {'x'};
    const auto inicio = std::chrono::steady_clock::now();
    auto r = rodar_trabalhador(p, trabalhadores, cabeca, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->passou_do_tempo, c.passou_do_tempo);
    if (c.status >= 0) {
      ASSERT_TRUE(WIFEXITED(r->status));
      EXPECT_EQ(WEXITSTATUS(r->status), c.status);
    } else {
      EXPECT_TRUE(WIFSIGNALED(r->status));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(30));
  }
}

// A probe in the worker's place reports what it was given: the shell's
// display, session bus and home are not passed, the locale and the extra
// entries are; no descriptor of the shell is left open; no new privileges,
// no core file, and the memory and processor limits.
TEST_F(Trabalhador, AProbeWorkerSeesLittleOfTheShell) {
  const base_testing::TempDir d("tvk-sonda");
  const int vazado = ::open("/dev/null", O_RDONLY);  // without O_CLOEXEC
  ASSERT_GE(vazado, 3);
  const fs::path sonda = d / "sonda";
  std::ofstream(sonda) << "#!/bin/sh\ncat >/dev/null\nenv\n"
                       << "[ -e /proc/$$/fd/" << vazado << " ] && echo VAZOU\n"
                       // The shell's own builtins read its status: while it waits
                       // for a child it blocks every signal for a moment, which a
                       // child reading the status could see.
                       << "while read -r l; do case $l in NoNewPrivs*|SigBlk*|SigIgn*) echo \"$l\";; esac;"
                       << " done </proc/$$/status\ncat /proc/$$/limits\n";
  ::chmod(sonda.c_str(), 0755);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/tvk-sonda-bus", 1);
  ::setenv("DISPLAY", ":77", 1);
  ::setenv("LC_TIME", "pt_BR.UTF-8", 1);
  ProgramaDoMotor p{sonda, {"TOLVANESK_SONDA=1"}};
  p.limite_de_memoria = std::uint64_t{1} << 30;
  p.limite_de_processador = std::chrono::seconds(77);
  const std::uint8_t cabeca[] = {'x'};
  auto r = rodar_trabalhador(p, trabalhadores, cabeca, {});
  ::close(vazado);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::unsetenv("LC_TIME");
  ASSERT_TRUE(r) << r.error();
  const std::string saida(r->saida.bytes().begin(), r->saida.bytes().end());
  EXPECT_EQ(WEXITSTATUS(r->status), 0) << r->erros;
  for (const char* ausente : {"DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "HOME=", "VAZOU"}) {
    EXPECT_EQ(saida.find(ausente), std::string::npos) << ausente << "\n" << saida;
  }
  for (const char* presente : {"LC_TIME=pt_BR.UTF-8", "TOLVANESK_SONDA=1"}) {
    EXPECT_NE(saida.find(presente), std::string::npos) << presente << "\n" << saida;
  }
  const auto linha = [&](std::string_view inicio) {
    const std::size_t i = saida.find(inicio);
    if (i == std::string::npos) return std::string();
    std::string l = saida.substr(i, saida.find('\n', i) - i);
    // Columns of /proc/PID/limits are padded with spaces: one is enough.
    std::string sem;
    for (char c : l) {
      if (c != ' ' || sem.empty() || sem.back() != ' ') sem.push_back(c == '\t' ? ' ' : c);
    }
    return sem;
  };
  EXPECT_EQ(linha("NoNewPrivs:"), "NoNewPrivs: 1");
  // The worker starts with no signal blocked or ignored, whatever the
  // shell's thread had blocked while starting it.
  EXPECT_EQ(linha("SigBlk:"), "SigBlk: 0000000000000000");
  // The C library keeps the signals from 32 to SIGRTMIN for itself and lets
  // no program set them: one the environment ignored stays so across the
  // start, as it did across a fork (the worker's C library takes them over
  // when it needs them).
  const std::string ignorados = linha("SigIgn:");
  std::uint64_t bits = ignorados.size() > 7 ? std::stoull(ignorados.substr(7), nullptr, 16) : ~std::uint64_t{0};
  for (int sinal = 32; sinal < SIGRTMIN; ++sinal) bits &= ~(std::uint64_t{1} << (sinal - 1));
  EXPECT_EQ(bits, 0u) << ignorados;
  EXPECT_EQ(linha("Max address space"), "Max address space 1073741824 1073741824 bytes ");
  EXPECT_EQ(linha("Max cpu time"), "Max cpu time 77 82 seconds ");
  EXPECT_EQ(linha("Max core file size"), "Max core file size 0 0 bytes ");
}

// A request body past the memory's cap is read into an unlinked file and
// handed to the worker from its mapping: the same report and PDF as from
// memory, and nothing left in the folder.
TEST_F(Trabalhador, ALargeBodyIsSpooledAndRunsFromItsFile) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  const base_testing::TempDir d("tvk-corpo");
  const fs::path pasta = d / "temporaria";
  fs::create_directory(pasta);
  const std::string pdf =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>endobj\ntrailer<</Root 1 0 R/Size 4>>\n%%EOF\n";
  const std::string corpo = "{}" + pdf;
  const Cabecalhos h = {{"x-tolvanesk-operacao", "tirar-marcas"},
                        {"x-tolvanesk-tamanhos", "2," + std::to_string(pdf.size())}};
  const auto resposta = [&](std::uint64_t na_memoria) -> std::pair<bool, std::vector<std::uint8_t>> {
    std::size_t em = 0;
    auto c = ler_corpo(
        [&](std::uint8_t* out, std::size_t n) -> std::expected<std::size_t, std::string> {
          const std::size_t k = std::min<std::size_t>({n, 7, corpo.size() - em});
          std::memcpy(out, corpo.data() + em, k);
          em += k;
          return k;
        },
        limite_do_corpo_do_motor(h), GuardaDoCorpo{na_memoria, pasta});
    EXPECT_TRUE(c);
    if (!c) return {};
    EXPECT_FALSE(c->passou);
    const bool no_disco = c->bytes.no_disco();
    auto p = preparar_motor(std::move(*c), h);
    EXPECT_TRUE(p);
    if (!p) return {};
    const auto& t = std::get<TrabalhoDoMotor>(*p);
    EXPECT_EQ(t.entradas.no_disco(), no_disco);
    EXPECT_EQ(std::string(t.entradas.bytes().begin(), t.entradas.bytes().end()), pdf);
    auto r = rodar(t);
    EXPECT_TRUE(r) << falha(r);
    if (!r) return {};
    return {no_disco, std::vector<std::uint8_t>(r->bytes().begin(), r->bytes().end())};
  };
  const auto da_memoria = resposta(std::uint64_t{1} << 30);
  const auto do_disco = resposta(64);
  EXPECT_FALSE(da_memoria.first);
  EXPECT_TRUE(do_disco.first);
  ASSERT_FALSE(do_disco.second.empty());
  // The same report and the same new PDF but for its dates.
  const auto de_memoria = tolvanesk::motor::read_answer(da_memoria.second);
  const auto de_disco = tolvanesk::motor::read_answer(do_disco.second);
  ASSERT_TRUE(de_memoria && de_disco);
  EXPECT_EQ(de_disco->report, de_memoria->report);
  // The two PDFs differ only in their dates and second ID, which qpdf's
  // plain form shows uncompressed and --static-id blanks.
  const auto plano = [&](const auto& pdf, const std::string& nome) {
    const fs::path de = d / (nome + ".pdf"), para = d / (nome + "-qdf.pdf");
    std::ofstream(de, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
    const auto r = base_testing::run_command("qpdf --qdf --object-streams=disable --static-id " +
                                             base_testing::shell_quote(de.string()) + " " +
                                             base_testing::shell_quote(para.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(para, std::ios::binary);
    std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(de);
    fs::remove(para);
    for (std::size_t em = texto.find("(D:"); em != std::string::npos; em = texto.find("(D:", em + 1)) {
      for (std::size_t i = em + 3; i < texto.size() && texto[i] != ')'; ++i) texto[i] = '0';
    }
    return texto;
  };
  const std::string plano_da_memoria = plano(de_memoria->pdf, "memoria");
  EXPECT_NE(plano_da_memoria.find("/Type /Page"), std::string::npos);
  EXPECT_EQ(plano(de_disco->pdf, "disco"), plano_da_memoria);
  EXPECT_EQ(std::string(de_disco->pdf.begin(), de_disco->pdf.begin() + std::min<std::size_t>(5, de_disco->pdf.size())), "%PDF-");
  EXPECT_TRUE(fs::is_empty(pasta));
  EXPECT_EQ(ProgramaDoMotor{}.maximo_na_memoria, std::uint64_t{1} << 30);
}

// Past its memory cap an answer goes to an unlinked file of the temporary
// folder and comes back whole from there; past the answer's cap it fails
// and leaves nothing behind.
TEST_F(Trabalhador, ALargeAnswerIsSpooledToAnUnlinkedFile) {
  const base_testing::TempDir d("tvk-resposta");
  const fs::path pasta = d / "temporaria";
  fs::create_directory(pasta);
  std::vector<std::uint8_t> esperado(3 * 1048576 + 17);
  for (std::size_t i = 0; i < esperado.size(); ++i) esperado[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  std::ofstream(d / "resposta", std::ios::binary).write(reinterpret_cast<const char*>(esperado.data()),
                                                        static_cast<std::streamsize>(esperado.size()));
  const fs::path sonda = d / "sonda";
  std::ofstream(sonda) << "#!/bin/sh\ncat >/dev/null\ncat " << (d / "resposta").string() << "\n";
  ::chmod(sonda.c_str(), 0755);
  const std::uint8_t cabeca[] = {'x'};
  const struct {
    std::uint64_t na_memoria, maximo;
    bool no_disco, inteira;
  } casos[] = {
      {std::uint64_t{1} << 20, std::uint64_t{4} << 20, true, true},
      {std::uint64_t{8} << 20, std::uint64_t{8} << 20, false, true},
      {std::uint64_t{1} << 20, std::uint64_t{2} << 20, false, false},
  };
  for (const auto& c : casos) {
    ProgramaDoMotor p{sonda, {}};
    p.maximo_na_memoria = c.na_memoria;
    p.maximo_da_resposta = c.maximo;
    p.pasta_temporaria = pasta;
    auto r = rodar_trabalhador(p, trabalhadores, cabeca, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->saida.no_disco(), c.no_disco) << c.na_memoria;
    EXPECT_EQ(r->passou_da_resposta, !c.inteira) << c.maximo;
    if (c.inteira) {
      EXPECT_TRUE(std::ranges::equal(r->saida.bytes(), esperado)) << c.na_memoria;
    } else {
      EXPECT_EQ(r->saida.size(), 0u);
    }
    EXPECT_TRUE(fs::is_empty(pasta)) << "the spooled answer has no name";
  }
  // Through the task: a spooled answer is read and handed on as one in memory.
  ProgramaDoMotor pouca = programa;
  pouca.maximo_na_memoria = 8;
  pouca.pasta_temporaria = pasta;
  auto r = rodar(trabalho("recursos", {}), pouca);
  ASSERT_TRUE(r) << falha(r);
  EXPECT_TRUE(r->no_disco());
  ASSERT_TRUE(tolvanesk::motor::read_answer(r->bytes()));
  auto em_memoria = rodar(trabalho("recursos", {}));
  ASSERT_TRUE(em_memoria) << falha(em_memoria);
  EXPECT_FALSE(em_memoria->no_disco());
  EXPECT_TRUE(std::ranges::equal(r->bytes(), em_memoria->bytes()));
  EXPECT_EQ(ProgramaDoMotor{}.maximo_na_memoria, std::uint64_t{1} << 30);
}

// A long request goes into the pipe by its pages and a long answer is read
// straight into its buffer: a worker that answers what it was sent gives
// back every byte, in order, with the pipe filled and emptied many times
// over, whether it reads all before it answers or answers as it reads.
TEST_F(Trabalhador, ALongRequestAndAnswerCrossWhole) {
  const base_testing::TempDir d("tvk-eco");
  std::vector<std::uint8_t> corpo(9 * 1048576 + 4099);
  for (std::size_t i = 0; i < corpo.size(); ++i) corpo[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
  const std::uint8_t cabeca[] = {'c', 'a', 'b'};
  std::vector<std::uint8_t> esperado(std::begin(cabeca), std::end(cabeca));
  esperado.insert(esperado.end(), corpo.begin(), corpo.end());
  for (const char* eco : {"cat", "f=\"${TMPDIR:-/tmp}/tvk-eco.$$\"; cat >\"$f\"; cat \"$f\"; rm -f \"$f\""}) {
    const fs::path sonda = d / "sonda";
    std::ofstream(sonda) << "#!/bin/sh\n" << eco << "\n";
    ::chmod(sonda.c_str(), 0755);
    ProgramaDoMotor p{sonda, {}};
    auto r = rodar_trabalhador(p, trabalhadores, cabeca, corpo);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->passou_da_resposta);
    EXPECT_EQ(r->saida.size(), esperado.size()) << eco;
    EXPECT_TRUE(std::ranges::equal(r->saida.bytes(), esperado)) << eco;
  }
}

// A worker stopped by its processor limit fails as a crash does, the limit named.
TEST_F(Trabalhador, AWorkerKilledByALimitIsACrash) {
  const base_testing::TempDir d("tvk-sonda");
  const fs::path gira = d / "gira";
  std::ofstream(gira) << "#!/bin/sh\nwhile :; do :; done\n";
  ::chmod(gira.c_str(), 0755);
  ProgramaDoMotor p{gira, {}};
  p.limite_de_processador = std::chrono::seconds(1);
  EXPECT_EQ(falha(rodar(trabalho("recursos", {}), p)), "falhou: o motor falhou: a operação passou do limite de tempo do processador");
  EXPECT_EQ(ProgramaDoMotor{}.limite_de_processador, std::chrono::minutes(10));
}

// Where bubblewrap nests, the worker runs in its sandbox: a probe in the
// worker's place sees no file of the shell's temporary folder, only the
// loopback interface, a handful of processes, read-only system folders and
// a /tmp of its own, and opens LibreOffice's own sandbox inside. The same
// probe run bare sees the file, so each check can fail. bwrap run by root
// covers parts of /proc, which keeps a second sandbox from mounting its
// own: as root the test runs again as an ordinary user.
TEST_F(Trabalhador, AProbeWorkerInTheSandboxNestsLibreOfficesSandbox) {
  TOLVANESK_REQUIRE_PROGRAM("bwrap");
  const fs::path bwrap = bwrap_do_sistema();
  ASSERT_FALSE(bwrap.empty());
  EXPECT_FALSE(testar_caixa("/bin/false"));
  EXPECT_FALSE(testar_caixa({}));
  if (::geteuid() == 0) {
    TOLVANESK_REQUIRE_PROGRAM("setpriv");
    // The run as nobody may not reach the build tree (a clone can lie in a
    // private folder): it gets this program, the worker and the leak
    // suppressions in a folder of its own that it can read.
    const base_testing::TempDir para_outro("tvk-outro");
    ASSERT_EQ(::chmod(para_outro.path().c_str(), 0755), 0);
    const fs::path eu = para_outro / "tolvanesk-shell_tests";
    const fs::path motor = para_outro / "tolvanesk-motor-teste";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), eu);
    fs::copy_file(programa.caminho, motor);
    std::string ambiente = "TOLVANESK_TESTE_MOTOR=" + base_testing::shell_quote(motor.string());
    if (const char* lsan = std::getenv("LSAN_OPTIONS"); lsan != nullptr) {
      std::string opcoes = lsan;
      const std::size_t s = opcoes.find("suppressions=");
      if (s != std::string::npos) {
        const std::size_t inicio = s + std::strlen("suppressions=");
        const std::size_t fim = std::min(opcoes.find(':', inicio), opcoes.size());
        const fs::path supressoes = para_outro / "lsan.supp";
        fs::copy_file(opcoes.substr(inicio, fim - inicio), supressoes);
        opcoes.replace(inicio, fim - inicio, supressoes.string());
      }
      ambiente += " LSAN_OPTIONS=" + base_testing::shell_quote(opcoes);
    }
    const auto r = base_testing::run_command("cd " + base_testing::shell_quote(para_outro.path().string()) + " && env " +
                                                 ambiente + " setpriv --reuid=65534 --regid=65534 --clear-groups -- " +
                                                 base_testing::shell_quote(eu.string()) +
                                                 " --gtest_filter=Trabalhador.AProbeWorkerInTheSandboxNestsLibreOfficesSandbox",
                                             300);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    return;
  }
  const auto aninha = testar_caixa(bwrap);
  TOLVANESK_REQUIRE(aninha.has_value(), "a bubblewrap that nests (" << (aninha ? "" : aninha.error()) << ")");
  const base_testing::TempDir d("tvk-caixa");
  const base_testing::TempDir fora("tvk-fora");
  const fs::path segredo = fora / "segredo";
  std::ofstream(segredo) << "x";
  // LibreOffice's own sandbox as the worker opens it, around a program that
  // does nothing, its work folder in the private /tmp.
  std::string libreoffice = "mkdir -p /tmp/trabalho && " + base_testing::shell_quote(bwrap.string());
  for (const std::string& a : varnosta::create::sandbox_arguments("/tmp/trabalho", "/usr/bin/true", {}, {})) {
    libreoffice += " " + base_testing::shell_quote(a);
  }
  // The descriptor on which the sandbox says it started.
  libreoffice += " " + std::to_string(varnosta::create::sandbox_info_fd) + ">/dev/null";
  const fs::path sonda = d / "sonda";
  std::ofstream(sonda) << "#!/bin/sh\ncat >/dev/null\n"
                       << "[ -e " << base_testing::shell_quote(segredo.string()) << " ] && echo VE_O_SEGREDO\n"
                       << "touch /usr/tvk-escrita 2>/dev/null && echo ESCREVEU_EM_USR\n"
                       << "echo x > /tmp/tvk-privado && echo TMP_GRAVAVEL\n"
                       << "echo REDES $(grep -c : /proc/net/dev)\n"
                       << "echo PROCESSOS $(ls /proc | grep -c '^[0-9]')\n"
                       << "echo TMPDIR=$TMPDIR\n"
                       << libreoffice << " && echo ANINHOU\n";
  ::chmod(sonda.c_str(), 0755);
  const auto rodar_sonda = [&](CaixaDeAreia caixa) {
    ProgramaDoMotor p{sonda, {}};
    p.caixa = caixa;
    const std::uint8_t cabeca[] = {'x'};
    auto r = rodar_trabalhador(p, trabalhadores, cabeca, {});
    EXPECT_TRUE(r) << r.error();
    if (!r) return std::string();
    EXPECT_EQ(WEXITSTATUS(r->status), 0) << r->erros;
    return std::string(r->saida.bytes().begin(), r->saida.bytes().end()) + r->erros;
  };
  const std::string na_caixa = rodar_sonda(CaixaDeAreia::Automatica);
  for (const char* ausente : {"VE_O_SEGREDO", "ESCREVEU_EM_USR"}) {
    EXPECT_EQ(na_caixa.find(ausente), std::string::npos) << ausente << "\n" << na_caixa;
  }
  for (const char* presente : {"TMP_GRAVAVEL", "REDES 1\n", "TMPDIR=/tmp\n", "ANINHOU"}) {
    EXPECT_NE(na_caixa.find(presente), std::string::npos) << presente << "\n" << na_caixa;
  }
  const std::size_t p = na_caixa.find("PROCESSOS ");
  ASSERT_NE(p, std::string::npos) << na_caixa;
  EXPECT_LE(std::stoi(na_caixa.substr(p + 10)), 6) << na_caixa;
  const std::string sem_caixa = rodar_sonda(CaixaDeAreia::Desligada);
  EXPECT_NE(sem_caixa.find("VE_O_SEGREDO"), std::string::npos) << sem_caixa;
  // An office file through the sandboxed worker: LibreOffice converts it in
  // its own sandbox inside the worker's, and the page holds the text.
  TOLVANESK_REQUIRE_PROGRAM("soffice");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0\\fs24 Carta convertida na caixa de areia\\par}";
  auto r = rodar(trabalho("criar", {rtf}, R"({"nome":"carta.rtf"})"));
  ASSERT_TRUE(r) << falha(r);
  const auto resposta = tolvanesk::motor::read_answer(r->bytes());
  ASSERT_TRUE(resposta);
  EXPECT_NE(resposta->report.find("\"tipo\":\"office\""), std::string::npos) << resposta->report;
  const fs::path convertido = d / "carta.pdf";
  std::ofstream(convertido, std::ios::binary)
      .write(reinterpret_cast<const char*>(resposta->pdf.data()), static_cast<std::streamsize>(resposta->pdf.size()));
  const auto texto = base_testing::run_command("pdftotext " + base_testing::shell_quote(convertido.string()) + " -");
  EXPECT_NE(texto.output.find("Carta convertida na caixa de areia"), std::string::npos) << texto.output;
}

TEST_F(Trabalhador, AMissingWorker) {
  auto r = rodar(trabalho("recursos", {}), ProgramaDoMotor{"/nao/existe/tolvanesk-motor", {}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(falha(r).starts_with("falhou: o motor falhou: ")) << falha(r);
}

TEST_F(Trabalhador, ExportsRunInTheWorker) {
  const auto exportar = [&](const std::vector<std::uint8_t>& pdf, tolvanesk::motor::ExportFormat f, const ProgramaDoMotor& p) {
    auto r = motor_exportar_task(pdf, {f, "relatorio.pdf", std::nullopt}, p, trabalhadores);
    return r ? "aceito" : r.error().recusa.para_a_pagina() + (r.error().quebrou ? " (quebrou)" : "");
  };
  std::ifstream in(std::string(TOLVANESK_SHARED_DIR) + "/corpus/pypdf/001-trivial/minimal-document.pdf", std::ios::binary);
  const std::vector<std::uint8_t> pdf{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(pdf.size(), 1000u);
  using tolvanesk::motor::ExportFormat;
  EXPECT_EQ(exportar(pdf, ExportFormat::Word, programa), "aceito");
  // The Word file comes back whole from the worker: a ZIP package holding
  // the document part.
  auto word = motor_exportar_task(pdf, {ExportFormat::Word, "relatorio.pdf", std::nullopt}, programa, trabalhadores);
  ASSERT_TRUE(word);
  const auto bytes = word->bytes.bytes();
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), "PK");
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("word/document.xml"), std::string::npos);
  EXPECT_EQ(exportar(pdf, ExportFormat::Excel, programa), "aceito");
  EXPECT_EQ(exportar(b("isto não"), ExportFormat::Markdown, programa), "nao-e-pdf: isso não é um PDF");
  ProgramaDoMotor quebra = programa;
  quebra.ambiente = {"TOLVANESK_MOTOR_QUEBRAR=1"};
  EXPECT_EQ(exportar(pdf, ExportFormat::Rtf, quebra), "falhou: o motor falhou: erro inesperado no motor (quebrou)");
  // A package entry the worker's ZIP layer refuses: the refusal reaches the
  // shell as the worker's line, with no file to save.
  ProgramaDoMotor falha = programa;
  falha.ambiente = {"TOLVANESK_MOTOR_FALHAR_ENTRADA=ppt/slides/slide1.xml"};
  EXPECT_EQ(exportar(pdf, ExportFormat::PowerPoint, falha),
            "falhou: o motor falhou: the ZIP archive could not be written: ppt/slides/slide1.xml: refused on purpose "
            "by the test program");
  EXPECT_EQ(exportar(pdf, ExportFormat::Word, falha), "aceito");
  // The worker's report comes along: empty for a whole file, naming the page
  // whose nested forms the file holds only in part.
  EXPECT_EQ(word->relatorio, "{}");
  const base_testing::TempDir dir;
  const auto script = fs::path(TOLVANESK_SOURCE_DIR) / "libs/tolvanesk-motor/tests/formularios_aninhados.py";
  ASSERT_EQ(base_testing::run_command("/usr/bin/python3 " + base_testing::shell_quote(script.string()) + " " +
                                      base_testing::shell_quote((dir / "fundo.pdf").string()))
                .status,
            0);
  std::ifstream f(dir / "fundo.pdf", std::ios::binary);
  const std::vector<std::uint8_t> fundo{std::istreambuf_iterator<char>(f), {}};
  auto md = motor_exportar_task(fundo, {ExportFormat::Markdown, "fundo.pdf", std::nullopt}, programa, trabalhadores);
  ASSERT_TRUE(md);
  const nlohmann::json relatorio = nlohmann::json::parse(md->relatorio);
  EXPECT_EQ(relatorio["paginas_incompletas"], nlohmann::json::array({2})) << md->relatorio;
  EXPECT_EQ(relatorio["avisos"].size(), 1u) << md->relatorio;
  const std::string texto(md->bytes.bytes().begin(), md->bytes.bytes().end());
  EXPECT_TRUE(texto.starts_with("Plain first page")) << texto;
}

TEST_F(Trabalhador, ShellChecksComeFirst) {
  // Refused without any worker at all.
  EXPECT_EQ(falha(rodar(trabalho("inverter", {"nada"}), ProgramaDoMotor{"/nao/existe", {}})), "nao-e-pdf: isso não é um PDF");
}

}  // namespace
