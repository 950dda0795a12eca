#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The native file dialogs as the commands ask for them. The program's own
// shows GtkFileChooserNative on the main thread while the asking task waits
// on its pool thread; tests put a function of their own in its place.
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

// Shows one dialog and waits for the answer; called on a pool thread.
using Dialogos = std::function<RespostaDoDialogo(const PedidoDeDialogo&)>;

}  // namespace tolvanesk::shell
