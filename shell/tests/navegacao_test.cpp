#include "tolvanesk-shell/navegacao.hpp"

#include "tolvanesk-shell/links.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tolvanesk::shell;
using T = DecisaoDeNavegacao::Tag;

const HostsDaNavegacao hosts{"tolvanesk.com.br", "www.tolvanesk.com.br", "desafio.exemplo.net",
                             "https://tolvanesk.com.br"};

Endereco e(const char* s) {
  auto r = Endereco::ler(s);
  EXPECT_TRUE(r) << s;
  return r ? *r : Endereco{};
}

TEST(Endereco, NormalisedForm) {
  const std::pair<const char*, const char*> casos[] = {
      {"HTTPS://Exemplo.COM:443/a?b#c", "https://exemplo.com/a?b#c"},
      {"http://exemplo.com", "http://exemplo.com/"},
      {"http://exemplo.com:8080", "http://exemplo.com:8080/"},
      {"  mailto:Ana@Exemplo.com \n", "mailto:Ana@Exemplo.com"},
      {"http://[::1]:9/x", "http://[::1]:9/x"},
      {"https://exemplo.com\\a\\b?c\\d", "https://exemplo.com/a/b?c\\d"},
      {"tolvanesk://abrir?tela=/documentos", "tolvanesk://abrir?tela=/documentos"},
      {"ht\ntp://exemplo.com/", "http://exemplo.com/"},
      // A host that ends in a number is the IPv4 address a browser goes to.
      {"http://2130706433/", "http://127.0.0.1/"},
      {"HTTP://0x7F.1:8080/x", "http://127.0.0.1:8080/x"},
      {"https://0177.0.0.1./", "https://127.0.0.1/"},
      {"https://192.168.257/", "https://192.168.1.1/"},
      {"https://0xC0.0250.1.1/", "https://192.168.1.1/"},
      {"https://1.2.3.4/", "https://1.2.3.4/"},
      {"tolvanesk://2130706433/x", "tolvanesk://2130706433/x"},
      {"https://1e5.com/", "https://1e5.com/"},
  };
  for (const auto& [entrada, saida] : casos) EXPECT_EQ(e(entrada).texto(), saida) << entrada;
  // What is wrong, in the shell's words.
  using namespace std::string_view_literals;
  const std::pair<std::string_view, const char*> maus[] = {
      {"", "não é um endereço absoluto"},
      {"sem-esquema", "não é um endereço absoluto"},
      {"//exemplo.com/x", "não é um endereço absoluto"},
      {"http://", "o host está vazio"},
      {"https:///x", "o host está vazio"},
      {"http://a b/", "o host tem um caractere proibido"},
      {"http://a:70000/", "a porta não vale"},
      {"http://[::1/", "o host não vale"},
      {"mailto:%zz", "o caminho não vale"},
      {"http://a\0b/"sv, "tem um byte NUL"},
      {"http://1.2.3.4.5/", "o host não vale"},
      {"http://256.0.0.1/", "o host não vale"},
      {"http://1.2.3.256.", "o host não vale"},
      {"http://4294967296/", "o host não vale"},
      {"http://08/", "o host não vale"},
      {"https://exemplo.0x/", "o host não vale"},
      {"http://exemplo.99999999999999999999999/", "o host não vale"},
  };
  for (const auto& [mau, por_que] : maus) {
    auto r = Endereco::ler(mau);
    ASSERT_FALSE(r) << mau << " -> " << r->texto();
    EXPECT_EQ(r.error(), std::string("Endereço inválido: ") + por_que) << mau;
  }
}

