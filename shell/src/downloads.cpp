// Downloads: salvar_download, the web engine's downloads, the Downloads
// folder and the dialog that says where a file went.
#include "downloads.hpp"

#include "comandos.hpp"
#include "politica.hpp"

#include "base/utf8.hpp"

#include <cstdio>

namespace tolvanesk::shell {

// The cheap refusals come first, on the calling thread: no body, too large, then no user gesture.
// Only after them are the bytes taken out of the call and the disk work sent to the pool. The page
// is answered with the final path, which may differ from the name it asked for.
void cmd_salvar_download(const ChamadaP& c) {
  const auto& corpo = c->argumentos.corpo;
  if (!corpo) return responder_erro(c, recusa("Corpo do download vazio"));
  if (corpo->passou) return responder_erro(c, recusa("Arquivo grande demais"));
  if (auto nao = recusa_sem_gesto(*c->e, c->rotulo)) return responder_erro(c, recusa(*nao));
  std::string nome;
  if (auto h = cabecalho(c->cabecalhos, "x-tolvanesk-nome")) nome = decodificar_cabecalho(*h);
  // Shared so that the pool task holds a pointer to the bytes and copying the task does not copy
  // the file.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(c->argumentos.corpo->bytes.tomar_vetor());
  // The folder, the free name and the bytes on the blocking pool.
  using Salvo = std::expected<std::filesystem::path, Recusa>;
  no_bloqueio_e_depois<Salvo>(
      c,
      [configurada = c->e->ajustes.pasta_de_downloads, nome = limpar_nome(nome), bytes]() -> Salvo {
        auto pasta = pasta_downloads_em(configurada);
        if (!pasta) return std::unexpected(recusa(pasta.error()));
        // The file is created together with the choice of its name, so the name is already taken
        // when the writing starts.
        auto arquivo = criar_arquivo_livre(*pasta, nome);
        if (!arquivo) return std::unexpected(recusa("Não deu para salvar: " + arquivo.error()));
        std::filesystem::path destino = arquivo->caminho();
        if (auto ok = arquivo->gravar_e_fechar(*bytes); !ok) return std::unexpected(recusa("Não deu para salvar: " + ok.error()));
        return destino;
      },
      [c, n = bytes->size()](Salvo r) {
        if (!r) return responder_erro(c, r.error());
        escrever_log("[tolvanesk] download salvo: " + r->string() + " (" + std::to_string(n) + " bytes)");
        // The dialog does not wait for the person, so the page gets its answer right after it is
        // shown.
        avisar_download(*c->e, *r);
        responder_json(c, base::utf8_lossy(r->string()));
      });
}

std::expected<std::filesystem::path, std::string> pasta_downloads(Estado& e) {
  return pasta_downloads_em(e.ajustes.pasta_de_downloads);
}

// The configured folder wins, then the system's download folder, then "Downloads" under the home
// folder: a home of /home/u gives /home/u/Downloads. It takes the setting by value and no state,
// which lets the pool task call it with its own copy.
std::expected<std::filesystem::path, std::string> pasta_downloads_em(std::filesystem::path pasta) {
  if (pasta.empty()) {
    if (const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
      pasta = d;
    } else if (const char* casa = g_get_home_dir()) {
      pasta = std::filesystem::path(casa) / "Downloads";
    } else {
      return std::unexpected(std::string("Sem pasta de Downloads: a pasta pessoal é desconhecida"));
    }
  }
  std::error_code ec;
  // An existing folder is no error here; missing parents are created too.
  std::filesystem::create_directories(pasta, ec);
  if (ec) return std::unexpected("Não deu para criar " + pasta.string() + ": " + ec.message());
  return pasta;
}

bool oferece_abrir(const std::filesystem::path& caminho) {
  std::uint8_t inicio[64] = {};
  std::size_t n = 0;
  // The "e" mode closes the descriptor in any program started meanwhile. A file that can't be
  // opened leaves zero bytes read, and the judgement gets the name with an empty start.
  if (std::FILE* f = std::fopen(caminho.c_str(), "rbe")) {
    n = std::fread(inicio, 1, sizeof inicio, f);
    std::fclose(f);
  }
  return download_e_documento(caminho.filename().string(), std::span(inicio, n));
}

void avisar_download(Estado& e, const std::filesystem::path& caminho) {
  if (e.janela == nullptr) return;
  const std::string nome = base::utf8_lossy(caminho.filename().string());
  const std::string pasta = base::utf8_lossy(caminho.parent_path().string());
  // The text goes through "%s" because this parameter is a printf format: a file named "100%s.pdf"
  // would otherwise be read as a directive.
  GtkWidget* d = gtk_message_dialog_new(GTK_WINDOW(e.janela), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_NONE, "%s", (nome + "\n\nSalvo em " + pasta).c_str());
  gtk_window_set_title(GTK_WINDOW(d), "Download concluído");
  gtk_dialog_add_button(GTK_DIALOG(d), "Fechar", GTK_RESPONSE_CANCEL);
  // The default handler gets documents only: a script, a program or a
  // desktop entry a page saved is never one click from running.
  if (oferece_abrir(caminho)) gtk_dialog_add_button(GTK_DIALOG(d), "Abrir", GTK_RESPONSE_ACCEPT);
  using Par = std::pair<Estado*, std::string>;
  // The path is copied, as the dialog outlives this call. The pair belongs to the signal
  // connection and is freed with it, even when the dialog is destroyed along with its parent and
  // no response comes.
  auto* dados = new Par(&e, caminho.string());
  g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint resposta, gpointer p) {
                          auto* par = static_cast<Par*>(p);
                          // Closing the window also arrives here as a response, with another code,
                          // and only destroys the dialog.
                          if (resposta == GTK_RESPONSE_ACCEPT) {
                            // The opener is given a URI, so the path is escaped: "a b.pdf" ends in
                            // "a%20b.pdf".
                            if (gchar* uri = g_filename_to_uri(par->second.c_str(), nullptr, nullptr)) {
                              (void)abrir_com_o_sistema(*par->first, uri);
                              g_free(uri);
                            }
                          }
                          gtk_widget_destroy(GTK_WIDGET(dlg));
                        }),
                        dados, [](gpointer p, GClosure*) { delete static_cast<Par*>(p); },
                        static_cast<GConnectFlags>(0));
  gtk_widget_show(d);
}

