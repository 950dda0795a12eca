/*
 * Checks set_page_viewports on small in-memory PDFs: what it writes to the page's /VP array, which
 * input it refuses and with which text, and how many entries the array may reach. Tests build a
 * document with page_doc, call the function with the scale from feet, then read the page back
 * through measurement_page or get_object. Results are compared as serialized PDF text, so the
 * assertions depend on the exact spelling the object writer gives.
 */
#include "measure/measure_annotation.hpp"
#include "measure/viewports.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <cmath>
#include <vector>

namespace {

using namespace varnosta::measure;
namespace pdf = varnosta::pdf;

// One page of 612 x 792 (object 3); `page_extra` goes into its dictionary
// and `more` objects follow it from 4.
pdf::CosDocument page_doc(const std::string& page_extra = "", const std::vector<std::string>& more = {}) {
  // Position gives the object number: the first body is object 1, so the literal references 2 0 R
  // and 3 0 R hold only while these three stay first and in this order.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>"};
  bodies.insert(bodies.end(), more.begin(), more.end());
  return varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
}

std::string written(const pdf::CosObject& o) {
  pdf::ByteBuffer out;
  pdf::write_object(o, out);
  return std::string(out.begin(), out.end());
}

std::string text_entry(const pdf::CosDictionary& d, const char* key) {
  const pdf::CosObject* o = d.get(key);
  return o != nullptr && o->as_string() != nullptr ? pdf::decode_text_string(o->as_string()->bytes) : "<none>";
}

// 1 in = 10 ft at two decimals.
MeasurementScale feet() {
  MeasurementScale s;
  s.distance_unit = "ft";
  s.area_unit = "sq ft";
  s.ratio = "1 in = 10 ft";
  // 72 user units times 1/72 is 1 in, and times 10 is 10 ft; a 72 by 72 square is likewise 1 times
  // 100 sq ft.
  s.x_factor = s.y_factor = 1.0 / 72;
  s.distance_factor = 10;
  s.area_factor = 100;
  s.precision = 2;
  return s;
}

TEST(SetPageViewports, AppendsToADirectOrReferencedList) {
  pdf::CosDocument d = page_doc();
  ASSERT_TRUE(set_page_viewports(d, 0, {10, 20, 300, 400}, "Plan", feet()));
  auto page = measurement_page(d, 0);
  ASSERT_TRUE(page);
  const pdf::CosArray* vp = page->dictionary.get("VP")->as_array();
  ASSERT_NE(vp, nullptr);
  ASSERT_EQ(vp->size(), 1u);
  const pdf::CosDictionary& v = *(*vp)[0].as_dictionary();
  EXPECT_EQ(written(*v.get("Type")), "/Viewport");
  EXPECT_EQ(written(*v.get("BBox")), "[10 20 300 400]");
  EXPECT_EQ(text_entry(v, "Name"), "Plan");
  EXPECT_EQ(written(*v.get("Measure")->as_dictionary()->get("Subtype")), "/RL");
  // Exactly the four keys read above, so an extra key in the viewport dictionary fails here.
  EXPECT_EQ(v.entries().size(), 4u);

  // A referenced array grows in place; the page keeps its reference.
  pdf::CosDocument r = page_doc("/VP 4 0 R", {"[<< /Type /Viewport >> 7]"});
  ASSERT_TRUE(set_page_viewports(r, 0, {0, 0, 1, 1}, "", feet()));
  EXPECT_EQ(written(*measurement_page(r, 0)->dictionary.get("VP")), "4 0 R");
  const pdf::SharedObject grown = pdf::get_object(r, 4, 0);
  ASSERT_TRUE(grown && grown->as_array());
  // Two existing entries plus the new one. The 7 still at index 1 shows that an entry which is no
  // dictionary is neither dropped nor moved.
  EXPECT_EQ(grown->as_array()->size(), 3u);
  EXPECT_EQ(written((*grown->as_array())[1]), "7");
}

TEST(SetPageViewports, Refusals) {
  const std::string shape = "viewport needs a positive rectangle and a name of at most 256 bytes";
  struct Case {
    const char* what;
    std::string page_extra;
    std::vector<std::string> more;
    std::array<double, 4> rect;
    std::string name;
    std::string error;  // empty: accepted
  };
  // The name rows sit on both sides of the limit, 256 accepted and 257 refused. The infinite row
  // keeps its corners in order, so it gets the geometry text and not the rectangle one.
  const Case cases[] = {
      {"zero width", "", {}, {10, 10, 10, 20}, "", shape},
      {"swapped corners", "", {}, {20, 10, 10, 20}, "", shape},
      {"name of 256 bytes", "", {}, {0, 0, 1, 1}, std::string(256, 'n'), ""},
      {"name of 257 bytes", "", {}, {0, 0, 1, 1}, std::string(257, 'n'), shape},
      {"infinite", "", {}, {0, 0, 1, INFINITY}, "",
       "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices"},
      {"VP a number", "/VP 5", {}, {0, 0, 1, 1}, "", "invalid page viewports"},
      {"VP a dictionary", "/VP 4 0 R", {"<< /Type /Viewport >>"}, {0, 0, 1, 1}, "", "invalid page viewports"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument d = page_doc(c.page_extra, c.more);
    const auto result = set_page_viewports(d, 0, c.rect, c.name, feet());
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.what;
    } else {
      // Must be an ASSERT: error() may be read only when the result holds no value.
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().text(), c.error) << c.what;
    }
  }
  pdf::CosDocument d = page_doc();
  // Page indexes start at 0, so index 3 lies past the single page.
  EXPECT_EQ(set_page_viewports(d, 3, {0, 0, 1, 1}, "", feet()).error().text(), "measurement page does not exist");
}

TEST(SetPageViewports, StopsAt1024) {
  std::string items;
  // Null entries count towards the limit: 1023 of them plus one viewport make 1024, which is
  // accepted, and the next call is refused.
  for (int i = 0; i < 1023; ++i) items += "null ";
  pdf::CosDocument d = page_doc("/VP [" + items + "]");
  ASSERT_TRUE(set_page_viewports(d, 0, {0, 0, 1, 1}, "last", feet()));
  EXPECT_EQ(measurement_page(d, 0)->dictionary.get("VP")->as_array()->size(), 1024u);
  const auto refused = set_page_viewports(d, 0, {0, 0, 1, 1}, "one more", feet());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "page has too many measurement viewports");
}

}  // namespace
