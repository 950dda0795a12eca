#pragma once

// One-page documents written in the test: the content, the resources and
// further objects as PDF text.

#include "pdf/document.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <string>
#include <utility>
#include <vector>

namespace varnosta::edit_testing {

inline std::string stream_object(const std::string& dict_entries, const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " " + dict_entries + " >>\nstream\n" + data +
         "\nendstream";
}

// Objects 1 catalogue, 2 pages, 3 page, 4 content, 5 Helvetica as /F1; the
// extra objects are 6 on. `resources` adds entries to /Resources.
inline std::string page_pdf(const std::string& content, const std::string& resources = "",
                            const std::vector<std::string>& extra = {}, const std::string& page_entries = "") {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " +
          std::string(page_entries.find("/Contents") == std::string::npos ? "/Contents 4 0 R " : "") +
          "/Resources << /Font << /F1 5 0 R >> " +
          resources + " >> " + page_entries + " >>",
      stream_object("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  };
  bodies.insert(bodies.end(), extra.begin(), extra.end());
  return pdf_testing::make_pdf(bodies);
}

// Two objects, numbered `number` and the one after: Helvetica whose codes
// give the texts of `codes` (code, UTF-16BE hex) through a ToUnicode map;
// `entries` adds to the font's dictionary.
inline std::vector<std::string> mapped_font_objects(int number, const std::vector<std::pair<int, std::string>>& codes,
                                                    const std::string& entries = "") {
  std::string pairs;
  for (const auto& [code, hex] : codes) {
    static const char digits[] = "0123456789ABCDEF";
    pairs += std::string("<") + digits[code >> 4 & 15] + digits[code & 15] + "> <" + hex + ">\n";
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mapped def /CMapType 2 def "
      "1 begincodespacerange <00> <FF> endcodespacerange " +
      std::to_string(codes.size()) + " beginbfchar\n" + pairs +
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " +
              std::to_string(number + 1) + " 0 R " + entries + " >>",
          stream_object("", cmap)};
}

inline pdf::CosDocument page_document(const std::string& content, const std::string& resources = "",
                                      const std::vector<std::string>& extra = {},
                                      const std::string& page_entries = "") {
  return pdf_testing::open_text(page_pdf(content, resources, extra, page_entries));
}

}  // namespace varnosta::edit_testing
