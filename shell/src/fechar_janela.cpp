// Closing the window while the editor holds unsaved changes. The shell asks
// the editor's page whether it holds a PDF with unsaved changes (the page
// keeps that answer in `window.__TOLVANESK_NAO_SALVO__`); when it does, the
// person is asked in the program's language before the changes go. A page
// with nothing unsaved may still run an edit of its document, or a save
// (`window.__TOLVANESK_EM_ANDAMENTO__`): closing then asks too, in words of
// its own, whether to close anyway. The
// page's own unload handler is not the road here: the engine shows that
// question only after a gesture, and not again after a cancelled one, so a
// second close would drop the changes unasked. Leaving the page by a
// navigation still goes through that handler, answered by the same dialog.
#include "interno.hpp"

#include <optional>
#include <string_view>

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

// The program's own question: a modal dialog over the window, cancel first;
// for unsaved changes save is the default, for an edit that runs waiting is.
void perguntar_na_janela(Estado& e, PerguntaAoSair pergunta, std::function<void(RespostaAoSair)> responder) {
  const bool nao_salvo = pergunta == PerguntaAoSair::NaoSalvo;
  GtkWidget* d = gtk_message_dialog_new(e.janela != nullptr ? GTK_WINDOW(e.janela) : nullptr,
                                        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
                                        nao_salvo ? "Há mudanças não salvas neste PDF."
                                                  : "Uma mudança neste PDF ainda está sendo feita.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(d), "%s",
      nao_salvo ? "Salve o PDF para guardá-las; se descartar, elas se perdem."
                : "Espere que ela termine para guardá-la; se fechar agora, ela se perde.");
  gtk_window_set_title(GTK_WINDOW(d), "Tolvanesk");
  if (nao_salvo) {
    gtk_dialog_add_button(GTK_DIALOG(d), "Cancelar", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), "Descartar as mudanças", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(d), "Salvar", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(d), "Fechar mesmo assim", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(d), "Esperar", GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
  }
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
void perguntar(Estado& e, PerguntaAoSair pergunta, std::function<void(RespostaAoSair)> responder) {
  if (e.ajustes.confirmar_saida) {
    e.ajustes.confirmar_saida(pergunta, std::move(responder));
  } else {
    perguntar_na_janela(e, pergunta, std::move(responder));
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
  perguntar(e, PerguntaAoSair::NaoSalvo, [&e, decidir](RespostaAoSair r) {
    if (r == RespostaAoSair::Salvar) return salvar_na_pagina(e, decidir);
    decidir(r == RespostaAoSair::Descartar);
  });
  return TRUE;
}

// The page's answer to "what would closing drop?", for the close that asked
// it: nothing, unsaved changes, or an edit that runs.
void ao_responder_a_pagina(Estado& e, std::optional<PerguntaAoSair> pergunta) {
  if (!e.fechamento.pedido || e.fechamento.perguntando) return;
  parar_espera(e);
  if (!pergunta) {
    fechar_agora(e);
    return;
  }
  e.fechamento.perguntando = true;
  perguntar(e, *pergunta, [&e, vivo = e.vivo, pergunta = *pergunta](RespostaAoSair r) {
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
    // Nothing is saved yet while the edit runs: the window waits for it.
    if (pergunta == PerguntaAoSair::EmAndamento) return seguir(false);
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
  static constexpr char corpo[] =
      "return window.__TOLVANESK_NAO_SALVO__ === true ? 'nao-salvo'"
      " : window.__TOLVANESK_EM_ANDAMENTO__ === true ? 'em-andamento' : '';";
  webkit_web_view_call_async_javascript_function(
      editor, corpo, -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* fonte, GAsyncResult* resultado, gpointer dados) {
        const std::unique_ptr<PerguntaAPagina> p(static_cast<PerguntaAPagina*>(dados));
        GError* erro = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(fonte), resultado, &erro);
        // A page that cannot answer (gone, or between two loads) holds no document.
        std::optional<PerguntaAoSair> pergunta;
        if (v != nullptr && jsc_value_is_string(v)) {
          char* texto = jsc_value_to_string(v);
          const std::string_view t = texto != nullptr ? texto : "";
          if (t == "nao-salvo") pergunta = PerguntaAoSair::NaoSalvo;
          if (t == "em-andamento") pergunta = PerguntaAoSair::EmAndamento;
          g_free(texto);
        }
        if (v != nullptr) g_object_unref(v);
        if (erro != nullptr) g_error_free(erro);
        if (*p->vivo) ao_responder_a_pagina(*p->estado, pergunta);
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
