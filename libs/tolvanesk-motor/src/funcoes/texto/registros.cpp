#include "funcoes/texto/registros.hpp"

#include "fonts/script_runs.hpp"
#include "funcoes/escaneado/opcoes_escaneado.hpp"

namespace tolvanesk::motor {

std::string block_font_key(std::string_view font_name) {
  return varnosta::fonts::font_name_key(strip_subset_prefix(font_name));
}

void collect_block_font_keys(std::span<const std::uint64_t> members, std::span<const PageLine> lines,
                             std::set<std::string>& keys) {
  for (const std::uint64_t m : members) {
    if (m < lines.size()) keys.insert(block_font_key(lines[m].font_base_name));
  }
}

}  // namespace tolvanesk::motor
