// The navigation policy of the webviews: each decision of the web engine,
// carried out; hand-offs to the system opener and downloads only when the
// user asked or the main frame of an admitted page did; media permissions.
#include "politica.hpp"

namespace tolvanesk::shell {

namespace {

// How many navigations of a webview keep their gesture.
constexpr std::size_t gestos_lembrados = 64;

// A null request or a null address becomes an empty string here, because building a std::string
// from a null pointer is undefined behaviour.
std::string uri_do_pedido(WebKitURIRequest* r) {
  const char* u = r != nullptr ? webkit_uri_request_get_uri(r) : nullptr;
  return u != nullptr ? u : "";
}

// This only writes the log line. The caller must still answer the engine's decision itself.
void recusar_entrega(const std::string& endereco) {
  escrever_log("[tolvanesk] não abriu sem um clique: " + destino_para_o_log(endereco));
}

// Permitir and Recusar have no side effect here, since aplicar_regra turns the tag into the
// engine's answer. The gesture check in pode_entregar matters only to AbrirFora; the other three
// openings go ahead without it.
void carregar_decisao(Estado& e, const Endereco& endereco, const DecisaoDeNavegacao& d, bool pode_entregar) {
  using T = DecisaoDeNavegacao::Tag;
  // The queued closures hold e by reference and may run after it is gone, so each one tests this
  // weak pointer before touching e.
  std::weak_ptr<bool> vivo = e.vivo;
  switch (d.tag) {
    case T::Permitir:
    case T::Recusar:
      return;
    case T::AbrirFora:
      if (pode_entregar) {
        abrir_no_sistema(e, endereco.texto());
      } else {
        recusar_entrega(endereco.texto());
      }
      return;
    case T::AbrirNoEditor:
      // The payload is copied into the closure because d belongs to the caller and may no longer
      // exist when the queued work runs.
      no_principal([&e, vivo, a = d.carga] {
        if (!vivo.expired()) abrir_no_editor(e, a);
      });
      return;
    case T::AbrirNoPainel:
      no_principal([&e, vivo, a = d.carga] {
        if (vivo.expired()) return;
        // By now the policy decision has been answered, so a failure has no caller to return to
        // and goes to the log.
        if (auto ok = abrir_no_painel(e, a, false); !ok) escrever_log("[tolvanesk] não abriu no painel: " + ok.error());
      });
      return;
    case T::EntrarPeloNavegador:
      no_principal([&e, vivo, provedor = d.carga] {
        if (vivo.expired()) return;
        if (auto ok = abrir_conectar_app(e, provedor); !ok) {
          escrever_log("[tolvanesk] não começou o entrar pelo navegador: " + ok.error());
        }
      });
      return;
  }
}

// The webview's rule for an address: true lets the navigation happen.
bool aplicar_regra(LigacaoDaWebview& l, const Endereco& endereco, bool pode_entregar) {
  // These two labels get a plain yes or no and hand nothing outside, so pode_entregar plays no
  // part for them. Past them, any label other than "painel" falls under the editor's rule.
  if (l.rotulo == "barra") return navegacao_barra(endereco);
  if (l.rotulo == "token-a3") return navegacao_do_token(endereco);
  const DecisaoDeNavegacao d =
      l.rotulo == "painel" ? decidir_painel(endereco, l.e->hosts) : decidir_editor(endereco, l.e->hosts);
  carregar_decisao(*l.e, endereco, d, pode_entregar);
  // An address opened elsewhere also gives false: with AbrirFora, for example, the opener may
  // receive it while the webview stays on its page.
  return d.tag == DecisaoDeNavegacao::Tag::Permitir;
}

// The address is noted before the engine is told to download, so that download_permitido finds it
// when it is asked about that download.
void baixar(LigacaoDaWebview& l, WebKitPolicyDecision* decisao, const std::string& endereco) {
  l.downloads_aceitos.insert(endereco);
  webkit_policy_decision_download(decisao);
}

// TRUE means the decision was answered here, now or through a helper; FALSE leaves it to the
// engine's default handling.
gboolean ao_decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo, gpointer dados) {
  auto& l = *static_cast<LigacaoDaWebview*>(dados);
  switch (tipo) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Frames are asked too, without saying which: only schemes other than
      // http(s) are decided here, and handed outside only on a gesture;
      // http(s) waits for the response, where the main frame is known.
      WebKitNavigationAction* acao =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
      const std::string uri = uri_do_pedido(webkit_navigation_action_get_request(acao));
      const bool gesto = webkit_navigation_action_is_user_gesture(acao);
      // This comes before any early return, because the response branch and download_permitido
      // later look the gesture up by this same address.
      l.lembrar_gesto(uri, gesto);
      auto endereco = Endereco::ler(uri);
      if (!endereco) {
        webkit_policy_decision_ignore(decisao);
        return TRUE;
      }
      // The panel's sign-in with a provider is taken here, redirects
      // included: by the response a redirect has left the site.
      if (l.rotulo == "painel") {
        const DecisaoDeNavegacao d = decidir_painel(*endereco, l.e->hosts);
        if (d.tag == DecisaoDeNavegacao::Tag::EntrarPeloNavegador) {
          // Passing false loses nothing, since this tag does not consult pode_entregar. Other tags
          // fall through to the steps below.
          carregar_decisao(*l.e, *endereco, d, false);
          webkit_policy_decision_ignore(decisao);
          return TRUE;
        }
      }
      // Using the decision here only lets the request start; the rule for the address is applied
      // when its response arrives.
      if (!decidir_no_inicio(*endereco)) {
        webkit_policy_decision_use(decisao);
        return TRUE;
      }
      if (aplicar_regra(l, *endereco, entrega_permitida(gesto, false, l.pagina, l.e->hosts))) {
        webkit_policy_decision_use(decisao);
      } else {
        webkit_policy_decision_ignore(decisao);
      }
      return TRUE;
    }
    // The decision is ignored on every path, so no new window comes from it. The most that can
    // happen is that the address goes to the system opener.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      WebKitNavigationAction* acao =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
      const std::string uri = uri_do_pedido(webkit_navigation_action_get_request(acao));
      if (auto endereco = Endereco::ler(uri); endereco && nova_janela_abre(*endereco)) {
        if (entrega_permitida(webkit_navigation_action_is_user_gesture(acao), false, l.pagina, l.e->hosts)) {
          abrir_no_sistema(*l.e, endereco->texto());
        } else {
          recusar_entrega(endereco->texto());
        }
      }
      webkit_policy_decision_ignore(decisao);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* r = WEBKIT_RESPONSE_POLICY_DECISION(decisao);
      const bool suportado = webkit_response_policy_decision_is_mime_type_supported(r);
      const bool principal = webkit_response_policy_decision_is_main_frame_main_resource(r);
      const std::string uri = uri_do_pedido(webkit_response_policy_decision_get_request(r));
      // An address with no remembered navigation counts as having no gesture, which leaves the
      // main frame and the current page to decide.
      const bool pode_entregar = entrega_permitida(l.teve_gesto(uri), principal, l.pagina, l.e->hosts);
      if (!principal) {
        // A subframe whose content the engine can show keeps the default handling; only content it
        // cannot show becomes a download or a refusal.
        if (suportado) return FALSE;
        if (pode_entregar) {
          baixar(l, decisao, uri);
        } else {
          recusar_entrega(uri);
          webkit_policy_decision_ignore(decisao);
        }
        return TRUE;
      }
      auto endereco = Endereco::ler(uri);
      if (!endereco) {
        webkit_policy_decision_ignore(decisao);
        return TRUE;
      }
      // Redirects are judged here, at their final address.
      if (endereco->http_ou_https() && !aplicar_regra(l, *endereco, pode_entregar)) {
        webkit_policy_decision_ignore(decisao);
        return TRUE;
      }
      if (suportado) {
        webkit_policy_decision_use(decisao);
      } else if (pode_entregar) {
        baixar(l, decisao, uri);
      } else {
        recusar_entrega(uri);
        webkit_policy_decision_ignore(decisao);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

gboolean ao_pedir_permissao(WebKitWebView* w, WebKitPermissionRequest* pedido, gpointer dados) {
  Estado& e = *static_cast<LigacaoDaWebview*>(dados)->e;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(pedido)) {
    auto* m = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(pedido);
    // Audio is tested first, so a request for microphone and camera together is denied whole, even
    // on a page of the site.
    if (webkit_user_media_permission_is_for_audio_device(m)) {
      webkit_permission_request_deny(pedido);
      return TRUE;
    }
    if (webkit_user_media_permission_is_for_video_device(m)) {
      const char* atual = webkit_web_view_get_uri(w);
      auto endereco = Endereco::ler(atual != nullptr ? atual : "");
      if (endereco && eh_do_site(*endereco, e.hosts)) {
        webkit_permission_request_allow(pedido);
        return TRUE;
      }
    }
  }
  // What was not settled above goes to the engine's default, which denies the request.
  return FALSE;
}

void ao_carregar(WebKitWebView* w, WebKitLoadEvent ev, gpointer dados) {
  // Before the commit the view may already report the address of a load still pending, and pagina
  // would then name a page that is not showing.
  if (ev != WEBKIT_LOAD_COMMITTED) return;
  const char* u = webkit_web_view_get_uri(w);
  static_cast<LigacaoDaWebview*>(dados)->pagina = u != nullptr ? u : "";
}

}  // namespace

