// Closing the window while the editor holds unsaved changes. The shell asks
// the editor's page whether it holds a PDF with unsaved changes (the page
// keeps that answer in `window.__TOLVANESK_NAO_SALVO__`); when it does, the
// person is asked in the program's language before the changes go. The
// page's own unload handler is not the road here: the engine shows that
// question only after a gesture, and not again after a cancelled one, so a
// second close would drop the changes unasked. Leaving the page by a
// navigation still goes through that handler, answered by the same dialog.
#include "interno.hpp"

namespace tolvanesk::shell {

namespace {

// A page that never answers (its process hung or gone) does not keep the
// window open. A page whose process still answers is only slow (a loaded
// machine, a large document being written): it gets more time, up to a
// bound, since letting the window go would drop its unsaved changes.
constexpr guint espera_pela_pagina_ms = 3000;
constexpr int esperas_de_pagina_viva = 10;

void parar_espera(Estado& e) {
  if (e.fechamento.espera != 0) {
    g_source_remove(e.fechamento.espera);
    e.fechamento.espera = 0;
  }
}

void fechar_agora(Estado& e) {
  parar_espera(e);
  e.fechamento.pedido = false;
  e.fechamento.liberado = true;
  if (e.janela != nullptr) gtk_window_close(GTK_WINDOW(e.janela));
}

// The program's own question: a modal dialog over the window, cancel first,
// save the default.
void perguntar_na_janela(Estado& e, std::function<void(RespostaAoSair)> responder) {
  GtkWidget* d = gtk_message_dialog_new(e.janela != nullptr ? GTK_WINDOW(e.janela) : nullptr,
                                        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                        "Há mudanças não salvas neste PDF.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s",
                                           "Salve o PDF para guardá-las; se descartar, elas se perdem.");
  gtk_window_set_title(GTK_WINDOW(d), "Tolvanesk");
  gtk_dialog_add_button(GTK_DIALOG(d), "Cancelar", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(d), "Descartar as mudanças", GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(d), "Salvar", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  using Responder = std::function<void(RespostaAoSair)>;
  auto* r = new Responder(std::move(responder));
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkDialog* dialogo, gint resposta, gpointer dados) {
        auto& f = *static_cast<Responder*>(dados);
        auto copia = std::move(f);
        f = nullptr;
        gtk_widget_destroy(GTK_WIDGET(dialogo));
        if (!copia) return;
        copia(resposta == GTK_RESPONSE_ACCEPT   ? RespostaAoSair::Salvar
              : resposta == GTK_RESPONSE_REJECT ? RespostaAoSair::Descartar
                                                : RespostaAoSair::Ficar);
      }),
      r, +[](gpointer dados, GClosure*) { delete static_cast<Responder*>(dados); },
      static_cast<GConnectFlags>(0));
  gtk_widget_show_all(d);
}

// The person's answer: through the tests' seam, or the program's dialog.
void perguntar(Estado& e, std::function<void(RespostaAoSair)> responder) {
  if (e.ajustes.confirmar_saida) {
    e.ajustes.confirmar_saida(std::move(responder));
  } else {
    perguntar_na_janela(e, std::move(responder));
  }
}

struct SalvamentoNaPagina {
  std::function<void(bool)> responder;
  std::shared_ptr<bool> vivo;
};

// Has the editor's page save its document as its Save does (a new document
// asks where); answers whether it was saved. A page that cannot answer saved
// nothing.
void salvar_na_pagina(Estado& e, std::function<void(bool)> responder) {
  WebKitWebView* editor = webview(e, "editor");
  if (editor == nullptr) return responder(false);
  static constexpr char corpo[] =
      "const f = window.__TOLVANESK_SALVAR__; return typeof f === 'function' ? (await f()) === true : false;";
  webkit_web_view_call_async_javascript_function(
      editor, corpo, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* fonte, GAsyncResult* resultado, gpointer dados) {
        const std::unique_ptr<SalvamentoNaPagina> s(static_cast<SalvamentoNaPagina*>(dados));
        GError* erro = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(fonte), resultado, &erro);
        const bool salvo = v != nullptr && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (v != nullptr) g_object_unref(v);
        if (erro != nullptr) g_error_free(erro);
        if (*s->vivo) s->responder(salvo);
      },
      new SalvamentoNaPagina{std::move(responder), e.vivo});
}

