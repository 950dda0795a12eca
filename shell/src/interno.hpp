#pragma once

// The shell's inner state and what its start-up and window code share. Only
// the main thread touches GTK and WebKit; the pools hand their results back
// through no_principal.

#include "tolvanesk-shell/aplicacao.hpp"
#include "tolvanesk-shell/arquivos.hpp"
#include "tolvanesk-shell/assinatura.hpp"
#include "tolvanesk-shell/atualizacao.hpp"
#include "tolvanesk-shell/entrar.hpp"
#include "tolvanesk-shell/links.hpp"
#include "tolvanesk-shell/navegacao.hpp"
#include "tolvanesk-shell/recentes.hpp"

#include "a3/fluxo.hpp"
#include "base/thread_pool.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <thread>

namespace tolvanesk::shell {

struct Aplicacao::Estado {
  Estado(app::ContextoDaAplicacao c, std::vector<std::string> a, Ajustes aj);
  ~Estado();

  app::ContextoDaAplicacao contexto;
  std::vector<std::string> argumentos;
  Ajustes ajustes;
  HostsDaNavegacao hosts;
  std::string politica;

  GtkApplication* app = nullptr;
  WebKitWebContext* web = nullptr;
  WebKitUserContentManager* conteudo = nullptr;
  GtkWidget* janela = nullptr;
  GtkWidget* caixa = nullptr;
  // The app bar's view covers the whole window (its token popup is open).
  bool barra_aberta = false;
  std::map<std::string, WebKitWebView*, std::less<>> webviews;
  bool montado = false;

  DownloadsEmAndamento downloads;
  ArquivosDoLeitor leitor;
  Recentes recentes;
  DocumentoParaAssinar para_assinar;
  Abas abas;
  UltimoLink ultimo_link;
  std::atomic<bool> medido_app_estado{false};
  std::atomic<bool> medido_editor_recentes{false};
  TrabalhadoresDoMotor trabalhadores;
  // Saves of one file, one at a time.
  TravasDeSalvamento salvamentos;
  // Closing the window first asks the editor's page whether it holds
  // unsaved changes: the close waits for its answer, then for the person's.
  struct Fechamento {
    bool pedido = false;     // the page was asked and has not answered
    bool liberado = false;   // the window may go
    bool perguntando = false;  // the unsaved-changes question is shown
    guint espera = 0;        // the timer of a page that does not answer
    int esperas = 0;         // its rounds so far while the page's process answers
  } fechamento;
  // Set at shutdown.
  std::atomic<bool> encerrando{false};
  // The webviews with a file dialog open now (main thread only).
  std::set<std::string, std::less<>> dialogos_abertos;
  // The print choice that waits for its PDF, by webview: its key and itself.
  std::map<std::string, std::pair<std::string, EscolhaDeImpressao>, std::less<>> impressoes;
  std::uint64_t impressoes_feitas = 0;

  // Tells posted callbacks whether the state still exists.
  std::shared_ptr<bool> vivo = std::make_shared<bool>(true);
  // Long file and engine work.
  std::unique_ptr<base::ThreadPool> bloqueio;
  // The bodies of the command channel, which never wait behind the engine.
  std::unique_ptr<base::ThreadPool> leitura;

  Entrar entrar;
  Atualizacao atualizacao;
  // A3 signing: the shared record and what its runs reach. A run's thread
  // holds the context; the stop request at quit ends its waits.
  std::shared_ptr<a3::A3> a3 = std::make_shared<a3::A3>();
  std::stop_source parada_do_a3;
  std::shared_ptr<a3::JanelaDoToken> janela_a3;
  // Set by app_reiniciar: run() starts the program again once the loop ended.
  std::atomic<bool> reiniciar{false};
  // The start-up update check.
  std::jthread fio_da_atualizacao;
  // The login exchanges; declared last, so that they are stopped and joined
  // before the rest of the state goes.
  std::mutex trava_das_trocas;
  std::vector<std::jthread> trocas;
};

using Estado = Aplicacao::Estado;

// Runs `f` on the main thread, later: it is always queued, also when called
// there.
void no_principal(std::function<void()> f);

// One line to standard error.
void escrever_log(std::string_view linha);

// The application data folder.
std::filesystem::path pasta_de_dados(const app::ContextoDaAplicacao& contexto, const Ajustes& ajustes);

// ---- start-up and windows (aplicacao.cpp) ----
std::expected<void, std::string> setup(Estado& e);
void segunda_instancia(Estado& e, const std::vector<std::string>& argumentos, const std::filesystem::path& pasta);
void mostrar_janela(Estado& e);
// The height of the app bar's strip.
inline constexpr int altura_da_barra = 44;
// Lays the app bar over the whole window (its token popup is open) or back on its strip.
void abrir_barra(Estado& e, bool aberta);
void trocar_aba(Estado& e, bool painel);
std::expected<void, std::string> abrir_no_painel(Estado& e, const std::string& endereco, bool marcar_enviado);
void emit_troca(Estado& e, const EstadoDasAbas& estado);
void abrir_no_editor(Estado& e, const std::string& endereco);
void emitir_evento(Estado& e, std::string_view rotulo, std::string_view nome, std::optional<std::string_view> detalhe);
WebKitWebView* webview(Estado& e, std::string_view rotulo);
// ---- closing the window (fechar_janela.cpp) ----
// The editor's part in closing: its page's unload question in Portuguese,
// and the close that waits for the page.
void ligar_saida_do_editor(Estado& e, WebKitWebView* editor);
// The window's delete-event: true holds the close until the page answers.
bool segurar_fechamento(Estado& e);
void deep_link_conectar(Estado& e, const std::string& texto);

// ---- A3 signing (comando_a3.cpp) ----
// The token window of this program (one for its whole life).
std::shared_ptr<a3::JanelaDoToken> criar_janela_a3(Estado& e);
// What a request's run reaches, with the settings in force.
std::shared_ptr<const a3::ContextoDoA3> criar_contexto_a3(Estado& e);
// An A3 link: ignored when it is none, logged when malformed, else the
// request is claimed and its run started.
void a3_link(Estado& e, const std::string& texto);

// ---- login (entrar.cpp on the window side: login_no_app.cpp) ----
// Starts a browser login; the error text is the page's.
std::expected<void, std::string> abrir_conectar_app(Estado& e, const std::optional<std::string>& provedor);
// A recognised tolvanesk://conectar link (trimmed).
void responder_conectar(Estado& e, const std::string& link);
std::optional<std::filesystem::path> sessao_path(const Estado& e);
// The PEM text of the settings' extra certificates (tests only): those of
// one host, or all.
std::string certificados_confiados(const Estado& e, std::optional<std::string_view> host);

// ---- updates (atualizacao_no_app.cpp) ----
// The start-up check, on a thread of its own.
void checar_atualizacao(Estado& e, std::stop_token parada);

}  // namespace tolvanesk::shell
