/*
 * Exercises measuring and the annotations that carry the result, using small PDFs built in memory.
 * A spec goes through measure_annotation, and the test then reopens the annotation by its position
 * on the page to read back its entries. Expected values are worked out by hand from simple shapes
 * such as the 3-4-5 triangle. Refusal tests compare the exact message, so changing a text in the
 * library means changing it here as well.
 */
#include "measure/measure_annotation.hpp"
#include "measure/number_format.hpp"
#include "annot/comment_access.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/text_string.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta::measure;
namespace pdf = varnosta::pdf;
namespace annot = varnosta::annot;

const annot::NewAnnotationMeta meta{"5f0e6c1a-93b2-4c1d-8a7e-0b9f2d3c4e5f", "D:20240102030405Z"};

// One page of 612 x 792 (object 3); `page_extra` goes into its dictionary
// and `more` objects follow it from 4.
pdf::CosDocument page_doc(const std::string& page_extra = "", const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " >>"};
  // The bodies are numbered in order from 1, which is why the first extra one becomes object 4 and
  // page_extra can refer to it as "4 0 R".
  bodies.insert(bodies.end(), more.begin(), more.end());
  return varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf(bodies));
}

// Serialises an object so that names, booleans and arrays can be compared as plain text.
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
  // The x and y factors turn user units into inches, 72 to the inch, and the factors below turn
  // inches into feet. The area factor is therefore the square of the distance factor: 10 * 10 =
  // 100 square feet per square inch.
  s.x_factor = s.y_factor = 1.0 / 72;
  s.distance_factor = 10;
  s.area_factor = 100;
  s.precision = 2;
  return s;
}

// Tests pass their own scale only when they need particular numbers. The label is always set, so a
// test about another field has to clear it if it would get in the way.
MeasurementSpec spec(MeasurementKind kind, std::vector<MeasurementPoint> points, MeasurementScale scale = feet()) {
  MeasurementSpec s;
  s.kind = kind;
  s.points = std::move(points);
  s.scale = std::move(scale);
  s.label = "wall";
  return s;
}

pdf::CosDictionary annotation_at(const pdf::CosDocument& d, std::uint64_t position) {
  auto opened = open_measurement_annotation(d, 0, position);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded and an
  // empty dictionary returned. Lookups in that dictionary then find nothing.
  EXPECT_TRUE(opened);
  return opened ? opened->dictionary : pdf::CosDictionary{};
}

