// The two Inter faces, linked into the program as their font files.
#include "builtin_faces.hpp"

#ifndef FONTS_ASSET_DIR
#error "FONTS_ASSET_DIR names the folder of the Inter font files"
#endif

// The end label follows the last byte with no padding, so the distance between a symbol and its
// `_end` is the exact file size.
#define VARNOSTA_FONT_ASSET(symbol, file)                  \
  ".balign 16\n"                                           \
  ".hidden " #symbol "\n"                                  \
  ".global " #symbol "\n" #symbol ":\n"                    \
  ".incbin \"" FONTS_ASSET_DIR "/" file "\"\n"             \
  ".hidden " #symbol "_end\n"                              \
  ".global " #symbol "_end\n" #symbol "_end:\n"

// Popping the section puts the assembler back where it was; otherwise whatever is emitted next
// would land in .rodata.
__asm__(".pushsection .rodata,\"a\",@progbits\n"
        VARNOSTA_FONT_ASSET(varnosta_fonts_inter_regular, "Inter-Regular.ttf")
        VARNOSTA_FONT_ASSET(varnosta_fonts_inter_semibold, "Inter-SemiBold.ttf")
        ".popsection\n");

extern "C" {
// Declared as arrays so that the name itself is the label's address; a pointer would read the
// font's first bytes as an address.
extern const unsigned char varnosta_fonts_inter_regular[];
extern const unsigned char varnosta_fonts_inter_regular_end[];
extern const unsigned char varnosta_fonts_inter_semibold[];
extern const unsigned char varnosta_fonts_inter_semibold_end[];
}

namespace varnosta::fonts {

// The span runs between the two labels, copies nothing and stays valid for the whole run.
std::span<const std::uint8_t> inter_regular_data() {
  return {varnosta_fonts_inter_regular, varnosta_fonts_inter_regular_end};
}

std::span<const std::uint8_t> inter_semibold_data() {
  return {varnosta_fonts_inter_semibold, varnosta_fonts_inter_semibold_end};
}

}  // namespace varnosta::fonts
