/*
 * Reports whether office conversion can be used, and turns an input into a conversion by first
 * finding out its kind from its name and bytes. Input of unknown kind, or office input without a
 * converter, is refused before the conversion is called.
 */
#include "funcoes/operacoes.hpp"

#include "funcoes/opcoes.hpp"
#include "funcoes/texto.hpp"

#include "create/input_file_kind.hpp"

namespace tolvanesk::motor {

MotorResult<MotorOutput> op_recursos(const MotorRequest&, const MotorServices& services) {
  // LibreOffice alone converts nothing: it only ever runs in its sandbox.
  const bool office = office_converter_available(services).has_value() && services.office_sandbox_opens &&
                      services.office_sandbox_opens();
  return report_only(Json{{"office", office}});
}

MotorResult<MotorOutput> op_criar(const MotorRequest& request, const MotorServices& services) {
  // A name of nothing but white space is empty after trimming and falls back too.
  std::string name(trim_white_space(string_option(request.options, "nome")));
  if (name.empty()) name = "arquivo";
  const ByteView input = request.inputs.empty() ? ByteView{} : request.inputs[0];
  const varnosta::create::InputFileKind kind = varnosta::create::sniff_input_file_kind(name, input);
  if (kind == varnosta::create::InputFileKind::Unknown) {
    return std::unexpected(motor_error(MotorErrorKind::Formato, name));
  }
  if (kind == varnosta::create::InputFileKind::Office) {
    auto office = office_converter_available(services);
    if (!office) return std::unexpected(office.error());
  }
  // Indexed by the numeric value of kind, so the order must follow the enum's; Unknown has already
  // returned above and needs no entry.
  static constexpr std::string_view report_names[] = {"pdf", "imagem", "texto", "office"};
  const auto k = static_cast<std::uint8_t>(kind);
  return op_criar_convert(name, k, input, report_names[k]);
}

}  // namespace tolvanesk::motor
