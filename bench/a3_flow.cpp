// Whole A3 signing requests against a stand-in panel on loopback HTTPS and a
// SoftHSM2 token of the bench's own: 20 runs of a3_fluxo (read, certificates
// report, poll, PIN, signature, posted signature; the clock is a fake one, so
// the 1.5 s polls cost nothing) beside the same exchange by `curl` (four calls)
// and `pkcs11-tool --sign`. Prints ms per request and the ratio.
#include "peer_timing.hpp"

#include "a3/codificacao.hpp"
#include "a3/comandos.hpp"
#include "a3/fluxo.hpp"
#include "a3/varredura.hpp"

#include <a3_testing/fluxo_de_teste.hpp>
#include <a3_testing/servidor_https.hpp>

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using peer_timing::q;
using namespace tolvanesk::a3;

// One token, one site and one request link serve every run; what changes between runs is the GET
// counter, which tells the site's handler which step of the exchange it is in. The setup order
// matters: the SoftHSM2 configuration must be in the environment before a module is loaded, and
// the scan must find the certificate before the site's answer can name it. Our side and the peers
// then walk the same sequence against the same handler. The exit status depends on our signatures
// alone.
constexpr int vezes = 20;
constexpr const char* modulo = "/usr/lib/softhsm/libsofthsm2.so";
// The first field becomes the last part of the request URL and the second goes into a header of
// the curl calls; the third equals the codigo in the site's GET answers.
const LinkDoPedido link_de_teste{"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234", "1234"};
// contentType and a 32-byte messageDigest.
const char* atributos =
    "MUswGAYJKoZIhvcNAQkDMQsGCSqGSIb3DQEHATAvBgkqhkiG9w0BCQQxIgQgq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6s=";

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-a3-flow", {"softhsm2-util", "pkcs11-tool", "openssl", "curl"})) return 1;
  if (!fs::exists(modulo)) {
    fmt::print("bench-a3-flow: {} is missing\n", modulo);
    return 1;
  }
  const auto pasta = peer_timing::make_temporary_folder("bench-a3-flow");
  if (!pasta) return 1;
  const fs::path dir = *pasta;
  fs::create_directories(dir / "tokens");
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // program reads it. The variable set next is inherited by the child programs and also seen by
  // the module loaded into this process, which makes both use this token folder and not the
  // user's.
  std::ofstream(dir / "softhsm2.conf") << "directories.tokendir = " << (dir / "tokens").string()
                                       << "\nobjectstore.backend = file\nlog.level = ERROR\n";
  ::setenv("SOFTHSM2_CONF", (dir / "softhsm2.conf").c_str(), 1);
  // The steps are joined with && so the first failure stops the rest. Key and certificate get the
  // same id 01, which is how PKCS#11 pairs them. The last step decodes the same base64 text as
  // `atributos` into dados, so pkcs11-tool signs the bytes that the site hands to our side.
  const std::string preparo = fmt::format(
      "cd {} && softhsm2-util --init-token --free --label 'Token A' --so-pin 5678 --pin 1234"
      " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem"
      " && openssl req -x509 -new -key key.pem -subj '/CN=BENCH:12345678909' -days 30 -extensions v3_req -outform DER -out cert.der"
      " && softhsm2-util --import key.pem --id 01 --label chave --token 'Token A' --pin 1234"
      " && pkcs11-tool --module {} --token-label 'Token A' --login --pin 1234 --write-object cert.der --type cert"
      " --id 01 && echo -n MUswGAYJKoZIhvcNAQkDMQsGCSqGSIb3DQEHATAvBgkqhkiG9w0BCQQxIgQgq6urq6urq6urq6urq6urq6urq6urq6urq6urq6urq6s="
      " | base64 -d > dados",
      q(dir), modulo);
  // The parentheses make the redirection cover the whole chain, not just its last command. The
  // site certificate is made only once the token is ready.
  if (!peer_timing::shell("(" + preparo + ") > /dev/null 2>&1") || !a3_testing::criar_certificado(dir)) {
    fmt::print(stderr, "bench-a3-flow: the token or the site certificate could not be made\n");
    return 1;
  }
  const std::vector<BibliotecaDoToken> lista{{modulo, "apontada"}};
  const auto varredura = procurar_tokens(lista);
  // Exactly one certificate is required, since element 0 is taken as the bench's own just below.
  if (varredura.certificados.size() != 1) {
    fmt::print(stderr, "bench-a3-flow: the scan found {} certificates\n", varredura.certificados.size());
    return 1;
  }
  const std::string id = varredura.certificados[0].id;
  // Atomic because the site's handler counts up while the timing loops set it back to zero.
  std::atomic<int> gets{0};
  const std::string para_assinar = fmt::format(
      R"({{"certificado":"{}","titular":"T","emissor":"E","atributos":"{}","algoritmo":"rsa"}})", id, atributos);
  a3_testing::ServidorHttps site(dir / "site.crt", dir / "site.key", [&](const a3_testing::PedidoRecebido& p) {
    a3_testing::RespostaDeTeste r;
    if (p.metodo == "GET") {
      // Even counts are the first GET of a request and odd ones the second: 0 answers
      // "procurando", 1 answers "aguardando-pin" together with the data to sign. This holds only
      // if the counter starts at 0 for each request.
      const bool primeira = gets++ % 2 == 0;
      r.corpo = primeira ? R"({"estado":"procurando","codigo":"1234","expiraEm":"x","documento":"d"})"
                         : R"({"estado":"aguardando-pin","codigo":"1234","expiraEm":"x","documento":"d","assinar":)" +
                               para_assinar + "}";
    } else if (p.caminho.ends_with("/assinatura")) {
      r.corpo = R"({"estado":"pronto"})";
    } else {
      // What remains is the certificates report. Answers depend on method and path alone; the
      // posted body is not looked at.
      r.corpo = R"({"estado":"na-pagina","codigo":"1234","expiraEm":"x","documento":"d"})";
    }
    return r;
  });
  if (!site.pronto()) return 1;
  // The site's certificate is handed to our client as an extra one, as curl gets it through
  // --cacert.
  const std::string pem = [&] {
    std::ifstream i(dir / "site.crt");
    return std::string(std::istreambuf_iterator<char>(i), {});
  }();

  int assinados = 0;
  const double nosso = peer_timing::best_of([&] {
    // Reset in each timed run, so the final count belongs to the last run and can be compared with
    // `vezes`.
    assinados = 0;
    for (int i = 0; i < vezes; ++i) {
      auto a3 = std::make_shared<A3>();
      auto janela = std::make_shared<a3_testing::JanelaFalsa>(a3);
      // Plays the user: as soon as the window shows the PIN step and a PIN is pending, it answers
      // with the token's PIN and the id of that PIN request.
      janela->ao_mostrar([a3](const EstadoDaJanela& e) {
        if (e.etapa == "pin" && a3->pin_pendente())
          (void)a3_janela_pin(*a3, PinSecreto("1234"), e.pedidoDoPin.value_or(""));
      });
      ContextoDoA3 c;
      c.a3 = a3;
      c.janela = janela;
      c.relogio = std::make_shared<a3_testing::RelogioFalso>();
      c.versao = "bench";
      c.endereco_da_api = site.origem() + "/api";
      c.cliente.certificados_extra = pem;
      c.bibliotecas = [&] { return lista; };
      c.registrar = [](const std::string&) {};
      // Puts the handler back to the first GET, whatever the previous request left behind.
      gets = 0;
      assinados += a3_fluxo(c, link_de_teste).tipo == Resultado::Tipo::Assinado ? 1 : 0;
    }
  });
  const std::string base = site.origem() + "/api/a3/pedidos/" + link_de_teste.pedido;
  const std::vector<std::string> curl = {"curl", "-s", "--cacert", (dir / "site.crt").string(), "-H",
                                         "X-A3-Segredo: " + link_de_teste.segredo, "-H", "X-A3-Instancia: app-1-0"};
  auto com = [&](std::vector<std::string> extra) {
    std::vector<std::string> v = curl;
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  };
  // Mirrors the flow step by step: GET, certificates report, GET, signature on the token, posted
  // signature. The posted bodies are fixed texts, which is enough because the handler doesn't read
  // them. Program start-up stays in these times.
  const double deles = peer_timing::best_of([&] {
    for (int i = 0; i < vezes; ++i) {
      gets = 0;
      peer_timing::run_peer(com({base}), "/dev/null");
      peer_timing::run_peer(com({"-H", "Content-Type: application/json; charset=utf-8", "-d",
                                 R"({"problema":"sem-token"})", base + "/certificados"}),
                            "/dev/null");
      peer_timing::run_peer(com({base}), "/dev/null");
      peer_timing::run_peer({"pkcs11-tool", "--module", modulo, "--login", "--pin", "1234", "--sign", "-m",
                             "SHA256-RSA-PKCS", "--id", "01", "-i", (dir / "dados").string(), "-o",
                             (dir / "sig").string()},
                            "/dev/null");
      peer_timing::run_peer(com({"-H", "Content-Type: application/json; charset=utf-8", "-d",
                                 R"({"assinatura":"AA==","certificado":"x"})", base + "/assinatura"}),
                            "/dev/null");
    }
  });
  // Seconds for the whole batch become milliseconds per request: 0.5 s over 20 requests prints as
  // 25.0 ms.
  fmt::print("bench-a3-flow: {} requests ({} signed): ours {:.1f} ms each, curl and pkcs11-tool {:.1f} ms each, "
             "ratio {:.2f}\n",
             vezes, assinados, 1000.0 * nosso / vezes, 1000.0 * deles / vezes, deles > 0 ? nosso / deles : 0.0);
  fs::remove_all(dir);
  return assinados == vezes ? 0 : 1;
}
