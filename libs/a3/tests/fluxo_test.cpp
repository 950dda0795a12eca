#include "a3/fluxo.hpp"
#include "a3/atributos.hpp"
#include "a3/certificado.hpp"
#include "a3/codificacao.hpp"
#include "a3/comandos.hpp"
#include "a3/http.hpp"
#include "a3/varredura.hpp"

#include <a3_testing/falhas.hpp>
#include <a3_testing/fluxo_de_teste.hpp>
#include <a3_testing/servidor_https.hpp>
#include <a3_testing/token_de_teste.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <algorithm>
#include <cctype>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace tolvanesk::a3;
using a3_testing::TokenDeTeste;
using R = Resultado::Tipo;
using Bytes = std::vector<std::uint8_t>;

const std::string ext_a3 =
    "certificatePolicies = 2.16.76.1.2.3.10\n"
    "subjectAltName = "
    "otherName:2.16.76.1.3.1;PRINTABLESTRING:01011980123456789090000000000000000000000000\n"
    "basicConstraints = CA:FALSE\n";

struct Token {
  TokenDeTeste token{"Token Fluxo"};
  a3_testing::CertificadoDeTeste rsa, ec;
  Token() {
    if (!token.problema().empty()) return;
    rsa = token.adicionar("rsa", "MARIA DA SILVA:12345678909", ext_a3, "01", false);
    ec = token.adicionar("ec", "MARIA EC:12345678909", ext_a3, "02", true);
  }
};

Token& token() {
  static Token t;
  return t;
}

#define REQUIRE_TOKEN()                                                       \
  TOLVANESK_REQUIRE(token().token.problema().empty(),                         \
                    "a SoftHSM2 token (" << token().token.problema() << ")"); \
  TOLVANESK_REQUIRE_PROGRAM("openssl")

// An RSA certificate of the same holder, with `extensoes`, whose key is on
// no token.
Bytes certificado_fora_do_token(const std::string& extensoes) {
  base_testing::TempDir t("a3-alheio");
  const auto q = [](const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); };
  std::ofstream(t / "ext.cnf") << "[req]\ndistinguished_name = dn\nprompt = no\n[dn]\nC = BR\nO = ICP-Brasil\n"
                               << "CN = MARIA DA SILVA:12345678909\n[ext]\n" << extensoes;
  base_testing::run_command("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + q(t / "k.pem") +
                            " && openssl req -x509 -new -key " + q(t / "k.pem") + " -config " + q(t / "ext.cnf") +
                            " -extensions ext -days 3650 -outform DER -out " + q(t / "c.der"));
  return std::filesystem::exists(t / "c.der") ? base_testing::read_file_bytes(t / "c.der") : Bytes{};
}

// A token that keeps it under the CKA_ID of another key signs with that
// other key.
const Bytes& certificado_alheio() {
  static const Bytes der = certificado_fora_do_token(ext_a3);
  return der;
}

// A key for encryption only: no checker accepts its signatures.
const Bytes& certificado_de_cifragem() {
  static const Bytes der = certificado_fora_do_token(ext_a3 + "keyUsage = critical, keyEncipherment\n");
  return der;
}

// The scan of a stand-in that finds `cert` on the test token, under `id`
// (that of its RSA key unless told).
std::function<VarreduraDeTokens()> varredura_com(const Bytes& cert,
                                                 std::vector<std::uint8_t> id = {0x01},
                                                 std::string modulo = a3_testing::softhsm2_modulo) {
  return [cert, id, modulo] {
    VarreduraDeTokens v;
    v.certificados.push_back(
        TokenEncontrado{id_do_certificado(cert), cert, "Token",
                        ChaveNoToken{modulo, token().token.serie(), id, std::nullopt, {}}});
    v.situacao = VarreduraDeTokens::Situacao::CertificadosEncontrados;
    return v;
  };
}

const LinkDoPedido link_de_teste{"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234", "1234"};

// DER pieces for the signed attributes.
Bytes tlv(std::uint8_t tag, const Bytes& c) {
  Bytes b{tag};
  if (c.size() < 0x80) {
    b.push_back(static_cast<std::uint8_t>(c.size()));
  } else if (c.size() < 0x100) {
    b.push_back(0x81);
    b.push_back(static_cast<std::uint8_t>(c.size()));
  } else {
    b.push_back(0x82);
    b.push_back(static_cast<std::uint8_t>(c.size() >> 8));
    b.push_back(static_cast<std::uint8_t>(c.size()));
  }
  b.insert(b.end(), c.begin(), c.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> l) {
  Bytes b;
  for (const auto& x : l) b.insert(b.end(), x.begin(), x.end());
  return b;
}
const Bytes oid_ct{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x03};
const Bytes oid_md{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04};
const Bytes oid_scv2{0x06, 0x0b, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x10, 0x02, 0x2f};
const Bytes oid_data{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x01};
// Authenticode's SPC_INDIRECT_DATA: the content of a program's signature.
const Bytes oid_spc_indirect{0x06, 0x0a, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};

Bytes atributos(std::size_t tamanho_do_resumo = 32, bool com_resumo = true,
                std::optional<Bytes> hash_do_certificado = std::nullopt, const Bytes& tipo = oid_data) {
  Bytes conteudo = tlv(0x30, cat({oid_ct, tlv(0x31, tipo)}));
  if (com_resumo)
    conteudo = cat({conteudo, tlv(0x30, cat({oid_md, tlv(0x31, tlv(0x04, Bytes(tamanho_do_resumo, 0xab)))}))});
  if (hash_do_certificado) {
    const Bytes id = tlv(0x30, tlv(0x04, *hash_do_certificado));
    conteudo = cat({conteudo, tlv(0x30, cat({oid_scv2, tlv(0x31, tlv(0x30, tlv(0x30, id)))}))});
  }
  return tlv(0x31, conteudo);
}

Bytes sha256(const Bytes& b) {
  auto d = sha256_digest(std::span<const std::uint8_t>(b));
  return Bytes(d.begin(), d.end());
}

// Whether `sig` is the certificate's signature over `dados` (SHA-256; r||s
// for an EC key).
bool verifica(const Bytes& cert, const Bytes& dados, Bytes sig) {
  const unsigned char* p = cert.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(cert.size()));
  if (x == nullptr) return false;
  EVP_PKEY* k = X509_get0_pubkey(x);
  if (EVP_PKEY_base_id(k) == EVP_PKEY_EC) {
    if (sig.size() != 64) {
      X509_free(x);
      return false;
    }
    ECDSA_SIG* s = ECDSA_SIG_new();
    ECDSA_SIG_set0(s, BN_bin2bn(sig.data(), 32, nullptr), BN_bin2bn(sig.data() + 32, 32, nullptr));
    unsigned char* der = nullptr;
    const int n = i2d_ECDSA_SIG(s, &der);
    ECDSA_SIG_free(s);
    sig.assign(der, der + n);
    OPENSSL_free(der);
  }
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  const bool ok = EVP_DigestVerifyInit(c, nullptr, EVP_sha256(), nullptr, k) == 1 &&
                  EVP_DigestVerify(c, sig.data(), sig.size(), dados.data(), dados.size()) == 1;
  EVP_MD_CTX_free(c);
  X509_free(x);
  return ok;
}

nlohmann::json vista(const std::string& estado, std::optional<nlohmann::json> assinar = std::nullopt,
                     const std::string& codigo = "1234") {
  nlohmann::json v = {{"estado", estado},          {"codigo", codigo},
                      {"expiraEm", "2030-01-01T00:00:00Z"}, {"documento", "contrato.pdf"},
                      {"signatario", "Maria da Silva"}, {"cpfEsperado", nullptr},
                      {"assinar", nullptr}};
  if (assinar) v["assinar"] = *assinar;
  return v;
}

nlohmann::json para_assinar(const Bytes& cert, const Bytes& attrs, const std::string& algoritmo = "rsa") {
  return {{"certificado", id_do_certificado(cert)},
          {"titular", "MARIA DA SILVA"},
          {"emissor", "AC TESTE"},
          {"atributos", base64_encode_string(attrs, Base64::Padrao)},
          {"algoritmo", algoritmo}};
}

a3_testing::RespostaDeTeste json(const nlohmann::json& j, int status = 200) {
  return {status, {{"Content-Type", "application/json"}}, j.dump()};
}

// The stand-in panel of one test: GETs answered by the script, POSTs checked
// and recorded.
class Painel {
 public:
  using Roteiro = std::function<a3_testing::RespostaDeTeste(int get)>;
  explicit Painel(Roteiro r) : roteiro_(std::move(r)), site_("a3-painel", [this](const auto& p) { return tratar(p); }) {}

