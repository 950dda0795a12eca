// Blend modes against the compositing formulas of ISO 32000-1 11.3.5, and
// how forms and groups are drawn: with or without a layer of their own, a
// form drawing itself.

#include "peer_support.hpp"
#include "render_support.hpp"

#include <base_testing/require.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace tovrin {
namespace {

using testing::one_page;
using testing::stream_object;

using Rgb = std::array<double, 3>;

// --- The blend functions, written from the standard's formulas. ---

double hard_light(double cb, double cs) {
  if (cs <= 0.5) return cb * 2 * cs;
  const double s = 2 * cs - 1;
  return cb + s - cb * s;
}

double soft_light(double cb, double cs) {
  if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
  const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
  return cb + (2 * cs - 1) * (d - cb);
}

double separable(const std::string& mode, double cb, double cs) {
  if (mode == "Normal") return cs;
  if (mode == "Multiply") return cb * cs;
  if (mode == "Screen") return cb + cs - cb * cs;
  if (mode == "Overlay") return hard_light(cs, cb);
  if (mode == "Darken") return std::min(cb, cs);
  if (mode == "Lighten") return std::max(cb, cs);
  if (mode == "ColorDodge") return cs < 1 ? std::min(1.0, cb / (1 - cs)) : 1.0;
  if (mode == "ColorBurn") return cs > 0 ? 1 - std::min(1.0, (1 - cb) / cs) : 0.0;
  if (mode == "HardLight") return hard_light(cb, cs);
  if (mode == "SoftLight") return soft_light(cb, cs);
  if (mode == "Difference") return std::abs(cb - cs);
  if (mode == "Exclusion") return cb + cs - 2 * cb * cs;
  ADD_FAILURE() << "no separable mode " << mode;
  return 0;
}

double lum(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

Rgb clip_color(Rgb c) {
  const double l = lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  for (double& v : c) {
    if (n < 0) v = l + (v - l) * l / (l - n);
    if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}

Rgb set_lum(Rgb c, double l) {
  const double d = l - lum(c);
  for (double& v : c) v += d;
  return clip_color(c);
}

double sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

Rgb set_sat(Rgb c, double s) {
  // The largest, middle and smallest component, by index.
  std::array<int, 3> order{0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return c[a] < c[b]; });
  double& cmin = c[order[0]];
  double& cmid = c[order[1]];
  double& cmax = c[order[2]];
  if (cmax > cmin) {
    cmid = (cmid - cmin) * s / (cmax - cmin);
    cmax = s;
  } else {
    cmid = cmax = 0;
  }
  cmin = 0;
  return c;
}

Rgb blend(const std::string& mode, const Rgb& cb, const Rgb& cs) {
  if (mode == "Hue") return set_lum(set_sat(cs, sat(cb)), lum(cb));
  if (mode == "Saturation") return set_lum(set_sat(cb, sat(cs)), lum(cb));
  if (mode == "Color") return set_lum(cs, lum(cb));
  if (mode == "Luminosity") return set_lum(cb, lum(cs));
  return {separable(mode, cb[0], cs[0]), separable(mode, cb[1], cs[1]),
          separable(mode, cb[2], cs[2])};
}

// A source of alpha `as` over a backdrop of alpha `ab` (ISO 32000-1 11.3.3
// and 11.3.5): ar = ab + as - ab × as,
// Cr = (1 - as / ar) × Cb + as / ar × ((1 - ab) × Cs + ab × B(Cb, Cs)),
// then the result over the white page.
Rgb composite(const std::string& mode, const Rgb& cb, const Rgb& cs, double as, double ab = 1) {
  const Rgb b = blend(mode, cb, cs);
  const double ar = ab + as - ab * as;
  Rgb out{};
  for (int k = 0; k < 3; ++k) {
    const double cr = (1 - as / ar) * cb[k] + as / ar * ((1 - ab) * cs[k] + ab * b[k]);
    out[k] = (1 - ar) + ar * cr;
  }
  return out;
}

std::string rgb_text(const Rgb& c) { return fmt::format("{} {} {}", c[0], c[1], c[2]); }

const std::array<std::string, 16> modes = {"Normal",    "Multiply",   "Screen",     "Overlay",
                                           "Darken",    "Lighten",    "ColorDodge", "ColorBurn",
                                           "HardLight", "SoftLight",  "Difference", "Exclusion",
                                           "Hue",       "Saturation", "Color",      "Luminosity"};
// The source takes both branches of Hard Light and Soft Light; the
// backdrops take both of Soft Light's D(cb), clip the non-separable
// results at both ends, and keep away from 0 and 1, where the editions
// of the standard differ on Color Dodge and Color Burn.
const Rgb source{0.9, 0.4, 0.15};
struct BlendRow {
  Rgb backdrop;
  double alpha;  // of the source
  // Below 1: the row is drawn in an isolated group, whose backdrop is
  // then partly transparent.
  double backdrop_alpha = 1;
};
const std::array<BlendRow, 5> blend_rows = {
    BlendRow{{0.2, 0.5, 0.8}, 1}, BlendRow{{0.7, 0.1, 0.35}, 1}, BlendRow{{0.95, 0.85, 0.6}, 1},
    // Half covered: the premultiplied mix with the backdrop.
    BlendRow{{0.2, 0.5, 0.8}, 0.6},
    // A half-transparent backdrop: the general compositing formula.
    BlendRow{{0.7, 0.1, 0.35}, 0.8, 0.5}};

// A 320 × 100 page of one 20 × 20 cell per mode and row: the backdrop, and
// over its middle the source under the mode. The mode of the last column
// is given as an array whose first name is unknown.
std::string blend_page() {
  std::string states = "/HB << /ca 0.5 >> ";
  std::vector<std::string> rows(blend_rows.size());
  for (std::size_t m = 0; m < modes.size(); ++m) {
    for (std::size_t r = 0; r < blend_rows.size(); ++r) {
      const double x = 20.0 * static_cast<double>(m);
      const double y = 20.0 * static_cast<double>(r);
      rows[r] +=
          fmt::format("q {} {} rg {} {} 20 20 re f Q q /B{}_{} gs {} rg {} {} 12 12 re f Q\n",
                      blend_rows[r].backdrop_alpha < 1 ? "/HB gs" : "",
                      rgb_text(blend_rows[r].backdrop), x, y, m, r, rgb_text(source), x + 4, y + 4);
      const std::string bm =
          m + 1 == modes.size() ? "[/NoSuchMode /" + modes[m] + "]" : "/" + modes[m];
      states += fmt::format("/B{}_{} << /BM {} /ca {} >> ", m, r, bm, blend_rows[r].alpha);
    }
  }
  const std::string resources = "<< /ExtGState << " + states + ">> >>";
  std::string content;
  std::map<int, std::string> objects;
  std::string forms;
  for (std::size_t r = 0; r < blend_rows.size(); ++r) {
    if (blend_rows[r].backdrop_alpha >= 1) {
      content += rows[r];
      continue;
    }
    const int number = 5 + static_cast<int>(r);
    objects[number] = stream_object(fmt::format("/Type /XObject /Subtype /Form /BBox [0 {} 320 {}] "
                                                "/Group << /S /Transparency /I true >> "
                                                "/Resources {}",
                                                20 * r, 20 * r + 20, resources),
                                    rows[r]);
    forms += fmt::format("/R{} {} 0 R ", r, number);
    content += fmt::format("/R{} Do\n", r);
  }
  return testing::one_page_text(
      content, "<< /ExtGState << " + states + ">> /XObject << " + forms + ">> >>", objects,
      fmt::format("/MediaBox [0 0 320 {}]", 20 * blend_rows.size()));
}

TEST(RasterTransparency, BlendModesFollowTheCompositingFormulas) {
  auto doc = syntax::testing::open_text(blend_page());
  const auto rendered = testing::render_doc(doc);
  ASSERT_FALSE(rendered.error) << *rendered.error;
  ASSERT_EQ(rendered.width, 320U);
  int compared = 0;
  for (std::size_t m = 0; m < modes.size(); ++m) {
    for (std::size_t r = 0; r < blend_rows.size(); ++r) {
      SCOPED_TRACE(
          fmt::format("{} over backdrop {} (source alpha {})", modes[m], r, blend_rows[r].alpha));
      const BlendRow& row = blend_rows[r];
      const Rgb want = composite(modes[m], row.backdrop, source, row.alpha, row.backdrop_alpha);
      const auto px = rendered.at(static_cast<std::uint32_t>(20 * m + 10),
                                  rendered.height - static_cast<std::uint32_t>(20 * r + 10));
      EXPECT_EQ(px[3], 255);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(px[k], std::clamp(want[k], 0.0, 1.0) * 255, 2) << "channel " << k;
      }
      // The backdrop beside the source stays as it was.
      const auto beside = rendered.at(static_cast<std::uint32_t>(20 * m + 2),
                                      rendered.height - static_cast<std::uint32_t>(20 * r + 10));
      for (int k = 0; k < 3; ++k) {
        const double ab = row.backdrop_alpha;
        EXPECT_NEAR(beside[k], (1 - ab + ab * row.backdrop[k]) * 255, 2);
      }
      ++compared;
    }
  }
  EXPECT_EQ(compared, 80);
}

// The state's blend mode reaches every kind of paint, not only fills: a
// stroke, an image, a shading, a group form composited under the mode, and
// a coloured tiling pattern, each painting the source colour over the
// first backdrop.
TEST(RasterTransparency, BlendModesReachEveryKindOfPaint) {
  const std::array<std::string, 4> some = {"Multiply", "Difference", "SoftLight", "Hue"};
  // The image's source colour is its bytes'.
  const std::array<int, 3> bytes = {230, 102, 38};
  const Rgb image_source{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0};
  const Rgb backdrop = blend_rows[0].backdrop;
  struct Kind {
    std::string name;
    std::string paint;  // at the cell's origin, covering 4..16 × 4..16
    bool image;
  };
  const std::vector<Kind> kinds = {
      {"stroke", fmt::format("{} RG 12 w 4 10 m 16 10 l S", rgb_text(source)), false},
      {"image", "12 0 0 12 4 4 cm /Im Do", true},
      {"shading", "4 4 12 12 re W n /Sh sh", false},
      {"group form", "/Fg Do", false},
      {"form without a group", "/Fn Do", false},
      {"tiling pattern", "/Pattern cs /P scn 4 4 12 12 re f", false},
  };
  std::string content;
  std::string states;
  for (std::size_t m = 0; m < some.size(); ++m) {
    states += fmt::format("/B{} << /BM /{} >> ", m, some[m]);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      content += fmt::format("{} rg {} {} 20 20 re f q 1 0 0 1 {} {} cm /B{} gs {} Q\n",
                             rgb_text(backdrop), 20 * m, 20 * k, 20 * m, 20 * k, m, kinds[k].paint);
    }
  }
  const std::string fill = fmt::format("{} rg 4 4 12 12 re f", rgb_text(source));
  const std::string page_box =
      fmt::format("/MediaBox [0 0 {} {}]", 20 * some.size(), 20 * kinds.size());
  auto doc = one_page(
      content,
      "<< /ExtGState << " + states +
          ">> /XObject << /Im 5 0 R /Fg 6 0 R /Fn 7 0 R >> /Pattern << /P 8 0 R >> "
          "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 20 0] /Function "
          "<< /FunctionType 2 "
          "/Domain [0 1] /C0 [" +
          rgb_text(source) + "] /C1 [" + rgb_text(source) + "] /N 1 >> >> >> >>",
      {{5, stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8",
                         std::string{static_cast<char>(bytes[0]), static_cast<char>(bytes[1]),
                                     static_cast<char>(bytes[2])})},
       {6,
        stream_object(
            "/Type /XObject /Subtype /Form /BBox [0 0 20 20] /Group << /S /Transparency >>", fill)},
       {7, stream_object("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", fill)},
       {8,
        stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5",
                      fmt::format("{} rg 0 0 5 5 re f", rgb_text(source)))}},
      page_box);
  const auto r = testing::render_doc(doc);
  ASSERT_FALSE(r.error) << *r.error;
  for (std::size_t m = 0; m < some.size(); ++m) {
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      SCOPED_TRACE(some[m] + " on a " + kinds[k].name);
      const Rgb want = composite(some[m], backdrop, kinds[k].image ? image_source : source, 1);
      const auto px = r.at(static_cast<std::uint32_t>(20 * m + 10),
                           r.height - static_cast<std::uint32_t>(20 * k + 10));
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(px[c], std::clamp(want[c], 0.0, 1.0) * 255, 2) << "channel " << c;
    }
  }
}

