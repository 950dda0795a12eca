// The command channel before a command runs: method and path, the body each
// command takes, the body read up to its cap, and the arguments.
#include "tolvanesk-shell/canal.hpp"

#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace tolvanesk::shell;

TEST(Canal, MethodPathAndOrigin) {
  const Cabecalhos h = {{"origin", "https://tolvanesk.com.br"}, {"access-control-request-headers", "x-tolvanesk-nome"}};
  const CabecaDoPedido pre = ler_cabeca("OPTIONS", "/salvar_download", h);
  EXPECT_EQ(pre.tipo, CabecaDoPedido::Tipo::Preflight);
  EXPECT_EQ(pre.origem, "https://tolvanesk.com.br");
  EXPECT_EQ(pre.cabecalhos_pedidos, "x-tolvanesk-nome");
  EXPECT_EQ(ler_cabeca("OPTIONS", "/x", {}).cabecalhos_pedidos, "content-type");
  const CabecaDoPedido get = ler_cabeca("GET", "/app_versao", h);
  EXPECT_EQ(get.tipo, CabecaDoPedido::Tipo::Recusada);
  EXPECT_EQ(get.recusa.para_a_pagina(), "o canal de comandos só aceita POST");
  const CabecaDoPedido post = ler_cabeca("POST", "/app%5Fversao", {});
  EXPECT_EQ(post.tipo, CabecaDoPedido::Tipo::Chamada);
  EXPECT_EQ(post.comando, "app_versao");
  EXPECT_EQ(post.origem, "");
}

TEST(Canal, EachCommandItsCap) {
  const Cabecalhos json = {{"content-type", "application/json"}};
  const Cabecalhos bruto = {{"content-type", "application/octet-stream"}};
  const auto limite = [](std::string_view comando, const Cabecalhos& h) {
    auto l = limite_do_corpo(comando, h);
    return l ? std::to_string(*l) : l.error().para_a_pagina();
  };
  EXPECT_EQ(limite("salvar_download", bruto), "209715200");
  EXPECT_EQ(limite("salvar_download", json), "4194304");
  EXPECT_EQ(limite("app_versao", bruto), "4194304");
  EXPECT_EQ(limite("app_versao", {{"content-type", "Application/JSON; charset=utf-8"}}), "4194304");
  Cabecalhos motor = bruto;
  motor.emplace_back("x-tolvanesk-tamanhos", "2,8");
  EXPECT_EQ(limite("motor_executar", motor), "10");
  EXPECT_EQ(limite("motor_executar", bruto), "0");
  // Refused before any body byte is read.
  EXPECT_EQ(limite("App_versao", json), "comando App_versao não encontrado");
  EXPECT_EQ(limite("a3_estado", bruto), "4194304");
  EXPECT_EQ(limite("a3_janela_pin", json), "4194304");
  EXPECT_EQ(limite("app_atualizar", bruto), "4194304");
  // The commands of one PDF, and a folder save by its sizes up to the first
  // file over 200 MiB.
  for (const char* um : {"motor_exportar", "leitor_salvar", "leitor_salvar_como", "assinatura_preparar"}) {
    EXPECT_EQ(limite(um, bruto), "209715200") << um;
  }
  Cabecalhos pasta = bruto;
  pasta.emplace_back("x-tolvanesk-tamanhos", "10, +20");
  pasta.emplace_back("x-tolvanesk-nomes", "a/b");
  EXPECT_EQ(limite("leitor_salvar_na_pasta", pasta), "30");
  pasta[1].second = "10,209715201,5";
  pasta[2].second = "a/b/c";
  EXPECT_EQ(limite("leitor_salvar_na_pasta", pasta), "10");
  pasta[2].second = "a";
  EXPECT_EQ(limite("leitor_salvar_na_pasta", pasta), "0");
  EXPECT_EQ(limite("leitor_salvar_na_pasta", bruto), "0");
}

// A body made on the fly, counting what the channel asked for.
struct Fonte {
  std::uint64_t tamanho = 0;
  std::uint64_t entregue = 0;
  std::uint64_t pedido = 0;
  std::optional<std::uint64_t> falhar_em;

