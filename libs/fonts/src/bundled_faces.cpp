// The faces of the font checkout that the build names (VARNO_FONTS_DIR),
// linked into the program as their font files. A build without a checkout
// has none of them.
#include "builtin_faces.hpp"

#ifdef VARNO_FONTS_DIR

#ifndef VARNO_FONTS_HASH
#error "VARNO_FONTS_HASH tells the compiler cache which faces the checkout holds"
#endif

// VARNO_FONTS_DIR has to be a string literal, since it is joined to the directory text and the
// file name by literal concatenation. Each use lays down a start label, the raw bytes of the file
// and an end label, so the length needs no separate count. The labels are global so that the C++
// declarations below can reach them, and hidden so that they stay out of the dynamic symbol table.
#define VARNOSTA_CHECKOUT_FILE(symbol, file)               \
  ".balign 16\n"                                           \
  ".hidden " #symbol "\n"                                  \
  ".global " #symbol "\n" #symbol ":\n"                    \
  ".incbin \"" VARNO_FONTS_DIR "/" file "\"\n"             \
  ".hidden " #symbol "_end\n"                              \
  ".global " #symbol "_end\n" #symbol "_end:\n"

// The assembler reads the files while this source is compiled, so a checkout that lacks one of
// them fails the build instead of the program. The pushsection and popsection pair puts the bytes
// in read-only data and then returns to the section the compiler was writing; without the second,
// code after this would land among the fonts.
__asm__(".pushsection .rodata,\"a\",@progbits\n"
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_arab, "arab.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_hebr, "hebr.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_thai, "thai.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_fallback1, "fallback-1.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_fallback2, "fallback-2.otf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_fallback3, "fallback-3.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_sans_regular, "noto-sans-regular.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_sans_bold, "noto-sans-bold.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_serif_regular, "noto-serif-regular.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_serif_bold, "noto-serif-bold.ttf")
        VARNOSTA_CHECKOUT_FILE(varnosta_checkout_licences, "LICENCES.txt")
        ".popsection\n");

// The arrays have no known size here; only the distance between the two symbols gives it.
#define VARNOSTA_CHECKOUT_SYMBOLS(symbol)   \
  extern const unsigned char symbol[];      \
  extern const unsigned char symbol##_end[];

extern "C" {
// C linkage keeps these names unmangled, which is what makes them match the assembler labels. A
// name listed here needs its twin in the assembly block, or the link fails once it is used.
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_arab)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_hebr)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_thai)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_fallback1)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_fallback2)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_fallback3)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_sans_regular)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_sans_bold)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_serif_regular)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_serif_bold)
VARNOSTA_CHECKOUT_SYMBOLS(varnosta_checkout_licences)
}

