/*
 * Reads the program's own tolvanesk links and decides what each one asks for. tipo_de_link sorts
 * them by name, tela_do_link extracts the screen of an open link, and abrir_site turns such a
 * screen into the editor or an address on the site. ler_link_a3 handles signing links on its own
 * and tells a foreign link from a malformed one. UltimoLink filters out a link delivered twice in
 * quick succession.
 */
#include "tolvanesk-shell/links.hpp"

#include "tolvanesk-shell/endereco.hpp"
#include "tolvanesk-shell/nomes.hpp"

#include "base/utf8.hpp"

namespace tolvanesk::shell {

namespace {

std::string nome_do_tipo(const Endereco& e) {
  std::string n = e.tem_host && !e.host.empty() ? e.host : e.caminho;
  std::size_t a = 0, b = n.size();
  while (a < b && n[a] == '/') ++a;
  while (b > a && n[b - 1] == '/') --b;
  return n.substr(a, b - a);
}

}  // namespace

TipoDeLink tipo_de_link(std::string_view texto) {
  auto e = Endereco::ler(aparar(texto));
  if (!e || e->esquema != "tolvanesk") return TipoDeLink::Outro;
  const std::string nome = nome_do_tipo(*e);
  if (nome == "conectar") return TipoDeLink::Conectar;
  if (nome == "abrir") return TipoDeLink::Abrir;
  return TipoDeLink::Outro;
}

bool conectar_bem_formado(std::string_view texto) {
  auto e = Endereco::ler(aparar(texto));
  if (!e) return false;
  if (!e->usuario.empty() || !e->senha.empty() || e->porta || e->fragmento) return false;
  // With the name in the host, the path may only be empty or "/". Without a host the path is the
  // name itself, so it is not tested. The scheme is not tested here either.
  if (e->tem_host && !e->host.empty() && !(e->caminho.empty() || e->caminho == "/")) return false;
  return true;
}

std::string DestinoDoAbrir::debug() const { return editor ? std::string("Editor") : "Painel(" + endereco + ")"; }

std::optional<DestinoDoAbrir> abrir_site(std::string_view tela, const HostsDaNavegacao& h) {
  // At most 200 characters; no "%", "\", control characters or 127 to 159.
  std::size_t i = 0, n = 0;
  // decode_utf8_lossy moves i forward, and n counts characters, not bytes: 200 times "é" is 400
  // bytes and still fits.
  while (i < tela.size()) {
    const char32_t c = base::decode_utf8_lossy(tela, i);
    if (c == U'%' || c == U'\\' || c < 32 || (c >= 127 && c <= 159)) return std::nullopt;
    ++n;
  }
  if (n > 200) return std::nullopt;
  const std::size_t corte = tela.find_first_of("?#");
  const std::string_view caminho = tela.substr(0, corte);
  if (caminho.empty() || caminho[0] != '/' || caminho.find("//") != std::string_view::npos ||
      caminho.find("..") != std::string_view::npos) {
    return std::nullopt;
  }
  for (char c : caminho) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                    c == '/' || c == '_';
    if (!ok) return std::nullopt;
  }
  const std::size_t fim = caminho.find('/', 1);
  // For "/pastas/12" fim is 7, and the six characters from index 1 give "pastas". Without a second
  // slash the rest of the path is taken.
  const std::string_view primeiro = caminho.substr(1, fim == std::string_view::npos ? std::string_view::npos : fim - 1);
  // The editor needs no address, so the remainder of the screen, including any query, is dropped.
  if (primeiro == "editor" || primeiro == "leitor") return DestinoDoAbrir{true, {}};
  static constexpr std::string_view do_painel[] = {"documentos", "pastas",   "modelos",       "empresa",
                                                   "perfil",     "para-assinar", "minhas-assinaturas", "contatos",
                                                   "suporte",    "plataforma"};
  bool painel = false;
  // The whole first segment must match: "/empresarial" is not "empresa".
  for (std::string_view p : do_painel) painel |= primeiro == p;
  if (!painel) return std::nullopt;
  // Resolved against the site's https address: an https address on the
  // site's own host, without query and fragment.
  auto e = Endereco::ler(h.origem_do_site + std::string(tela));
  // The parsed result is checked again, since it is what will be opened. A query or fragment,
  // which the path checks above skipped, is refused here.
  if (!e || e->esquema != "https" || e->host != h.site || e->consulta || e->fragmento) return std::nullopt;
  return DestinoDoAbrir{false, e->texto()};
}

std::optional<std::string> tela_do_link(std::string_view texto) {
  auto e = Endereco::ler(aparar(texto));
  if (!e || !e->consulta) return std::nullopt;
  std::optional<std::string> tela;
  int vezes = 0;
  for (auto& [k, v] : ler_formulario(*e->consulta)) {
    if (k == "tela") {
      ++vezes;
      tela = v;
    }
  }
  // A repeated "tela" is refused even when both values are equal, so there is no question of which
  // one counts.
  if (vezes != 1) return std::nullopt;
  return tela;
}

bool segredo_valido(std::string_view s) {
  if (s.size() != 43) return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

namespace {

bool pedido_valido(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // The shape is 8-4-4-4-12 hexadecimal digits with hyphens between the groups.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool codigo_valido(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

LeituraDoLinkA3 ler_link_a3(std::string_view texto) {
  using T = LeituraDoLinkA3::Tipo;
  auto e = Endereco::ler(texto);
  // Returns the default value, which is distinct from Malformado: the link is simply not a signing
  // request.
  if (!e || e->esquema != "tolvanesk" || nome_do_tipo(*e) != "assinar-a3") return {};
  std::optional<std::string> pedido, segredo, codigo;
  if (e->consulta) {
    for (auto& [k, v] : ler_formulario(*e->consulta)) {
      // Points at the variable for this key. Unknown keys are skipped, but a second value for a
      // known key makes the link malformed.
      std::optional<std::string>* alvo = k == "pedido" ? &pedido : k == "segredo" ? &segredo : k == "codigo" ? &codigo : nullptr;
      if (alvo == nullptr) continue;
      if (*alvo) return {T::Malformado, {}};
      *alvo = std::move(v);
    }
  }
  if (!pedido || !segredo || !codigo || !pedido_valido(*pedido) || !segredo_valido(*segredo) || !codigo_valido(*codigo))
    return {T::Malformado, {}};
  return {T::Pedido, {std::move(*pedido), std::move(*segredo), std::move(*codigo)}};
}

bool UltimoLink::novo(const std::string& texto, std::chrono::steady_clock::time_point agora) {
  std::lock_guard t(trava_);
  // A dropped repeat does not renew quando_. The same link at 0 s, 1.5 s and 2.5 s is new,
  // dropped, then new again. Only the last text is remembered, so another link in between also
  // makes the first one new.
  if (texto_ && *texto_ == texto && agora - quando_ < std::chrono::seconds(2)) return false;
  texto_ = texto;
  quando_ = agora;
  return true;
}

}  // namespace tolvanesk::shell
