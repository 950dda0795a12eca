/*
 * Runs the desktop program from start to exit or restart: run takes the arguments, builds the
 * application context on a helper thread and hands both to Aplicacao, whose GtkApplication signals
 * drive the rest. The signal handlers share one Estado, owned by Aplicacao, which holds the
 * window, the webviews by label, the tabs, the thread pools and the engine workers. The first
 * launch, link or activation calls setup, guarded by `montado`; later launches go through
 * segunda_instancia to deep_link_conectar or to the reader page. Tab changes meet in trocar_aba,
 * which makes the panel on demand, swaps visibility and tells the bar. GTK and WebKit calls belong
 * to the main thread; no_principal queues work for it.
 */
#include "tolvanesk-shell/aplicacao.hpp"

#include "interno.hpp"
#include "webviews.hpp"

#include "tolvanesk-shell/arquivos.hpp"
#include "tolvanesk-shell/estado.hpp"
#include "tolvanesk-shell/inicio.hpp"
#include "tolvanesk-shell/nomes.hpp"

#include "tolvanesk-web/ativos.hpp"

#include <openssl/crypto.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

namespace tolvanesk::shell {

namespace {

// ---- window state (.window-state.json: size, position, maximised) ----

std::filesystem::path pasta_de_dados_de(const Estado& e) { return pasta_de_dados(e.contexto, e.ajustes); }

// Must run after setup has given the window its default size, since a saved size replaces that
// one.
void restaurar_janela(Estado& e) {
  std::ifstream in(pasta_de_dados_de(e) / ".window-state.json", std::ios::binary);
  std::string texto;
  // The loop tests gcount rather than the stream's state, so a short last block still counts: a
  // 100-byte file gives 100 bytes on the first read, which also hits the end, and 0 on the second.
  // At 4096 bytes a block, at most 16 blocks are read.
  char bloco[4096];
  // The file is the program's own and a few dozen bytes: a larger one is
  // not read past its first 64 KiB.
  while (texto.size() < 65536 && in.read(bloco, sizeof bloco).gcount() > 0) texto.append(bloco, static_cast<std::size_t>(in.gcount()));
  // A missing file leaves the text empty, so the parser has to accept empty text.
  const EstadoDaJanela estado = ler_estado_da_janela(texto);
  if (estado.tamanho) {
    gtk_window_set_default_size(GTK_WINDOW(e.janela), estado.tamanho->first, estado.tamanho->second);
    // A saved position is used only together with a saved size; without either, the window is
    // centred.
    if (estado.posicao) {
      gtk_window_move(GTK_WINDOW(e.janela), estado.posicao->first, estado.posicao->second);
    } else {
      gtk_window_set_position(GTK_WINDOW(e.janela), GTK_WIN_POS_CENTER);
    }
  } else {
    gtk_window_set_position(GTK_WINDOW(e.janela), GTK_WIN_POS_CENTER);
  }
  if (estado.maximizada) gtk_window_maximize(GTK_WINDOW(e.janela));
}

// Called before the window is destroyed (delete-event) and again at shutdown. The "destroy"
// handler clears `janela`, so after a normal close the second call returns at once and the state
// saved by the first stands.
void guardar_janela(Estado& e) {
  if (e.janela == nullptr) return;
  GtkWindow* j = GTK_WINDOW(e.janela);
  const bool maximizada = gtk_window_is_maximized(j);
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(j, &w, &h);
  gtk_window_get_position(j, &x, &y);
  nlohmann::ordered_json estado = {{"largura", w}, {"altura", h}, {"x", x}, {"y", y}, {"maximizada", maximizada}};
  if (criar_pasta_privada(pasta_de_dados_de(e))) return;
  const std::string texto = estado.dump();
  (void)temp_sibling_path(pasta_de_dados_de(e) / ".window-state.json",
                          std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()), mode_t{0600},
                          Ligacoes::Substituir);
}

// The window's inner logical size; (1280, 820) when it cannot be read.
std::pair<double, double> tamanho_logico(GtkWidget* janela) {
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(janela), &w, &h);
  if (w <= 0 || h <= 0) return {1280, 820};
  return {static_cast<double>(w), static_cast<double>(h)};
}

// The arguments and the working folder are those of the other launch, not of this process. GLib
// allocates the argument array for the caller, so the strings are copied before g_strfreev
// releases it.
void ao_linha_de_comando_remota(Estado& e, GApplicationCommandLine* cl) {
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> args;
  for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(cl);
  segunda_instancia(e, args, cwd != nullptr ? std::filesystem::path(cwd) : std::filesystem::current_path());
}

