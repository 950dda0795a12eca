#pragma once

// The web context and the webviews of the main window.

#include "interno.hpp"

namespace tolvanesk::shell {

// Registers the local scheme and the command channel on the web context, the
// download handler, the trusted certificates and the page scripts.
std::expected<void, std::string> preparar_contexto_web(Estado& e);

// A webview with the shell's preparation: page scripts, navigation policy,
// new-window, download and permission handlers.
WebKitWebView* criar_webview(Estado& e, const std::string& rotulo);

// What a webview gets once placed: the panel's media settings and, with
// timing on, its load lines.
void apos_criar_webview(Estado& e, WebKitWebView* w, const std::string& rotulo);

// The panel's failed loads of the site (the local page in their place) and
// the app bar's offline state that follows them.
void ligar_sem_conexao(Estado& e, WebKitWebView* w, const std::string& rotulo);

}  // namespace tolvanesk::shell
