/*
 * Reads an export request from headers, works out the file names and builds the reply. The format
 * chosen in ler_pedido_de_exportacao drives the extension in both naming functions.
 */
#include "tolvanesk-shell/exportar.hpp"

#include "base/utf8.hpp"

namespace tolvanesk::shell {

std::expected<PedidoDeExportacao, Recusa> ler_pedido_de_exportacao(const Cabecalhos& cabecalhos) {
  const auto valor = cabecalho(cabecalhos, "x-tolvanesk-formato");
  const auto formato = valor ? motor::export_format_by_name(*valor) : std::nullopt;
  // Only a missing or unknown format refuses the request; an invalid language is just left unset.
  if (!formato) return std::unexpected(recusa("Formato desconhecido"));
  PedidoDeExportacao p;
  p.formato = *formato;
  if (const auto nome = cabecalho(cabecalhos, "x-tolvanesk-nome")) p.nome = decodificar_cabecalho(*nome);
  if (const auto idioma = cabecalho(cabecalhos, "x-tolvanesk-idioma"); idioma && motor::is_export_language_tag(*idioma)) {
    p.idioma = std::string(*idioma);
  }
  return p;
}

std::string nome_sugerido(std::string_view nome, motor::ExportFormat formato) {
  std::string n = motor::document_file_name(nome);
  const std::size_t ponto = n.rfind('.');
  // Drops a final pdf extension in any case, but not when the dot comes first, which would leave
  // an empty name.
  if (ponto != std::string::npos && ponto != 0 && base::eq_ignore_ascii_case(std::string_view(n).substr(ponto + 1), "pdf")) {
    n.resize(ponto);
  }
  return limpar_nome(n + "." + std::string(motor::export_format_info(formato).extension));
}

std::filesystem::path com_extensao_do_formato(const std::filesystem::path& escolhido, motor::ExportFormat formato) {
  const std::string nome = escolhido.filename().string();
  const std::string ext = separar_extensao(nome).second;
  if (!ext.empty() && motor::export_extension_matches(formato, std::string_view(ext).substr(1))) return escolhido;
  // Appends instead of replacing: "relatorio.v2" keeps its ".v2" before the new extension.
  return escolhido.parent_path() / (nome + "." + std::string(motor::export_format_info(formato).extension));
}

nlohmann::json resposta_da_exportacao(std::string nome, std::string_view relatorio) {
  nlohmann::json r = nlohmann::json::parse(relatorio.begin(), relatorio.end(), nullptr, false);
  // Without a non-empty object as report, the reply is the bare name as a JSON string; otherwise
  // "nome" is set in the report.
  if (r.is_discarded() || !r.is_object() || r.empty()) return nome;
  r["nome"] = std::move(nome);
  return r;
}

}  // namespace tolvanesk::shell