// Runs in the first instance for its own launch and for each later one that is forwarded to it.
// The returned value becomes the exit status of the launch concerned, so a forwarded launch ends
// with 0 once its arguments were handled.
gint ao_comando(GApplication*, GApplicationCommandLine* cl, gpointer dados) {
  Estado& e = *static_cast<Estado*>(dados);
  if (g_application_command_line_get_is_remote(cl)) {
    ao_linha_de_comando_remota(e, cl);
    return 0;
  }
  // A failed setup leaves nothing to show, so the process ends here with status 1 instead of
  // entering the main loop without a window.
  if (!e.montado) {
    if (auto ok = setup(e); !ok) {
      std::fprintf(stderr, "erro ao abrir o Tolvanesk: %s\n", ok.error().c_str());
      std::exit(1);
    }
  }
  return 0;
}

// Links handed over the bus (GApplication's Open: a D-Bus activated desktop
// entry), which no command line carried: the window is made first when this
// is the service's start, and each link is followed as a later launch's.
void ao_abrir(GApplication*, GFile** arquivos, gint n, gchar*, gpointer dados) {
  Estado& e = *static_cast<Estado*>(dados);
  if (!e.montado) {
    if (auto ok = setup(e); !ok) {
      std::fprintf(stderr, "erro ao abrir o Tolvanesk: %s\n", ok.error().c_str());
      std::exit(1);
    }
  }
  for (gint i = 0; i < n; ++i) {
    gchar* uri = g_file_get_uri(arquivos[i]);
    if (uri == nullptr) continue;
    // Shaped like a command line: entry 0 fills the program's place, since segunda_instancia reads
    // from index 1 and takes a list of exactly two entries as a lone link. The strings are copies,
    // so the URI can be wiped before they are used.
    const std::vector<std::string> args = {"tolvanesk", uri};
    // The text is wiped before it is released, as the arguments' copy of a
    // link would be wiped from the process's own.
    OPENSSL_cleanse(uri, std::strlen(uri));
    g_free(uri);
    segunda_instancia(e, args, std::filesystem::current_path());
  }
}

// The service started by the bus to be shown (no link): the window.
void ao_ativar(GApplication*, gpointer dados) {
  Estado& e = *static_cast<Estado*>(dados);
  if (!e.montado) {
    if (auto ok = setup(e); !ok) {
      std::fprintf(stderr, "erro ao abrir o Tolvanesk: %s\n", ok.error().c_str());
      std::exit(1);
    }
    // setup ends by showing the window, so nothing more is needed on this path.
    return;
  }
  mostrar_janela(e);
}

// An argv over the strings, ending with a null pointer.
std::vector<char*> ponteiros_de(std::vector<std::string>& argumentos) {
  // The pointers refer to the strings' own buffers: `argumentos` must outlive the result and must
  // not be resized or have its strings changed while it is in use.
  std::vector<char*> p;
  p.reserve(argumentos.size() + 1);
  for (std::string& a : argumentos) p.push_back(a.data());
  p.push_back(nullptr);
  return p;
}

// Stops the workers but leaves the release of threads and pools to ~Estado, which runs after the
// main loop has returned.
void ao_desligar(GApplication*, gpointer dados) {
  auto& e = *static_cast<Estado*>(dados);
  e.encerrando = true;
  guardar_janela(e);
  e.trabalhadores.encerrar();
}

}  // namespace

// A folder named in the settings wins; otherwise it is the identifier under the user's data
// folder, by default ~/.local/share/IDENTIFIER.
std::filesystem::path pasta_de_dados(const app::ContextoDaAplicacao& contexto, const Ajustes& ajustes) {
  if (!ajustes.pasta_de_dados.empty()) return ajustes.pasta_de_dados;
  return std::filesystem::path(g_get_user_data_dir()) / contexto.configuracao.identificador;
}

