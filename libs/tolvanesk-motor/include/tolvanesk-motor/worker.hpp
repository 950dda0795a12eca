#pragma once

#include "motor-protocol/protocol.hpp"
#include "package-writers/zip_entry_writer.hpp"

#include <functional>

// The engine worker process: one request per process, so that a fault in the
// engine ends the worker and never its caller.
//
// Standard-input form (no arguments): the request and answer of
// motor-protocol/protocol.hpp.
//
// Command-line form, for people, tests and benchmarks:
//   tolvanesk-motor run OPERACAO [--opcoes JSON|@ARQUIVO] [--saida OUT.pdf] [ARQUIVO...]
// prints the report and a line feed to standard output and writes the new PDF
// to OUT.pdf when the operation makes one; a refusal prints "codigo: texto"
// to standard error and exits 2; a wrong command line exits 64.
//   tolvanesk-motor exportar FORMATO [--nome NOME] [--idioma TAG] --saida OUT ARQUIVO.pdf
// exports the PDF as the shell's export command does (the name defaults to
// the file's, a language tag that is not one is left out) and writes the
// result to OUT; refusals as for `run`.
namespace tolvanesk::motor {

// What a test build adds to the worker: called after the request is read and
// checked, right before the operation runs; and the way the exports put
// their packages' ZIP entries (the ZIP layer's own when empty).
struct WorkerHooks {
  std::function<void()> before_operation;
  varnosta::packages::ZipEntryWriter write_zip_entry;
};

// The worker's main.
int worker_main(int argc, char** argv, const WorkerHooks& hooks = {});

// Sets the C library's heap as the worker runs with it (see worker.cpp); the
// worker's program calls it first, and a benchmark that times an operation
// in a process of its own calls it too, so that the two figures compare.
void use_worker_heap_settings();

// The command line's usage text, one form a line.
const char* worker_usage();

}  // namespace tolvanesk::motor
