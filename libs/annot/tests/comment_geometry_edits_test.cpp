// Reshaping lines, polygons and callouts, resizing, and erasing drawings.
#include "annot/comment_access.hpp"
#include "annot/comment_edits.hpp"
#include "annot/create.hpp"
#include "annot_fixtures.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace varnosta::annot;
using annot_test::doc;
using annot_test::text;
namespace pdf = varnosta::pdf;

// Passed to every create, resize and erase call here, so comments in one document share its first
// value. The tests therefore find comments by their index on the page.
const NewAnnotationMeta meta{"0b0b0b0b-0000-4000-8000-000000000000", std::nullopt};

// The strings become objects 1, 2, 3 in order, so the page is object 3. The helpers and tests rely
// on that when they ask for the annotations of {3, 0}. The page starts without /Annots, so the
// first comment created gets index 0.
pdf::CosDocument blank_page() {
  return doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});
}

// EXPECT is used because ASSERT can't appear in a function that returns a value. A failed creation
// is reported and gives 0, and the test carries on.
std::uint64_t create(pdf::CosDocument& d, CommentRecord request) {
  const auto made = create_annotation(d, request, meta);
  EXPECT_TRUE(made) << made.error().text();
  return made.value_or(0);
}

// Looks the comment up afresh at each call and returns its dictionary by value, so one taken
// before an edit can be compared with one taken after. The index is zero-based, and the entry must
// be an indirect reference.
pdf::CosDictionary comment_at(const pdf::CosDocument& d, std::uint64_t index) {
  const auto entries = page_annotation_refs(d, {3, 0});
  const pdf::CosObjectId id = *entries.at(index).as_reference();
  return load_annotation_dict(d, id.number, id.generation);
}

// A missing key or a value that isn't an array gives an empty list, which then fails the size
// check in expect_near_all. Items that aren't numbers are skipped.
std::vector<double> numbers(const pdf::CosDictionary& d, const char* key) {
  std::vector<double> out;
  const pdf::CosObject* v = d.get(key);
  if (v == nullptr || v->as_array() == nullptr) return out;
  for (const pdf::CosObject& item : *v->as_array()) {
    // A whole number may be stored as an integer and a fraction as a real, so both kinds are
    // collected, in array order.
    if (const double* r = item.as_real()) out.push_back(*r);
    if (const std::int64_t* i = item.as_integer()) out.push_back(static_cast<double>(*i));
  }
  return out;
}

// The size check guards the indexing below. Being an ASSERT, it leaves only this helper: the
// calling test continues.
void expect_near_all(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-3) << what << " [" << i << "]";
}

// Gives the text of the AP entry itself, not of the appearance it refers to. A changed text
// therefore shows that the entry was replaced, and an equal one that it was left alone.
std::string ap_ref(const pdf::CosDictionary& d) {
  const pdf::CosObject* ap = d.get("AP");
  return ap != nullptr ? text(*ap) : "(absent)";
}

// The points run from the box outwards, knee before arrow point. That is the reverse of the stored
// CL and of the points given to reshape_annotation, which both start at the arrow.
CommentRecord callout() {
  CommentRecord c;
  c.kind = CommentKind::Callout;
  c.rect = {200, 400, 300, 450};
  c.points = {{150, 425}, {100, 425}};  // knee, arrow point
  c.width = 1;
  c.contents = "Callout";
  return c;
}

