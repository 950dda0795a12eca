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

struct XrefChain {
  CosDictionary trailer;
  std::vector<ChainLink> links;  // oldest first
  XrefData data;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> disputed;  // (section offset, object)
};

PdfResult<XrefChain> read_xref_chain(const XrefSource& source, std::vector<std::string>& notices);

std::optional<std::uint64_t> locate_startxref(std::span<const std::uint8_t> bytes,
                                              std::uint64_t from);

}  // namespace varnosta::pdf