TEST(MeasuredValue, GeometryAndQuantities) {
  MeasurementScale unit_scale;
  unit_scale.distance_unit = "ft";
  unit_scale.x_factor = unit_scale.y_factor = 1;
  MeasurementScale axes = unit_scale;
  // With these factors one unit along each axis becomes 3 and 4, so the diagonal from (0,0) to
  // (1,1) measures 5. Scaling the length after measuring it could not give that result.
  axes.x_factor = 3;
  axes.y_factor = 4;
  const std::string crossing = "area boundary must not intersect itself";
  const std::string adjacent = "adjacent measurement vertices must be distinct";
  struct Case {
    const char* what;
    MeasurementKind kind;
    std::vector<MeasurementPoint> points;
    MeasurementScale scale;
    // Rows that expect an error hold 0 here, and it is not compared.
    double value;       // when accepted
    std::string error;  // empty: accepted
  };
  const MeasurementKind d = MeasurementKind::Distance;
  const MeasurementKind p = MeasurementKind::Perimeter;
  const MeasurementKind a = MeasurementKind::Area;
  // The areas are 10 by 10 squares, so 100 must come out whichever way round the points run and
  // whether or not the first is repeated at the end. The open chain is 5 + 6 = 11. In the bow-tie
  // the edges (0,0)-(10,10) and (10,0)-(0,10) cross at (5,5); in the touching case the vertex
  // (5,5) is visited twice.
  const Case cases[] = {
      {"3-4-5", d, {{0, 0}, {3, 4}}, unit_scale, 5, ""},
      {"axes scaled apart", d, {{0, 0}, {1, 1}}, axes, 5, ""},
      {"square", a, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, unit_scale, 100, ""},
      {"square closed by a repeat", a, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, unit_scale, 100, ""},
      {"anticlockwise", a, {{0, 10}, {10, 10}, {10, 0}, {0, 0}}, unit_scale, 100, ""},
      {"open chain", p, {{0, 0}, {3, 4}, {3, 10}}, unit_scale, 11, ""},
      {"closing triangle", a, {{0, 0}, {10, 0}, {0, 0}}, unit_scale, 0, adjacent},
      {"bow-tie", a, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}, unit_scale, 0, crossing},
      {"edges touching at a point", a, {{0, 0}, {10, 0}, {5, 5}, {10, 10}, {0, 10}, {5, 5}}, unit_scale, 0, crossing},
      {"repeated vertex", p, {{0, 0}, {1, 1}, {1, 1}}, unit_scale, 0, adjacent},
      {"one point", d, {{0, 0}}, unit_scale, 0, "distance needs exactly two points"},
      {"three for a distance", d, {{0, 0}, {1, 0}, {2, 0}}, unit_scale, 0, "distance needs exactly two points"},
      {"one-point chain", p, {{0, 0}}, unit_scale, 0, "perimeter needs at least two points"},
      {"two-point area", a, {{0, 0}, {1, 0}}, unit_scale, 0, "area needs at least three points"},
      {"beyond 1e9", d, {{0, 0}, {1.0000001e9, 0}}, unit_scale, 0,
       "measurement geometry must be finite, within 1e9 user units, and have at most 2048 vertices"},
  };
  for (const Case& c : cases) {
    const auto v = measured_value(c.points, c.kind, c.scale);
    if (c.error.empty()) {
      // ASSERT leaves the test before the empty result is dereferenced below.
      ASSERT_TRUE(v) << c.what << ": " << v.error().text();
      if (c.value > 0) {
        EXPECT_NEAR(*v, c.value, 1e-9) << c.what;
      }
    } else {
      ASSERT_FALSE(v) << c.what;
      EXPECT_EQ(v.error().text(), c.error) << c.what;
    }
  }
  // 2048 points pass the geometry check, 2049 do not.
  std::vector<MeasurementPoint> many;
  // The alternating y makes a zigzag in which neighbouring points always differ, so the check for
  // repeated vertices cannot interfere.
  for (int i = 0; i < 2048; ++i) many.emplace_back(i, i % 2);
  EXPECT_TRUE(measured_value(many, p, unit_scale));
  // The new point differs from the previous one at (2047,1) and lies well within range, which
  // leaves the count as the only reason to refuse.
  many.emplace_back(5000, 0);
  EXPECT_FALSE(measured_value(many, p, unit_scale));
}

TEST(MeasureAnnotation, DistanceCarriesItsMeasure) {
  pdf::CosDocument d = page_doc();
  MeasurementScale scale = feet();
  // With factors of 1 the line from (100,100) to (103,104) is 5 long, and the distance factor
  // doubles it to 10, printed with one decimal as "10.0 ft".
  scale.x_factor = scale.y_factor = 1;
  scale.distance_factor = 2;
  scale.precision = 1;
  const auto position = measure_annotation(d, spec(MeasurementKind::Distance, {{100, 100}, {103, 104}}, scale), meta);
  ASSERT_TRUE(position) << position.error().text();
  EXPECT_EQ(*position, 0u);
  const pdf::CosDictionary a = annotation_at(d, 0);
  EXPECT_EQ(written(*a.get("Subtype")), "/Line");
  EXPECT_EQ(text_entry(a, "Contents"), "10.0 ft");
  EXPECT_EQ(text_entry(a, "VNMeasureValue"), "10.0 ft");
  EXPECT_EQ(text_entry(a, "VNMeasureLabel"), "wall");
  EXPECT_EQ(text_entry(a, "Subj"), "distance");
  EXPECT_EQ(written(*a.get("IT")), "/LineDimension");
  // Both sides go through the same writer, so the comparison does not depend on how arrays are
  // spaced.
  EXPECT_EQ(written(*a.get("LE")), written(pdf::CosObject::array({pdf::new_name_object("OpenArrow"), pdf::new_name_object("OpenArrow")})));
  EXPECT_EQ(written(*a.get("Cap")), "true");
  EXPECT_EQ(written(*a.get("CP")), "/Top");
  EXPECT_EQ(written(*a.get("Measure")->as_dictionary()->get("R")), "(1 in = 10 ft)");
  ASSERT_NE(a.get("AP"), nullptr);
  // "10.0 ft" is 7 bytes: the Rect is at least 40 wide around its centre,
  // and 16 higher.
  const pdf::CosArray& r = *a.get("Rect")->as_array();
  const double x1 = *r[0].as_real();
  const double x2 = *r[2].as_real();
  // The line runs from x = 100 to 103, so 101.5 is its middle; widening must be equal on both
  // sides.
  EXPECT_NEAR((x1 + x2) / 2, 101.5, 1e-9);
  EXPECT_GE(x2 - x1, 40 - 1e-9);
  EXPECT_LE(*r[1].as_real(), 100);
  // The upper end of the line is at y = 104, and the rectangle has to reach at least 16 above
  // that.
  EXPECT_GE(*r[3].as_real(), 104 + 16);
}