  bool pronto() const { return site_.pronto(); }
  std::string api() { return site_.servidor().origem() + "/api"; }
  const std::string& pem() const { return site_.pem(); }

  std::vector<std::string> eventos() {
    std::lock_guard l(m_);
    return eventos_;
  }
  std::vector<std::string> faltas() {
    std::lock_guard l(m_);
    return faltas_;
  }
  int gets() {
    std::lock_guard l(m_);
    return gets_;
  }
  int relatorios() {
    std::lock_guard l(m_);
    return relatorios_;
  }
  std::vector<Bytes> assinaturas() {
    std::lock_guard l(m_);
    return assinaturas_;
  }
  std::function<a3_testing::RespostaDeTeste(const nlohmann::json&)> ao_assinar;
  // The same answers without the network, for a run whose exchange is not
  // what it checks: its requests as they leave the panel client, before
  // curl adds the user agent.
  TransporteHttp na_memoria() {
    return [this](const PedidoHttp& h) -> std::expected<RespostaHttp, std::string> {
      a3_testing::PedidoRecebido p;
      p.metodo = h.metodo;
      const std::string origem = site_.servidor().origem();
      p.caminho = h.endereco.starts_with(origem) ? h.endereco.substr(origem.size()) : h.endereco;
      for (auto [k, v] : h.cabecalhos) {
        std::transform(k.begin(), k.end(), k.begin(), [](unsigned char ch) { return std::tolower(ch); });
        p.cabecalhos[k] = v;
      }
      p.corpo = h.corpo;
      const a3_testing::RespostaDeTeste r = tratar(p);
      return RespostaHttp{r.status, r.corpo, false};
    };
  }

 private:
  void falta(std::string f) { faltas_.push_back(std::move(f)); }

  a3_testing::RespostaDeTeste tratar(const a3_testing::PedidoRecebido& p) {
    std::lock_guard l(m_);
    const std::string raiz = "/api/a3/pedidos/" + link_de_teste.pedido;
    auto cab = [&](const char* k) { return p.cabecalhos.count(k) ? p.cabecalhos.at(k) : std::string("<none>"); };
    if (cab("x-a3-segredo") != link_de_teste.segredo) falta("segredo: " + cab("x-a3-segredo"));
    if (!cab("x-a3-instancia").starts_with("app-")) falta("instancia: " + cab("x-a3-instancia"));
    if (cab("user-agent") != "Tolvanesk-app/9.9.9 (A3)") falta("agente: " + cab("user-agent"));
    if (p.metodo == "GET") {
      if (p.caminho != raiz) falta("GET " + p.caminho);
      if (!p.corpo.empty() || p.cabecalhos.count("content-type")) falta("GET with a body");
      const int n = gets_++;
      return roteiro_(n);
    }
    if (p.metodo != "POST") {
      falta("method " + p.metodo);
      return {405, {}, ""};
    }
    if (cab("content-type") != "application/json; charset=utf-8") falta("content-type " + cab("content-type"));
    nlohmann::json corpo = nlohmann::json::parse(p.corpo, nullptr, false);
    // Every body is the indented form with sorted keys.
    if (corpo.is_discarded() || json_indentado(corpo) != p.corpo) falta("body form: " + p.corpo);
    if (p.caminho == raiz + "/certificados") {
      ++relatorios_;
      return json(vista("na-pagina"));
    }
    if (p.caminho == raiz + "/evento") {
      eventos_.push_back(corpo.dump());
      return json(vista("na-pagina"));
    }
    if (p.caminho == raiz + "/assinatura") {
      auto sig = base64_decode_vec(corpo.value("assinatura", ""), Base64::Padrao);
      if (sig) assinaturas_.push_back(*sig);
      if (ao_assinar) return ao_assinar(corpo);
      return json({{"estado", "pronto"}});
    }
    falta("POST " + p.caminho);
    return {404, {}, R"({"message":"?"})"};
  }

  Roteiro roteiro_;
  std::mutex m_;
  int gets_ = 0;
  int relatorios_ = 0;
  std::vector<std::string> eventos_;
  std::vector<std::string> faltas_;
  std::vector<Bytes> assinaturas_;
  a3_testing::SiteDeTeste site_;
};

struct Corrida {
  std::shared_ptr<A3> a3 = std::make_shared<A3>();
  std::shared_ptr<a3_testing::JanelaFalsa> janela = std::make_shared<a3_testing::JanelaFalsa>(a3);
  std::shared_ptr<a3_testing::RelogioFalso> relogio = std::make_shared<a3_testing::RelogioFalso>();
  std::shared_ptr<ContextoDoA3> c = std::make_shared<ContextoDoA3>();
  base_testing::TempDir usb{"a3-usb"};
  std::mutex m;
  std::vector<std::string> log;

  explicit Corrida(Painel& p) {
    c->a3 = a3;
    c->janela = janela;
    c->relogio = relogio;
    c->versao = "9.9.9";
    c->endereco_da_api = p.api();
    c->cliente.certificados_extra = p.pem();
    c->bibliotecas = [] { return std::vector<BibliotecaDoToken>{{a3_testing::softhsm2_modulo, "SoftHSM"}}; };
    c->varredura.pasta_usb = usb.path();
    c->varredura.acesso.prazo_da_trava = std::chrono::seconds(20);
    c->registrar = [this](const std::string& l) {
      std::lock_guard g(m);
      log.push_back(l);
    };
  }
  Resultado correr() { return a3_fluxo(*c, link_de_teste); }
  // Answers every PIN request with the next PIN of the list (none: cancel).
  void pins(std::vector<std::optional<std::string>> lista) {
    auto resto = std::make_shared<std::vector<std::optional<std::string>>>(std::move(lista));
    janela->ao_mostrar([this, resto](const EstadoDaJanela& e) {
      if (e.etapa != "pin" || resto->empty() || !a3->pin_pendente()) return;
      auto proximo = resto->front();
      resto->erase(resto->begin());
      if (proximo) {
        EXPECT_TRUE(
            a3_janela_pin(*a3, PinSecreto(*proximo), e.pedidoDoPin.value_or("")).has_value());
      } else {
        a3_janela_cancelar(*a3, janela.get());
      }
    });
  }
};

std::string ev(const char* nome) { return nlohmann::json{{"evento", nome}}.dump(); }

class Fluxo : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("openssl");
  }
};

TEST_F(Fluxo, SignsAndThePanelVerifiesTheSignature) {
  REQUIRE_TOKEN();
  const Bytes attrs = atributos(32, true, sha256(token().rsa.bytes));
  // "ec" for an RSA certificate: the certificate's key decides.
  Painel p([&](int n) {
    if (n == 0) return json(vista("procurando"));
    return json(vista("aguardando-pin", para_assinar(token().rsa.bytes, attrs, "ec")));
  });
  ASSERT_TRUE(p.pronto());
  Corrida c(p);
  c.pins({"1234"});
  const Resultado r = c.correr();
  EXPECT_EQ(r, (Resultado{R::Assinado, {}})) << r.texto;
  ASSERT_EQ(p.assinaturas().size(), 1u);
  EXPECT_TRUE(verifica(token().rsa.bytes, attrs, p.assinaturas()[0]));
  EXPECT_EQ(c.janela->etapas(), (std::vector<std::string>{"conferindo", "procurando", "na-pagina", "pin", "no-token", "selando", "pronto"}));
  EXPECT_EQ(c.janela->fechadas(), 1);  // 3 s after
  EXPECT_EQ(p.relatorios(), 1);
  EXPECT_TRUE(p.faltas().empty()) << p.faltas()[0];
  EXPECT_EQ(c.log, (std::vector<std::string>{"[tolvanesk] pedido do A3: Assinado"}));
  EXPECT_FALSE(c.a3->em_andamento());
  const auto pin_state = c.janela->vistos()[3];
  EXPECT_EQ(pin_state.titular, "MARIA DA SILVA");
  EXPECT_EQ(pin_state.documento, "contrato.pdf");
  EXPECT_EQ(pin_state.signatario, "Maria da Silva");
}

// The PIN is asked in the words of the certificate that signs, not in the
// panel's: a panel that names the person while it chose another
// certificate of the token is not believed.
TEST_F(Fluxo, ThePinIsAskedInTheNameOfTheCertificateThatSigns) {
  REQUIRE_TOKEN();
  auto pa = para_assinar(token().rsa.bytes, atributos());
  pa["titular"] = "JOAO DE SOUZA";
  pa["emissor"] = "AC DE CONFIANCA";
  Painel p([&](int) { return json(vista("aguardando-pin", pa)); });
  ASSERT_TRUE(p.pronto());
  Corrida c(p);
  c.pins({"1234"});
  EXPECT_EQ(c.correr().tipo, R::Assinado);
  const auto lido = ler_certificado(token().rsa.bytes, std::time(nullptr));
  ASSERT_TRUE(lido.has_value());
  ASSERT_NE(lido->emissor, "AC DE CONFIANCA");
  bool pedido = false;
  for (const auto& e : c.janela->vistos()) {
    if (e.etapa != "pin") continue;
    pedido = true;
    EXPECT_EQ(e.titular, "MARIA DA SILVA");
    EXPECT_EQ(e.emissor, lido->emissor);
  }
  EXPECT_TRUE(pedido);
}

