/*
 * Reads and prints versions made of three numbers with an optional pre-release and build part. ler
 * cuts the suffixes off from the right before it splits the numbers, and one bad part empties the
 * whole result. An accepted string is printed by texto just as it was read.
 */
#include "tolvanesk-app/versao.hpp"

#include <charconv>

namespace tolvanesk::app {

namespace {

// "0" passes but "01" does not. The digits are checked beforehand, so from_chars is left to catch
// a value too large for 64 bits.
bool numero(std::string_view t, std::uint64_t& out) {
  if (t.empty() || (t.size() > 1 && t[0] == '0')) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  const auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric pre-release ones without
// leading zeros.
bool identificadores(std::string_view t, bool numericos_sem_zero) {
  if (t.empty()) return false;
  std::size_t inicio = 0;
  while (true) {
    const std::size_t fim = t.find('.', inicio);
    const std::string_view id = t.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio);
    if (id.empty()) return false;
    bool so_digitos = true;
    for (char c : id) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
      if (c < '0' || c > '9') so_digitos = false;
    }
    // "1.0.0-01" is refused while "1.0.0+01" is accepted, because ler sets the flag only for the
    // pre-release part. A mixed identifier such as "0a" passes in both.
    if (numericos_sem_zero && so_digitos && id.size() > 1 && id[0] == '0') return false;
    if (fim == std::string_view::npos) return true;
    inicio = fim + 1;
  }
}

}  // namespace

std::optional<Versao> Versao::ler(std::string_view texto) {
  Versao v;
  // The build part goes first because it may contain hyphens: "1.0.0+a-b" has no pre-release.
  const std::size_t mais = texto.find('+');
  if (mais != std::string_view::npos) {
    if (!identificadores(texto.substr(mais + 1), false)) return std::nullopt;
    v.build = std::string(texto.substr(mais + 1));
    texto = texto.substr(0, mais);
  }
  const std::size_t menos = texto.find('-');
  if (menos != std::string_view::npos) {
    if (!identificadores(texto.substr(menos + 1), true)) return std::nullopt;
    v.pre = std::string(texto.substr(menos + 1));
    texto = texto.substr(0, menos);
  }
  const std::size_t p1 = texto.find('.');
  if (p1 == std::string_view::npos) return std::nullopt;
  const std::size_t p2 = texto.find('.', p1 + 1);
  if (p2 == std::string_view::npos) return std::nullopt;
  if (!numero(texto.substr(0, p1), v.maior) || !numero(texto.substr(p1 + 1, p2 - p1 - 1), v.menor) ||
      !numero(texto.substr(p2 + 1), v.correcao)) {
    return std::nullopt;
  }
  return v;
}

std::string Versao::texto() const {
  std::string t = std::to_string(maior) + "." + std::to_string(menor) + "." + std::to_string(correcao);
  if (!pre.empty()) t += "-" + pre;
  if (!build.empty()) t += "+" + build;
  return t;
}

}  // namespace tolvanesk::app
