// A fuzzed annotation dictionary (and, after it, an optional page box) read
// by the object parser and drawn by the appearance builder.
#include "annot/appearance.hpp"
#include "pdf/open_document.hpp"
#include "pdf/parser.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace varnosta;

// A document whose objects the fuzzed dictionary can refer to: a picture
// form, an array of quadrilateral points, a number and form resources.
pdf::CosDocument make_document() {
  const std::string bodies[] = {
      "<< /Type /Catalog /AcroForm << /DR << /Font << /F1 5 0 R >> >> >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length 0 >>\nstream\n\nendstream",
      "[0 10 10 10 0 0 10 0]",
      "12",
      "<< /Type /Font /BaseFont /Times-Bold >>",
  };
  std::string text = "%PDF-1.7\n";
  std::string xref;
  int number = 1;
  for (const std::string& body : bodies) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", text.size());
    xref += line;
    text += std::to_string(number++) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::size_t at = text.size();
  text += "xref\n0 " + std::to_string(number) + "\n0000000000 65535 f \n" + xref +
          "trailer\n<< /Size " + std::to_string(number) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(at) + "\n%%EOF\n";
  auto opened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                   pdf::SecurityCredentials::none());
  return opened ? std::move(*opened) : pdf::new_document();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const pdf::CosDocument document = make_document();
  pdf::CosLexer lexer(std::span<const std::uint8_t>(data, size));
  auto annotation = pdf::parse_object(lexer);
  if (!annotation || annotation->as_dictionary() == nullptr) return 0;
  std::optional<annot::Rect> page_box;
  if (auto box = pdf::parse_object(lexer); box && box->as_array() != nullptr && box->as_array()->size() == 4) {
    annot::Rect r{};
    for (std::size_t k = 0; k < 4; ++k) {
      const pdf::CosObject& v = (*box->as_array())[k];
      if (const auto* i = v.as_integer()) r[k] = static_cast<double>(*i);
      if (const auto* d = v.as_real()) r[k] = *d;
    }
    page_box = r;
  }
  (void)annot::build_annotation_appearance(document, *annotation->as_dictionary(), page_box);
  (void)annot::build_annotation_appearance(document, *annotation->as_dictionary(), std::nullopt);
  return 0;
}