TEST_F(Fluxo, EcKeyFromTheCertificateWhateverTheAlgorithmSays) {
  REQUIRE_TOKEN();
  const Bytes attrs = atributos();
  Painel p([&](int) { return json(vista("aguardando-pin", para_assinar(token().ec.bytes, attrs, "rsa"))); });
  ASSERT_TRUE(p.pronto());
  Corrida c(p);
  c.pins({"1234"});
  EXPECT_EQ(c.correr().tipo, R::Assinado);
  ASSERT_EQ(p.assinaturas().size(), 1u);
  EXPECT_TRUE(verifica(token().ec.bytes, attrs, p.assinaturas()[0]));
}

// A token on a reader with its own keypad: the window never asks for the
// PIN and none reaches the module; a PIN typed wrong there ends the request
// after one login, telling whether the next wrong one locks it.
TEST_F(Fluxo, AReaderWithItsOwnKeypadTakesThePinThere) {
  REQUIRE_TOKEN();
  const Bytes attrs = atributos();
  const std::string certo = std::string("teclado=") + TokenDeTeste::pin;
  const std::string ultima = texto_pin_do_leitor_errado + std::string(texto_ultima_tentativa);
  struct Caso {
    std::string falhas;
    Resultado esperado;
    std::vector<std::string> eventos;
  };
  const std::vector<Caso> casos = {
      {certo, {R::Assinado, {}}, {}},
      {"teclado=0000", {R::Erro, texto_pin_do_leitor_errado},
       {nlohmann::json{{"evento", "pin-errado"}, {"restantes", nullptr}}.dump()}},
      {"teclado=0000,final_try", {R::Erro, ultima}, {nlohmann::json{{"evento", "pin-errado"}, {"restantes", 1}}.dump()}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.falhas);
    a3_testing::Falhas f(caso.falhas.c_str());
    ASSERT_TRUE(f.pronto());
    Painel p([&](int) { return json(vista("aguardando-pin", para_assinar(token().rsa.bytes, attrs))); });
    ASSERT_TRUE(p.pronto());
    Corrida c(p);
    c.c->bibliotecas = [] { return std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}}; };
    c.pins({TokenDeTeste::pin});  // what a window would be given, if it asked
    EXPECT_EQ(c.correr(), caso.esperado);
    const auto etapas = c.janela->etapas();
    EXPECT_EQ(std::count(etapas.begin(), etapas.end(), "pin"), 0);
    EXPECT_EQ(f.contagem("C_Login com PIN"), 0);
    EXPECT_EQ(f.contagem("C_Login"), 1);
    EXPECT_EQ(p.eventos(), caso.eventos);
    if (caso.esperado.tipo == R::Assinado) {
      ASSERT_EQ(p.assinaturas().size(), 1u);
      EXPECT_TRUE(verifica(token().rsa.bytes, attrs, p.assinaturas()[0]));
    } else {
      EXPECT_TRUE(p.assinaturas().empty());
    }
  }
}

// A refused PIN sent a second time (a double submit, a late copy of the
// call) reaches the run after it opened the next request: it must not spend
// another of the token's tries. Only the PIN that names the open request is
// taken.
TEST_F(Fluxo, AnAnswerToAnEarlierPinRequestIsNotTakenForTheNext) {
  REQUIRE_TOKEN();
  const Bytes attrs = atributos();
  a3_testing::Falhas f("");
  ASSERT_TRUE(f.pronto());
  Painel p(
      [&](int) { return json(vista("aguardando-pin", para_assinar(token().rsa.bytes, attrs))); });
  ASSERT_TRUE(p.pronto());
  Corrida c(p);
  c.c->bibliotecas = [] { return std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}}; };
  std::vector<std::string> pedidos;
  std::vector<std::string> recusas;
  c.janela->ao_mostrar([&](const EstadoDaJanela& e) {
    if (e.etapa != "pin" || !c.a3->pin_pendente()) return;
    ASSERT_TRUE(e.pedidoDoPin.has_value());
    pedidos.push_back(*e.pedidoDoPin);
    if (pedidos.size() == 1) {
      EXPECT_TRUE(a3_janela_pin(*c.a3, PinSecreto("0000"), pedidos[0]).has_value());
      return;
    }
    // The refused PIN again, for the first request, and with no request.
    for (const std::string& velho : {pedidos[0], std::string()}) {
      auto r = a3_janela_pin(*c.a3, PinSecreto("0000"), velho);
      recusas.push_back(r ? std::string("delivered") : r.error());
    }
    EXPECT_TRUE(c.a3->pin_pendente());
    EXPECT_TRUE(a3_janela_pin(*c.a3, PinSecreto(TokenDeTeste::pin), pedidos[1]).has_value());
  });
  EXPECT_EQ(c.correr(), (Resultado{R::Assinado, {}}));
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_NE(pedidos[0], pedidos[1]);
  EXPECT_EQ(recusas, (std::vector<std::string>(2, texto_sem_pedido_de_pin)));
  // One wrong login and the right one: the stale answers reached no token.
  EXPECT_EQ(f.contagem("C_Login"), 2);
  EXPECT_EQ(p.eventos(),
            (std::vector<std::string>{
                nlohmann::json{{"evento", "pin-errado"}, {"restantes", nullptr}}.dump()}));
  ASSERT_EQ(p.assinaturas().size(), 1u);
  EXPECT_TRUE(verifica(token().rsa.bytes, attrs, p.assinaturas()[0]));
  // Only a state that asks for the PIN names a request.
  for (const auto& e : c.janela->vistos())
    EXPECT_EQ(e.pedidoDoPin.has_value(), e.etapa == "pin") << e.etapa;
}

// The token found at signing time by the serial the scan saw is not the one
// scanned: another token given that serial, or one put in its place, holding
// another certificate where the key is looked for. The PIN is not asked,
// no login is made and the run ends saying why.
TEST_F(Fluxo, ATokenOfTheSameSerialWithoutTheChosenCertificateGetsNoPin) {
  REQUIRE_TOKEN();
  ASSERT_FALSE(certificado_alheio().empty());
  a3_testing::Falhas f("");
  ASSERT_TRUE(f.pronto());
  Painel p([&](int) {
    return json(vista("aguardando-pin", para_assinar(certificado_alheio(), atributos())));
  });
  ASSERT_TRUE(p.pronto());
  Corrida c(p);
  c.c->varrer = varredura_com(certificado_alheio(), {0x01}, FALHAS_PKCS11_SO);
  c.pins({TokenDeTeste::pin});
  EXPECT_EQ(c.correr(), (Resultado{R::Erro, texto_token_sem_o_certificado}));
  const auto etapas = c.janela->etapas();
  EXPECT_EQ(std::count(etapas.begin(), etapas.end(), "pin"), 0);
  EXPECT_EQ(f.contagem("C_Login"), 0);
  EXPECT_EQ(f.contagem("C_Sign"), 0);
  EXPECT_EQ(
      p.eventos(),
      (std::vector<std::string>{
          nlohmann::json{{"evento", "erro"}, {"mensagem", texto_token_sem_o_certificado}}.dump()}));
  EXPECT_TRUE(p.assinaturas().empty());
}

