/*
 * Checks the text helpers (base64, SHA-256, random text, indented JSON), the header parser and the
 * address rules with tables of inputs, then drives the HTTP client against an HTTPS server on this
 * machine. The fixture starts that server once for the suite; the path a test asks for picks the
 * behaviour in responder, and the client's settings decide how it must react. Each test takes a
 * fresh client from cliente() and changes its own copy. Some tests judge by elapsed time, so the
 * delays in responder and the limits in the tests belong together.
 */
#include "a3/codificacao.hpp"
#include "a3/http.hpp"

#include <a3_testing/servidor_https.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace tolvanesk::a3;

std::string texto_de(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

TEST(Base64, EncodesBothVariants) {
  struct Caso {
    std::string bytes, padrao, url;
  };
  // One, two and three bytes cover the endings "==", "=" and none. The last row's bits split into
  // the values 62, 63, 62, 63, the two places where the alphabets differ.
  const Caso casos[] = {
      {"", "", ""},
      {"A", "QQ==", "QQ"},
      {"AB", "QUI=", "QUI"},
      {"ABC", "QUJD", "QUJD"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(base64_encode_string(c.bytes, Base64::Padrao), c.padrao) << c.padrao;
    EXPECT_EQ(base64_encode_string(c.bytes, Base64::Url), c.url) << c.url;
  }
  // 32 bytes: 43 URL-safe characters.
  EXPECT_EQ(base64_encode_string(std::string(32, '\0'), Base64::Url).size(), 43u);
}

// Each byte string has one accepted spelling per variant: the standard one must carry its padding,
// the URL one must not.
TEST(Base64, DecodesOnlyCanonicalText) {
  struct Caso {
    const char* texto;
    Base64 variante;
    std::optional<std::string> bytes;
  };
  // "QR==" shows why unused bits count: Q is 010000 and R is 010001, so the first eight bits are
  // "A" just as in "QQ==", and the four left over are 0001 instead of zeros. Taking both would
  // give one value two texts.
  const Caso casos[] = {
      {"QQ==", Base64::Padrao, "A"},
      {"QUI=", Base64::Padrao, "AB"},
      {"", Base64::Padrao, ""},
      {"QQ", Base64::Padrao, std::nullopt},      // padding missing
      {"QR==", Base64::Padrao, std::nullopt},    // unused bits of R
      {"QQ=", Base64::Padrao, std::nullopt},
      {"QQ===", Base64::Padrao, std::nullopt},
      {"Q===", Base64::Padrao, std::nullopt},    // a lone character
      {"QUI==", Base64::Padrao, std::nullopt},
      {"QU\nI=", Base64::Padrao, std::nullopt},  // a line break
      {"QU I", Base64::Padrao, std::nullopt},
      {"-_-_", Base64::Padrao, std::nullopt},    // the other alphabet
      {"QQ", Base64::Url, "A"},
      {"", Base64::Url, ""},
      {"QQ==", Base64::Url, std::nullopt},
      {"QR", Base64::Url, std::nullopt},
      {"Q", Base64::Url, std::nullopt},
      {"+/+/", Base64::Url, std::nullopt},
      {"-_-_", Base64::Url, "\xfb\xff\xbf"},
  };
  for (const Caso& c : casos) {
    auto r = base64_decode_vec(c.texto, c.variante);
    if (c.bytes) {
      // The assertion ends the test before the dereference below, and the error is read only when
      // it fails, since an expected that holds a value has none.
      ASSERT_TRUE(r.has_value()) << c.texto << ": " << r.error();
      EXPECT_EQ(texto_de(*r), *c.bytes) << c.texto;
    } else {
      EXPECT_FALSE(r.has_value()) << c.texto;
    }
  }
}

TEST(Digest, ThePkceChallengeOfRfc7636) {
  // The verifier is hashed as its 43 characters, not as the bytes they would decode to.
  const auto d = sha256_digest(std::string_view("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
  EXPECT_EQ(base64_encode_string(d, Base64::Url), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(base64_encode_string(sha256_digest(std::string_view("abc")), Base64::Padrao),
            "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(Digest, RandomTextsAreFreshUrlSafeAndFortyThreeLong) {
  auto a = sortear_texto();
  auto b = sortear_texto();
  ASSERT_TRUE(a && b);
  // 43 characters are ten groups of four (30 bytes) and one of three (2 bytes), so the text
  // carries 32 bytes.
  EXPECT_EQ(a->size(), 43u);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(base64_decode_vec(*a, Base64::Url).has_value());
  EXPECT_TRUE(textos_iguais_em_tempo_constante(*a, *a));
  EXPECT_FALSE(textos_iguais_em_tempo_constante(*a, *b));
  // The shorter text has 42 characters: a difference in length must answer false, not fail or read
  // past the end.
  EXPECT_FALSE(textos_iguais_em_tempo_constante(*a, a->substr(1)));
}

TEST(JsonIndentado, MatchesTheRequestForm) {
  // The keys come out sorted, whatever order they were given in, because nlohmann::json keeps an
  // object in a sorted map. "restantes" goes in first and is written last.
  EXPECT_EQ(json_indentado({{"restantes", 2}, {"evento", "pin-errado"}}),
            "{\n  \"evento\": \"pin-errado\",\n  \"restantes\": 2\n}");
  nlohmann::json v = {{"b", {{"c", nlohmann::json::array({1, "x"})}}}, {"outros", nlohmann::json::array()},
                      {"a", nlohmann::json::object()}, {"s", "\"\\/\b\f\n\r\t\x01é"}};
  EXPECT_EQ(json_indentado(v),
            "{\n  \"a\": {},\n  \"b\": {\n    \"c\": [\n      1,\n      \"x\"\n    ]\n  },\n  \"outros\": [],\n"
            "  \"s\": \"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001é\"\n}");
  // JSON has no form for a number that is not one, so it is written as null.
  EXPECT_EQ(json_indentado(std::nan("")), "null");
}

// Header lines one at a time: a status line starts a new answer, the code
// is at most three digits (a long run of them once overflowed the code), and
// Content-Length counts only when it is digits alone and fits in 64 bits.
TEST(Cabecalhos, StatusLineAndContentLength) {
  // The redirect row checks that a new status line also drops the old length: the 5 announced by
  // the 302 must not survive into the 200. "1e3" must give no total, where a parser stopping at
  // the first letter would say 1, and the twenty nines exceed the 64-bit maximum of
  // 18446744073709551615.
  const struct {
    std::vector<std::string_view> linhas;
    long status;
    std::optional<std::uint64_t> total;
  } casos[] = {
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 12\r\n"}, 200, 12},
      {{"HTTP/2 404\r\n", "content-length:\t7 \r\n"}, 404, 7},
      {{"HTTP/1.1 302 Found\r\n", "Content-Length: 5\r\n", "HTTP/1.1 200 OK\r\n"}, 200, std::nullopt},
      {{"HTTP/1.1 99999999999999999999999 X\r\n"}, 999, std::nullopt},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 1e3\r\n"}, 200, std::nullopt},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 99999999999999999999\r\n"}, 200, std::nullopt},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length:\r\n"}, 200, std::nullopt},
      {{"HTTP/1.1 200 OK\r\n", "X-Content-Length: 4\r\n"}, 200, std::nullopt},
  };
  for (const auto& c : casos) {
    // A fresh accumulator per case, since the parser carries its state from one line to the next.
    tolvanesk::a3::CabecalhoDaResposta r;
    for (std::string_view l : c.linhas) tolvanesk::a3::ler_linha_do_cabecalho(r, l);
    EXPECT_EQ(r.status, c.status) << c.linhas.front();
    EXPECT_EQ(r.total, c.total) << c.linhas.back();
  }
}

TEST(Enderecos, OnlyHttpsAndLoopbackHttpWhenAllowed) {
  ClienteHttp estrito;
  ClienteHttp local;
  // The two clients differ in this flag alone, so a row whose columns differ shows what the flag
  // opens: plain http to the loopback names, in any letter case. The second loopback address stays
  // refused even then.
  local.http_na_maquina = true;
  struct Caso {
    const char* endereco;
    bool estrito, local;
  };
  const Caso casos[] = {
      {"https://exemplo.com/x", true, true},
      {"http://exemplo.com/x", false, false},
      {"http://127.0.0.1:8/x", false, true},
      {"http://LOCALHOST/x", false, true},
      {"http://[::1]/x", false, true},
      {"http://127.0.0.2/x", false, false},
      {"ftp://exemplo.com/x", false, false},
      {"file:///etc/passwd", false, false},
      {"não é endereço", false, false},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(endereco_permitido(estrito, c.endereco).has_value(), c.estrito) << c.endereco;
    EXPECT_EQ(endereco_permitido(local, c.endereco).has_value(), c.local) << c.endereco;
  }
  struct Base {
    const char* site;
    std::optional<std::string> api;
  };
  // A trailing slash on the site must not double the one before "api". Plain http to this machine
  // needs no flag here, while to another host it is an error.
  const Base bases[] = {
      {"https://tolvanesk.com.br", "https://tolvanesk.com.br/api"},
      {"https://tolvanesk.com.br/", "https://tolvanesk.com.br/api"},
      {"http://127.0.0.1:9", "http://127.0.0.1:9/api"},
      {"http://localhost", "http://localhost/api"},
      {"http://tolvanesk.com.br", std::nullopt},
      {"ftp://x", std::nullopt},
  };
  for (const Base& b : bases) {
    auto r = a3_api_base(b.site);
    if (b.api) {
      // value_or lets an unexpected error show up as a mismatch against "?" instead of a read of a
      // missing value.
      EXPECT_EQ(r.value_or("?"), *b.api);
    } else {
      ASSERT_FALSE(r.has_value()) << b.site;
      EXPECT_EQ(r.error(), "o endereço do servidor é válido");
    }
  }
  // A refusal shows the HTTP status in its message; a network failure has no status to show, so
  // the 0 given below is left out.
  EXPECT_EQ((ErroDoServidor{ErroDoServidor::Tipo::Recusou, "não", 401}.mensagem()),
            "o servidor recusou a conexão (401): não");
  EXPECT_EQ((ErroDoServidor{ErroDoServidor::Tipo::Rede, "x", 0}.mensagem()), "sem conexão com o Tolvanesk: x");
}

// Holds one test server for the suite. The pointers are static because the suite's setup runs
// before a fixture object exists, and endereco() and cliente() read them, so both need a suite
// whose setup succeeded.
class ClienteWeb : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    site_ = new a3_testing::SiteDeTeste("a3-http", [](const a3_testing::PedidoRecebido& p) { return responder(p); });
    // When the site is not ready servidor_ stays null, which is what SetUp looks for before each
    // test.
    if (site_->pronto()) servidor_ = &site_->servidor();
  }
  static void TearDownTestSuite() {
    // servidor_ points at the server that site_ hands out, so it is cleared before the site goes.
    servidor_ = nullptr;
    delete site_;
  }
  void SetUp() override { TOLVANESK_REQUIRE(servidor_ != nullptr && servidor_->pronto(), "openssl and a loopback port"); }

  // Chooses the answer by path alone; a path outside the list gets 404. Static, so the server's
  // callback needs no fixture object.
  static a3_testing::RespostaDeTeste responder(const a3_testing::PedidoRecebido& p) {
    a3_testing::RespostaDeTeste r;
    if (p.caminho == "/eco") {
      // Sends back what arrived, so a test can see the request from the server's side. Header
      // names are looked up in lower case, and an absent one is echoed as an empty string because
      // at() would throw.
      r.corpo = nlohmann::json{{"metodo", p.metodo},
                               {"tipo", p.cabecalhos.count("content-type") ? p.cabecalhos.at("content-type") : ""},
                               {"agente", p.cabecalhos.count("user-agent") ? p.cabecalhos.at("user-agent") : ""},
                               {"corpo", p.corpo}}
                    .dump();
    } else if (p.caminho == "/recusa") {
      r.status = 401;
      r.corpo = R"({"message":"não"})";
    } else if (p.caminho == "/grande") {
      // 64 MiB, sixty-four times the cap of 1 MiB that the test on long bodies sets.
      r.enchimento = 64u << 20;
    } else if (p.caminho == "/anunciado") {
      // The opposite of the path above: the announced length passes the cap while the filler asked
      // for is tiny, so the client has to act on the announcement.
      r.cabecalhos = {{"Content-Length", "99999999"}};
      r.enchimento = 1;
    } else if (p.caminho == "/gota") {
      // The body has 202 bytes, which at 50 ms each take over 10 seconds on their own. Leading
      // spaces are valid JSON, so the answer would be a good one if waited for.
      r.corpo = std::string(200, ' ') + "{}";
      r.gotejar = std::chrono::milliseconds(50);
    } else if (p.caminho == "/volta") {
      r.status = 307;
      r.cabecalhos = {{"Location", "/eco"}};
      // Not JSON on purpose: if the redirect's own body leaked into the final one, the tests that
      // parse the result would fail.
      r.corpo = "<html>moved</html>";
    } else if (p.caminho.starts_with("/ir?")) {
      r.status = 302;
      // Drops the four characters of "/ir?" and redirects to whatever follows, a path or a whole
      // address.
      r.cabecalhos = {{"Location", p.caminho.substr(4)}};
    } else if (p.caminho == "/para-fora") {
      r.status = 302;
      // Plain http, which cliente() does not allow. The test looks at the error's text to tell a
      // refused address from a connection that merely failed.
      r.cabecalhos = {{"Location", "http://127.0.0.1:1/eco"}};
    } else {
      r.status = 404;
    }
    return r;
  }

  // Returned by value, so a test may change limits or certificates without touching the others.
  // The number of redirects is left at its default, under which a redirect is not followed.
  ClienteHttp cliente() const {
    ClienteHttp c;
    c.user_agent = "Tolvanesk-teste/1";
    c.certificados_extra = site_->pem();
    c.limite = std::chrono::seconds(20);
    return c;
  }
  static std::string endereco(const char* caminho) { return servidor_->origem() + caminho; }

  static inline a3_testing::SiteDeTeste* site_ = nullptr;
  static inline a3_testing::ServidorHttps* servidor_ = nullptr;
};

TEST_F(ClienteWeb, PostsJsonAndReadsEveryStatus) {
  PedidoHttp p;
  p.endereco = endereco("/eco");
  auto r = http_post_json(cliente(), p, {{"codigo", "c"}});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, 200);
  const auto eco = nlohmann::json::parse(r->corpo);
  // No method was set in p, so this also checks the one used by default.
  EXPECT_EQ(eco["metodo"], "POST");
  EXPECT_EQ(eco["tipo"], "application/json; charset=utf-8");
  EXPECT_EQ(eco["agente"], "Tolvanesk-teste/1");
  EXPECT_EQ(eco["corpo"], "{\n  \"codigo\": \"c\"\n}");

  // The caller's own Content-Type stays.
  p.cabecalhos = {{"content-type", "text/plain"}};
  r = http_post_json(cliente(), p, {{"a", 1}});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(nlohmann::json::parse(r->corpo)["tipo"], "text/plain");

  // Without this the text/plain set above would go along with the next request.
  p.cabecalhos.clear();
  p.endereco = endereco("/recusa");
  r = http_post_json(cliente(), p, nullptr);
  // A 401 is an answer like any other: the call fails only when no answer could be had, and
  // callers must look at the status themselves.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(r->corpo, R"({"message":"não"})");

  // A header that would smuggle a second one is refused before sending.
  p.cabecalhos = {{"X-A", "1\r\nX-B: 2"}};
  EXPECT_FALSE(http_post_json(cliente(), p, nullptr).has_value());
}

TEST_F(ClienteWeb, BodiesPastTheCapAreCutShort) {
  ClienteHttp c = cliente();
  c.corpo_maximo = 1u << 20;
  PedidoHttp p;
  for (const char* caminho : {"/grande", "/anunciado"}) {
    p.endereco = endereco(caminho);
    const auto inicio = std::chrono::steady_clock::now();
    auto r = enviar(c, p);
    ASSERT_TRUE(r.has_value()) << caminho << ": " << r.error();
    // Passing the cap is told by a flag in a successful result, and the body is emptied so that a
    // part of it cannot be taken for the whole.
    EXPECT_TRUE(r->corpo_excedeu) << caminho;
    EXPECT_TRUE(r->corpo.empty());
    // Half the client's 20 second limit, so the cut has to come from the cap and not from the time
    // running out.
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(10));
  }
  p.endereco = endereco("/grande");
  // When streaming, the same excess is an error. The callback returns true throughout, so the stop
  // is not its doing.
  EXPECT_FALSE(receber(c, p.endereco, [](auto, auto) { return true; }).has_value());
}

