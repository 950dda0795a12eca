// Form data import on any bytes, into a small form: the import ends with a
// summary or an error, and an error leaves the document as it was.
#pragma once
#include "forms/exchange/import.hpp"
#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"
#include "small_pdf.hpp"

#include <array>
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
    return fuzz_pdf::make_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 5 0 R 6 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /Rect [0 0 50 20] /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Ff 1 /Rect [0 30 20 50] /P 3 0 R "
        "/AP << /N << /Yes 7 0 R /Off 7 0 R >> >> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 2097152 /T (c) /Opt [(x) (y)] /Rect [0 60 50 90] /P 3 0 R >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream"
    });
  }();
  return text;
}

inline std::string saved(const pdf::CosDocument& document) {
  auto bytes = pdf::save_document(document, pdf::SaveOptions{});
  if (!bytes) std::abort();
  return {bytes->begin(), bytes->end()};
}

inline pdf::CosDocument fresh_form() {
  const std::string& text = form_text();
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(text.begin(), text.end()),
                                     pdf::SecurityCredentials::none());
  if (!document) std::abort();
  return std::move(*document);
}

// Imports the bytes into a fresh copy of the form.
inline void import_checked(std::span<const std::uint8_t> bytes) {
  pdf::CosDocument document = fresh_form();
  const std::string before = saved(document);
  const auto imported = varnosta::forms::exchange_fdf(document, bytes);
  if (!imported && saved(document) != before) std::abort();
  // What an import wrote must save.
  if (imported) (void)saved(document);
}

// Pastes the text onto the form's page with an offset; a refusal leaves
// the document as it was, and every pasted comment carries a name of the
// paste.
inline void paste_checked(std::span<const std::uint8_t> bytes) {
  pdf::CosDocument document = fresh_form();
  const std::string before = saved(document);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const auto pasted = varnosta::forms::paste_comments(document, text, 0, "p", std::array<double, 2>{3, -4});
  if (!pasted && saved(document) != before) std::abort();
  if (pasted) (void)saved(document);
}

}  // namespace form_data_fuzz

