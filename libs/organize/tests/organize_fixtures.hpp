#pragma once

// Small documents for the page organisation tests, and their objects as
// PDF text.

#include "pdf/document.hpp"
#include "pdf/object_writer.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <string>
#include <vector>

namespace organize_test {

using varnosta::pdf::CosDocument;
using varnosta::pdf::CosObject;
using varnosta::pdf::CosObjectId;
using Pages = std::vector<std::uint64_t>;

// A document of the given object bodies (numbered from 1; the first is
// the catalog).
inline CosDocument doc(const std::vector<std::string>& bodies, const std::string& trailer = "") {
  return varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies, trailer));
}

inline std::string text(const CosObject& object) {
  varnosta::pdf::ByteBuffer out;
  varnosta::pdf::write_object(object, out);
  return std::string(out.begin(), out.end());
}

// Object n (generation 0) as PDF text.
inline std::string object_text(const CosDocument& document, std::uint32_t n) {
  return text(*varnosta::pdf::get_object(document, n, 0));
}

// A catalog, a flat page tree (object 2) and `pages` pages (objects 3 on),
// each "<< /Type /Page /Parent 2 0 R EXTRA >>".
inline std::vector<std::string> flat_pages(int pages, const std::string& catalog_extra = "",
                                           const std::string& page_extra = "") {
  std::vector<std::string> bodies{"<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  for (int i = 0; i < pages; ++i) bodies.push_back("<< /Type /Page /Parent 2 0 R " + page_extra + " >>");
  return bodies;
}

}  // namespace organize_test
