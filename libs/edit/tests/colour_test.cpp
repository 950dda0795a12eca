// Colour spaces as conversion reads them, and the rewriting of one content
// stream's colour operators.
#include "edit/colour.hpp"
#include "edit/content_core.hpp"
#include "edit/convert_colours.hpp"

#include "content/content_operation.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using edit_testing::page_document;
using edit_testing::stream_object;
using Kind = ColourSpaceKind;

// The first operand of "OPERAND cs", as the content reader reads it.
pdf::CosObject operand(const std::string& text) {
  const std::string content = text + " cs";
  const content::ParsedContent parsed =
      content::parse_content(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), {});
  EXPECT_EQ(parsed.operations.size(), 1u) << text;
  if (parsed.operations.empty() || parsed.operations[0].operands.empty()) return pdf::CosObject::null();
  return pdf::clone_object(parsed.operations[0].operands[0]);
}

pdf::CosDictionary colour_spaces(const pdf::CosDocument& document) {
  auto page = page_for_edit(document, 0);
  if (!page) return {};
  pdf::SharedObject holder;
  const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(document, page->dictionary.get("Resources"), holder);
  pdf::SharedObject spaces_holder;
  const pdf::CosDictionary* spaces =
      resources ? pdf::resolve_to_dictionary(document, resources->get("ColorSpace"), spaces_holder) : nullptr;
  return spaces ? pdf::clone_dict_entries(*spaces) : pdf::CosDictionary{};
}

struct Fixture {
  pdf::CosDocument document;
  pdf::CosDictionary spaces;
};

// A page whose ColorSpace resources are `spaces`, objects 6 on the extra.
Fixture fixture(const std::string& spaces, const std::vector<std::string>& extra = {}) {
  Fixture f{page_document("", "/ColorSpace << " + spaces + " >>", extra), {}};
  f.spaces = colour_spaces(f.document);
  return f;
}

const std::string icc_n4 = stream_object("/N 4", "profile");
const std::string icc_n4_rgb_alternate = stream_object("/N 4 /Alternate /DeviceRGB", "profile");
const std::string tint_type2 = "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>";
const std::string tint_type4 = stream_object("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", "{ dup dup dup }");

TEST(ColourSpaces, Reading) {
  struct Case {
    const char* operand;
    const char* spaces;
    Kind kind;
  };
  const Case cases[] = {
      {"/DeviceCMYK", "", Kind::DeviceCMYK},
      {"/G", "", Kind::DeviceGray},
      {"/CalRGB", "", Kind::DeviceRGB},
      {"/Pattern", "", Kind::Pattern},
      {"/Unknown", "", Kind::DeviceGray},
      {"/CS0", "/CS0 [/ICCBased 6 0 R]", Kind::DeviceCMYK},
      {"/CS0", "/CS0 [/ICCBased 7 0 R]", Kind::DeviceRGB},
      {"/CS0", "/CS0 [/ICCBased 9 0 R]", Kind::DeviceRGB},  // not a stream
      {"/CS0", "/CS0 /CS1 /CS1 [/ICCBased 6 0 R]", Kind::DeviceGray},
      {"/CS0", "/CS0 /DeviceCMYK", Kind::DeviceCMYK},
      {"/CS0", "/CS0 [/Separation /None /DeviceCMYK 8 0 R]", Kind::Pattern},
      {"/CS0", "/CS0 [/DeviceN [/None /None] /DeviceCMYK 8 0 R]", Kind::Pattern},
      {"/CS0", "/CS0 [/DeviceN [] /DeviceCMYK 8 0 R]", Kind::Separation},
      {"/CS0", "/CS0 [/Separation /Spot /DeviceCMYK 8 0 R]", Kind::Separation},
      {"/CS0", "/CS0 [/Lab << /WhitePoint [0.9 1 0.8] >>]", Kind::Lab},
      {"/CS0", "/CS0 [/Indexed /DeviceRGB 1 <00000000ff00>]", Kind::Indexed},
      {"/CS0", "/CS0 [/Pattern /DeviceRGB]", Kind::Pattern},
      {"/CS0", "/CS0 [/CalGray << >>]", Kind::DeviceGray},
      {"/CS0", "/CS0 []", Kind::DeviceGray},
      {"/CS0", "/CS0 [1 2]", Kind::DeviceGray},
      {"[/Indexed /DeviceGray 0 <00>]", "", Kind::Indexed},
  };
  for (const Case& c : cases) {
    const Fixture f = fixture(c.spaces, {icc_n4, icc_n4_rgb_alternate, tint_type2, "42"});
    EXPECT_EQ(parse_colour_space(f.document, operand(c.operand), f.spaces).kind, c.kind)
        << c.operand << " with " << c.spaces;
  }
}