// The newline joins the text before a single fwrite, so lines logged by different threads do not
// mix: stdio locks the stream for each call.
void escrever_log(std::string_view linha) {
  std::string l(linha);
  l += '\n';
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

// Queues a function for the main thread and returns without waiting for it. The function may run
// after the caller's objects are gone, so one that uses Estado has to check `vivo` first, as
// deep_link_conectar does.
void no_principal(std::function<void()> f) {
  // The heap copy belongs to the GLib source. Its destroy callback deletes it after the run, and
  // also if the source is dropped before it ever ran.
  auto* caixa = new std::function<void()>(std::move(f));
  // Always a source of the default context, run by the thread that iterates
  // it: g_main_context_invoke would run the function at once on any thread
  // that can take the context while the main thread is not holding it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        // Removes the source, so the function runs once.
        return G_SOURCE_REMOVE;
      },
      caixa, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// Members are initialised in the order of their declaration, and `recentes` and `atualizacao` read
// the members `contexto` and `ajustes`, not the parameters, which are already moved from. Those
// two must therefore stay declared before the members that read them.
Estado::Estado(app::ContextoDaAplicacao c, std::vector<std::string> a, Ajustes aj)
    : contexto(std::move(c)),
      argumentos(std::move(a)),
      ajustes(std::move(aj)),
      recentes(pasta_de_dados(contexto, ajustes) / "recentes.json"),
      entrar(ajustes.relogio, escrever_log),
      atualizacao(contexto.pacote.versao.texto()) {
  const app::Site& site = contexto.configuracao.site;
  hosts = HostsDaNavegacao{site.host, site.host_www(), ajustes.host_do_desafio, site.origem()};
  politica = contexto.configuracao.politica_de_conteudo;
  // Settings left empty get their defaults here, before anything starts a worker: the engine found
  // by motor_ao_lado_do_programa, and the user's cache folder for large answers.
  if (ajustes.motor.caminho.empty()) ajustes.motor.caminho = motor_ao_lado_do_programa();
  if (ajustes.motor.pasta_temporaria.empty()) ajustes.motor.pasta_temporaria = g_get_user_cache_dir();
  bloqueio = std::make_unique<base::ThreadPool>(4, "tolvanesk-bloqueio-", "tvk-bloq-");
  leitura = std::make_unique<base::ThreadPool>(2, "tolvanesk-leitura-", "tvk-leit-");
  // Receives the whole Estado, so it comes last, when the other fields set in this constructor are
  // ready.
  janela_a3 = criar_janela_a3(*this);
}

// The order matters: first the flags and stop requests that tell running work to end, then the
// workers are killed, then threads and pools are released while the rest of Estado still exists,
// and the GtkApplication goes last.
Estado::~Estado() {
  encerrando = true;
  *vivo = false;
  parada_do_a3.request_stop();
  // A pending GLib source would otherwise fire later with a pointer to the destroyed Estado; 0
  // means that none is pending.
  if (fechamento.espera != 0) g_source_remove(fechamento.espera);
  // Workers still running are killed, so that their threads end at once.
  trabalhadores.encerrar();
  {
    // Each exchange is asked to stop before any is destroyed, so they wind down together instead
    // of one after another. The list is cleared after this block, with the lock released.
    std::lock_guard t(trava_das_trocas);
    for (auto& f : trocas) f.request_stop();
  }
  trocas.clear();
  // Not joinable when the thread could not be created in setup. The thread holds a reference to
  // Estado, so it has to be joined before the members go.
  if (fio_da_atualizacao.joinable()) {
    fio_da_atualizacao.request_stop();
    fio_da_atualizacao.join();
  }
  // Reset by hand, not left to member destruction, so that the pools go while the members their
  // tasks may use are still alive.
  leitura.reset();
  bloqueio.reset();
  if (app != nullptr) g_object_unref(app);
}

Aplicacao::Aplicacao(app::ContextoDaAplicacao contexto, std::vector<std::string> argumentos, Ajustes ajustes)
    : e_(std::make_unique<Estado>(std::move(contexto), std::move(argumentos), std::move(ajustes))) {
  // The id is also the name on the session bus: two launches with the same id become one instance,
  // while an id from the settings keeps a run apart from the installed program.
  const std::string id =
      e_->ajustes.id_da_aplicacao.empty() ? e_->contexto.configuracao.identificador : e_->ajustes.id_da_aplicacao;
  // With HANDLES_COMMAND_LINE a later launch is forwarded to the first instance as "command-line";
  // with HANDLES_OPEN, links sent over the bus arrive as "open". An ordinary launch thus comes
  // through ao_comando, and ao_ativar serves activation over the bus.
  e_->app = gtk_application_new(id.c_str(),
                                static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE |
                                                               G_APPLICATION_HANDLES_OPEN));
  // The handlers get the address of Estado itself, which stays the same for as long as the
  // unique_ptr owns it.
  g_signal_connect(e_->app, "command-line", G_CALLBACK(ao_comando), e_.get());
  g_signal_connect(e_->app, "open", G_CALLBACK(ao_abrir), e_.get());
  g_signal_connect(e_->app, "activate", G_CALLBACK(ao_ativar), e_.get());
  g_signal_connect(e_->app, "shutdown", G_CALLBACK(ao_desligar), e_.get());
}

Aplicacao::~Aplicacao() = default;

bool Aplicacao::reiniciar_pedido() const { return e_->reiniciar; }

Atualizacao& Aplicacao::atualizacao() { return e_->atualizacao; }

int Aplicacao::rodar(int argc, char** argv) { return g_application_run(G_APPLICATION(e_->app), argc, argv); }

// Does the work of a first launch without entering the main loop, so the caller has to iterate the
// main context itself. Answers false when another process already holds the id: that process is
// the first instance, and no window is made here.
std::expected<bool, std::string> Aplicacao::iniciar_for_testing() {
  GError* erro = nullptr;
  if (!g_application_register(G_APPLICATION(e_->app), nullptr, &erro)) {
    // The message is copied before g_error_free releases it.
    std::string m = erro != nullptr ? erro->message : "g_application_register";
    if (erro != nullptr) g_error_free(erro);
    return std::unexpected(m);
  }
  if (g_application_get_is_remote(G_APPLICATION(e_->app))) return false;
  g_application_hold(G_APPLICATION(e_->app));
  if (auto ok = setup(*e_); !ok) return std::unexpected(ok.error());
  return true;
}

