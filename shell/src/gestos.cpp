/*
 * Holds the checks made before something asked for by a page leaves the program. PortaoDeGestos
 * grants a request only after a recent gesture and within a budget per minute, and texto_da_recusa
 * turns its answer into the text to show. The download functions judge a file by its name and its
 * first bytes, with the executable test taking precedence over the document test.
 * endereco_para_fora refuses web addresses on private hosts and passes the others through
 * endereco_limpo_para_fora, which trims mailto queries.
 */
#include "tolvanesk-shell/gestos.hpp"

#include "base/utf8.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tolvanesk::shell {

void PortaoDeGestos::gesto(Relogio::time_point agora) { ultimo_ = agora; }

PortaoDeGestos::Resposta PortaoDeGestos::pedir(Relogio::time_point agora) {
  // A gesture exactly validade old still counts, and one later than agora does not. Granting
  // leaves ultimo_ as it is, so one gesture can serve several requests until it expires.
  if (!ultimo_ || agora < *ultimo_ || agora - *ultimo_ > validade) return Resposta::SemGesto;
  while (!usados_.empty() && agora - usados_.front() >= std::chrono::minutes(1)) usados_.pop_front();
  if (usados_.size() >= por_minuto) return Resposta::Demais;
  // Only granted requests enter the queue, so refused ones use up no budget. Entries stand in the
  // order of the calls, which lets the loop above drop expired ones from the front alone.
  usados_.push_back(agora);
  return Resposta::Permitido;
}

std::string texto_da_recusa(PortaoDeGestos::Resposta r) {
  switch (r) {
    case PortaoDeGestos::Resposta::Permitido:
      return {};
    case PortaoDeGestos::Resposta::SemGesto:
      return "Ação precisa de um clique na página";
    case PortaoDeGestos::Resposta::Demais:
      break;
  }
  return "Muitos pedidos; tente de novo em um minuto";
}

namespace {

std::string extensao_minuscula(std::string_view nome) {
  const std::size_t ponto = nome.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".sh" gives an empty text, while
  // "a.tar.GZ" gives "gz".
  if (ponto == std::string_view::npos || ponto == 0) return {};
  std::string ext(nome.substr(ponto + 1));
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return ext;
}

bool comeca_com(std::span<const std::uint8_t> bytes, std::string_view marca) {
  return bytes.size() >= marca.size() && std::memcmp(bytes.data(), marca.data(), marca.size()) == 0;
}

}  // namespace

bool download_executavel(std::string_view nome, std::span<const std::uint8_t> inicio) {
  static constexpr std::string_view executaveis[] = {
      "desktop", "sh",  "bash", "zsh", "csh", "ksh",      "fish", "py",  "pyw", "pl",  "rb",  "php", "js",
      "mjs",     "jar", "exe",  "msi", "bat", "cmd",      "com",  "scr", "ps1", "vbs", "lnk", "run", "bin",
      "elf",     "so",  "out",  "deb", "rpm", "appimage", "flatpakref", "snap", "command", "tool", "apk", "app"};
  const std::string ext = extensao_minuscula(nome);
  if (std::find(std::begin(executaveis), std::end(executaveis), ext) != std::end(executaveis)) return true;
  // A script, a program or a desktop entry under any name.
  return comeca_com(inicio, "#!") || comeca_com(inicio, "\x7f" "ELF") || comeca_com(inicio, "MZ") ||
         comeca_com(inicio, "[Desktop Entry]");
}

bool download_e_documento(std::string_view nome, std::span<const std::uint8_t> inicio) {
  // The content can overrule the name here: "conta.pdf" that begins with "#!" is no document.
  if (download_executavel(nome, inicio)) return false;
  static constexpr std::string_view documentos[] = {"pdf",  "png", "jpg",  "jpeg", "gif",  "webp", "tif",
                                                    "tiff", "bmp", "doc",  "docx", "odt",  "rtf",  "xls",
                                                    "xlsx", "ods", "ppt",  "pptx", "odp",  "txt",  "csv"};
  const std::string ext = extensao_minuscula(nome);
  return std::find(std::begin(documentos), std::end(documentos), ext) != std::end(documentos);
}

bool host_privado(std::string_view host) {
  if (host.empty() || host_desta_maquina(host)) return true;
  // Lower case and no trailing dots, so that "LOCALHOST." meets the same comparisons as
  // "localhost".
  std::string h(host);
  for (char& c : h) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  while (!h.empty() && h.back() == '.') h.pop_back();
  if (h == "localhost" || h.ends_with(".localhost") || h.ends_with(".local") || h.ends_with(".internal")) return true;
  in_addr v4{};
  if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) {
    const std::uint32_t a = ntohl(v4.s_addr);
    const auto em = [a](std::uint32_t rede, int bits) { return (a >> (32 - bits)) == (rede >> (32 - bits)); };
    return em(0x00000000u, 8) || em(0x0A000000u, 8) || em(0x7F000000u, 8) || em(0xA9FE0000u, 16) ||
           em(0xAC100000u, 12) || em(0xC0A80000u, 16) || em(0x64400000u, 10) || a == 0xFFFFFFFFu;
  }
  in6_addr v6{};
  if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    const std::uint8_t* b = v6.s6_addr;
    static constexpr std::array<std::uint8_t, 16> zero{};
    const bool nulo_ate_10 = std::equal(b, b + 10, zero.begin());
    // An IPv4 address mapped into IPv6 is judged as IPv4.
    if (nulo_ate_10 && b[10] == 0xff && b[11] == 0xff) {
      char texto[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, b + 12, texto, sizeof texto);
      return host_privado(texto);
    }
    const bool nulo_ate_15 = std::equal(b, b + 15, zero.begin());
    // Covers :: and ::1, then fc00::/7 and fe80::/10. The masks ignore the bits past the prefix:
    // 0xfd & 0xfe is 0xfc, and 0xbf & 0xc0 is 0x80.
    return (nulo_ate_15 && (b[15] == 0 || b[15] == 1)) || (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
  }
  return false;
}

std::string endereco_limpo_para_fora(const Endereco& e) {
  if (e.esquema != "mailto" || !e.consulta) return e.texto();
  Endereco limpo = e;
  std::string consulta;
  std::size_t inicio = 0;
  const std::string& q = *e.consulta;
  // The "<=" ends the loop: after the last pair inicio becomes q.size() + 1. An empty pair, as in
  // "a=1&&b=2", has an empty name and is dropped.
  while (inicio <= q.size()) {
    std::size_t fim = q.find('&', inicio);
    if (fim == std::string::npos) fim = q.size();
    const std::string_view par = std::string_view(q).substr(inicio, fim - inicio);
    // Without "=" the find gives npos and the whole pair is the name. Names are compared as
    // written, without percent-decoding, and kept pairs are copied unchanged in their order.
    std::string nome(par.substr(0, par.find('=')));
    for (char& c : nome) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (nome == "to" || nome == "cc" || nome == "bcc" || nome == "subject" || nome == "body") {
      if (!consulta.empty()) consulta += '&';
      consulta += par;
    }
    inicio = fim + 1;
  }
  // When no pair survives, the query is removed altogether rather than left present and empty.
  limpo.consulta = consulta.empty() ? std::nullopt : std::optional<std::string>(consulta);
  return limpo.texto();
}

std::expected<std::string, std::string> endereco_para_fora(const Endereco& e) {
  if (e.http_ou_https() && host_privado(e.host)) return std::unexpected(std::string("Endereço não permitido"));
  return endereco_limpo_para_fora(e);
}

}  // namespace tolvanesk::shell