// A module that plays with the signature's length: a value a byte short, a
// length past the buffer it was given, a buffer refused as too small, none
// at all. Nothing it gives is posted as a signature; one that asks for more
// room than it writes (as the standard allows) signs.
TEST_F(Fluxo, ASignatureOfTheWrongLengthIsNeverPosted) {
  REQUIRE_TOKEN();
  const Bytes attrs = atributos();
  const std::string invalido = "o token recusou: C_Sign: comprimento de assinatura inválido";
  struct Caso {
    const char* falhas;
    Resultado esperado;
  };
  const Caso casos[] = {
      {"assinatura=curta", {R::Erro, texto_chave_de_outro_certificado}},
      {"assinatura=longa", {R::Erro, invalido}},
      {"assinatura=zero", {R::Erro, invalido}},
      {"assinatura=buffer", {R::Erro, "o token recusou: C_Sign: CKR_BUFFER_TOO_SMALL"}},
      {"assinatura=folga", {R::Assinado, {}}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.falhas);
    a3_testing::Falhas f(caso.falhas);
    ASSERT_TRUE(f.pronto());
    Painel p(
        [&](int) { return json(vista("aguardando-pin", para_assinar(token().rsa.bytes, attrs))); });
    ASSERT_TRUE(p.pronto());
    Corrida c(p);
    c.c->bibliotecas = [] {
      return std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}};
    };
    c.pins({TokenDeTeste::pin});
    EXPECT_EQ(c.correr(), caso.esperado);
    EXPECT_GE(f.contagem("C_Sign"), 1);
    if (caso.esperado.tipo == R::Assinado) {
      ASSERT_EQ(p.assinaturas().size(), 1u);
      EXPECT_TRUE(verifica(token().rsa.bytes, attrs, p.assinaturas()[0]));
    } else {
      EXPECT_TRUE(p.assinaturas().empty());
      EXPECT_EQ(p.eventos(),
                (std::vector<std::string>{
                    nlohmann::json{{"evento", "erro"}, {"mensagem", caso.esperado.texto}}.dump()}));
    }
  }
}

// The window closed while the token signs (a slow token, one that waits
// for a touch): the person cancelled, and the signature the token then
// gives does not leave for the panel.
TEST_F(Fluxo, ACancelWhileTheTokenSignsSendsNoSignature) {
  REQUIRE_TOKEN();
  Painel p([&](int) {
    return json(vista("aguardando-pin", para_assinar(token().rsa.bytes, atributos())));
  });
  ASSERT_TRUE(p.pronto());
  Corrida c(p);
  c.janela->ao_mostrar([&c, primeiro = true](const EstadoDaJanela& e) mutable {
    if (e.etapa == "pin" && primeiro) {
      primeiro = false;
      EXPECT_TRUE(a3_janela_pin(*c.a3, PinSecreto(TokenDeTeste::pin), e.pedidoDoPin.value_or(""))
                      .has_value());
    } else if (e.etapa == "no-token") {
      a3_janela_cancelar(*c.a3, c.janela.get());  // no PIN asked: closes the window
    }
  });
  EXPECT_EQ(c.correr(), (Resultado{R::Cancelado, {}}));
  EXPECT_TRUE(p.assinaturas().empty());
  EXPECT_EQ(p.eventos(), (std::vector<std::string>{ev("cancelado")}));
  EXPECT_EQ(c.janela->fechadas(), 1);
}

// The rows of the run's edge cases, each with its stand-in's script.
struct Linha {
  const char* nome;
  std::function<a3_testing::RespostaDeTeste(int)> roteiro;
  std::vector<std::optional<std::string>> pins;
  Resultado esperado;
  std::vector<std::string> eventos;
  std::string etapa_final;
  int assinaturas = 0;
  std::function<void(Corrida&)> preparar = {};
};

