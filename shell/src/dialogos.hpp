#pragma once

// The file dialogs as the commands' pool tasks call them.

#include "interno.hpp"

namespace tolvanesk::shell {

// The dialogs in force: the settings' own, or the native ones of the window.
// Taken on the main thread; the answer is called on a pool thread, where it
// waits for the user (and stops waiting at shutdown).
Dialogos dialogos_de(Estado& e);

}  // namespace tolvanesk::shell
