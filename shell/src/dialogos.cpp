// The file dialogs: opened from the main loop, answered there. The native
// one is GtkFileChooserNative, shown without a nested loop: the command goes
// on from its response signal, and no pool thread waits for the person.
#include "dialogos.hpp"

#include "comandos.hpp"

#include <utility>

namespace tolvanesk::shell {

namespace {

GtkFileChooserAction acao(PedidoDeDialogo::Tipo t) {
  switch (t) {
    case PedidoDeDialogo::Tipo::Abrir: return GTK_FILE_CHOOSER_ACTION_OPEN;
    case PedidoDeDialogo::Tipo::Salvar: return GTK_FILE_CHOOSER_ACTION_SAVE;
    case PedidoDeDialogo::Tipo::Pasta: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Three outcomes: no value when the person gave up or nothing was chosen, a path when a file was
// accepted, and an error when the choice has no local path.
RespostaDoDialogo resposta_de(GtkNativeDialog* d, gint resposta) {
  if (resposta != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GFile* f = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d));
  if (f == nullptr) return std::nullopt;
  gchar* caminho = g_file_get_path(f);
  // The chooser hands over a reference of its own and the path is a separate string, so the file
  // is released before the path is tested and no return leaks it.
  g_object_unref(f);
  if (caminho == nullptr) return std::unexpected(std::string("o arquivo escolhido não é um caminho deste computador"));
  std::filesystem::path p(caminho);
  g_free(caminho);
  return p;
}

// Shows the native dialog; its response signal answers.
void dialogo_nativo(GtkWidget* janela, const PedidoDeDialogo& pedido, AoResponderDialogo responder) {
  // Creation gives a reference that this code owns. It must outlive this function, since the
  // answer comes later, and is dropped in the response handler.
  GtkFileChooserNative* d = gtk_file_chooser_native_new(
      pedido.titulo.c_str(), janela != nullptr ? GTK_WINDOW(janela) : nullptr, acao(pedido.tipo), nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (pedido.tipo == PedidoDeDialogo::Tipo::Salvar) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_current_name(fc, pedido.nome_sugerido.c_str());
  }
  if (!pedido.pasta_inicial.empty())
    gtk_file_chooser_set_current_folder(fc, pedido.pasta_inicial.c_str());
  if (pedido.filtro) {
    GtkFileFilter* filtro = gtk_file_filter_new();
    gtk_file_filter_set_name(filtro, pedido.filtro->rotulo.c_str());
    // An extension is listed without its dot: "pdf" becomes the pattern "*.pdf".
    for (const std::string& ext : pedido.filtro->extensoes) gtk_file_filter_add_pattern(filtro, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filtro);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  // The callback lives on the heap because the signal fires after this function returns. The
  // connection owns it and deletes it when the handler goes away.
  auto* caixa = new AoResponderDialogo(std::move(responder));
  g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, gint resposta, gpointer p) {
                          auto& r = *static_cast<AoResponderDialogo*>(p);
                          // The callback is taken out of its box before it runs, so a repeated
                          // response finds it empty and does nothing.
                          if (r) std::exchange(r, nullptr)(resposta_de(dlg, resposta));
                          // Drops the reference from creation. The box can go with the dialog, so
                          // nothing after this line may use it.
                          g_object_unref(dlg);
                        }),
                        caixa, [](gpointer p, GClosure*) { delete static_cast<AoResponderDialogo*>(p); },
                        static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

}  // namespace

bool dialogo_aberto(const Estado& e, std::string_view rotulo) { return e.dialogos_abertos.contains(rotulo); }

void abrir_dialogo(const ChamadaP& c, const PedidoDeDialogo& pedido, std::function<void(RespostaDoDialogo)> depois) {
  Estado& e = *c->e;
  // The insertion is both the test and the claim: a label already in the set means a dialog is
  // open for that webview, and the callback is not run.
  if (!e.dialogos_abertos.insert(c->rotulo).second) return responder_erro(c, recusa(std::string(ja_ha_dialogo)));
  std::weak_ptr<bool> vivo = e.vivo;
  // Only the first answer counts.
  AoResponderDialogo responder = [c, vivo, depois = std::move(depois), feito = false](RespostaDoDialogo r) mutable {
    // The life check comes before any use of the state, which the captured call reaches only by
    // pointer.
    if (feito || vivo.expired()) return;
    feito = true;
    // The label is freed before the continuation runs, so the continuation may itself open another
    // dialog for the same webview.
    c->e->dialogos_abertos.erase(c->rotulo);
    depois(std::move(r));
  };
  // A dialog function in the settings replaces the native one. It gets the same responder, so the
  // single answer and the freeing of the label hold for both.
  if (e.ajustes.dialogos) {
    e.ajustes.dialogos(pedido, std::move(responder));
  } else {
    dialogo_nativo(e.janela, pedido, std::move(responder));
  }
}

}  // namespace tolvanesk::shell