bool LigacaoDaWebview::teve_gesto(std::string_view endereco) const {
  // The search runs from newest to oldest, so a later navigation overrides an earlier one: after
  // (A, true), (B, false), (A, false), asking for A gives false.
  for (auto it = gestos.rbegin(); it != gestos.rend(); ++it) {
    if (it->first == endereco) return it->second;
  }
  return false;
}

void LigacaoDaWebview::lembrar_gesto(std::string endereco, bool gesto) {
  gestos.emplace_back(std::move(endereco), gesto);
  // The 65th entry pushes out the oldest, and a gesture dropped this way reads as false
  // afterwards.
  if (gestos.size() > gestos_lembrados) gestos.pop_front();
}

// The handlers keep ligacao as a bare pointer and do not free it, so it must outlive the webview's
// signals.
void ligar_politica(WebKitWebView* w, LigacaoDaWebview* ligacao) {
  g_signal_connect(w, "decide-policy", G_CALLBACK(ao_decidir), ligacao);
  g_signal_connect(w, "permission-request", G_CALLBACK(ao_pedir_permissao), ligacao);
  g_signal_connect(w, "load-changed", G_CALLBACK(ao_carregar), ligacao);
}

bool download_permitido(WebKitDownload* d) {
  WebKitWebView* w = webkit_download_get_web_view(d);
  auto* l = w != nullptr ? static_cast<LigacaoDaWebview*>(g_object_get_data(G_OBJECT(w), "tolvanesk-ligacao")) : nullptr;
  if (l == nullptr) return false;
  const std::string uri = uri_do_pedido(webkit_download_get_request(d));
  if (auto it = l->downloads_aceitos.find(uri); it != l->downloads_aceitos.end()) {
    // An acceptance is spent by one download; another for the same address needs a new acceptance
    // or a remembered gesture.
    l->downloads_aceitos.erase(it);
    return true;
  }
  if (l->teve_gesto(uri)) return true;
  recusar_entrega(uri);
  return false;
}

