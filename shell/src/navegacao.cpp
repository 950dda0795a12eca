/*
 * Decides what becomes of an address that a webview wants to open: let it load, move it to the
 * other view, hand it to the system, or refuse it. classificar_destino gives the coarse class, and
 * decidir_editor and decidir_painel put their own cases ahead of it, so the order of their tests
 * is part of the rule. Nothing is opened here and no state is kept; the caller acts on the
 * returned decision. The same origin tests also choose how much of an address is logged and which
 * deliveries are accepted.
 */
#include "tolvanesk-shell/navegacao.hpp"

#include "tolvanesk-shell/sem_conexao.hpp"

#include "tolvanesk-app/contexto_da_aplicacao.hpp"

namespace tolvanesk::shell {

namespace {

bool caminho_exato(const Endereco& e, std::string_view c) { return e.caminho == c; }

}  // namespace

bool is_app_origin(const Endereco& e) { return e.esquema == app::esquema_local && e.tem_host && e.host == "localhost"; }

// Hosts are compared whole, so another subdomain of the site does not count.
bool eh_do_site(const Endereco& e, const HostsDaNavegacao& h) {
  return e.http_ou_https() && e.tem_host && (e.host == h.site || e.host == h.site_www);
}

bool esquema_interno(const Endereco& e) {
  return e.esquema == "ipc" || e.esquema == "blob" || e.esquema == "data" || e.esquema == "about" ||
         e.esquema == "asset";
}

// The `desafio` host may stay although eh_do_site does not count it, so it gets no redirect to the
// local pages. An http(s) address with an empty host is refused, as is any scheme not named here.
Destino classificar_destino(const Endereco& e, const HostsDaNavegacao& h) {
  if (esquema_interno(e) || e.esquema == app::esquema_local) return Destino::Ficar;
  if (e.http_ou_https()) {
    if (e.host.empty()) return Destino::Recusar;
    if (e.host == h.site || e.host == h.site_www || e.host == h.desafio) return Destino::Ficar;
    return Destino::Fora;
  }
  if (e.esquema == "mailto" || e.esquema == "tel" || e.esquema == "sms" || e.esquema == "whatsapp") return Destino::Fora;
  return Destino::Recusar;
}

std::string endereco_local(std::string_view caminho_e_consulta) {
  return std::string(app::origem_local) + std::string(caminho_e_consulta);
}

// Maps the site's two editor pages to the bundled ones: "/leitor?x=1" on the site becomes the
// local origin followed by "/leitor?x=1". The path must match exactly, so "/leitor/" is left
// alone.
std::optional<std::string> redirecionar_para_local(const Endereco& e, const HostsDaNavegacao& h) {
  if (!eh_do_site(e, h) || !(caminho_exato(e, "/leitor") || caminho_exato(e, "/editor"))) return std::nullopt;
  std::string c = e.caminho;
  if (e.consulta) c += "?" + *e.consulta;
  return endereco_local(c);
}

bool navegacao_barra(const Endereco& e) {
  return (is_app_origin(e) && caminho_exato(e, "/barra-do-app")) || esquema_interno(e);
}

// Trailing slashes are ignored here, so "/janela-do-token/" matches too, while navegacao_barra
// wants its path exact.
bool navegacao_do_token(const Endereco& e) {
  if (!is_app_origin(e)) return false;
  std::string_view c = e.caminho;
  while (!c.empty() && c.back() == '/') c.remove_suffix(1);
  return c == "/janela-do-token";
}

// Local pages load in place, the site's "/editor" returns to the editor as a local page, and
// another site page such as "/conta" goes to the panel. The redirect must come before the class,
// which would send "/editor" to the panel as well.
DecisaoDeNavegacao decidir_editor(const Endereco& e, const HostsDaNavegacao& h) {
  using T = DecisaoDeNavegacao::Tag;
  if (is_app_origin(e) || esquema_interno(e)) return {T::Permitir, {}};
  if (auto local = redirecionar_para_local(e, h)) return {T::AbrirNoEditor, *local};
  switch (classificar_destino(e, h)) {
    case Destino::Ficar:
      return {T::AbrirNoPainel, e.texto()};
    case Destino::Fora:
      return {T::AbrirFora, {}};
    case Destino::Recusar:
      break;
  }
  return {T::Recusar, {}};
}

DecisaoDeNavegacao decidir_painel(const Endereco& e, const HostsDaNavegacao& h) {
  using T = DecisaoDeNavegacao::Tag;
  if (eh_do_site(e, h)) {
    // "/api/auth/oauth/{provider}/inicio": six pieces split at "/".
    static constexpr std::string_view prefixo = "/api/auth/oauth/";
    static constexpr std::string_view sufixo = "/inicio";
    // The length test keeps prefix and suffix from sharing a "/": "/api/auth/oauth/inicio" has 22
    // characters against 16 + 7 = 23, and the subtraction below would wrap. It also rules out an
    // empty provider.
    if (e.caminho.starts_with(prefixo) && e.caminho.ends_with(sufixo) &&
        e.caminho.size() > prefixo.size() + sufixo.size()) {
      const std::string_view p =
          std::string_view(e.caminho).substr(prefixo.size(), e.caminho.size() - prefixo.size() - sufixo.size());
      // Another provider name falls through to the rules below, where it is an ordinary site
      // address and loads in the panel.
      if (p == "google" || p == "microsoft") return {T::EntrarPeloNavegador, std::string(p)};
    }
  }
  if (auto local = redirecionar_para_local(e, h)) return {T::AbrirNoEditor, *local};
  // The panel's own page for a site it cannot reach stays in the panel.
  if (is_app_origin(e) && e.caminho == caminho_sem_conexao) return {T::Permitir, {}};
  if (is_app_origin(e)) return {T::AbrirNoEditor, e.texto()};
  switch (classificar_destino(e, h)) {
    case Destino::Ficar:
      return {T::Permitir, {}};
    case Destino::Fora:
      return {T::AbrirFora, {}};
    case Destino::Recusar:
      break;
  }
  return {T::Recusar, {}};
}

bool abrir_fora_permitido(const Endereco& e) {
  return e.esquema == "http" || e.esquema == "https" || e.esquema == "mailto" || e.esquema == "tel" ||
         e.esquema == "sms" || e.esquema == "whatsapp";
}

std::string destino_para_o_log(std::string_view endereco) {
  auto u = Endereco::ler(endereco);
  if (!u) return "endereço ilegível";
  std::string onde = u->esquema + ":";
  if (u->tem_host) {
    onde += "//" + (u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host);
    if (u->porta) onde += ":" + std::to_string(*u->porta);
  }
  return onde;
}

std::string endereco_para_a_medida(std::string_view endereco) {
  const auto u = Endereco::ler(endereco);
  if (u && is_app_origin(*u)) return std::string(endereco);
  return destino_para_o_log(endereco);
}

// Narrower than abrir_fora_permitido: sms and whatsapp links do not open by way of a new window.
bool nova_janela_abre(const Endereco& e) {
  return e.esquema == "http" || e.esquema == "https" || e.esquema == "mailto" || e.esquema == "tel";
}

// A user gesture is enough on its own. Without one, only the main frame of a local or site page
// may deliver, and an unreadable page address counts as neither.
bool entrega_permitida(bool gesto, bool quadro_principal, std::string_view pagina, const HostsDaNavegacao& h) {
  if (gesto) return true;
  if (!quadro_principal) return false;
  const auto e = Endereco::ler(pagina);
  return e && (is_app_origin(*e) || eh_do_site(*e, h));
}

bool decidir_no_inicio(const Endereco& e) { return !e.http_ou_https(); }

// Both parts go into the script unescaped: the name must hold no quote or backslash, and the
// detail must already be valid JSON.
std::string script_de_evento(std::string_view nome, std::optional<std::string_view> detalhe_json) {
  std::string s = "window.dispatchEvent(new CustomEvent('";
  s += nome;
  if (detalhe_json) {
    s += "', { detail: ";
    s += *detalhe_json;
    s += " }))";
  } else {
    s += "'))";
  }
  return s;
}

}  // namespace tolvanesk::shell
