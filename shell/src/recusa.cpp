/*
 * Builds refusals from a text, a code with a text, or a motor error, and formats them for the
 * page: "c1" and "falhou" give "c1: falhou", no code the text alone.
 */
#include "tolvanesk-shell/recusa.hpp"

#include "motor-protocol/motor_error.hpp"

namespace tolvanesk::shell {

std::string Recusa::para_a_pagina() const { return codigo.empty() ? texto : codigo + ": " + texto; }

Recusa recusa(std::string texto) { return Recusa{{}, std::move(texto)}; }

Recusa recusa(std::string_view codigo, std::string texto) { return Recusa{std::string(codigo), std::move(texto)}; }

Recusa recusa_do_motor(const motor::MotorError& erro) {
  return Recusa{std::string(motor::motor_error_code(erro.kind)), motor::engine_error_text(erro)};
}

}  // namespace tolvanesk::shell