// A page object the tree lists twice is pages 1 and 2 to readers: page 3
// is the page after it.
TEST(MeasureAnnotation, GoesOnThePageReadersNumber) {
  pdf::CosDocument d = varnosta::pdf_testing::open_text(varnosta::pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 /MediaBox [0 0 612 792] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R >>",
  }));
  MeasurementSpec third = spec(MeasurementKind::Distance, {{100, 100}, {103, 104}});
  // Page indexes start at 0, so 2 is the third entry in Kids, object 4. An implementation that
  // counted distinct page objects would find only two pages.
  third.page = 2;
  ASSERT_TRUE(measure_annotation(d, third, meta));
  // Object 3 fills the first two places, and a mistaken page count would most likely show up as an
  // Annots entry here.
  EXPECT_EQ(pdf::get_object(d, 3, 0)->as_dictionary()->get("Annots"), nullptr);
  EXPECT_NE(pdf::get_object(d, 4, 0)->as_dictionary()->get("Annots"), nullptr);
}

TEST(MeasureAnnotation, RectWidensByTheValueText) {
  // A value text of 10 bytes widens to 60; the line itself is 4 wide.
  MeasurementScale scale;
  scale.distance_unit = "ft";
  scale.x_factor = scale.y_factor = 1;
  // The line is 4 units long, so 4 * 250 = 1000 and the text "1000.00 ft" has the ten bytes this
  // test needs.
  scale.distance_factor = 250;
  scale.precision = 2;
  pdf::CosDocument d = page_doc();
  ASSERT_TRUE(measure_annotation(d, spec(MeasurementKind::Distance, {{200, 300}, {204, 300}}, scale), meta));
  const pdf::CosDictionary a = annotation_at(d, 0);
  ASSERT_EQ(text_entry(a, "Contents"), "1000.00 ft");
  const pdf::CosArray& r = *a.get("Rect")->as_array();
  EXPECT_NEAR(*r[2].as_real() - *r[0].as_real(), 60, 1e-9);
  // The middle of the line is at 202, and half of the width of 60 to its left gives 172.
  EXPECT_NEAR(*r[0].as_real(), 172, 1e-9);
}

TEST(MeasureAnnotation, AreaKeepsEveryVertexAndPerimeterIsAPolyLine) {
  pdf::CosDocument d = page_doc();
  // The rectangle is 144 by 72 units, that is 2 by 1 inches, and 2 * 100 gives 200 square feet.
  // The chain below is 72 + 72 units or 2 inches, giving 20 feet.
  const auto square = measure_annotation(
      d, spec(MeasurementKind::Area, {{72, 72}, {216, 72}, {216, 144}, {72, 144}, {72, 72}}), meta);
  ASSERT_TRUE(square) << square.error().text();
  const auto chain = measure_annotation(d, spec(MeasurementKind::Perimeter, {{72, 72}, {144, 72}, {144, 144}}), meta);
  ASSERT_TRUE(chain) << chain.error().text();
  // The second annotation on the page takes the next position, which is also how it is reopened
  // below.
  EXPECT_EQ(*chain, 1u);
  const pdf::CosDictionary area = annotation_at(d, 0);
  EXPECT_EQ(written(*area.get("Subtype")), "/Polygon");
  EXPECT_EQ(text_entry(area, "Contents"), "200.00 sq ft");
  // Five points of two numbers each: the repeated closing point is stored too, although it adds
  // nothing to the area.
  EXPECT_EQ(area.get("Vertices")->as_array()->size(), 10u);
  EXPECT_EQ(written(*area.get("IT")), "/PolygonDimension");
  EXPECT_EQ(area.get("LE"), nullptr);
  const pdf::CosDictionary line = annotation_at(d, 1);
  EXPECT_EQ(written(*line.get("Subtype")), "/PolyLine");
  EXPECT_EQ(text_entry(line, "Contents"), "20.00 ft");
  EXPECT_EQ(text_entry(line, "Subj"), "perimeter");
}

