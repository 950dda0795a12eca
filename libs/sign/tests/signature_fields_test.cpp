#include "sign/signature_fields.hpp"

#include "pdf/open_document.hpp"
#include "sign/validate_signatures.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;

pdf::CosDocument open(const std::vector<std::string>& bodies) {
  std::string out = "%PDF-1.7\n";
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
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  auto document = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(out.begin(), out.end()),
                                     pdf::SecurityCredentials::none());
  EXPECT_TRUE(document);
  return std::move(*document);
}

TEST(SignatureFields, ListsTerminalSignatureFieldsWithTheirValues) {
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
  pdf::CosDictionary zeros;
  pdf::dict_set(zeros, "Contents", pdf::CosObject::string(std::string(8, '\0'), true));
  const pdf::CosDocument document = open({"<< /Type /Catalog >>"});
  EXPECT_FALSE(sign::read_signature_contents(document, zeros));
  pdf::CosDictionary stamp;
  pdf::dict_set(stamp, "Type", pdf::CosObject::name("DocTimeStamp"));
  EXPECT_TRUE(sign::read_signature_subfilter(stamp));
  pdf::CosDictionary rfc;
  pdf::dict_set(rfc, "SubFilter", pdf::CosObject::name("ETSI.RFC3161"));
  EXPECT_TRUE(sign::read_signature_subfilter(rfc));
  EXPECT_TRUE(sign::validate_signatures(document, nullptr, {}, {}).empty());
}

}  // namespace