// The written form goes on to other readers (a second launch hands it to
// the link handlers): what is accepted reads back as itself, and a host that
// the parser decoded into something the written form cannot hold is refused.
TEST(Endereco, WrittenFormReadsBack) {
  const std::pair<const char*, const char*> casos[] = {
      {"tolvanesk://:@abrir/x", "tolvanesk://abrir/x"},
      {"tolvanesk://u:p@abrir/x?a=b#c", "tolvanesk://u:p@abrir/x?a=b#c"},
      {"tolvanesk://a%40b@abrir/", "tolvanesk://a%40b@abrir/"},
      {"x://[::1]:8/a", "x://[::1]:8/a"},
      {"tolvanesk:/.//abrir", "tolvanesk:/.//abrir"},
      {"x:/a/..//b", "x:/.//b"},
      {"file:///tmp/a%20b.pdf", "file:///tmp/a%20b.pdf"},
  };
  for (const auto& [entrada, saida] : casos) {
    const Endereco lido = e(entrada);
    EXPECT_EQ(lido.texto(), saida) << entrada;
    auto de_novo = Endereco::ler(lido.texto());
    ASSERT_TRUE(de_novo) << entrada << ": " << de_novo.error();
    EXPECT_TRUE(*de_novo == lido) << entrada << " read back as " << de_novo->texto();
  }
  for (const char* mau : {"tolvanesk://:@^^''''''''''n'c@[/E", "tolvanesk://a%40b/", "x://a%3Ab/", "x://a%2541/",
                          "tolvanesk://a%20b/x", "tolvanesk://a%2Fb/", "x://h%23/", "https://a%3Ab/"}) {
    auto r = Endereco::ler(mau);
    ASSERT_FALSE(r) << mau << " -> " << r->texto();
    EXPECT_EQ(r.error(), "Endereço inválido: o host tem um caractere proibido") << mau;
  }
}

TEST(Endereco, LoopbackHosts) {
  for (const char* h : {"localhost", "LOCALHOST", "127.0.0.1", "127.255.0.9", "::1"}) EXPECT_TRUE(host_desta_maquina(h)) << h;
  for (const char* h : {"", "127.0.0", "127.0.0.1.5", "128.0.0.1", "192.168.0.5", "localhost.exemplo", "127.0.0.256",
                        "tolvanesk.localhost"}) {
    EXPECT_FALSE(host_desta_maquina(h)) << h;
  }
}

TEST(Enderecos, Kinds) {
  // Only the asset scheme on "localhost" is local; no http(s) host is.
  EXPECT_TRUE(is_app_origin(e("tolvanesk-app://localhost/editor")));
  for (const char* s : {"tolvanesk-app://outro/editor", "http://localhost/", "https://tolvanesk.localhost/",
                        "http://127.0.0.1/", "ipc://localhost/app_versao"}) {
    EXPECT_FALSE(is_app_origin(e(s))) << s;
  }
  EXPECT_TRUE(eh_do_site(e("https://tolvanesk.com.br/app"), hosts));
  EXPECT_TRUE(eh_do_site(e("http://WWW.tolvanesk.com.br/"), hosts));
  EXPECT_FALSE(eh_do_site(e("https://app.tolvanesk.com.br/"), hosts));
  EXPECT_FALSE(eh_do_site(e("wss://tolvanesk.com.br/"), hosts));
  for (const char* s : {"ipc://localhost/x", "blob:https://a/b", "data:text/plain,x", "about:blank", "asset://x"}) {
    EXPECT_TRUE(esquema_interno(e(s))) << s;
  }
  EXPECT_FALSE(esquema_interno(e("IPCX://a")));
}

TEST(Enderecos, Classification) {
  const std::pair<const char*, Destino> casos[] = {
      {"about:blank", Destino::Ficar},
      {"tolvanesk-app://localhost/x", Destino::Ficar},
      {"tolvanesk-app://outro/x", Destino::Ficar},
      {"https://tolvanesk.com.br/app", Destino::Ficar},
      {"https://www.tolvanesk.com.br/app", Destino::Ficar},
      {"https://desafio.exemplo.net/widget", Destino::Ficar},
      {"https://tolvanesk.localhost/", Destino::Fora},
      {"https://x.tolvanesk.localhost/", Destino::Fora},
      {"http://localhost:1420/", Destino::Fora},
      {"https://exemplo.com/", Destino::Fora},
      {"mailto:a@b", Destino::Fora},
      {"tel:+5511", Destino::Fora},
      {"sms:+5511", Destino::Fora},
      {"whatsapp://send?x", Destino::Fora},
      {"file:///etc/passwd", Destino::Recusar},
      {"ftp://exemplo.com/", Destino::Recusar},
      {"javascript:alert(1)", Destino::Recusar},
      {"tolvanesk://abrir", Destino::Recusar},
  };
  for (const auto& [s, d] : casos) EXPECT_EQ(classificar_destino(e(s), hosts), d) << s;
}

