/*
 * Checks which form XObjects are recognised as a layered signature appearance: an outer form that
 * draws one frame, which in turn draws the layers n1 and n3 and perhaps others. A table of shapes
 * is turned into small PDFs by read, which puts the varying resources and contents into fixed
 * object numbers, and the parameterised test compares the outcome with the expected one. A
 * separate test covers the cache of frame checks that the caller passes in.
 */
#include "sign/layered_appearance.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

namespace pdf = varnosta::pdf;
namespace sign = varnosta::sign;

// Length counts the content alone; the line break before endstream is not part of the stream data.
std::string form(const std::string& entries, const std::string& content) {
  return "<< /Type /XObject /Subtype /Form " + entries + " /Length " + std::to_string(content.size()) +
         " >>\nstream\n" + content + "\nendstream";
}

struct Shape {
  const char* what;
  std::string appearance_resources;  // XObject entries of the appearance (object 2)
  std::string appearance_content;
  std::string frame_resources;  // XObject entries of the frame (object 3)
  std::string frame_content;
  std::string n4_bbox;  // empty: no n4
  // The defaults of the last two fields let a case that is recognised stop after n4_bbox.
  std::string n1_bbox = "[0 0 100 50]";
  bool recognised = true;
};

// Objects: 1 catalog, 2 appearance, 3 frame, 4 n0, 5 n1, 6 n2, 7 n3, 8 n4, 9 a second frame.
std::optional<sign::LayeredAppearance> read(const Shape& s) {
  // The position in this list is the object number, and the resource strings of the cases rely on
  // it: 3 0 R has to stay the frame and 7 0 R n3.
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog >>",
      form("/BBox [0 0 100 50] /Resources << /XObject << " + s.appearance_resources + " >> >>", s.appearance_content),
      form("/BBox [0 0 100 50] /Resources << /XObject << " + s.frame_resources + " >> >>", s.frame_content),
      form("/BBox [0 0 100 50]", "% n0"),
      form("/BBox " + s.n1_bbox, "% n1"),
      form("/BBox [0 0 100 50]", "% n2"),
      form("/BBox [100 50 0 0]", "% n3"),
      form("/BBox " + (s.n4_bbox.empty() ? std::string("[0 0 1 1]") : s.n4_bbox), "% n4"),
      form("/BBox [0 0 100 50] /Resources << /XObject << /n1 5 0 R /n3 7 0 R >> >>", "/n1 Do /n3 Do"),
  };
  // Object 8 is written even for cases without an n4. What makes n4 absent is that the resources
  // of the frame do not name it.
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
  // A new cache for each read keeps the verdict on object 3 of one case from deciding the next,
  // where the same number holds a different frame.
  sign::FrameCheckCache frames;
  return sign::read_layered_appearance(document, pdf::CosObjectId{2, 0}, frames);
}

// n2 is left out here, so the recognised cases that use this string also show that a frame can do
// without it.
const std::string layers = "/n0 4 0 R /n1 5 0 R /n3 7 0 R";

class LayeredAppearanceTable : public testing::TestWithParam<Shape> {};

TEST_P(LayeredAppearanceTable, RecognisesOnlyTheLayeredForm) {
  const Shape& s = GetParam();
  const auto appearance = read(s);
  EXPECT_EQ(appearance.has_value(), s.recognised) << s.what;
  if (appearance) {
    EXPECT_EQ(appearance->frame_id, (pdf::CosObjectId{3, 0})) << s.what;
    // An n4 box is expected exactly when the case gives one; a malformed box makes the whole
    // appearance refused and does not come here.
    EXPECT_EQ(appearance->n4.has_value(), !s.n4_bbox.empty()) << s.what;
    // [100 50 0 0] reads as the box 0, 0, 100, 50.
    EXPECT_EQ(appearance->n3.x0, 0);
    EXPECT_EQ(appearance->n3.x1, 100);
    EXPECT_EQ(appearance->n3.y1, 50);
  }
}

// The count includes FRM, so the loop starts at 1: 16 gives FRM and X1 to X15. The extra names all
// point to n0, which is no frame. The bar between the two halves occurs in neither of them.
std::string many_names(int count) {
  std::string resources = "/FRM 3 0 R ";
  std::string content = "q /FRM Do Q ";
  for (int i = 1; i < count; ++i) {
    resources += "/X" + std::to_string(i) + " 4 0 R ";
    content += "/X" + std::to_string(i) + " Do ";
  }
  return resources + "|" + content;
}

