#pragma once

#include "tolvanesk-shell/nomes.hpp"
#include "tolvanesk-shell/recusa.hpp"

#include "motor-protocol/export_format.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The headers and names of the export command.
namespace tolvanesk::shell {

struct PedidoDeExportacao {
  motor::ExportFormat formato = motor::ExportFormat::Word;
  std::optional<std::string> nome;    // x-tolvanesk-nome, decoded
  std::optional<std::string> idioma;  // x-tolvanesk-idioma, when a tag

  friend bool operator==(const PedidoDeExportacao&, const PedidoDeExportacao&) = default;
};

// x-tolvanesk-formato ("Formato desconhecido" when missing or unknown),
// x-tolvanesk-nome and x-tolvanesk-idioma (kept only when it is a tag).
std::expected<PedidoDeExportacao, Recusa> ler_pedido_de_exportacao(const Cabecalhos& cabecalhos);

// The name the save dialog offers: the document's file name without a
// ".pdf" (any case) that is not its first character, the format's extension,
// then cleaned by limpar_nome.
std::string nome_sugerido(std::string_view nome, motor::ExportFormat formato);

// The chosen path with the format's extension: kept when it has it (any
// case; "htm" for HTML too), else "." and the extension appended to its
// last component.
std::filesystem::path com_extensao_do_formato(const std::filesystem::path& escolhido, motor::ExportFormat formato);

// The command's answer for a saved export: the saved file's name, as a JSON
// string, when the worker's report says nothing (a whole file); otherwise
// the report's object (the pages the file holds only in part and the notes
// that tell them) with the name under "nome".
nlohmann::json resposta_da_exportacao(std::string nome, std::string_view relatorio);

}  // namespace tolvanesk::shell
