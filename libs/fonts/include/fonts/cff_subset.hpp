#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

// CID-keyed CFF subsets for embedding in CIDFontType0 fonts: chosen glyphs
// of a CFF program (CID-keyed or not), each given the CID a document's text
// shows it by and the advance its widths give it, written as a new
// CID-keyed program with its own registry, ordering and supplement. The
// glyphs' subroutines are written into the glyphs, so the subset carries
// none.
namespace varnosta::fonts {

struct CffSubsetGlyph {
  std::uint32_t cid = 0;
  std::uint32_t glyph = 0;  // in the source program
  double advance = 0;       // thousandths of text space
};

struct CffSubsetIdentity {
  std::string name;
  std::string registry;
  std::string ordering;
  std::int64_t supplement = 0;
};

struct CffLimits {
  std::uint64_t program_bytes = 67108864;
  std::uint64_t glyph_bytes = 65536;  // of one glyph once its subroutines are written in
  std::uint64_t glyphs = 65535;
};

// CID 0 is the source's glyph 0 (.notdef) unless the list gives it.
std::expected<std::vector<std::uint8_t>, std::string> write_cid_cff_subset(std::span<const std::uint8_t> cff,
                                                                          std::span<const CffSubsetGlyph> glyphs,
                                                                          const CffSubsetIdentity& identity,
                                                                          const CffLimits& limits = {});

}  // namespace varnosta::fonts