  LeitorDoCorpo leitor() {
    return [this](std::uint8_t* out, std::size_t n) -> std::expected<std::size_t, std::string> {
      pedido += n;
      if (falhar_em && entregue >= *falhar_em) return std::unexpected(std::string("falha simulada"));
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, tamanho - entregue));
      std::memset(out, 'x', k);
      entregue += k;
      return k;
    };
  }
};

TEST(Canal, ABodyOverItsCapIsNeverReadWhole) {
  // salvar_download's cap, and a body that goes on well past it.
  const std::uint64_t limite = 209715200;
  Fonte f{limite + (std::uint64_t{64} << 20)};
  auto c = ler_corpo(f.leitor(), limite);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->passou);
  EXPECT_EQ(c->bytes.size(), limite + 1);
  EXPECT_EQ(f.pedido, limite + 1);
  // Exactly the cap: whole, and the end seen by asking for one byte more.
  Fonte exato{1000};
  c = ler_corpo(exato.leitor(), 1000);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->passou);
  EXPECT_EQ(c->bytes.size(), 1000u);
  EXPECT_EQ(exato.entregue, 1000u);
  // A cap of 0 still shows whether a body came.
  Fonte um{5};
  c = ler_corpo(um.leitor(), 0);
  EXPECT_TRUE(c->passou);
  EXPECT_EQ(um.pedido, 1u);
  Fonte nada{0};
  c = ler_corpo(nada.leitor(), 0);
  EXPECT_FALSE(c->passou);
  EXPECT_TRUE(c->bytes.empty());
}

// Past the memory's cap a body goes to an unlinked file: whole, or cut one
// byte past its own cap; the folder stays empty.
TEST(Canal, ALargeBodyGoesToAnUnlinkedFile) {
  const base_testing::TempDir d("tvk-corpo");
  const std::filesystem::path pasta = d / "temporaria";
  std::filesystem::create_directory(pasta);
  const struct {
    std::uint64_t tamanho, limite;
    bool passou;
  } casos[] = {{5000, 8000, false}, {5000, 3000, true}, {100, 8000, false}};
  for (const auto& c : casos) {
    Fonte f{c.tamanho};
    auto r = ler_corpo(f.leitor(), c.limite, GuardaDoCorpo{1000, pasta});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->passou, c.passou);
    EXPECT_EQ(r->bytes.size(), std::min(c.tamanho, c.limite + 1));
    EXPECT_EQ(r->bytes.no_disco(), r->bytes.size() > 1000);
    const auto b = r->bytes.bytes();
    EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 'x'; }));
    EXPECT_TRUE(std::filesystem::is_empty(pasta));
  }
  // The memory's cap is the shell's default.
  EXPECT_EQ(GuardaDoCorpo{}.maximo_na_memoria, std::uint64_t{1} << 30);
}

TEST(Canal, AReadErrorFailsTheCall) {
  Fonte f{5000, 0, 0, 3000};
  auto c = ler_corpo(f.leitor(), 4194304);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().para_a_pagina(), "Não deu para ler o pedido: falha simulada");
}

Corpo corpo(std::string_view s, bool passou = false) { return Corpo{std::vector<std::uint8_t>(s.begin(), s.end()), passou}; }

TEST(Canal, Arguments) {
  const Cabecalhos json = {{"content-type", "application/json"}};
  auto a = ler_argumentos("app_documento", json, corpo(R"({"nome":"a.pdf"})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->json["nome"], "a.pdf");
  EXPECT_FALSE(a->corpo);
  a = ler_argumentos("app_estado", json, corpo("null"));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->json.is_object() && a->json.empty());
  for (std::string_view mau : {"[1]", "{", "3", ""}) {
    a = ler_argumentos("app_estado", json, corpo(mau));
    ASSERT_FALSE(a) << mau;
    EXPECT_EQ(a.error().para_a_pagina(), "os argumentos do comando app_estado não são um objeto JSON");
  }
  a = ler_argumentos("app_estado", json, corpo("{}", true));
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().para_a_pagina(), "os argumentos do comando app_estado passam de 4 MB");
  // A raw body goes on as it came, its cut flag with it.
  a = ler_argumentos("salvar_download", {}, corpo("%PDF-", true));
  ASSERT_TRUE(a);
  ASSERT_TRUE(a->corpo);
  EXPECT_TRUE(a->corpo->passou);
  EXPECT_EQ(a->corpo->bytes.size(), 5u);
}

}  // namespace