_WebKitWebView* Aplicacao::webview_for_testing(std::string_view rotulo) const { return webview(*e_, rotulo); }
_GtkWindow* Aplicacao::janela_for_testing() const { return e_->janela != nullptr ? GTK_WINDOW(e_->janela) : nullptr; }
ArquivosDoLeitor& Aplicacao::leitor() { return e_->leitor; }
Abas& Aplicacao::abas() { return e_->abas; }
Recentes& Aplicacao::recentes() { return e_->recentes; }
Ajustes& Aplicacao::ajustes_for_testing() { return e_->ajustes; }

// Does not return when the packed table is rejected: the process ends with status 101.
app::ContextoDaAplicacao contexto_do_programa(const std::optional<app::Site>& site) {
  auto tabela = app::ArquivosEmbutidos::sobre(web::ativos_empacotados());
  if (!tabela) {
    std::fputs("[tolvanesk] o contexto da aplicação gerado falhou ao ser criado: tabela de arquivos embutidos danificada\n",
               stderr);
    std::exit(101);
  }
  return site ? app::criar_contexto(std::move(*tabela), *site) : app::criar_contexto(std::move(*tabela));
}

int run(int argc, char** argv) { return run(argc, argv, Ajustes{}); }

int run(int argc, char** argv, Ajustes ajustes) {
  // Before anything else: from here on the kernel shows no link's secret.
  ArgumentosDoProcesso argumentos = tomar_argumentos(argc, argv);
  marcar_instante_inicial();
  // The context is built on a thread of its own with an 8 MiB stack.
  struct Pedido {
    // This struct lives on run's stack and is shared with the thread without a lock: only the
    // thread writes to it until pthread_join, and run reads it afterwards.
    const std::optional<app::Site>* site;
    std::optional<app::ContextoDaAplicacao> contexto;
  } pedido{&ajustes.site, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 8 << 20 is 8,388,608 bytes.
  pthread_attr_setstacksize(&attr, std::size_t{8} << 20);
  pthread_t fio;
  const int r = pthread_create(
      &fio, &attr,
      [](void* p) -> void* {
        auto* ped = static_cast<Pedido*>(p);
        // An exception leaving a thread's start function would terminate the process without this
        // message.
        try {
          ped->contexto.emplace(contexto_do_programa(*ped->site));
        } catch (const std::exception& ex) {
          std::fprintf(stderr, "[tolvanesk] o contexto da aplicação gerado falhou ao ser criado: %s\n", ex.what());
          std::exit(101);
        }
        return nullptr;
      },
      &pedido);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error code and does not set errno, hence strerror(r).
  if (r != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(r));
    std::abort();
  }
  pthread_join(fio, nullptr);
  // The optional holds a value here: a failed build ends the process inside the thread, so the
  // join is reached only after emplace.
  app::ContextoDaAplicacao contexto = std::move(*pedido.contexto);

  // The test override of the update address.
  {
    const char* v = std::getenv("TOLVANESK_ATUALIZACAO_URL");
    // An unset variable gives nothing, whereas one set to an empty text is still passed on as a
    // value.
    const std::optional<std::string> valor = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    auto it = contexto.configuracao.servicos.find("updater");
    nlohmann::json vazio;
    const std::string linhas = aplicar_endereco_de_atualizacao(
        it != contexto.configuracao.servicos.end() ? it->second : vazio, valor);
    std::fputs(linhas.c_str(), stderr);
  }

  // GApplication reads (and hands a first instance) the private copy.
  std::vector<std::string> para_a_aplicacao = argumentos.todos;
  // GApplication receives pointers into `para_a_aplicacao`, so both vectors are declared outside
  // the block and outlive the call to rodar.
  std::vector<char*> argv_da_aplicacao = ponteiros_de(para_a_aplicacao);
  int status = 0;
  bool reiniciar = false;
  {
    Aplicacao aplicacao(std::move(contexto), argumentos.todos, std::move(ajustes));
    status = aplicacao.rodar(static_cast<int>(para_a_aplicacao.size()), argv_da_aplicacao.data());
    // Read before the block ends, because Aplicacao and its Estado are destroyed there.
    reiniciar = aplicacao.reiniciar_pedido();
  }
  // The application and its bus name are released by now: the new program
  // becomes the first instance. It runs without the links, which would put
  // their secrets back on a command line.
  if (reiniciar) {
    std::vector<char*> argv_do_reinicio = ponteiros_de(argumentos.para_reiniciar);
    // On success the process image is replaced and the call does not return; reaching the next
    // line means it failed.
    const std::string erro = executar_de_novo(argv_do_reinicio.data());
    std::fprintf(stderr, "[tolvanesk] atualização: %s\n", erro.c_str());
    return 1;
  }
  return status;
}

