#include "tolvanesk-shell/endereco.hpp"

#include "base/hex.hpp"
#include "base/percent.hpp"
#include "base/utf8.hpp"

#include <glib.h>

#include <charconv>
#include <memory>

namespace tolvanesk::shell {

namespace {

bool esquema_especial(std::string_view esquema) {
  return esquema == "http" || esquema == "https" || esquema == "ws" || esquema == "wss" || esquema == "ftp" ||
         esquema == "file";
}

std::optional<std::uint16_t> porta_padrao(std::string_view esquema) {
  if (esquema == "http" || esquema == "ws") return 80;
  if (esquema == "https" || esquema == "wss") return 443;
  if (esquema == "ftp") return 21;
  return std::nullopt;
}

std::string minusculas(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A form's query: "+" stands for a space.
std::string decodificar_formulario(std::string_view s) {
  return base::utf8_lossy(base::percent_decode(s, base::PercentPlus::Space));
}

// What the parser found wrong, in the shell's words.
std::string falha_do_parser(const GError* erro) {
  if (erro == nullptr || erro->domain != G_URI_ERROR) return "não é um endereço absoluto";
  switch (erro->code) {
    case G_URI_ERROR_BAD_SCHEME: return "o esquema falta ou não vale";
    case G_URI_ERROR_BAD_USER: return "o usuário não vale";
    case G_URI_ERROR_BAD_PASSWORD: return "a senha não vale";
    case G_URI_ERROR_BAD_AUTH_PARAMS: return "os parâmetros de autenticação não valem";
    case G_URI_ERROR_BAD_HOST: return "o host não vale";
    case G_URI_ERROR_BAD_PORT: return "a porta não vale";
    case G_URI_ERROR_BAD_PATH: return "o caminho não vale";
    case G_URI_ERROR_BAD_QUERY: return "a consulta não vale";
    case G_URI_ERROR_BAD_FRAGMENT: return "o fragmento não vale";
    default: return "não é um endereço absoluto";
  }
}

std::unexpected<std::string> invalido(std::string_view por_que) { return std::unexpected("Endereço inválido: " + std::string(por_que)); }

// One number of an IPv4 host as browsers read it: "0x" and hex digits, a
// leading "0" and octal digits, or decimal digits.
std::optional<std::uint64_t> numero_ipv4(std::string_view p) {
  int base = 10;
  if (p.size() >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p.remove_prefix(2);
    base = 16;
    if (p.empty()) return 0;
  } else if (p.size() >= 2 && p[0] == '0') {
    p.remove_prefix(1);
    base = 8;
  }
  if (p.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : p) {
    const int d = base::hex_digit(c);
    if (d < 0 || d >= base) return std::nullopt;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    if (v > 0xFFFFFFFFull) return 0x100000000ull;  // too large for any place
  }
  return v;
}

// A host of a special scheme whose last label is a number is an IPv4
// address however it is written ("2130706433", "0x7f.1", "127.1",
// "0177.0.0.1"): a browser goes to the address itself, so the shell
// compares and writes it in the dotted form. Nothing when the host is a
// name; an error when it ends in a number but is no address.
std::expected<std::optional<std::string>, std::string> ipv4_da_web(std::string_view host) {
  std::vector<std::string_view> partes;
  for (std::size_t i = 0;;) {
    const std::size_t fim = host.find('.', i);
    partes.push_back(host.substr(i, fim == std::string_view::npos ? std::string_view::npos : fim - i));
    if (fim == std::string_view::npos) break;
    i = fim + 1;
  }
  if (partes.size() > 1 && partes.back().empty()) partes.pop_back();
  const std::string_view ultima = partes.back();
  const bool digitos = !ultima.empty() && ultima.find_first_not_of("0123456789") == std::string_view::npos;
  if (!digitos && !numero_ipv4(ultima)) return std::nullopt;
  if (partes.size() > 4) return invalido("o host não vale");
  std::uint64_t endereco = 0;
  for (std::size_t i = 0; i < partes.size(); ++i) {
    const auto n = numero_ipv4(partes[i]);
    if (!n) return invalido("o host não vale");
    if (i + 1 < partes.size()) {
      if (*n > 255) return invalido("o host não vale");
      endereco |= *n << (8 * (3 - i));
    } else {
      if (*n >= (1ull << (8 * (5 - partes.size())))) return invalido("o host não vale");
      endereco += *n;
    }
  }
  return std::to_string((endereco >> 24) & 255) + "." + std::to_string((endereco >> 16) & 255) + "." +
         std::to_string((endereco >> 8) & 255) + "." + std::to_string(endereco & 255);
}

struct LiberaUri {
  void operator()(GUri* u) const { g_uri_unref(u); }
};

}  // namespace

bool Endereco::especial() const { return esquema_especial(esquema); }

namespace {

std::expected<Endereco, std::string> analisar(std::string_view entrada) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks
  // inside are removed.
  while (!entrada.empty() && static_cast<unsigned char>(entrada.front()) <= 0x20) entrada.remove_prefix(1);
  while (!entrada.empty() && static_cast<unsigned char>(entrada.back()) <= 0x20) entrada.remove_suffix(1);
  std::string texto;
  for (char c : entrada) {
    if (c != '\t' && c != '\n' && c != '\r') texto += c;
  }
  // The scheme decides whether backslashes count as slashes.
  const std::size_t dois_pontos = texto.find(':');
  if (dois_pontos != std::string::npos && esquema_especial(minusculas(std::string_view(texto).substr(0, dois_pontos)))) {
    for (std::size_t i = dois_pontos; i < texto.size() && texto[i] != '?' && texto[i] != '#'; ++i) {
      if (texto[i] == '\\') texto[i] = '/';
    }
  }
  if (texto.find('\0') != std::string::npos) return invalido("tem um byte NUL");
  GError* erro = nullptr;
  std::unique_ptr<GUri, LiberaUri> uri(
      g_uri_parse(texto.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_HAS_PASSWORD), &erro));
  if (!uri) {
    const std::string por_que = falha_do_parser(erro);
    if (erro != nullptr) g_error_free(erro);
    return invalido(por_que);
  }
  Endereco e;
  e.esquema = minusculas(g_uri_get_scheme(uri.get()));
  if (const char* u = g_uri_get_user(uri.get())) e.usuario = u;
  if (const char* s = g_uri_get_password(uri.get())) e.senha = s;
  if (const char* h = g_uri_get_host(uri.get())) {
    e.tem_host = true;
    e.host = h;
  }
  if (e.especial()) {
    e.host = minusculas(e.host);
    if (e.esquema != "file" && (!e.tem_host || e.host.empty())) {
      return invalido("o host está vazio");
    }
    if (!e.host.empty() && e.host.find(':') == std::string::npos) {
      auto ipv4 = ipv4_da_web(e.host);
      if (!ipv4) return std::unexpected(ipv4.error());
      if (*ipv4) e.host = std::move(**ipv4);
    }
  }
  // The parser decodes escapes in the host, so what it gives back may hold
  // characters that end or split the host when written: those are refused
  // in every scheme, and a colon is kept only in an IPv6 address (written
  // back between brackets).
  for (char c : e.host) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || std::string_view(" #%/<>?@[\\]^|").find(c) != std::string_view::npos) {
      return invalido("o host tem um caractere proibido");
    }
  }
  if (e.host.find(':') != std::string::npos && !g_hostname_is_ip_address(e.host.c_str())) {
    return invalido("o host tem um caractere proibido");
  }
  const int porta = g_uri_get_port(uri.get());
  if (porta >= 0) {
    if (porta > 65535) return invalido("a porta passa de 65535");
    if (porta_padrao(e.esquema) != static_cast<std::uint16_t>(porta)) e.porta = static_cast<std::uint16_t>(porta);
  }
  e.caminho = g_uri_get_path(uri.get());
  if (e.especial() && e.caminho.empty()) e.caminho = "/";
  if (const char* q = g_uri_get_query(uri.get())) e.consulta = q;
  if (const char* f = g_uri_get_fragment(uri.get())) e.fragmento = f;
  return e;
}

}  // namespace

