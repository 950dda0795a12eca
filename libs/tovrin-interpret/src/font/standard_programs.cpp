// The twelve Latin standard-14 programs: TeX Gyre Heros, Cursor and Termes
// (GUST Font License), carried in the program as they are.
#include <cstdint>
#include <span>

// Has the assembler place a file's bytes in read-only data between two labels, so the length is
// the distance from start to end. popsection returns to the section in use before. The C linkage
// keeps the array names equal to the labels, and hidden keeps the labels from being exported by a
// shared library. path must be a string literal, because it is joined to its neighbours.
#define TOVRIN_FONT_BLOB(symbol, path)                  \
  __asm__(".pushsection .rodata\n"                      \
          ".global " #symbol "_start\n"                 \
          ".hidden " #symbol "_start\n"                 \
          ".balign 16\n" #symbol "_start:\n"            \
          ".incbin \"" path "\"\n"                      \
          ".global " #symbol "_end\n"                   \
          ".hidden " #symbol "_end\n" #symbol "_end:\n" \
          ".popsection\n");                             \
  extern "C" const std::uint8_t symbol##_start[];       \
  extern "C" const std::uint8_t symbol##_end[];

// The number in each symbol is the standard font index, so the order within a family, regular,
// bold, italic, bold italic, must match standard_names.
TOVRIN_FONT_BLOB(tovrin_std_0, TOVRIN_TEXGYRE_DIR "/texgyreheros-regular.otf")
TOVRIN_FONT_BLOB(tovrin_std_1, TOVRIN_TEXGYRE_DIR "/texgyreheros-bold.otf")
TOVRIN_FONT_BLOB(tovrin_std_2, TOVRIN_TEXGYRE_DIR "/texgyreheros-italic.otf")
TOVRIN_FONT_BLOB(tovrin_std_3, TOVRIN_TEXGYRE_DIR "/texgyreheros-bolditalic.otf")
TOVRIN_FONT_BLOB(tovrin_std_4, TOVRIN_TEXGYRE_DIR "/texgyrecursor-regular.otf")
TOVRIN_FONT_BLOB(tovrin_std_5, TOVRIN_TEXGYRE_DIR "/texgyrecursor-bold.otf")
TOVRIN_FONT_BLOB(tovrin_std_6, TOVRIN_TEXGYRE_DIR "/texgyrecursor-italic.otf")
TOVRIN_FONT_BLOB(tovrin_std_7, TOVRIN_TEXGYRE_DIR "/texgyrecursor-bolditalic.otf")
TOVRIN_FONT_BLOB(tovrin_std_8, TOVRIN_TEXGYRE_DIR "/texgyretermes-regular.otf")
TOVRIN_FONT_BLOB(tovrin_std_9, TOVRIN_TEXGYRE_DIR "/texgyretermes-bold.otf")
TOVRIN_FONT_BLOB(tovrin_std_10, TOVRIN_TEXGYRE_DIR "/texgyretermes-italic.otf")
TOVRIN_FONT_BLOB(tovrin_std_11, TOVRIN_TEXGYRE_DIR "/texgyretermes-bolditalic.otf")

namespace tovrin::interpret::detail {

// Ties the unit to the fonts' content, so a cached object is never reused
// for other files.
[[maybe_unused]] constexpr const char* texgyre_digest = TOVRIN_TEXGYRE_DIGEST;

std::span<const std::uint8_t> latin_standard_program(std::uint8_t index) {
#define TOVRIN_SPAN(n) std::span<const std::uint8_t>(tovrin_std_##n##_start, tovrin_std_##n##_end)
  // The spans own nothing; they cover static data and stay valid for the whole run.
  static const std::span<const std::uint8_t> programs[12] = {
      TOVRIN_SPAN(0), TOVRIN_SPAN(1), TOVRIN_SPAN(2), TOVRIN_SPAN(3), TOVRIN_SPAN(4),  TOVRIN_SPAN(5),
      TOVRIN_SPAN(6), TOVRIN_SPAN(7), TOVRIN_SPAN(8), TOVRIN_SPAN(9), TOVRIN_SPAN(10), TOVRIN_SPAN(11)};
#undef TOVRIN_SPAN
  // Indices 12 and 13, the symbol fonts, have no embedded program and get an empty span.
  return index < 12 ? programs[index] : std::span<const std::uint8_t>{};
}

}  // namespace tovrin::interpret::detail
