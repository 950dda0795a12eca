#pragma once

// The fuzzed bytes opened as a document, as the targets that write into a
// file do it: no password, streams decoded to at most 1 MiB.
#include "pdf/open_document.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz_pdf {

inline varnosta::pdf::PdfResult<varnosta::pdf::CosDocument> open_fuzzed_document(const std::uint8_t* data, std::size_t size) {
  return varnosta::pdf::open_document(std::make_shared<const varnosta::pdf::ByteBuffer>(data, data + size),
                                      varnosta::pdf::SecurityCredentials::none(), 1 << 20);
}

}  // namespace fuzz_pdf