// ---- setup ----

WebKitWebView* webview(Estado& e, std::string_view rotulo) {
  // Answers null for a label not made yet, such as "painel" before its first use, and for each
  // label once the window is destroyed.
  const auto it = e.webviews.find(rotulo);
  return it == e.webviews.end() ? nullptr : it->second;
}

// Builds the window, the editor and the bar, then starts the side work (update check, link
// registration) and last follows a starting link, which needs the webviews in place.
std::expected<void, std::string> setup(Estado& e) {
  // Set before the steps that can fail, so setup is not entered twice; the callers treat an error
  // as final.
  e.montado = true;
  medir("setup");
  if (auto ok = preparar_contexto_web(e); !ok) return std::unexpected(ok.error());
  std::string endereco_do_editor = "/editor?origem=desktop";
  const auto pdfs = arquivos_pdf_dos_argumentos(e.argumentos, std::nullopt);
  if (!pdfs.empty()) {
    // The file is registered before the page is loaded, so it is already waiting when the reader
    // page asks. Only the first PDF of the command line is opened.
    e.leitor.registrar_pendente(pdfs.front());
    endereco_do_editor = "/leitor?origem=desktop";
  }

  e.janela = gtk_application_window_new(e.app);
  if (e.janela == nullptr) return std::unexpected(std::string("a janela principal não foi criada"));
  // This name is what the selector "#principal" of the style below matches.
  gtk_widget_set_name(e.janela, "principal");
  gtk_window_set_title(GTK_WINDOW(e.janela), "Tolvanesk");
  gtk_window_set_default_size(GTK_WINDOW(e.janela), 1280, 820);
  GdkGeometry minimo{};
  minimo.min_width = 420;
  minimo.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(e.janela), nullptr, &minimo, GDK_HINT_MIN_SIZE);
  {
    GtkCssProvider* css = gtk_css_provider_new();
    // #1d222c is (29, 34, 44), the same colour abrir_barra gives the closed bar, so the window
    // shows no other colour behind it. The two have to change together.
    gtk_css_provider_load_from_data(css, "#principal { background-color: #1d222c; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(e.janela), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
  {
    // The pixbuf does not copy the pixels: 32 rows of 32 * 4 = 128 bytes, 4096 in total, are read
    // straight from `contexto`. They stay valid because Estado outlives the window that keeps the
    // icon.
    GdkPixbuf* icone = gdk_pixbuf_new_from_data(e.contexto.icone_padrao.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4,
                                                nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(e.janela), icone);
    g_object_unref(icone);
  }
  restaurar_janela(e);
  g_signal_connect(e.janela, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto& est = *static_cast<Estado*>(d);
                     // TRUE stops the close and keeps the window. Otherwise the geometry is saved
                     // here, while the window still exists, and FALSE lets GTK destroy it.
                     if (segurar_fechamento(est)) return TRUE;
                     guardar_janela(est);
                     return FALSE;
                   }),
                   &e);
  // The webviews are children of the window and die with it. Clearing the pointers makes later
  // calls, from queued functions for example, find null and return instead of touching freed
  // widgets.
  g_signal_connect(e.janela, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* est = static_cast<Estado*>(d);
                     est->janela = nullptr;
                     est->caixa = nullptr;
                     est->webviews.clear();
                   }),
                   &e);
  // The bar lies in an overlay above the tabs' column, whose first 44 px are
  // kept free for it: the bar can then be laid over the whole window while
  // its token popup is open (app_barra_aberta).
  GtkWidget* sobreposicao = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(e.janela), sobreposicao);
  e.caixa = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(sobreposicao), e.caixa);
  GtkWidget* lugar_da_barra = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(lugar_da_barra, -1, altura_da_barra);
  gtk_box_pack_start(GTK_BOX(e.caixa), lugar_da_barra, FALSE, FALSE, 0);
  medir("janela criada");
  (void)tamanho_logico(e.janela);

  // The editor first: its web process, which the first page waits for,
  // starts before the bar's, and its page loads while the bar is made.
  WebKitWebView* editor = criar_webview(e, "editor");
  if (editor == nullptr) return std::unexpected(std::string("o editor não foi criado"));
  gtk_box_pack_start(GTK_BOX(e.caixa), GTK_WIDGET(editor), TRUE, TRUE, 0);
  webkit_web_view_load_uri(editor, endereco_local(endereco_do_editor).c_str());
  apos_criar_webview(e, editor, "editor");
  ligar_saida_do_editor(e, editor);
  medir("editor criado");
  WebKitWebView* barra = criar_webview(e, "barra");
  if (barra == nullptr) return std::unexpected(std::string("a barra não foi criada"));
  gtk_overlay_add_overlay(GTK_OVERLAY(sobreposicao), GTK_WIDGET(barra));
  // The overlay places the bar itself: its strip, or the whole window.
  g_signal_connect(sobreposicao, "get-child-position",
                   G_CALLBACK(+[](GtkOverlay* o, GtkWidget* filho, GdkRectangle* lugar, gpointer d) -> gboolean {
                     auto* est = static_cast<Estado*>(d);
                     // FALSE leaves any other overlay child to GTK's own placement.
                     if (filho != GTK_WIDGET(webview(*est, "barra"))) return FALSE;
                     lugar->x = 0;
                     lugar->y = 0;
                     lugar->width = gtk_widget_get_allocated_width(GTK_WIDGET(o));
                     // Read at each layout, which is why abrir_barra changes the flag first and
                     // then asks for a resize.
                     lugar->height = est->barra_aberta ? gtk_widget_get_allocated_height(GTK_WIDGET(o)) : altura_da_barra;
                     return TRUE;
                   }),
                   &e);
  abrir_barra(e, false);
  webkit_web_view_load_uri(barra, endereco_local("/barra-do-app").c_str());
  apos_criar_webview(e, barra, "barra");
  medir("barra criada");

  gtk_widget_show_all(e.janela);
  gtk_widget_grab_focus(GTK_WIDGET(editor));

  // The start-up update check runs on a thread of its own.
  try {
    // Holds a reference to Estado, which is sound because ~Estado requests the stop and joins. If
    // the thread cannot be created, the start goes on without a check.
    e.fio_da_atualizacao = std::jthread([&e](std::stop_token parada) {
      // Linux limits a thread name to 15 characters and a null; this one has 11.
      pthread_setname_np(pthread_self(), "atualizacao");
      checar_atualizacao(e, parada);
    });
  } catch (const std::system_error&) {
  }

  // The AppImage runtime sets this variable to the path of the image. Without it nothing is
  // registered and nothing is logged.
  const char* appimage = std::getenv("APPIMAGE");
  const char* id_da_aplicacao = g_application_get_application_id(G_APPLICATION(e.app));
  const std::optional<RegistroDoEsquema> registro =
      appimage != nullptr && id_da_aplicacao != nullptr
          ? registro_do_esquema(appimage, id_da_aplicacao)
          : std::nullopt;
  if (appimage != nullptr && !registro)
    escrever_log("[tolvanesk] o tolvanesk:// não foi registrado: caminho do AppImage inválido");
  if (registro) {
    // The desktop learns that this program handles tolvanesk:// links: the
    // entry (its Exec line for the launchers that run it) and the bus
    // service through which the others hand the link over.
    const std::filesystem::path dados(g_get_user_data_dir());
    // A folder that cannot be created is not reported separately: the write that follows then
    // fails and the answer is false.
    const auto gravar = [](const std::filesystem::path& arquivo, const std::string& texto) {
      std::error_code ec;
      std::filesystem::create_directories(arquivo.parent_path(), ec);
      return temp_sibling_path(
                 arquivo,
                 std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()),
                 std::nullopt, Ligacoes::Substituir)
          .has_value();
    };
    const std::string arquivo = std::string(id_da_aplicacao) + ".desktop";
    // The service is written before the entry, because an entry made with a service relies on it
    // to start the program. If the service cannot be written, `escrito` turns false, the entry is
    // skipped and xdg-mime is not run.
    bool escrito = true;
    if (registro->servico) {
      escrito = gravar(dados / "dbus-1" / "services" / (std::string(id_da_aplicacao) + ".service"),
                       *registro->servico);
    }
    escrito = escrito && gravar(dados / "applications" / arquivo, registro->entrada);
    gchar* saida_de_erro = nullptr;
    gint status = 0;
    GError* erro = nullptr;
    const gchar* cmd[] = {"xdg-mime", "default", arquivo.c_str(), "x-scheme-handler/tolvanesk", nullptr};
    // Waits on the main thread until xdg-mime ends. Success needs all three: both files written,
    // the program started, and a wait status of 0.
    const bool ok = escrito && g_spawn_sync(nullptr, const_cast<gchar**>(cmd), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                               nullptr, nullptr, &saida_de_erro, &status, &erro) &&
                    status == 0;
    if (!ok) {
      escrever_log(std::string("[tolvanesk] o tolvanesk:// não foi registrado: ") +
          (erro != nullptr ? erro->message : (saida_de_erro != nullptr ? saida_de_erro : "xdg-mime falhou")));
    }
    if (erro != nullptr) g_error_free(erro);
    g_free(saida_de_erro);
  }

  // The link that started the program, as the deep-link service holds it.
  if (e.argumentos.size() == 2) {
    // Two arguments are the program's name and the link. A link that comes with other arguments is
    // not followed here.
    if (auto link = Endereco::ler(e.argumentos[1]); link && link->esquema == "tolvanesk") {
      deep_link_conectar(e, link->texto());
    }
  }
  return {};
}