TEST(MeasureAnnotation, RefusalsWriteNothing) {
  struct Case {
    const char* what;
    MeasurementSpec spec;
    std::string error;
  };
  MeasurementSpec long_label = spec(MeasurementKind::Distance, {{0, 0}, {10, 0}});
  long_label.label = std::string(513, 'l');
  MeasurementSpec long_author = long_label;
  // Taken from long_label, so the label has to be emptied for the author alone to break the limit.
  long_author.label.clear();
  long_author.author = std::string(513, 'a');
  MeasurementSpec missing_page = spec(MeasurementKind::Distance, {{0, 0}, {10, 0}});
  // Index 1 is the second page, which the one-page document lacks; the message counts from 1 and
  // so says page 2.
  missing_page.page = 1;
  MeasurementSpec bad_scale = spec(MeasurementKind::Distance, {{0, 0}, {10, 0}});
  bad_scale.scale.precision = 9;
  MeasurementSpec zero = spec(MeasurementKind::Distance, {{0, 0}, {10, 0}});
  zero.scale.x_factor = zero.scale.y_factor = 1e-12;
  zero.scale.distance_factor = 1e-12;
  zero.scale.precision = 0;
  const Case cases[] = {
      {"label of 513 bytes", long_label, "measurement label and author must be at most 512 bytes"},
      {"author of 513 bytes", long_author, "measurement label and author must be at most 512 bytes"},
      {"bow-tie", spec(MeasurementKind::Area, {{0, 0}, {10, 10}, {10, 0}, {0, 10}}),
       "area boundary must not intersect itself"},
      {"scale", bad_scale, "precision must be between 0 and 6 decimal places"},
      {"no such page", missing_page, "page 2 does not exist"},
  };
  for (const Case& c : cases) {
    // Each case gets a new document, so an object count changed by one case cannot affect the
    // next.
    pdf::CosDocument d = page_doc();
    const auto before = d.objects().size();
    const auto result = measure_annotation(d, c.spec, meta);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().text(), c.error) << c.what;
    // The std::string on one side makes this compare the text; two plain C strings would compare
    // addresses.
    if (c.what != std::string("no such page")) {
      EXPECT_EQ(d.objects().size(), before) << c.what;
    }
  }
  // A label of exactly 512 bytes is taken.
  pdf::CosDocument d = page_doc();
  MeasurementSpec at_limit = spec(MeasurementKind::Distance, {{0, 0}, {10, 0}});
  // Together with the 513-byte case this fixes the limit as inclusive.
  at_limit.label = std::string(512, 'l');
  EXPECT_TRUE(measure_annotation(d, at_limit, meta));
}

TEST(OpenMeasurementAnnotation, Refusals) {
  struct Case {
    std::string page_extra;
    std::vector<std::string> more;
    std::uint64_t position;
    std::string error;
  };
  // The rows move along the lookup: no Annots at all, Annots that resolves to a dictionary instead
  // of an array, a position one past the only entry, an entry written directly in the array, and a
  // reference that leads to something other than a dictionary.
  const Case cases[] = {
      {"", {}, 0, "page has no annotations"},
      {"/Annots 4 0 R", {"<< /A 1 >>"}, 0, "measurement annotation does not exist"},
      {"/Annots [4 0 R]", {"<< /Type /Annot /Subtype /Line >>"}, 1, "measurement annotation does not exist"},
      {"/Annots [<< /Subtype /Line >>]", {}, 0, "inline measurement annotations cannot be edited yet"},
      {"/Annots [4 0 R]", {"[1 2]"}, 0, "invalid annotation dictionary"},
  };
  for (const Case& c : cases) {
    const pdf::CosDocument d = page_doc(c.page_extra, c.more);
    const auto opened = open_measurement_annotation(d, 0, c.position);
    ASSERT_FALSE(opened) << c.error;
    EXPECT_EQ(opened.error().text(), c.error);
  }
  // The document has one page, so index 1 is the first that does not exist.
  EXPECT_EQ(open_measurement_annotation(page_doc(), 1, 0).error().text(), "measurement page does not exist");
}

}  // namespace
