#pragma once

#include "funcoes/opcoes.hpp"
#include "funcoes/texto/registros.hpp"

#include "edit/styled_request.hpp"

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

// The styled stretches of a paragraph's new text (`estilos` of
// `editar-texto`): a word set in bold or italic, in a colour or underlined.
namespace tolvanesk::motor {

// At most this many stretches in one request, as the engine takes them.
inline constexpr std::size_t max_text_styles = 1024;

// The byte offset, in the normalised new text, of each character boundary of
// the text as sent: element i is where character i (from 0) starts, the last
// element the normalised text's size.
std::vector<std::size_t> normalised_boundaries(std::string_view sent);

// The stretches of `estilos`: an array of objects {`inicio`, `fim`
// (characters of `texto` as sent, from 0, end exclusive), `negrito`,
// `italico`, `cor`, `sublinhado`}. Bold or italic sets the stretch in the
// standard font of the style class (by its name) of the font its first
// character takes its look from: the page line `sources` (the new text's
// pieces and their lines, as the rewrite takes them) names, or the
// paragraph's own font where no piece or line is there. The style it does
// not name is taken from the paragraph. Absent or null is no stretch.
MotorResult<std::vector<varnosta::edit::StyleRange>> read_text_styles(
    const Json& options, std::string_view sent, const TextBlock& block,
    std::span<const varnosta::edit::StyleSource> sources, std::span<const PageLine> lines);

}  // namespace tolvanesk::motor
