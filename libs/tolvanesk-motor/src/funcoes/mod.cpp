/*
 * Runs a requested operation by handing it to its op_ function, then finishes the answer in one
 * place for all of them. Failures get their message adjusted, and a new PDF gets notes on the
 * signatures or the PDF/A conformance that the change broke. The small helpers build the outputs
 * which that last step reads: whether a PDF is present and whether the first input is known to be
 * unsigned decide which notes are looked for. External services come in as MotorServices, so a
 * caller can supply its own or take the defaults.
 */
#include "tolvanesk-motor/run_operation.hpp"

#include "funcoes/assinaturas_quebradas.hpp"
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/pdfa_quebrado.hpp"
#include "funcoes/recusas.hpp"
#include "funcoes/sessao.hpp"

#include "create/find_soffice.hpp"
#include "create/office_conversion.hpp"

#include <fmt/format.h>

#include <chrono>

namespace tolvanesk::motor {

// Built once, on the first call, and alive until the program ends, so callers may keep the
// reference. The last member is left empty.
const MotorServices& default_services() {
  static const MotorServices services{[] { return varnosta::create::find_soffice(); },
                                      [] { return varnosta::create::office_sandbox_opens(); },
                                      {}};
  return services;
}

MotorError not_available(std::string_view feature) {
  return motor_error(MotorErrorKind::Edicao, fmt::format("{} is not available in this build", feature));
}

// Without a PDF in the output, run_operation_with returns the report as it is and adds no notes.
MotorOutput report_only(const Json& report) { return MotorOutput{std::nullopt, json_text(report)}; }

MotorOutput report_and_pdf(const Json& report, std::vector<std::uint8_t> pdf) {
  return MotorOutput{std::move(pdf), json_text(report)};
}

// Passes on what opening the input found out about signatures. When read_unsigned is true,
// run_operation_with skips the search for broken ones.
MotorOutput report_and_pdf(const Json& report, std::vector<std::uint8_t> pdf,
                           const OpenedInput& opened) {
  MotorOutput out = report_and_pdf(report, std::move(pdf));
  out.first_input_unsigned = opened.read_unsigned;
  return out;
}

// The option has no default: an absent key is refused just like 0, 16385, a fraction or a string.
MotorResult<std::uint64_t> raster_size_option(const Json& options, std::string_view key) {
  const Json* v = member(options, key);
  if (v != nullptr && v->is_number_unsigned()) {
    const std::uint64_t n = v->get<std::uint64_t>();
    if (n >= 1 && n <= 16384) return n;
  }
  return std::unexpected(option_error_from_string(fmt::format("{}: de 1 a 16384 pixels", key)));
}

// The finder is tested before the call, because calling an empty std::function throws. An unset
// finder therefore gives the same error as a converter that was not found.
MotorResult<std::string> office_converter_available(const MotorServices& services) {
  std::optional<std::string> path = services.find_soffice ? services.find_soffice() : std::nullopt;
  if (!path) return std::unexpected(motor_error(MotorErrorKind::SemLibreoffice));
  return std::move(*path);
}

std::uint64_t unix_time_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
  // number; it is reported as 0.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

namespace {

MotorResult<MotorOutput> dispatch(const MotorRequest& request, const MotorServices& services) {
  // The switch has no default label, so a compiler can warn when a new operation lacks its case. A
  // value that matches no case falls through to the error below it.
  switch (request.operation) {
    case Operation::Marcas: return op_marcas(request);
    case Operation::TirarMarcas: return op_tirar_marcas(request);
    case Operation::Oculto: return op_oculto(request);
    case Operation::Sanitizar: return op_sanitizar(request);
    case Operation::Localizar: return op_localizar(request, services);
    case Operation::Tarjar: return op_tarjar(request);
    case Operation::Auditar: return op_auditar(request, services);
    case Operation::Juntar: return op_juntar(request);
    case Operation::Inverter: return op_inverter(request);
    case Operation::Substituir: return op_substituir(request);
    case Operation::Rotulos: return op_rotulos(request);
    case Operation::Caixa: return op_caixa(request);
    case Operation::BlocosDeTexto: return op_blocos_de_texto(request);
    case Operation::EditarTexto: return op_editar_texto(request);
    case Operation::Recursos: return op_recursos(request, services);
    case Operation::Criar: return op_criar(request, services);
    case Operation::FonteDoDocumento: return op_fonte_do_documento(request);
    case Operation::LerArea: return op_ler_area(request);
    case Operation::AplicarTexto: return op_aplicar_texto(request);
    case Operation::ReconhecerFontes: return op_reconhecer_fontes(request);
    case Operation::PreencherFormulario: return op_preencher_formulario(request);
    case Operation::Assinaturas: return op_assinaturas(request);
    case Operation::ConverterPdfa: return op_converter_pdfa(request);
    case Operation::VerificarPdfa: return op_verificar_pdfa(request);
    case Operation::ExtrairPaginas: return op_extrair_paginas(request);
    case Operation::DividirPdf: return op_dividir_pdf(request);
    case Operation::ProtegerComSenha: return op_proteger_com_senha(request);
    case Operation::TirarSenha: return op_tirar_senha(request);
    case Operation::Compactar: return op_compactar(request);
    case Operation::Links: return op_links(request, services);
    case Operation::EditarLinks: return op_editar_links(request);
    case Operation::Achatar: return op_achatar(request);
    case Operation::CorrigirLinhasFinas: return op_corrigir_linhas_finas(request);
    case Operation::Acessibilidade: return op_acessibilidade(request, services);
    case Operation::MarcarAcessibilidade: return op_marcar_acessibilidade(request);
    case Operation::PrepararFormulario: return op_preparar_formulario(request);
    case Operation::Objetos: return op_objetos(request);
    case Operation::EditarObjetos: return op_editar_objetos(request);
    case Operation::ConverterCores: return op_converter_cores(request);
    case Operation::Comentarios: return op_comentarios(request, services);
    case Operation::EditarComentarios: return op_editar_comentarios(request);
    case Operation::ImportarDados:
      return op_importar_dados(request);
    case Operation::DireitosDeUso:
      return op_direitos_de_uso(request);
  }
  return std::unexpected(motor_error(MotorErrorKind::Falhou, "erro inesperado no motor"));
}

}  // namespace

// Dispatches first, then reworks the result. Every early return comes before the PDF is moved out,
// so a caller never receives an emptied one.
MotorResult<MotorOutput> run_operation_with(const MotorRequest& request, const MotorServices& services) {
  MotorResult<MotorOutput> out = dispatch(request, services);
  // Applied to the message of every failed operation, whichever function it came from.
  if (!out) out.error().message = page_tree_recusa(std::move(out.error().message));
  // Notes compare a new PDF with the first input, so they need both. Errors, plain reports,
  // requests without inputs and operations that answer in parts leave here unchanged.
  if (!out || !out->pdf || request.inputs.empty() || operation_answers_parts(request.operation))
    return out;
  // Whatever the operation, a new PDF made from a signed one says which of
  // its signatures the change breaks; new documents made of its pages say
  // so themselves. A new PDF that still declares PDF/A says where the
  // change took it out of the norm; the conversion tells what it left
  // itself.
  const bool signatures = !out->first_input_unsigned;
  const bool pdfa = request.operation != Operation::ConverterPdfa;
  // True only for a conversion to PDF/A whose input is known to be unsigned: neither kind of note
  // applies, and the buffers below are not needed.
  if (!signatures && !pdfa) return out;
  // The notes read both files where they are: the request's buffer, and
  // the new PDF lent to them in a buffer of its own and taken back after.
  const auto made = std::make_shared<std::vector<std::uint8_t>>(std::move(*out->pdf));
  const varnosta::pdf::SharedBuffer sent = request_input_buffer(request, 0);
  nlohmann::json notes = nlohmann::json::array();
  // Signature notes go in before the PDF/A ones, which fixes their order in the list handed to the
  // report.
  if (signatures) {
    for (nlohmann::json& note : signature_break_notes(sent, made)) notes.push_back(std::move(note));
  }
  if (pdfa) {
    for (nlohmann::json& note : pdfa_break_notes(sent, made)) notes.push_back(std::move(note));
  }
  // The bytes are moved back only when no one else still holds the buffer. Otherwise they are
  // copied, since a move would empty it under the other holder. This must stay after both note
  // searches, which read the same buffer.
  out->pdf = made.use_count() == 1 ? std::move(*made) : *made;
  out->report = report_with_notes(out->report, notes);
  return out;
}

MotorResult<MotorOutput> run_operation(const MotorRequest& request) {
  return run_operation_with(request, default_services());
}

}  // namespace tolvanesk::motor
