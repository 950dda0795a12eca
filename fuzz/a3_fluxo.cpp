// A whole signing run against a stand-in panel whose replies, a token whose
// scan and signatures, and a window whose PIN answers all come from the
// input, on a clock that moves only when the run sleeps or waits: every run
// ends with one outcome, in a bounded number of rounds, and leaves the
// shared record released with no PIN request open.
#include "a3/comandos.hpp"
#include "a3/estado.hpp"
#include "a3/fluxo.hpp"

#include <a3_testing/fluxo_de_teste.hpp>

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
      t.certificado = {0x30, 0x03, 0x02, 0x01, 0x01};
      t.dispositivo = "Token";
      v.certificados.push_back(t);
      v.situacao = VarreduraDeTokens::Situacao::CertificadosEncontrados;
    } else if (b % 3 == 1) {
      v.situacao = VarreduraDeTokens::Situacao::SemDriver;
      v.dispositivo_sem_driver = "USB";
    }
    return v;
  };
  c->assinar = [in](const ChaveNoToken&, PinSecreto pin, std::span<const std::uint8_t>,
                    bool) -> std::expected<std::vector<std::uint8_t>, ErroDoToken> {
    pin.apagar();
    const std::uint8_t b = in->byte();
    switch (b % 5) {
      case 0:
        return std::vector<std::uint8_t>(64, b);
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
      (void)a3_janela_pin(*a3, PinSecreto(std::string(1 + b % 70, '1')));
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
