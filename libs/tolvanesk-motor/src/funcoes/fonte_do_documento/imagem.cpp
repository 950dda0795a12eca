#include "funcoes/fonte_do_documento/imagem.hpp"

namespace tolvanesk::motor {

double glyph_pair_gap(const GlyphRaster& left, const GlyphRaster& right) {
  return (right.ink_left - left.ink_right) * 1000 / left.px_per_em;
}

}  // namespace tolvanesk::motor
