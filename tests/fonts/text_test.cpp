// varnosta-fonts's text beside pdftotext -raw on files of the corpus, and
// every decoded character encoding back to a code that shows it.
#include "fonts_commands.hpp"

#include "base_testing/run_command.hpp"
#include "fonts/pdf_font.hpp"
#include "pdf/open_document.hpp"
#include "text_compare.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using fonts_text::compare_with_pdftotext;

TEST(FontsText, CorpusFilesReadAsPdftotextDoes) {
  using namespace fonts_text;
  const std::pair<const char*, unsigned> files[] = {
      {"pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf", None},
      {"pypdf/012-libreoffice-form/libreoffice-form.pdf", FieldValuesDrawn},
      {"pypdf/011-google-doc-document/google-doc-document.pdf", ActualTextFlags},
      {"pypdf/015-arabic/habibi.pdf", RightToLeftAsPoppler},
      {"pypdf/022-pdfkit/pdfkit.pdf", None},
      {"pypdf/024-annotations/annotated_pdf.pdf", None},
  };
  std::size_t characters = 0;
  for (const auto& [relative, known] : files) {
    characters += compare_with_pdftotext(std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + relative, known);
    if (HasFatalFailure() || IsSkipped()) return;
  }
  EXPECT_GE(characters, 500u);
}

}  // namespace
