#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The editor operations of the dispatcher, in their fixed order: the twenty
// first, then those that came after them. An operation after the twenty is
// one row of the table in operation.cpp (name, input files, answer), one
// enumerator here, one file of its own in libs/tolvanesk-motor/src/funcoes
// and one case of the dispatch.
namespace tolvanesk::motor {

enum class Operation : std::uint8_t {
  Marcas = 0,
  TirarMarcas = 1,
  Oculto = 2,
  Sanitizar = 3,
  Localizar = 4,
  Tarjar = 5,
  Auditar = 6,
  Juntar = 7,
  Inverter = 8,
  Substituir = 9,
  Rotulos = 10,
  Caixa = 11,
  Criar = 12,
  Recursos = 13,
  BlocosDeTexto = 14,
  EditarTexto = 15,
  FonteDoDocumento = 16,
  LerArea = 17,
  AplicarTexto = 18,
  ReconhecerFontes = 19,
  PreencherFormulario = 20,
  Assinaturas = 21,
  ConverterPdfa = 22,
  VerificarPdfa = 23,
  ExtrairPaginas = 24,
  DividirPdf = 25,
  ProtegerComSenha = 26,
  TirarSenha = 27,
  Compactar = 28,
  Links = 29,
  EditarLinks = 30,
  Achatar = 31,
  CorrigirLinhasFinas = 32,
  Acessibilidade = 33,
  MarcarAcessibilidade = 34,
  PrepararFormulario = 35,
  Objetos = 36,
  EditarObjetos = 37,
  ConverterCores = 38,
  Comentarios = 39,
  EditarComentarios = 40,
  ImportarDados = 41,
  DireitosDeUso = 42,
};

inline constexpr std::size_t operation_count = 43;

// The most input files one request may carry.
inline constexpr std::size_t max_inputs_per_request = 100;

struct InputBounds {
  std::size_t fewest = 0;
  std::size_t most = 0;
};

// The operation's name ("marcas", "tirar-marcas", ...).
std::string_view operation_name(Operation op);

// The operation whose name equals `name` exactly (case-sensitive); nothing
// for any other text.
std::optional<Operation> operation_by_name(std::string_view name);

// How many input files the operation takes.
InputBounds operation_input_bounds(Operation op);

// Whether a successful answer carries a new PDF.
bool operation_answers_pdf(Operation op);

// Whether the answer's bytes are several new documents back to back, in
// place of one PDF: the report's "partes" gives each one's size
// ("tamanho"), in order. The document sent does not change.
bool operation_answers_parts(Operation op);

// Whether input `index` must start with "%PDF-" within its first 1024 bytes:
// every input of the document operations, only the first of `marcas`, none of
// `criar` and of the raster and font operations.
bool operation_checks_pdf_signature(Operation op, std::size_t index);

}  // namespace tolvanesk::motor
