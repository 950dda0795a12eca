// A3 signing in the shell: the token window, the deep link's request and
// the pages' A3 commands, over the A3 library's record and run.
#include "comandos.hpp"
#include "webviews.hpp"

#include "tolvanesk-shell/links.hpp"
#include "tolvanesk-shell/navegacao.hpp"

#include "a3/comandos.hpp"
#include "a3/fluxo.hpp"
#include "a3/http.hpp"

#include <openssl/crypto.h>

#include <atomic>
#include <cstdlib>

namespace tolvanesk::shell {

namespace {

// The token window: a dialog of its own with one webview on the local page.
// Every GTK call is made on the main thread; the flags are read from any.
class JanelaGtk final : public a3::JanelaDoToken, public std::enable_shared_from_this<JanelaGtk> {
 public:
  // Keeps a weak hold on the shell's life mark next to the plain pointer: work queued for the main
  // thread may run after the shell is gone, and must check the mark before it touches `e_`.
  JanelaGtk(Estado& e, std::shared_ptr<a3::A3> a3) : e_(&e), vivo_(e.vivo), a3_(std::move(a3)) {}

  // Success here means only that the work was queued. `existe()` turns true later, once the window
  // has really been built.
  std::expected<void, std::string> mostrar_ou_criar() override {
    // Building happens on the main thread; a failure is logged there.
    no_principal([self = shared_from_this()] { self->mostrar_no_principal(); });
    return {};
  }
  void fechar() override {
    no_principal([self = shared_from_this()] {
      if (self->vivo_.expired() || self->janela_ == nullptr) return;
      // Nothing is reset here: destroying the widget runs the "destroy" handler connected below,
      // the one place that clears `janela_` and `existe_` and tells the A3 record. Closing by the
      // user takes the same path.
      gtk_widget_destroy(self->janela_);
    });
  }
  bool existe() override { return existe_.load(); }

 private:
  void mostrar_no_principal() {
    if (vivo_.expired()) return;
    // A second request brings the open window forward, so there is at most one token window for
    // each object.
    if (janela_ != nullptr) {
      gtk_widget_show(janela_);
      gtk_window_present(GTK_WINDOW(janela_));
      return;
    }
    Estado& e = *e_;
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (w == nullptr) {
      escrever_log("[tolvanesk] a janela do token não abriu: gtk_window_new falhou");
      return;
    }
    WebKitWebView* v = criar_webview(e, "token-a3");
    if (v == nullptr) {
      // The "destroy" handler is not connected yet, so dropping the empty window does not report a
      // closed token window.
      gtk_widget_destroy(w);
      escrever_log("[tolvanesk] a janela do token não abriu: o webview não foi criado");
      return;
    }
    GtkWindow* j = GTK_WINDOW(w);
    if (e.app != nullptr) gtk_window_set_application(j, e.app);
    gtk_widget_set_name(w, "token-a3");
    gtk_window_set_title(j, "Tolvanesk · assinar com o token");
    gtk_window_set_default_size(j, 460, 500);
    // A window that cannot be resized takes its size from what its content asks for, not from the
    // default size, so the webview asks for the same 460 by 500.
    gtk_widget_set_size_request(GTK_WIDGET(v), 460, 500);
    gtk_window_set_resizable(j, FALSE);
    gtk_window_set_type_hint(j, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_keep_above(j, TRUE);
    gtk_window_set_position(j, GTK_WIN_POS_CENTER);
    gtk_window_set_focus_on_map(j, TRUE);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window#token-a3 { background-color: #F1F3F6; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context holds its own reference to the provider by now.
    g_object_unref(css);
    // The same colour as in the CSS above, as fractions: F1, F3 and F6 in hexadecimal are 241, 243
    // and 246. Window and webview must change together, or one shows through while the page loads.
    const GdkRGBA fundo{241.0 / 255.0, 243.0 / 255.0, 246.0 / 255.0, 1.0};
    webkit_web_view_set_background_color(v, &fundo);
    apos_criar_webview(e, v, "token-a3");
    gtk_container_add(GTK_CONTAINER(w), GTK_WIDGET(v));
    // The signal owns a shared pointer on the heap, so the object outlives every other holder
    // while the window is open. GTK calls the second lambda when the handler is disconnected, and
    // that frees the pointer.
    auto* dono = new std::shared_ptr<JanelaGtk>(shared_from_this());
    g_signal_connect_data(
        w, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
          auto& self = *static_cast<std::shared_ptr<JanelaGtk>*>(p);
          self->janela_ = nullptr;
          self->existe_ = false;
          a3::janela_fechada(*self->a3_);
        }),
        dono, +[](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<JanelaGtk>*>(p); }, GConnectFlags{});
    janela_ = w;
    existe_ = true;
    webkit_web_view_load_uri(v, endereco_local("/janela-do-token").c_str());
    gtk_widget_show_all(w);
    gtk_window_present(j);
  }

