/*
 * Covers the address of the local page built for a failed load, the error domains and codes that
 * count as a lost connection, and the panel's decision when it is sent to that page or to another
 * local one. The cases share no state.
 */
#include "tolvanesk-shell/sem_conexao.hpp"

#include "tolvanesk-shell/navegacao.hpp"

#include <gtest/gtest.h>

#include <webkit2/webkit2.h>

namespace {

using namespace tolvanesk::shell;

TEST(SemConexao, TheLocalPageCarriesTheFailedAddress) {
  // The failed address is percent-encoded whole, so its own ? and & stay inside endereco; a bare
  // &x=1 would read as a parameter of the local page. A network failure adds no motivo.
  EXPECT_EQ(endereco_sem_conexao("https://site.test/app?origem=desktop&x=1", FalhaDoPainel::Rede),
            "tolvanesk-app://localhost/app/"
            "sem-conexao?endereco=https%3A%2F%2Fsite.test%2Fapp%3Forigem%3Ddesktop%26x%3D1");
  EXPECT_EQ(
      endereco_sem_conexao("https://site.test/", FalhaDoPainel::Tls),
      "tolvanesk-app://localhost/app/sem-conexao?endereco=https%3A%2F%2Fsite.test%2F&motivo=tls");
}

// Network and TLS failures get the local page; loads that something else
// stopped do not.
TEST(SemConexao, OnlyFailuresOfTheConnectionCount) {
  // Domains are compared by name because GLib hands out quark numbers at run time.
  const auto dominio = [](GQuark q) { return std::string_view(g_quark_to_string(q)); };
  struct Caso {
    std::string_view dominio;
    int codigo;
    bool conta;
  };
  // Domain and code decide together: G_IO_ERROR counts when refused or timed out, but not when
  // cancelled.
  const Caso casos[] = {
      {dominio(G_RESOLVER_ERROR), G_RESOLVER_ERROR_NOT_FOUND, true},
      {dominio(G_IO_ERROR), G_IO_ERROR_CONNECTION_REFUSED, true},
      {dominio(G_IO_ERROR), G_IO_ERROR_TIMED_OUT, true},
      {dominio(G_IO_ERROR), G_IO_ERROR_CANCELLED, false},
      {dominio(G_TLS_ERROR), G_TLS_ERROR_BAD_CERTIFICATE, true},
      {dominio(WEBKIT_NETWORK_ERROR), WEBKIT_NETWORK_ERROR_TRANSPORT, true},
      {dominio(WEBKIT_NETWORK_ERROR), WEBKIT_NETWORK_ERROR_CANCELLED, false},
      {dominio(WEBKIT_POLICY_ERROR), WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
       false},
      {dominio(WEBKIT_PLUGIN_ERROR), WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD, false},
      {dominio(WEBKIT_DOWNLOAD_ERROR), WEBKIT_DOWNLOAD_ERROR_NETWORK, false},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(eh_falta_de_conexao(c.dominio, c.codigo), c.conta) << c.dominio << " " << c.codigo;
}

TEST(SemConexao, ThePanelKeepsItsLocalPageAndSendsOtherLocalPagesToTheEditor) {
  const HostsDaNavegacao h{"site.test", "www.site.test", "desafio.test", "https://site.test"};
  // The parsed address is dereferenced unchecked, so each literal below must parse.
  const auto decidir = [&](const char* u) { return decidir_painel(*Endereco::ler(u), h).tag; };
  using T = DecisaoDeNavegacao::Tag;
  EXPECT_EQ(
      decidir("tolvanesk-app://localhost/app/sem-conexao?endereco=https%3A%2F%2Fsite.test%2Fapp"),
      T::Permitir);
  // One more path segment is enough to lose the match.
  EXPECT_EQ(decidir("tolvanesk-app://localhost/app/sem-conexao/outra"), T::AbrirNoEditor);
  EXPECT_EQ(decidir("tolvanesk-app://localhost/leitor"), T::AbrirNoEditor);
}

}  // namespace