namespace {

// The result is the key under which a download's destination is stored and later removed; a
// missing request or address gives an empty string.
std::string endereco_do_download(WebKitDownload* d) {
  WebKitURIRequest* req = webkit_download_get_request(d);
  const char* u = req != nullptr ? webkit_uri_request_get_uri(req) : nullptr;
  return u != nullptr ? u : "";
}

// Returning TRUE tells the engine that the destination was settled here, FALSE leaves it to the
// engine's own handling. A cancelled download returns TRUE as well, since nothing is left to
// decide.
gboolean ao_decidir_destino(WebKitDownload* d, gchar* sugerido, gpointer p) {
  Estado& e = *static_cast<Estado*>(p);
  auto pasta = pasta_downloads(e);
  if (!pasta) return FALSE;
  const std::string endereco = endereco_do_download(d);
  std::string nome = sugerido != nullptr ? std::string(sugerido) : std::string();
  if (nome.empty()) {
    // With no suggested name, the last piece of the address's path is used: "/docs/nota.pdf" gives
    // "nota.pdf". A path ending in a slash gives an empty name, which still goes through the
    // cleaning below.
    if (auto u = Endereco::ler(endereco)) {
      const std::size_t barra = u->caminho.rfind('/');
      nome = barra == std::string::npos ? u->caminho : u->caminho.substr(barra + 1);
    }
  }
  const std::string limpo = limpar_nome(decodificar_cabecalho(nome));
  // This only picks a name; the engine creates the file later. Another file could take the name in
  // between, which is why overwriting is turned off below.
  const auto destino = nome_livre(*pasta, limpo);
  if (!destino) {
    escrever_log("[tolvanesk] download cancelado: nenhum nome livre para " + limpo);
    webkit_download_cancel(d);
    return TRUE;
  }
  // This API generation takes the destination as a file URI; the engine
  // never replaces what exists there.
  gchar* uri = g_filename_to_uri(destino->c_str(), nullptr, nullptr);
  if (uri == nullptr) return FALSE;
  webkit_download_set_allow_overwrite(d, FALSE);
  webkit_download_set_destination(d, uri);
  g_free(uri);
  // Recorded only once the destination is set, for the end handler to fall back on.
  e.downloads.inserir(endereco, *destino);
  return TRUE;
}

void ao_terminar(WebKitDownload* d, gpointer p) {
  Estado& e = *static_cast<Estado*>(p);
  // The engine signals the end after a failure too, so the record is removed before the failure
  // mark is tested; otherwise failed downloads would leave theirs behind.
  const auto lembrado = e.downloads.remover(endereco_do_download(d));
  if (g_object_get_data(G_OBJECT(d), "tolvanesk-falhou") != nullptr) return;
  const char* final = webkit_download_get_destination(d);
  if (final != nullptr) {
    std::string caminho = final;
    // The destination may come back as a file URI or as a plain path; the dialog needs a path, so
    // only the URI form is converted.
    if (caminho.starts_with("file://")) {
      if (gchar* f = g_filename_from_uri(final, nullptr, nullptr)) {
        caminho = f;
        g_free(f);
      }
    }
    avisar_download(e, caminho);
  } else if (lembrado) {
    avisar_download(e, *lembrado);
  }
}

}  // namespace

void ao_baixar(WebKitWebContext*, WebKitDownload* download, gpointer estado) {
  // The failure is kept as a mark on the download itself, because the end handler receives no
  // error and could not tell a failed download from a saved one.
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                     g_object_set_data(G_OBJECT(d), "tolvanesk-falhou", GINT_TO_POINTER(1));
                   }),
                   nullptr);
  // A download that neither the user nor an admitted page's main frame
  // asked for does not start.
  if (!download_permitido(download)) {
    g_object_set_data(G_OBJECT(download), "tolvanesk-falhou", GINT_TO_POINTER(1));
    webkit_download_cancel(download);
    return;
  }
  // Connected only for admitted downloads, so a refused one gets no destination, no record and no
  // dialog.
  g_signal_connect(download, "decide-destination", G_CALLBACK(ao_decidir_destino), estado);
  g_signal_connect(download, "finished", G_CALLBACK(ao_terminar), estado);
}

}  // namespace tolvanesk::shell