std::expected<void, std::string> abrir_com_o_sistema(Estado& e, const std::string& endereco) {
  // An opener set in the settings replaces the desktop's launcher entirely, and its result is
  // returned as it is.
  if (e.ajustes.abridor) return e.ajustes.abridor(endereco);
  GError* erro = nullptr;
  if (!g_app_info_launch_default_for_uri(endereco.c_str(), nullptr, &erro)) {
    // The message is copied before the GError that owns it is freed.
    std::string m = erro != nullptr ? erro->message : "não abriu";
    if (erro != nullptr) g_error_free(erro);
    return std::unexpected(m);
  }
  return {};
}

// An empty optional means the command may run. A panel with no webview or no binding is refused,
// because there is no gate to ask.
std::optional<std::string> recusa_sem_gesto(Estado& e, std::string_view rotulo) {
  if (rotulo != "painel") return std::nullopt;
  WebKitWebView* w = webview(e, rotulo);
  auto* l = w != nullptr ? static_cast<LigacaoDaWebview*>(g_object_get_data(G_OBJECT(w), "tolvanesk-ligacao")) : nullptr;
  if (l == nullptr) return std::string("Ação precisa de um clique na página");
  const PortaoDeGestos::Resposta r = l->portao.pedir(PortaoDeGestos::Relogio::now());
  if (r == PortaoDeGestos::Resposta::Permitido) return std::nullopt;
  return texto_da_recusa(r);
}

void abrir_no_sistema(Estado& e, const std::string& endereco) {
  auto u = Endereco::ler(endereco);
  // The scheme check lives here and not in abrir_com_o_sistema, so a direct call to that function
  // skips it. An address that fails it is dropped without a log line.
  if (!u || !abrir_fora_permitido(*u)) return;
  // The log keeps where an address goes, not what it carries.
  const std::string onde = destino_para_o_log(endereco);
  escrever_log("[tolvanesk] abrindo no sistema: " + onde);
  if (auto ok = abrir_com_o_sistema(e, endereco_limpo_para_fora(*u)); !ok) {
    escrever_log("[tolvanesk] não abriu " + onde + " no sistema: " + ok.error());
  }
}

}  // namespace tolvanesk::shell
