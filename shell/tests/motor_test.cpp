#include "tolvanesk-shell/motor.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>

namespace {

using namespace tolvanesk::shell;

TEST(Tamanhos, ThirtyTwoBitList) {
  EXPECT_EQ(*ler_tamanhos_32("12, 300"), (std::vector<std::uint32_t>{12, 300}));
  EXPECT_EQ(*ler_tamanhos_32("+12,300"), (std::vector<std::uint32_t>{12, 300}));
  EXPECT_EQ(*ler_tamanhos_32("\u00a07\u3000"), (std::vector<std::uint32_t>{7}));
  EXPECT_EQ(*ler_tamanhos_32("4294967295"), (std::vector<std::uint32_t>{4294967295u}));
  for (const char* mau : {"", "12,,300", "12,-3", "-1", "+", "-", "4294967296", "1a", "0x10", "1 2", ",", "12,"}) {
    auto r = ler_tamanhos_32(mau);
    ASSERT_FALSE(r) << mau;
    EXPECT_EQ(r.error(), "opcoes: tamanhos inválidos");
  }
  EXPECT_EQ(*ler_tamanhos_64("4294967296"), (std::vector<std::uint64_t>{4294967296ull}));
  EXPECT_EQ(ler_tamanhos_64("18446744073709551616").error(), "Tamanhos inválidos");
}

std::vector<std::uint8_t> b(std::string_view s) { return {s.begin(), s.end()}; }

std::string recusa(std::optional<std::vector<std::uint8_t>> corpo, const Cabecalhos& h) {
  std::optional<std::span<const std::uint8_t>> c;
  if (corpo) c = std::span<const std::uint8_t>(*corpo);
  auto r = preparar_motor(c, h);
  return r ? std::string("aceito") : r.error();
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
      {corpo, {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-tamanhos", "99,8"}}, "opcoes: tamanhos inválidos"},
      {b("\xff\xfe%PDF-"), {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-tamanhos", "2,5"}},
       "opcoes: as opções não são texto"},
      {corpo, {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-tamanhos", "2,8"}}, "aceito"},
      {b("{}"), {{"x-tolvanesk-operacao", "recursos"}, {"x-tolvanesk-tamanhos", "2"}}, "aceito"},
      {std::nullopt, {{"x-tolvanesk-operacao", "recursos"}}, "opcoes: sem o PDF"},
      {std::vector<std::uint8_t>{}, {{"x-tolvanesk-operacao", "inverter"}}, "opcoes: sem o PDF"},
      {std::nullopt, {{"x-tolvanesk-operacao", "inverter"}, {"x-tolvanesk-arquivo", ""}}, "aceito"},
  };
  for (const auto& c : casos) EXPECT_EQ(recusa(c.corpo, c.h), c.texto) << c.texto;
}

TEST(PrepararMotor, BodyAndReaderFile) {
  const auto corpo = b(R"({"a":1}%PDF-1.4%PDF-1.7x)");
  auto r = preparar_motor(std::span<const std::uint8_t>(corpo),
                          {{"x-tolvanesk-operacao", "juntar"}, {"x-tolvanesk-tamanhos", "7, 8,9"}});
  ASSERT_TRUE(r);
  const auto& t = std::get<TrabalhoDoMotor>(*r);
  EXPECT_EQ(t.operacao, 7);
  EXPECT_EQ(t.opcoes, R"({"a":1})");
  EXPECT_EQ(t.tamanhos, (std::vector<std::uint32_t>{8, 9}));
  EXPECT_EQ(t.entradas, b("%PDF-1.4%PDF-1.7x"));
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
  for (const std::string& a : arquivos) {
    t.entradas.insert(t.entradas.end(), a.begin(), a.end());
    t.tamanhos.push_back(static_cast<std::uint32_t>(a.size()));
  }
  t.opcoes = std::move(opcoes);
  return t;
}

std::string checar(const TrabalhoDoMotor& t) {
  auto r = checar_trabalho(t);
  return r ? std::string("aceito") : r.error();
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
  grande.entradas.assign(209715201, 'x');
  grande.tamanhos = {209715201};
  EXPECT_EQ(checar(grande), "grande-demais: o PDF passa de 200 MB");
}

TEST(Resposta, Framing) {
  std::vector<std::uint8_t> r = {3, 0, 0, 0, '{', '}', ' ', '%', 'P'};
  auto l = ler_resposta(r);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->relatorio, "{} ");
  EXPECT_EQ(l->pdf.size(), 2u);
  r.resize(7);
  EXPECT_TRUE(ler_resposta(r)->pdf.empty());
  r.resize(6);
  EXPECT_FALSE(ler_resposta(r));
  EXPECT_FALSE(ler_resposta(std::vector<std::uint8_t>{1, 0, 0}));
}

// The task against the worker of the test build, which can also crash on
// purpose.
class Trabalhador : public ::testing::Test {
 protected:
  ProgramaDoMotor programa{std::filesystem::path(TOLVANESK_BIN_DIR) / "tolvanesk-motor-teste", {}};
};

TEST_F(Trabalhador, AnswerIsFramed) {
  auto r = motor_executar_task(trabalho("recursos", {}), programa);
  ASSERT_TRUE(r) << r.error();
  auto l = ler_resposta(*r);
  ASSERT_TRUE(l);
  EXPECT_EQ(r->size(), 4 + l->relatorio.size());
  EXPECT_TRUE(nlohmann::json::parse(l->relatorio).is_object());
}

TEST_F(Trabalhador, RefusalsPassThrough) {
  auto r = motor_executar_task(trabalho("fonte-do-documento", {"%PDF-1.4"}), programa);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("opcoes: ")) << r.error();
}

TEST_F(Trabalhador, ACrashIsReportedAndTheNextRequestRuns) {
  ProgramaDoMotor quebra = programa;
  quebra.ambiente = {"TOLVANESK_MOTOR_QUEBRAR=1"};
  auto r = motor_executar_task(trabalho("recursos", {}), quebra);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "falhou: o motor falhou: erro inesperado no motor");
  EXPECT_TRUE(motor_executar_task(trabalho("recursos", {}), programa));
}

TEST_F(Trabalhador, AMissingWorker) {
  auto r = motor_executar_task(trabalho("recursos", {}), ProgramaDoMotor{"/nao/existe/tolvanesk-motor", {}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("falhou: o motor falhou: ")) << r.error();
}

TEST_F(Trabalhador, ShellChecksComeFirst) {
  // Refused without any worker at all.
  auto r = motor_executar_task(trabalho("inverter", {"nada"}), ProgramaDoMotor{"/nao/existe", {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "nao-e-pdf: isso não é um PDF");
}

}  // namespace
