#include "organize/page_tree.hpp"

#include "organize/document_metadata.hpp"
#include "pdf/open_document.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace organize = varnosta::organize;

using varnosta::pdf_testing::make_pdf;

pdf::CosDocument open(const std::string& text) { return varnosta::pdf_testing::open_text(text); }

TEST(PageTree, NestedTreeInOrderWithALoopAndAMissingKid) {
  const pdf::CosDocument document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R 9 0 R 2 0 R] /Count 3 >>",
      "<< /Type /Pages /Kids [4 0 R 5 0 R 3 0 R] /Parent 2 0 R >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  }));
  auto pages = organize::list_page_refs(document);
  ASSERT_TRUE(pages);
  EXPECT_EQ(*pages, (std::vector<pdf::CosObjectId>{{4, 0}, {5, 0}, {6, 0}}));
  EXPECT_EQ(organize::page_count(document), 3u);
}

TEST(PageTree, NoTree) {
  const pdf::CosDocument document = open(make_pdf({"<< /Type /Catalog >>"}));
  EXPECT_FALSE(organize::list_page_refs(document));
  auto count = organize::page_count(document);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().text(), "the document has no page tree");
}

TEST(PageTree, FillAndFindInFileOrder) {
  pdf::CosDocument document = open(make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< >>",
      "<< /Type /Page >>",
      "<< /Type /Page >>",
  }));
  const std::vector<pdf::CosObjectId> found = organize::page_objects_in_file_order(document);
  ASSERT_EQ(found, (std::vector<pdf::CosObjectId>{{3, 0}, {4, 0}}));
  ASSERT_TRUE(organize::fill_page_tree(document, {2, 0}, found));
  EXPECT_EQ(organize::page_count(document), 2u);
  const pdf::SharedObject page = pdf::get_object(document, 4, 0);
  EXPECT_EQ(pdf::dict_get_reference(*page->as_dictionary(), "Parent"), (pdf::CosObjectId{2, 0}));
  auto refused = organize::fill_page_tree(document, {2, 0}, std::vector<pdf::CosObjectId>{{9, 0}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, organize::OrganizeErrorKind::Pdf);
}

TEST(DocumentMetadata, InfoThenXmpAndCustomEntries) {
  const std::string xmp =
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
      "<xmp:CreatorTool>Writer</xmp:CreatorTool></rdf:Description></rdf:RDF>";
  const pdf::CosDocument document =
      open(make_pdf({"<< /Type /Catalog /Metadata 3 0 R >>",
                     "<< /Title (Info title) /Extra ( value ) /Number 4 /Empty () /ModDate "
                     "(D:2020) /Ref 4 0 R >>",
                     "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
                         " >>\nstream\n" + xmp + "\nendstream",
                     "(from a reference)"},
                    "/Info 2 0 R"));
  EXPECT_EQ(organize::read_document_metadata(document, "Title"), "Info title");
  EXPECT_EQ(organize::read_document_metadata(document, "Creator"), "Writer");
  EXPECT_FALSE(organize::read_document_metadata(document, "Author"));
  const pdf::SharedObject info = pdf::resolve_object(document, *document.trailer().get("Info"));
  const auto entries = organize::custom_info_entries(document, *info->as_dictionary(), 10);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"Extra", "value"}));
  EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"Ref", "from a reference"}));
  EXPECT_EQ(organize::custom_info_entries(document, *info->as_dictionary(), 1).size(), 1u);
}

TEST(DocumentMetadata, UnicodeTrim) {
  EXPECT_EQ(organize::trim_unicode_space("\xE3\x80\x80 text\xC2\xA0\t"), "text");
  EXPECT_EQ(organize::trim_unicode_space("   "), "");
  EXPECT_EQ(organize::trim_unicode_space("a b"), "a b");
}

TEST(OrganizeError, Texts) {
  EXPECT_EQ(organize::OrganizeError::no_page_tree().text(), "the document has no page tree");
  EXPECT_EQ(organize::OrganizeError::keep_one_page().text(),
            "a document must keep at least one page");
  EXPECT_EQ(organize::OrganizeError::missing_page(4).text(), "page 5 does not exist");
  EXPECT_EQ(organize::OrganizeError::from_pdf(pdf::PdfError::missing_object(7)).text(),
            "object 7 is missing");
}

}  // namespace