TEST_F(Fluxo, EdgeCasesOfTheRun) {
  REQUIRE_TOKEN();
  const Bytes boas = atributos();
  const auto assinar_com = [&](const Bytes& a, std::optional<std::string> cpf = std::nullopt) {
    return [a, cpf](int) {
      auto v = vista("aguardando-pin", para_assinar(token().rsa.bytes, a));
      if (cpf) v["cpfEsperado"] = *cpf;
      return json(v);
    };
  };
  const nlohmann::json pin_errado = {{"evento", "pin-errado"}, {"restantes", nullptr}};
  std::vector<Linha> linhas = {
      {"codes differ", [](int) { return json(vista("procurando", std::nullopt, "9999")); }, {},
       {R::Erro, texto_codigo_diferente}, {}, "erro"},
      {"first read 404",
       [](int) { return a3_testing::RespostaDeTeste{404, {}, R"({"message":"Pedido não existe"})"}; }, {},
       {R::Acabou, "Pedido não existe"}, {}, "erro"},
      {"page error", [](int n) { return json(vista(n < 3 ? "assinando" : "erro")); }, {},
       {R::Erro, texto_pagina_com_erro}, {}, "erro"},
      {"blocked by the page", [](int n) { return json(vista(n < 1 ? "escolher" : "pin-bloqueado")); }, {},
       {R::Bloqueado, {}}, {}, "bloqueado"},
      {"five transport failures are tolerated, the sixth ends",
       [](int n) {
         if (n == 0) return json(vista("escolher"));
         if (n <= 5 || (n >= 7 && n <= 12)) return a3_testing::RespostaDeTeste{200, {}, "not json"};
         return json(vista("escolher"));
       },
       {}, {R::Erro, ""}, {}, "erro"},
      {"wrong PIN then right", assinar_com(boas), {"9999", "1234"}, {R::Assinado, {}}, {pin_errado.dump()},
       "pronto", 1},
      {"cancel while the PIN is asked, then again", assinar_com(boas), {},
       {R::Cancelado, {}}, {ev("cancelado"), ev("cancelado")}, "na-pagina", 0,
       [](Corrida& c) {
         auto pedido = std::make_shared<bool>(false);
         c.janela->ao_mostrar([&c, pedido](const EstadoDaJanela& e) {
           // The first cancel answers the PIN request; the second, with
           // none open, sets the flag and closes the window.
           if (e.etapa == "pin" && !*pedido) {
             *pedido = true;
             a3_janela_cancelar(*c.a3, c.janela.get());
           } else if (e.etapa == "na-pagina" && *pedido && !c.a3->pedido_cancelado()) {
             a3_janela_cancelar(*c.a3, c.janela.get());
           }
         });
       }},
      {"bad atributos",
       [&](int) {
         auto v = vista("aguardando-pin", para_assinar(token().rsa.bytes, boas));
         v["assinar"]["atributos"] = "não é base64";
         return json(v);
       },
       {"1234"}, {R::Erro, texto_formato_desconhecido}, {}, "erro"},
      {"atributos that are a PDF's bytes", assinar_com(Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '7'}), {"1234"},
       {R::Erro, texto_nao_sao_atributos},
       {nlohmann::json{{"evento", "erro"}, {"mensagem", texto_nao_sao_atributos}}.dump()}, "erro"},
      {"signed attributes without a messageDigest", assinar_com(atributos(32, false)), {"1234"},
       {R::Erro, texto_nao_sao_atributos},
       {nlohmann::json{{"evento", "erro"}, {"mensagem", texto_nao_sao_atributos}}.dump()}, "erro"},
      {"a digest of 20 bytes", assinar_com(atributos(20)), {"1234"}, {R::Erro, texto_nao_sao_atributos},
       {nlohmann::json{{"evento", "erro"}, {"mensagem", texto_nao_sao_atributos}}.dump()}, "erro"},
      // A SHA-384 digest of the document beside the token's SHA-256
      // signature of the attributes: pdfsig and openssl cms call it invalid.
      {"a digest of 48 bytes", assinar_com(atributos(48)), {"1234"}, {R::Erro, texto_nao_sao_atributos},
       {nlohmann::json{{"evento", "erro"}, {"mensagem", texto_nao_sao_atributos}}.dump()}, "erro"},
      // Attributes that would sign a program in the person's name.
      {"a program's signature", assinar_com(atributos(32, true, std::nullopt, oid_spc_indirect)), {"1234"},
       {R::Erro, texto_nao_sao_atributos},
       {nlohmann::json{{"evento", "erro"}, {"mensagem", texto_nao_sao_atributos}}.dump()}, "erro"},
      {"a signing certificate of another key", assinar_com(atributos(32, true, Bytes(32, 1))), {"1234"},
       {R::Erro, texto_nao_sao_atributos},
       {nlohmann::json{{"evento", "erro"}, {"mensagem", texto_nao_sao_atributos}}.dump()}, "erro"},
      {"somebody else's CPF", assinar_com(boas, "987.654.321-00"), {"1234"},
       {R::Erro, texto_token_de_outra_pessoa},
       {nlohmann::json{{"evento", "erro"}, {"mensagem", texto_token_de_outra_pessoa}}.dump()}, "erro"},
      {"the holder's own CPF", assinar_com(boas, "123.456.789-09"), {"1234"}, {R::Assinado, {}}, {}, "pronto", 1},
      {"a Fim that is not pronto", assinar_com(boas), {"1234"}, {R::Erro, "assinatura inválida"}, {}, "erro", 1},
      {"the PIN wait is bound", assinar_com(boas), {}, {R::Acabou, texto_tempo_acabou}, {ev("cancelado")}, "erro"},
      {"a certificate on no token",
       [](int n) {
         auto v = vista(n < 3 ? "aguardando-pin" : "erro", para_assinar(token().rsa.bytes, atributos()));
         v["assinar"]["certificado"] = "0000000000000000";
         return json(v);
       },
       {}, {R::Erro, texto_pagina_com_erro}, {ev("sem-token"), ev("sem-token")}, "erro"},
  };
  // A token that passed the check before the PIN (here a stand-in) and,
  // logged in, holds under CKA_ID 01 another certificate and its key: the
  // session that would sign finds out, and nothing is signed or posted.
  ASSERT_FALSE(certificado_alheio().empty());
  const auto mostra_o_escolhido = [](Corrida& c) {
    c.c->conferir = [](const ChaveNoToken&,
                       std::span<const std::uint8_t>) -> std::expected<void, ErroDoToken> {
      return {};
    };
  };
  linhas.push_back(
      {"a certificate kept under another key's id",
       [](int) {
         return json(vista("aguardando-pin", para_assinar(certificado_alheio(), atributos())));
       },
       {"1234"},
       {R::Erro, texto_token_mudou},
       {nlohmann::json{{"evento", "erro"}, {"mensagem", texto_token_mudou}}.dump()},
       "erro",
       0,
       [=](Corrida& c) {
         c.c->varrer = varredura_com(certificado_alheio());
         mostra_o_escolhido(c);
       }});
  // A signature by a certificate out of its dates, or by a key whose
  // certificate does not allow signing, is refused before the PIN is asked:
  // with the PIN given, the token would sign.
  const auto recusa = [](const char* texto) {
    return std::vector<std::string>{nlohmann::json{{"evento", "erro"}, {"mensagem", texto}}.dump()};
  };
  // An answer of another request's code, or of another document than the
  // window shows, asks for no PIN and signs nothing: the person would type
  // it for what the window shows.
  const auto mudado = [&](const char* chave, const char* valor) {
    return [=](int n) {
      auto v =
          vista(n == 0 ? "procurando" : "aguardando-pin", para_assinar(token().rsa.bytes, boas));
      if (n > 0) v[chave] = valor;
      return json(v);
    };
  };
  linhas.push_back({"an answer for another request",
                    mudado("codigo", "9999"),
                    {"1234"},
                    {R::Erro, texto_pedido_mudou},
                    recusa(texto_pedido_mudou),
                    "erro"});
  linhas.push_back({"another document to sign",
                    mudado("documento", "procuracao.pdf"),
                    {"1234"},
                    {R::Erro, texto_pedido_mudou},
                    recusa(texto_pedido_mudou),
                    "erro"});
  linhas.push_back({"an expired certificate", assinar_com(boas), {"1234"}, {R::Erro, texto_certificado_vencido},
                    recusa(texto_certificado_vencido), "erro", 0,
                    [](Corrida& c) { c.c->agora_unix = [] { return std::int64_t{4102444800}; }; }});  // 2100
  linhas.push_back({"a certificate not valid yet", assinar_com(boas), {"1234"},
                    {R::Erro, texto_certificado_ainda_nao_vale}, recusa(texto_certificado_ainda_nao_vale), "erro", 0,
                    [](Corrida& c) { c.c->agora_unix = [] { return std::int64_t{946684800}; }; }});  // 2000
  // A certificate whose key the token does not hold: once the PIN logged
  // in, the run says so and ends, where it told of a token gone and asked
  // for the PIN again.
  linhas.push_back(
      {"a certificate whose key is not on the token",
       [](int n) {
         return json(vista(n < 3 ? "aguardando-pin" : "erro", para_assinar(token().rsa.bytes, atributos())));
       },
       {"1234"},
       {R::Erro, texto_token_sem_a_chave},
       recusa(texto_token_sem_a_chave),
       "erro",
       0,
       [=](Corrida& c) {
         c.c->varrer = varredura_com(token().rsa.bytes, {0x09});
         mostra_o_escolhido(c);
       }});
  ASSERT_FALSE(certificado_de_cifragem().empty());
  linhas.push_back(
      {"a certificate for encryption only",
       [](int) { return json(vista("aguardando-pin", para_assinar(certificado_de_cifragem(), atributos()))); }, {"1234"},
       {R::Erro, texto_certificado_sem_uso_de_assinatura}, recusa(texto_certificado_sem_uso_de_assinatura), "erro", 0,
       [](Corrida& c) { c.c->varrer = varredura_com(certificado_de_cifragem()); }});
  // A transport failure described in a Latin-1 locale's words reaches the
  // window as UTF-8.
  linhas.push_back({"a transport failure in Latin-1", [](int) { return json(vista("procurando")); }, {},
                    {R::Erro, "sem conexão com o Tolvanesk: Failed to connect: Conex\xef\xbf\xbdo recusada"}, {},
                    "erro", 0, [](Corrida& c) {
                      c.c->transporte = [](const PedidoHttp&) -> std::expected<RespostaHttp, std::string> {
                        return std::unexpected(std::string("Failed to connect: Conex\xe3o recusada"));
                      };
                    }});
  for (const Linha& l : linhas) {
    SCOPED_TRACE(l.nome);
    Painel p(l.roteiro);
    ASSERT_TRUE(p.pronto());
    if (std::string_view(l.nome) == "a Fim that is not pronto")
      p.ao_assinar = [](const nlohmann::json&) {
        return json({{"estado", "recusado"}, {"erro", {{"mensagem", "assinatura inválida"}}}});
      };
    Corrida c(p);
    c.pins(l.pins);
    if (l.preparar) l.preparar(c);
    const Resultado r = c.correr();
    if (std::string_view(l.nome).starts_with("five")) {
      EXPECT_EQ(r.tipo, R::Erro);
      EXPECT_TRUE(r.texto.starts_with("sem conexão com o Tolvanesk: resposta ilegível: ")) << r.texto;
      EXPECT_EQ(p.gets(), 13);  // the first read, 5 failures, a success, 6 failures
    } else {
      EXPECT_EQ(r, l.esperado) << forma_de_log(r);
    }
    EXPECT_EQ(p.eventos(), l.eventos);
    EXPECT_EQ(c.a3->janela().etapa, l.etapa_final);
    EXPECT_EQ(p.assinaturas().size(), static_cast<std::size_t>(l.assinaturas));
    EXPECT_TRUE(p.faltas().empty()) << p.faltas()[0];
    ASSERT_FALSE(c.log.empty());
    EXPECT_EQ(std::count_if(c.log.begin(), c.log.end(),
                            [](const std::string& x) { return x.starts_with("[tolvanesk] pedido do A3: "); }),
              1);
    EXPECT_EQ(c.log.back(), "[tolvanesk] pedido do A3: " + forma_de_log(r));
    EXPECT_FALSE(c.a3->em_andamento());
    EXPECT_FALSE(c.a3->pin_pendente());
    EXPECT_NO_THROW((void)a3_janela_estado(*c.a3).dump());
  }
}

TEST_F(Fluxo, FailuresOfTheFirstReadAndOfTheCodeShowTheirStates) {
  REQUIRE_TOKEN();
  {
    Painel p([](int) { return a3_testing::RespostaDeTeste{404, {}, R"({"message":"sumiu"})"}; });
    Corrida c(p);
    EXPECT_EQ(c.correr(), (Resultado{R::Acabou, "sumiu"}));
    const EstadoDaJanela e = c.a3->janela();
    EXPECT_EQ(e.codigo, "");
    EXPECT_EQ(e.documento, "");
    EXPECT_EQ(e.mensagem, "sumiu");
    EXPECT_EQ(p.relatorios(), 0);
  }
  {
    Painel p([](int) { return json(vista("procurando", std::nullopt, "4321")); });
    Corrida c(p);
    EXPECT_EQ(c.correr().texto, texto_codigo_diferente);
    EXPECT_EQ(c.a3->janela().codigo, "4321");
    EXPECT_EQ(c.a3->janela().documento, "contrato.pdf");
    EXPECT_EQ(p.relatorios(), 0);  // nothing posted
    EXPECT_EQ(p.gets(), 1);
  }
}

TEST_F(Fluxo, TheLimitIsSixHundredSixtySecondsOfPolling) {
  REQUIRE_TOKEN();
  Painel p([](int) { return json(vista("escolher")); });
  Corrida c(p);
  // 441 reads over TLS cost a minute under the sanitizers; the other runs
  // here go over HTTPS.
  c.c->transporte = p.na_memoria();
  EXPECT_EQ(c.correr().tipo, R::Acabou);
  // 440 sleeps of 1.5 s reach 660 s; the first read and 440 polls.
  EXPECT_EQ(p.gets(), 441);
  EXPECT_EQ(c.relogio->dormido(), 440 * intervalo_do_pedido);
  for (const std::string& f : p.faltas()) EXPECT_TRUE(f.starts_with("agente: ")) << f;
}

