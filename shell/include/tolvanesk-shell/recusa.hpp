#pragma once

#include <string>
#include <string_view>

namespace tolvanesk::motor {
struct MotorError;
}

// The refusal of a command: a code and a text. The document commands answer
// the page "codigo: texto" (the code one of the engine's error codes); the
// other commands have no code and answer the text alone.
namespace tolvanesk::shell {

struct Recusa {
  std::string codigo;  // empty: a refusal without a code
  std::string texto;

  // What the page receives.
  std::string para_a_pagina() const;

  friend bool operator==(const Recusa&, const Recusa&) = default;
};

// A refusal without a code.
Recusa recusa(std::string texto);

// A refusal of the document commands, under one of the engine's codes.
Recusa recusa(std::string_view codigo, std::string texto);

// An engine error as its code and display text.
Recusa recusa_do_motor(const motor::MotorError& erro);

}  // namespace tolvanesk::shell
