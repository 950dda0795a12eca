/*
 * Builds tiny PDF documents and bare dictionaries, then checks which form fields are listed as
 * signature fields and how their contents and subfilter are read. The field tree covers
 * inheritance, an override, a repeated reference and an unsigned field.
 */
#include "sign/signature_fields.hpp"

#include "pdf/open_document.hpp"
#include "sign/validate_signatures.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;

// Bodies become objects numbered from 1 in list order, so the references inside them depend on
// their position.
pdf::CosDocument open(const std::vector<std::string>& bodies) {
  return varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
}

TEST(SignatureFields, ListsTerminalSignatureFieldsWithTheirValues) {
  // Object 3 inherits /FT /Sig from its parent, while object 4 overrides it with /Tx and drops
  // out. Object 2 stands twice in /Fields, yet its child is listed once.
  const pdf::CosDocument document = open({
      "<< /Type /Catalog /AcroForm << /Fields [2 0 R 5 0 R 2 0 R] >> >>",
      "<< /T (group) /FT /Sig /Kids [3 0 R 4 0 R] >>",
      "<< /T (first) /Parent 2 0 R /V 6 0 R >>",
      "<< /T (second) /Parent 2 0 R /FT /Tx >>",
      "<< /T (plain) /FT /Sig >>",
      "<< /Type /Sig /Contents <00ff> /SubFilter /adbe.pkcs7.detached >>",
  });
  const auto fields = sign::list_signature_fields(document);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "group.first");
  ASSERT_TRUE(fields[0].value);
  EXPECT_TRUE(sign::read_signature_contents(document, *fields[0].value->as_dictionary()));
  EXPECT_FALSE(sign::read_signature_subfilter(*fields[0].value->as_dictionary()));
  EXPECT_EQ(fields[1].name, "plain");
  EXPECT_FALSE(fields[1].value);
}

TEST(SignatureFields, ContentsAndTimestamps) {
  // Contents of zero bytes alone count as absent, like a reserved space that was never filled.
  pdf::CosDictionary zeros;
  pdf::dict_set(zeros, "Contents", pdf::CosObject::string(std::string(8, '\0'), true));
  const pdf::CosDocument document = open({"<< /Type /Catalog >>"});
  EXPECT_FALSE(sign::read_signature_contents(document, zeros));
  pdf::CosDictionary stamp;
  pdf::dict_set(stamp, "Type", pdf::CosObject::name("DocTimeStamp"));
  // Either mark is enough for a true result: the /Type here, or the /SubFilter below without a
  // /Type.
  EXPECT_TRUE(sign::read_signature_subfilter(stamp));
  pdf::CosDictionary rfc;
  pdf::dict_set(rfc, "SubFilter", pdf::CosObject::name("ETSI.RFC3161"));
  EXPECT_TRUE(sign::read_signature_subfilter(rfc));
  EXPECT_TRUE(sign::validate_signatures(document, nullptr, {}, {}).empty());
}

}  // namespace