// A server that drips its answer a byte at a time (some 15 s for this one)
// holds a call no longer than the call's limit: each byte alone would keep
// a limit between bytes from ever running out.
TEST_F(ClienteWeb, ADrippedAnswerEndsAtTheCallsLimit) {
  ClienteHttp c = cliente();
  c.limite = std::chrono::seconds(1);
  PedidoHttp p;
  p.metodo = "GET";
  p.endereco = endereco("/gota");
  const auto inicio = std::chrono::steady_clock::now();
  auto r = enviar(c, p);
  EXPECT_FALSE(r.has_value());
  // Sits between the limit of 1 second and the length of the whole answer, with room for a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(8));
}

TEST_F(ClienteWeb, RedirectsFollowOnlyWhenAllowedAndOnlyToPermittedAddresses) {
  PedidoHttp p;
  p.endereco = endereco("/volta");
  auto r = enviar(cliente(), p);
  ASSERT_TRUE(r.has_value());
  // With no redirects allowed the 307 itself is the result, not an error.
  EXPECT_EQ(r->status, 307);
  ClienteHttp c = cliente();
  c.redirecionamentos = 5;
  r = enviar(c, p);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(nlohmann::json::parse(r->corpo)["metodo"], "POST");  // 307 keeps the method
  p.endereco = endereco("/para-fora");
  r = enviar(c, p);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("só https"), std::string::npos) << r.error();
}

