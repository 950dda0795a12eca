#pragma once

// A SoftHSM2 token of the tests' own: its own SOFTHSM2_CONF and token folder
// (set in this process's environment, so the programs it starts see the
// same token), keys and certificates made with openssl and written with
// softhsm2-util and pkcs11-tool.

#include <base_testing/read_file.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace a3_testing {

inline constexpr const char* softhsm2_modulo = "/usr/lib/softhsm/libsofthsm2.so";

struct CertificadoDeTeste {
  std::filesystem::path chave;  // PEM, PKCS#8
  std::filesystem::path der;
  std::vector<std::uint8_t> bytes;
};

class TokenDeTeste {
 public:
  static constexpr const char* pin = "1234";
  static constexpr const char* pin_so = "5678";

  explicit TokenDeTeste(std::string rotulo = "Token A")
      : rotulo_(std::move(rotulo)), pasta_("a3-token") {
    if (!std::filesystem::exists(softhsm2_modulo)) {
      problema_ = std::string("SoftHSM2 (") + softhsm2_modulo + ")";
      return;
    }
    std::filesystem::create_directories(pasta_ / "tokens");
    const auto conf = pasta_ / "softhsm2.conf";
    std::ofstream(conf) << "directories.tokendir = " << (pasta_ / "tokens").string()
                        << "\nobjectstore.backend = file\nlog.level = ERROR\n";
    ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
    if (!rodar("softhsm2-util --init-token --free --label " + q(rotulo_) + " --so-pin " + pin_so +
               " --pin " + pin))
      return;
    auto slots = base_testing::run_command("softhsm2-util --show-slots");
    // The serial of the slot whose token has this label.
    const std::string& s = slots.output;
    const auto pos_rotulo = s.find("Label:            " + rotulo_);
    const auto pos_serie =
        pos_rotulo == std::string::npos ? std::string::npos : s.rfind("Serial number:", pos_rotulo);
    if (pos_serie == std::string::npos) {
      problema_ = "the token's serial in softhsm2-util --show-slots: " + s;
      return;
    }
    const auto ini = s.find_first_not_of(' ', pos_serie + 14);
    serie_ = s.substr(ini, s.find('\n', ini) - ini);
  }

  // Empty when the token is ready; otherwise what is missing.
  const std::string& problema() const { return problema_; }
  const std::string& serie() const { return serie_; }
  const std::string& rotulo() const { return rotulo_; }
  const std::filesystem::path& pasta() const { return pasta_.path(); }

  // A key (RSA-2048, or P-256 when `ec`) and a self-signed certificate made
  // by `openssl req -x509` with `extensoes` as its extension section (and
  // `cn` as its common name), written to the token under `id` (hex) with the
  // key unless `so_certificado`.
  CertificadoDeTeste adicionar(const std::string& nome, const std::string& cn,
                               const std::string& extensoes, const std::string& id, bool ec,
                               bool so_certificado = false) {
    CertificadoDeTeste c{pasta_ / (nome + ".pem"), pasta_ / (nome + ".der"), {}};
    const auto cfg = pasta_ / (nome + ".cnf");
    std::ofstream(cfg) << "[req]\ndistinguished_name = dn\nprompt = no\nstring_mask = utf8only\n"
                       << "[dn]\nC = BR\nO = ICP-Brasil\nCN = " << cn << "\n[ext]\n"
                       << extensoes << "\n";
    const std::string gerar =
        ec ? "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "
           : "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ";
    if (!rodar(gerar + q(c.chave.string())) ||
        !rodar("openssl req -x509 -new -key " + q(c.chave.string()) + " -config " +
               q(cfg.string()) + " -extensions ext -days 3650 -outform DER -out " +
               q(c.der.string()))) {
      return c;
    }
    if (!so_certificado &&
        !rodar("softhsm2-util --import " + q(c.chave.string()) + " --id " + id + " --label " +
               q(nome) + " --token " + q(rotulo_) + " --pin " + pin)) {
      return c;
    }
    if (!rodar(std::string("pkcs11-tool --module ") + softhsm2_modulo + " --token-label " +
               q(rotulo_) + " --login --pin " + pin + " --write-object " + q(c.der.string()) +
               " --type cert --id " + id + " --label " + q(nome))) {
      return c;
    }
    c.bytes = base_testing::read_file_bytes(c.der);
    return c;
  }

 private:
  static std::string q(const std::string& s) { return base_testing::shell_quote(s); }
  bool rodar(const std::string& comando) {
    auto r = base_testing::run_command(comando, 120);
    if (r.status != 0) {
      problema_ = comando + ": " + r.output;
      return false;
    }
    return true;
  }

  std::string rotulo_;
  base_testing::TempDir pasta_;
  std::string problema_;
  std::string serie_;
};

}  // namespace a3_testing