TEST(Navegacao, Bar) {
  EXPECT_TRUE(navegacao_barra(e("tolvanesk-app://localhost/barra-do-app")));
  EXPECT_TRUE(navegacao_barra(e("tolvanesk-app://localhost/barra-do-app?x=1")));
  EXPECT_TRUE(navegacao_barra(e("about:blank")));
  EXPECT_FALSE(navegacao_barra(e("tolvanesk-app://localhost/editor")));
  EXPECT_FALSE(navegacao_barra(e("tolvanesk-app://localhost/barra-do-app/")));
  EXPECT_FALSE(navegacao_barra(e("https://tolvanesk.com.br/barra-do-app")));
  EXPECT_FALSE(navegacao_barra(e("https://exemplo.com/")));
}

struct CasoDeDecisao {
  const char* endereco;
  DecisaoDeNavegacao editor;
  DecisaoDeNavegacao painel;
};

TEST(Navegacao, EditorAndPanel) {
  const CasoDeDecisao casos[] = {
      {"tolvanesk-app://localhost/leitor?origem=desktop", {T::Permitir, {}},
       {T::AbrirNoEditor, "tolvanesk-app://localhost/leitor?origem=desktop"}},
      {"blob:tolvanesk-app://localhost/1", {T::Permitir, {}}, {T::Permitir, {}}},
      {"https://tolvanesk.com.br/leitor?a=1#f", {T::AbrirNoEditor, "tolvanesk-app://localhost/leitor?a=1"},
       {T::AbrirNoEditor, "tolvanesk-app://localhost/leitor?a=1"}},
      {"https://www.tolvanesk.com.br/editor", {T::AbrirNoEditor, "tolvanesk-app://localhost/editor"},
       {T::AbrirNoEditor, "tolvanesk-app://localhost/editor"}},
      {"https://tolvanesk.com.br/leitor/", {T::AbrirNoPainel, "https://tolvanesk.com.br/leitor/"}, {T::Permitir, {}}},
      {"https://tolvanesk.com.br/documentos", {T::AbrirNoPainel, "https://tolvanesk.com.br/documentos"},
       {T::Permitir, {}}},
      {"https://tolvanesk.com.br/api/auth/oauth/google/inicio", {T::AbrirNoPainel,
       "https://tolvanesk.com.br/api/auth/oauth/google/inicio"}, {T::EntrarPeloNavegador, "google"}},
      {"https://tolvanesk.com.br/api/auth/oauth/microsoft/inicio?x", {T::AbrirNoPainel,
       "https://tolvanesk.com.br/api/auth/oauth/microsoft/inicio?x"}, {T::EntrarPeloNavegador, "microsoft"}},
      {"https://tolvanesk.com.br/api/auth/oauth/github/inicio", {T::AbrirNoPainel,
       "https://tolvanesk.com.br/api/auth/oauth/github/inicio"}, {T::Permitir, {}}},
      {"https://tolvanesk.com.br/api/auth/oauth/google/inicio/x", {T::AbrirNoPainel,
       "https://tolvanesk.com.br/api/auth/oauth/google/inicio/x"}, {T::Permitir, {}}},
      {"https://exemplo.com/", {T::AbrirFora, {}}, {T::AbrirFora, {}}},
      {"https://tolvanesk.localhost/", {T::AbrirFora, {}}, {T::AbrirFora, {}}},
      {"mailto:a@b", {T::AbrirFora, {}}, {T::AbrirFora, {}}},
      {"file:///tmp/a.pdf", {T::Recusar, {}}, {T::Recusar, {}}},
      {"ftp://tolvanesk.com.br/", {T::Recusar, {}}, {T::Recusar, {}}},
  };
  for (const CasoDeDecisao& c : casos) {
    EXPECT_EQ(decidir_editor(e(c.endereco), hosts), c.editor) << c.endereco;
    EXPECT_EQ(decidir_painel(e(c.endereco), hosts), c.painel) << c.endereco;
  }
}