TEST_F(Fluxo, ScansOnEverySecondPollAndReportsOnlyWhatItFound) {
  REQUIRE_TOKEN();
  for (const char* estado : {"sem-token", "procurando"}) {
    SCOPED_TRACE(estado);
    Painel p([&](int n) { return json(vista(n < 7 ? estado : "erro")); });
    Corrida c(p);
    c.correr();
    // Polls 1..6 acted on; parity true at polls 2, 4, 6: three scans; the
    // token has certificates, so each is reported, plus the first report.
    EXPECT_EQ(p.relatorios(), 4);
  }
  // With no module, "sem-token" reports nothing more; "procurando" reports
  // every such scan.
  for (const auto& [estado, relatorios] : {std::pair{"sem-token", 1}, std::pair{"procurando", 4}}) {
    Painel p([&](int n) { return json(vista(n < 7 ? estado : "erro")); });
    Corrida c(p);
    c.c->bibliotecas = [] { return std::vector<BibliotecaDoToken>{}; };
    c.correr();
    EXPECT_EQ(p.relatorios(), relatorios) << estado;
    EXPECT_EQ(c.janela->etapas(), (std::vector<std::string>{"conferindo", "procurando", "sem-token", "erro"}));
  }
}

TEST_F(Fluxo, ClosingTheWindowWhileThePinIsAskedCancelsTwice) {
  REQUIRE_TOKEN();
  Painel p([](int) { return json(vista("aguardando-pin", para_assinar(token().rsa.bytes, atributos()))); });
  Corrida c(p);
  c.janela->ao_mostrar([&](const EstadoDaJanela& e) {
    if (e.etapa == "pin") c.janela->fechar();
  });
  EXPECT_EQ(c.correr().tipo, R::Cancelado);
  EXPECT_EQ(p.eventos(), (std::vector<std::string>{ev("cancelado"), ev("cancelado")}));
  // Closed for good: later publications did not reopen it.
  EXPECT_EQ(c.janela->criadas(), 1);
  EXPECT_EQ(c.a3->janela().etapa, "na-pagina");
}

TEST_F(Fluxo, ARedirectIsAnAnswerAndTheSecretGoesNowhereElse) {
  REQUIRE_TOKEN();
  Painel outro([](int) { return json(vista("procurando")); });
  ASSERT_TRUE(outro.pronto());
  const std::string destino = outro.api() + "/a3/pedidos/" + link_de_teste.pedido;
  Painel p([&](int) { return a3_testing::RespostaDeTeste{302, {{"Location", destino}}, ""}; });
  Corrida c(p);
  c.c->cliente.certificados_extra = p.pem() + outro.pem();
  const Resultado r = c.correr();
  EXPECT_EQ(r.tipo, R::Erro) << forma_de_log(r);
  EXPECT_EQ(outro.gets(), 0);
}

TEST_F(Fluxo, ASecondLinkWhileRunningOnlyShowsTheWindow) {
  REQUIRE_TOKEN();
  Painel p([](int) { return json(vista("escolher")); });
  Corrida c(p);
  int corridas = 0;
  std::vector<std::function<void()>> fios;
  c.c->iniciar_fio = [&](std::function<void()> f) -> std::expected<void, std::string> {
    ++corridas;
    fios.push_back(std::move(f));
    return {};
  };
  iniciar_pedido(c.c, link_de_teste);
  EXPECT_EQ(c.a3->pedido_atual(), link_de_teste.pedido);
  EXPECT_EQ(c.a3->janela().etapa, "conferindo");
  EXPECT_EQ(c.janela->criadas(), 0);  // the run's first publication opens it
  LinkDoPedido outro = link_de_teste;
  outro.pedido = "00000000-0000-0000-0000-000000000000";
  iniciar_pedido(c.c, outro);
  EXPECT_EQ(c.a3->pedido_atual(), link_de_teste.pedido);
  ASSERT_EQ(fios.size(), 2u);
  fios[1]();  // the second only shows the window
  EXPECT_EQ(c.janela->criadas(), 1);
  EXPECT_EQ(p.gets(), 0);

  // A thread that cannot start releases the claim.
  c.a3->liberar();
  c.c->iniciar_fio = [](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Resource temporarily unavailable"));
  };
  iniciar_pedido(c.c, link_de_teste);
  EXPECT_FALSE(c.a3->em_andamento());
  EXPECT_EQ(c.log.back(), "[tolvanesk] o pedido do A3 não começou: Resource temporarily unavailable");
}