TEST(ColourSpaces, NestingEndsInGray) {
  const Fixture f = fixture(
      "/CS0 [/Indexed [/Indexed [/Indexed [/Indexed [/Indexed /DeviceRGB 0 <000000>] 0 <00>] 0 <00>] 0 <00>] 0 <00>]");
  const ColourSpace space = parse_colour_space(f.document, operand("/CS0"), f.spaces);
  // The resource is read at depth 1: five Indexed levels, then a base read
  // at depth 6 that is DeviceGray.
  const ColourSpace* level = &space;
  int indexed = 0;
  while (level->kind == Kind::Indexed && level->base) {
    ++indexed;
    level = level->base.get();
  }
  EXPECT_EQ(indexed, 4);
  EXPECT_EQ(level->kind, Kind::DeviceGray);
  const ColourSpace direct = parse_colour_space(
      f.document,
      operand("[/Indexed [/Indexed [/Indexed [/Indexed [/Indexed /DeviceRGB 0 <00>] 0 <00>] 0 <00>] 0 <00>] 0 <00>]"),
      f.spaces);
  level = &direct;
  indexed = 0;
  while (level->kind == Kind::Indexed && level->base) {
    ++indexed;
    level = level->base.get();
  }
  EXPECT_EQ(indexed, 5);
  EXPECT_EQ(level->kind, Kind::DeviceGray);
}

void expect_rgb(const std::array<double, 3>& got, const std::array<double, 3>& want, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 0.005) << what << " component " << i;
}