// ---- windows and tabs ----

void abrir_barra(Estado& e, bool aberta) {
  // Opening makes the background fully transparent (alpha 0) and gives the bar the whole window
  // and the keyboard; closing restores the opaque colour and the strip, then returns the focus to
  // the page of the current tab if it is visible.
  WebKitWebView* barra = webview(e, "barra");
  if (barra == nullptr) return;
  // Open, the bar's page shows the window through everything outside its strip.
  const GdkRGBA fundo = aberta ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{29 / 255.0, 34 / 255.0, 44 / 255.0, 1.0};
  webkit_web_view_set_background_color(barra, &fundo);
  e.barra_aberta = aberta;
  gtk_widget_queue_resize(GTK_WIDGET(barra));
  if (aberta) {
    gtk_widget_grab_focus(GTK_WIDGET(barra));
    return;
  }
  const bool painel = e.abas.estado_das_abas().aba == Aba::Assinaturas;
  if (WebKitWebView* w = webview(e, painel ? "painel" : "editor"); w != nullptr && gtk_widget_get_visible(GTK_WIDGET(w))) {
    gtk_widget_grab_focus(GTK_WIDGET(w));
  }
}

void mostrar_janela(Estado& e) {
  if (e.janela == nullptr) return;
  gtk_window_deiconify(GTK_WINDOW(e.janela));
  gtk_widget_show(e.janela);
  gtk_window_present(GTK_WINDOW(e.janela));
}