TEST(Navegacao, WhereEachSchemeIsDecided) {
  EXPECT_FALSE(decidir_no_inicio(e("https://exemplo.com/")));
  EXPECT_FALSE(decidir_no_inicio(e("http://exemplo.com/")));
  EXPECT_TRUE(decidir_no_inicio(e("mailto:a@b")));
  EXPECT_TRUE(decidir_no_inicio(e("tolvanesk-app://localhost/x")));
  EXPECT_TRUE(decidir_no_inicio(e("file:///x")));
}

TEST(Navegacao, OutsideOpening) {
  for (const char* s : {"http://a/", "https://a/", "mailto:a@b", "tel:1", "sms:1", "whatsapp://x"}) {
    EXPECT_TRUE(abrir_fora_permitido(e(s))) << s;
  }
  for (const char* s : {"ftp://a/", "file:///x", "javascript:x", "tolvanesk://abrir"}) EXPECT_FALSE(abrir_fora_permitido(e(s))) << s;
  EXPECT_TRUE(nova_janela_abre(e("tel:1")));
  EXPECT_FALSE(nova_janela_abre(e("sms:1")));
  EXPECT_FALSE(nova_janela_abre(e("whatsapp://x")));
}

// The log line of an address handed out or refused: a mail address, a
// token in the query or the user part never reach it.
TEST(Navegacao, TheLogKeepsOnlySchemeAndHost) {
  const std::pair<std::string_view, const char*> casos[] = {
      {"mailto:ana.souza@exemplo.com?subject=contrato", "mailto:"},
      {"https://exemplo.com/entrar?token=segredo#x", "https://exemplo.com"},
      {"https://ana:senha@Exemplo.com:8443/a", "https://exemplo.com:8443"},
      {"http://[::1]:9/x?email=ana@exemplo.com", "http://[::1]:9"},
      {"tel:+5511999990000", "tel:"},
      {"whatsapp://send?phone=5511999990000", "whatsapp://send"},
      {"https://exemplo.com/baixar-sem-clique", "https://exemplo.com"},
      {"não é endereço ana@exemplo.com", "endereço ilegível"},
  };
  for (const auto& [endereco, log] : casos) EXPECT_EQ(destino_para_o_log(endereco), log) << endereco;
  // The timing trace names the app's own files whole, and other addresses as the log does.
  EXPECT_EQ(endereco_para_a_medida("tolvanesk-app://localhost/main.js"), "tolvanesk-app://localhost/main.js");
  EXPECT_EQ(endereco_para_a_medida("https://tolvanesk.com.br/entrar?code=segredo"), "https://tolvanesk.com.br");
}

TEST(Navegacao, HandOffsNeedTheUserOrAnAdmittedMainFrame) {
  const struct {
    bool gesto, principal;
    const char* pagina;
    bool permitida;
  } casos[] = {
      {true, false, "https://terceiro.exemplo/", true},
      {false, false, "https://tolvanesk.com.br/app", false},  // a frame, or one the engine does not name
      {false, true, "https://tolvanesk.com.br/app", true},
      {false, true, "https://www.tolvanesk.com.br/x", true},
      {false, true, "tolvanesk-app://localhost/editor", true},
      {false, true, "https://desafio.exemplo.net/", false},  // the challenge page is not admitted
      {false, true, "https://127.0.0.1/", false},
      {false, true, "", false},
      {true, true, "", true},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(entrega_permitida(c.gesto, c.principal, c.pagina, hosts), c.permitida)
        << c.gesto << c.principal << " " << c.pagina;
  }
}

