// Token signing and scanning on a SoftHSM2 token of the bench's own: 200
// signatures through assinar_no_token (the module loaded and initialised each
// time) beside 200 runs of `pkcs11-tool --sign -m SHA256-RSA-PKCS`, and 200
// scans through procurar_tokens beside 200 runs of `pkcs11-tool -O`. Prints
// the times and the ratios.
#include "peer_timing.hpp"

#include "a3/pkcs11.hpp"
#include "a3/varredura.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using peer_timing::q;

// A throwaway token with one key and one certificate is made first, and a single scan supplies the
// key handle that all signatures use. Four timed batches follow, signing and then scanning, ours
// before the peer's each time. Our batches also count their results, and these counts decide the
// exit status, so a fast run that signs or finds nothing doesn't pass.
constexpr int vezes = 200;
constexpr const char* modulo = "/usr/lib/softhsm/libsofthsm2.so";

}  // namespace

int main() {
  if (!peer_timing::have_programs("bench-a3-token", {"softhsm2-util", "pkcs11-tool", "openssl"}))
    return 1;
  if (!fs::exists(modulo)) {
    fmt::print("bench-a3-token: {} is missing\n", modulo);
    return 1;
  }
  const auto pasta = peer_timing::make_temporary_folder("bench-a3-token");
  if (!pasta) return 1;
  const fs::path dir = *pasta;
  fs::create_directories(dir / "tokens");
  // Written and closed in one statement, then named in the environment before anything touches the
  // module: both the child programs and the module loaded here find their token folder through
  // that variable.
  std::ofstream(dir / "softhsm2.conf") << "directories.tokendir = " << (dir / "tokens").string()
                                       << "\nobjectstore.backend = file\nlog.level = ERROR\n";
  ::setenv("SOFTHSM2_CONF", (dir / "softhsm2.conf").c_str(), 1);
  // Each step needs the one before it: the token must exist before the key is imported, and the
  // certificate is made from that key. The shared id 01 ties the two objects together. The chain
  // ends with 300 random bytes as the message to sign.
  const std::string preparo = fmt::format(
      "cd {} && softhsm2-util --init-token --free --label 'Token A' --so-pin 5678 --pin 1234"
      " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem"
      " && openssl req -x509 -new -key key.pem -subj '/CN=BENCH:12345678909' -days 30 -extensions "
      "v3_req -outform DER -out cert.der"
      " && softhsm2-util --import key.pem --id 01 --label chave --token 'Token A' --pin 1234"
      " && pkcs11-tool --module {} --token-label 'Token A' --login --pin 1234 --write-object "
      "cert.der --type cert"
      " --id 01 && head -c 300 /dev/urandom > dados",
      q(dir), modulo);
  if (!peer_timing::shell("(" + preparo + ") > /dev/null 2>&1")) {
    fmt::print(stderr, "bench-a3-token: the token could not be made\n");
    return 1;
  }
  // Read once, outside the timing; pkcs11-tool reads the same file in every run.
  const std::vector<std::uint8_t> dados = peer_timing::read_file(dir / "dados");
  const std::vector<tolvanesk::a3::BibliotecaDoToken> lista{{modulo, "apontada"}};
  const auto varredura = tolvanesk::a3::procurar_tokens(lista);
  // With one certificate on the token, any other count means the setup or the scan failed, and
  // element 0 below would not be the key meant.
  if (varredura.certificados.size() != 1) {
    fmt::print(stderr, "bench-a3-token: the scan found {} certificates\n",
               varredura.certificados.size());
    return 1;
  }
  const tolvanesk::a3::ChaveNoToken chave = varredura.certificados[0].chave;

  int assinadas = 0;
  const double nossa_assinatura = peer_timing::best_of([&] {
    assinadas = 0;
    for (int i = 0; i < vezes; ++i) {
      auto r =
          tolvanesk::a3::assinar_no_token(chave, tolvanesk::a3::PinSecreto("1234"), dados, false);
      // A 2048-bit RSA signature is 2048 / 8 = 256 bytes long; an error or another length is not
      // counted.
      assinadas += r && r->size() == 256 ? 1 : 0;
    }
  });
  // The mechanism hashes and signs, so the tool gets the plain 300 bytes and not a digest.
  const double assinatura_deles = peer_timing::best_of([&] {
    for (int i = 0; i < vezes; ++i) {
      peer_timing::run_peer({"pkcs11-tool", "--module", modulo, "--login", "--pin", "1234",
                             "--sign", "-m", "SHA256-RSA-PKCS", "--id", "01", "-i",
                             (dir / "dados").string(), "-o", (dir / "sig").string()},
                            "/dev/null");
    }
  });
  std::size_t achados = 0;
  const double nossa_varredura = peer_timing::best_of([&] {
    // Set back in each timed run. One certificate per scan gives 200 at the end of a full run.
    achados = 0;
    for (int i = 0; i < vezes; ++i)
      achados += tolvanesk::a3::procurar_tokens(lista).certificados.size();
  });
  const double varredura_deles = peer_timing::best_of([&] {
    // No PIN is given here, and the scan on our side takes none either, so neither side logs in.
    for (int i = 0; i < vezes; ++i)
      peer_timing::run_peer({"pkcs11-tool", "--module", modulo, "-O"}, "/dev/null");
  });
  fmt::print(
      "bench-a3-token: {} signatures ({} made): ours {:.3f} s, pkcs11-tool --sign {:.3f} s, ratio "
      "{:.2f}\n",
      vezes, assinadas, nossa_assinatura, assinatura_deles,
      assinatura_deles > 0 ? nossa_assinatura / assinatura_deles : 0.0);
  fmt::print(
      "bench-a3-token: {} scans ({} certificates): ours {:.3f} s, pkcs11-tool -O {:.3f} s, ratio "
      "{:.2f}\n",
      vezes, achados, nossa_varredura, varredura_deles,
      varredura_deles > 0 ? nossa_varredura / varredura_deles : 0.0);
  fs::remove_all(dir);
  // Both counts must be full: one lost signature or one scan that finds nothing makes the bench
  // fail.
  return assinadas == vezes && achados == static_cast<std::size_t>(vezes) ? 0 : 1;
}