  // Valid only while `vivo_` has not expired.
  Estado* e_;
  std::weak_ptr<bool> vivo_;
  std::shared_ptr<a3::A3> a3_;
  // Touched on the main thread only, hence no lock. Other threads learn about the window from the
  // atomic flag below.
  GtkWidget* janela_ = nullptr;
  std::atomic<bool> existe_{false};
};

a3::OpcoesDoEstado opcoes_do_estado(const Estado& e) {
  a3::OpcoesDoEstado o;
  const std::filesystem::path raiz = e.ajustes.raiz_dos_modulos;
  // Captures the root by value, so it can run on a pool thread without reaching into `Estado`. The
  // environment variable is read at each call, not when the options are made.
  o.bibliotecas = [raiz] {
    const char* apontadas = std::getenv("TOLVANESK_PKCS11");
    return a3::bibliotecas_candidatas(apontadas != nullptr ? std::optional<std::string_view>(apontadas) : std::nullopt,
                                      raiz);
  };
  o.varredura.pasta_usb = e.ajustes.pasta_usb;
  return o;
}

}  // namespace

void cmd_a3_janela_estado(const ChamadaP& c) {
  responder_json_texto(c, a3::a3_janela_estado(*c->e->a3).dump());
}

void cmd_a3_janela_pin(const ChamadaP& c) {
  // The body was taken by `a3_janela_pin_do_corpo`; an arrival without one
  // is the argument error.
  responder_erro(c, erro_de_argumento(*c, "pin"));
}

void cmd_a3_janela_cancelar(const ChamadaP& c) {
  // The task holds shared pointers to the record and the window, so both last until it ends even
  // if the shell goes away first; only the answer depends on `vivo`.
  std::weak_ptr<bool> vivo = c->e->vivo;
  auto a3 = c->e->a3;
  auto janela = c->e->janela_a3;
  // The call moves to the main thread: released on the pool, it would
  // finish WebKit's request off the main thread.
  const bool aceita = c->e->leitura->submit([c = ChamadaP(c), vivo, a3, janela]() mutable {
    a3::a3_janela_cancelar(*a3, janela.get());
    no_principal([c = std::move(c), vivo] {
      if (vivo.expired()) return;
      responder_json(c, nullptr);
    });
  });
  // The task was given a copy of the pointer, so `c` is still good for answering when the pool
  // refuses it.
  if (!aceita) responder_erro(c, recusa("a tarefa foi cancelada"));
}

void cmd_a3_estado(const ChamadaP& c) {
  auto a3 = c->e->a3;
  // Built here on the main thread and copied into the task, which then needs nothing from
  // `Estado`.
  auto opcoes = opcoes_do_estado(*c->e);
  no_bloqueio_e_depois<a3::EstadoDoToken>(
      c, [a3, opcoes] { return a3::a3_estado(*a3, opcoes); },
      [c](a3::EstadoDoToken t) { responder_json_texto(c, a3::token_em_json(t).dump()); });
}

