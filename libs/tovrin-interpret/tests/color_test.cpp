/*
 * Checks how PDF colour spaces are read, cached and converted, and which space the colour
 * operators of a page end up with. Small ICC profiles are made with lcms2 and placed with other
 * streams in one table of numbered objects, to which SpaceFile adds the space texts of a test so
 * that they can refer to the fixtures by number. In the table tests, case i becomes object 100 +
 * i, is read with new_color_space_shared, and the result is inspected or passed on to a
 * conversion. The page tests put the same fixtures into a whole PDF, run its content and compare
 * traced lines and warnings. A change to a fixture therefore reaches both kinds of test.
 */
#include "tovrin-interpret/cache.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/icc.hpp"
#include "tovrin-interpret/interpret.hpp"

#include "interpret_test_support.hpp"

#include <fmt/format.h>
#include <lcms2.h>

#include <cstring>
#include <functional>

namespace tovrin::interpret {
namespace {

using testing::stream_body;

// Profiles made here with lcms2: the bytes of a profile handle.
std::string saved(cmsHPROFILE profile) {
  // lcms2 is called twice: with a null buffer it only reports the size needed, then it fills a
  // string of that size. The handle is closed here, so a caller hands over the profile and must
  // not use or close it afterwards.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}
std::string rgb_profile() { return saved(cmsCreate_sRGBProfile()); }
std::string lab_profile() { return saved(cmsCreateLab4Profile(nullptr)); }
std::string gray_profile() {
  // The curve stays the caller's own object: it has to live until the profile has been built and
  // saved, and it is freed separately because closing the profile does not free it.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  std::string bytes = saved(cmsCreateGrayProfile(cmsD50_xyY(), curve));
  cmsFreeToneCurve(curve);
  return bytes;
}
// The same profile with the header's device model set to "sRGB".
std::string model_srgb(std::string bytes) {
  // Byte 52 is where the ICC header keeps the device model. Four bytes replace four, so the length
  // and the tag offsets behind the header stay valid.
  bytes.replace(52, 4, "sRGB");
  return bytes;
}
std::span<const std::uint8_t> span_of(const std::string& s) {
  // The view does not own the bytes, so the string must outlive it. Passing a temporary, as in
  // span_of(lab_profile()), works only within the one full expression that uses the span.
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The shared objects of the reading and conversion tables.
std::map<int, std::string> fixture_objects() {
  // Numbers 10 to 23 stay below 100, where the spaces under test begin, and clear of objects 1 to
  // 4 that trace_page writes. Object 19 is the tint function 1 - x, so a tint of 0.3 gives 0.7.
  // Object 16 splits its literal after \x02 because a, b and c are hex digits and would join the
  // escape; the length byte 2 announces three literal bytes. Object 18 needs its explicit size of
  // 6 because the data contains zero bytes.
  return {
      {10, stream_body("/N 3", rgb_profile())},
      {11, stream_body("/N 1", model_srgb(rgb_profile()))},
      {12, stream_body("/N 2", "not a profile")},
      {13, stream_body("/Alternate /DeviceRGB", rgb_profile())},
      {14, stream_body("/N 3 /Alternate /DeviceGray", "not a profile")},
      {15, stream_body("/N 4", "not a profile")},
      // Run-length data without its end marker does not decode.
      {16, stream_body("/N 3 /Alternate /DeviceRGB /Filter /RunLengthDecode", "\x02" "abc")},
      {17, stream_body("/N 1", rgb_profile())},
      {18, stream_body("", std::string("\xff\x00\x00\x00\xff\x00", 6))},
      {19, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"},
      {20, stream_body("/N 3", rgb_profile())},
      {21, stream_body("/N 3", lab_profile())},
      {22, stream_body("/N 1", gray_profile())},
      {23, stream_body("/N 4", std::string(reinterpret_cast<const char*>(builtin_cmyk_profile_bytes().data()),
                                           builtin_cmyk_profile_bytes().size()))},
  };
}

// One file holding the fixtures and the spaces under test (from object 100).
class SpaceFile {
 public:
  explicit SpaceFile(const std::vector<std::string>& spaces) {
    auto objects = fixture_objects();
    // The position in the vector fixes the object number: spaces[0] is object 100 and spaces[3] is
    // object 103. The tests rely on this to match a read object with its case by index alone.
    for (std::size_t i = 0; i < spaces.size(); ++i) objects[100 + static_cast<int>(i)] = spaces[i];
    file_ = std::make_unique<testing::ObjectFile>(objects);
  }
  syntax::SyntaxObject object(std::size_t i) const { return file_->object(100 + static_cast<int>(i)); }
  syntax::SyntaxObject fixture(int number) const { return file_->object(number); }

 private:
  std::unique_ptr<testing::ObjectFile> file_;
};

// One space text and what reading it must give. For a refused space only the text and the empty
// family count; the loop never looks at components or check then.
struct ReadCase {
  std::string space;
  std::optional<ColorFamily> family;  // none: not a colour space
  std::size_t components = 0;
  // Looks at details beyond family and component count, and runs only once the space is known to
  // be non-null. Null means there is nothing more to test.
  std::function<bool(const InterpColorSpace&)> check = nullptr;
};

// Wraps DeviceGray in Indexed spaces that each have a single entry: one level gives [/Indexed
// /DeviceGray 0 <00>]. The reader accepts 31 levels and refuses 32, which pins its nesting limit
// on both sides.
std::string nested_indexed(int levels) {
  std::string s = "/DeviceGray";
  for (int k = 0; k < levels; ++k) s = "[/Indexed " + s + " 0 <00>]";
  return s;
}

TEST(ColorSpaceRead, Families) {
  using F = ColorFamily;
  // Some results are easy to misread. In [/A /B 3 /C] the names end at the number, so there are 2
  // components and not 3. A two-element WhitePoint is not taken over, and white[0] is 1. For
  // ICCBased streams whose profile cannot be used, a device Alternate goes before N: object 14 has
  // N 3 but becomes DeviceGray, while object 15 has no Alternate and becomes DeviceCMYK through N
  // 4. Object 16 does not decode, and its Alternate does not rescue it.
  const std::vector<ReadCase> cases = {
      {"/DeviceRGB", F::DeviceRGB, 3},
      {"/G", F::DeviceGray, 1},
      {"/CalCMYK", F::DeviceCMYK, 4},
      {"/CalRGB", std::nullopt},
      {"[/CalRGB << >>]", F::CalRgb, 3,
       [](const auto& s) { return s.cal_rgb()->matrix == std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}; }},
      {"[/CalGray << /Gamma 2.2 /WhitePoint [0.9 1] >>]", F::CalGray, 1,
       [](const auto& s) { return s.cal_gray()->gamma == 2.2F && s.cal_gray()->white[0] == 1; }},
      {"[/Lab << /Range [-50 50 -60 60] >>]", F::Lab, 3,
       [](const auto& s) { return s.lab()->range == std::array<float, 4>{-50, 50, -60, 60}; }},
      {"[/Lab 5]", std::nullopt},
      {"/Pattern", F::Pattern, 3, [](const auto& s) { return s.base->family == ColorFamily::DeviceRGB; }},
      {"[/Pattern]", F::Pattern, 3},
      {"[/Pattern /Foo]", F::Pattern, 3, [](const auto& s) { return s.base->family == ColorFamily::DeviceRGB; }},
      // A missing lookup is not tolerated inside a Pattern.
      {"[/Pattern [/Indexed /DeviceRGB 1]]", F::Pattern, 3,
       [](const auto& s) { return s.base->family == ColorFamily::DeviceRGB; }},
      {"[/Pattern /DeviceCMYK]", F::Pattern, 4},
      {"[/I /RGB 1 <000000FFFFFF>]", F::Indexed, 1,
       [](const auto& s) { return s.indexed()->entries == 2 && !s.indexed()->incomplete && s.indexed()->lookup[3] == 1; }},
      {"[/Indexed /DeviceRGB 255 <FF0000>]", F::Indexed, 1,
       [](const auto& s) {
         // A hival of 255 asks for 256 colours of 3 components, so lookup holds 768 values,
         // already scaled so that FF is 1. The three bytes given make one entry and the rest is
         // padded with 0. The incomplete flag also marks a hival that had to be changed: 2.5
         // becomes 2, and the flag is set although the table has four colours where three are
         // enough. Likewise -0.5 becomes 0 and 300 becomes 255, but -1 is refused.
         const auto& p = *s.indexed();
         return p.hival == 255 && p.entries == 1 && p.incomplete && p.lookup.size() == 768 && p.lookup[0] == 1 &&
                p.lookup[3] == 0 && p.lookup[767] == 0;
       }},
      {"[/Indexed /DeviceRGB 2.5 <000000111111222222333333>]", F::Indexed, 1,
       [](const auto& s) { return s.indexed()->hival == 2 && s.indexed()->incomplete; }},
      {"[/Indexed /DeviceRGB -0.5 <FF0000>]", F::Indexed, 1,
       [](const auto& s) { return s.indexed()->hival == 0 && s.indexed()->entries == 1 && s.indexed()->incomplete; }},
      {"[/Indexed /DeviceRGB -1 <FF0000>]", std::nullopt},
      {"[/Indexed /DeviceRGB 300 <FF0000>]", F::Indexed, 1,
       [](const auto& s) { return s.indexed()->hival == 255 && s.indexed()->incomplete; }},
      {"[/Indexed /DeviceRGB 1 18 0 R]", F::Indexed, 1, [](const auto& s) { return s.indexed()->entries == 2; }},
      {"[/Indexed /DeviceRGB 1]", std::nullopt},
      {"[/Indexed /Nope 1 <00>]", std::nullopt},
      {"[/DeviceN [] /DeviceGray 19 0 R]", std::nullopt},
      {"[/DeviceN [/None /None] /DeviceGray 19 0 R]", F::DeviceN, 2,
       [](const auto& s) { return s.device_n()->all_none && s.device_n()->tint.has_value(); }},
      {"[/DeviceN [/A /B 3 /C] /DeviceRGB]", F::DeviceN, 2,
       [](const auto& s) { return !s.device_n()->all_none && !s.device_n()->tint; }},
      {"[/DeviceN [/A] /Nope 19 0 R]", std::nullopt},
      {"[/Separation /All /DeviceGray 19 0 R]", F::Separation, 1, [](const auto& s) { return s.separation()->is_all; }},
      {"[/Separation /Spot /DeviceCMYK]", F::Separation, 1,
       [](const auto& s) { return !s.separation()->tint && s.base->family == ColorFamily::DeviceCMYK; }},
      {"[/Separation 5 /DeviceGray 19 0 R]", std::nullopt},
      {"[/ICCBased 10 0 R]", F::IccBased, 3},
      {"[/ICCBased 22 0 R]", F::IccBased, 1},
      {"[/ICCBased 23 0 R]", F::IccBased, 4},
      // A profile naming the sRGB model is DeviceRGB, also under N 1.
      {"[/ICCBased 11 0 R]", F::DeviceRGB, 3},
      {"[/ICCBased 12 0 R]", std::nullopt},
      {"[/ICCBased 13 0 R]", std::nullopt},
      {"[/ICCBased 14 0 R]", F::DeviceGray, 1},
      {"[/ICCBased 15 0 R]", F::DeviceCMYK, 4},
      {"[/ICCBased 16 0 R]", std::nullopt},
      // An RGB profile under /N 1: not used; N chooses DeviceGray.
      {"[/ICCBased 17 0 R]", F::DeviceGray, 1},
      {"[/ICCBased /DeviceRGB]", std::nullopt},
      {"[/Foo]", std::nullopt},
      {"[]", std::nullopt},
      {"5", std::nullopt},
      {"[/DeviceCMYKX]", std::nullopt},
      {nested_indexed(31), F::Indexed, 1},
      {nested_indexed(32), std::nullopt},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(c.space);
  SpaceFile file(texts);
  // All cases share one cache, so a space must read the same whatever earlier cases have left in
  // it.
  InterpObjectCache cache;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ReadCase& c = cases[i];
    ColorSpaceHandle space = new_color_space_shared(file.object(i), &cache, 0);
    if (!c.family) {
      EXPECT_EQ(space, nullptr) << c.space;
      continue;
    }
    // This has to be an ASSERT, because the checks below dereference the space.
    ASSERT_NE(space, nullptr) << c.space;
    EXPECT_EQ(space->family, *c.family) << c.space;
    EXPECT_EQ(space->component_count(), c.components) << c.space;
    if (c.check) {
      EXPECT_TRUE(c.check(*space)) << c.space;
    }
  }
}

// A missing lookup table is refused by the strict reader but kept by the lenient one, as an
// Indexed space with lookup_missing set and no entries.
TEST(ColorSpaceRead, LenientLookupAndHival) {
  SpaceFile file({"[/Indexed /DeviceRGB 1]", "[/Indexed /DeviceRGB /x <00>]", "[/I /RGB -3 <00>]"});
  InterpObjectCache cache;
  ColorSpaceHandle lenient = new_color_space_lenient(file.object(0), &cache);
  ASSERT_NE(lenient, nullptr);
  ASSERT_NE(lenient->indexed(), nullptr);
  EXPECT_TRUE(lenient->indexed()->lookup_missing);
  EXPECT_EQ(lenient->indexed()->entries, 0U);
  // The strict read uses the cache that the lenient read was given, and must still refuse: the
  // lenient result may not leak into it.
  EXPECT_EQ(new_color_space_shared(file.object(0), &cache, 0), nullptr);

  // Only hival is judged here, so the array without a lookup still passes with its 1. A name and a
  // negative number are unusable. Object 19 is a function dictionary and not an Indexed array,
  // which also gives false.
  EXPECT_FALSE(indexed_hival_unusable(file.object(0)));
  EXPECT_TRUE(indexed_hival_unusable(file.object(1)));
  EXPECT_TRUE(indexed_hival_unusable(file.object(2)));
  EXPECT_FALSE(indexed_hival_unusable(file.fixture(19)));
}

TEST(ColorSpaceRead, InitialColorsAndKinds) {
  SpaceFile file({"[/DeviceN [/A /B /C] /DeviceRGB 19 0 R]", "[/ICCBased 23 0 R]", "[/Pattern /DeviceCMYK]",
                  "[/Separation /A /DeviceGray]", "[/DeviceRGB]"});
  // Tint spaces start at full tint, 1 for each component. Four-component ICC and CMYK start at 0 0
  // 0 1, which is black, and a Pattern takes the initial colour of its base.
  const std::vector<std::vector<float>> expected = {{1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {1}, {0, 0, 0}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The cache is optional: null is passed here and reading still works.
    ColorSpaceHandle space = new_color_space_shared(file.object(i), nullptr, 0);
    ASSERT_NE(space, nullptr) << i;
    const ColorComponents c = space->initial_color();
    EXPECT_EQ(std::vector<float>(c.begin(), c.end()), expected[i]) << i;
  }
  // The device kind is narrower than the family: CalCMYK is read as the DeviceCMYK family above,
  // yet its kind is Other. An array holding just a device name counts as that device, while a
  // DeviceN does not take the kind of its alternate.
  EXPECT_EQ(device_kind_of_name("CalCMYK"), DeviceKind::Other);
  EXPECT_EQ(device_kind_of_name("RGB"), DeviceKind::Rgb);
  EXPECT_EQ(device_kind_of_object(file.object(4)), DeviceKind::Rgb);
  EXPECT_EQ(device_kind_of_object(file.object(0)), DeviceKind::Other);
}

TEST(ColorSpaceRead, ProfilesAreSharedThroughTheCache) {
  // The second array differs from the first by /extra but names the same stream, so the sharing
  // has to come from the profile stream and not from equal arrays. The third names another stream.
  SpaceFile file({"[/ICCBased 10 0 R]", "[/ICCBased 10 0 R /extra]", "[/ICCBased 20 0 R]"});
  InterpObjectCache cache;
  ColorSpaceHandle a = new_color_space_shared(file.object(0), &cache, 0);
  ColorSpaceHandle b = new_color_space_shared(file.object(1), &cache, 0);
  ColorSpaceHandle c = new_color_space_shared(file.object(2), &cache, 0);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(a->family, ColorFamily::IccBased);
  // The same stream by identity, and another stream with equal bytes by
  // content: one record.
  EXPECT_EQ(a->icc()->profile, b->icc()->profile);
  // Object 20 has its own identity, so this match can only come through the content key. Its
  // identity key is stored as well, which with that of object 10 and the one content key makes
  // three; the arrays themselves add none.
  EXPECT_EQ(a->icc()->profile, c->icc()->profile);
  // Two identity keys and one content key.
  EXPECT_EQ(cache.size(), 3U);
}

TEST(ColorSpaceRead, LoadIccProfile) {
  const std::string rgb = rgb_profile();
  // The component count passed in must agree with the profile's own: an RGB profile loads for 3
  // and is refused for 1 and 2.
  EXPECT_NE(load_icc_profile(span_of(rgb), 3), nullptr);
  EXPECT_EQ(load_icc_profile(span_of(rgb), 1), nullptr);
  EXPECT_EQ(load_icc_profile(span_of(rgb), 2), nullptr);
  // An ICC header alone takes 128 bytes, so 100 bytes end inside it. This and the empty span must
  // give null.
  EXPECT_EQ(load_icc_profile(span_of(rgb).first(100), 3), nullptr);
  EXPECT_EQ(load_icc_profile({}, 3), nullptr);
  // A data colour space that is no known signature (found by fuzzing: it
  // is no value of lcms2's enumeration either).
  std::string odd = rgb;
  odd.replace(16, 4, "\x96\x00\x59\x4b");
  EXPECT_EQ(load_icc_profile(span_of(odd), 3), nullptr);
  auto srgb = load_icc_profile(span_of(model_srgb(rgb)), 3);
  ASSERT_NE(srgb, nullptr);
  EXPECT_TRUE(srgb->is_srgb());
  auto lab = load_icc_profile(span_of(lab_profile()), 3);
  ASSERT_NE(lab, nullptr);
  EXPECT_TRUE(lab->is_lab());
  EXPECT_EQ(builtin_cmyk_profile().components(), 4U);
  // Pixel counts are checked here: lcms2 itself reports nothing.
  const std::uint8_t in[7] = {};
  std::uint8_t out[6];
  // The input must be whole pixels and the output must have room for exactly as many. Seven bytes
  // are no multiple of 4; four bytes are one pixel, for which 6 output bytes are too many and 3
  // are right.
  EXPECT_FALSE(icc_convert_bytes(builtin_cmyk_profile(), std::span(in, 7), out));
  EXPECT_FALSE(icc_convert_bytes(builtin_cmyk_profile(), std::span(in, 4), out));
  EXPECT_TRUE(icc_convert_bytes(builtin_cmyk_profile(), std::span(in, 4), std::span(out, 3)));
}

// A run of pixels converts each distinct colour once: every pixel still
// gets what converting it alone gives, past the number of colours held at
// once and in runs of one repeated colour.
TEST(ColorSpaceRead, IccRunsGiveEachPixelItsOwnColour) {
  const auto gray = load_icc_profile(span_of(gray_profile()), 1);
  const auto rgb = load_icc_profile(span_of(rgb_profile()), 3);
  ASSERT_NE(gray, nullptr);
  ASSERT_NE(rgb, nullptr);
  // The three profiles cover 4, 3 and 1 input components, and all give 3 output bytes for a pixel.
  for (const InterpIccProfile* profile : {&builtin_cmyk_profile(), rgb.get(), gray.get()}) {
    const std::size_t n = profile->components();
    const std::size_t pixels = 90000;
    std::vector<std::uint8_t> in(pixels * n);
    // A fixed seed, set again for each profile, gives the same noise in every run, so a failure
    // can be repeated.
    std::uint32_t seed = 7;
    for (std::size_t p = 0; p < pixels; ++p) {
      // Stripes of one colour, then noise with more colours than are held.
      if (p % 1000 < 300) {
        // The colour depends on the block of 1000 pixels and not on p itself, so the first 300
        // pixels of a block are equal. Block 2 gives 74, 85, 96 and 107 for four components;
        // larger values wrap at 256.
        for (std::size_t c = 0; c < n; ++c) in[p * n + c] = static_cast<std::uint8_t>(p / 1000 * 37 + c * 11);
        continue;
      }
      for (std::size_t c = 0; c < n; ++c) {
        seed = seed * 1103515245u + 12345u;
        // The middle bits are taken because the low bits of such a generator repeat after a short
        // period.
        in[p * n + c] = static_cast<std::uint8_t>(seed >> 16);
      }
    }
    std::vector<std::uint8_t> run(pixels * 3);
    ASSERT_TRUE(icc_convert_bytes(*profile, in, run));
    // Differences are counted and reported once per profile, which avoids up to 90000 separate
    // failure messages.
    std::size_t differing = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
      std::uint8_t alone[3];
      // A call with one pixel has no neighbours to share a conversion with, so it serves as the
      // reference for the run.
      ASSERT_TRUE(icc_convert_bytes(*profile, std::span(in).subspan(p * n, n), alone));
      if (std::memcmp(alone, run.data() + p * 3, 3) != 0) ++differing;
    }
    EXPECT_EQ(differing, 0U) << n << " components";
  }
}

struct ConvertCase {
  std::string space;
  std::vector<float> components;
  std::array<int, 4> rgba;  // bytes
  // Allowed distance in byte levels for each channel. 0 demands the exact byte; the cases that
  // need 1 or 2 go through an ICC profile, CMYK or an Indexed Lab.
  int tolerance = 0;
};

TEST(ColorConvert, SingleColors) {
  RunLimits limits;
  // Entry k of this table is gray k, so the resulting byte shows which index was used: 2.5 rounds
  // to 3, -4 is held at 0 and 300 at 255.
  std::string gray_ramp = "<";
  for (int k = 0; k < 256; ++k) gray_ramp += fmt::format("{:02X}", k);
  gray_ramp += ">";
  // Tint cases go through object 19, which is 1 - x: 0.3 gives 0.7, or 178.5 levels, rounded up to
  // 179, and 0.25 gives 191.25, rounded to 191. A /None colorant is still converted but comes out
  // with alpha 0. Index bytes over Lab are scaled to the component ranges first: 80 hex is 128 of
  // 255, so L* is about 50.2 and the gray is close to the 119 of L* 50.
  const std::vector<ConvertCase> cases = {
      {"/DeviceRGB", {0.5F, 0, 1}, {128, 0, 255, 255}},
      {"/DeviceGray", {0.2F}, {51, 51, 51, 255}},
      {"[/Separation /None /DeviceGray 19 0 R]", {0.3F}, {179, 179, 179, 0}},
      {"[/DeviceN [/None] /DeviceGray 19 0 R]", {0.3F}, {179, 179, 179, 0}},
      {"[/Separation /All /DeviceGray 19 0 R]", {1}, {0, 0, 0, 255}},
      {"[/Separation /All /DeviceGray 19 0 R]", {0}, {255, 255, 255, 255}},
      {"[/Separation /Spot /DeviceGray 19 0 R]", {0.25F}, {191, 191, 191, 255}},
      {"[/CalRGB << >>]", {1, 1, 1}, {255, 250, 255, 255}},
      {"[/CalRGB << >>]", {0, 0, 0}, {0, 0, 0, 255}},
      {"[/CalGray << /WhitePoint [1 1 1] >>]", {1}, {255, 255, 255, 255}},
      {"[/CalGray << /WhitePoint [1 1 1] >>]", {0}, {0, 0, 0, 255}},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", {50, 0, 0}, {119, 119, 119, 255}},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", {100, 0, 0}, {255, 255, 255, 255}},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", {0, 0, 0}, {0, 0, 0, 255}},
      // A short lookup: indices at or above the entries are black, even
      // over CMYK where zeros are white.
      {"[/Indexed /DeviceCMYK 3 <00000000>]", {2}, {0, 0, 0, 255}},
      {"[/Indexed /DeviceCMYK 3 <00000000>]", {0}, {255, 255, 255, 255}, 1},
      {"[/Indexed /DeviceGray 255 " + gray_ramp + "]", {2.5F}, {3, 3, 3, 255}},
      {"[/Indexed /DeviceGray 255 " + gray_ramp + "]", {-4}, {0, 0, 0, 255}},
      {"[/Indexed /DeviceGray 255 " + gray_ramp + "]", {300}, {255, 255, 255, 255}},
      {"[/Indexed [/Lab << /WhitePoint [0.9505 1 1.089] >>] 0 <808080>]", {0}, {119, 119, 119, 255}, 1},
      {"[/ICCBased 10 0 R]", {0.2F, 0.5F, 0.8F}, {51, 128, 204, 255}, 1},
      {"[/ICCBased 22 0 R]", {0}, {0, 0, 0, 255}, 1},
      {"[/ICCBased 21 0 R]", {50, 0, 0}, {119, 119, 119, 255}, 1},
      {"[/ICCBased 11 0 R]", {0.5F, 0, 1}, {128, 0, 255, 255}},
      {"/DeviceCMYK", {0, 0, 0, 0}, {255, 255, 255, 255}, 1},
      {"/DeviceCMYK", {0, 0, 0, 1}, {0, 0, 0, 255}, 2},
      {"[/Pattern /DeviceRGB]", {1, 0, 0}, {255, 0, 0, 255}},
  };
  std::vector<std::string> texts;
  for (const auto& c : cases) texts.push_back(c.space);
  SpaceFile file(texts);
  InterpObjectCache cache;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const ConvertCase& c = cases[i];
    ColorSpaceHandle space = new_color_space_shared(file.object(i), &cache, 0);
    ASSERT_NE(space, nullptr) << c.space;
    auto rgba = convert_color_components(limits, *space, c.components, 1);
    ASSERT_TRUE(rgba.has_value()) << c.space;
    for (int k = 0; k < 4; ++k) {
      // The float channel is turned into a byte level before the comparison, so tolerance counts
      // levels and not fractions.
      EXPECT_NEAR(std::lround((*rgba)[k] * 255), c.rgba[k], c.tolerance) << c.space << " channel " << k;
      // Every value is a multiple of 1/255.
      EXPECT_FLOAT_EQ((*rgba)[k] * 255, std::round((*rgba)[k] * 255)) << c.space;
    }
  }
}

TEST(ColorConvert, LabWhitePointWithAZero) {
  RunLimits limits;
  // A white point of 0 in X gives the same result as 1 1 1. The third space uses another white
  // point to show that this colour does react to it; without that, the equality below would prove
  // nothing.
  SpaceFile file({"[/Lab << /WhitePoint [0 1 1] >>]", "[/Lab << /WhitePoint [1 1 1] >>]",
                  "[/Lab << /WhitePoint [0.9505 1 1.089] >>]"});
  std::vector<Rgba> results;
  for (std::size_t i = 0; i < 3; ++i) {
    ColorSpaceHandle space = new_color_space_shared(file.object(i), nullptr, 0);
    ASSERT_NE(space, nullptr);
    auto rgba = convert_color_components(limits, *space, std::vector<float>{50, 20, -30}, 1);
    ASSERT_TRUE(rgba);
    results.push_back(*rgba);
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[1], results[2]);
}

TEST(ColorConvert, RunsTintsAndFallbacks) {
  RunLimits limits;
  SpaceFile file({"[/DeviceN [/A /B] /DeviceGray 19 0 R]", "[/DeviceN [/A /B] /DeviceRGB]",
                  "[/Separation /S /DeviceRGB 19 0 R]"});
  ColorSpaceHandle two = new_color_space_shared(file.object(0), nullptr, 0);
  ASSERT_NE(two, nullptr);
  // The tint function has one output: each colour keeps the gray of its
  // first component; 5 components make 2 colours and the fifth is dropped.
  const float five[5] = {0, 0.5F, 1, 0, 0.25F};
  // The sevens show which bytes were written. There is room for three pixels but only two colours,
  // so the last three must still be 7.
  std::uint8_t out[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  // The colours are (0, 0.5) and (1, 0). Only the first component reaches the gray, and 1 - x
  // turns 0 into 255 and 1 into 0.
  ASSERT_TRUE(convert_components_to_rgb8(limits, *two, five, out));
  EXPECT_EQ(std::vector<int>(out, out + 9), (std::vector<int>{255, 255, 255, 0, 0, 0, 7, 7, 7}));

  // No tint transform: the alternate's initial colour, and the colour flag
  // of the limits passed, not of any other.
  EXPECT_FALSE(limits.color_flag);
  ColorSpaceHandle untinted = new_color_space_shared(file.object(1), nullptr, 0);
  ASSERT_NE(untinted, nullptr);
  auto rgba = convert_color_components(limits, *untinted, std::vector<float>{0.5F, 0.5F}, 1);
  ASSERT_TRUE(rgba);
  // The alternate is DeviceRGB, whose initial colour is black; the tints of 0.5 have no influence.
  EXPECT_EQ(*rgba, (Rgba{0, 0, 0, 1}));
  EXPECT_TRUE(limits.color_flag);
  limits.color_flag = false;

  // A tint function with fewer outputs than the alternate takes: each
  // colour stays in its own place, missing outputs as 0.
  ColorSpaceHandle short_tint = new_color_space_shared(file.object(2), nullptr, 0);
  ASSERT_NE(short_tint, nullptr);
  const float tints[2] = {0, 1};
  std::uint8_t pair[6] = {};
  ASSERT_TRUE(convert_components_to_rgb8(limits, *short_tint, tints, pair));
  // The function gives one value where RGB takes three. Tint 0 becomes (1, 0, 0), which is red,
  // and tint 1 becomes (0, 0, 0). Were the outputs packed without gaps, the second colour would
  // slip into the green of the first.
  EXPECT_EQ(std::vector<int>(pair, pair + 6), (std::vector<int>{255, 0, 0, 0, 0, 0}));

  // Rows of bytes; CMYK through the built-in profile equals its single
  // colours.
  const std::uint8_t cmyk[8] = {0, 0, 0, 0, 255, 0, 0, 0};
  std::uint8_t rgb[6];
  ASSERT_TRUE(color_convert_row(cmyk, rgb));
  auto cyan =
      convert_color_components(limits, *new_device_cmyk(), std::vector<float>{1, 0, 0, 0}, 1);
  ASSERT_TRUE(cyan);
  // Bytes 3 to 5 are the second pixel, whose CMYK bytes 255 0 0 0 are the same cyan as the floats
  // 1 0 0 0.
  EXPECT_EQ(rgb[3], to_byte((*cyan)[0]));
  EXPECT_EQ(rgb[5], to_byte((*cyan)[2]));
  std::uint8_t gray[2];
  ASSERT_TRUE(color_convert_row_to_gray(limits, *new_device_cmyk(), cmyk, gray));
  EXPECT_GE(gray[0], 254);
  EXPECT_FALSE(convert_bytes_to_rgb8(*two, cmyk, rgb));

  // Rows of a Lab-data profile: bytes by the default ranges, so (119, 128,
  // 128) is L* 46.7 with a* = b* = 0: a gray.
  SpaceFile lab({"[/ICCBased 21 0 R]", "[/Indexed /DeviceGray 2 <0080FF>]"});
  ColorSpaceHandle lab_space = new_color_space_shared(lab.object(0), nullptr, 0);
  ASSERT_NE(lab_space, nullptr);
  const std::uint8_t lab_row[3] = {119, 128, 128};
  std::uint8_t lab_rgb[3] = {};
  ASSERT_TRUE(color_convert_row(limits, *lab_space, lab_row, lab_rgb));
  EXPECT_NEAR(lab_rgb[0], lab_rgb[2], 2);
  // L* 46.7 lies a little below the L* 50 that gives 119 in the table above, so about 110 is
  // expected.
  EXPECT_NEAR(lab_rgb[0], 110, 4);
  // Indexed rows take the bytes as indices.
  ColorSpaceHandle ramp = new_color_space_shared(lab.object(1), nullptr, 0);
  ASSERT_NE(ramp, nullptr);
  const std::uint8_t indices[3] = {0, 1, 2};
  std::uint8_t ramp_rgb[9] = {};
  ASSERT_TRUE(color_convert_row(limits, *ramp, indices, ramp_rgb));
  // Bytes 0, 3 and 6 are the red channels of the three pixels. The bytes 0, 1 and 2 pick 00, 80
  // and FF hex from the lookup; scaled as samples they would all be nearly 0.
  EXPECT_EQ(std::vector<int>({ramp_rgb[0], ramp_rgb[3], ramp_rgb[6]}), (std::vector<int>{0, 128, 255}));

  InterpColor none_space;
  // A colour without a space is opaque black and not an error.
  EXPECT_EQ(color_to_rgba(limits, none_space), (Rgba{0, 0, 0, 1}));
  // NaN needs its own answer, since converting it to an integer is undefined in C++. Values above
  // 1 are held at 255, and 0.5 is 127.5 levels, rounded up to 128.
  EXPECT_EQ(to_byte(std::nanf("")), 0);
  EXPECT_EQ(to_byte(2), 255);
  EXPECT_EQ(to_byte(0.5F), 128);
}

TEST(ColorConvert, ColorToCmyk) {
  RunLimits limits;
  InterpColor white{new_device_rgb(), {}, 1};
  for (int k = 0; k < 3; ++k) white.components.push_back(1);
  auto w = color_to_cmyk(limits, white);
  ASSERT_TRUE(w);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((*w)[k], 0, 0.01) << k;
  // Black ink must be exactly 0 for white, and below exactly 1 for black; only the other three
  // inks have a tolerance.
  EXPECT_EQ((*w)[3], 0);

  InterpColor black{new_device_gray(), {}, 1};
  black.components.push_back(0);
  auto b = color_to_cmyk(limits, black);
  ASSERT_TRUE(b);
  EXPECT_EQ((*b)[3], 1);

  // The CMYK found converts back to the colour within half a level.
  InterpColor teal{new_device_rgb(), {}, 1};
  for (float v : {0.1F, 0.6F, 0.55F}) teal.components.push_back(v);
  auto t = color_to_cmyk(limits, teal);
  ASSERT_TRUE(t);
  auto back = convert_color_components(limits, *new_device_cmyk(),
                                       std::vector<float>(t->begin(), t->end()), 1);
  ASSERT_TRUE(back);
  // Conversion gives whole byte levels, while 0.1 is 25.5 levels, so the way back cannot match
  // exactly. The check allows 2.5 levels.
  EXPECT_NEAR((*back)[0], 0.1F, 2.5 / 255);
  EXPECT_NEAR((*back)[1], 0.6F, 2.5 / 255);
  EXPECT_NEAR((*back)[2], 0.55F, 2.5 / 255);
  // A memo answers the colour it holds as the search does, and a colour it
  // does not hold by the search.
  CmykInverseMemo memo;
  // The order matters: the first call fills the memo, the second can be answered from it, and the
  // third searches without one. All must equal t exactly.
  EXPECT_EQ(color_to_cmyk(limits, teal, &memo), t);
  EXPECT_TRUE(memo.filled);
  EXPECT_EQ(color_to_cmyk(limits, teal, &memo), t);
  EXPECT_EQ(color_to_cmyk(limits, teal), t);
  // White is asked while the memo has last served teal, so a memo that did not compare colours
  // would return teal here. Teal is then asked again after white.
  EXPECT_EQ(color_to_cmyk(limits, white, &memo), w);
  EXPECT_EQ(color_to_cmyk(limits, teal, &memo), t);

  InterpColor bad{new_device_rgb(), {}, 1};
  bad.components.push_back(std::nanf(""));
  // A single NaN, where RGB takes three components, gives no CMYK at all instead of some nearest
  // colour.
  EXPECT_FALSE(color_to_cmyk(limits, bad));
}

// Pages whose content sets colours, traced: the space and components each
// operator leaves.
struct PageTrace {
  std::vector<std::string> lines;
  std::vector<InterpWarning> warnings;
  // Kept so that a test can count the cached objects after the page has run; null if the document
  // had no page.
  std::shared_ptr<InterpSharedCaches> caches;
};

// Builds a one-page PDF around the given ColorSpace entries and content, runs it and returns what
// was traced. The fixtures keep their numbers, so an entry can name 10 0 R here just as in
// SpaceFile.
PageTrace trace_page(const std::string& color_spaces, const std::string& content) {
  syntax::testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /ColorSpace << " + color_spaces +
               " >> >> /Contents 4 0 R >>");
  b.add(4, stream_body("", content));
  for (const auto& [number, body] : fixture_objects()) b.add(number, body);
  const syntax::SyntaxDocument doc = syntax::testing::open_text(b.finish_table());
  PageTrace out;
  // With no page the trace is empty and caches stays null, so tests that expect a line or the
  // caches fail instead of crashing.
  if (doc.pages.empty()) return out;
  InterpSettings settings = default_settings();
  settings.warning_sink =
      std::make_shared<const WarningSink>([&out](InterpWarning w) { out.warnings.push_back(w); });
  out.caches = create_shared_caches();
  auto context = page_context(doc.pages[0], doc.xref, settings, out.caches);
  // The tracer has to be set before the content runs, or the lines of the first operators would be
  // lost.
  context->tracer = [&out](const std::string& line) { out.lines.push_back(line); };
  NullDevice device;
  run_page_content(*context, doc.pages[0], device);
  return out;
}

bool has_line(const PageTrace& t, const std::string& line) {
  // The whole line must match, including how numbers are printed; where it stands in the trace
  // does not matter.
  return std::find(t.lines.begin(), t.lines.end(), line) != t.lines.end();
}

TEST(ColorLoop, DefaultSpacesAndOperands) {
  struct Case {
    std::string spaces;
    std::string content;
    std::vector<std::string> lines;
    // Compared both ways: a page that should not raise ColorFallback fails if it does.
    bool colour_warning;
  };
  // A Default space replaces the device space for rg as well as for a CS that names it. It is
  // passed over if it does not fit: CalGray has 1 component where RGB needs 3, and Lab has 3 where
  // gray needs 1. A short lookup warns but is still used: hival 3 over RGB needs 12 bytes and gets
  // 3. With hival 0 those 3 bytes are complete and there is no warning.
  const std::vector<Case> cases = {
      {"/DefaultRGB [/CalRGB << >>]", "1 0 0 rg /DeviceRGB CS",
       {"rg fill CalRGB 1 0 0", "CS stroke CalRGB 0 0 0"}, false},
      // Wrong component counts and families are ignored.
      {"/DefaultRGB [/CalGray << >>] /DefaultGray [/Lab << >>] /DefaultCMYK [/Indexed /DeviceCMYK 0 <00000000>]",
       "1 0 0 rg 0.5 g 0 0 0 1 k", {"rg fill DeviceRGB 1 0 0", "g fill DeviceGray 0.5", "k fill DeviceCMYK 0 0 0 1"},
       false},
      {"/DefaultGray [/ICCBased 22 0 R]", "0.5 G", {"G stroke ICCBased 0.5"}, false},
      // A resource entry that is a device name is replaced by its Default.
      {"/DefaultGray [/CalGray << >>] /Cs1 /DeviceGray", "/Cs1 cs", {"cs fill CalGray 0"}, false},
      {"/Cs1 [/ICCBased 10 0 R]", "/Cs1 cs 0.1 0.2 0.3 sc", {"cs fill ICCBased 0 0 0", "sc fill ICCBased 0.1 0.2 0.3"},
       false},
      {"", "/Nope cs", {"cs fill DeviceGray 0"}, true},
      {"/Ix [/Indexed /DeviceRGB 1]", "/Ix cs", {"cs fill DeviceGray 0"}, true},
      {"/Ix [/Indexed /DeviceRGB 3 <FF0000>]", "/Ix cs", {"cs fill Indexed 0"}, true},
      {"/Ix [/Indexed /DeviceRGB 0 <FF0000>]", "/Ix cs", {"cs fill Indexed 0"}, false},
      {"/P [/Pattern /DeviceCMYK]", "/P cs", {"cs fill Pattern 0 0 0 1"}, false},
  };
  for (const auto& c : cases) {
    const PageTrace t = trace_page(c.spaces, c.content);
    for (const auto& line : c.lines) EXPECT_TRUE(has_line(t, line)) << c.content << " | " << line;
    const bool warned = std::find(t.warnings.begin(), t.warnings.end(), InterpWarning::ColorFallback) != t.warnings.end();
    EXPECT_EQ(warned, c.colour_warning) << c.content;
  }
}

TEST(ColorLoop, ResourceSpacesAreBuiltOnce) {
  // Two names with byte-identical entries share one entry; a failing entry
  // is remembered as empty.
  const PageTrace t = trace_page("/A [/CalRGB << >>] /B [/CalRGB << >>] /Bad [/Foo]",
                                 "/A cs /B cs /Bad cs /Bad cs");
  ASSERT_TRUE(t.caches);
  // One entry serves both /A and /B, and the other records that /Bad failed.
  EXPECT_EQ(t.caches->objects->size(), 2U);
  EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "cs fill CalRGB 0 0 0"), 2);
  // Each of the two uses of /Bad falls back to DeviceGray, so the remembered failure acts like the
  // first one.
  EXPECT_EQ(std::count(t.lines.begin(), t.lines.end(), "cs fill DeviceGray 0"), 2);
}

}  // namespace
}  // namespace tovrin::interpret