// The caller's secrets (Authorization, Cookie, a token header of its own)
// go only to the origin they were given for: a redirect to another host
// gets none of them, and one from https down to plain http is refused even
// where plain http to this machine is allowed.
TEST_F(ClienteWeb, ARedirectCarriesNoSecretToAnotherOriginAndNeverDropsTls) {
  // A second server on another loopback address counts as another host, with a certificate of its
  // own.
  base_testing::TempDir pasta("a3-http-outro");
  ASSERT_TRUE(a3_testing::criar_certificado(pasta.path()));
  a3_testing::ServidorHttps outro(pasta.path() / "site.crt", pasta.path() / "site.key",
                                  [](const a3_testing::PedidoRecebido&) { return a3_testing::RespostaDeTeste{}; },
                                  "127.0.0.2");
  TOLVANESK_REQUIRE(outro.pronto(), "a port on 127.0.0.2");
  ClienteHttp c = cliente();
  // Both certificates are trusted, so a secret that fails to arrive was held back by the client
  // and not lost to a failed handshake.
  c.certificados_extra += "\n" + base_testing::read_file_text(pasta.path() / "site.crt");
  c.redirecionamentos = 5;
  // Allowed here so that the last case can be refused for leaving https, and not for its address.
  c.http_na_maquina = true;
  const std::vector<std::pair<std::string, std::string>> cabecalhos = {
      {"Authorization", "Bearer segredo"}, {"Cookie", "sessao=segredo"}, {"X-Tolvanesk-Token", "segredo"},
      {"Accept", "application/json"}};
  // The first destination is relative and stays on the same origin, so the secrets must arrive.
  // The third writes its scheme in capitals, which must not change how it is judged. The last has
  // no receiving server because no request may be sent.
  const struct {
    std::string destino;
    a3_testing::ServidorHttps* quem;
    bool segredos;  // whether the secrets arrive
    bool recusa;
  } casos[] = {
      {"/eco", servidor_, true, false},
      {outro.origem("127.0.0.2") + "/eco", &outro, false, false},
      {"HTTPS://127.0.0.2:" + std::to_string(outro.porta()) + "/x", &outro, false, false},
      {"http://127.0.0.1:" + std::to_string(servidor_->porta()) + "/eco", nullptr, false, true},
  };
  for (const auto& caso : casos) {
    PedidoHttp p;
    p.metodo = "GET";
    p.endereco = endereco("/ir?") + caso.destino;
    p.cabecalhos = cabecalhos;
    auto r = enviar(c, p);
    if (caso.recusa) {
      ASSERT_FALSE(r.has_value()) << caso.destino;
      EXPECT_NE(r.error().find("de https para http"), std::string::npos) << r.error();
      continue;
    }
    ASSERT_TRUE(r.has_value()) << caso.destino << ": " << r.error();
    EXPECT_EQ(r->status, 200) << caso.destino;
    const auto recebidos = caso.quem->recebidos();
    ASSERT_FALSE(recebidos.empty());
    // Makes sure the request inspected is the redirected one: the first request carries the
    // secrets and would give the wrong verdict.
    EXPECT_FALSE(recebidos.back().caminho.starts_with("/ir")) << caso.destino;
    const auto& h = recebidos.back().cabecalhos;
    for (const char* nome : {"authorization", "cookie", "x-tolvanesk-token"}) {
      EXPECT_EQ(h.count(nome) == 1, caso.segredos) << caso.destino << " " << nome;
    }
    // An ordinary header has to survive the change of origin, so dropping all of them would not
    // pass.
    EXPECT_EQ(h.count("accept") ? h.at("accept") : "", "application/json") << caso.destino;
  }
}

