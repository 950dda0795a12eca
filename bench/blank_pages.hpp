#pragma once

// A file of blank pages, 612 by 792 points each, for the benches that put
// marks on many pages.
#include "pdf_testing/small_pdf.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

namespace bench {

inline std::string blank_pages_file(int pages) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 3 + i);
  bodies.push_back(fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages));
  for (int i = 0; i < pages; ++i) bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return varnosta::pdf_testing::make_pdf(bodies);
}

}  // namespace bench
