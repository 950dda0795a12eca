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
  const char* files[] = {
      "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
      "pypdf/012-libreoffice-form/libreoffice-form.pdf",
      "pypdf/011-google-doc-document/google-doc-document.pdf",
      "pypdf/015-arabic/habibi.pdf",
      "pypdf/022-pdfkit/pdfkit.pdf",
      "pypdf/024-annotations/annotated_pdf.pdf",
  };
  std::size_t characters = 0;
  for (const char* relative : files) {
    characters += compare_with_pdftotext(std::string(TOLVANESK_SHARED_DIR) + "/corpus/" + relative);
    if (HasFatalFailure() || IsSkipped()) return;
  }
  EXPECT_GE(characters, 500u);
}

}  // namespace