// The order of creation fixes the indexes used below: 0 is the line, 1 the polygon, 2 the ink
// drawing and 3 the text box.
TEST(ReshapeComment, LinesPolygonsAndRefusals) {
  pdf::CosDocument d = blank_page();
  CommentRecord line;
  line.kind = CommentKind::Line;
  line.points = {{100, 100}, {200, 100}};
  line.width = 1;
  create(d, line);
  CommentRecord polygon;
  polygon.kind = CommentKind::Polygon;
  polygon.points = {{100, 300}, {200, 300}, {150, 380}};
  create(d, polygon);
  CommentRecord ink;
  ink.kind = CommentKind::Pencil;
  ink.strokes = {{{10, 10}, {20, 20}}};
  create(d, ink);
  CommentRecord box;
  box.kind = CommentKind::TextBox;
  box.rect = {300, 300, 400, 340};
  box.contents = "x";
  create(d, box);

  const std::string before = ap_ref(comment_at(d, 0));
  const std::vector<Point> ends{{50, 60}, {250, 160}};
  ASSERT_TRUE(reshape_annotation(d, 0, 0, ends, std::string("D:20260101")));
  const pdf::CosDictionary reshaped = comment_at(d, 0);
  expect_near_all(numbers(reshaped, "L"), {50, 60, 250, 160}, "L");
  // Half the width plus one around the two ends.
  expect_near_all(numbers(reshaped, "Rect"), {48.5, 58.5, 251.5, 161.5}, "Rect");
  EXPECT_NE(ap_ref(reshaped), before);

  // Each entry breaks one rule for its kind of comment. The last one also has too many points for
  // a line, yet expects the message about the limit, so the limit has to be tested before the
  // number of ends.
  const struct {
    std::uint64_t index;
    std::vector<Point> points;
    const char* message;
  } refusals[] = {
      {0, {{1, 1}, {50, 50}, {90, 90}}, "a line has two ends"},
      {0, {{1, 1}, {1.5, 1}}, "invalid line (too short)"},
      {1, {{1, 1}, {50, 50}}, "invalid polygon (it needs three points)"},
      {2, {{1, 1}, {50, 50}}, "Ink comments have no points to move"},
      {3, {{1, 1}}, "FreeText comments have no points to move"},
      {0, std::vector<Point>(100001, Point{1, 1}), "at most 100000 points"},
  };
  for (const auto& r : refusals) {
    const auto result = reshape_annotation(d, 0, r.index, r.points, std::nullopt);
    ASSERT_FALSE(result) << r.message;
    EXPECT_EQ(result.error().text(), r.message);
  }
  // A measured line keeps the points it measured.
  pdf::CosDocument measured = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                                   "<< /Type /Annot /Subtype /Line /L [0 0 10 10] /Rect [0 0 10 10] /Measure << >> >>"});
  // These ends were accepted for the plain line above, so only the Measure entry can be the reason
  // for the refusal.
  EXPECT_EQ(reshape_annotation(measured, 0, 0, ends, std::nullopt).error().text(),
            "a measurement's points are where it measured");
}

TEST(ReshapeComment, CalloutLines) {
  pdf::CosDocument d = blank_page();
  create(d, callout());
  const pdf::CosDictionary made = comment_at(d, 0);
  // CL holds arrow, knee and end. The request gave no end: it is the middle of the left side,
  // which faces the knee, at x = 200 and y = (400 + 450) / 2 = 425.
  expect_near_all(numbers(made, "CL"), {100, 425, 150, 425, 200, 425}, "created CL");

  // Two points: arrow and knee, the end on the side facing the knee.
  ASSERT_TRUE(reshape_annotation(d, 0, 0, std::vector<Point>{{250, 300}, {250, 370}}, std::nullopt));
  const pdf::CosDictionary two = comment_at(d, 0);
  // The knee at y = 370 is below the box, whose bottom is at 400, so the end moves from the left
  // side to the middle of the bottom: x = (200 + 300) / 2 = 250.
  expect_near_all(numbers(two, "CL"), {250, 300, 250, 370, 250, 400}, "CL");
  // m = 3 * 1 + 6 + 0.5 + 1 = 10.5 past the arrow point and knee.
  const std::vector<double> rect = numbers(two, "Rect");
  // Only the bottom grows: 300 - 10.5 = 289.5. Sideways the line needs 239.5 to 260.5, which the
  // box from 200 to 300 already covers.
  expect_near_all(rect, {200, 289.5, 300, 450}, "Rect");
  // RD tells how far the text box lies inside the grown Rect. Its second number is the gap at the
  // bottom, 400 - 289.5 = 110.5, and without it the box could not be recovered from Rect.
  expect_near_all(numbers(two, "RD"), {0, 110.5, 0, 0}, "RD");

  // Only an arrow point: the knee stays; the end stays on the bottom side.
  ASSERT_TRUE(reshape_annotation(d, 0, 0, std::vector<Point>{{100, 200}}, std::nullopt));
  expect_near_all(numbers(comment_at(d, 0), "CL"), {100, 200, 250, 370, 250, 400}, "one point");

  // Too many points, a coordinate out of range and no points at all share one message.
  const struct {
    std::vector<Point> points;
    const char* message;
  } refusals[] = {
      {{{1, 1}, {2, 2}, {3, 3}}, "a callout has an arrow point and, optionally, a knee"},
      {{{1e7, 1}}, "a callout has an arrow point and, optionally, a knee"},
      {{}, "a callout has an arrow point and, optionally, a knee"},
  };
  for (const auto& r : refusals) EXPECT_EQ(reshape_annotation(d, 0, 0, r.points, std::nullopt).error().text(), r.message);
}

