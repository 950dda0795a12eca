/*
 * Tests the access table resolved from the program's own catalogue and grants, chiefly through a
 * matrix that states the expected answer for each command and kind of caller. The fixture resolves
 * the table, and admite asks it with one fixed window label, so the answer turns on webview and
 * origin. Further tests cover the refusal text, entry order, deny precedence, globs and ports.
 * Adding a command or moving it between grants means updating the matrix.
 */
#include "tolvanesk-app/tabela_de_acesso.hpp"

#include "tolvanesk-app/contexto_da_aplicacao.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace tolvanesk::app;

// The leading false marks the page as remote. The port is unset by default, as it is in the site
// patterns the fixture resolves; a page with an explicit port would not match them.
OrigemDaPagina remota(std::string esquema, std::string host, std::optional<std::uint16_t> porta = std::nullopt,
                      std::string caminho = "/") {
  return OrigemDaPagina{false, std::move(esquema), std::move(host), porta, std::move(caminho)};
}

// The resolved table, one row per command: may a page of that kind in that
// webview call it? Columns: barra local, editor local, painel local, painel
// site page, token-a3 local.
struct Linha {
  const char* comando;
  bool barra, editor, painel_local, painel_site, token;
};

// Written out by hand instead of derived from the command lists, so an unintended change to a list
// fails in its row. a3_estado, for example, is granted to barra and painel, which gives ones for
// barra, painel local and painel site.
const Linha matriz[] = {
    {"a3_atender", 0, 0, 1, 1, 0},
    {"a3_estado", 1, 0, 1, 1, 0},
    {"a3_janela_cancelar", 0, 0, 0, 0, 1},
    {"a3_janela_estado", 0, 0, 0, 0, 1},
    {"a3_janela_pin", 0, 0, 0, 0, 1},
    {"abrir_fora", 0, 1, 1, 1, 0},
    {"app_atualizacao", 1, 1, 0, 0, 0},
    {"app_atualizar", 0, 1, 0, 0, 0},
    {"app_barra_aberta", 1, 0, 0, 0, 0},
    {"app_documento", 0, 1, 0, 0, 0},
    {"app_entrar_pelo_navegador", 0, 0, 1, 1, 0},
    {"app_estado", 1, 0, 0, 0, 0},
    {"app_pagina_de_download", 0, 1, 0, 0, 0},
    {"app_reiniciar", 0, 1, 0, 0, 0},
    {"app_sessao", 0, 0, 1, 1, 0},
    {"app_sessao_guardar", 0, 0, 1, 1, 0},
    {"app_sobre", 1, 0, 0, 0, 0},
    {"app_trocar", 1, 1, 1, 1, 0},
    // The panel's pages report the version they run in to the account.
    {"app_versao", 0, 1, 1, 1, 0},
    {"assinatura_pendente", 0, 0, 1, 1, 0},
    {"assinatura_preparar", 0, 1, 0, 0, 0},
    {"assinatura_tomar", 0, 0, 1, 1, 0},
    {"editor_abrir_recente", 0, 1, 0, 0, 0},
    {"editor_recentes", 0, 1, 0, 0, 0},
    {"leitor_autor", 0, 1, 0, 0, 0},
    {"leitor_escolher", 0, 1, 1, 1, 0},
    {"leitor_imprimir", 0, 1, 0, 0, 0},
    {"leitor_ler", 0, 1, 1, 1, 0},
    {"leitor_pendente", 0, 1, 1, 1, 0},
    {"leitor_salvar", 0, 1, 1, 1, 0},
    {"leitor_salvar_como", 0, 1, 1, 1, 0},
    {"leitor_salvar_na_pasta", 0, 1, 0, 0, 0},
    {"motor_executar", 0, 1, 0, 0, 0},
    {"motor_exportar", 0, 1, 1, 1, 0},
    {"salvar_download", 0, 1, 1, 1, 0},
};

class Acesso : public ::testing::Test {
 protected:
  const TabelaDeAcesso tabela =
      TabelaDeAcesso::resolver(catalogo_de_permissoes(), concessoes_do_programa("tolvanesk.com.br", std::nullopt));

  bool admite(std::string_view cmd, std::string_view webview, const OrigemDaPagina& o) const {
    // "principal" is a window label. The grants hold no window patterns, so it cannot admit a call
    // by itself.
    return tabela.admitir_chamada(cmd, "principal", webview, o).has_value();
  }
};

TEST_F(Acesso, TheWholeMatrix) {
  const OrigemDaPagina local = OrigemDaPagina::da_origem_local();
  const OrigemDaPagina site = remota("https", "tolvanesk.com.br", std::nullopt, "/app");
  const OrigemDaPagina www = remota("https", "www.tolvanesk.com.br", std::nullopt, "/documentos/novo");
  // Caller kinds that no command admits.
  const std::vector<std::pair<std::string_view, OrigemDaPagina>> nunca = {
      {"barra", site},
      {"editor", site},
      {"token-a3", site},
      {"principal", local},
      {"outra", local},
      {"painel", remota("http", "tolvanesk.com.br")},
      {"painel", remota("https", "app.tolvanesk.com.br")},
      {"painel", remota("https", "tolvanesk.com.br", 8443)},
      {"painel", remota("https", "tolvanesk.com.br.exemplo.net")},
      {"painel", remota("https", "login.provedor.example")},
      {"painel", remota("tolvanesk-app", "localhost")},
  };
  std::set<std::string_view> vistos;
  for (const Linha& l : matriz) {
    // Adds the command's name to any failure in this round; the expectations below do not print it
    // themselves.
    SCOPED_TRACE(l.comando);
    vistos.insert(l.comando);
    EXPECT_EQ(admite(l.comando, "barra", local), l.barra);
    EXPECT_EQ(admite(l.comando, "editor", local), l.editor);
    EXPECT_EQ(admite(l.comando, "painel", local), l.painel_local);
    EXPECT_EQ(admite(l.comando, "painel", site), l.painel_site);
    EXPECT_EQ(admite(l.comando, "painel", www), l.painel_site);
    EXPECT_EQ(admite(l.comando, "token-a3", local), l.token);
    for (const auto& [webview, origem] : nunca) {
      EXPECT_FALSE(admite(l.comando, webview, origem)) << webview << " " << origem.esquema << "://" << origem.host;
    }
  }
  // The matrix names every command of the program.
  EXPECT_EQ(vistos.size(), comandos_do_programa().size());
  for (std::string_view c : comandos_do_programa()) EXPECT_TRUE(vistos.contains(c)) << c;
}

