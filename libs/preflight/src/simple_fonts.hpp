#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "tovrin-interpret/font_program.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/glyph_names.hpp"

#include <array>
#include <map>
#include <set>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the font checks and the font repairs share about simple fonts: the
// encoding a font dictionary gives, the program of a descriptor opened, and
// the glyph a code shows in it, by the rules readers follow.
namespace varnosta::preflight::detail {

namespace ti = tovrin::interpret;

enum class ProgramKind : std::uint8_t { Type1, Cff, Sfnt };

struct FontProgram {
  std::shared_ptr<const ti::ProgramBlob> blob;
  ProgramKind kind = ProgramKind::Type1;
  // For an sfnt: its glyf outlines, or a CFF table standing for them.
  const ti::ProgramBlob* cff = nullptr;
};

// A simple font's encoding: the glyph name of each code where the font
// dictionary gives one, and the base it falls back on.
struct SimpleEncoding {
  std::array<std::string, 256> differences;
  std::optional<ti::BaseEncoding> base;  // none: the program's own encoding
  bool has_encoding_entry = false;
  bool encoding_is_dictionary = false;
  std::optional<std::string> encoding_name;  // the Encoding name, or the dictionary's BaseEncoding
  std::vector<std::string> difference_names;
};

std::optional<ti::BaseEncoding> base_encoding_named(std::string_view name);
SimpleEncoding read_simple_encoding(const pdf::CosDocument& document, const pdf::CosDictionary& font);
// The glyph name of a code under the encoding; none where the encoding
// falls back on the program's own (unless `use_fallback`).
std::optional<std::string> code_name(const SimpleEncoding& encoding, std::uint8_t code, ti::BaseEncoding fallback,
                                     bool use_fallback);
bool descriptor_symbolic(const pdf::CosDocument& document, const std::optional<pdf::CosDictionary>& descriptor);

std::optional<FontProgram> load_program(const pdf::CosDocument& document, const pdf::CosDictionary& descriptor,
                                        pdf::DecodeBudget& budget, bool& present);
// A program's bytes opened as the kind of font file that holds them.
std::optional<FontProgram> open_program(ti::FontData data, ProgramKind kind);

using CmapRecords = std::optional<std::vector<ti::SfntCmapRecord>>;

// The glyph of a code in a simple font's program, or none when the program
// has none for it.
std::optional<std::uint32_t> simple_glyph(const FontProgram& program, const CmapRecords& cmaps,
                                          const SimpleEncoding& encoding, bool symbolic, std::uint8_t code);
const ti::ProgramBlob& outline_program(const FontProgram& program);

// The numbers of an array entry, resolved (others counting 0); empty for
// anything else.
std::vector<double> number_list(const pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view key);
std::optional<double> dict_number(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                  std::string_view key);

// The W entry of a CIDFont as CID -> width, for the CIDs asked about, with
// DW for the rest.
struct CidWidths {
  std::map<std::uint32_t, double> widths;
  double default_width = 1000;
  double of(std::uint32_t cid) const {
    const auto it = widths.find(cid);
    return it == widths.end() ? default_width : it->second;
  }
};
CidWidths read_cid_widths(const pdf::CosDocument& document, const pdf::CosDictionary& cid_font,
                          const std::set<std::uint32_t>& wanted);

}  // namespace varnosta::preflight::detail
