#pragma once

// The commands of the pages, by name. Each takes a call whose arguments are
// read and answers it once, at once or from a task.

#include "chamada.hpp"

namespace tolvanesk::shell {

// Runs the command of the table named by the call: true when there is one.
bool invoke_handler(const ChamadaP& c);

// Commands with a file of their own.
void cmd_motor_executar(const ChamadaP& c);   // comando_motor.cpp
void cmd_salvar_download(const ChamadaP& c);  // downloads.cpp

}  // namespace tolvanesk::shell
