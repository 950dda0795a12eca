#pragma once

// The glue of the command channel to the web engine's scheme handler.

#include "chamada.hpp"

namespace tolvanesk::shell {

// Answers one request of the channel's scheme (ipc://localhost/COMMAND).
void tratar_canal(Estado& e, WebKitURISchemeRequest* pedido);

}  // namespace tolvanesk::shell
