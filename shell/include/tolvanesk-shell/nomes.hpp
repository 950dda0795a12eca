#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Request-header values and file names: percent-decoding of header values,
// safe file names and free paths.
namespace tolvanesk::shell {

// Request headers of one call, names in lower case, in arrival order.
using Cabecalhos = std::vector<std::pair<std::string, std::string>>;

// Whether every byte is TAB or visible ASCII (0x20 to 0x7E).
bool valor_visivel(std::string_view valor);

// The first header of that name whose value counts (valor_visivel); a value
// with any other byte is treated as a missing header.
std::optional<std::string_view> cabecalho(const Cabecalhos& c, std::string_view nome);

// Unicode White_Space.
bool espaco_unicode(char32_t c);
// Leading and trailing Unicode white space removed (UTF-8 in and out).
std::string aparar(std::string_view texto);

std::string decodificar_cabecalho(std::string_view valor);
std::pair<std::string, std::string> separar_extensao(std::string_view nome);
std::string limpar_nome(std::string_view nome);
std::filesystem::path nome_livre(const std::filesystem::path& pasta, std::string_view nome);

}  // namespace tolvanesk::shell