TEST_F(ClienteWeb, StreamsWithTheAnnouncedTotal) {
  std::uint64_t soma = 0;
  std::optional<std::uint64_t> total;
  auto s = receber(cliente(), endereco("/eco"), [&](std::span<const std::uint8_t> b, std::optional<std::uint64_t> t) {
    soma += b.size();
    total = t;
    return true;
  });
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(*s, 200);
  ASSERT_TRUE(total.has_value());
  // The bytes handed over in pieces must add up to the total the server announced.
  EXPECT_EQ(*total, soma);
  // Through a redirect whose own body is left out.
  ClienteHttp c = cliente();
  c.redirecionamentos = 5;
  std::string corpo;
  s = receber(c, endereco("/volta"), [&](std::span<const std::uint8_t> b, auto) {
    corpo.append(b.begin(), b.end());
    return true;
  });
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_EQ(nlohmann::json::parse(corpo)["metodo"], "GET");
  // A callback that returns false stops the transfer, and the caller gets an error of its own
  // instead of a status.
  auto parado = receber(cliente(), endereco("/eco"), [](auto, auto) { return false; });
  ASSERT_FALSE(parado.has_value());
  EXPECT_EQ(parado.error(), "interrompido");
}

TEST_F(ClienteWeb, TheTestCertificateIsTrustedOnlyWhenGiven) {
  ClienteHttp c = cliente();
  c.certificados_extra.clear();
  PedidoHttp p;
  p.endereco = endereco("/eco");
  EXPECT_FALSE(enviar(c, p).has_value());
  // A name the certificate does not carry fails too.
  c = cliente();
  // The same server and a trusted certificate, reached by another name, so the name check is what
  // makes this fail.
  p.endereco = "https://localhost:" + std::to_string(servidor_->porta()) + "/eco";
  EXPECT_FALSE(enviar(c, p).has_value());
}

}  // namespace