TEST(CalloutGeometry, BoxMovesAndResizes) {
  pdf::CosDocument d = blank_page();
  create(d, callout());
  // The edits keep the object's number, so this id serves for all of them. Each call starts from
  // the box and line the previous one left.
  const pdf::CosObjectId id = *page_annotation_refs(d, {3, 0})[0].as_reference();
  // Moved by (10, -5) without resizing: knee and end move, the arrow stays.
  ASSERT_TRUE(set_callout_geometry(d, id, {210, 395, 310, 445}, {}, std::nullopt, RedrawPolicy::Checked));
  expect_near_all(numbers(comment_at(d, 0), "CL"), {100, 425, 160, 420, 210, 420}, "moved");
  // Widened to the right: the end on the left side stays.
  ASSERT_TRUE(set_callout_geometry(d, id, {210, 395, 400, 445}, {}, std::nullopt, RedrawPolicy::Checked));
  expect_near_all(numbers(comment_at(d, 0), "CL"), {100, 425, 160, 420, 210, 420}, "widened");
  // A new box to the left of the arrow point: a knee 12 outside the middle
  // of its right side, and the end there.
  ASSERT_TRUE(set_callout_geometry(d, id, {0, 500, 50, 550}, {}, std::nullopt, RedrawPolicy::Checked));
  // The right side is at x = 50 with its middle at y = (500 + 550) / 2 = 525, so the knee is at 50
  // + 12 = 62. The old knee at (160, 420) is dropped, and the arrow still stays.
  expect_near_all(numbers(comment_at(d, 0), "CL"), {100, 425, 62, 525, 50, 525}, "moved across");
  EXPECT_EQ(set_callout_geometry(d, id, {0, 0, 100, 0.5}, {}, std::nullopt, RedrawPolicy::Checked).error().text(),
            "invalid rectangle (too small)");
}

