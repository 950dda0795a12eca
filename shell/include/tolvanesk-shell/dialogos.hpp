#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The native file dialogs as the commands ask for them. A dialog is opened
// from the main loop and answers there, later: no thread waits for the
// person. The program's own shows GtkFileChooserNative; tests put a
// function of their own in its place.
namespace tolvanesk::shell {

struct FiltroDoDialogo {
  std::string rotulo;
  std::vector<std::string> extensoes;  // without the dot

  friend bool operator==(const FiltroDoDialogo&, const FiltroDoDialogo&) = default;
};

struct PedidoDeDialogo {
  enum class Tipo : std::uint8_t { Abrir, Salvar, Pasta };
  Tipo tipo = Tipo::Abrir;
  std::string titulo;
  std::string nome_sugerido;  // Salvar only
  std::optional<FiltroDoDialogo> filtro;
  // The folder the dialog starts in; empty for the toolkit's own choice.
  std::filesystem::path pasta_inicial;

  friend bool operator==(const PedidoDeDialogo&, const PedidoDeDialogo&) = default;
};

// A local path, nothing when the user cancelled, or the service's error
// text (a choice that is not a local path, or no dialog to be had).
using RespostaDoDialogo = std::expected<std::optional<std::filesystem::path>, std::string>;

// The answer of one dialog, called once on the main thread.
using AoResponderDialogo = std::function<void(RespostaDoDialogo)>;

// Shows one dialog: called on the main thread, it returns at once and calls
// `responder` from the main loop when the person has answered (never from
// within the call itself).
using Dialogos = std::function<void(const PedidoDeDialogo&, AoResponderDialogo responder)>;

}  // namespace tolvanesk::shell
