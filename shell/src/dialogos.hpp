#pragma once

// The file dialogs as the commands open them: from the main loop, one at a
// time per webview.

#include "chamada.hpp"

namespace tolvanesk::shell {

// The refusal of a dialog asked while another of the same webview is open.
inline constexpr std::string_view ja_ha_dialogo = "Já há um diálogo de arquivos aberto";

// Whether a dialog of that webview is open now (main thread).
bool dialogo_aberto(const Estado& e, std::string_view rotulo);

// Opens the dialog for the call's webview and runs `depois` with its answer
// on the main thread while the shell still lives. A webview with a dialog
// open already has the call refused with `ja_ha_dialogo`, and `depois` is
// never run. Main thread only.
void abrir_dialogo(const ChamadaP& c, const PedidoDeDialogo& pedido, std::function<void(RespostaDoDialogo)> depois);

}  // namespace tolvanesk::shell