// The order of creation gives the indexes: 0 is the square, 1 the stamp, 2 the ink drawing and 3
// the line.
TEST(ResizeComment, ShapesStampsDrawingsAndRefusals) {
  pdf::CosDocument d = blank_page();
  CommentRecord square;
  square.kind = CommentKind::Rectangle;
  square.rect = {10, 10, 50, 50};
  create(d, square);
  CommentRecord stamp;
  stamp.kind = CommentKind::StandardStamp;
  stamp.rect = {100, 100, 200, 150};
  create(d, stamp);
  CommentRecord ink;
  ink.kind = CommentKind::Pencil;
  ink.width = 2;
  ink.strokes = {{{300, 300}, {400, 400}}};
  create(d, ink);
  CommentRecord line;
  line.kind = CommentKind::Line;
  line.points = {{10, 700}, {100, 700}};
  create(d, line);

  // A square loses RD and is redrawn.
  {
    const pdf::CosObjectId id = *page_annotation_refs(d, {3, 0})[0].as_reference();
    pdf::CosObject stored = *pdf::get_object(d, id.number, id.generation);
    // Planted by hand in a copy of the stored object, which is then written back, so that the
    // missing RD after the resize proves that the resize removed it.
    pdf::dict_set(*stored.as_dictionary(), "RD", pdf::CosObject::array(annot_test::array("[1 1 1 1]")));
    pdf::set_object(d, id.number, id.generation, std::move(stored));
  }
  const std::string before = ap_ref(comment_at(d, 0));
  // The corners are given in reverse order on purpose: the stored Rect must come out with the
  // smaller coordinates first.
  ASSERT_TRUE(resize_annotation(d, 0, 0, {300, 200, 100, 100}, meta));
  expect_near_all(numbers(comment_at(d, 0), "Rect"), {100, 100, 300, 200}, "square");
  EXPECT_EQ(comment_at(d, 0).get("RD"), nullptr);
  EXPECT_NE(ap_ref(comment_at(d, 0)), before);

  const std::string stamp_ap = ap_ref(comment_at(d, 1));
  // A width of 0.5 is accepted for a stamp, although the same width is refused for the square
  // below. Of the stamp only the Rect changes, and its appearance is kept as it was.
  ASSERT_TRUE(resize_annotation(d, 0, 1, {100, 100, 100.5, 150}, meta));
  expect_near_all(numbers(comment_at(d, 1), "Rect"), {100, 100, 100.5, 150}, "stamp");
  EXPECT_EQ(ap_ref(comment_at(d, 1)), stamp_ap);

  // The drawing's Rect is its strokes grown by 2: the gaps of 2 stay.
  const std::vector<double> old_rect = numbers(comment_at(d, 2), "Rect");
  expect_near_all(old_rect, {298, 298, 402, 402}, "ink before");
  // Taking off the gap of 2 on each side leaves 50 by 100 for strokes that spanned 100 by 100. So
  // x is halved and y keeps its scale: 400 becomes 2 + (400 - 300) * 0.5 = 52 in x and 2 + 100 =
  // 102 in y.
  ASSERT_TRUE(resize_annotation(d, 0, 2, {0, 0, 54, 104}, meta));
  const pdf::CosDictionary drawn = comment_at(d, 2);
  ASSERT_NE(drawn.get("InkList"), nullptr);
  expect_near_all(numbers(drawn, "Rect"), {0, 0, 54, 104}, "ink Rect");
  const pdf::CosArray& strokes = *drawn.get("InkList")->as_array();
  ASSERT_EQ(strokes.size(), 1u);
  std::vector<double> mapped;
  for (const pdf::CosObject& n : *strokes[0].as_array()) mapped.push_back(*n.as_real());
  expect_near_all(mapped, {2, 2, 52, 102}, "ink strokes");

  // The drawing needs more than its two gaps of 2, so a side of 3 leaves nothing for the strokes.
  // A huge side gets the same message as a tiny one. The line's rectangle is a good one, so it is
  // refused for its kind.
  const struct {
    std::uint64_t index;
    Rect rect;
    const char* message;
  } refusals[] = {
      {0, {0, 0, 0.5, 100}, "invalid rectangle (too small)"},
      {1, {0, 0, 0, 100}, "invalid rectangle (too small)"},
      {2, {0, 0, 3, 3}, "invalid rectangle (too small)"},
      {0, {0, 0, 1e7, 100}, "invalid rectangle (too small)"},
      {3, {0, 0, 100, 100}, "Line comments can't be resized"},
  };
  for (const auto& r : refusals) EXPECT_EQ(resize_annotation(d, 0, r.index, r.rect, meta).error().text(), r.message);
}

// The diamond of four edges whose first edge runs from (100, 0) to (200, 100).
pdf::CosDocument diamond_doc() {
  // The stroke is closed only by repeating (100, 0) as its last point. The popup is the page's
  // second annotation and is tied to the drawing in both directions, so the tests can see whether
  // it goes when the drawing does.
  return doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
              "<< /Type /Annot /Subtype /Ink /Rect [99 -1 201 201] /InkList [[100 0 200 100 100 200 0 100 100 0]] "
              "/C [1 0 0] /Popup 5 0 R >>",
              "<< /Type /Annot /Subtype /Popup /Parent 4 0 R /Rect [0 0 10 10] >>"});
}