void emitir_evento(Estado& e, std::string_view rotulo, std::string_view nome, std::optional<std::string_view> detalhe) {
  // An event for a webview that does not exist is dropped, not kept for later. No callback is
  // given, so a failure of the script goes unnoticed here.
  WebKitWebView* w = webview(e, rotulo);
  if (w == nullptr) return;
  const std::string s = script_de_evento(nome, detalhe);
  webkit_web_view_evaluate_javascript(w, s.c_str(), static_cast<gssize>(s.size()), nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void emit_troca(Estado& e, const EstadoDasAbas& estado) {
  emitir_evento(e, "barra", "tolvanesk:troca", troca_payload(estado));
  if (e.janela != nullptr) gtk_window_set_title(GTK_WINDOW(e.janela), titulo_da_janela(estado).c_str());
}

namespace {

// The flag of the pair tells whether the panel was made by this call and is therefore already
// loading `endereco`. An existing panel comes back with false and keeps its page: a caller that
// wants the new address has to load it.
std::expected<std::pair<WebKitWebView*, bool>, std::string> abrir_painel(Estado& e, const std::string& endereco) {
  if (WebKitWebView* p = webview(e, "painel")) return std::pair{p, false};
  if (e.janela == nullptr || e.caixa == nullptr) return std::unexpected(std::string("janela principal não encontrada"));
  if (WebKitWebView* ed = webview(e, "editor")) gtk_widget_hide(GTK_WIDGET(ed));
  (void)tamanho_logico(e.janela);
  WebKitWebView* p = criar_webview(e, "painel");
  if (p == nullptr) return std::unexpected(std::string("o painel não foi criado"));
  gtk_box_pack_start(GTK_BOX(e.caixa), GTK_WIDGET(p), TRUE, TRUE, 0);
  webkit_web_view_load_uri(p, endereco.c_str());
  // The window was shown before this child was added, so the child needs a show of its own.
  gtk_widget_show(GTK_WIDGET(p));
  apos_criar_webview(e, p, "painel");
  return std::pair{p, true};
}

}  // namespace

// The editor and the panel share one box and both expand, so exactly one should be visible. The
// tab's state changes after the widgets: if the panel cannot be opened, the function returns with
// the recorded tab unchanged and no event sent.
void trocar_aba(Estado& e, bool painel) {
  const char* esconder = "painel";
  const char* mostrar = "editor";
  if (painel) {
    auto p = abrir_painel(e, e.hosts.origem_do_site + "/app?origem=desktop");
    if (!p) {
      escrever_log("[tolvanesk] não abriu o painel: " + p.error());
      return;
    }
    esconder = "editor";
    mostrar = "painel";
  }
  if (WebKitWebView* w = webview(e, esconder)) gtk_widget_hide(GTK_WIDGET(w));
  if (WebKitWebView* w = webview(e, mostrar)) {
    gtk_widget_show(GTK_WIDGET(w));
    gtk_widget_grab_focus(GTK_WIDGET(w));
  }
  const EstadoDasAbas copia = e.abas.definir_aba(painel ? Aba::Assinaturas : Aba::Editor);
  escrever_log("[tolvanesk] aba: " + std::string(aba_log(copia.aba)));
  emit_troca(e, copia);
}

std::expected<void, std::string> abrir_no_painel(Estado& e, const std::string& endereco, bool marcar_enviado) {
  auto p = abrir_painel(e, endereco);
  if (!p) return std::unexpected(p.error());
  // A panel made just now already loads the address, and a second load would restart it.
  if (!p->second) webkit_web_view_load_uri(p->first, endereco.c_str());
  // Marked before the switch, so the state that trocar_aba sends to the bar is taken after the
  // mark. trocar_aba then finds the panel in place and leaves the address loaded here alone.
  if (marcar_enviado) e.abas.marcar_enviado();
  trocar_aba(e, true);
  return {};
}

// With a document open the address is ignored and only the tab changes, since loading a page would
// replace the document on screen.
void abrir_no_editor(Estado& e, const std::string& endereco) {
  const EstadoDasAbas estado = e.abas.estado_das_abas();
  if (!estado.documento) {
    if (WebKitWebView* ed = webview(e, "editor")) webkit_web_view_load_uri(ed, endereco.c_str());
  }
  trocar_aba(e, false);
}

// ---- deep links and later launches ----

void deep_link_conectar(Estado& e, const std::string& texto) {
  // The kind is decided on the text as received, while the answer to a connection and the lookup
  // of a screen use the trimmed one.
  const std::string aparado = aparar(texto);
  switch (tipo_de_link(texto)) {
    case TipoDeLink::Conectar:
      if (!conectar_bem_formado(texto)) {
        escrever_log("[tolvanesk] tolvanesk://conectar malformado, ignorado");
        return;
      }
      responder_conectar(e, aparado);
      return;
    case TipoDeLink::Abrir: {
      std::optional<DestinoDoAbrir> destino;
      if (auto tela = tela_do_link(aparado)) destino = abrir_site(*tela, e.hosts);
      // Comes before the checks below, so that even a repeated link or one without a known
      // destination brings the window forward.
      mostrar_janela(e);
      if (!e.ultimo_link.novo(aparado, std::chrono::steady_clock::now())) return;
      if (!destino) return;
      escrever_log("[tolvanesk] tolvanesk://abrir: " + destino->debug());
      std::weak_ptr<bool> vivo = e.vivo;
      // Queued so that loading and switching happen from the main loop, after this call has
      // returned. The destination is captured by value because the local is gone by then.
      no_principal([&e, vivo, d = *destino] {
        // The weak pointer expires with Estado; the check has to precede any use of `e`.
        if (vivo.expired()) return;
        if (d.editor) {
          abrir_no_editor(e, endereco_local("/editor?origem=desktop"));
        } else if (auto ok = abrir_no_painel(e, d.endereco, false); !ok) {
          escrever_log("[tolvanesk] não abriu no painel: " + ok.error());
        }
        mostrar_janela(e);
      });
      return;
    }
    case TipoDeLink::Outro:
      a3_link(e, texto);
      return;
  }
}

// Links take priority over files, and with neither the window just comes forward. `pasta` is the
// folder of the launch, against which file arguments are read.
void segunda_instancia(Estado& e, const std::vector<std::string>& argumentos, const std::filesystem::path& pasta) {
  // The deep-link service looks first: a lone argument with our scheme.
  if (argumentos.size() == 2) {
    if (auto link = Endereco::ler(argumentos[1]); link && link->esquema == "tolvanesk") {
      deep_link_conectar(e, link->texto());
    }
  }
  bool houve_link = false;
  for (std::size_t i = 1; i < argumentos.size(); ++i) {
    // A lone link passes through both the block above and this loop, so deep_link_conectar can see
    // it twice for one launch; its branch for opening a screen stops when `ultimo_link` reports
    // the link as not new.
    if (argumentos[i].starts_with("tolvanesk:")) {
      deep_link_conectar(e, argumentos[i]);
      houve_link = true;
    }
  }
  if (houve_link) return;
  const auto pdfs = arquivos_pdf_dos_argumentos(argumentos, pasta);
  if (pdfs.empty()) {
    mostrar_janela(e);
    return;
  }
  // Registered before the event or the load below, either of which makes the page look for a
  // waiting file.
  e.leitor.registrar_pendente(pdfs.front());
  WebKitWebView* ed = webview(e, "editor");
  if (ed == nullptr) return;
  const char* atual = webkit_web_view_get_uri(ed);
  // A webview that has loaded nothing has a null address; the empty error then sends it down the
  // path that loads the reader.
  auto endereco = atual != nullptr ? Endereco::ler(atual) : std::unexpected(std::string());
  // When the reader page is already loaded, an event is enough and the page keeps its state. The
  // origin is checked too, so that a "/leitor" path on another host does not count.
  if (endereco && is_app_origin(*endereco) && endereco->caminho == "/leitor") {
    emitir_evento(e, "editor", "tolvanesk:arquivo", std::nullopt);
  } else {
    webkit_web_view_load_uri(ed, endereco_local("/leitor?origem=desktop").c_str());
  }
  trocar_aba(e, false);
  mostrar_janela(e);
}

}  // namespace tolvanesk::shell
