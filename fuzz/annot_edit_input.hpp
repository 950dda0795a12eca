#pragma once

// The fuzzed document of the comment-edit targets: a whole file when the
// bytes begin with %PDF, otherwise a two-page document whose first page
// takes the bytes as its own entries, with comments, a pop-up, a reply, a
// group member and a replace-text pair on its second page.
#include "pdf/open_document.hpp"
#include "small_pdf.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace annot_fuzz {

namespace pdf = varnosta::pdf;

inline std::optional<pdf::CosDocument> open_fuzzed(const std::uint8_t* data, std::size_t size) {
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<const pdf::ByteBuffer> bytes;
  if (rest.starts_with("%PDF")) {
    bytes = std::make_shared<const pdf::ByteBuffer>(data, data + size);
  } else {
    const std::string file = fuzz_pdf::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + std::string(rest) + " >>",
        "<< /Type /Annot /Subtype /Ink /Rect [0 0 120 120] /C [1 0 0] /InkList [[10 10 100 100 10 100] [5 5]] "
        "/Popup 5 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Parent 4 0 R /Rect [130 0 330 120] >>",
        "[4 0 R 5 0 R 8 0 R 9 0 R 10 0 R 11 0 R << /Type /Annot /Subtype /Text /IRT 4 0 R /Popup 5 0 R >>]",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots 6 0 R >>",
        "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Rect [0 0 20 20] /F 4 >>",
        "<< /Type /Annot /Subtype /Square /RT /Group /IRT 4 0 R /Rect [40 40 90 90] /C [0 0 1] >>",
        "<< /Type /Annot /Subtype /Caret /IT /Replace /Rect [50 50 60 60] /C [0 0 1] /Contents (new) >>",
        "<< /Type /Annot /Subtype /StrikeOut /IT /StrikeOutTextEdit /RT /Group /IRT 10 0 R /C [1 0 0] "
        "/QuadPoints [10 60 50 60 10 50 50 50] /Rect [10 50 50 60] >>",
    });
    bytes = std::make_shared<const pdf::ByteBuffer>(file.begin(), file.end());
  }
  auto opened = pdf::open_document(bytes, pdf::SecurityCredentials::none());
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

// A number drawn from one byte: mostly on the page, sometimes at or past
// the limits the edits accept.
inline double coordinate(std::uint8_t b) {
  switch (b % 16) {
    case 0: return std::numeric_limits<double>::quiet_NaN();
    case 1: return std::numeric_limits<double>::infinity();
    case 2: return 9999999.5;
    case 3: return -1e7;
    case 4: return 0.25 * (b >> 4);
    default: return static_cast<double>(b) * 3.1 - 100;
  }
}

}  // namespace annot_fuzz