// Builds the span from a start and an end address, so nothing is copied: a file of 1000 bytes puts
// the end label 1000 bytes on and gives a span of 1000.
#define VARNOSTA_CHECKOUT_DATA(symbol) \
  std::span<const std::uint8_t> { symbol, symbol##_end }

#endif

namespace varnosta::fonts {
namespace {

#ifdef VARNO_FONTS_DIR

// Strings and script lists are moved into the record, while the font bytes stay where the linker
// put them.
BuiltinFace face(std::string family, std::string style, std::vector<std::string> scripts,
                 std::span<const std::uint8_t> data) {
  return BuiltinFace{std::move(family), std::move(style), std::move(scripts), data};
}

// Every face of the checkout, built once: the records hand out views of the
// program's constant data.
struct Checkout {
  BuiltinFace arabic = face("Noto Sans Arabic", "Regular", {"Arab"}, VARNOSTA_CHECKOUT_DATA(varnosta_checkout_arab));
  BuiltinFace hebrew = face("Noto Sans Hebrew", "Regular", {"Hebr"}, VARNOSTA_CHECKOUT_DATA(varnosta_checkout_hebr));
  BuiltinFace thai = face("Noto Sans Thai", "Regular", {"Thai"}, VARNOSTA_CHECKOUT_DATA(varnosta_checkout_thai));
  // The three fallback files are named by number, so the family and script tags given here are
  // what ties each number to its face.
  BuiltinFace dejavu = face("DejaVu Sans", "Book", {"Latn", "Grek", "Cyrl", "Armn", "Geor", "Zsym"},
                            VARNOSTA_CHECKOUT_DATA(varnosta_checkout_fallback1));
  BuiltinFace cjk = face("Noto Sans CJK JP", "Regular", {"Jpan", "Hani", "Hira", "Kana"},
                         VARNOSTA_CHECKOUT_DATA(varnosta_checkout_fallback2));
  BuiltinFace symbols = face("Noto Sans Symbols2", "Regular", {"Zsym"},
                             VARNOSTA_CHECKOUT_DATA(varnosta_checkout_fallback3));
  BuiltinFace sans = face("Noto Sans", "Regular", {"Latn", "Grek", "Cyrl"},
                          VARNOSTA_CHECKOUT_DATA(varnosta_checkout_sans_regular));
  BuiltinFace sans_bold = face("Noto Sans", "Bold", {"Latn", "Grek", "Cyrl"},
                               VARNOSTA_CHECKOUT_DATA(varnosta_checkout_sans_bold));
  BuiltinFace serif = face("Noto Serif", "Regular", {"Latn", "Grek", "Cyrl"},
                           VARNOSTA_CHECKOUT_DATA(varnosta_checkout_serif_regular));
  BuiltinFace serif_bold = face("Noto Serif", "Bold", {"Latn", "Grek", "Cyrl"},
                                VARNOSTA_CHECKOUT_DATA(varnosta_checkout_serif_bold));
};

// The faces are built on the first call, and the language makes that first initialisation run once
// even when threads race for it.
const Checkout& checkout() {
  static const Checkout faces;
  return faces;
}

#endif

}  // namespace

// Returns a copy of the record, so the caller may change its strings without touching the shared
// one.
std::optional<BuiltinFace> checkout_script_face(ShapingScript script) {
#ifdef VARNO_FONTS_DIR
  switch (script) {
    case ShapingScript::Arabic: return checkout().arabic;
    case ShapingScript::Hebrew: return checkout().hebrew;
    case ShapingScript::Thai: return checkout().thai;
  }
#endif
  (void)script;
  return std::nullopt;
}

// The position in the array is the slot number. Files fallback-1 to fallback-3 fill slots 1 to 3,
// and slot 0 holds the Hebrew face, so reordering the list changes which face a slot means.
std::array<std::optional<BuiltinFace>, 4> checkout_fallback_slots() {
#ifdef VARNO_FONTS_DIR
  const Checkout& c = checkout();
  return {c.hebrew, c.dejavu, c.cjk, c.symbols};
#else
  // The array has a fixed size, so this is four empty slots and not an array without elements.
  return {};
#endif
}

// Lists the ten members of Checkout by hand; a face added there doesn't appear here by itself.
std::vector<BuiltinFace> checkout_family_faces() {
#ifdef VARNO_FONTS_DIR
  const Checkout& c = checkout();
  return {c.sans,   c.sans_bold, c.serif, c.serif_bold, c.arabic,
          c.hebrew, c.thai,      c.cjk,   c.dejavu,     c.symbols};
#else
  return {};
#endif
}

std::vector<BuiltinFace> checkout_extraction_faces() {
#ifdef VARNO_FONTS_DIR
  return {checkout().cjk};
#else
  return {};
#endif
}

// The view covers exactly the bytes of the file and has no terminating zero, so it must be used
// with its size. It stays valid for the whole run.
std::string_view checkout_licences() {
#ifdef VARNO_FONTS_DIR
  const auto data = VARNOSTA_CHECKOUT_DATA(varnosta_checkout_licences);
  return {reinterpret_cast<const char*>(data.data()), data.size()};
#else
  return {};
#endif
}

}  // namespace varnosta::fonts
