#pragma once

// Small PDF files for the tests of the libraries over the object layer.

#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "pdf/pdf_error.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace varnosta::pdf_testing {

// A file of the given object bodies (numbered from 1) with a classic
// cross-reference table; the trailer's /Root is object 1 and `trailer`
// adds entries to it. `header` is the file's first line or lines.
inline std::string make_pdf(const std::vector<std::string>& bodies,
                            const std::string& trailer = "",
                            const std::string& header = "%PDF-1.7\n") {
  std::string out = header;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R " + trailer +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

inline pdf::SharedBuffer bytes(const std::string& text) {
  return std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end());
}

// Opens the text of a file; a failure fails the test.
inline pdf::CosDocument open_text(const std::string& text) {
  auto document = pdf::open_document(bytes(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(document) << (document ? "" : document.error().text());
  if (!document) return pdf::new_document();
  return std::move(*document);
}

}  // namespace varnosta::pdf_testing
