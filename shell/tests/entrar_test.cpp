/*
 * Checks the sign-in code from its pure parsers up to a real HTTPS exchange. A pending login holds
 * a verifier and a state; the address opened for the user carries the state and a hash of the
 * verifier, the link that comes back must bring the same state, and only then is its code
 * exchanged, with the verifier, for a session. That session is kept as compact JSON on disk and in
 * memory. Time is handed in as a number or through a clock function, so expiry is tested without
 * waiting. The storage tests get a folder of their own, while the exchange tests share one local
 * server.
 */
#include "tolvanesk-shell/entrar.hpp"

#include "a3/codificacao.hpp"

#include <a3_testing/servidor_https.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

namespace {

using namespace tolvanesk::shell;
namespace fs = std::filesystem;

// Builds a token of three parts joined by dots, with the claims in base64url in the middle. The
// suffix goes in after the encoding, so a case can add padding by hand. The last part is a plain
// word, not a signature over the rest, so the tests that accept such a token also show that
// reading a session does not verify signatures.
std::string token_com(const std::string& claims, const std::string& sufixo = "") {
  return "eyJhbGciOiJIUzI1NiJ9." + tolvanesk::a3::base64_encode_string(claims, tolvanesk::a3::Base64::Url) + sufixo +
         ".assinatura";
}

// The default expiry lies far past the 1700000000 that the storage tests take as now. Passing that
// same number as `exp` gives a session that has just expired, as StoresReadsAndDeletes does to
// make the file go away.
SessaoGuardada sessao_valida(std::uint64_t exp = 4000000000u) {
  return {token_com(R"({"sid":"s1","exp":)" + std::to_string(exp) + "}"),
          nlohmann::ordered_json::parse(R"({"nome":"Ana","id":7})")};
}

// The raw text is judged, not a parsed value, because an ordinary JSON parse would quietly keep
// one of two repeated members. An object may carry unknown members, such as "outro", but the array
// form must have exactly two elements, and text after the closing brace refuses the whole.
TEST(SessaoGuardada, ReadsBothShapesAndRefusesRepeatedMembers) {
  struct Caso {
    const char* texto;
    bool lida;
  };
  const Caso casos[] = {
      {R"({"accessToken":"a.b.c","user":{"x":1}})", true},
      {R"( {"user":{},"accessToken":"a.b.c","outro":[1,2]} )", true},
      {R"(["a.b.c",{"x":1}])", true},
      {R"({"accessToken":"a.b.c","user":{},"accessToken":"d.e.f"})", false},
      {R"({"accessToken":"a.b.c","user":{},"user":{}})", false},
      {R"({"accessToken":"a.b.c"})", false},
      {R"({"accessToken":1,"user":{}})", false},
      {R"(["a.b.c"])", false},
      {R"(["a.b.c",{},3])", false},
      {R"({"accessToken":"a.b.c","user":{}} x)", false},
      {"", false},
      {"nulo", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(ler_sessao_guardada_texto(c.texto).has_value(), c.lida) << c.texto;
  // Written compactly, token first, user's members in their own order.
  auto s = ler_sessao_guardada_texto(R"({"user":{"z":1,"a":{"q":2,"b":3}},"accessToken":"a.b.c"})");
  ASSERT_TRUE(s);
  // The input has "z" before "a" and "b" after "q", and both orders survive. That needs
  // ordered_json for the user: the library's default object type sorts its keys and would write
  // "a" first.
  EXPECT_EQ(sessao_compacta(*s), R"({"accessToken":"a.b.c","user":{"z":1,"a":{"q":2,"b":3}}})");
}

// Three outcomes must stay apart: a refused argument, a valid argument with no session, and a
// session. Empty text, a missing member and null all mean no session, whereas a member repeated at
// either level or a session of the wrong shape is an error, not an absence.
TEST(SessaoGuardada, TheStoreArgument) {
  struct Caso {
    const char* texto;
    int resultado;  // 0 none, 1 a session, -1 refused
  };
  const Caso casos[] = {
      {"", 0},
      {"{}", 0},
      {R"({"sessao":null})", 0},
      {R"({"sessao":{"accessToken":"a.b.c","user":{}}})", 1},
      {R"({"sessao":["a.b.c",{}]})", 1},
      {R"({"sessao":{"accessToken":"a.b.c","user":{}},"sessao":null})", -1},
      {R"({"sessao":{"accessToken":"a.b.c","accessToken":"x.y.z","user":{}}})", -1},
      {R"({"sessao":"a.b.c"})", -1},
      {R"({"sessao":{"user":{}}})", -1},
  };
  for (const Caso& c : casos) {
    auto r = ler_argumento_sessao(c.texto);
    // The error is tested first, since looking inside an expected that holds an error is undefined
    // behaviour.
    const int obtido = !r ? -1 : (r->has_value() ? 1 : 0);
    EXPECT_EQ(obtido, c.resultado) << c.texto;
  }
}

// The expiry must be strictly later than now: 1700000001 passes and 1700000000 does not. It must
// also be written as an unsigned integer that fits 64 bits, so 1.7e10 is refused although it lies
// in the future, and 18446744073709551616, which is 2 to the 64th, is one too many. A text "sid",
// an object as user and exactly three token parts are needed as well.
TEST(SessaoGuardada, ValidityTest) {
  const std::uint64_t agora = 1700000000;
  struct Caso {
    std::string token;
    const char* user;
    bool valida;
  };
  const Caso casos[] = {
      {token_com(R"({"sid":"s","exp":1700000001})"), "{}", true},
      {token_com(R"({"sid":"s","exp":1700000001,"x":null})", "=="), "{}", true},  // trailing "=" removed
      {token_com(R"({"sid":"s","exp":1700000000})"), "{}", false},                // exp equal to now
      {token_com(R"({"sid":"s","exp":1.7e10})"), "{}", false},
      {token_com(R"({"sid":"s","exp":-1})"), "{}", false},
      {token_com(R"({"sid":"s","exp":18446744073709551616})"), "{}", false},
      {token_com(R"({"exp":1800000000})"), "{}", false},
      {token_com(R"({"sid":5,"exp":1800000000})"), "{}", false},
      {token_com(R"({"sid":"s","exp":1800000000})"), "\"ana\"", false},
      {token_com(R"([1])"), "{}", false},
      {"a.b", "{}", false},
      {"a.b.c.d", "{}", false},
      {"a.QR.c", "{}", false},  // non-zero trailing bits
  };
  for (const Caso& c : casos) {
    SessaoGuardada s{c.token, nlohmann::ordered_json::parse(c.user)};
    EXPECT_EQ(ler_sessao_guardada(s, agora).has_value(), c.valida) << c.token;
  }
  // An absent session is a legal input and simply gives none, so a caller need not test for it
  // first.
  EXPECT_FALSE(ler_sessao_guardada(std::nullopt, agora).has_value());
}

// The name is looked for in order: the session's "fullName" with outer spaces trimmed, then the
// system's real name, then the login. An empty or non-text "fullName" counts as missing, and so do
// an empty real name and "Unknown". In the last case the lone byte E9 is not valid UTF-8 and comes
// out as the replacement character, EF BF BD.
TEST(SessaoGuardada, TheCommentAuthorsName) {
  // The token here is just "t", which the validity test would refuse: the name comes from the user
  // object without the token being looked at.
  const auto com = [](nlohmann::ordered_json user) { return std::optional(SessaoGuardada{"t", std::move(user)}); };
  struct Caso {
    std::optional<SessaoGuardada> sessao;
    std::string_view real, login, nome;
  };
  const Caso casos[] = {
      {com({{"fullName", "  Ana Souza "}}), "Sistema", "ana", "Ana Souza"},
      {com({{"fullName", ""}}), "Ana do Sistema", "ana", "Ana do Sistema"},
      {com({{"fullName", 7}}), "", "ana", "ana"},
      {std::nullopt, "Unknown", "ana", "ana"},
      {std::nullopt, "Jos\xe9", "jose", "Jos\xef\xbf\xbd"},
  };
  for (const Caso& c : casos) EXPECT_EQ(nome_do_autor(c.sessao, c.real, c.login), c.nome) << c.nome;
}

// The code has exactly 43 characters and the state 16 to 128, both ends included. The two may come
// in either order, but each just once and with nothing beside them.
TEST(LinkConectar, QueryRules) {
  // The cases for a bad character drop one character with substr(1) before adding "." or "=", so
  // the length stays legal and only the character can cause the refusal.
  const std::string c43(43, 'c'), e16(16, 'e');
  struct Caso {
    std::string consulta;
    bool lido;
  };
  const Caso casos[] = {
      {"codigo=" + c43 + "&estado=" + e16, true},
      {"estado=" + std::string(128, 'E') + "&codigo=" + std::string(42, 'a') + "-", true},
      {"codigo=" + c43 + "&estado=" + std::string(15, 'e'), false},
      {"codigo=" + c43 + "&estado=" + std::string(129, 'e'), false},
      {"codigo=" + std::string(42, 'c') + "&estado=" + e16, false},
      {"codigo=" + std::string(44, 'c') + "&estado=" + e16, false},
      {"codigo=" + c43.substr(1) + ".&estado=" + e16, false},
      {"codigo=" + c43 + "&estado=" + e16.substr(1) + "=", false},
      {"codigo=" + c43 + "&estado=" + e16 + "&x=1", false},
      {"codigo=" + c43 + "&codigo=" + c43 + "&estado=" + e16, false},
      {"codigo=" + c43, false},
      {"", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(ler_consulta_conectar(c.consulta).has_value(), c.lido) << c.consulta;
}

TEST(Entrar, PendingLoginExpiresAfterNineHundredSecondsAndServesOneLink) {
  auto agora = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The clock reads `agora` by reference, so changing the variable moves the time that `entrar`
  // sees.
  Entrar entrar([&] { return agora; }, [](std::string_view) {});
  auto p = entrar.iniciar();
  ASSERT_TRUE(p);
  // 43 characters is what 32 bytes take in base64url without padding, and it also fits the lengths
  // that the link's query rules accept for a state.
  EXPECT_EQ(p->verificador.size(), 43u);
  EXPECT_EQ(p->estado.size(), 43u);
  EXPECT_NE(p->verificador, p->estado);
  EXPECT_FALSE(entrar.tomar(std::string(43, 'x')));  // another state: the pending one stays
  // Exactly 900 seconds is still in time; the next login, taken one millisecond later than that,
  // is refused.
  agora += std::chrono::seconds(900);
  auto t = entrar.tomar(p->estado);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->verificador, p->verificador);
  EXPECT_FALSE(entrar.tomar(p->estado));  // one link only

  p = entrar.iniciar();
  agora += std::chrono::seconds(900) + std::chrono::milliseconds(1);
  EXPECT_FALSE(entrar.tomar(p->estado));
  // The clock goes back to 890.001 seconds after the start, inside the window again. The refusal
  // therefore shows that the late attempt dropped the pending login.
  agora -= std::chrono::seconds(10);
  EXPECT_FALSE(entrar.tomar(p->estado));  // gone, not just late

  // Two starts in a row: the first's link is refused.
  auto primeira = entrar.iniciar();
  // There is one pending place, and a new start takes it over. Trying the first state then fails
  // without using up the second.
  auto segunda = entrar.iniciar();
  EXPECT_FALSE(entrar.tomar(primeira->estado));
  EXPECT_TRUE(entrar.tomar(segunda->estado));
}

// The address carries the base64url SHA-256 of the verifier as `desafio`, never the verifier
// itself. A slash at the end of the base is not doubled, and a provider is added only on an exact
// lower-case match: "Google" and "github" are left out without an error.
TEST(Entrar, ConnectAddress) {
  EntradaPendente p{"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk", std::string(43, 'e'), {}};
  const std::string base = "https://s.exemplo/conectar-app?desafio=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&estado=" +
                           std::string(43, 'e') + "&aparelho=linux";
  EXPECT_EQ(endereco_de_conectar("https://s.exemplo", p, std::nullopt), base);
  EXPECT_EQ(endereco_de_conectar("https://s.exemplo/", p, "google"), base + "&provedor=google");
  EXPECT_EQ(endereco_de_conectar("https://s.exemplo", p, "microsoft"), base + "&provedor=microsoft");
  EXPECT_EQ(endereco_de_conectar("https://s.exemplo", p, "Google"), base);
  EXPECT_EQ(endereco_de_conectar("https://s.exemplo", p, "github"), base);
}

// Gives each test its own folder and an `Entrar` whose log lines are gathered in `registro`. The
// log vector is declared before `entrar`, so it outlives the callback that writes to it.
class ArquivoDaSessao : public ::testing::Test {
 protected:
  base_testing::TempDir pasta{"sessao"};
  // The folder "dados" is not created here: the first store has to make it.
  fs::path arquivo = pasta.path() / "dados" / "sessao.json";
  std::vector<std::string> registro;
  // The clock is left empty because storing and reading take the time as an argument.
  Entrar entrar{{}, [this](std::string_view l) { registro.emplace_back(l); }};
  static constexpr std::uint64_t agora = 1700000000;

  // Uses lstat, so a symbolic link is reported as itself and not as its target. A missing file
  // gives 0, which can't be mistaken for the expected 0600.
  static unsigned modo(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }
};

TEST_F(ArquivoDaSessao, StoresReadsAndDeletes) {
  EXPECT_FALSE(entrar.ler(arquivo, agora));
  const SessaoGuardada s = sessao_valida();
  entrar.guardar(s, arquivo, agora);
  EXPECT_EQ(base_testing::read_file_text(arquivo), sessao_compacta(s));
  EXPECT_EQ(modo(arquivo), 0600u);
  EXPECT_EQ(entrar.ler(arquivo, agora), s);
  // A fresh process reads the file once.
  Entrar outro({}, [](std::string_view) {});
  EXPECT_EQ(outro.ler(arquivo, agora), s);
  fs::remove(arquivo);
  // The file is already gone, so this answer can only come from memory.
  EXPECT_EQ(outro.ler(arquivo, agora), s);
  // An invalid session deletes the file; so does none.
  entrar.guardar(s, arquivo, agora);
  entrar.guardar(sessao_valida(agora), arquivo, agora);
  EXPECT_FALSE(fs::exists(arquivo));
  // The invalid session must clear the memory along with the file, or the session stored just
  // before would still be returned here.
  EXPECT_FALSE(entrar.ler(arquivo, agora));
  entrar.guardar(s, arquivo, agora);
  entrar.guardar(std::nullopt, arquivo, agora);
  EXPECT_FALSE(fs::exists(arquivo));
  // None of the steps above is worth a log line, not even reading a file that does not exist.
  EXPECT_TRUE(registro.empty());
}

TEST_F(ArquivoDaSessao, ADamagedFileIsNoSession) {
  fs::create_directories(arquivo.parent_path());
  for (const char* texto : {"{", R"({"accessToken":"a.b.c","user":{},"user":{}})", "\xff"}) {
    std::ofstream(arquivo) << texto;
    // A new object for each text: one that has already read would answer from memory. The texts
    // are broken JSON, a repeated member and a byte that is not UTF-8, and none of them may throw.
    Entrar novo({}, [](std::string_view) {});
    EXPECT_FALSE(novo.ler(arquivo, agora)) << texto;
  }
}

TEST_F(ArquivoDaSessao, PermissionsTightenAndALinkIsReplacedNotFollowed) {
  fs::create_directories(arquivo.parent_path());
  std::ofstream(arquivo) << "velho";
  // Opening an existing file for writing keeps its mode, so asking for 0600 only at creation would
  // leave this one readable by others.
  fs::permissions(arquivo, fs::perms(0644));
  entrar.guardar(sessao_valida(), arquivo, agora);
  EXPECT_EQ(modo(arquivo), 0600u);

  const fs::path alvo = pasta.path() / "alheio.txt";
  std::ofstream(alvo) << "alheio";
  fs::remove(arquivo);
  // Writing through the link would overwrite `alvo`. The store must put a regular file in the
  // link's place and leave the target's text as it was.
  fs::create_symlink(alvo, arquivo);
  entrar.guardar(sessao_valida(), arquivo, agora);
  EXPECT_FALSE(fs::is_symlink(arquivo));
  EXPECT_EQ(base_testing::read_file_text(alvo), "alheio");
  EXPECT_EQ(base_testing::read_file_text(arquivo), sessao_compacta(sessao_valida()));
}

TEST_F(ArquivoDaSessao, TwoStoringThreadsLeaveWholeJsonEqualToTheCache) {
  std::vector<SessaoGuardada> sessoes;
  for (int i = 0; i < 2; ++i) {
    SessaoGuardada s = sessao_valida();
    // Each user is 200000 copies of one letter, so a cut or mixed write has plenty of room to show
    // up as broken JSON or as a text equal to neither session.
    s.user = {{"quem", std::string(200000, static_cast<char>('a' + i))}};
    sessoes.push_back(s);
  }
  for (int rodada = 0; rodada < 5; ++rodada) {
    std::thread a([&] {
      for (int k = 0; k < 10; ++k) entrar.guardar(sessoes[0], arquivo, agora);
    });
    std::thread b([&] {
      for (int k = 0; k < 10; ++k) entrar.guardar(sessoes[1], arquivo, agora);
    });
    a.join();
    b.join();
    auto lida = ler_sessao_guardada_texto(base_testing::read_file_text(arquivo));
    ASSERT_TRUE(lida) << "round " << rodada;
    // Either thread may finish last, so no particular winner is expected. What must hold is that
    // the file and the memory agree, which requires both to be updated in the same order.
    EXPECT_EQ(*lida, *entrar.ler(arquivo, agora));
  }
  // No sibling is left behind.
  int arquivos = 0;
  for (const auto& d : fs::directory_iterator(arquivo.parent_path())) arquivos += d.is_regular_file();
  EXPECT_EQ(arquivos, 1);
}

// Runs the exchange against a local HTTPS server started once for the whole suite, hence the
// static members. If it does not come up, `servidor_` stays null and SetUp stops each test before
// it uses the pointer.
class Troca : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new a3_testing::SiteDeTeste("troca", responder);
    if (site_->pronto()) servidor_ = &site_->servidor();
  }
  static void TearDownTestSuite() {
    // The pointer leads into the site, so it is cleared before the site is deleted.
    servidor_ = nullptr;
    delete site_;
  }
  void SetUp() override { TOLVANESK_REQUIRE(servidor_ != nullptr && servidor_->pronto(), "openssl and a loopback port"); }

  // The stand-in API: the code picks the answer.
  static a3_testing::RespostaDeTeste responder(const a3_testing::PedidoRecebido& p) {
    // The first four characters of the code select the answer, so a test steers the server through
    // the request alone. "okok" also recomputes the hash of the verifier and refuses one that does
    // not match `desafio_`.
    a3_testing::RespostaDeTeste r;
    if (p.caminho != "/api/auth/app/trocar" || p.metodo != "POST") return {404, {}, "", 0};
    const auto corpo = nlohmann::json::parse(p.corpo, nullptr, false);
    const std::string codigo = corpo.value("codigo", "");
    const std::string tipo = codigo.substr(0, 4);
    if (tipo == "okok") {
      const auto d = tolvanesk::a3::sha256_digest(corpo.value("verificador", ""));
      if (tolvanesk::a3::base64_encode_string(d, tolvanesk::a3::Base64::Url) != desafio_) {
        return {400, {}, R"({"message":"verificador errado"})", 0};
      }
      r.corpo = sessao_compacta(sessao_valida());
    } else if (tipo == "r401") {
      r = {401, {}, R"({"message":"código vencido"})", 0};
    } else if (tipo == "r500") {
      r = {500, {}, "<html>erro</html>", 0};
    } else if (tipo == "dois") {
      r.corpo = R"({"accessToken":"a.b","user":{}})";
    } else if (tipo == "espa") {
      r.corpo = R"({"accessToken":"a.b c.d","user":{}})";
    } else if (tipo == "nbsp") {
      // C2 A0 is a no-break space in UTF-8: the token check has to refuse this kind of space as
      // well as the plain one in "espa".
      r.corpo = "{\"accessToken\":\"a.b\xc2\xa0.d\",\"user\":{}}";
    } else if (tipo == "user") {
      r.corpo = R"({"accessToken":"a.b.c","user":"ana"})";
    } else if (tipo == "gran") {
      // 64 MiB, against the 1 MiB that `cliente` sets as its largest body.
      r.enchimento = 64u << 20;
    } else if (tipo == "r307") {
      r = {307, {{"Location", "/api/auth/app/trocar2"}}, "", 0};
    }
    return r;
  }

  static tolvanesk::a3::ClienteHttp cliente() {
    tolvanesk::a3::ClienteHttp c;
    c.limite = std::chrono::seconds(30);
    c.user_agent = "Tolvanesk-app/1.0.6 (conectar)";
    c.corpo_maximo = 1u << 20;
    // The test site's own certificate is handed to the client, so the TLS connection to it can be
    // verified.
    c.certificados_extra = site_->pem();
    return c;
  }
  static auto trocar(const std::string& tipo, const std::string& verificador = verificador_) {
    // Four characters of type plus 39 of filling make the 43 that a code must have. The base
    // address ends in a slash here and in the failure test's last call does not; the server
    // answers only the exact path, so a doubled slash would get a 404.
    LinkConectar l{tipo + std::string(39, 'x'), std::string(43, 'e')};
    return trocar_codigo(cliente(), servidor_->origem() + "/api/", l, verificador);
  }

  static inline a3_testing::SiteDeTeste* site_ = nullptr;
  static inline a3_testing::ServidorHttps* servidor_ = nullptr;
  // These two belong together: `desafio_` is the base64url SHA-256 of `verificador_`, and changing
  // one without the other makes "okok" answer 400.
  static inline const std::string verificador_ = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  static inline const std::string desafio_ = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
};

TEST_F(Troca, ASuccessfulExchangeSendsCodeStateAndVerifier) {
  auto s = trocar("okok");
  ASSERT_TRUE(s) << s.error().mensagem();
  EXPECT_EQ(*s, sessao_valida());
  // The server keeps the requests of all the suite's tests, so the last one is copied before the
  // next exchange adds another.
  const auto p = servidor_->recebidos().back();
  EXPECT_EQ(p.cabecalhos.at("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(p.cabecalhos.at("user-agent"), "Tolvanesk-app/1.0.6 (conectar)");
  // Compared as exact text: the order of the members and the two-space indentation are part of
  // what is checked.
  EXPECT_EQ(p.corpo, "{\n  \"codigo\": \"okok" + std::string(39, 'x') + "\",\n  \"estado\": \"" + std::string(43, 'e') +
                         "\",\n  \"verificador\": \"" + verificador_ + "\"\n}");
  auto errado = trocar("okok", std::string(43, 'v'));
  ASSERT_FALSE(errado);
  EXPECT_EQ(errado.error().mensagem(), "o servidor recusou a conexão (400): verificador errado");
}

// A refused status shows the "message" of a JSON answer, or a fixed text when there is none, as
// with the HTML of "r500" and the empty body of "r307". A successful status without a usable
// session is reported with the connection text instead.
TEST_F(Troca, FailuresAndTheirTexts) {
  struct Caso {
    const char* tipo;
    const char* mensagem;
  };
  const Caso casos[] = {
      {"r401", "o servidor recusou a conexão (401): código vencido"},
      {"r500", "o servidor recusou a conexão (500): o servidor recusou a conexão"},
      {"dois", "sem conexão com o Tolvanesk: resposta sem a sessão"},
      {"espa", "sem conexão com o Tolvanesk: resposta sem a sessão"},
      {"nbsp", "sem conexão com o Tolvanesk: resposta sem a sessão"},
      {"user", "sem conexão com o Tolvanesk: resposta sem a sessão"},
      {"gran", "sem conexão com o Tolvanesk: resposta sem a sessão"},
      {"r307", "o servidor recusou a conexão (307): o servidor recusou a conexão"},
  };
  for (const Caso& c : casos) {
    const auto inicio = std::chrono::steady_clock::now();
    auto r = trocar(c.tipo);
    ASSERT_FALSE(r) << c.tipo;
    EXPECT_EQ(r.error().mensagem(), c.mensagem) << c.tipo;
    // Ten seconds is well under the client's limit of 30, so a case that ended only by running
    // into the timeout would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10)) << c.tipo;
  }
  // No redirect is followed.
  for (const auto& p : servidor_->recebidos()) EXPECT_NE(p.caminho, "/api/auth/app/trocar2");
  // Nothing listens: a network failure.
  LinkConectar l{std::string(43, 'c'), std::string(43, 'e')};
  auto r = trocar_codigo(cliente(), "https://127.0.0.1:1/api", l, verificador_);
  ASSERT_FALSE(r);
  // Only the start is compared, since the rest describes the network error and may differ between
  // systems.
  EXPECT_TRUE(r.error().mensagem().starts_with("sem conexão com o Tolvanesk: "));
}

}  // namespace