TEST(EraseInk, SplitsDeletesAndMisses) {
  {
    pdf::CosDocument d = diamond_doc();
    // A path of one point erases a disc. This one sits on the middle of the first edge, away from
    // every corner.
    const auto erased = erase_ink(d, 0, 0, std::vector<Point>{{150, 50}}, 3, meta);
    ASSERT_TRUE(erased) << erased.error().text();
    EXPECT_TRUE(*erased);
    const pdf::CosDictionary cut = comment_at(d, 0);
    // Two runs and not one, because the pieces that meet at (100, 0) are the stroke's start and
    // its end and aren't joined.
    ASSERT_EQ(cut.get("InkList")->as_array()->size(), 2u);
    // The two runs: from (100, 0) to just before the eraser, and from just
    // after it round to (100, 0) again; their box grown by 1.5.
    const std::vector<double> rect = numbers(cut, "Rect");
    expect_near_all(rect, {-1.5, -1.5, 201.5, 201.5}, "Rect");
    // The drawing came without an appearance, so this one was made by the erasing.
    EXPECT_NE(cut.get("AP"), nullptr);
  }
  {
    pdf::CosDocument d = diamond_doc();
    // The farthest corners, (0, 100) and (100, 200), are about 158 from the eraser, so a reach of
    // 200 leaves nothing. The annotation is then removed, and the empty page shows that its popup
    // went too.
    ASSERT_EQ(erase_ink(d, 0, 0, std::vector<Point>{{150, 50}}, 200, meta), true);
    EXPECT_TRUE(page_annotation_refs(d, {3, 0}).empty());
  }
  {
    pdf::CosDocument d = diamond_doc();
    const pdf::CosDictionary before = comment_at(d, 0);
    // A miss is a success with the value false, not an error, and must leave the dictionary
    // exactly as it was.
    ASSERT_EQ(erase_ink(d, 0, 0, std::vector<Point>{{500, 500}, {600, 600}}, 3, meta), false);
    EXPECT_EQ(text(pdf::CosObject::dictionary(comment_at(d, 0))), text(pdf::CosObject::dictionary(before)));
  }
  pdf::CosDocument d = diamond_doc();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN entry needs a test of its own, since every ordered comparison with NaN is false and a
  // plain "reach <= 0" would let it through.
  const struct {
    std::vector<Point> path;
    double reach;
    const char* message;
  } refusals[] = {
      {{}, 3, "invalid eraser path"},
      {{{1, 1}}, 0, "invalid eraser path"},
      {{{1, 1}}, nan, "invalid eraser path"},
      {{{1e7, 1}}, 3, "invalid eraser path"},
      {std::vector<Point>(eraser_point_limit + 1, Point{1, 1}), 3, "invalid eraser path"},
  };
  for (const auto& r : refusals) EXPECT_EQ(erase_ink(d, 0, 0, r.path, r.reach, meta).error().text(), r.message);
  // Index 1 is the popup, which doesn't count as a comment. The message counts from one, hence
  // comment 2 on page 1.
  EXPECT_EQ(erase_ink(d, 0, 1, std::vector<Point>{{1, 1}}, 3, meta).error().text(),
            "there is no comment 2 on page 1");

  // 2,001 segments of 2,000 steps each pass the 4,000,000 interpolated
  // points.
  std::string zigzag = "[";
  // Each diagonal is about 141 long and would need over 28,000 steps of 0.005, so the cap of 2,000
  // applies: 2,001 * 2,000 = 4,002,000. The eraser is far from the drawing, so the refusal depends
  // on the size and not on a hit.
  for (int i = 0; i <= 2001; ++i) zigzag += (i % 2 == 0 ? "0 0 " : "100 100 ");
  pdf::CosDocument large = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                                "<< /Type /Annot /Subtype /Ink /Rect [0 0 100 100] /InkList [" + zigzag + "]] >>"});
  EXPECT_EQ(erase_ink(large, 0, 0, std::vector<Point>{{500, 500}}, 0.01, meta).error().text(),
            "the drawing is too large to erase at this eraser size");
}

