/*
 * Tests how JBIG2 symbol data is found through decode parameters, fingerprinted by content, and
 * refused when it would stay behind after an image using it is removed. Small PDFs are built in
 * memory from object bodies, so object numbers follow from the order of the strings. Calls share a
 * SymbolDataReader, which remembers answers and adds up their cost in `used`, so the order of
 * calls decides what later assertions see. The last test compares what was reachable before a
 * removal with the file after it.
 */
#include "redact/symbol_data.hpp"

#include "pdf/document.hpp"
#include "pdf/flate.hpp"
#include "pdf/full_save.hpp"
#include "pdf/object.hpp"

#include <pdf_testing/small_pdf.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using redact::SymbolPurpose;

// Length is taken from the data's size, so binary data such as zlib output may hold zero or
// newline bytes. The newline before endstream is not counted in it.
std::string stream_body(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects from 1; object 1 is the catalog.
pdf::CosDocument objects(std::vector<std::string> bodies) {
  // The catalog moves the given bodies up by one: bodies[0] becomes object 2, which is why the
  // tests start reading at 2.
  bodies.insert(bodies.begin(), "<< /Type /Catalog >>");
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

TEST(SymbolDataReader, TheReferenceRule) {
  // 2 and 3 refer to each other.
  pdf::CosDocument cycle = objects({"3 0 R", "2 0 R"});
  redact::SymbolDataReader reader;
  const pdf::CosObject start = pdf::CosObject::reference(2, 0);
  auto width = redact::resolve_for_purpose(reader, cycle, start, SymbolPurpose::Size);
  ASSERT_TRUE(width);
  EXPECT_TRUE((*width)->is_null());
  EXPECT_EQ(reader.used, 33u);
  // The same looping chain gives another answer by purpose: null when a size is wanted, true when
  // the question is whether there is an external file.
  auto file = redact::resolve_for_purpose(reader, cycle, start, SymbolPurpose::ExternalFile);
  ASSERT_TRUE(file);
  EXPECT_EQ(**file, pdf::CosObject::boolean(true));
  // Remembered for the chain: the second time costs nothing.
  const std::uint64_t used = reader.used;
  // This starts at 3 where the first call started at 2, so the answer must be kept for the members
  // of the chain and not just for its starting point.
  ASSERT_TRUE(redact::resolve_for_purpose(reader, cycle, pdf::CosObject::reference(3, 0), SymbolPurpose::Size));
  EXPECT_EQ(reader.used, used);

  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "/AHx ";
  struct Case {
    const char* name;
    std::string dict;
    std::string filter;       // the resolved Filter, written back by the object writer's rules
    std::string parameters;   // the number of DecodeParms elements, or "dict", "null", "absent"
  };
  const std::vector<Case> cases = {
      {"ten filters", "/Filter [" + ten + "]", "null", "absent"},
      {"an unknown filter name", "/Filter /Zip", "null", "absent"},
      {"a filter name of 19 bytes", "/Filter /FlateDecodeFlateDec", "null", "absent"},
      {"parameters cut to the filters", "/Filter [/Fl] /DecodeParms [<< /Predictor 12 >> null null]", "array 1",
       "1"},
      {"parameters without a filter", "/DecodeParms [<< /Predictor 12 >>]", "absent", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDocument document = objects({stream_body(c.dict, "")});
    // A new reader for each case, because object 2 is a different stream in each document and
    // remembered answers belong to object numbers.
    redact::SymbolDataReader r;
    auto resolved = redact::resolve_decoding_params(r, document, *pdf::get_object(document, 2, 0)->as_stream());
    ASSERT_TRUE(resolved);
    const pdf::CosObject* filter = resolved->dict.get("Filter");
    const std::string filter_kind = filter == nullptr ? "absent"
                                    : filter->is_null() ? "null"
                                    : filter->as_array() != nullptr
                                        ? "array " + std::to_string(filter->as_array()->size())
                                        : "name";
    EXPECT_EQ(filter_kind, c.filter);
    const pdf::CosObject* parms = resolved->dict.get("DecodeParms");
    // The count shows the cut: three parameter elements beside one filter leave "1". With no
    // filter they leave "0", an empty array, so the key itself stays.
    const std::string parms_kind =
        parms == nullptr ? "absent" : parms->as_array() != nullptr ? std::to_string(parms->as_array()->size()) : "other";
    EXPECT_EQ(parms_kind, c.parameters);
  }
}

TEST(SymbolDataReader, SymbolDataOfParameters) {
  // 2 a globals stream; 3 a shared parameter dictionary naming it; 4 a
  // second globals stream; 5 a parameter dictionary with direct globals.
  pdf::CosDocument document =
      objects({stream_body("", "globals"), "<< /JBIG2Globals 2 0 R >>", stream_body("", "other"),
               "<< /JBIG2Globals << /Length 0 >> >>"});
  redact::SymbolDataReader reader;
  const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> cases = {
      {"<< /DecodeParms 3 0 R >>", {2}},
      {"<< /DecodeParms [3 0 R << /JBIG2Globals 4 0 R >>] >>", {2, 4}},
      {"<< /DP 5 0 R >>", {}},
      {"<< /DecodeParms << /JBIG2Globals 2 0 R >> /FDecodeParms << /JBIG2Globals 4 0 R >> >>", {2}},
  };
  for (const auto& [text, numbers] : cases) {
    SCOPED_TRACE(text);
    // Only the dictionary comes from this second document; its references are looked up in
    // `document`, so 3 0 R means the shared parameter dictionary there.
    const pdf::CosDocument parsed = objects({text});
    auto refs = redact::stream_symbol_data_refs(reader, document, *pdf::get_object(parsed, 2, 0)->as_dictionary());
    ASSERT_TRUE(refs);
    // Parameters with direct globals still give an entry, one with an empty list of numbers. The
    // check also guards front(), which is undefined on an empty vector.
    ASSERT_FALSE(refs->empty());
    EXPECT_EQ(*refs->front().numbers, numbers);
  }
  // The direct globals are no symbol data and leave the resolved copy.
  auto resolved = redact::resolve_param_dictionary(reader, document, *pdf::get_object(document, 5, 0));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->as_dictionary()->get("JBIG2Globals"), nullptr);
  // Two thousand images with the same indirect parameters: the list is made
  // once, the later ones cost no units.
  const pdf::CosDocument image = objects({"<< /DecodeParms 3 0 R >>"});
  const pdf::CosDictionary& dict = *pdf::get_object(image, 2, 0)->as_dictionary();
  // The earlier reader already knows object 3, so only a new one shows what the first look costs.
  redact::SymbolDataReader fresh;
  ASSERT_TRUE(redact::stream_symbol_data_refs(fresh, document, dict));
  const std::uint64_t first = fresh.used;
  for (int i = 0; i < 1999; ++i) ASSERT_TRUE(redact::stream_symbol_data_refs(fresh, document, dict));
  EXPECT_EQ(fresh.used, first);
}

TEST(SymbolDataReader, Fingerprints) {
  const std::string data = "the same symbol bytes";
  const auto packed = pdf::zlib_compress(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  const std::string flate(packed.begin(), packed.end());
  pdf::CosDocument document = objects({stream_body("", data), stream_body("/Filter /FlateDecode", flate),
                                       stream_body("/Filter /FlateDecode", "not flate at all"), "<< >>"});
  redact::SymbolDataReader reader;
  pdf::ImageDecodeBudget budget{1 << 20, 0};
  auto a = redact::fingerprint_symbol_data(reader, document, 2, budget);
  auto b = redact::fingerprint_symbol_data(reader, document, 3, budget);
  ASSERT_TRUE(a && b && *a && *b);
  // Object 2 holds the bytes plainly and object 3 holds them compressed; equal fingerprints mean
  // the decoded bytes are compared, not the stored ones.
  EXPECT_EQ(**a, **b);
  const std::uint64_t used = reader.used;
  auto damaged = redact::fingerprint_symbol_data(reader, document, 4, budget);
  ASSERT_TRUE(damaged && *damaged);
  EXPECT_NE(**damaged, **a);
  EXPECT_EQ(reader.used - used, 8193u);
  // No document is passed, so the sizes come from what the reader kept from the fingerprints
  // above, and this call must follow them. Stream 2 gives its 21 bytes; 4 and 99 together add
  // 33554432.
  EXPECT_EQ(redact::total_symbol_data_size(reader, {2, 4, 99}), data.size() + 33554432u);
  // Object 5 is a plain dictionary: the call succeeds with an empty optional, which is different
  // from an error.
  auto none = redact::fingerprint_symbol_data(reader, document, 5, budget);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST(SharedSymbolData, UsersThatCantBeStoredAgainRefuse) {
  // 3 the globals; 4 the removed image; 5 a kept image declared RGB; 6 a
  // kept image of 8193 x 8193 pixels. The page draws 5 and 6.
  const std::string jbig2 = "/Type /XObject /Subtype /Image /Filter /JBIG2Decode /BitsPerComponent 1 ";
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [7 0 R] /Count 1 >>",
      stream_body("", "globals"),
      stream_body(jbig2 + "/Width 8 /Height 8 /ColorSpace /DeviceGray /DecodeParms << /JBIG2Globals 3 0 R >>", "x"),
      stream_body(jbig2 + "/Width 8 /Height 8 /ColorSpace /DeviceRGB /DecodeParms << /JBIG2Globals 3 0 R >>", "x"),
      stream_body(jbig2 + "/Width 8193 /Height 8193 /ColorSpace /DeviceGray /DecodeParms << /JBIG2Globals 3 0 R >>",
                  "x"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /A 5 0 R /B 6 0 R >> >> >>",
  };
  std::vector<std::string> with_removed = bodies;
  // Index 6 is object 7, the page. Here it also draws object 4, while the other objects keep their
  // numbers, so a set of numbers taken from this file can be used with the other one.
  with_removed[6] =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /A 5 0 R /B 6 0 R /C 4 0 R >> >> "
      ">>";
  pdf::CosDocument before = pdf_testing::open_text(pdf_testing::make_pdf(with_removed));
  auto reachable = pdf::reachable_object_set(before);
  ASSERT_TRUE(reachable);
  // Object 4 is in both files, but the page draws it only in the first. Being in this set and no
  // longer reachable is what makes it count as removed.
  ASSERT_TRUE(reachable->contains(4));
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  pdf::ImageDecodeBudget budget{1 << 20, 0};
  auto result = redact::detach_removed_jbig2_globals(document, *reachable, budget);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "2 item(s) share JBIG2 symbol data with something being removed and can't be stored without it, so that "
            "data, which can show what was removed, would stay in the file; this was refused");
  // Nothing removed: nothing to do.
  auto same = pdf::reachable_object_set(document);
  // The set now comes from the document itself, so no object is missing from it. Images 5 and 6
  // still share the globals, yet the result is a count of 0 and not a refusal.
  ASSERT_TRUE(same);
  auto nothing = redact::detach_removed_jbig2_globals(document, *same, budget);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, 0u);
}

}  // namespace
