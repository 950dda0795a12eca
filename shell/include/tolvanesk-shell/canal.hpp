#pragma once

#include "tolvanesk-shell/bytes_guardados.hpp"
#include "tolvanesk-shell/nomes.hpp"
#include "tolvanesk-shell/recusa.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The command channel before a command runs: what a POST to
// ipc://localhost/COMMAND asks for, how much of its body is read, and what
// the body becomes. The shell's glue around the web engine calls these in
// order; nothing here touches GTK or WebKit.
namespace tolvanesk::shell {

// The most bytes of JSON arguments a call may carry.
inline constexpr std::uint64_t maximo_do_corpo_json = std::uint64_t{4} << 20;

// What the method, the path and the headers say, before any body byte.
struct CabecaDoPedido {
  enum class Tipo : std::uint8_t { Preflight, Chamada, Recusada };
  Tipo tipo = Tipo::Recusada;
  std::string origem;              // the Origin header, echoed for CORS
  std::string comando;             // Chamada: the decoded path
  std::string cabecalhos_pedidos;  // Preflight: what Access-Control-Request-Headers asked for
  Recusa recusa;                   // Recusada
};

// OPTIONS is the preflight of a cross-origin call; POST a call; any other
// method is refused.
CabecaDoPedido ler_cabeca(std::string_view metodo, std::string_view caminho, const Cabecalhos& cabecalhos);

// Whether the body is JSON arguments (a Content-Type of application/json).
bool corpo_json(const Cabecalhos& cabecalhos);

// How many body bytes the command takes with these headers: the JSON cap for
// JSON arguments, the command's own for a raw body. A name outside the table
// is refused ("comando X não encontrado"), and so is a command this build
// lacks, before its body is read.
std::expected<std::uint64_t, Recusa> limite_do_corpo(std::string_view comando, const Cabecalhos& cabecalhos);

// A body read up to a limit: at most limite + 1 bytes; `passou` when more
// than the limit arrived (the bytes are then a cut copy, never to be used as
// the body). A body past the memory's cap is held in an unlinked file.
struct Corpo {
  BytesGuardados bytes;
  bool passou = false;
};

// Where a large body goes: past `maximo_na_memoria` bytes, to an unlinked
// file in `pasta` (else the system's temporary folder).
struct GuardaDoCorpo {
  std::uint64_t maximo_na_memoria = maximo_na_memoria_padrao;
  std::filesystem::path pasta;
};

// Reads up to n bytes into out: how many (0 at the end), or the reader's
// description of a failure.
using LeitorDoCorpo = std::function<std::expected<std::size_t, std::string>(std::uint8_t* out, std::size_t n)>;

// Reads the body: stops at the end or at limite + 1 bytes, whichever comes
// first. A failed read fails the whole call ("Não deu para ler o pedido: "),
// and so does a large body that cannot be kept on disk.
std::expected<Corpo, Recusa> ler_corpo(const LeitorDoCorpo& ler, std::uint64_t limite, const GuardaDoCorpo& guarda = {});

// The arguments a command receives: the JSON object (empty for a raw body or
// a JSON null), or the raw body.
struct Argumentos {
  nlohmann::json json = nlohmann::json::object();
  std::optional<Corpo> corpo;
  // The JSON text as it came, for readers that must see repeated members.
  std::vector<std::uint8_t> texto;
};

// JSON arguments are parsed (refused when over their cap or not an object);
// any other body goes on raw, with its `passou`, for the command to refuse.
std::expected<Argumentos, Recusa> ler_argumentos(std::string_view comando, const Cabecalhos& cabecalhos, Corpo corpo);

}  // namespace tolvanesk::shell
