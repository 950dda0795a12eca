// A whole signing run against a stand-in panel whose replies, a token whose
// scan and signatures, and a window whose PIN answers all come from the
// input, on a clock that moves only when the run sleeps or waits: every run
// ends with one outcome, in a bounded number of rounds, and leaves the
// shared record released with no PIN request open.
#include "a3/comandos.hpp"
#include "a3/estado.hpp"
#include "a3/fluxo.hpp"

#include <a3_testing/fluxo_de_teste.hpp>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

using namespace tolvanesk::a3;

namespace {

struct Entrada {
  std::span<const std::uint8_t> resto;
  std::uint8_t byte() {
    if (resto.empty()) return 0xff;
    const std::uint8_t b = resto[0];
    resto = resto.subspan(1);
    return b;
  }
  std::string texto(std::size_t maximo) {
    const std::size_t n = std::min<std::size_t>(byte() % (maximo + 1), resto.size());
    std::string s(reinterpret_cast<const char*>(resto.data()), n);
    resto = resto.subspan(n);
    return s;
  }
};

const char* const estados[] = {"procurando", "sem-token", "sem-driver", "aguardando-pin", "pin-bloqueado",
                               "pronto",     "erro",      "escolher",   "assinando"};

// The signed attributes of a valid request (contentType, a 32-byte digest).
const std::string atributos_bons =
    "MUswGAYJKoZIhvcNAQkDMQsGCSqGSIb3DQEHATAvBgkqhkiG9w0BCQQxIgQgq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6s=";

// A key and its certificate, made once for the whole run, so that the
// token's signatures can be the certificate's (the run checks them before
// they go to the panel) as well as another key's.
struct ChaveDoFuzz {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave{EVP_EC_gen("P-256"), EVP_PKEY_free};
  std::vector<std::uint8_t> certificado;

  ChaveDoFuzz() {
    std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
    if (!chave || !x) __builtin_trap();
    X509_NAME* nome = X509_get_subject_name(x.get());
    X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Fuzz"), -1, -1, 0);
    X509_set_issuer_name(x.get(), nome);
    ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
    // Valid for the whole of any fuzzing session: the run signs nothing
    // with a certificate out of its dates.
    X509_gmtime_adj(X509_getm_notBefore(x.get()), -86400);
    X509_gmtime_adj(X509_getm_notAfter(x.get()), 10L * 366 * 86400);
    X509_set_pubkey(x.get(), chave.get());
    if (X509_sign(x.get(), chave.get(), EVP_sha256()) == 0) __builtin_trap();
    unsigned char* der = nullptr;
    const int n = i2d_X509(x.get(), &der);
    if (n <= 0) __builtin_trap();
    certificado.assign(der, der + n);
    OPENSSL_free(der);
  }

  // The token's form of an EC signature over the bytes: r || s.
  std::vector<std::uint8_t> assinar(std::span<const std::uint8_t> dados) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> c(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t n = 0;
    if (!c || EVP_DigestSignInit(c.get(), nullptr, EVP_sha256(), nullptr, chave.get()) != 1 ||
        EVP_DigestSign(c.get(), nullptr, &n, dados.data(), dados.size()) != 1) {
      __builtin_trap();
    }
    std::vector<std::uint8_t> der(n);
    if (EVP_DigestSign(c.get(), der.data(), &n, dados.data(), dados.size()) != 1) __builtin_trap();
    const unsigned char* p = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(n)),
                                                                ECDSA_SIG_free);
    if (!sig) __builtin_trap();
    std::vector<std::uint8_t> rs(64);
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), rs.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), rs.data() + 32, 32);
    return rs;
  }
};

const ChaveDoFuzz& chave_do_fuzz() {
  static const ChaveDoFuzz chave;
  return chave;
}