TEST(ColourSpaces, ToRgb) {
  struct Case {
    const char* operand;
    const char* spaces;
    std::vector<double> components;
    std::array<double, 3> rgb;
  };
  const Case cases[] = {
      {"/DeviceCMYK", "", {0, 0, 0, 1}, {0, 0, 0}},
      {"/DeviceCMYK", "", {0, 1, 1, 0}, {1, 0, 0}},
      {"/DeviceRGB", "", {2, -1}, {1, 0, 0}},
      {"/DeviceGray", "", {std::nan("")}, {0, 0, 0}},
      {"/Pattern", "", {1}, {0, 0, 0}},
      // The Type 2 tint over CMYK: tint 1 is pure red. The Type 4 tint
      // { dup dup dup } puts the tint in all four inks: 1 is black, 0.25
      // is 0.75 × 0.75 of white.
      {"/CS0", "/CS0 [/Separation /Spot /DeviceCMYK 6 0 R]", {1}, {1, 0, 0}},
      {"/CS0", "/CS0 [/Separation /Spot /DeviceCMYK 7 0 R]", {1}, {0, 0, 0}},
      {"/CS0", "/CS0 [/Separation /Spot /DeviceCMYK 7 0 R]", {0.25}, {0.5625, 0.5625, 0.5625}},
      // Its Domain names one input, so only the first component is read.
      {"/CS0", "/CS0 [/DeviceN [/A /B] /DeviceCMYK 7 0 R]", {0.2, 0.6, 0.9}, {0.64, 0.64, 0.64}},
      // A red ink and a green one over CMYK, through { exch 2 copy add 0 }:
      // (a, b) gives C b, M a, Y a + b, K 0.
      {"/CS0", "/CS0 [/DeviceN [/Red /Green] /DeviceCMYK 9 0 R]", {1, 0}, {1, 0, 0}},
      {"/CS0", "/CS0 [/DeviceN [/Red /Green] /DeviceCMYK 9 0 R]", {0, 1}, {0, 1, 0}},
      // A program that leaves four values for three outputs gives the top
      // three, as readers take them: 0 t 0, green.
      {"/CS0", "/CS0 [/Separation /Spot /DeviceRGB 10 0 R]", {1}, {0, 1, 0}},
      {"/CS0", "/CS0 [/Lab << /WhitePoint [0.9505 1 1.089] >>]", {50, 0, 0}, {0.466, 0.466, 0.466}},
      {"/CS0", "/CS0 [/Lab << >>]", {100, 0, 0}, {1, 1, 1}},
      // Index 7.5 takes entry 8; 20 is held at the highest index, 9.
      {"/CS0", "/CS0 [/Indexed /DeviceGray 9 <00102030405060708090>]", {7.5}, {0x80 / 255.0, 0x80 / 255.0, 0x80 / 255.0}},
      {"/CS0", "/CS0 [/Indexed /DeviceGray 9 <00102030405060708090>]", {20}, {0x90 / 255.0, 0x90 / 255.0, 0x90 / 255.0}},
      {"/CS0", "/CS0 [/Indexed /DeviceGray 9 <0010>]", {5}, {0, 0, 0}},
      {"/CS0", "/CS0 [/Indexed /DeviceRGB 1 <000000ff0000>]", {1}, {1, 0, 0}},
      {"/CS0", "/CS0 [/Indexed /DeviceCMYK 0 8 0 R]", {0}, {0, 1, 1}},
      // A Lab palette entry scales to L 100, a and b at the middle of the range.
      {"/CS0", "/CS0 [/Indexed [/Lab << >>] 0 <ff8080>]", {0}, {1, 1, 1}},
  };
  const std::string palette = stream_object("", std::string("\xff\x00\x00\x00", 4));
  const std::string two_inks =
      stream_object("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ exch 2 copy add 0 }");
  const std::string extra_outputs =
      stream_object("/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{0 exch 0 exch 0}");
  for (const Case& c : cases) {
    const Fixture f = fixture(c.spaces, {tint_type2, tint_type4, palette, two_inks, extra_outputs});
    const ColourSpace space = parse_colour_space(f.document, operand(c.operand), f.spaces);
    expect_rgb(colour_to_rgb(space, c.components), c.rgb, std::string(c.operand) + " " + c.spaces);
  }
}

// Inks whose colour this reading cannot tell: a sampled or a stitching tint
// transform, and a palette over such an ink; an ink without a function
// reads as the grey of its tint.
TEST(ColourSpaces, Evaluable) {
  const std::string sampled = stream_object(
      "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1 0 1] /Size [2] /BitsPerSample 8", std::string(8, '\x80'));
  const std::string stitching = "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>";
  const struct {
    const char* space;
    bool evaluable;
  } cases[] = {
      {"[/Separation /Spot /DeviceCMYK 6 0 R]", true},  {"[/DeviceN [/A] /DeviceCMYK 7 0 R]", true},
      {"[/Separation /Spot /DeviceCMYK 8 0 R]", false}, {"[/Separation /Spot /DeviceCMYK 9 0 R]", false},
      {"[/Separation /Spot /DeviceCMYK]", true},       {"[/Indexed [/Separation /Spot /DeviceCMYK 8 0 R] 0 <00>]", false},
      {"[/Indexed /DeviceRGB 0 <000000>]", true},       {"/DeviceRGB", true},
      {"[/Separation /None /DeviceCMYK 8 0 R]", true},
  };
  for (const auto& c : cases) {
    const Fixture f = fixture(std::string("/CS0 ") + c.space, {tint_type2, tint_type4, sampled, stitching});
    EXPECT_EQ(colour_space_evaluable(parse_colour_space(f.document, operand("/CS0"), f.spaces)), c.evaluable)
        << c.space;
  }
}