// A page's unload handler held a navigation away from it.
gboolean ao_dialogo_do_script(WebKitWebView*, WebKitScriptDialog* dialogo, gpointer dados) {
  if (webkit_script_dialog_get_dialog_type(dialogo) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
  auto& e = *static_cast<Estado*>(dados);
  webkit_script_dialog_ref(dialogo);
  const auto decidir = [dialogo](bool sair) {
    webkit_script_dialog_confirm_set_confirmed(dialogo, sair ? TRUE : FALSE);
    webkit_script_dialog_close(dialogo);
    webkit_script_dialog_unref(dialogo);
  };
  perguntar(e, [&e, decidir](RespostaAoSair r) {
    if (r == RespostaAoSair::Salvar) return salvar_na_pagina(e, decidir);
    decidir(r == RespostaAoSair::Descartar);
  });
  return TRUE;
}

// The page's answer to "unsaved changes?", for the close that asked it.
void ao_responder_a_pagina(Estado& e, bool nao_salvo) {
  if (!e.fechamento.pedido || e.fechamento.perguntando) return;
  parar_espera(e);
  if (!nao_salvo) {
    fechar_agora(e);
    return;
  }
  e.fechamento.perguntando = true;
  perguntar(e, [&e, vivo = e.vivo](RespostaAoSair r) {
    if (!*vivo) return;
    const auto seguir = [&e](bool sair) {
      e.fechamento.perguntando = false;
      if (sair) {
        fechar_agora(e);
      } else {
        // The window stays; a later close asks again.
        e.fechamento.pedido = false;
      }
    };
    if (r != RespostaAoSair::Salvar) return seguir(r == RespostaAoSair::Descartar);
    // Closes once the page saved; a save cancelled or refused keeps it open.
    salvar_na_pagina(e, [vivo, seguir](bool salvo) {
      if (*vivo) seguir(salvo);
    });
  });
}

struct PerguntaAPagina {
  Estado* estado;
  std::shared_ptr<bool> vivo;
};

void perguntar_a_pagina(Estado& e, WebKitWebView* editor) {
  static constexpr char corpo[] = "return window.__TOLVANESK_NAO_SALVO__ === true;";
  webkit_web_view_call_async_javascript_function(
      editor, corpo, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* fonte, GAsyncResult* resultado, gpointer dados) {
        const std::unique_ptr<PerguntaAPagina> p(static_cast<PerguntaAPagina*>(dados));
        GError* erro = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(fonte), resultado, &erro);
        // A page that cannot answer (gone, or between two loads) holds no document.
        const bool nao_salvo = v != nullptr && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (v != nullptr) g_object_unref(v);
        if (erro != nullptr) g_error_free(erro);
        if (*p->vivo) ao_responder_a_pagina(*p->estado, nao_salvo);
      },
      new PerguntaAPagina{&e, e.vivo});
}

}  // namespace

void ligar_saida_do_editor(Estado& e, WebKitWebView* editor) {
  g_signal_connect(editor, "script-dialog", G_CALLBACK(ao_dialogo_do_script), &e);
}

bool segurar_fechamento(Estado& e) {
  if (e.fechamento.liberado) return false;
  WebKitWebView* editor = webview(e, "editor");
  if (editor == nullptr) return false;
  // A second close while the page is asked or the question is shown waits
  // for that answer.
  if (e.fechamento.pedido) return true;
  e.fechamento.pedido = true;
  e.fechamento.esperas = 0;
  parar_espera(e);
  e.fechamento.espera = g_timeout_add(
      espera_pela_pagina_ms,
      +[](gpointer dados) -> gboolean {
        auto& est = *static_cast<Estado*>(dados);
        if (!est.fechamento.pedido || est.fechamento.perguntando) {
          est.fechamento.espera = 0;
          return G_SOURCE_REMOVE;
        }
        WebKitWebView* pagina = webview(est, "editor");
        if (pagina != nullptr && webkit_web_view_get_is_web_process_responsive(pagina) &&
            ++est.fechamento.esperas < esperas_de_pagina_viva) {
          return G_SOURCE_CONTINUE;
        }
        est.fechamento.espera = 0;
        fechar_agora(est);
        return G_SOURCE_REMOVE;
      },
      &e);
  perguntar_a_pagina(e, editor);
  return true;
}

}  // namespace tolvanesk::shell