// The blend page as the program draws it, beside both peers (which differ
// from each other on Hue and Saturation).
TEST(RasterTransparency, BlendPageNearThePeers) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  base_testing::TempDir dir("tovrin-blend-peers");
  const std::filesystem::path file = dir.path() / "blend.pdf";
  std::ofstream(file, std::ios::binary) << blend_page();
  const testing::PeerScores s =
      testing::compare_with_peers({file.string(), 1, ""}, 150, testing::OurRender::Tool);
  ASSERT_TRUE(s.problem.empty()) << s.problem;
  std::printf("blend page: ours-pdftoppm %.2f ours-mutool %.2f peers %.2f\n", s.ours_poppler,
              s.ours_mupdf, s.peers);
  EXPECT_GE(s.nearer(), s.floor());
}

// --- Forms and groups. ---

struct Probe {
  double x;  // page units, y upwards
  double y;
  std::array<int, 3> rgb;
};

struct FormCase {
  std::string name;
  std::string content;
  std::string resources;
  std::map<int, std::string> objects;
  std::vector<Probe> probes;
  bool warns = false;
};

void expect_probes(const testing::Rendered& r, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    const auto px =
        r.at(static_cast<std::uint32_t>(p.x), r.height - static_cast<std::uint32_t>(p.y));
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(px[k], p.rgb[k], 3) << "at " << p.x << " " << p.y << " channel " << k;
  }
}

