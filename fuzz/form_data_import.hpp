// Form data import on any bytes, into a small form: the import ends with a
// summary or an error, and an error leaves the document as it was.
#pragma once
#include "forms/exchange/import.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace form_data_fuzz {

namespace pdf = varnosta::pdf;

// A form of one text field, one check box and one list, made once.
inline const std::string& form_text() {
  static const std::string text = [] {
    const char* bodies[] = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 50 20] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Ff 1 /Rect [0 30 20 50] /P 3 0 R "
        "/AP << /N << /Yes 7 0 R /Off 7 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (c) /Opt [(x) (y)] /Rect [0 60 50 90] /P 3 0 R >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
    };
    std::string out = "%PDF-1.7\n";
    std::string xref;
    int n = 0;
    for (const char* body : bodies) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
      xref += line;
      out += std::to_string(++n) + " 0 obj\n" + body + "\nendobj\n";
    }
    const std::size_t at = out.size();
    out += "xref\n0 " + std::to_string(n + 1) + "\n0000000000 65535 f \n" + xref + "trailer\n<< /Size " +
           std::to_string(n + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    return out;
  }();
  return text;
}

inline std::string saved(const pdf::CosDocument& document) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  if (!bytes) std::abort();
  return {bytes->begin(), bytes->end()};
}

// Imports the bytes into a fresh copy of the form.
inline void import_checked(std::span<const std::uint8_t> bytes) {
  const std::string& text = form_text();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) std::abort();
  const std::string before = saved(*document);
  const auto imported = varnosta::forms::exchange_fdf(*document, bytes);
  if (!imported && saved(*document) != before) std::abort();
}

}  // namespace form_data_fuzz