TEST(Eventos, ScriptForm) {
  EXPECT_EQ(script_de_evento("tolvanesk:troca", R"({"aba":"editor"})"),
            R"(window.dispatchEvent(new CustomEvent('tolvanesk:troca', { detail: {"aba":"editor"} })))");
  EXPECT_EQ(script_de_evento("tolvanesk:arquivo", std::nullopt), "window.dispatchEvent(new CustomEvent('tolvanesk:arquivo'))");
  EXPECT_EQ(endereco_local("/leitor?origem=desktop"), "tolvanesk-app://localhost/leitor?origem=desktop");
}

TEST(Links, Kinds) {
  const std::pair<const char*, TipoDeLink> casos[] = {
      {"tolvanesk://conectar?codigo=a&estado=b", TipoDeLink::Conectar},
      {"  tolvanesk://conectar/?x \n", TipoDeLink::Conectar},
      {"tolvanesk:conectar?codigo=a", TipoDeLink::Conectar},
      {"TOLVANESK://abrir?tela=/x", TipoDeLink::Abrir},
      {"tolvanesk:///abrir/", TipoDeLink::Abrir},
      {"tolvanesk://assinar?pedido=1", TipoDeLink::Outro},
      {"https://conectar/", TipoDeLink::Outro},
      {"nada disso", TipoDeLink::Outro},
  };
  for (const auto& [s, t] : casos) EXPECT_EQ(tipo_de_link(s), t) << s;
  EXPECT_TRUE(conectar_bem_formado("tolvanesk://conectar?codigo=a"));
  EXPECT_TRUE(conectar_bem_formado("tolvanesk://conectar/?codigo=a"));
  EXPECT_TRUE(conectar_bem_formado("tolvanesk:conectar?codigo=a"));
  for (const char* mau : {"tolvanesk://conectar/x?codigo=a", "tolvanesk://u@conectar?c", "tolvanesk://conectar:9?c",
                          "tolvanesk://conectar?c#f", "tolvanesk://u:p@conectar?c"}) {
    EXPECT_FALSE(conectar_bem_formado(mau)) << mau;
  }
}

TEST(Links, AbrirScreens) {
  const auto editor = abrir_site("/editor", hosts);
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->editor);
  EXPECT_TRUE(abrir_site("/leitor/x", hosts)->editor);
  const auto doc = abrir_site("/documentos/novo", hosts);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->editor);
  EXPECT_EQ(doc->endereco, "https://tolvanesk.com.br/documentos/novo");
  for (const char* mau : {"", "documentos", "/", "//documentos", "/documentos//x", "/documentos/../x", "/documentos?x=1",
                          "/documentos#f", "/documentos/%41", "/documentos\\x", "/outra", "/documentos/a b", "/perfil\x01"}) {
    EXPECT_FALSE(abrir_site(mau, hosts)) << mau;
  }
  EXPECT_FALSE(abrir_site("/documentos/" + std::string(190, 'a'), hosts));
  EXPECT_TRUE(abrir_site("/documentos/" + std::string(180, 'a'), hosts));
  EXPECT_EQ(tela_do_link("tolvanesk://abrir?tela=%2Fperfil&x=1"), "/perfil");
  EXPECT_FALSE(tela_do_link("tolvanesk://abrir?tela=/a&tela=/b"));
  EXPECT_FALSE(tela_do_link("tolvanesk://abrir"));
}

TEST(Links, RepeatGuard) {
  UltimoLink u;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(u.novo("tolvanesk://abrir?tela=/editor", t0));
  EXPECT_FALSE(u.novo("tolvanesk://abrir?tela=/editor", t0 + std::chrono::milliseconds(1999)));
  EXPECT_TRUE(u.novo("tolvanesk://abrir?tela=/perfil", t0 + std::chrono::milliseconds(2100)));
  EXPECT_TRUE(u.novo("tolvanesk://abrir?tela=/editor", t0 + std::chrono::milliseconds(2200)));
  EXPECT_TRUE(u.novo("tolvanesk://abrir?tela=/editor", t0 + std::chrono::milliseconds(4300)));
}

}  // namespace