// The eraser's grid must find the same hits as testing every segment: a
// zigzag path crossing a dense drawing, compared point by point.
TEST(EraseInk, GridFindsWhatEverySegmentFinds) {
  std::string ink = "[";
  // The 401 points move one unit right at a time while y jumps by 37 or, on wrapping at 200, by
  // -163. That gives steep strokes which the eraser crosses many times.
  for (int i = 0; i <= 400; ++i) ink += std::to_string(i) + " " + std::to_string((i * 37) % 200) + " ";
  ink += "]";
  const auto make = [&] {
    return doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Ink /C [0 0 1] /Rect [0 0 400 200] /InkList [" + ink + "] >>"});
  };
  std::vector<Point> path;
  // Goes right in steps of 7 while y alternates between 5 and 195. Neighbouring points always
  // differ, so the division by the squared length below can't be by zero.
  for (int i = 0; i < 60; ++i) path.emplace_back(i * 7.0, (i % 2) * 190.0 + 5);
  pdf::CosDocument d = make();
  const auto erased = erase_ink(d, 0, 0, path, 2.5, meta);
  ASSERT_TRUE(erased) << erased.error().text();
  ASSERT_TRUE(*erased);
  // Every kept point lies farther than the reach from every segment.
  const pdf::CosDictionary cut = comment_at(d, 0);
  const pdf::CosArray& strokes = *cut.get("InkList")->as_array();
  std::size_t points = 0;
  for (const pdf::CosObject& s : strokes) {
    const pdf::CosArray& n = *s.as_array();
    for (std::size_t k = 0; k + 1 < n.size(); k += 2) {
      const double x = *n[k].as_real(), y = *n[k + 1].as_real();
      ++points;
      for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const auto [ax, ay] = path[i];
        const auto [bx, by] = path[i + 1];
        const double dx = bx - ax, dy = by - ay;
        const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        // Strictly greater, because a point exactly at the reach counts as erased.
        ASSERT_GT(std::hypot(x - (ax + t * dx), y - (ay + t * dy)), 2.5) << x << " " << y;
      }
    }
  }
  // The check above would pass on an empty result. The drawing had only 401 points, so more than
  // 1,000 also shows that the points put in between are stored.
  EXPECT_GT(points, 1000u);
}

// The plain walk the eraser must agree with: every stroke cut into steps of
// at most half the reach, every point measured against every eraser
// segment, the runs of two or more points between reached ones kept.
struct PlainErase {
  bool reached = false;
  std::vector<std::vector<Point>> kept;
};

// The path must have at least one point. The cost is points times segments, which suits the small
// random drawings but not the largest one.
PlainErase erased_plainly(const std::vector<std::vector<Point>>& strokes, const std::vector<Point>& path,
                          double reach) {
  const auto distance = [](const Point& p, const Point& a, const Point& b) {
    const double dx = b.first - a.first, dy = b.second - a.second;
    const double len2 = dx * dx + dy * dy;
    // A one-point path is measured as a segment from the point to itself. Its squared length is 0,
    // and dividing by it would give NaN, so the plain distance is used.
    if (!(len2 > 0)) return std::hypot(p.first - a.first, p.second - a.second);
    const double t = std::clamp(((p.first - a.first) * dx + (p.second - a.second) * dy) / len2, 0.0, 1.0);
    return std::hypot(p.first - (a.first + t * dx), p.second - (a.second + t * dy));
  };
  PlainErase out;
  for (const auto& stroke : strokes) {
    std::vector<Point> dense;
    for (std::size_t i = 0; i + 1 < stroke.size(); ++i) {
      const Point a = stroke[i], b = stroke[i + 1];
      // A segment 5 long at reach 2.5 gives 5 / 1.25 = 4 steps. Two equal points give 0, raised to
      // 1 so that the first of them is still kept.
      const double n = std::clamp(std::ceil(std::hypot(b.first - a.first, b.second - a.second) / (reach / 2)), 1.0, 2000.0);
      // Each segment adds its start but not its end, which the next segment adds, so no corner
      // appears twice. The test compares the results bit by bit, so regrouping this arithmetic
      // could change the last digits and fail it.
      for (double k = 0; k < n; ++k) dense.emplace_back(a.first + (b.first - a.first) * (k / n), a.second + (b.second - a.second) * (k / n));
    }
    if (!stroke.empty()) dense.push_back(stroke.back());
    std::vector<Point> run;
    for (const Point& p : dense) {
      bool hit = false;
      // One point still gives one pass, with both ends clamped to that point. Otherwise there is
      // one pass for each pair of neighbours.
      for (std::size_t s = 0; !hit && s < std::max<std::size_t>(path.size(), 2) - 1; ++s) {
        hit = distance(p, path[s], path[std::min(s + 1, path.size() - 1)]) <= reach;
      }
      if (!hit) {
        run.push_back(p);
        continue;
      }
      out.reached = true;
      // A single point left between two hits can't form a line and is dropped.
      if (run.size() >= 2) out.kept.push_back(run);
      run.clear();
    }
    // Closes the run that reaches the stroke's end. As the run is new for each stroke, pieces of
    // different strokes are never joined.
    if (run.size() >= 2) out.kept.push_back(run);
  }
  return out;
}

