#pragma once

#include "tovrin-interpret/path.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Font programs as the interpreter measures and draws them: the bytes,
// shared, and the opened program (bare CFF, an sfnt face, or a Type 1
// program) with its names, encodings, advances and outlines at 1000 units
// per em. An opened program is read-only and may be shared between threads.
namespace tovrin::interpret {

class FontData {
 public:
  FontData() = default;
  static FontData owned(std::vector<std::uint8_t> bytes);
  // Bytes that live as long as `owner` (nothing for static data).
  static FontData borrowed(std::span<const std::uint8_t> bytes, std::shared_ptr<const void> owner = nullptr);
  std::span<const std::uint8_t> bytes() const { return bytes_; }
  const void* identity() const { return bytes_.data(); }
  bool empty() const { return bytes_.empty(); }

 private:
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
};

enum class ProgramFormat : std::uint8_t { Cff, Sfnt, Type1 };

class ProgramBlob;
using FontBlob = std::shared_ptr<const ProgramBlob>;

// Bare CFF data; none when it does not open.
FontBlob open_cff_program(const FontData& data);
// An sfnt face (a face of a collection by index), with the loca-format and
// post-version checks; none when it does not open.
FontBlob open_opentype_program(const FontData& data, std::uint32_t face_index);
// A Type 1 program: segmented (PFB), or plain with binary or hexadecimal
// eexec; none when it does not open.
FontBlob open_type1_program(const FontData& data);

class ProgramBlob {
 public:
  ~ProgramBlob();
  ProgramBlob(const ProgramBlob&) = delete;
  ProgramBlob& operator=(const ProgramBlob&) = delete;

  ProgramFormat format() const;
  const FontData& data() const;
  std::uint32_t glyph_count() const;
  // The glyph of a name: CFF and Type 1 by their charset (the first glyph
  // of a repeated name), an sfnt by its post names (the last).
  std::optional<std::uint32_t> glyph_by_name(std::string_view name) const;
  std::optional<std::string> glyph_name(std::uint32_t glyph) const;
  // The sfnt's cmap subtables in the order of their encoding records.
  bool has_cmap() const;
  std::optional<std::uint32_t> glyph_by_unicode(char32_t value) const;
  // The program's own encoding of a one-byte code (CFF and Type 1).
  std::optional<std::uint32_t> builtin_encoding_glyph(std::uint8_t code) const;
  // The horizontal advance in thousandths of an em.
  std::optional<double> advance(std::uint32_t glyph) const;
  // The outline in glyph space at 1000 units per em; empty for none.
  InterpPath outline(std::uint32_t glyph) const;
  // The CFF table of an sfnt, opened, when it has one that opens.
  const FontBlob& cff_table() const;
  // Bare CFF: whether the data is CID-keyed (an FDArray), the glyph its
  // charset gives a SID (a CID, for CID-keyed data; the first glyph of a
  // repeated one), the charset as (glyph, SID) pairs in glyph order, and the
  // subfont (FDSelect entry) of a glyph. Other formats: false, none, empty.
  bool cid_keyed() const;
  std::optional<std::uint32_t> glyph_by_sid(std::uint32_t sid) const;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> charset() const;
  std::optional<std::uint32_t> subfont_of(std::uint32_t glyph) const;

  struct Impl;
  explicit ProgramBlob(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovrin::interpret
