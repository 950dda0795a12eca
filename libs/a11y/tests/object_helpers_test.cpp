// The object helpers the tagging edits share with the rest of the engine.
#include "content/operands.hpp"
#include "pdf/object_helpers.hpp"

#include "a11y_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta;
using pdf::CosObject;

TEST(ObjectHelpers, ResolvedDictionaryEntry) {
  // S leads to a stream, D to a dictionary, and M to an object that does not exist; A and N are
  // direct values of other types.
  auto document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /S 2 0 R /A [1 2] /D 3 0 R /N null /M 9 0 R >>",
       a11y_fixtures::stream_body("xyz", " /Subtype /Form"), "<< /K 1 >>"}));
  const pdf::CosDictionary catalog = *pdf::get_object(document, 1, 0)->as_dictionary();
  // For a stream the helper gives the stream's dictionary, so Subtype can be read from it.
  EXPECT_EQ(pdf::dict_get_name(pdf::read_resolved_dict_entry(document, catalog, "S"), "Subtype"), "Form");
  EXPECT_EQ(pdf::dict_get_integer(pdf::read_resolved_dict_entry(document, catalog, "D"), "K"), 1);
  // A wrong type, a null, a dangling reference and an absent key all give an empty dictionary, so
  // a caller cannot tell them apart.
  for (const char* key : {"A", "N", "M", "Missing"}) {
    EXPECT_TRUE(pdf::read_resolved_dict_entry(document, catalog, key).empty()) << key;
  }
}

TEST(ObjectHelpers, TrailingNumberPair) {
  const std::vector<CosObject> three = {CosObject::integer(1), CosObject::real(2.5), CosObject::integer(3)};
  // The pair is the last two operands, 2.5 and 3, with the integer widened to a double. The
  // leading 1 is ignored.
  EXPECT_EQ(content::read_trailing_number_pair(three), std::pair(2.5, 3.0));
  const std::vector<CosObject> with_name = {CosObject::integer(1), pdf::new_name_object("N")};
  EXPECT_FALSE(content::read_trailing_number_pair(with_name));
  const std::vector<CosObject> one = {CosObject::integer(1)};
  EXPECT_FALSE(content::read_trailing_number_pair(one));
  // The helper gets no document to resolve with, so a reference does not count as a number.
  const std::vector<CosObject> reference = {CosObject::integer(1), CosObject::reference(2, 0)};
  EXPECT_FALSE(content::read_trailing_number_pair(reference));
}

TEST(ObjectHelpers, DeepCopies) {
  pdf::CosDictionary big;
  for (int i = 0; i < 40; ++i) pdf::dict_set(big, "K" + std::to_string(i), CosObject::integer(i));
  // The copy checks below concern dictionaries with a lookup index, so the test stops here if 40
  // entries did not produce one.
  ASSERT_TRUE(big.has_index());
  const CosObject source = CosObject::dictionary(big);
  CosObject copy = pdf::clone_object(source);
  pdf::CosDictionary& copied = *copy.as_dictionary();
  EXPECT_TRUE(copied.has_index());
  EXPECT_EQ(copied.entries().at(17).key, "K17");
  EXPECT_EQ(pdf::dict_get_integer(copied, "K39"), 39);
  // Overwriting K3 in the copy must leave the source at 3 and keep the entry at position 3. A
  // copied index that still led to the source's entries would break this.
  pdf::dict_set(copied, "K3", CosObject::integer(-1));
  EXPECT_EQ(pdf::dict_get_integer(*source.as_dictionary(), "K3"), 3);
  EXPECT_EQ(copied.entries().at(3).key, "K3");
  const CosObject stream = CosObject::stream(pdf::new_stream({}, {1, 2, 3}));
  const CosObject stream_copy = pdf::clone_object(stream);
  EXPECT_EQ(stream_copy.as_stream()->data.buffer(), stream.as_stream()->data.buffer());
}

}  // namespace