TEST(ColourSpaces, LabRangeReversed) {
  const Fixture f = fixture("/A [/Lab << /Range [100 -100 50 -50] >>] /B [/Lab << >>]");
  const ColourSpace reversed = parse_colour_space(f.document, operand("/A"), f.spaces);
  const ColourSpace plain = parse_colour_space(f.document, operand("/B"), f.spaces);
  // a is held to -100..100 and b to -50..50, whatever the order.
  expect_rgb(colour_to_rgb(reversed, std::vector<double>{50, 0, 120}), colour_to_rgb(plain, std::vector<double>{50, 0, 50}),
             "b above the range");
  expect_rgb(colour_to_rgb(reversed, std::vector<double>{50, -150, -80}),
             colour_to_rgb(plain, std::vector<double>{50, -100, -50}), "a and b below the range");
  EXPECT_NE(colour_to_rgb(plain, std::vector<double>{50, 0, 120}), colour_to_rgb(plain, std::vector<double>{50, 0, 50}));
}

TEST(ColourSpaces, CmykNames) {
  const Fixture f = fixture("");
  EXPECT_TRUE(is_cmyk_colour_space_name(f.document, operand("/CMYK")));
  EXPECT_TRUE(is_cmyk_colour_space_name(f.document, operand("[/DeviceCMYK]")));
  EXPECT_FALSE(is_cmyk_colour_space_name(f.document, operand("[/DeviceCMYK /DeviceCMYK]")));
  EXPECT_FALSE(is_cmyk_colour_space_name(f.document, operand("/DeviceRGB")));
}

struct RewriteCase {
  const char* name;
  ColourTarget target;
  bool pure_black;
  const char* content;
  const char* expected;  // empty: no new bytes
  std::uint64_t count;
};

// Resources of the rewrite cases: a pattern space, a Separation of no
// colorant, an ICC CMYK profile and the device CMYK named through a resource.
const char* rewrite_spaces =
    "/P0 /Pattern /P1 [/Pattern /DeviceRGB] /None0 [/Separation /None /DeviceGray 7 0 R] /Icc [/ICCBased 6 0 R] "
    "/Cmyk /DeviceCMYK /Spot [/Separation /Spot /DeviceCMYK 7 0 R]";

