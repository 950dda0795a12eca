#pragma once

#include "tolvanesk-shell/atualizacao.hpp"
#include "tolvanesk-shell/dialogos.hpp"
#include "tolvanesk-shell/estado.hpp"
#include "tolvanesk-shell/impressao.hpp"
#include "tolvanesk-shell/motor.hpp"
#include "tolvanesk-shell/recentes.hpp"

#include "tolvanesk-app/contexto_da_aplicacao.hpp"

#include <chrono>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvanesk::a3 {
class Relogio;
}

struct _WebKitWebView;
struct _GtkWindow;

// The desktop program: start-up, the main window with its webviews, the page
// bridge and the command channel, the local scheme of the embedded front end,
// the navigation policy, the single instance and the deep links.
//
// Pages call commands through `window.__TOLVANESK_IPC__.invoke(command,
// arguments, options)`, a promise: arguments are a JSON object, or bytes
// (ArrayBuffer, typed array or Blob) sent as the raw body with
// `options.headers`; the answer is the JSON value or an ArrayBuffer; a refusal
// rejects with the command's text. Underneath it is a POST to
// ipc://localhost/COMMAND, checked against the access table by the calling
// webview and the request's Origin.
namespace tolvanesk::shell {

// The person's answer when unsaved changes would go.
enum class RespostaAoSair : std::uint8_t { Ficar, Descartar, Salvar };

// What closing would drop: changes not saved, or an edit (or a save) of the
// document that still runs, whose answer is then Ficar or Descartar.
enum class PerguntaAoSair : std::uint8_t { NaoSalvo, EmAndamento };

// How one run is set up. Every field has the program's own default; tests
// replace some.

struct Ajustes {
  // The single-instance identity; empty: the configuration's identifier.
  std::string id_da_aplicacao;
  // The site the panel shows; nothing: the build's.
  std::optional<app::Site> site;
  // The outside captcha provider that the site's login pages embed.
  std::string host_do_desafio = "challenges.cloudflare.com";
  // The system opener: opens an address (or a file:// address) with the
  // desktop's default program. Empty: the desktop's own.
  std::function<std::expected<void, std::string>(const std::string&)> abridor;
  // The engine worker; an empty path: tolvanesk-motor beside the program.
  ProgramaDoMotor motor;
  // The application data folder; empty: the user's data folder and the
  // identifier.
  std::filesystem::path pasta_de_dados;
  // The Downloads folder; empty: the user's.
  std::filesystem::path pasta_de_downloads;
  // Certificates (PEM files) trusted for one host each, beside the system's.
  std::vector<std::pair<std::string, std::filesystem::path>> certificados;
  // The file dialogs; empty: the desktop's native ones.
  Dialogos dialogos;
  // The print dialog; empty: the toolkit's own.
  DialogoDeImpressao imprimir;
  // Asked on the main thread when the editor's page holds unsaved changes
  // and is about to go (the window closes, another page loads in it), or
  // when the window closes while an edit of the document still runs: the
  // answer, given through the callback, later or at once: stay, go on and
  // lose them, or have the page save them first (it goes once saved).
  // Empty: the program's own question dialog.
  std::function<void(PerguntaAoSair, std::function<void(RespostaAoSair)>)> confirmar_saida;
  // Called on the pool thread right before each file that the reader and
  // export commands read (a test slows the read down with it).
  std::function<void(const std::filesystem::path&)> antes_de_ler;
  // The monotonic clock of the login's time limit; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> relogio;
  // Where the install-kind probes look (var/lib/pacman, var/lib/dpkg).
  std::filesystem::path raiz_da_instalacao = "/";
  // A3 signing: where the table of PKCS#11 module paths is looked for, the
  // kernel's USB device folder, and the clock of the signing run (empty:
  // the steady clock).
  std::filesystem::path raiz_dos_modulos = "/";
  std::filesystem::path pasta_usb = "/sys/bus/usb/devices";
  std::shared_ptr<a3::Relogio> relogio_do_a3;
};

// The program's entry: builds the context, registers the services and runs
// the event loop; answers the process's exit status. It first takes the
// arguments (tomar_argumentos): the application reads the copy, and a
// restart after an update runs without the links.
int run(int argc, char** argv);
int run(int argc, char** argv, Ajustes ajustes);

// Whether the program takes a launch's argument for one of its tolvanesk:
// links.
bool argumento_e_link(std::string_view argumento);

// A launch's arguments, copied into the process's own memory. The strings
// argv points at are what the kernel shows every local user
// (/proc/PID/cmdline, ps) for as long as the process lives, and a link can
// carry a request's secret: once copied, each link's characters (after
// argv[0]) are overwritten there with 'x', each string keeping its length
// and its terminating NUL.
struct ArgumentosDoProcesso {
  // Every argument, the links whole.
  std::vector<std::string> todos;
  // The arguments still shown: a restart runs with these. A link's request
  // lives in this process and ends with it, and the link was followed when
  // it came; run again it would repeat it with a stale secret.
  std::vector<std::string> para_reiniciar;
};
ArgumentosDoProcesso tomar_argumentos(int argc, char** argv);

class Aplicacao {
 public:
  // The application over a context; no window yet.
  Aplicacao(app::ContextoDaAplicacao contexto, std::vector<std::string> argumentos, Ajustes ajustes);
  ~Aplicacao();
  Aplicacao(const Aplicacao&) = delete;
  Aplicacao& operator=(const Aplicacao&) = delete;

  // Runs the event loop until the application ends (g_application_run):
  // the first instance sets up its window, a later one forwards its
  // arguments and working folder to the first and ends.
  int rodar(int argc, char** argv);
  // Whether app_reiniciar ended the loop.
  bool reiniciar_pedido() const;
  Atualizacao& atualizacao();

  // For tests: registers the application and, when it is the first instance,
  // runs the set-up at once; the caller then iterates the main context.
  // Answers false for a later instance, or the set-up's error.
  std::expected<bool, std::string> iniciar_for_testing();

  _WebKitWebView* webview_for_testing(std::string_view rotulo) const;
  _GtkWindow* janela_for_testing() const;
  ArquivosDoLeitor& leitor();
  Abas& abas();
  Recentes& recentes();
  // The settings in force; a test may change them between calls.
  Ajustes& ajustes_for_testing();

  struct Estado;

 private:
  std::unique_ptr<Estado> e_;
};

// The context of this program: the embedded files of the build, for the
// build's site or another. Stops the program (status 101) when the packed
// table is damaged.
app::ContextoDaAplicacao contexto_do_programa(const std::optional<app::Site>& site);

}  // namespace tolvanesk::shell
