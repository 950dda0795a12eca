#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An absolute address, parsed and normalised the way the shell compares
// addresses: scheme in lower case, the host of the special schemes (http,
// https, ws, wss, ftp, file) in lower case, a default port dropped, an empty
// path of a special scheme written "/".
namespace tolvanesk::shell {

struct Endereco {
  std::string esquema;
  std::string usuario;
  std::string senha;
  bool tem_host = false;
  std::string host;  // IPv6 addresses without their brackets
  std::optional<std::uint16_t> porta;
  std::string caminho;  // as written (percent-escapes kept)
  std::optional<std::string> consulta;
  std::optional<std::string> fragmento;

  // "Endereço inválido: " and what is wrong when the text is not an
  // absolute address, or when its written form would not read back as the
  // same address.
  static std::expected<Endereco, std::string> ler(std::string_view texto);

  // The normalised written form.
  std::string texto() const;

  bool especial() const;
  bool operator==(const Endereco&) const = default;
  bool http_ou_https() const { return esquema == "http" || esquema == "https"; }
};

// Pairs of an application/x-www-form-urlencoded text ("+" is a space,
// percent-escapes decoded, invalid UTF-8 replaced).
std::vector<std::pair<std::string, std::string>> ler_formulario(std::string_view consulta);

// Whether the host is "localhost" (any letter case), an IPv4 address whose
// first number is 127, or the IPv6 loopback address.
bool host_desta_maquina(std::string_view host);

}  // namespace tolvanesk::shell
