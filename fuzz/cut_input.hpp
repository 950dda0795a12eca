#pragma once

// What the fuzz targets that build a small file around several fuzzed
// pieces share: the input cut at its bytes 0x01, and the file of the
// bodies opened.
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fuzz_pdf {

// The input cut at its first `cuts` bytes 0x01: `cuts` + 1 pieces, the last
// holding the rest; the pieces past the input's end are empty.
inline std::vector<std::string> cut_input(const std::uint8_t* data, std::size_t size, int cuts) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (int k = 0; k < cuts; ++k) {
    const std::size_t cut = input.find('\x01', at);
    parts.push_back(input.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    at = cut == std::string::npos ? input.size() : cut + 1;
  }
  parts.push_back(input.substr(std::min(at, input.size())));
  return parts;
}

// The small file of `bodies` (see make_pdf), opened.
inline varnosta::pdf::PdfResult<varnosta::pdf::CosDocument> open_bodies(const std::vector<std::string>& bodies) {
  namespace pdf = varnosta::pdf;
  const std::string file = make_pdf(bodies);
  return pdf::open_document(std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end()),
                            pdf::SecurityCredentials::none());
}

}  // namespace fuzz_pdf
