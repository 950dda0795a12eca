/*
 * Holds one compile-time table with the wire name, the input bounds and the kind of answer of each
 * operation. The numeric value of an Operation is its row index, so lookups by operation index the
 * table directly, and the lookup by name scans it and casts the index back. Which inputs must
 * begin like a PDF is decided apart from the table, in a switch, because that depends on the
 * position of the input too.
 */
#include "motor-protocol/operation.hpp"

#include <array>

namespace tolvanesk::motor {

namespace {

struct Row {
  std::string_view name;
  InputBounds inputs;
  bool answers_pdf;
  bool parts = false;
};

// The rows must stand in the order of the enumerators. Nothing here ties a name to its value, so
// two swapped rows would still compile and trade their names and bounds.
constexpr std::array<Row, operation_count> table = {{
    {"marcas", {1, 3}, true},
    {"tirar-marcas", {1, 1}, true},
    {"oculto", {1, 1}, false},
    {"sanitizar", {1, 1}, true},
    {"localizar", {1, 1}, false},
    {"tarjar", {1, 1}, true},
    {"auditar", {1, 1}, false},
    {"juntar", {2, 100}, true},
    {"inverter", {1, 1}, true},
    {"substituir", {2, 2}, true},
    {"rotulos", {1, 1}, true},
    {"caixa", {1, 1}, true},
    {"criar", {1, 1}, true},
    {"recursos", {0, 0}, false},
    {"blocos-de-texto", {1, 1}, false},
    {"editar-texto", {1, 1}, true},
    {"fonte-do-documento", {1, 3}, false},
    {"ler-area", {1, 4}, false},
    {"aplicar-texto", {1, 1}, false},
    {"reconhecer-fontes", {1, 2}, false},
    {"preencher-formulario", {1, 1}, true},
    {"assinaturas", {1, 1}, false},
    {"converter-pdfa", {1, 1}, true},
    {"verificar-pdfa", {1, 1}, false},
    {"extrair-paginas", {1, 1}, true, true},
    {"dividir-pdf", {1, 1}, true, true},
    {"proteger-com-senha", {1, 1}, true},
    {"tirar-senha", {1, 1}, true},
    {"compactar", {1, 1}, true},
    {"links", {1, 1}, false},
    {"editar-links", {1, 1}, true},
    {"achatar", {1, 1}, true},
    {"corrigir-linhas-finas", {1, 1}, true},
    {"acessibilidade", {1, 1}, false},
    {"marcar-acessibilidade", {1, 1}, true},
    {"preparar-formulario", {1, 1}, true},
    {"objetos", {1, 1}, false},
    {"editar-objetos", {1, 100}, true},
    {"converter-cores", {1, 1}, true},
    {"comentarios", {1, 1}, false},
    {"editar-comentarios", {1, 2}, true},
    {"importar-dados", {2, 2}, true},
    {"direitos-de-uso", {2, 2}, false},
}};

// No range check: op has to be a real enumerator, not a number cast from outside.
const Row& row(Operation op) { return table[static_cast<std::size_t>(op)]; }

}  // namespace

std::string_view operation_name(Operation op) { return row(op).name; }

// The match is exact in case and spacing, so "JUNTAR" finds nothing.
std::optional<Operation> operation_by_name(std::string_view name) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) return static_cast<Operation>(i);
  }
  return std::nullopt;
}

InputBounds operation_input_bounds(Operation op) { return row(op).inputs; }

bool operation_answers_pdf(Operation op) { return row(op).answers_pdf; }

bool operation_answers_parts(Operation op) { return row(op).parts; }

bool operation_checks_pdf_signature(Operation op, std::size_t index) {
  switch (op) {
    case Operation::Marcas: return index == 0;
    // The second file is a picture, a 3D model or an attached file; of
    // importar-dados, form data or another PDF, as the engine tells.
    case Operation::EditarComentarios:
    case Operation::ImportarDados:
      return index == 0;
    case Operation::Criar:
    case Operation::FonteDoDocumento:
    case Operation::LerArea:
    case Operation::AplicarTexto:
    case Operation::ReconhecerFontes:
    case Operation::Recursos: return false;
    // The pictures after the document are any raster file.
    case Operation::EditarObjetos: return index == 0;
    // An operation not named above has each input checked, including one newly added to the enum.
    default: return true;
  }
}

}  // namespace tolvanesk::motor