std::string vista(Entrada& in) {
  const std::uint8_t forma = in.byte();
  if (forma % 8 == 7) return in.texto(200);  // any bytes
  const std::string estado = estados[in.byte() % std::size(estados)];
  std::string j = R"({"estado":")" + estado + R"(","codigo":")" + (forma % 5 == 4 ? "9999" : "1234") +
                  R"(","expiraEm":"x","documento":"d")";
  if (forma & 0x10) j += R"(,"cpfEsperado":"123.456.789-09")";
  if (estado == "aguardando-pin" && (forma & 0x20) == 0) {
    j += R"(,"assinar":{"certificado":"00112233aabbccdd","titular":"T","emissor":"E","atributos":")" +
         std::string((forma & 0x40) ? "AAAA" : atributos_bons) + R"(","algoritmo":"ec"})";
  }
  return j + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto in = std::make_shared<Entrada>(Entrada{std::span<const std::uint8_t>(data, size)});
  auto a3 = std::make_shared<A3>();
  auto janela = std::make_shared<a3_testing::JanelaFalsa>(a3);
  auto c = std::make_shared<ContextoDoA3>();
  c->a3 = a3;
  c->janela = janela;
  c->relogio = std::make_shared<a3_testing::RelogioFalso>();
  c->versao = "0";
  c->endereco_da_api = "https://painel.invalid/api";
  c->bibliotecas = [] { return std::vector<BibliotecaDoToken>{}; };
  c->registrar = [](const std::string&) {};
  int chamadas = 0;
  c->transporte = [in, &chamadas](const PedidoHttp&) -> std::expected<RespostaHttp, std::string> {
    ++chamadas;
    if (in->resto.empty()) return RespostaHttp{404, R"({"message":"fim"})", false};
    const std::uint8_t s = in->byte();
    if (s % 16 == 15) return std::unexpected(std::string("sem rede"));
    static const long status[] = {200, 200, 200, 200, 200, 200, 404, 409, 410, 500, 302, 204};
    const long st = status[s % std::size(status)];
    if (st == 200 && (s & 0x80)) return RespostaHttp{st, R"({"estado":"pronto"})", false};
    return RespostaHttp{st, st == 200 ? vista(*in) : in->texto(40), false};
  };
  c->varrer = [in] {
    VarreduraDeTokens v;
    const std::uint8_t b = in->byte();
    if (b % 3 == 0) {
      TokenEncontrado t;
      t.id = b % 2 ? "00112233aabbccdd" : "ffffffffffffffff";
      t.certificado = chave_do_fuzz().certificado;
      t.dispositivo = "Token";
      v.certificados.push_back(t);
      v.situacao = VarreduraDeTokens::Situacao::CertificadosEncontrados;
    } else if (b % 3 == 1) {
      v.situacao = VarreduraDeTokens::Situacao::SemDriver;
      v.dispositivo_sem_driver = "USB";
    }
    return v;
  };
  c->conferir = [in](const ChaveNoToken&,
                     std::span<const std::uint8_t>) -> std::expected<void, ErroDoToken> {
    const std::uint8_t b = in->byte();
    if (b % 7 == 1) return std::unexpected(ErroDoToken{ErroDoToken::Tipo::SemToken, {}, {}});
    if (b % 7 == 2)
      return std::unexpected(ErroDoToken{ErroDoToken::Tipo::Outro, {}, "outro token"});
    return {};
  };
  c->assinar = [in](const ChaveNoToken&, PinSecreto pin, std::span<const std::uint8_t> dados,
                    bool) -> std::expected<std::vector<std::uint8_t>, ErroDoToken> {
    pin.apagar();
    const std::uint8_t b = in->byte();
    switch (b % 5) {
      case 0:
        // The certificate's own signature, or one of another key.
        if (b & 0x10) return std::vector<std::uint8_t>(64, b);
        return chave_do_fuzz().assinar(dados);
      case 1:
        return std::unexpected(ErroDoToken{ErroDoToken::Tipo::PinErrado,
                                           b & 8 ? std::optional<std::uint32_t>(b) : std::nullopt, {}});
      case 2:
        return std::unexpected(ErroDoToken{ErroDoToken::Tipo::PinBloqueado, {}, {}});
      case 3:
        return std::unexpected(ErroDoToken{ErroDoToken::Tipo::SemToken, {}, {}});
      default:
        return std::unexpected(ErroDoToken{ErroDoToken::Tipo::Outro, {}, "falhou"});
    }
  };
  // The window's own pointer, not a share of it: no cycle.
  janela->ao_mostrar([in, a3, j = janela.get()](const EstadoDaJanela& e) {
    if (e.etapa != "pin") return;
    const std::uint8_t b = in->byte();
    if (b % 4 == 0) {
      // Now and then an answer to a request that has passed.
      const std::string pedido =
          (b & 0x40) != 0 ? std::string("passou") : e.pedidoDoPin.value_or("");
      (void)a3_janela_pin(*a3, PinSecreto(std::string(1 + b % 70, '1')), pedido);
    } else if (b % 4 == 1) {
      a3_janela_cancelar(*a3, j);
    } else if (b % 4 == 2) {
      j->fechar();
    }
    // 3: nobody answers; the wait runs out.
  });
  (void)a3_fluxo(*c, LinkDoPedido{"00000000-0000-0000-0000-000000000000",
                                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ", "1234"});
  // The 660 s limit at 1.5 s a round, each round at most a poll, a report,
  // a rescan's report, events and a signature per wrong PIN.
  if (chamadas > 20000) __builtin_trap();
  if (a3->em_andamento() || a3->pin_pendente()) __builtin_trap();
  return 0;
}
