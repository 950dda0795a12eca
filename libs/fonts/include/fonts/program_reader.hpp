#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reading an embedded font program on its own, outside any PDF font: the
// names and notices it carries, its character maps, glyph names and
// encoding, and unhinted outlines handed to a caller's receiver.
namespace varnosta::fonts {

enum class ProgramFormat : std::uint8_t { Sfnt, Cff, Type1 };

// Receives a glyph outline as move, line, quadratic, cubic and close steps.
class OutlineSink {
 public:
  virtual ~OutlineSink() = default;
  virtual void move_to(double x, double y) = 0;
  virtual void line_to(double x, double y) = 0;
  virtual void quad_to(double cx, double cy, double x, double y) = 0;
  virtual void cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
  virtual void close() = 0;
};

class FontProgramReader {
 public:
  // The program read by FreeType as the format says: an sfnt file (its
  // font 0), a bare CFF program or a Type 1 program. None when it does not
  // read as that format.
  static std::optional<FontProgramReader> open(std::span<const std::uint8_t> program, ProgramFormat format);

  FontProgramReader(FontProgramReader&&) noexcept;
  FontProgramReader& operator=(FontProgramReader&&) noexcept;
  ~FontProgramReader();

  // The text of an sfnt name record: the English entry (Windows, then
  // Macintosh), else the first entry of that id; none without one.
  std::optional<std::string> sfnt_name(std::uint16_t name_id) const;

  // Whether the program has a Unicode character map (a Windows symbol map
  // standing in for one); the glyph it gives a character, 0 for none.
  bool has_unicode_map() const;
  std::uint32_t unicode_glyph(char32_t c) const;

  // The FullName and FamilyName of a Type 1 or CFF program's font
  // information, when present.
  std::optional<std::string> full_name() const;
  std::optional<std::string> family_name() const;

  // Every glyph name with its glyph id, in glyph order; empty when the
  // program has none (an sfnt or CID-keyed CFF program).
  std::vector<std::pair<std::string, std::uint32_t>> glyph_names() const;

  // The glyph that the program's own encoding (a CFF Encoding) gives a
  // code; none when it has no such encoding or the code has no glyph.
  std::optional<std::uint32_t> encoding_glyph(std::uint32_t code) const;
  // Whether that encoding is the program's own rather than a standard one.
  bool encoding_is_custom() const;

  // Draws the glyph unhinted, each contour closed, in the program's own
  // units, or scaled to 1000 units per em; false when it does not load.
  bool draw(std::uint32_t glyph, OutlineSink& sink, bool per_thousand_em) const;

 private:
  struct Impl;
  explicit FontProgramReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The entries of a bare CFF program's String INDEX (after its header, Name
// INDEX and Top DICT INDEX), views into the program; none when one of them
// does not read.
std::optional<std::vector<std::string_view>> cff_string_index(std::span<const std::uint8_t> program);

}  // namespace varnosta::fonts