std::string form(const std::string& entries, const std::string& content) {
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + entries, content);
}

// Two half-transparent red squares overlapping in the middle.
const std::string two_squares = "1 0 0 rg 10 10 50 50 re f 40 40 50 50 re f";
// Red multiplied onto what lies beneath.
const std::string multiply_red = "/M gs 1 0 0 rg 0 0 100 100 re f";
const std::string multiply_state = "/ExtGState << /M << /BM /Multiply >> >>";

TEST(RasterTransparency, FormsAndGroupsTakeALayerOnlyWhenTheyNeedOne) {
  constexpr std::array<int, 3> white{255, 255, 255};
  constexpr std::array<int, 3> red{255, 0, 0};
  constexpr std::array<int, 3> blue{0, 0, 255};
  constexpr std::array<int, 3> black{0, 0, 0};
  constexpr std::array<int, 3> half_red{255, 128, 128};
  constexpr std::array<int, 3> quarter_red{255, 64, 64};
  const std::string half = "<< /ExtGState << /H << /ca 0.5 >> >> /XObject << /Fm 5 0 R >> >>";
  const std::vector<FormCase> cases = {
      // Each fill carries the alpha: where they overlap 75 % red.
      {"a form without a group under alpha 0.5",
       "/H gs /Fm Do",
       half,
       {{5, form("", two_squares)}},
       {{20, 20, half_red}, {80, 80, half_red}, {50, 50, quarter_red}, {5, 5, white}}},
      // The group is composited once at 0.5: the overlap is no darker.
      {"a group form under alpha 0.5 is one layer",
       "/H gs /Fm Do",
       half,
       {{5, form("/Group << /S /Transparency >>", two_squares)}},
       {{20, 20, half_red}, {80, 80, half_red}, {50, 50, half_red}}},
      // Without a layer the multiply reaches the blue page beneath: black.
      {"a non-isolated, non-knockout group with alpha 1",
       "0 0 1 rg 0 0 100 50 re f /Fm Do",
       "<< /XObject << /Fm 5 0 R >> >>",
       {{5, form("/Group << /S /Transparency >> /Resources << " + multiply_state + " >>",
                 multiply_red)}},
       {{50, 25, black}, {50, 75, red}}},
      // An isolated group starts from transparent: red over blue.
      {"an isolated group does not see the backdrop",
       "0 0 1 rg 0 0 100 50 re f /Fm Do",
       "<< /XObject << /Fm 5 0 R >> >>",
       {{5, form("/Group << /S /Transparency /I true >> /Resources << " + multiply_state + " >>",
                 multiply_red)}},
       {{50, 25, red}, {50, 75, red}}},
      {"a form drawing itself is drawn once, with what follows",
       "/Fm Do 0 0 1 rg 0 80 20 20 re f",
       "<< /XObject << /Fm 5 0 R >> >>",
       {{5, form("/Resources << /XObject << /Fm 5 0 R >> >>",
                 "1 0 0 rg 0 0 50 50 re f 0.5 0 0 0.5 50 0 cm /Fm Do 1 0 0 1 0 100 cm 1 0 0 rg 0 0 "
                 "100 100 re f")}},
       // The inner Do is refused; the fill after it (drawn at 50..100, 50..100) still comes.
       {{25, 25, red}, {60, 10, white}, {75, 75, red}, {10, 90, blue}},
       true},
      {"forms drawing each other stop at the second",
       "/Fa Do 0 0 1 rg 80 80 20 20 re f",
       "<< /XObject << /Fa 5 0 R >> >>",
       {{5, form("/Resources << /XObject << /Fb 6 0 R >> >>", "1 0 0 rg 0 0 30 30 re f /Fb Do")},
        {6, form("/Resources << /XObject << /Fa 5 0 R >> >>",
                 "0 1 0 rg 30 0 30 30 re f /Fa Do 0 g 60 0 30 30 re f")}},
       {{15, 15, red}, {45, 15, {0, 255, 0}}, {75, 15, black}, {90, 90, blue}},
       true},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = one_page(c.content, c.resources, c.objects);
    const auto r = testing::render_doc(doc);
    ASSERT_FALSE(r.error) << *r.error;
    expect_probes(r, c.probes);
    EXPECT_EQ(r.warned(interpret::InterpWarning::LimitReached), c.warns);
  }
}