void cmd_a3_atender(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  // `contains` is false on a JSON value that is not an object, so a call without arguments ends
  // here too.
  if (!a.contains("link") || !a["link"].is_string()) return responder_erro(c, erro_de_argumento(*c, "link"));
  const std::string link = a["link"].get<std::string>();
  // `a3_link` returns nothing and at most logs a bad link, so the link is checked first; otherwise
  // the page would get a success for a request that never started.
  if (ler_link_a3(link).tipo != LeituraDoLinkA3::Tipo::Pedido) return responder_erro(c, recusa("Pedido inválido"));
  a3_link(*c->e, link);
  responder_json(c, nullptr);
}

// The window copies `e.a3` when it is made, so the record must be in place before this is called.
std::shared_ptr<a3::JanelaDoToken> criar_janela_a3(Estado& e) { return std::make_shared<JanelaGtk>(e, e.a3); }

std::shared_ptr<const a3::ContextoDoA3> criar_contexto_a3(Estado& e) {
  auto c = std::make_shared<a3::ContextoDoA3>();
  c->a3 = e.a3;
  c->janela = e.janela_a3;
  c->relogio = e.ajustes.relogio_do_a3 ? e.ajustes.relogio_do_a3 : a3::relogio_do_sistema();
  c->versao = e.contexto.pacote.versao.texto();
  if (auto base = a3::a3_api_base(e.hosts.origem_do_site)) {
    c->endereco_da_api = *base;
  } else {
    // A site origin that gives no API base is only logged; the context is still returned, with its
    // address left unset.
    escrever_log("[tolvanesk] " + base.error());
  }
  c->cliente.certificados_extra = certificados_confiados(e, e.hosts.site);
  // Both tokens come from one stop source, so a single stop request reaches the HTTP client and
  // the run alike.
  c->cliente.parada = e.parada_do_a3.get_token();
  c->parada = e.parada_do_a3.get_token();
  const auto o = opcoes_do_estado(e);
  c->bibliotecas = o.bibliotecas;
  c->varredura = o.varredura;
  c->registrar = [](const std::string& l) { escrever_log(l); };
  return c;
}

void a3_link(Estado& e, const std::string& texto) {
  auto l = ler_link_a3(texto);
  switch (l.tipo) {
    case LeituraDoLinkA3::Tipo::NaoE:
      return;
    case LeituraDoLinkA3::Tipo::Malformado:
      // The link's text is kept out of the log.
      escrever_log("[tolvanesk] tolvanesk:// malformado, ignorado");
      return;
    case LeituraDoLinkA3::Tipo::Pedido:
      break;
  }
  a3::iniciar_pedido(criar_contexto_a3(e), std::move(l.link));
}

void a3_janela_pin_do_corpo(const ChamadaP& c, Corpo corpo) {
  // Within the JSON cap a body is always in memory, where it can be wiped.
  std::vector<std::uint8_t> texto = corpo.bytes.tomar_vetor();
  // A view over the vector's own storage, not a copy, so wiping through it clears the bytes of the
  // body themselves.
  std::span<char> bytes(reinterpret_cast<char*>(texto.data()), texto.size());
  std::optional<a3::CorpoDoPin> pin;
  if (corpo_json(c->cabecalhos) && !corpo.passou) {
    pin = a3::pin_do_corpo(bytes);
  } else {
    // A body of another type or past its cap is never parsed, but it may still hold a PIN.
    // `OPENSSL_cleanse` is used because a plain `memset` before the memory is freed may be
    // optimised away.
    OPENSSL_cleanse(bytes.data(), bytes.size());
  }
  if (!pin) return responder_erro(c, erro_de_argumento(*c, "pin"));
  // The PIN counts only for the request it names (pedidoDoPin).
  if (auto r = a3::a3_janela_pin(*c->e->a3, std::move(pin->pin), pin->pedido); !r)
    return responder_erro(c, recusa(r.error()));
  responder_json(c, nullptr);
}

}  // namespace tolvanesk::shell