Shape with_names(const char* what, int count, bool recognised) {
  const std::string both = many_names(count);
  const std::size_t bar = both.find('|');
  return Shape{what, both.substr(0, bar), both.substr(bar + 1), layers, "/n0 Do /n1 Do /n3 Do", "", "[0 0 100 50]",
               recognised};
}

// The cases come close to the limits from both sides. Sixteen different names pass and seventeen
// do not, while one name drawn forty times passes, so the limit is on names and not on drawing
// operations. A frame that lists n1 and n3 in its resources but draws neither is refused, as is an
// appearance that names itself as its frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayeredAppearanceTable,
    testing::Values(
        Shape{"frame with n1 and n3 and two other forms, all drawn", "/FRM 3 0 R", "q /FRM Do Q",
              "/n0 4 0 R /n1 5 0 R /n2 6 0 R /n3 7 0 R", "/n0 Do /n1 Do /n2 Do /n3 Do", ""},
        Shape{"frame drawing only the two other forms", "/FRM 3 0 R", "q /FRM Do Q",
              "/n0 4 0 R /n1 5 0 R /n2 6 0 R /n3 7 0 R", "/n0 Do /n2 Do", "", "[0 0 100 50]", false},
        Shape{"frame without n3", "/FRM 3 0 R", "/FRM Do", "/n0 4 0 R /n1 5 0 R", "/n0 Do /n1 Do", "",
              "[0 0 100 50]", false},
        Shape{"two frames", "/FRM 3 0 R /FRM2 9 0 R", "/FRM Do /FRM2 Do", layers, "/n0 Do /n1 Do /n3 Do", "",
              "[0 0 100 50]", false},
        Shape{"the appearance naming itself", "/FRM 2 0 R", "/FRM Do", layers, "/n1 Do /n3 Do", "",
              "[0 0 100 50]", false},
        Shape{"with n4", "/FRM 3 0 R", "/FRM Do", layers + " /n4 8 0 R", "/n0 Do /n1 Do /n3 Do /n4 Do",
              "[0 0 100 20]"},
        Shape{"n4 with three numbers", "/FRM 3 0 R", "/FRM Do", layers + " /n4 8 0 R", "/n1 Do /n3 Do /n4 Do",
              "[0 0 100]", "[0 0 100 50]", false},
        Shape{"n1 of zero width", "/FRM 3 0 R", "/FRM Do", layers, "/n1 Do /n3 Do", "", "[0 0 0 10]", false},
        Shape{"n1 above a million", "/FRM 3 0 R", "/FRM Do", layers, "/n1 Do /n3 Do", "", "[0 0 1000001 10]",
              false},
        Shape{"one name forty times", "/FRM 3 0 R",
              "/FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do "
              "/FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do "
              "/FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do /FRM Do "
              "/FRM Do /FRM Do /FRM Do /FRM Do",
              layers, "/n1 Do /n3 Do", ""},
        with_names("sixteen names", 16, true), with_names("seventeen names", 17, false)),
    [](const testing::TestParamInfo<Shape>& case_info) {
      // GoogleTest takes only letters, digits and underscores in these names, so "with n4" becomes
      // with_n4. The descriptions must still differ after the replacement, because duplicate names
      // are rejected.
      std::string name;
      for (const char* c = case_info.param.what; *c != 0; ++c) {
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // can hold.
        name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
      }
      return name;
    });

TEST(LayeredAppearance, TheFrameCheckIsCachedPerFrame) {
  const std::vector<std::string> bodies = {
      "<< /Type /Catalog >>",
      form("/BBox [0 0 10 10] /Resources << /XObject << /FRM 3 0 R >> >>", "/FRM Do"),
      form("/BBox [0 0 10 10] /Resources << /XObject << /n1 4 0 R /n3 4 0 R >> >>", "/n1 Do /n3 Do"),
      form("/BBox [0 0 10 10]", ""),
  };
  const pdf::CosDocument document = varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
  sign::FrameCheckCache frames;
  // The key is the object number of the frame. The frame in this document would pass, so a refusal
  // can only come from the stored answer.
  frames[3] = false;  // a cached "no" is used as it stands
  EXPECT_FALSE(sign::read_layered_appearance(document, pdf::CosObjectId{2, 0}, frames));
  // Without clearing, the stored refusal would be used again. The empty cache forces a real check,
  // whose result is then found under the same key.
  frames.clear();
  EXPECT_TRUE(sign::read_layered_appearance(document, pdf::CosObjectId{2, 0}, frames));
  EXPECT_EQ(frames.at(3), true);
}

}  // namespace