// A run stuck in a call of the token's module (the fault module's scan
// sleeps in C_GetSlotList, the token lock held) keeps its request: a link of
// another request, and after the person gave up even the same request's
// link, is told in the window that the earlier signing still waits on the
// token, never dropped without a word.
TEST_F(Fluxo, ALinkWhileTheTokenHangsIsToldTheEarlierSigningWaits) {
  REQUIRE_TOKEN();
  a3_testing::Falhas f("pendura=3");
  ASSERT_TRUE(f.pronto());
  Painel p([](int) { return json(vista("procurando")); });
  ASSERT_TRUE(p.pronto());
  Corrida c(p);
  c.c->bibliotecas = [] { return std::vector<BibliotecaDoToken>{{FALHAS_PKCS11_SO, "apontada"}}; };
  std::vector<std::jthread> fios;
  c.c->iniciar_fio = [&](std::function<void()> corpo) -> std::expected<void, std::string> {
    fios.emplace_back(std::move(corpo));
    return {};
  };
  const auto avisos = [&] {
    const auto v = c.janela->vistos();
    return std::count_if(v.begin(), v.end(), [](const EstadoDaJanela& e) {
      return e.etapa == "erro" && e.mensagem == texto_anterior_espera_o_token && !e.pedidoDoPin;
    });
  };
  iniciar_pedido(c.c, link_de_teste);
  while (f.contagem("C_GetSlotList") == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  LinkDoPedido outro = link_de_teste;
  outro.pedido = "00000000-0000-0000-0000-000000000000";
  iniciar_pedido(c.c, outro);
  fios.back().join();
  EXPECT_EQ(avisos(), 1);
  EXPECT_EQ(c.a3->pedido_atual(), link_de_teste.pedido);

  a3_janela_cancelar(*c.a3, c.janela.get());  // the person closes the window
  ASSERT_EQ(c.janela->fechadas(), 1);
  iniciar_pedido(c.c, link_de_teste);
  fios.back().join();
  EXPECT_EQ(avisos(), 2);
  EXPECT_EQ(c.janela->criadas(), 2);  // opened again after the cancel
  for (auto& t : fios)
    if (t.joinable()) t.join();
  EXPECT_FALSE(c.a3->em_andamento());
  EXPECT_EQ(
      std::count(c.log.begin(), c.log.end(),
                 "[tolvanesk] outro pedido do A3 chegou enquanto o anterior espera pelo token"),
      2);
}

TEST_F(Fluxo, AWindowThatDoesNotOpenIsLoggedAndTheRunGoesOn) {
  REQUIRE_TOKEN();
  Painel p([](int n) { return json(vista(n < 2 ? "escolher" : "pronto")); });
  Corrida c(p);
  c.janela->quebrar();
  EXPECT_EQ(c.correr().tipo, R::Assinado);
  EXPECT_EQ(c.log.front(), "[tolvanesk] a janela do token não abriu: sem tela");
  EXPECT_EQ(c.log.back(), "[tolvanesk] pedido do A3: Assinado");
}

TEST(Atributos, OnlySignedAttributesOfTheChosenCertificate) {
  const Bytes cert{0x30, 0x03, 0x02, 0x01, 0x05};
  const auto ok = [&](const Bytes& b) { return conferir_atributos(b, cert).has_value(); };
  EXPECT_TRUE(ok(atributos(32)));
  // The token signs with SHA-256, the CMS signer's one digest algorithm.
  EXPECT_FALSE(ok(atributos(48)));
  EXPECT_FALSE(ok(atributos(64)));
  EXPECT_FALSE(ok(atributos(32, true, std::nullopt, oid_spc_indirect)));
  EXPECT_FALSE(ok(atributos(32, true, std::nullopt, oid_ct)));  // any OID but id-data
  EXPECT_TRUE(ok(atributos(32, true, sha256(cert))));
  EXPECT_FALSE(ok(atributos(33)));
  EXPECT_FALSE(ok(atributos(32, false)));
  EXPECT_FALSE(ok(atributos(32, true, Bytes(32, 0))));
  EXPECT_FALSE(ok({}));
  EXPECT_FALSE(ok(Bytes(32, 0xab)));  // a bare digest
  Bytes extra = atributos();
  extra.push_back(0);
  EXPECT_FALSE(ok(extra));  // trailing bytes
  Bytes longo = atributos();
  // The same SET with a length in long form where the short one fits.
  Bytes nao_der{0x31, 0x81, static_cast<std::uint8_t>(longo.size() - 2)};
  nao_der.insert(nao_der.end(), longo.begin() + 2, longo.end());
  EXPECT_FALSE(ok(nao_der));
  // Two messageDigests.
  const Bytes md = tlv(0x30, cat({oid_md, tlv(0x31, tlv(0x04, Bytes(32, 1)))}));
  const Bytes ct = tlv(0x30, cat({oid_ct, tlv(0x31, oid_data)}));
  EXPECT_FALSE(ok(tlv(0x31, cat({ct, md, md}))));
  EXPECT_FALSE(ok(tlv(0x31, md)));
  // A signing time is one UTCTime or GeneralizedTime; a countersignature is
  // never signed.
  const Bytes oid_st{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x05};
  const Bytes oid_cs{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x06};
  const Bytes utc = tlv(0x17, {'2', '7', '0', '1', '0', '2', '1', '2', '0', '0', '0', '0', 'Z'});
  const Bytes utc2 = tlv(0x17, {'2', '6', '0', '1', '0', '2', '1', '2', '0', '0', '0', '0', 'Z'});
  const Bytes st = tlv(0x30, cat({oid_st, tlv(0x31, utc)}));
  const Bytes st2 = tlv(0x30, cat({oid_st, tlv(0x31, utc2)}));
  EXPECT_TRUE(ok(tlv(0x31, cat({ct, st, md}))));
  EXPECT_FALSE(ok(tlv(0x31, cat({ct, st, st2, md}))));
  EXPECT_FALSE(ok(tlv(0x31, cat({ct, tlv(0x30, cat({oid_st, tlv(0x31, cat({utc, utc2}))})), md}))));
  EXPECT_FALSE(
      ok(tlv(0x31, cat({ct, tlv(0x30, cat({oid_st, tlv(0x31, tlv(0x04, Bytes(13, '0')))})), md}))));
  EXPECT_FALSE(ok(
      tlv(0x31,
          cat({ct, tlv(0x30, cat({oid_cs, tlv(0x31, tlv(0x30, Bytes{0x02, 0x01, 0x01}))})), md}))));
  // An algorithm protection names the token's algorithms: SHA-256, and the
  // key's own signature with SHA-256 or without a hash of its own.
  const Bytes oid_ap{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x34};
  const Bytes sha256_id =
      tlv(0x30, Bytes{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01});
  const Bytes sha512_id =
      tlv(0x30, Bytes{0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03});
  const Bytes rsa{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
  const Bytes sha256_rsa{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b};
  const Bytes pss{0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0a};
  const Bytes ecdsa_sha256{0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x04, 0x03, 0x02};
  const auto protegido = [&](const Bytes& resumo, const Bytes& assinatura) {
    const Bytes valor = tlv(0x30, cat({resumo, tlv(0xa1, assinatura)}));
    return tlv(0x31, cat({ct, md, tlv(0x30, cat({oid_ap, tlv(0x31, valor)}))}));
  };
  EXPECT_TRUE(ok(protegido(sha256_id, cat({sha256_rsa, {0x05, 0x00}}))));
  EXPECT_TRUE(ok(protegido(sha256_id, rsa)));
  EXPECT_FALSE(ok(protegido(sha512_id, sha256_rsa)));
  EXPECT_FALSE(ok(protegido(sha256_id, pss)));
  EXPECT_FALSE(ok(protegido(sha256_id, ecdsa_sha256)));  // an RSA key
  REQUIRE_TOKEN();
  EXPECT_TRUE(conferir_atributos(protegido(sha256_id, ecdsa_sha256), token().ec.bytes).has_value());
  EXPECT_FALSE(conferir_atributos(protegido(sha256_id, sha256_rsa), token().ec.bytes).has_value());
}

TEST(Janela, CommandsOverTheSharedRecord) {
  A3 a3;
  const auto j = a3_janela_estado(a3);
  EXPECT_EQ(
      j.dump(),
      R"({"etapa":"","codigo":"","documento":"","signatario":null,"titular":null,"emissor":null,)"
      R"("dispositivo":null,"restantes":null,"pinErrado":false,"mensagem":null,"pedidoDoPin":null})");
  EstadoDaJanela e;
  e.restantes = 2;
  a3.trocar_janela(e);
  EXPECT_EQ(a3_janela_estado(a3)["restantes"], 2);

  // No request open.
  EXPECT_EQ(a3_janela_pin(a3, PinSecreto("1234"), "p").error(), texto_sem_pedido_de_pin);

  auto relogio = a3_testing::RelogioFalso();
  std::vector<std::string> apagados;
  auto pin = [&](std::string t) {
    PinSecreto p(t);
    p.ao_apagar_for_testing([&](std::span<const std::uint8_t> b) {
      apagados.push_back(std::all_of(b.begin(), b.end(), [](auto x) { return x == 0; }) ? "zero" : "NOT ZERO");
    });
    return p;
  };
  for (std::size_t n : {1u, 64u}) {
    auto [envio, espera] = canal_do_pin();
    a3.guardar_pin_pendente(std::move(envio), "p2");
    // 0 and 65 bytes are refused and the request stays open.
    EXPECT_EQ(a3_janela_pin(a3, PinSecreto(""), "p2").error(), texto_pin_invalido);
    EXPECT_EQ(a3_janela_pin(a3, pin(std::string(65, '7')), "p2").error(), texto_pin_invalido);
    // An answer to another request, or to none, is refused, wiped, and
    // leaves this one open.
    for (const char* outro : {"p1", "", "p2x", "p"}) {
      EXPECT_EQ(a3_janela_pin(a3, pin("1234"), outro).error(), texto_sem_pedido_de_pin) << outro;
    }
    EXPECT_TRUE(a3.pin_pendente());
    EXPECT_TRUE(a3_janela_pin(a3, pin(std::string(n, '7')), "p2").has_value());
    EXPECT_EQ(a3_janela_pin(a3, pin("1234"), "p2").error(), texto_sem_pedido_de_pin);
    auto recebido = espera.esperar(relogio, relogio.agora(), {});
    ASSERT_TRUE(recebido.has_value());
    EXPECT_EQ(recebido->bytes().size(), n);
  }
  {
    // The flow is gone.
    auto [envio, espera] = canal_do_pin();
    a3.guardar_pin_pendente(std::move(envio), "p3");
    { auto fora = std::move(espera); }
    EXPECT_EQ(a3_janela_pin(a3, pin("1234"), "p3").error(), texto_pedido_acabou);
  }
  // Every PIN of the test was wiped (the delivered ones when `recebido` went).
  EXPECT_EQ(apagados, std::vector<std::string>(15, "zero"));

  // Cancel: a waiting request gets none and the flag stays clear; without
  // one the flag is set and the window closed.
  auto janela = std::make_shared<a3_testing::JanelaFalsa>(std::shared_ptr<A3>(&a3, [](A3*) {}));
  ASSERT_TRUE(janela->mostrar_ou_criar().has_value());
  {
    auto [envio, espera] = canal_do_pin();
    a3.guardar_pin_pendente(std::move(envio), "p4");
    a3_janela_cancelar(a3, janela.get());
    EXPECT_FALSE(espera.esperar(relogio, relogio.agora() + std::chrono::hours(1), {}).has_value());
    EXPECT_EQ(relogio.esperas_vencidas(), 0);  // answered, not timed out
    EXPECT_FALSE(a3.pedido_cancelado());
    EXPECT_TRUE(janela->existe());
  }
  a3_janela_cancelar(a3, janela.get());
  EXPECT_TRUE(a3.pedido_cancelado());
  EXPECT_FALSE(janela->existe());
}

TEST(Janela, ThePinIsReadFromTheBodyAndTheBodyWiped) {
  struct Caso {
    std::string corpo;
    std::optional<std::string> pin;
    std::string pedido = "q";
  };
  const std::vector<Caso> casos = {
      {R"({"pin":"1234","pedidoDoPin":"q"})", "1234"},
      {R"( { "x" : [1, {"a": null}], "pin" : "a\"b\\c\u00e9", "pedidoDoPin": "Q-_\u0041" } )",
       "a\"b\\c\xc3\xa9", "Q-_A"},
      {R"({"pedidoDoPin":"q","pin":"\ud83d\ude00"})", "\xf0\x9f\x98\x80"},
      {R"({"pin":1234,"pedidoDoPin":"q"})", std::nullopt},
      {R"({"pino":"1234","pedidoDoPin":"q"})", std::nullopt},
      {R"({"pin":"1","pin":"2","pedidoDoPin":"q"})", std::nullopt},
      {R"({"pin":"12)", std::nullopt},
      {R"(["pin","1234"])", std::nullopt},
      {R"({"pin":"1234","pedidoDoPin":"q"} x)", std::nullopt},
      {"", std::nullopt},
      // The request it answers is part of the answer.
      {R"({"pin":"1234"})", std::nullopt},
      {R"({"pin":"1234","pedidoDoPin":null})", std::nullopt},
      {R"({"pin":"1234","pedidoDoPin":"q","pedidoDoPin":"q"})", std::nullopt},
  };
  for (const auto& c : casos) {
    std::string corpo = c.corpo;
    auto lido = pin_do_corpo(corpo);
    EXPECT_EQ(std::count(corpo.begin(), corpo.end(), '\0'), static_cast<long>(corpo.size())) << c.corpo;
    ASSERT_EQ(lido.has_value(), c.pin.has_value()) << c.corpo;
    if (lido) {
      EXPECT_EQ(std::string(lido->pin.bytes().begin(), lido->pin.bytes().end()), *c.pin);
      EXPECT_EQ(lido->pedido, c.pedido);
    }
  }
}

