/*
 * Checks the wording of PDF errors. A table pairs errors built by the factory functions with their
 * full text, and each must read the same through text() and through fmt_pdf_error. A second test
 * changes the original's message after copying it, to show that the copy keeps its own message,
 * kind and offset.
 */
#include "pdf/pdf_error.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnosta::pdf {
namespace {

TEST(PdfError, TextsOfEveryVariant) {
  // The offset 18446744073709551615 is the largest unsigned 64-bit value, so a signed or narrower
  // conversion on its way into the text would show. An empty decode detail still leaves the colon
  // and the space after it.
  const std::vector<std::pair<PdfError, std::string>> cases = {
      {PdfError::not_pdf(), "not a PDF file (no %PDF- header)"},
      {PdfError::syntax("unterminated array", 1234), "syntax error at byte 1234: unterminated array"},
      {PdfError::syntax("bad number 1e", 18446744073709551615u),
       "syntax error at byte 18446744073709551615: bad number 1e"},
      {PdfError::missing_object(7), "object 7 is missing"},
      {PdfError::not_a_dictionary(CosObjectId{7, 0}), "object 7 0 R is not a dictionary"},
      {PdfError::not_a_dictionary(CosObjectId{12, 3}), "object 12 3 R is not a dictionary"},
      {PdfError::decode(""), "stream data could not be decoded: "},
      {PdfError::decode("FlateDecode: incorrect header check"),
       "stream data could not be decoded: FlateDecode: incorrect header check"},
      {PdfError::password_required(), "the document is protected by a password"},
      {PdfError::wrong_password(), "the password is incorrect"},
      {PdfError::unsupported_security("/V 7"), "unsupported security: /V 7"},
      {PdfError::lock_poisoned(), "internal lock poisoned"},
      {PdfError::read_only_decode_limit(),
       "this document was opened read-only with a decode limit and cannot be saved"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.text(), text);
    EXPECT_EQ(fmt_pdf_error(error), text);
  }
}

TEST(PdfError, CopiesCarryTheirTexts) {
  PdfError original = PdfError::syntax("unterminated string", 5);
  const PdfError copy = original;
  original.message = "changed";
  EXPECT_EQ(copy.text(), "syntax error at byte 5: unterminated string");
  EXPECT_EQ(copy.kind, PdfErrorKind::Syntax);
  EXPECT_EQ(copy.offset, 5u);
}

}  // namespace
}  // namespace varnosta::pdf
