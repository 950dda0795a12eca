#include "funcoes/texto/registros.hpp"

#include "fonts/script_runs.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"

namespace tolvanesk::motor {

std::string block_font_key(std::string_view font_name) {
  return varnosta::fonts::font_name_key(strip_subset_prefix(font_name));
}

}  // namespace tolvanesk::motor
