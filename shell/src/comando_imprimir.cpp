// leitor_imprimir: the system's print dialog for the editor's document, then
// the PDF of the pages chosen, which the page makes, sent to the printer as
// it is. In two calls of one command: without a body it opens the dialog and
// answers the choice (a key and the pages), with the PDF as its body and
// that key it prints. The printing system reads PDF itself, and printing to
// a file writes the PDF: the words stay words.
#include "comandos.hpp"
#include "dialogos.hpp"

#include "tolvanesk-shell/impressao.hpp"
#include "tolvanesk-shell/leitor.hpp"

#include "base/utf8.hpp"

#include <gtk/gtkunixprint.h>
#include <unistd.h>

#include <algorithm>

namespace tolvanesk::shell {

// Runs both halves of a print. The first call checks the page count, opens a dialog (the one in
// the settings if set, else GTK's), reduces the pick to sorted one-based ranges and parks the
// choice in `Estado::impressoes` under the webview's label. The second call must bring the key it
// was given; it takes the choice out, writes the PDF to an unnamed file on the blocking pool,
// finds the printer by name and hands the file to a GTK job. Dialog and printer callbacks run
// later, so they check the `vivo` token before touching the state or answering.
PaginasDaImpressao paginas_da_impressao(ModoDasPaginas modo, const std::vector<std::pair<int, int>>& intervalos,
                                        std::uint32_t total, std::uint32_t atual) {
  PaginasDaImpressao out;
  // A document of no pages gives an empty list; past this point `total - 1` cannot wrap and the
  // clamps have valid bounds.
  if (total == 0) return out;
  if (modo == ModoDasPaginas::Todas) return {{1, total}};
  // A current page outside the document is pulled to the nearest end: 12 of 10 gives {10, 10}, and
  // 0 gives {1, 1}.
  if (modo == ModoDasPaginas::Atual) return {{std::clamp<std::uint32_t>(atual, 1, total), std::clamp<std::uint32_t>(atual, 1, total)}};
  for (auto [de, ate] : intervalos) {
    // The intervals come in zero-based with both ends included. One that ends before it starts
    // counts as its first page alone: {4, 2} is page 5.
    if (ate < de) ate = de;
    // Intervals wholly outside the document are dropped; with 10 pages, one starting at index 10
    // is already past the end. The comparison is in 64 bits because `de` is signed and `total` is
    // not.
    if (ate < 0 || static_cast<std::int64_t>(de) >= static_cast<std::int64_t>(total)) continue;
    // Cut to the document, then moved to one-based: with 10 pages, {-2, 3} becomes {1, 4} and {7,
    // 20} becomes {8, 10}.
    out.emplace_back(static_cast<std::uint32_t>(std::max(de, 0)) + 1,
                     static_cast<std::uint32_t>(std::min<std::int64_t>(ate, total - 1)) + 1);
  }
  // Sorted by first page, so the merge below only has to look at the last range it kept.
  std::sort(out.begin(), out.end());
  PaginasDaImpressao juntas;
  for (const auto& r : out) {
    // The + 1 joins neighbours as well as overlaps: {1, 3} and {4, 6} become {1, 6}. The larger
    // end is kept because a range may lie inside the one before it, as {2, 3} in {1, 5}. No page
    // appears twice in the result.
    if (!juntas.empty() && r.first <= juntas.back().second + 1) {
      juntas.back().second = std::max(juntas.back().second, r.second);
    } else {
      juntas.push_back(r);
    }
  }
  return juntas;
}

// Writes the ranges in the usual print notation: {1, 3}, {5, 5}, {8, 10} gives "1-3,5,8-10", and
// an empty list gives an empty string.
std::string texto_das_paginas(const PaginasDaImpressao& paginas) {
  std::string s;
  for (const auto& [de, ate] : paginas) {
    if (!s.empty()) s += ',';
    s += std::to_string(de);
    if (ate != de) s += '-' + std::to_string(ate);
  }
  return s;
}

namespace {

// ---- the program's own dialog ----

ModoDasPaginas modo_de(GtkPrintPages p) {
  switch (p) {
    case GTK_PRINT_PAGES_CURRENT: return ModoDasPaginas::Atual;
    case GTK_PRINT_PAGES_RANGES: return ModoDasPaginas::Intervalos;
    // Anything else GTK may report, a selection included, prints the whole document.
    default: return ModoDasPaginas::Todas;
  }
}

// Copies everything needed out of the dialog, so it has to run before the dialog is destroyed. The
// printer is kept by name, not by object, because the job is made in a later call that looks it up
// again.
EscolhaDeImpressao escolha_de(GtkPrintUnixDialog* d, const PedidoDeImpressao& pedido) {
  EscolhaDeImpressao e;
  GtkPrinter* impressora = gtk_print_unix_dialog_get_selected_printer(d);
  if (impressora != nullptr) e.impressora = gtk_printer_get_name(impressora);
  GtkPrintSettings* s = gtk_print_unix_dialog_get_settings(d);
  // The settings are flattened to key and value pairs, which `enviar` later loads into a fresh
  // settings object.
  gtk_print_settings_foreach(
      s,
      +[](const gchar* chave, const gchar* valor, gpointer dados) {
        static_cast<EscolhaDeImpressao*>(dados)->ajustes.emplace_back(chave, valor);
      },
      &e);
  std::vector<std::pair<int, int>> intervalos;
  gint n = 0;
  // The array belongs to the caller and is freed here. Its indices are zero-based, as
  // `paginas_da_impressao` expects.
  if (GtkPageRange* r = gtk_print_settings_get_page_ranges(s, &n)) {
    for (gint i = 0; i < n; ++i) intervalos.emplace_back(r[i].start, r[i].end);
    g_free(r);
  }
  e.paginas = paginas_da_impressao(modo_de(gtk_print_settings_get_print_pages(s)), intervalos, pedido.paginas, pedido.atual);
  g_object_unref(s);
  return e;
}

// Shows the dialog and returns at once; the choice reaches `responder` later, from the "response"
// signal.
void dialogo_nativo(GtkWidget* janela, const PedidoDeImpressao& pedido, std::function<void(RespostaDaImpressao)> responder) {
  GtkWidget* d = gtk_print_unix_dialog_new("Imprimir", janela != nullptr ? GTK_WINDOW(janela) : nullptr);
  auto* u = GTK_PRINT_UNIX_DIALOG(d);
  // The PDF goes as it is: printing to a file can only write PDF, and the
  // pages are chosen here and cut by the page.
  gtk_print_unix_dialog_set_manual_capabilities(u, GTK_PRINT_CAPABILITY_GENERATE_PDF);
  // GTK counts the current page from zero, so page 1 is passed as 0.
  if (pedido.paginas > 0) gtk_print_unix_dialog_set_current_page(u, static_cast<gint>(pedido.atual) - 1);
  GtkPrintSettings* s = gtk_print_settings_new();
  gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  if (!pedido.arquivo_sugerido.empty()) {
    // The conversion gives null for a path it cannot express, such as a relative one; the dialog
    // then opens without the suggestion.
    if (gchar* uri = g_filename_to_uri(pedido.arquivo_sugerido.c_str(), nullptr, nullptr)) {
      gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      g_free(uri);
    }
  }
  gtk_print_unix_dialog_set_settings(u, s);
  g_object_unref(s);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  struct Espera {
    PedidoDeImpressao pedido;
    std::function<void(RespostaDaImpressao)> responder;
  };
  // The signal handler owns the `Espera`, which is deleted with it.
  g_signal_connect_data(
      d, "response", G_CALLBACK(+[](GtkDialog* dialogo, gint resposta, gpointer dados) {
        auto& espera = *static_cast<Espera*>(dados);
        RespostaDaImpressao r = std::nullopt;
        // The choice is read while the dialog still exists. Any response other than OK, closing
        // the window included, leaves the empty value that means nothing was chosen.
        if (resposta == GTK_RESPONSE_OK) r = escolha_de(GTK_PRINT_UNIX_DIALOG(dialogo), espera.pedido);
        // Taking the function out first means a second response would find it empty and answer
        // nothing, and the call below no longer depends on `Espera`, which goes with the dialog's
        // handler.
        auto responder_a_pagina = std::exchange(espera.responder, nullptr);
        gtk_widget_destroy(GTK_WIDGET(dialogo));
        if (responder_a_pagina) responder_a_pagina(std::move(r));
      }),
      new Espera{pedido, std::move(responder)}, +[](gpointer dados, GClosure*) { delete static_cast<Espera*>(dados); },
      static_cast<GConnectFlags>(0));
  gtk_widget_show(d);
}

// ---- the dialog ----

void abrir_impressao(const ChamadaP& c) {
  const auto& a = c->argumentos.json;
  // The count must be a whole number from 1 to 1,000,000, which also makes the narrowing to 32
  // bits below lossless.
  if (!a.contains("paginas") || !a["paginas"].is_number_unsigned() || a["paginas"].get<std::uint64_t>() == 0 ||
      a["paginas"].get<std::uint64_t>() > 1'000'000) {
    return responder_erro(c, erro_de_argumento(*c, "paginas"));
  }
  PedidoDeImpressao pedido;
  pedido.paginas = static_cast<std::uint32_t>(a["paginas"].get<std::uint64_t>());
  if (a.contains("atual") && !a["atual"].is_null()) {
    if (!a["atual"].is_number_unsigned()) return responder_erro(c, erro_de_argumento(*c, "atual"));
    // Clamped before it is narrowed, so 5,000,000,000 becomes the last page instead of wrapping to
    // some other one.
    pedido.atual = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(a["atual"].get<std::uint64_t>(), 1, pedido.paginas));
  }
  if (a.contains("nome") && a["nome"].is_string()) pedido.titulo = a["nome"].get<std::string>();
  if (pedido.titulo.empty()) pedido.titulo = "documento.pdf";
  // Printing to a file starts beside the reader file, under its name.
  if (auto h = cabecalho(c->cabecalhos, "x-tolvanesk-arquivo")) {
    // The key is looked up for this webview's label; an unknown one only leaves the dialog without
    // a suggested file.
    if (auto p = c->e->leitor.reader_file_by_key(*h, c->rotulo)) {
      std::filesystem::path nome = limpar_nome(pedido.titulo);
      // The stem drops the extension, so a cleaned name of "contrato.pdf" suggests "contrato
      // (impresso).pdf".
      pedido.arquivo_sugerido = p->parent_path() / (nome.stem().string() + " (impresso).pdf");
    }
  }
  Estado& e = *c->e;
  // One dialog at a time per webview: the insert fails if the label is already there. It comes
  // after the argument checks, so their early returns leave no label behind; from here on only
  // `responder` removes it.
  if (!e.dialogos_abertos.insert(c->rotulo).second) return responder_erro(c, recusa(std::string(ja_ha_dialogo)));
  std::weak_ptr<bool> vivo = e.vivo;
  auto responder = [c, vivo, feito = false](RespostaDaImpressao r) mutable {
    // Answers at most once, and not at all after the state has gone.
    if (feito || vivo.expired()) return;
    feito = true;
    Estado& e = *c->e;
    // Freed before the outcomes are told apart, so a cancel or an error also lets the next dialog
    // open.
    e.dialogos_abertos.erase(c->rotulo);
    // An error is refused, a cancel answers null, and a choice that misses the document, such as
    // pages 20 to 30 of 10, is refused too.
    if (!r) return responder_erro(c, recusa(r.error()));
    if (!*r) return responder_json(c, nullptr);
    if ((*r)->paginas.empty()) return responder_erro(c, recusa("Nenhuma das páginas escolhidas existe neste PDF"));
    // The counter gives each accepted choice a new key, so the key of a replaced choice no longer
    // matches.
    const std::string chave = c->rotulo + ":" + std::to_string(++e.impressoes_feitas);
    // Built before the choice is moved away below. The page gets one-based pairs, such as
    // [[1,3],[5,5]].
    nlohmann::json paginas = nlohmann::json::array();
    for (const auto& [de, ate] : (*r)->paginas) paginas.push_back({de, ate});
    // One choice waits per webview: a newer dialog replaces it.
    e.impressoes[c->rotulo] = {chave, std::move(**r)};
    responder_json(c, nlohmann::json{{"impressao", chave}, {"paginas", std::move(paginas)}});
  };
  if (e.ajustes.imprimir) {
    e.ajustes.imprimir(pedido, std::move(responder));
  } else {
    dialogo_nativo(e.janela, pedido, std::move(responder));
  }
}

// ---- the printing ----

// An unlinked file holding the PDF, read from its start; closed when it goes.
struct ArquivoParaImprimir {
  // A negative value means no file is held.
  int fd = -1;
  ArquivoParaImprimir() = default;
  explicit ArquivoParaImprimir(int f) : fd(f) {}
  ArquivoParaImprimir(ArquivoParaImprimir&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  ArquivoParaImprimir& operator=(ArquivoParaImprimir&& o) noexcept {
    // The old descriptor passes to the source object, which closes it when it is destroyed.
    std::swap(fd, o.fd);
    return *this;
  }
  ~ArquivoParaImprimir() {
    if (fd >= 0) ::close(fd);
  }
};

using Gravado = std::expected<std::shared_ptr<ArquivoParaImprimir>, Recusa>;

// On each early return the shared pointer closes the file, and with no name left on disk there is
// nothing to clean up.
Gravado gravar_para_imprimir(std::span<const std::uint8_t> bytes) {
  auto f = std::make_shared<ArquivoParaImprimir>(arquivo_sem_nome({}));
  if (f->fd < 0) return std::unexpected(recusa("Não deu para imprimir: " + texto_do_erro(errno)));
  while (!bytes.empty()) {
    // At most 1 GiB is asked for at a time, and a write may take less; the loop goes on from what
    // was really written.
    const ssize_t w = ::write(f->fd, bytes.data(), std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    if (w < 0) {
      // Interrupted before writing anything, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(recusa("Não deu para imprimir: " + texto_do_erro(errno)));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(w));
  }
  // The writes leave the offset at the end, where a reader starting from it would find no bytes.
  if (::lseek(f->fd, 0, SEEK_SET) != 0) return std::unexpected(recusa("Não deu para imprimir: " + texto_do_erro(errno)));
  return f;
}

// The state of one send, shared by the pool's answer, the printer search and the job's callback.
// The last of them to let go closes the file and releases the printer. Copying is off because two
// copies would release the same printer reference twice.
struct Envio {
  ChamadaP c;
  std::weak_ptr<bool> vivo;
  EscolhaDeImpressao escolha;
  std::string titulo;
  std::shared_ptr<ArquivoParaImprimir> arquivo;
  // Stays null until a name matches, which is how `enviar` knows the printer was not found.
  GtkPrinter* impressora = nullptr;

  Envio() = default;
  Envio(const Envio&) = delete;
  Envio& operator=(const Envio&) = delete;
  ~Envio() {
    if (impressora != nullptr) g_object_unref(impressora);
  }
};

using EnvioP = std::shared_ptr<Envio>;

// The toolkit's callbacks hold the send by a pointer of their own.
gpointer segurar(const EnvioP& envio) { return new EnvioP(envio); }
// Only borrows; the holder stays allocated until `soltar`, which must run exactly once for each
// `segurar`.
Envio& de(gpointer dados) { return **static_cast<EnvioP*>(dados); }
void soltar(gpointer dados) { delete static_cast<EnvioP*>(dados); }

void falhar(Envio& envio, const std::string& texto) {
  if (!envio.vivo.expired()) responder_erro(envio.c, recusa("Não deu para imprimir: " + texto));
}

// The printer found: the job goes, with the file, the settings chosen, and
// all its pages (they are the ones chosen already).
void enviar(const EnvioP& envio) {
  if (envio->vivo.expired()) return;
  if (envio->impressora == nullptr) return falhar(*envio, "a impressora " + envio->escolha.impressora + " não está mais disponível");
  GtkPrintSettings* s = gtk_print_settings_new();
  for (const auto& [k, v] : envio->escolha.ajustes) gtk_print_settings_set(s, k.c_str(), v.c_str());
  // The stored settings still carry the dialog's ranges, numbered for the whole document. Applied
  // again they would cut the wrong pages: a choice of 5 to 6 arrives as a two-page PDF, which has
  // no page 5.
  gtk_print_settings_set_print_pages(s, GTK_PRINT_PAGES_ALL);
  gtk_print_settings_set(s, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  GtkPageSetup* pagina = gtk_page_setup_new();
  GtkPrintJob* job = gtk_print_job_new(envio->titulo.c_str(), envio->impressora, s, pagina);
  g_object_unref(pagina);
  g_object_unref(s);
  GError* erro = nullptr;
  // The job is given the descriptor, not its ownership; the hold passed to the send callback keeps
  // the file open while the job needs it.
  if (!gtk_print_job_set_source_fd(job, envio->arquivo->fd, &erro)) {
    const std::string texto = erro != nullptr ? erro->message : "o arquivo não foi aceito";
    if (erro != nullptr) g_error_free(erro);
    g_object_unref(job);
    return falhar(*envio, texto);
  }
  // Returns before the printing ends. The page is answered from the callback, and `soltar` then
  // drops this hold on the send.
  gtk_print_job_send(
      job,
      +[](GtkPrintJob*, gpointer dados, const GError* e) {
        Envio& envio = de(dados);
        if (e != nullptr) return falhar(envio, e->message);
        if (envio.vivo.expired()) return;
        escrever_log("[tolvanesk] impresso em " + envio.escolha.impressora + ": " + envio.titulo);
        responder_json(envio.c, nullptr);
      },
      segurar(envio), soltar);
  g_object_unref(job);
}

// Looks for the printer by its name among the toolkit's printers, then sends.
void achar_impressora(const EnvioP& envio) {
  gtk_enumerate_printers(
      +[](GtkPrinter* p, gpointer dados) -> gboolean {
        Envio& envio = de(dados);
        if (envio.impressora != nullptr || envio.escolha.impressora != gtk_printer_get_name(p)) return FALSE;
        // The printer is only lent to this callback, so a reference is taken to keep it until the
        // job is made. Returning TRUE then ends the search.
        envio.impressora = GTK_PRINTER(g_object_ref(p));
        return TRUE;
      },
      segurar(envio),
      +[](gpointer dados) {
        // This runs when the search is over, with or without a match, so `enviar` handles both.
        // The copy is made first because `soltar` frees the holder, which may be the last one
        // keeping the send alive.
        const EnvioP envio = *static_cast<EnvioP*>(dados);
        soltar(dados);
        enviar(envio);
      },
      FALSE);
}

void imprimir(const ChamadaP& c) {
  if (auto ok = reader_body_pdf(c->argumentos.corpo); !ok) return responder_erro(c, ok.error());
  const auto chave = cabecalho(c->cabecalhos, "x-tolvanesk-impressao");
  Estado& e = *c->e;
  const auto it = e.impressoes.find(c->rotulo);
  // The key must be the one waiting for this same webview. A wrong key is refused and leaves the
  // waiting choice in place.
  if (!chave || it == e.impressoes.end() || it->second.first != *chave) return responder_erro(c, recusa("Impressão desconhecida"));
  auto envio = std::make_shared<Envio>();
  // A choice serves one print: once taken out, the same key is refused, and a print that fails
  // later needs a new dialog.
  envio->escolha = std::move(it->second.second);
  e.impressoes.erase(it);
  envio->c = c;
  envio->vivo = e.vivo;
  std::string titulo;
  if (auto h = cabecalho(c->cabecalhos, "x-tolvanesk-nome")) titulo = decodificar_cabecalho(*h);
  envio->titulo = limpar_nome(titulo);
  // The body is moved out of the call here, so nothing after this may read it from `c`.
  const auto bytes = std::make_shared<const BytesGuardados>(std::move(c->argumentos.corpo->bytes));
  no_bloqueio_e_depois<Gravado>(
      c, [bytes] { return gravar_para_imprimir(bytes->bytes()); },
      [envio](Gravado r) {
        if (!r) return responder_erro(envio->c, r.error());
        envio->arquivo = std::move(*r);
        achar_impressora(envio);
      });
}

}  // namespace

void cmd_leitor_imprimir(const ChamadaP& c) {
  if (c->argumentos.corpo) return imprimir(c);
  abrir_impressao(c);
}

}  // namespace tolvanesk::shell
