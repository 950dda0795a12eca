#pragma once

#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/xref.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Reading the whole cross-reference chain of a file: startxref, the newest
// section, /Prev and /XRefStm, in compact form first and in full form when
// the compact form cannot hold it.
namespace varnosta::pdf {

// `startxref` must begin within this many bytes of the end of the file.
inline constexpr std::uint64_t startxref_window = 4096;

struct XrefChain {
  // The newest section's trailer (a stream's dictionary), without /Prev,
  // /XRefStm, /Type, /W, /Index, /Filter, /DecodeParms and /Length.
  CosDictionary trailer;
  std::vector<ChainLink> links;  // oldest first
  // Sections after a compact read, a Map after the full read.
  XrefData data;
  // (section offset, object): entries the full read rejected or found
  // contradicted; always empty after a compact read.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> disputed;
};

// Reads the chain from the last `startxref` on: compact first, and in full
// when the compact form cannot hold it. Notices are appended to `notices`;
// those of an abandoned compact read never reach it.
PdfResult<XrefChain> read_xref_chain(const XrefSource& source, std::vector<std::string>& notices);

// The position of the last `startxref` that begins at or after `from` and
// ends within the data.
std::optional<std::uint64_t> locate_startxref(std::span<const std::uint8_t> bytes,
                                              std::uint64_t from);

}  // namespace varnosta::pdf