// Random drawings and eraser paths on a grid of eighths, so that many points
// lie exactly at the reach: the eraser keeps exactly the points the plain
// walk keeps. The shapes: scattered strokes, strokes stacked on one line, a
// one-point eraser, an eraser that goes back over itself, long diagonal
// eraser segments, a reach wider than most of the drawing, one that takes
// all of it.
TEST(EraseInk, AgreesWithThePlainWalk) {
  // The fixed seed makes the rounds repeatable with a given standard library. All shapes draw from
  // this one generator, so adding a draw or a shape changes every drawing after it.
  std::mt19937 random(6768);
  // Eighths are exact in binary, so the coordinates carry no rounding of their own. For example,
  // eighths(-2, 2) picks one of the 33 values from -16/8 to 16/8.
  const auto eighths = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo * 8, hi * 8)(random) / 8.0; };
  // The last shape always loses everything: the strokes stay within 0 to 200 and the path within
  // -5 to 205, so no distance exceeds about 290, less than the reach of 300.
  const struct {
    const char* name;
    int strokes, points, path;
    double reach;
    bool stacked, diagonal;
  } shapes[] = {
      {"scattered", 12, 40, 80, 2.5, false, false},  {"stacked", 20, 30, 60, 1, true, false},
      {"one eraser point", 10, 30, 1, 9, false, false}, {"back over itself", 10, 30, 120, 2, false, false},
      {"long diagonals", 15, 30, 12, 1.5, false, true}, {"wide reach", 8, 20, 5, 60, false, false},
      {"whole drawing", 6, 20, 3, 300, false, false},
  };
  int erased = 0, deleted = 0;
  for (const auto& shape : shapes) {
    for (int round = 0; round < 8; ++round) {
      std::vector<std::vector<Point>> strokes(static_cast<std::size_t>(shape.strokes));
      std::string ink = "[";
      for (auto& stroke : strokes) {
        Point at{eighths(0, 200), shape.stacked ? 100.0 : eighths(0, 200)};
        ink += "[";
        for (int i = 0; i < shape.points; ++i) {
          stroke.push_back(at);
          // The shortest form that reads back as the same double is printed, so the document holds
          // the very coordinates kept in strokes for the plain walk.
          ink += fmt::format("{} {} ", at.first, at.second);
          at = {std::clamp(at.first + eighths(-6, 6), 0.0, 200.0),
                shape.stacked ? 100.0 : std::clamp(at.second + eighths(-6, 6), 0.0, 200.0)};
        }
        ink += "]";
      }
      ink += "]";
      std::vector<Point> path;
      Point at{eighths(0, 200), eighths(0, 200)};
      for (int i = 0; i < shape.path; ++i) {
        // For stacked strokes, every second eraser point is pulled to within 2 of the line y =
        // 100. A free walk might seldom come near it.
        path.push_back(shape.stacked && i % 2 == 0 ? Point{at.first, 100 + eighths(-2, 2)} : at);
        if (shape.diagonal) {
          at = {eighths(0, 200), eighths(0, 200)};
        } else if (i % 7 == 6 && shape.path > 100) {
          // Only the shape with 120 path points gets here. Half of i is always a point already
          // stored.
          at = path[static_cast<std::size_t>(i / 2)];  // back to where it passed
        } else {
          at = {std::clamp(at.first + eighths(-8, 8), -5.0, 205.0), std::clamp(at.second + eighths(-8, 8), -5.0, 205.0)};
        }
      }
      pdf::CosDocument d = doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                                "<< /Type /Annot /Subtype /Ink /C [0 0 1] /Rect [0 0 200 200] /InkList " + ink + " >>"});
      const std::string label = fmt::format("{} round {}", shape.name, round);
      const auto result = erase_ink(d, 0, 0, path, shape.reach, meta);
      ASSERT_TRUE(result) << label << ": " << result.error().text();
      const PlainErase plain = erased_plainly(strokes, path, shape.reach);
      ASSERT_EQ(*result, plain.reached) << label;
      // Both sides agree that nothing was reached, so there are no cut strokes to compare.
      if (!*result) continue;
      const auto& want = plain.kept;
      ++erased;
      if (page_annotation_refs(d, {3, 0}).empty()) {
        EXPECT_TRUE(want.empty()) << label;
        ++deleted;
        continue;
      }
      const pdf::CosDictionary cut = comment_at(d, 0);
      const pdf::CosArray& got = *cut.get("InkList")->as_array();
      ASSERT_EQ(got.size(), want.size()) << label;
      for (std::size_t s = 0; s < want.size(); ++s) {
        const pdf::CosArray& n = *got[s].as_array();
        ASSERT_EQ(n.size(), want[s].size() * 2) << label << " stroke " << s;
        for (std::size_t k = 0; k < want[s].size(); ++k) {
          // Exact equality, with no tolerance: a tolerance could hide a point interpolated
          // differently, and points lying right at the reach are what this test is about.
          ASSERT_EQ(*n[2 * k].as_real(), want[s][k].first) << label << " stroke " << s << " point " << k;
          ASSERT_EQ(*n[2 * k + 1].as_real(), want[s][k].second) << label << " stroke " << s << " point " << k;
        }
      }
    }
  }
  // The rounds erase something in most drawings and delete a few whole.
  EXPECT_GT(erased, 30);
  EXPECT_GT(deleted, 0);
}

