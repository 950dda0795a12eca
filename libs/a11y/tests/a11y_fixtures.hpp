#pragma once

// Short PDF files for the tagging tests.

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/object_writer.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <string>
#include <vector>

namespace a11y_fixtures {

inline std::string stream_body(const std::string& data, const std::string& extra = "") {
  return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data +
         "\nendstream";
}

// A Helvetica font dictionary, bold when asked.
inline std::string font_body(bool bold = false) {
  return bold ? "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"
              : "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
}

// Pages each with one content stream: object 1 the catalog, 2 the page tree,
// 3 the Helvetica font F1, 4 Helvetica-Bold F2, then per page its page
// object and its content stream.
struct PagesPdf {
  std::vector<std::string> contents;
  std::string catalog_extra;
  std::string page_extra;
  std::string resources_extra;
  std::string fonts = "/F1 3 0 R /F2 4 0 R";
  std::vector<std::string> more_objects;  // numbered after the pages

  std::string build() const {
    std::vector<std::string> bodies;
    std::string kids;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      kids += std::to_string(5 + 2 * i) + " 0 R ";
    }
    bodies.push_back("<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
    bodies.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                     std::to_string(contents.size()) + " >>");
    bodies.push_back(font_body(false));
    bodies.push_back(font_body(true));
    for (std::size_t i = 0; i < contents.size(); ++i) {
      bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " +
                       fonts + " >> " + resources_extra + " >> /Contents " + std::to_string(6 + 2 * i) + " 0 R " +
                       page_extra + " >>");
      bodies.push_back(stream_body(contents[i]));
    }
    for (const std::string& body : more_objects) bodies.push_back(body);
    return varnosta::pdf_testing::make_pdf(bodies);
  }
  // The number of the first of more_objects.
  std::size_t first_more_object() const { return 5 + 2 * contents.size(); }
};

inline varnosta::pdf::CosDocument open_pages(const PagesPdf& pdf) {
  return varnosta::pdf_testing::open_text(pdf.build());
}

// A line of text in F1 at the size.
inline std::string text_line(const std::string& text, double size, double y = 700,
                             const std::string& font = "F1") {
  return "BT /" + font + " " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" +
         text + ") Tj ET\n";
}

// An object as the writer puts it.
inline std::string text_of(const varnosta::pdf::CosObject& object) {
  varnosta::pdf::ByteBuffer bytes;
  varnosta::pdf::write_object(object, bytes);
  return std::string(bytes.begin(), bytes.end());
}

inline std::string object_text(const varnosta::pdf::CosDocument& document, std::uint32_t number,
                               std::uint16_t generation = 0) {
  const varnosta::pdf::SharedObject object = varnosta::pdf::get_object(document, number, generation);
  return object ? text_of(*object) : std::string("(none)");
}

}  // namespace a11y_fixtures
