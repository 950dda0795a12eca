/*
 * Decides which webview, showing which page, may call which command. The per-webview command lists
 * become grants, resolver expands those grants against the permission catalogue into allow and
 * deny tables keyed by command name, and admitir_chamada looks a call up in them. A matching deny
 * entry ends the call; otherwise at least one allow entry has to match. Lists, catalogue and
 * grants are joined by permission identifiers alone, so their spelling must agree.
 */
#include "tolvanesk-app/tabela_de_acesso.hpp"

#include <algorithm>

namespace tolvanesk::app {

namespace {

// The whole text has to match, not a part of it. A star may stand for nothing and also crosses
// '/'. With "token-*" against "token-a3" the star starts out empty before "a3", then grows by one
// character twice until the text is used up.
bool glob(std::string_view p, std::string_view t) {
  // Iterative matcher with one back-track point: linear in practice.
  std::size_t pi = 0, ti = 0, estrela = std::string_view::npos, volta = 0;
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi] == '*') {
      estrela = pi++;
      volta = ti;
    } else if (estrela != std::string_view::npos) {
      // Retry from the latest star with one more character given to it. Earlier stars need no
      // second try, because the latest one can absorb whatever they would give up.
      pi = estrela + 1;
      ti = ++volta;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// Only underscores change, so "allow-" and "a3_estado" give "allow-a3-estado". Two commands that
// differ only in '_' against '-' would end up with the same identifier.
std::string nome_da_permissao(std::string_view prefixo, std::string_view comando) {
  std::string s(prefixo);
  for (char c : comando) s += c == '_' ? '-' : c;
  return s;
}

// Each name in these four lists must also stand in comandos_do_programa: resolver skips an
// identifier that the catalogue lacks, so a misspelt command gets no grant and no error.
const std::vector<std::string_view> comandos_da_barra = {"a3_estado", "app_atualizacao", "app_barra_aberta", "app_estado",
                                                         "app_sobre", "app_trocar"};
const std::vector<std::string_view> comandos_do_editor = {
    "abrir_fora",          "app_atualizacao",      "app_atualizar",  "app_documento",    "app_pagina_de_download",
    "app_reiniciar",       "app_trocar",           "app_versao",     "assinatura_preparar", "editor_abrir_recente",
    "editor_recentes",     "leitor_autor",         "leitor_escolher", "leitor_imprimir", "leitor_ler",     "leitor_pendente",
    "leitor_salvar",       "leitor_salvar_como",   "leitor_salvar_na_pasta", "motor_executar", "motor_exportar",
    "salvar_download"};
const std::vector<std::string_view> comandos_do_painel = {
    "a3_atender",        "a3_estado",      "abrir_fora",       "app_entrar_pelo_navegador", "app_sessao",
    "app_sessao_guardar", "app_trocar",    "app_versao",       "assinatura_pendente", "assinatura_tomar",       "leitor_escolher",
    "leitor_ler",        "leitor_pendente", "leitor_salvar",   "leitor_salvar_como",        "motor_exportar",
    "salvar_download"};
const std::vector<std::string_view> comandos_do_token = {"a3_janela_cancelar", "a3_janela_estado", "a3_janela_pin"};

std::vector<std::string> permissoes_de(const std::vector<std::string_view>& comandos) {
  std::vector<std::string> out;
  for (std::string_view c : comandos) out.push_back(nome_da_permissao("allow-", c));
  return out;
}

}  // namespace

bool PadraoGlob::casa(std::string_view texto) const { return glob(padrao_, texto); }

// Scheme, host and port are compared for equality and only the path is a glob. A pattern without a
// port matches only a page whose port is unset too; no default such as 443 is filled in here.
bool casa_url(const PadraoDeUrl& padrao, const OrigemDaPagina& pagina) {
  // Local pages are admitted by entries without an origin, never by a URL pattern, whatever their
  // other fields hold.
  if (pagina.local) return false;
  return pagina.esquema == padrao.esquema && pagina.host == padrao.host && pagina.porta == padrao.porta &&
         glob(padrao.caminho, pagina.caminho.empty() ? std::string_view("/") : std::string_view(pagina.caminho));
}

// The catalogue is built from this list, so a new command must be added here before a grant can
// name it. The static vector keeps the returned reference valid between calls.
const std::vector<std::string_view>& comandos_do_programa() {
  static const std::vector<std::string_view> todos = {
      "a3_atender",          "a3_estado",          "a3_janela_cancelar",     "a3_janela_estado",
      "a3_janela_pin",       "abrir_fora",         "app_atualizacao",        "app_atualizar",
      "app_barra_aberta",
      "app_documento",       "app_entrar_pelo_navegador", "app_estado",      "app_pagina_de_download",
      "app_reiniciar",       "app_sessao",         "app_sessao_guardar",     "app_sobre",
      "app_trocar",          "app_versao",         "assinatura_pendente",    "assinatura_preparar",
      "assinatura_tomar",    "editor_abrir_recente", "editor_recentes",      "leitor_escolher",
      "leitor_autor",        "leitor_imprimir",     "leitor_ler",          "leitor_pendente",    "leitor_salvar",          "leitor_salvar_como",
      "leitor_salvar_na_pasta", "motor_executar",  "motor_exportar",         "salvar_download"};
  return todos;
}

// A deny permission takes effect only if a grant lists it, and concessoes_do_programa lists none.
// The allow entry comes before the deny entry of the same command.
std::vector<PermissaoDeComando> catalogo_de_permissoes() {
  std::vector<PermissaoDeComando> out;
  for (std::string_view c : comandos_do_programa()) {
    out.push_back({nome_da_permissao("allow-", c), {std::string(c)}, {}});
    out.push_back({nome_da_permissao("deny-", c), {}, {std::string(c)}});
  }
  return out;
}

// Only the given host and its www form are covered, since hosts are compared whole. The grants
// name webviews and no windows, so the window label of a call does not help it.
std::vector<Concessao> concessoes_do_programa(std::string_view host_do_site, std::optional<std::uint16_t> porta) {
  const PadraoDeUrl site{"https", std::string(host_do_site), porta, "/*"};
  const PadraoDeUrl www{"https", "www." + std::string(host_do_site), porta, "/*"};
  return {
      {"barra", {"barra"}, {}, true, {}, permissoes_de(comandos_da_barra)},
      {"local", {"editor"}, {}, true, {}, permissoes_de(comandos_do_editor)},
      {"remoto", {"painel"}, {}, true, {site, www}, permissoes_de(comandos_do_painel)},
      {"token", {"token-a3"}, {}, true, {}, permissoes_de(comandos_do_token)},
  };
}

// Each grant becomes one entry for local pages, if allowed, plus one per remote pattern, all with
// the same label patterns. Copies are appended under every command its permissions name, so
// app_trocar collects five: barra, editor, and the three of painel. Entries therefore stay in
// grant order.
TabelaDeAcesso TabelaDeAcesso::resolver(const std::vector<PermissaoDeComando>& catalogo,
                                        const std::vector<Concessao>& concessoes) {
  TabelaDeAcesso t;
  for (const Concessao& c : concessoes) {
    std::vector<EntradaDeAcesso> entradas;
    std::vector<PadraoGlob> janelas, webviews;
    for (const std::string& j : c.janelas) janelas.emplace_back(j);
    for (const std::string& w : c.webviews) webviews.emplace_back(w);
    if (c.local) entradas.push_back({std::nullopt, janelas, webviews});
    for (const PadraoDeUrl& u : c.remotas) entradas.push_back({u, janelas, webviews});
    for (const std::string& id : c.permissoes) {
      const auto p = std::find_if(catalogo.begin(), catalogo.end(),
                                  [&](const PermissaoDeComando& x) { return x.identificador == id; });
      if (p == catalogo.end()) continue;
      for (const std::string& cmd : p->permitidos) {
        auto& lista = t.permitidos_[cmd];
        lista.insert(lista.end(), entradas.begin(), entradas.end());
      }
      for (const std::string& cmd : p->negados) {
        auto& lista = t.negados_[cmd];
        lista.insert(lista.end(), entradas.begin(), entradas.end());
      }
    }
  }
  return t;
}

namespace {

// The origin must fit first; after that one matching label is enough, webview or window. An entry
// with no label patterns matches nothing, and a window pattern would admit every webview in that
// window.
bool entrada_casa(const EntradaDeAcesso& e, std::string_view janela, std::string_view webview,
                  const OrigemDaPagina& origem) {
  const bool origem_casa = e.origem ? casa_url(*e.origem, origem) : origem.local;
  if (!origem_casa) return false;
  for (const PadraoGlob& w : e.webviews) {
    if (w.casa(webview)) return true;
  }
  for (const PadraoGlob& j : e.janelas) {
    if (j.casa(janela)) return true;
  }
  return false;
}

}  // namespace

// The refusal text is the same for an unknown command, a denied one and one granted to somebody
// else. On success the list is not empty, and its pointers lead into this table, so they must not
// outlive it.
std::expected<std::vector<const EntradaDeAcesso*>, std::string> TabelaDeAcesso::admitir_chamada(
    std::string_view comando, std::string_view janela, std::string_view webview, const OrigemDaPagina& origem) const {
  const std::string recusa = "Command " + std::string(comando) + " not allowed by ACL";
  // Denies are checked before allows, so a deny wins for the same caller regardless of the order
  // of the grants.
  if (const auto n = negados_.find(comando); n != negados_.end()) {
    for (const EntradaDeAcesso& e : n->second) {
      if (entrada_casa(e, janela, webview, origem)) return std::unexpected(recusa);
    }
  }
  const auto p = permitidos_.find(comando);
  if (p == permitidos_.end()) return std::unexpected(recusa);
  std::vector<const EntradaDeAcesso*> out;
  for (const EntradaDeAcesso& e : p->second) {
    if (entrada_casa(e, janela, webview, origem)) out.push_back(&e);
  }
  if (out.empty()) return std::unexpected(recusa);
  return out;
}

}  // namespace tolvanesk::app