TEST(Resultado, LogFormQuotesTheText) {
  EXPECT_EQ(forma_de_log({R::Assinado, {}}), "Assinado");
  EXPECT_EQ(forma_de_log({R::Cancelado, {}}), "Cancelado");
  EXPECT_EQ(forma_de_log({R::Acabou, "diz \"não\"\n"}), R"(Acabou("diz \"não\"\n"))");
  EXPECT_EQ(forma_de_log({R::Erro, "a\\b\x01"}), R"(Erro("a\\b\u{1}"))");
}

TEST(Painel, InstanceAndAddresses) {
  EXPECT_EQ(formar_instancia(4242, 1'700'000'000ull * 1'000'000'000ull), "app-4242-17979cfe362a0000");
  ClienteDoPainel a("https://x.example/api//", link_de_teste, "app-1-0", {});
  EXPECT_EQ(a.endereco_do_pedido("/evento"), "https://x.example/api/a3/pedidos/" + link_de_teste.pedido + "/evento");
  const auto c = agente_do_painel("1.2.3", "https://x.example/api", {});
  EXPECT_EQ(c.user_agent, "Tolvanesk-app/1.2.3 (A3)");
  EXPECT_EQ(c.redirecionamentos, 0);
  EXPECT_FALSE(c.http_na_maquina);
  EXPECT_TRUE(agente_do_painel("1", "http://127.0.0.1:9/api", {}).http_na_maquina);
}

}  // namespace

namespace {

TEST(Ferramenta, EstadoPrintsTheTokenState) {
  REQUIRE_TOKEN();
  const std::string programa = std::string(TOLVANESK_BIN_DIR) + "/tolvanesk-a3";
  base_testing::TempDir usb("a3-usb");
  auto r = base_testing::run_command(std::string("TOLVANESK_PKCS11=") + a3_testing::softhsm2_modulo + " " +
                                         programa + " estado --usb " + usb.path().string() + " --raiz " +
                                         usb.path().string(),
                                     60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto j = nlohmann::ordered_json::parse(r.output);
  EXPECT_EQ(j["tipo"], "conectado");
  EXPECT_EQ(j["cpf"], "123.***.***-09");
  EXPECT_EQ(j["dispositivo"], "SoftHSM v2 \xc2\xb7 Token Fluxo");
  std::vector<std::string> chaves;
  for (const auto& [k, v] : j.items()) chaves.push_back(k);
  EXPECT_EQ(chaves, (std::vector<std::string>{"tipo", "titular", "cpf", "tipoDoCertificado", "emissor",
                                              "validoAte", "dispositivo"}));
  r = base_testing::run_command(programa + " estado --usb " + usb.path().string() + " --raiz " + usb.path().string(),
                                60, base_testing::ErrorOutput::discarded);
  EXPECT_EQ(nlohmann::json::parse(r.output), nlohmann::json({{"tipo", "desconhecido"}}));
}

}  // namespace

namespace {

// The panel prepares the signed attributes over a real PDF's ranges; the
// signature the run posts, wrapped in a CMS, makes a signature that pdfsig
// finds valid: by an RSA key, by an EC key, and by an EC key whose module
// writes the DER form of r and s itself (the panel embeds r || s).
TEST_F(Fluxo, ARealPdfSignedThroughTheRunIsValid) {
  REQUIRE_TOKEN();
  TOLVANESK_REQUIRE_PROGRAM("pdfsig");
  const auto pdf = std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus/signed/node-signpdf-with-placeholder.pdf";
  TOLVANESK_REQUIRE(std::filesystem::exists(pdf), pdf.string());
  const auto q = [](const std::filesystem::path& p) { return base_testing::shell_quote(p.string()); };
  // A module that answers CKM_ECDSA with the DER ECDSA-Sig-Value.
  const auto em_der = [](const ChaveNoToken& k, PinSecreto pin, std::span<const std::uint8_t> d,
                         bool ec) -> std::expected<std::vector<std::uint8_t>, ErroDoToken> {
    auto r = assinar_no_token(k, std::move(pin), d, ec, AcessoAoToken{std::chrono::seconds(20), {}});
    if (!r) return r;
    const int metade = static_cast<int>(r->size() / 2);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(r->data(), metade, nullptr), BN_bin2bn(r->data() + metade, metade, nullptr));
    unsigned char* der = nullptr;
    const int n = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    std::vector<std::uint8_t> v(der, der + n);
    OPENSSL_free(der);
    return v;
  };
  struct Caso {
    const char* nome;
    const a3_testing::CertificadoDeTeste* certificado;
    bool modulo_em_der;
  };
  const Caso casos[] = {{"rsa", &token().rsa, false}, {"ec", &token().ec, false}, {"ec in DER", &token().ec, true}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    base_testing::TempDir t("a3-pdf");
    auto r = base_testing::run_command("/usr/bin/python3 " + q(A3_PDF_A3) + " preparar " + q(pdf) + " " +
                                           q(caso.certificado->der) + " " + q(t / "preparado.pdf") + " " + q(t / "atributos.der"),
                                       120);
    TOLVANESK_REQUIRE(r.status == 0, "python3-asn1crypto (" << r.output << ")");
    const Bytes attrs = base_testing::read_file_bytes(t / "atributos.der");
    Painel p([&](int n) {
      if (n == 0) return json(vista("procurando"));
      return json(vista("aguardando-pin", para_assinar(caso.certificado->bytes, attrs)));
    });
    ASSERT_TRUE(p.pronto());
    Corrida c(p);
    c.pins({"1234"});
    if (caso.modulo_em_der) c.c->assinar = em_der;
    ASSERT_EQ(c.correr().tipo, R::Assinado);
    ASSERT_EQ(p.assinaturas().size(), 1u);
    {
      std::ofstream o(t / "assinatura", std::ios::binary);
      o.write(reinterpret_cast<const char*>(p.assinaturas()[0].data()),
              static_cast<std::streamsize>(p.assinaturas()[0].size()));
    }
    r = base_testing::run_command("/usr/bin/python3 " + q(A3_PDF_A3) + " embutir " + q(t / "preparado.pdf") + " " +
                                      q(t / "atributos.der") + " " + q(t / "assinatura") + " " + q(caso.certificado->der) +
                                      " " + q(t / "assinado.pdf"),
                                  120);
    ASSERT_EQ(r.status, 0) << r.output;
    r = base_testing::run_command("pdfsig " + q(t / "assinado.pdf"), 120);
    EXPECT_NE(r.output.find("Signature Validation: Signature is Valid."), std::string::npos) << r.output;
    // Our own validation: the signature value and the range hold, so the
    // checks reach the signer's identity (unknown: nothing is trusted) and
    // nothing changed after signing.
    r = base_testing::run_command(base_testing::shell_quote(std::string(TOLVANESK_BIN_DIR) + "/varnosta-sign") +
                                      " validate " + q(t / "assinado.pdf"),
                                  120, base_testing::ErrorOutput::discarded);
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json relatorios = nlohmann::json::parse(r.output);
    ASSERT_EQ(relatorios.size(), 1u) << r.output;
    EXPECT_EQ(relatorios[0]["status"], "unknown") << r.output;
    EXPECT_EQ(relatorios[0]["changes"]["verdict"], "unchanged") << r.output;
    std::vector<std::string> frases;
    for (const nlohmann::json& e : relatorios[0]["explanations"]) frases.push_back(e["text"]);
    EXPECT_NE(std::find(frases.begin(), frases.end(),
                        "The signer's identity is unknown because it has not been included in your list of trusted "
                        "certificates and none of its parent certificates are trusted certificates."),
              frases.end())
        << r.output;
  }
}

}  // namespace