std::expected<Endereco, std::string> Endereco::ler(std::string_view entrada) {
  auto e = analisar(entrada);
  if (!e) return e;
  // The written form is what later readers (a second launch, the link
  // handlers) see: an address that would not read back as itself is
  // refused rather than handed on changed.
  auto de_novo = analisar(e->texto());
  if (!de_novo || *de_novo != *e) return invalido("a forma escrita não volta ao mesmo endereço");
  return e;
}

std::string Endereco::texto() const {
  std::string t = esquema + ":";
  if (tem_host) {
    t += "//";
    if (!usuario.empty() || !senha.empty()) {
      t += usuario;
      if (!senha.empty()) t += ":" + senha;
      t += "@";
    }
    t += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (porta) t += ":" + std::to_string(*porta);
  }
  // Without a host, a path that starts with two slashes would read back as
  // a host: "/." before it keeps it a path (the parser drops the dot).
  if (!tem_host && caminho.starts_with("//")) t += "/.";
  t += caminho;
  if (consulta) t += "?" + *consulta;
  if (fragmento) t += "#" + *fragmento;
  return t;
}

std::vector<std::pair<std::string, std::string>> ler_formulario(std::string_view consulta) {
  std::vector<std::pair<std::string, std::string>> pares;
  std::size_t inicio = 0;
  while (inicio <= consulta.size()) {
    std::size_t fim = consulta.find('&', inicio);
    if (fim == std::string_view::npos) fim = consulta.size();
    const std::string_view par = consulta.substr(inicio, fim - inicio);
    if (!par.empty()) {
      const std::size_t igual = par.find('=');
      pares.emplace_back(decodificar_formulario(par.substr(0, igual)),
                         igual == std::string_view::npos ? std::string() : decodificar_formulario(par.substr(igual + 1)));
    }
    inicio = fim + 1;
  }
  return pares;
}

bool host_desta_maquina(std::string_view host) {
  if (minusculas(host) == "localhost") return true;
  if (host == "::1" || host == "[::1]" || host == "0:0:0:0:0:0:0:1") return true;
  // Dotted IPv4 of four decimal numbers, the first 127.
  int partes = 0;
  int primeiro = -1;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t fim = host.find('.', i);
    if (fim == std::string_view::npos) fim = host.size();
    const std::string_view p = host.substr(i, fim - i);
    unsigned v = 0;
    const auto r = std::from_chars(p.data(), p.data() + p.size(), v);
    if (p.empty() || p.size() > 3 || r.ec != std::errc() || r.ptr != p.data() + p.size() || v > 255) return false;
    if (partes == 0) primeiro = static_cast<int>(v);
    ++partes;
    i = fim + 1;
    if (fim == host.size()) break;
  }
  return partes == 4 && primeiro == 127;
}

}  // namespace tolvanesk::shell
