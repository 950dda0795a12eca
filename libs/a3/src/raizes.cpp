// The built-in web roots: the PEM bundle of the build, carried in the
// program (its hash: A3_RAIZES_HASH).
#include "raizes.hpp"

__asm__(".section .rodata\n"
        ".balign 16\n"
        ".global tolvanesk_a3_raizes_inicio\n"
        "tolvanesk_a3_raizes_inicio:\n"
        ".incbin \"" A3_RAIZES_PEM "\"\n"
        ".global tolvanesk_a3_raizes_fim\n"
        "tolvanesk_a3_raizes_fim:\n"
        ".byte 0\n"
        ".previous\n");

extern "C" const char tolvanesk_a3_raizes_inicio[];
extern "C" const char tolvanesk_a3_raizes_fim[];

namespace tolvanesk::a3 {

std::string_view raizes_embutidas() {
  static_assert(sizeof(A3_RAIZES_HASH) > 1);
  return {tolvanesk_a3_raizes_inicio, static_cast<std::size_t>(tolvanesk_a3_raizes_fim - tolvanesk_a3_raizes_inicio)};
}

}  // namespace tolvanesk::a3
