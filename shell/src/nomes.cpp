#include "tolvanesk-shell/nomes.hpp"

#include "base/utf8.hpp"

#include <sys/stat.h>

namespace tolvanesk::shell {

namespace {

std::u32string para_u32(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) out += base::decode_utf8_lossy(s, i);
  return out;
}

std::string para_utf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) base::append_utf8(out, c);
  return out;
}

std::u32string aparar_u32(std::u32string_view s, bool (*tirar)(char32_t)) {
  std::size_t a = 0, b = s.size();
  while (a < b && tirar(s[a])) ++a;
  while (b > a && tirar(s[b - 1])) --b;
  return std::u32string(s.substr(a, b - a));
}

bool eh_ponto(char32_t c) { return c == U'.'; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The stem and extension by character positions.
std::pair<std::u32string, std::u32string> separar_u32(const std::u32string& n) {
  const std::size_t ponto = n.rfind(U'.');
  if (ponto == std::u32string::npos || ponto == 0) return {n, {}};
  return {n.substr(0, ponto), n.substr(ponto)};
}

bool reservado(const std::u32string& tronco) {
  std::string t;
  for (char32_t c : tronco) {
    if (c > 0x7f) return false;
    t += static_cast<char>(c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
  }
  if (t == "CON" || t == "PRN" || t == "AUX" || t == "NUL") return true;
  if (t.size() == 4 && (t.starts_with("COM") || t.starts_with("LPT")) && t[3] >= '1' && t[3] <= '9') return true;
  return false;
}

}  // namespace

bool valor_visivel(std::string_view valor) {
  for (char ch : valor) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

std::optional<std::string_view> cabecalho(const Cabecalhos& c, std::string_view nome) {
  for (const auto& [n, v] : c) {
    if (n == nome) return valor_visivel(v) ? std::optional<std::string_view>(v) : std::nullopt;
  }
  return std::nullopt;
}

bool espaco_unicode(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
         c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::string aparar(std::string_view texto) { return para_utf8(aparar_u32(para_u32(texto), espaco_unicode)); }

std::string decodificar_cabecalho(std::string_view valor) {
  std::string bytes;
  bytes.reserve(valor.size());
  for (std::size_t i = 0; i < valor.size(); ++i) {
    if (valor[i] == '%' && i + 2 < valor.size() && hex(valor[i + 1]) >= 0 && hex(valor[i + 2]) >= 0) {
      bytes += static_cast<char>(hex(valor[i + 1]) * 16 + hex(valor[i + 2]));
      i += 2;
    } else {
      bytes += valor[i];
    }
  }
  return base::utf8_lossy(bytes);
}

std::pair<std::string, std::string> separar_extensao(std::string_view nome) {
  const auto [tronco, ext] = separar_u32(para_u32(nome));
  return {para_utf8(tronco), para_utf8(ext)};
}

std::string limpar_nome(std::string_view entrada) {
  std::u32string n = para_u32(entrada);
  const std::size_t barra = n.find_last_of(U"/\\");
  if (barra != std::u32string::npos) n = n.substr(barra + 1);
  for (char32_t& c : n) {
    if (c == U'"' || c == U'*' || c == U':' || c == U'<' || c == U'>' || c == U'?' || c == U'|' || c <= 0x1f ||
        (c >= 0x7f && c <= 0x9f)) {
      c = U'-';
    }
  }
  n = aparar_u32(n, espaco_unicode);
  n = aparar_u32(n, eh_ponto);
  n = aparar_u32(n, espaco_unicode);
  if (n.size() > 150) {
    auto [tronco, ext] = separar_u32(n);
    tronco = tronco.substr(0, 140);
    while (!tronco.empty() && espaco_unicode(tronco.back())) tronco.pop_back();
    n = tronco + ext;
  }
  if (n.empty() || reservado(separar_u32(n).first)) n = U"documento-" + n;
  if (n.find(U'.') == std::u32string::npos) n += U".pdf";
  return para_utf8(n);
}

std::filesystem::path nome_livre(const std::filesystem::path& pasta, std::string_view nome) {
  auto livre = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) != 0;
  };
  const std::filesystem::path direto = pasta / std::string(nome);
  if (livre(direto)) return direto;
  const auto [tronco, ext] = separar_extensao(nome);
  for (int n = 1; n <= 9999; ++n) {
    const std::filesystem::path p = pasta / (tronco + " (" + std::to_string(n) + ")" + ext);
    if (livre(p)) return p;
  }
  return direto;
}

}  // namespace tolvanesk::shell