TEST(ColourRewrite, Operators) {
  const RewriteCase cases[] = {
      {"rgb to gray", ColourTarget::Gray, false, "0.2 0.4 0.6 rg", "0.363 g\n", 1},
      {"gray stays gray", ColourTarget::Gray, false, "0.5 g 0.25 G", "", 0},
      {"rgb to cmyk", ColourTarget::Cmyk, false, "1 0 0 rg", "0 1 1 0 k\n", 1},
      {"cmyk stays cmyk", ColourTarget::Cmyk, false, "0 0 0 1 k", "", 0},
      {"near black, pure", ColourTarget::Cmyk, true, "0.01 0.01 0.01 rg", "0 0 0 1 k\n", 1},
      {"near black", ColourTarget::Cmyk, false, "0.01 0.01 0.01 rg", "0 0 0 0.99 k\n", 1},
      {"near black to gray, pure", ColourTarget::Gray, true, "0.01 0.01 0.01 RG", "0 G\n", 1},
      {"gray to rgb", ColourTarget::Rgb, false, "0.5 G", "0.5 0.5 0.5 RG\n", 1},
      {"cs then sc", ColourTarget::Gray, false, "/DeviceGray cs 0.5 sc", "0 g\n0.5 g\n", 2},
      {"pattern kept", ColourTarget::Gray, false, "/P0 cs /Pat1 scn /P1 CS 0.5 0.5 0.5 /Pat1 SCN", "", 0},
      {"no colorant kept", ColourTarget::Gray, false, "/None0 cs 1 scn", "", 0},
      {"guessed cmyk", ColourTarget::Gray, false, "0.3 0.2 0.1 0.5 sc", "0.391 g\n", 1},
      {"guessed gray and rgb", ColourTarget::Cmyk, false, "1 SC 1 0 0 scn", "0 0 0 0 K\n0 1 1 0 k\n", 2},
      {"name alone kept", ColourTarget::Gray, false, "/Pat1 scn", "", 0},
      // The CMYK profile starts white, the named device CMYK black, a
      // separation at a full tint.
      {"initial colours", ColourTarget::Rgb, false, "/Icc cs /Cmyk CS /Spot cs /DeviceCMYK CS",
       "1 1 1 rg\n0 0 0 RG\n1 0 0 rg\n0 0 0 RG\n", 4},
      {"q restores the unset slot", ColourTarget::Gray, false, "0 0 1 RG q /DeviceRGB CS Q 0.5 SC",
       "0.114 G\nq\n0 G\nQ\n0.5 G\n", 3},
      {"no colour operators", ColourTarget::Gray, false, "0 0 10 10 re f BT (x) Tj ET", "", 0},
      // Trailing operands the reader could not place: the stream stays.
      {"unread bytes kept", ColourTarget::Gray, false, "0.2 0.4 0.6 rg 1 2", "", 0},
  };
  const Fixture f = fixture(rewrite_spaces, {icc_n4, tint_type2});
  for (const RewriteCase& c : cases) {
    ColourState state;
    const std::string content = c.content;
    const RewrittenColours out =
        rewrite_content_colours(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                                state, f.document, f.spaces, c.pure_black, c.target);
    EXPECT_EQ(out.rewritten, c.count) << c.name;
    const std::string got = out.content ? std::string(out.content->begin(), out.content->end()) : "";
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(ColourRewrite, SavedStatesKeepTheLast512) {
  const Fixture f = fixture("");
  std::string content = "/DeviceRGB cs";
  for (int i = 0; i < 88; ++i) content += " q";
  content += " /DeviceCMYK cs";
  for (int i = 0; i < 512; ++i) content += " q";
  ColourState state;
  const auto bytes = [](const std::string& s) { return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
  EXPECT_EQ(rewrite_content_colours(bytes(content), state, f.document, f.spaces, false, ColourTarget::Gray).rewritten, 2u);
  EXPECT_EQ(state.saved.size(), 512u);
  // The 88 oldest pairs (DeviceRGB fills) are gone: 600 Q restore only the
  // 512 DeviceCMYK ones.
  const std::string closes = [] {
    std::string s;
    for (int i = 0; i < 600; ++i) s += "Q ";
    return s;
  }();
  EXPECT_EQ(rewrite_content_colours(bytes(closes), state, f.document, f.spaces, false, ColourTarget::Gray).rewritten, 0u);
  EXPECT_TRUE(state.saved.empty());
  ASSERT_TRUE(state.fill);
  EXPECT_EQ(state.fill->kind, Kind::DeviceCMYK);
}

TEST(ColourRewrite, TargetComponents) {
  EXPECT_EQ(rgb_to_colour_space(ColourTarget::Cmyk, {0, 0, 0}, false), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(rgb_to_colour_space(ColourTarget::Rgb, {0.01, 0, 0}, true), (std::vector<double>{0.01, 0, 0}));
  const std::vector<double> cmyk = rgb_to_colour_space(ColourTarget::Cmyk, {0.5, 0.25, 1}, false);
  ASSERT_EQ(cmyk.size(), 4u);
  EXPECT_DOUBLE_EQ(cmyk[0], 0.5);
  EXPECT_DOUBLE_EQ(cmyk[1], 0.75);
  EXPECT_DOUBLE_EQ(cmyk[2], 0);
  EXPECT_DOUBLE_EQ(cmyk[3], 0);
}

}  // namespace
}  // namespace varnosta::edit