// The largest drawing the eraser takes (1,000 strokes of 1,000 points, cut
// into 3,996,000 points at reach 0.2) under 100,000-point paths: one along
// the first 800 strokes leaves the other 200 whole, one scribbled over all
// of them deletes the drawing.
TEST(HeavyEraseInk, LargestDrawingAndPath) {
  constexpr int strokes = 1000, per = 1000;
  // A step of 0.35 cut into pieces of at most 0.1 gives 4, so there are 1,000 * 999 * 4 =
  // 3,996,000, just under the limit of 4,000,000. The spacing is more than three times the reach,
  // so erasing one stroke doesn't touch the next.
  constexpr double step = 0.35, spacing = 0.7, reach = 0.2;
  const double right = 50 + step * (per - 1);
  std::string ink = "[";
  for (int j = 0; j < strokes; ++j) {
    ink += '[';
    for (int i = 0; i < per; ++i) ink += fmt::format("{} {} ", 50 + step * i, 50 + spacing * j);
    ink += ']';
  }
  ink += ']';
  const auto make = [&] {
    return doc({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
                "<< /Type /Annot /Subtype /Ink /C [0 0 1] /Rect [49 49 400 751] /InkList " + ink + " >>"});
  };
  std::vector<Point> along, scribble;
  for (int j = 0; j < 800; ++j) {
    for (int k = 0; k < 125; ++k) {
      const double f = k / 124.0;
      // Even rows run right and odd rows run back, so the path passes from row to row by a short
      // upright of 0.7 at the edge. The 800 rows of 125 points make 100,000.
      along.emplace_back(j % 2 == 0 ? 50 + (right - 50) * f : right - (right - 50) * f, 50 + spacing * j);
    }
  }
  for (int k = 0; k < 100000; ++k) {
    // Alternates between just below the first stroke and just above the last, moving right by only
    // about 0.0035 a point. That is far less than the reach, so no gap is left between the sweeps.
    scribble.emplace_back(50 + (right - 50) * k / 99999, k % 2 == 0 ? 49 : 50 + spacing * (strokes - 1) + 1);
  }
  pdf::CosDocument d = make();
  ASSERT_EQ(erase_ink(d, 0, 0, along, reach, meta), true);
  const pdf::CosDictionary cut = comment_at(d, 0);
  const pdf::CosArray& left = *cut.get("InkList")->as_array();
  ASSERT_EQ(left.size(), 200u);
  for (std::size_t s = 0; s < left.size(); ++s) {
    const pdf::CosArray& n = *left[s].as_array();
    // An untouched stroke is still stored in its cut form: 4 * 999 + 1 = 3,997 points of two
    // numbers each.
    ASSERT_EQ(n.size(), 2u * (4 * (per - 1) + 1)) << s;
    // The first y of each stroke shows that the last 200 strokes are the ones left, in their old
    // order.
    EXPECT_EQ(*n[1].as_real(), 50 + spacing * static_cast<double>(800 + s)) << s;
  }
  pdf::CosDocument whole = make();
  ASSERT_EQ(erase_ink(whole, 0, 0, scribble, reach, meta), true);
  EXPECT_TRUE(page_annotation_refs(whole, {3, 0}).empty());
}

}  // namespace
