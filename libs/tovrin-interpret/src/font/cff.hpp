#pragma once

#include "tovrin-interpret/cff_dict.hpp"
#include "tovrin-interpret/path.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Our reader of CFF data (bare, or an OpenType font's CFF table): the
// header, the INDEXes, the Top DICT with its entries in order, charsets,
// encodings with supplements, the FDArray and FDSelect of CID-keyed data,
// and the Type 2 charstrings drawn with their global and local subroutines.
// A parsed program only reads the bytes it was made from; the caller keeps
// them alive.
namespace tovrin::interpret::cff {

// One INDEX: `count` items, item i the bytes from offset i to offset i + 1.
struct Index {
  std::uint32_t count = 0;
  std::uint8_t offset_size = 0;
  std::size_t offsets = 0;  // where the offset array starts
  std::size_t data = 0;     // the byte before the first item (offsets count from 1)
  std::size_t end = 0;      // the first byte after the INDEX
};

using Matrix = std::array<double, 6>;

// A subfont: its Private DICT's local subroutines, widths and variation
// store index, and its Font DICT's FontMatrix when it has one. A failed
// subfont keeps its place with `ok` false.
struct Subfont {
  bool ok = false;
  std::optional<Index> local_subrs;
  std::size_t local_subrs_offset = 0;  // absolute within the data; 0 for none
  double default_width = 0;
  double nominal_width = 0;
  std::uint32_t vsindex = 0;
  std::optional<Matrix> font_matrix;
};

class Program {
 public:
  // None when the data is not CFF or no subfont can be read.
  static std::optional<Program> parse(std::span<const std::uint8_t> data);

  std::uint32_t glyph_count() const { return charstrings_.count; }
  bool cid_keyed() const { return cid_keyed_; }
  const std::vector<DictEntry>& top_dict() const { return top_; }
  const std::vector<Subfont>& subfonts() const { return subfonts_; }
  const Matrix& font_matrix() const { return matrix_; }

  // The charset as (glyph id, SID) pairs in glyph order (CIDs for
  // CID-keyed data); empty for data without a usable charset.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> charset() const;
  std::optional<std::uint32_t> sid_of_glyph(std::uint32_t glyph) const;
  std::optional<std::uint32_t> glyph_of_sid(std::uint32_t sid) const;
  // A standard string below 391, else an entry of the String INDEX.
  std::optional<std::string> string_of_sid(std::uint32_t sid) const;
  // The built-in encoding's glyph of a code (none for CID-keyed data).
  std::optional<std::uint32_t> encoding_glyph(std::uint8_t code) const;
  // The subfont of a glyph: its FDSelect entry, else 0.
  std::optional<std::uint32_t> subfont_of(std::uint32_t glyph) const;

  // The outline in glyph space at 1000 units per em (what was drawn before
  // a fault, for a broken charstring) and the advance in thousandths.
  InterpPath outline(std::uint32_t glyph) const;
  std::optional<double> advance(std::uint32_t glyph) const;
  std::span<const std::uint8_t> charstring(std::uint32_t glyph) const;
  // The same in font units, before any FontMatrix.
  InterpPath outline_in_font_units(std::uint32_t glyph, double* width = nullptr) const;

 private:
  std::span<const std::uint8_t> data_;
  std::vector<DictEntry> top_;
  Index strings_;
  Index global_subrs_;
  Index charstrings_;
  std::size_t charset_offset_ = 0;
  std::size_t encoding_offset_ = 0;
  std::size_t fdselect_offset_ = 0;
  bool cid_keyed_ = false;
  Matrix matrix_{0.001, 0, 0, 0.001, 0, 0};
  std::vector<Subfont> subfonts_;
  // The charset unpacked: SID (or CID) by glyph.
  std::vector<std::uint32_t> sids_;
  // (SID, glyph) sorted, for the glyph of a SID (the first glyph of a SID).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_sid_;
  std::vector<std::uint8_t> fd_of_glyph_;

  Matrix glyph_matrix(std::uint32_t glyph) const;
  friend struct Reader;
};

// An INDEX at `at`; none when it does not fit in the data.
std::optional<Index> read_index(std::span<const std::uint8_t> data, std::size_t at);
std::span<const std::uint8_t> index_item(std::span<const std::uint8_t> data, const Index& index, std::uint32_t i);

}  // namespace tovrin::interpret::cff
