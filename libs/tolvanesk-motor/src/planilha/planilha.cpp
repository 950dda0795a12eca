#include "planilha/planilha.hpp"

#include <new>

namespace tolvanesk::motor {

std::string output_file_name(const varnosta::engine::SessionDocument& document) {
  if (const std::optional<std::string>& title = document.report.title) return *title;
  std::string_view name = document.name;
  while (name.ends_with(".pdf")) name.remove_suffix(4);
  return std::string(name);
}

std::string unexpected_engine_error(const std::exception_ptr& payload) {
  try {
    std::rethrow_exception(payload);
  } catch (const char* text) {
    if (text != nullptr) return text;
  } catch (const std::string& text) {
    return text;
  } catch (const std::exception& e) {
    if (*e.what() != '\0') return e.what();
  } catch (...) {
  }
  return "erro inesperado no motor";
}

MotorResult<std::vector<std::uint8_t>> export_tables_xlsx(std::span<const varnosta::edit::ExportPageObject>,
                                                          std::string_view, std::optional<std::string_view>) {
  return std::unexpected(motor_error(MotorErrorKind::Falhou, "tables to spreadsheet is not available in this build"));
}

}  // namespace tolvanesk::motor
