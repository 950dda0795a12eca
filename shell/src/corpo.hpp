#pragma once

// Reading a call's body off the main thread.

#include "chamada.hpp"

namespace tolvanesk::shell {

// Reads the request's body (at most `limite` + 1 bytes) on the reading pool,
// then runs `seguir` with it on the main thread; a read failure answers the
// call instead.
void ler_corpo_fora_do_principal(const ChamadaP& c, std::uint64_t limite, std::function<void(Corpo)> seguir);

}  // namespace tolvanesk::shell