// Nested content whose stream cannot be decoded draws nothing of its own;
// what comes after it is drawn.
TEST(RasterTransparency, UndecodableNestedContentDrawsNothing) {
  constexpr std::array<int, 3> white{255, 255, 255};
  constexpr std::array<int, 3> blue{0, 0, 255};
  const std::string garbage = "/Filter /FlateDecode";
  const std::vector<FormCase> cases = {
      {"a tiling pattern",
       "/Pattern cs /P scn 0 0 100 50 re f 0 0 1 rg 0 50 100 50 re f",
       "<< /Pattern << /P 5 0 R >> >>",
       {{5, stream_object(
                "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 " +
                    garbage,
                "not a deflate stream")}},
       {{25, 25, white}, {75, 75, blue}}},
      {"a form",
       "/Fm Do 0 0 1 rg 0 50 100 50 re f",
       "<< /XObject << /Fm 5 0 R >> >>",
       {{5, form(garbage, "not a deflate stream")}},
       {{25, 25, white}, {75, 75, blue}}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = testing::render_doc(one_page(c.content, c.resources, c.objects));
    ASSERT_FALSE(r.error) << *r.error;
    expect_probes(r, c.probes);
  }
}

// --- Uncoloured (d1) Type 3 glyphs: what the text's paint does not reach. ---

struct GlyphCase {
  std::string name;
  std::string procedure;  // after d1
  // Pixels of the text's red and of the procedure's own green, counted
  // over the page: at least, or (when negative) at most minus this.
  int red;
  int green;
  std::vector<Probe> probes;
};

int count_pixels(const testing::Rendered& r, std::array<int, 3> rgb) {
  int n = 0;
  for (std::uint32_t y = 0; y < r.height; ++y) {
    for (std::uint32_t x = 0; x < r.width; ++x) {
      const auto p = r.at(x, y);
      if (std::abs(p[0] - rgb[0]) < 60 && std::abs(p[1] - rgb[1]) < 60 &&
          std::abs(p[2] - rgb[2]) < 60)
        ++n;
    }
  }
  return n;
}

TEST(RasterTransparency, UncolouredGlyphsLeaveTextAndLinesAsTheStateSays) {
  const std::vector<GlyphCase> cases = {
      // The procedure's own text takes the colour the procedure set.
      {"text shown by the glyph keeps the state's colour",
       "0 1 0 rg BT /F1 1000 Tf 0 0 Td (I) Tj ET",
       -0,
       200,
       {}},
      {"a zero-height rectangle is a hairline",
       "0 500 1000 0 re f",
       20,
       -0,
       {{50, 20, {255, 255, 255}}}},
      // The mask lets through the glyph's left half. A glyph's B is drawn
      // as two plain draws with the mask taken out for them (no group holds
      // them); the mask is back for the fill that follows.
      {"B under a soft mask, then a fill",
       "/M gs 100 w 0 0 1000 400 re B 0 600 1000 400 re f",
       1000,
       -0,
       {{25, 80, {255, 0, 0}},
        {75, 80, {255, 255, 255}},
        {25, 20, {255, 0, 0}},
        {75, 20, {255, 0, 0}}}},
  };
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = one_page(
        "1 0 0 rg BT /T3 100 Tf 0 0 Td (A) Tj ET", "<< /Font << /T3 5 0 R >> >>",
        {{5,
          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 "
          "0] "
          "/CharProcs << /a 6 0 R >> /Encoding << /Differences [65 /a] >> /FirstChar 65 /LastChar "
          "65 "
          "/Widths [1000] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont "
          "/Helvetica >> >> "
          "/ExtGState << /M << /SMask << /S /Luminosity /G 7 0 R >> >> >> >> >>"},
         {6, stream_object("", "1000 0 0 0 1000 1000 d1 " + c.procedure)},
         // In glyph space: the left half of the glyph.
         {7,
          stream_object(
              "/Type /XObject /Subtype /Form /BBox [0 0 1000 1000] /Group << /S /Transparency >>",
              "1 g 0 0 500 1000 re f")}});
    const auto r = testing::render_doc(doc);
    ASSERT_FALSE(r.error) << *r.error;
    const int red = count_pixels(r, {255, 0, 0});
    const int green = count_pixels(r, {0, 255, 0});
    if (c.red >= 0)
      EXPECT_GE(red, c.red);
    else
      EXPECT_LE(red, -c.red);
    if (c.green >= 0)
      EXPECT_GE(green, c.green);
    else
      EXPECT_LE(green, -c.green);
    expect_probes(r, c.probes);
    EXPECT_FALSE(r.warned(interpret::InterpWarning::LimitReached));
  }
}

}  // namespace
}  // namespace tovrin
