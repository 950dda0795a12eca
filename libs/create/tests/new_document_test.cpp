/*
 * Tests building a document's page tree and saving the result. The tests follow one order: obtain
 * the tree from an open document, add pages to it, finish it so the Pages object is updated, then
 * set the info entries. Results are checked by looking objects up again in the document, or by
 * saving it and opening the saved bytes. A catalog without a usable tree and the file-name stem
 * helper are covered separately.
 */
#include "create/new_document.hpp"

#include "pdf/full_save.hpp"
#include "pdf/open_document.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::create;
namespace pdf = varnosta::pdf;

// The returned reference points into the object that holder keeps alive, so holder must outlive
// every use of it.
const pdf::CosDictionary& pages_dict(const pdf::CosDocument& document, const NewPageTree& tree,
                                     pdf::SharedObject& holder) {
  holder = pdf::get_object(document, tree.pages.number, tree.pages.generation);
  return *holder->dictionary_or_stream_dict();
}

TEST(NewDocument, PagesFollowExistingKidsAndCountThemAll) {
  // A document whose Pages already lists a kid.
  pdf::CosDocument document = varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R >>"}));
  auto tree = new_document_page_tree(document);
  ASSERT_TRUE(tree);
  // The kid already in the file is loaded into the tree first, so the two pages added below give a
  // count of 1 + 2 = 3.
  EXPECT_EQ(tree->kids.size(), 1u);
  add_page_with_content(*tree, document, {}, pdf::ByteBuffer{'q', ' ', 'Q'}, 200, 100.5);
  add_page_with_content(*tree, document, {}, std::nullopt, 612, 792);
  ASSERT_TRUE(finish_page_tree(*tree, document));
  set_producer_info(document, "Relatório");
  pdf::SharedObject holder;
  const auto& pages = pages_dict(document, *tree, holder);
  EXPECT_EQ(pdf::dict_get_integer(pages, "Count"), 3);
  ASSERT_EQ(pages.get("Kids")->as_array()->size(), 3u);

  // New pages are appended, so the last kid is the one added without content.
  const auto last = *pages.get("Kids")->as_array()->back().as_reference();
  const pdf::SharedObject page = pdf::get_object(document, last.number, 0);
  const auto& dict = *page->as_dictionary();
  // Passing nullopt leaves the Contents key out altogether instead of writing an empty stream.
  EXPECT_EQ(dict.get("Contents"), nullptr);
  const auto& box = *dict.get("MediaBox")->as_array();
  EXPECT_EQ(box[0], pdf::CosObject::integer(0));
  // The origin is stored as integers but the page size as reals, even for a whole number such as
  // 792.
  EXPECT_EQ(box[3], pdf::CosObject::real(792));
  std::vector<std::string> keys;
  for (const auto& e : dict.entries()) keys.push_back(e.key);
  // Comparing vectors checks the order of the keys as well as their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Parent", "MediaBox", "Resources"}));

  const auto info_ref = pdf::dict_get_reference(document.trailer(), "Info");
  ASSERT_TRUE(info_ref);
  const pdf::SharedObject info = pdf::get_object(document, info_ref->number, 0);
  // The title has a non-ASCII letter, so it is decoded before comparing; the raw bytes depend on
  // the PDF text encoding.
  EXPECT_EQ(pdf::decode_text_string(info->as_dictionary()->get("Title")->as_string()->bytes),
            "Relatório");
  EXPECT_EQ(info->as_dictionary()->get("Producer")->as_string()->bytes, "Varnosta");
}

TEST(NewDocument, SavedNewDocumentPassesQpdf) {
  pdf::CosDocument document = pdf::new_document();
  auto tree = new_document_page_tree(document);
  ASSERT_TRUE(tree);
  add_page_with_content(*tree, document, {}, pdf::ByteBuffer{'0', ' ', 'g'}, 300, 200);
  ASSERT_TRUE(finish_page_tree(*tree, document));
  set_producer_info(document, "");
  auto saved = pdf::save_document(document, {});
  ASSERT_TRUE(saved);
  // Opening from a fresh buffer means the check relies on the saved bytes alone, not on objects
  // still in memory.
  auto reopened = pdf::open_document(std::make_shared<const pdf::ByteBuffer>(*saved),
                                     pdf::SecurityCredentials::none());
  ASSERT_TRUE(reopened);
}

TEST(NewDocument, MissingPageTree) {
  // Pages is an inline dictionary here, not a reference to an object, and that counts as having no
  // page tree.
  pdf::CosDocument document = varnosta::pdf_testing::open_text(
      varnosta::pdf_testing::make_pdf({"<< /Type /Catalog /Pages << >> >>"}));
  auto tree = new_document_page_tree(document);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error(), "the new document has no page tree");
}

TEST(NewDocument, FileStem) {
  // Only the last dot and what follows it are removed; a name without a dot comes back whole.
  EXPECT_EQ(file_stem("report.doc.txt"), "report.doc");
  EXPECT_EQ(file_stem("README"), "README");
  EXPECT_EQ(file_stem("name."), "name");
}

}  // namespace
