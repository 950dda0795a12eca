#include "engine/signed_document.hpp"

#include "pdf/open_document.hpp"
#include "pdf_fixtures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using varnosta::engine::document_is_signed;
using engine_test::PdfBuilder;
using engine_test::simple_document;
using engine_test::stream_body;

bool is_signed(const std::string& catalog_extra, const std::vector<std::string>& objects) {
  PdfBuilder b = simple_document(1, catalog_extra);
  for (const std::string& body : objects) b.add(body);
  const std::string file = b.build();
  auto document = varnosta::pdf::open_document(std::make_shared<const varnosta::pdf::ByteBuffer>(file.begin(), file.end()),
                                               varnosta::pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return document && document_is_signed(*document);
}

// Objects 6 and 7 follow the one-page document's five.
TEST(DocumentIsSigned, FieldsAndTheScanOfEveryObject) {
  // A listed field whose value holds contents.
  EXPECT_TRUE(is_signed("/AcroForm << /Fields [6 0 R] >>",
                        {"<< /FT /Sig /T (S) /V 7 0 R >>", "<< /Type /Sig /Contents <3082> >>"}));
  // The zero placeholder of a prepared field is no signature.
  EXPECT_FALSE(is_signed("/AcroForm << /Fields [6 0 R] >>",
                         {"<< /FT /Sig /T (S) /V 7 0 R >>", "<< /Type /Sig /ByteRange [0 1 2 3] /Contents <0000> >>"}));
  // Contents written as a literal string are read as hexadecimal text.
  EXPECT_TRUE(is_signed("/AcroForm << /Fields [6 0 R] >>",
                        {"<< /FT /Sig /T (S) /V 7 0 R >>", "<< /Type /Sig /Contents (3082 01FF) >>"}));
  EXPECT_FALSE(is_signed("/AcroForm << /Fields [6 0 R] >>",
                         {"<< /FT /Sig /T (S) /V 7 0 R >>", "<< /Type /Sig /Contents (0\\202) >>"}));
  // No field: a signature dictionary with a byte range found by the scan,
  // also as a stream's dictionary.
  EXPECT_TRUE(is_signed("", {"<< /Type /Sig /ByteRange [0 1 2 3] /Contents <3082> >>"}));
  EXPECT_TRUE(is_signed("", {stream_body("/Type /Sig /ByteRange [0 1 2 3] /Contents <3082>", "x")}));
  // A document timestamp needs both its SubFilter and its Type.
  EXPECT_TRUE(is_signed("", {"<< /Type /DocTimeStamp /SubFilter /ETSI.RFC3161 /Contents <3082> >>"}));
  EXPECT_FALSE(is_signed("", {"<< /Type /DocTimeStamp /Contents <3082> >>"}));
  EXPECT_FALSE(is_signed("", {"<< /SubFilter /ETSI.RFC3161 /Contents <3082> >>"}));
}

}  // namespace
