#pragma once

#include "a3/pkcs11.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The token scan: the certificates on the tokens present, and, when there is
// none, a known USB token or card reader plugged in without its module.
namespace tolvanesk::a3 {

struct TokenEncontrado {
  std::string id;  // 16 lower-case hex digits of the DER's SHA-256
  std::vector<std::uint8_t> certificado;
  std::string dispositivo;
  ChaveNoToken chave;

  friend bool operator==(const TokenEncontrado&, const TokenEncontrado&) = default;
};

struct VarreduraDeTokens {
  enum class Situacao : std::uint8_t { CertificadosEncontrados, NadaEncontrado, SemDriver };
  std::vector<TokenEncontrado> certificados;
  std::vector<std::vector<std::uint8_t>> outros;
  std::vector<std::string> bibliotecas_abertas;
  Situacao situacao = Situacao::NadaEncontrado;
  std::string dispositivo_sem_driver;  // SemDriver
};

struct TokenUsb {
  const char* fabricante;  // the kernel's idVendor
  const char* descricao;
};

// The known vendors, in the order they are looked for.
std::span<const TokenUsb> tokens_usb();

struct OpcoesDaVarredura {
  AcessoAoToken acesso;
  std::filesystem::path pasta_usb = "/sys/bus/usb/devices";
  // The time the certificates are read at; the clock when none.
  std::optional<std::int64_t> agora;
};

VarreduraDeTokens procurar_tokens(std::span<const BibliotecaDoToken> bibliotecas,
                                  const OpcoesDaVarredura& opcoes = {});

// The USB part alone: the name of the first known device in the folder's
// order, or none.
std::optional<std::string> dispositivo_usb_conhecido(const std::filesystem::path& pasta);

// The certificate's id: the first 8 bytes of its SHA-256 in hex.
std::string id_do_certificado(std::span<const std::uint8_t> der);

}  // namespace tolvanesk::a3
