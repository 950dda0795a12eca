#pragma once

// Where each webview may go, what is handed to the system opener, and which
// downloads may start.

#include "interno.hpp"

#include "tolvanesk-shell/gestos.hpp"

#include <deque>
#include <set>

namespace tolvanesk::shell {

// What the shell keeps of one webview for its decisions.
struct LigacaoDaWebview {
  Estado* e = nullptr;
  std::string rotulo;
  // The address the main frame shows (its last committed load).
  std::string pagina;
  // Whether the user asked for each of the latest navigations, by address.
  std::deque<std::pair<std::string, bool>> gestos;
  // Addresses whose download a response decision started.
  std::set<std::string, std::less<>> downloads_aceitos;
  // The clicks and keys of the person in this webview, for the commands
  // that act outside the page.
  PortaoDeGestos portao;

  // The gesture of the latest navigation to the address; false when none is
  // remembered.
  bool teve_gesto(std::string_view endereco) const;
  void lembrar_gesto(std::string endereco, bool gesto);
};

// The webview's handlers: its decisions, permission requests and loads.
void ligar_politica(WebKitWebView* w, LigacaoDaWebview* ligacao);

// Whether a download of the web engine in that webview may go on: one that
// a decision of the main frame started, or one the user asked for.
bool download_permitido(WebKitDownload* d);

// Whether the calling webview may run a command that acts outside its page
// now: the panel needs a recent gesture and stays within the rate; the
// local pages are the program's own. The refusal's text otherwise.
std::optional<std::string> recusa_sem_gesto(Estado& e, std::string_view rotulo);

// Hands an address to the system opener when its scheme may go there.
void abrir_no_sistema(Estado& e, const std::string& endereco);
// The system opener itself.
std::expected<void, std::string> abrir_com_o_sistema(Estado& e, const std::string& endereco);

}  // namespace tolvanesk::shell
