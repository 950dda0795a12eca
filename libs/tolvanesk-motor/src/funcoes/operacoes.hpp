#pragma once

#include "content/pages.hpp"
#include "motor-protocol/motor_error.hpp"
#include "tolvanesk-motor/motor_request.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The bodies of the operations and what they share.
namespace tolvanesk::motor {

using Json = nlohmann::json;

// What the dispatcher asks of the machine it runs on; tests replace it.
struct MotorServices {
  // The LibreOffice program, or nothing.
  std::function<std::optional<std::string>()> find_soffice;
  // Whether the sandbox a conversion runs in opens here.
  std::function<bool()> office_sandbox_opens;
  // The limits of the engine's page list, for the reports that tell which
  // pages they could not examine (lowered by tests).
  varnosta::content::PageListLimits page_list{};
};

// The services of this machine.
const MotorServices& default_services();

// run_operation with the given services.
MotorResult<MotorOutput> run_operation_with(const MotorRequest& request, const MotorServices& services);

// The answer of a feature that this build lacks, as the engine words it.
MotorError not_available(std::string_view feature);

// An answer without a PDF.
MotorOutput report_only(const Json& report);

// An answer with a PDF.
MotorOutput report_and_pdf(const Json& report, std::vector<std::uint8_t> pdf);
// The same, made from the request's first input opened in `opened`: what
// its session found of the input's signatures goes with it.
struct OpenedInput;
MotorOutput report_and_pdf(const Json& report, std::vector<std::uint8_t> pdf,
                           const OpenedInput& opened);

// The raster size options "largura" and "altura": a whole number from 1 to
// 16384.
MotorResult<std::uint64_t> raster_size_option(const Json& options, std::string_view key);

// Success when LibreOffice is found, else kind `sem-libreoffice`.
MotorResult<std::string> office_converter_available(const MotorServices& services);

MotorResult<MotorOutput> op_marcas(const MotorRequest& request);
MotorResult<MotorOutput> op_tirar_marcas(const MotorRequest& request);
MotorResult<MotorOutput> op_oculto(const MotorRequest& request);
MotorResult<MotorOutput> op_sanitizar(const MotorRequest& request);
MotorResult<MotorOutput> op_localizar(const MotorRequest& request, const MotorServices& services);
MotorResult<MotorOutput> op_tarjar(const MotorRequest& request);
MotorResult<MotorOutput> op_auditar(const MotorRequest& request, const MotorServices& services);
MotorResult<MotorOutput> op_juntar(const MotorRequest& request);
MotorResult<MotorOutput> op_inverter(const MotorRequest& request);
MotorResult<MotorOutput> op_substituir(const MotorRequest& request);
MotorResult<MotorOutput> op_rotulos(const MotorRequest& request);
MotorResult<MotorOutput> op_caixa(const MotorRequest& request);
MotorResult<MotorOutput> op_blocos_de_texto(const MotorRequest& request);
MotorResult<MotorOutput> op_editar_texto(const MotorRequest& request);
// The conversion step of criar, once the kind is known and accepted.
MotorResult<MotorOutput> op_criar_convert(const std::string& name, std::uint8_t kind, ByteView file,
                                          std::string_view report_kind);
MotorResult<MotorOutput> op_recursos(const MotorRequest& request, const MotorServices& services);
MotorResult<MotorOutput> op_criar(const MotorRequest& request, const MotorServices& services);
MotorResult<MotorOutput> op_fonte_do_documento(const MotorRequest& request);
MotorResult<MotorOutput> op_ler_area(const MotorRequest& request);
MotorResult<MotorOutput> op_aplicar_texto(const MotorRequest& request);
MotorResult<MotorOutput> op_reconhecer_fontes(const MotorRequest& request);
MotorResult<MotorOutput> op_preencher_formulario(const MotorRequest& request);
// The signatures of the PDF as the engine validates them; assinaturas_digitais.cpp.
MotorResult<MotorOutput> op_assinaturas(const MotorRequest& request);
MotorResult<MotorOutput> op_converter_pdfa(const MotorRequest& request);
MotorResult<MotorOutput> op_verificar_pdfa(const MotorRequest& request);
MotorResult<MotorOutput> op_extrair_paginas(const MotorRequest& request);
MotorResult<MotorOutput> op_dividir_pdf(const MotorRequest& request);
MotorResult<MotorOutput> op_proteger_com_senha(const MotorRequest& request);
MotorResult<MotorOutput> op_tirar_senha(const MotorRequest& request);
MotorResult<MotorOutput> op_compactar(const MotorRequest& request);
MotorResult<MotorOutput> op_links(const MotorRequest& request, const MotorServices& services);
MotorResult<MotorOutput> op_editar_links(const MotorRequest& request);
MotorResult<MotorOutput> op_achatar(const MotorRequest& request);
MotorResult<MotorOutput> op_corrigir_linhas_finas(const MotorRequest& request);
MotorResult<MotorOutput> op_acessibilidade(const MotorRequest& request,
                                           const MotorServices& services);
MotorResult<MotorOutput> op_marcar_acessibilidade(const MotorRequest& request);
MotorResult<MotorOutput> op_preparar_formulario(const MotorRequest& request);
MotorResult<MotorOutput> op_objetos(const MotorRequest& request);
MotorResult<MotorOutput> op_editar_objetos(const MotorRequest& request);
MotorResult<MotorOutput> op_converter_cores(const MotorRequest& request);
MotorResult<MotorOutput> op_comentarios(const MotorRequest& request, const MotorServices& services);
MotorResult<MotorOutput> op_editar_comentarios(const MotorRequest& request);
MotorResult<MotorOutput> op_importar_dados(const MotorRequest& request);
MotorResult<MotorOutput> op_direitos_de_uso(const MotorRequest& request);

}  // namespace tolvanesk::motor