// app_sessao exists but belongs to painel, so this is a refusal for the wrong webview. Its text
// must equal the one for unknown names checked below.
TEST_F(Acesso, RefusalText) {
  const auto r = tabela.admitir_chamada("app_sessao", "principal", "editor", OrigemDaPagina::da_origem_local());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Command app_sessao not allowed by ACL");
  // Names outside the table, shell platform operations among them.
  for (const char* nome : {"plugin:window|close", "App_estado", "app_estado ", "motor_executar_task"}) {
    const auto x = tabela.admitir_chamada(nome, "principal", "barra", OrigemDaPagina::da_origem_local());
    ASSERT_FALSE(x);
    EXPECT_EQ(x.error(), std::string("Command ") + nome + " not allowed by ACL");
  }
}

TEST_F(Acesso, ResolvedEntriesInGrantOrder) {
  // app_trocar: barra local, editor local, then the panel's three.
  const auto& e = tabela.permitidos().at("app_trocar");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].webviews[0].texto(), "barra");
  // An unset origin marks an entry for local pages. Within one grant it comes before the remote
  // ones.
  EXPECT_FALSE(e[0].origem);
  EXPECT_EQ(e[1].webviews[0].texto(), "editor");
  EXPECT_EQ(e[2].webviews[0].texto(), "painel");
  EXPECT_FALSE(e[2].origem);
  ASSERT_TRUE(e[3].origem);
  EXPECT_EQ(e[3].origem->host, "tolvanesk.com.br");
  ASSERT_TRUE(e[4].origem);
  EXPECT_EQ(e[4].origem->host, "www.tolvanesk.com.br");
  // None of the program's grants lists a deny permission, so this table stays empty.
  EXPECT_TRUE(tabela.negados().empty());
}

TEST(Catalogo, TwoPermissionsPerCommand) {
  const auto c = catalogo_de_permissoes();
  ASSERT_EQ(c.size(), 2 * comandos_do_programa().size());
  // a3_atender heads the command list, so its pair takes the first two places.
  EXPECT_EQ(c[0].identificador, "allow-a3-atender");
  EXPECT_EQ(c[1].identificador, "deny-a3-atender");
  EXPECT_EQ(c[1].negados, std::vector<std::string>{"a3_atender"});
  bool achou = false;
  // This name has several underscores, which shows that all of them are replaced and not just the
  // first.
  for (const auto& p : c) achou |= p.identificador == "allow-app-entrar-pelo-navegador";
  EXPECT_TRUE(achou);
}

TEST(Catalogo, DenyWins) {
  std::vector<Concessao> g = concessoes_do_programa("s.example", std::nullopt);
  // g[0] is the barra grant, which already allows app_estado, so the same grant now both allows
  // and denies it. app_sobre below shows that the deny reaches only its own command.
  g[0].permissoes.push_back("deny-app-estado");
  const TabelaDeAcesso t = TabelaDeAcesso::resolver(catalogo_de_permissoes(), g);
  EXPECT_FALSE(t.admitir_chamada("app_estado", "principal", "barra", OrigemDaPagina::da_origem_local()));
  EXPECT_TRUE(t.admitir_chamada("app_sobre", "principal", "barra", OrigemDaPagina::da_origem_local()));
}

// The match covers the whole label: "painel2" leaves text over and "pai" leaves pattern over. In
// "?a*l" the '?' takes "p", and the star grows to "ine" before the final "l" fits.
TEST(Glob, WholeLabel) {
  EXPECT_TRUE(PadraoGlob("painel").casa("painel"));
  EXPECT_FALSE(PadraoGlob("painel").casa("painel2"));
  EXPECT_FALSE(PadraoGlob("painel").casa("pai"));
  EXPECT_TRUE(PadraoGlob("token-*").casa("token-a3"));
  EXPECT_TRUE(PadraoGlob("?a*l").casa("painel"));
  EXPECT_TRUE(PadraoGlob("/*").casa("/"));
  // The question mark here is in the text, where it is an ordinary character; it is a wildcard
  // only in the pattern.
  EXPECT_TRUE(PadraoGlob("/*").casa("/a/b?c"));
  EXPECT_FALSE(PadraoGlob("/*").casa(""));
}

// With a port in the grant the page must carry the same one: 8443 passes and 8444 fails, and so
// does the right port on another host.
TEST(Glob, SitePortMatters) {
  const TabelaDeAcesso t = TabelaDeAcesso::resolver(catalogo_de_permissoes(), concessoes_do_programa("127.0.0.1", 8443));
  EXPECT_TRUE(t.admitir_chamada("app_trocar", "principal", "painel", remota("https", "127.0.0.1", 8443, "/app")));
  EXPECT_FALSE(t.admitir_chamada("app_trocar", "principal", "painel", remota("https", "127.0.0.1", 8444, "/app")));
  EXPECT_FALSE(t.admitir_chamada("app_trocar", "principal", "painel", remota("https", "127.0.0.2", 8443, "/app")));
}

}  // namespace
