// The login's window side: starting it from a page or a navigation, the
// returning tolvanesk://conectar link, the exchange thread and the session
// commands.
#include "chamada.hpp"
#include "comandos.hpp"
#include "interno.hpp"
#include "politica.hpp"

#include "tolvanesk-shell/entrar.hpp"

#include "a3/http.hpp"

#include <fstream>
#include <sstream>

namespace tolvanesk::shell {

namespace {

// Runs on an exchange thread, where the request may block. Windows are touched only in the
// callback queued at the end.
void concluir_conexao(Estado& e, std::weak_ptr<bool> vivo, const EntradaPendente& p, const LinkConectar& link,
                      std::stop_token parada) {
  a3::ClienteHttp cliente;
  cliente.limite = std::chrono::seconds(30);
  cliente.user_agent = "Tolvanesk-app/" + e.contexto.pacote.versao.texto() + " (conectar)";
  // An answer is a token and a user record; more is no session.
  cliente.corpo_maximo = 1u << 20;
  // A redirect answer is not followed, so the exchange stays with the address chosen below.
  cliente.redirecionamentos = 0;
  cliente.certificados_extra = certificados_confiados(e, e.hosts.site);
  cliente.parada = parada;
  std::expected<SessaoGuardada, a3::ErroDoServidor> r;
  if (auto api = a3::a3_api_base(e.hosts.origem_do_site)) {
    // Plain http is allowed only when the service's base address is itself http.
    cliente.http_na_maquina = api->starts_with("http://");
    r = trocar_codigo(cliente, *api, link, p.verificador);
  } else {
    r = std::unexpected(a3::ErroDoServidor{a3::ErroDoServidor::Tipo::Rede, api.error(), 0});
  }
  // After a stop request the result is discarded: no session is stored and no page is opened.
  if (parada.stop_requested()) return;
  std::string alvo = e.hosts.origem_do_site;
  if (r) {
    // The session is stored before the page is queued, so it is already there when the panel
    // loads.
    e.entrar.guardar(std::move(*r), sessao_path(e), unix_time_now());
    escrever_log("[tolvanesk] app conectado pelo navegador");
    alvo += "/app?origem=desktop";
  } else {
    escrever_log("[tolvanesk] a conexão do app falhou: " + r.error().mensagem());
    alvo += "/entrar?origem=desktop&conexao=falhou";
  }
  // The queue may outlive the state, and e is captured by reference. The vivo test therefore has
  // to come before anything that uses e.
  no_principal([&e, vivo, alvo] {
    if (vivo.expired()) return;
    if (auto ok = abrir_no_painel(e, alvo, false); !ok) escrever_log("[tolvanesk] não abriu no painel: " + ok.error());
    mostrar_janela(e);
  });
}

}  // namespace

std::string certificados_confiados(const Estado& e, std::optional<std::string_view> host) {
  std::string pem;
  for (const auto& [h, caminho] : e.ajustes.certificados) {
    if (host && h != *host) continue;
    std::ifstream in(caminho, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // The newline keeps two certificates apart when a file lacks a final one. A file that cannot
    // be read adds just that newline.
    pem += s.str() + "\n";
  }
  return pem;
}

std::optional<std::filesystem::path> sessao_path(const Estado& e) {
  const std::filesystem::path pasta = pasta_de_dados(e.contexto, e.ajustes);
  // Without a data folder there is no session file, and callers receive nullopt instead of a path
  // relative to the working directory.
  if (pasta.empty()) return std::nullopt;
  return pasta / "sessao.json";
}

std::expected<void, std::string> abrir_conectar_app(Estado& e, const std::optional<std::string>& provedor) {
  // Creates the pending request that the returning link must match; responder_conectar looks it up
  // by the link's estado.
  auto p = e.entrar.iniciar();
  if (!p) return std::unexpected(p.error());
  const std::string endereco = endereco_de_conectar(e.hosts.origem_do_site, *p, provedor);
  // Logs only the host and page, not the full address, which is built from the pending request.
  escrever_log("[tolvanesk] entrar pelo navegador: abrindo " + e.hosts.site + "/conectar-app");
  if (auto ok = abrir_com_o_sistema(e, endereco); !ok) return std::unexpected("o navegador não abriu: " + ok.error());
  return {};
}

void responder_conectar(Estado& e, const std::string& link) {
  auto u = Endereco::ler(link);
  std::optional<LinkConectar> l;
  if (u) l = ler_consulta_conectar(u->consulta.value_or(""));
  if (!l) {
    escrever_log("[tolvanesk] tolvanesk://conectar malformado, ignorado");
    return;
  }
  // The window comes forward for a well-formed link even when no pending request matches it.
  mostrar_janela(e);
  auto p = e.entrar.tomar(l->estado);
  if (!p) {
    escrever_log("[tolvanesk] tolvanesk://conectar sem pedido deste app, ignorado");
    return;
  }
  // Starting a thread throws std::system_error when the system has no resources for it; the login
  // then fails with a log line instead of ending the program.
  try {
    std::lock_guard t(e.trava_das_trocas);
    // jthread passes its own stop token as the argument. Destroying the vector stops and joins its
    // threads, which keeps the reference to e valid while they run.
    e.trocas.emplace_back([&e, vivo = std::weak_ptr<bool>(e.vivo), p = std::move(*p), l = std::move(*l)](
                              std::stop_token parada) { concluir_conexao(e, vivo, p, l, parada); });
  } catch (const std::system_error&) {
    escrever_log("[tolvanesk] a conexão do app falhou: sem como começar a troca");
  }
}

void cmd_app_entrar_pelo_navegador(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  std::optional<std::string> provedor;
  // A missing provider and a null one mean the same: none was chosen. Other types are an argument
  // error.
  if (a.contains("provedor") && !a["provedor"].is_null()) {
    if (!a["provedor"].is_string()) return responder_erro(c, erro_de_argumento(*c, "provedor"));
    provedor = a["provedor"].get<std::string>();
  }
  if (auto ok = abrir_conectar_app(*c->e, provedor); !ok) return responder_erro(c, recusa(ok.error()));
  // This answer says that the browser was opened, not that the login finished; the result comes
  // later through the link.
  responder_json(c, nullptr);
}

void cmd_app_sessao(const ChamadaP& c) {
  auto s = c->e->entrar.ler(sessao_path(*c->e), unix_time_now());
  // Having no session is an ordinary answer, null, and not an error.
  if (!s) return responder_json(c, nullptr);
  responder_json_texto(c, sessao_compacta(*s));
}

void cmd_leitor_autor(const ChamadaP& c) {
  // The system's names are passed along with the session, and a null pointer from GLib is replaced
  // by an empty text.
  responder_json(c, nome_do_autor(c->e->entrar.ler(sessao_path(*c->e), unix_time_now()),
                                  g_get_real_name() != nullptr ? g_get_real_name() : "",
                                  g_get_user_name() != nullptr ? g_get_user_name() : ""));
}

void cmd_app_sessao_guardar(const ChamadaP& c) {
  // The session must come as JSON text; a call with a raw body is refused before anything is
  // parsed.
  if (c->argumentos.corpo) return responder_erro(c, erro_de_argumento(*c, "sessao"));
  const auto& t = c->argumentos.texto;
  auto s = ler_argumento_sessao(std::string_view(reinterpret_cast<const char*>(t.data()), t.size()));
  if (!s) return responder_erro(c, erro_de_argumento(*c, "sessao"));
  c->e->entrar.guardar(std::move(*s), sessao_path(*c->e), unix_time_now());
  responder_json(c, nullptr);
}

}  // namespace tolvanesk::shell
