// The native file dialogs: GtkFileChooserNative on the main thread, the
// asking pool task waiting for its answer.
#include "dialogos.hpp"

#include <chrono>
#include <future>

namespace tolvanesk::shell {

namespace {

using Promessa = std::promise<RespostaDoDialogo>;

GtkFileChooserAction acao(PedidoDeDialogo::Tipo t) {
  switch (t) {
    case PedidoDeDialogo::Tipo::Abrir: return GTK_FILE_CHOOSER_ACTION_OPEN;
    case PedidoDeDialogo::Tipo::Salvar: return GTK_FILE_CHOOSER_ACTION_SAVE;
    case PedidoDeDialogo::Tipo::Pasta: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
  }
  return GTK_FILE_CHOOSER_ACTION_OPEN;
}

RespostaDoDialogo resposta_de(GtkNativeDialog* d, gint resposta) {
  if (resposta != GTK_RESPONSE_ACCEPT) return std::nullopt;
  GFile* f = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(d));
  if (f == nullptr) return std::nullopt;
  gchar* caminho = g_file_get_path(f);
  g_object_unref(f);
  if (caminho == nullptr) return std::unexpected(std::string("o arquivo escolhido não é um caminho deste computador"));
  std::filesystem::path p(caminho);
  g_free(caminho);
  return p;
}

// On the main thread: shows the dialog; its answer keeps the promise.
void mostrar(Estado& e, const PedidoDeDialogo& pedido, std::shared_ptr<Promessa> promessa) {
  GtkFileChooserNative* d = gtk_file_chooser_native_new(
      pedido.titulo.c_str(), e.janela != nullptr ? GTK_WINDOW(e.janela) : nullptr, acao(pedido.tipo), nullptr, nullptr);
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
    for (const std::string& ext : pedido.filtro->extensoes) gtk_file_filter_add_pattern(filtro, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(fc, filtro);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
  auto* caixa = new std::shared_ptr<Promessa>(std::move(promessa));
  g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkNativeDialog* dlg, gint resposta, gpointer p) {
                          (**static_cast<std::shared_ptr<Promessa>*>(p)).set_value(resposta_de(dlg, resposta));
                          g_object_unref(dlg);
                        }),
                        caixa, [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<Promessa>*>(p); },
                        static_cast<GConnectFlags>(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

RespostaDoDialogo dialogo_nativo(Estado& e, const PedidoDeDialogo& pedido) {
  auto promessa = std::make_shared<Promessa>();
  std::future<RespostaDoDialogo> futuro = promessa->get_future();
  std::weak_ptr<bool> vivo = e.vivo;
  no_principal([&e, vivo, pedido, promessa]() mutable {
    if (vivo.expired()) return;
    mostrar(e, pedido, std::move(promessa));
  });
  using namespace std::chrono_literals;
  while (futuro.wait_for(100ms) != std::future_status::ready) {
    if (e.encerrando) return std::unexpected(std::string("o programa está encerrando"));
  }
  try {
    return futuro.get();
  } catch (const std::future_error&) {
    return std::unexpected(std::string("o diálogo foi fechado sem resposta"));
  }
}

}  // namespace

Dialogos dialogos_de(Estado& e) {
  if (e.ajustes.dialogos) return e.ajustes.dialogos;
  return [&e](const PedidoDeDialogo& pedido) { return dialogo_nativo(e, pedido); };
}

}  // namespace tolvanesk::shell
