/*
 * Tests how values are printed, how scales are validated and how measure dictionaries are written.
 * Small helpers build units and chains, and the tables then vary one thing per row. Most rows
 * compare exact text, so rounding, separators and label placement are all fixed by them.
 * Dictionaries are compared in serialised form, which also makes an extra or missing key fail the
 * test.
 */
#include "measure/number_format.hpp"
#include "pdf/object_writer.hpp"
#include "../../annot/tests/annot_fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta::measure;
namespace pdf = varnosta::pdf;
using annot_test::canonical;

// Gives the serialised form of an object, to be compared with a canonical string.
std::string written(const pdf::CosObject& o) {
  pdf::ByteBuffer out;
  pdf::write_object(o, out);
  return std::string(out.begin(), out.end());
}

// Sets just the four fields a unit needs. Separators, prefix, suffix, keep_form and label_first
// stay at their defaults, so a test that depends on one of them sets it itself.
NumberFormat unit(std::string label, double factor, NumberFormatStyle style, std::uint64_t d) {
  NumberFormat f;
  f.unit = std::move(label);
  f.factor = factor;
  f.style = style;
  f.precision = d;
  return f;
}

// Feet then inches in sixteenths, both with a space on each side of the
// label.
std::vector<NumberFormat> feet_and_inches() {
  NumberFormat ft = unit("ft", 1, NumberFormatStyle::Decimal, 1);
  // The factor 12 is the number of inches in one foot, the unit before it; 16 is the largest
  // denominator the fraction can show.
  NumberFormat in = unit("in", 12, NumberFormatStyle::Fraction, 16);
  ft.prefix = ft.suffix = in.prefix = in.suffix = " ";
  return {ft, in};
}

MeasurementScale chain_scale(std::vector<NumberFormat> chain) {
  MeasurementScale s;
  // The same chain serves x, distance and area, in that order; there is no y chain, and y_to_x is
  // 1. The scale's own units and factors are left alone, which is enough for printing because a
  // chain brings its own labels.
  s.formats = MeasurementFormats{chain, chain, chain, std::nullopt, 1};
  return s;
}

TEST(FormatMeasuredValue, SingleUnitAndChains) {
  MeasurementScale plain;
  plain.distance_unit = "ft";
  plain.area_unit = "sq ft";
  plain.precision = 2;

  NumberFormat inch = unit("in", 1, NumberFormatStyle::Fraction, 16);
  // A space in front of the label only, so "3 3/8 in" needs no trimming at the end.
  inch.prefix = " ";
  NumberFormat inch_kept = inch;
  inch_kept.keep_form = true;
  NumberFormat dec = unit("m", 1, NumberFormatStyle::Decimal, 100);
  dec.decimal = ".";
  NumberFormat dec_kept = dec;
  dec_kept.keep_form = true;
  NumberFormat grouped = unit("m", 1, NumberFormatStyle::Decimal, 10);
  // Point and comma swap their usual roles here, which shows that both come from the format and
  // not from the code.
  grouped.thousands = ".";
  grouped.decimal = ",";
  NumberFormat rounded = unit("px", 1, NumberFormatStyle::Round, 1);
  rounded.thousands = ",";
  NumberFormat truncated = unit("px", 1, NumberFormatStyle::Truncate, 1);
  NumberFormat first = unit("mm", 1, NumberFormatStyle::Decimal, 1);
  first.label_first = true;
  // The prefix and suffix stay around the unit even when the label comes before the number, hence
  // "<mm>7".
  first.prefix = "<";
  first.suffix = ">";

  struct Case {
    double value;
    MeasurementKind kind;
    MeasurementScale scale;
    std::string text;
  };
  const MeasurementKind d = MeasurementKind::Distance;
  // Two rows worked through: 5.2499 leaves 0.2499 * 12 = 2.9988 in, or 47.98 sixteenths, which
  // rounds to 48 and prints as 3 in. 3.375 is 54 sixteenths, so 3 and 6/16, reduced to 3/8 unless
  // the form is kept. 0.01 is 0.16 of a sixteenth and rounds to nothing, but the whole part "0"
  // must still appear.
  const Case cases[] = {
      {12.346, d, plain, "12.35 ft"},
      {2.675, d, plain, "2.67 ft"},  // the double lies below the written tie
      {0.125, d, plain, "0.12 ft"},    // an exact tie rounds to even
      {200, MeasurementKind::Area, plain, "200.00 sq ft"},
      {5.2499, d, chain_scale(feet_and_inches()), "5 ft 3 in"},
      {5.999, d, chain_scale(feet_and_inches()), "6 ft 0 in"},  // the carry
      {3.375, d, chain_scale({inch}), "3 3/8 in"},
      {3.375, d, chain_scale({inch_kept}), "3 6/16 in"},
      {0.5, d, chain_scale({inch}), "1/2 in"},
      {0.01, d, chain_scale({inch}), "0 in"},
      {2.5, d, chain_scale({dec}), "2.5m"},
      {2.5, d, chain_scale({dec_kept}), "2.50m"},
      {3, d, chain_scale({dec}), "3m"},
      {1234.5, d, chain_scale({grouped}), "1.234,5m"},
      {1234567.4, d, chain_scale({rounded}), "1,234,567px"},
      {2.9999999, d, chain_scale({truncated}), "3px"},  // within the 1e-6 allowance
      {2.99, d, chain_scale({truncated}), "2px"},
      {-4, d, chain_scale({rounded}), "4px"},  // measured values are never negative
      {7, d, chain_scale({first}), "<mm>7"},
  };
  for (const Case& c : cases) {
    // The value and the expected text are added because the rows have no name to identify a
    // failure by.
    EXPECT_EQ(format_measured_value(c.value, c.kind, c.scale), c.text) << c.value << " " << c.text;
  }
}

TEST(FormatMeasuredValue, AreaTakesTheAreaChain) {
  NumberFormat metres = unit("m", 1, NumberFormatStyle::Decimal, 10);
  metres.decimal = ".";
  MeasurementScale s = chain_scale({metres});
  // Replaces only the area chain and gives it another unit and style, so a mix-up between the two
  // chains would change both the number and the label.
  s.formats->area = {unit("m2", 1, NumberFormatStyle::Round, 1)};
  EXPECT_EQ(format_measured_value(2.5, MeasurementKind::Area, s), "3m2");  // halves away from zero
  // A perimeter takes the distance chain: 2.5 is 25 tenths, printed with its decimal.
  EXPECT_EQ(format_measured_value(2.5, MeasurementKind::Perimeter, s), "2.5m");
}

TEST(GroupThousands, InsertsBeforeEachGroupOfThree) {
  EXPECT_EQ(group_thousands("1234567", ","), "1,234,567");
  // With exactly three digits there must be no separator in front.
  EXPECT_EQ(group_thousands("123", ","), "123");
  // The separator is a two-byte no-break space, which has to be inserted whole. The literal is
  // split because a hex escape takes in all hex digits that follow it, and "234" would become part
  // of it.
  EXPECT_EQ(group_thousands("1234", "\xC2\xA0"), "1\xC2\xA0" "234");
  EXPECT_EQ(group_thousands("1234567", ""), "1234567");
}

TEST(ValidateMeasurementScale, RefusesWithTheFirstFailure) {
  const std::string factor = "scale factors must be finite and between 1e-12 and 1e12";
  const std::string label = "unit labels must be 1 to 24 printable characters";
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing. Each one changes a
    // default scale, which the first row shows to be valid.
    void (*change)(MeasurementScale&);
    std::string text;  // empty: accepted
  };
  const Case cases[] = {
      {"defaults", [](MeasurementScale&) {}, ""},
      {"x factor 0", [](MeasurementScale& s) { s.x_factor = 0; }, factor},
      {"area factor nan", [](MeasurementScale& s) { s.area_factor = std::nan(""); }, factor},
      {"factor 1e12", [](MeasurementScale& s) { s.distance_factor = 1e12; }, ""},
      {"factor above 1e12", [](MeasurementScale& s) { s.distance_factor = 1.0000001e12; }, factor},
      {"precision 7", [](MeasurementScale& s) { s.precision = 7; },
       "precision must be between 0 and 6 decimal places"},
      {"24 characters", [](MeasurementScale& s) { s.distance_unit = std::string(24, 'u'); }, ""},
      {"24 two-byte characters", [](MeasurementScale& s) {
         s.distance_unit.clear();
         // Each character takes two bytes, 48 in total, so this passes only if the limit counts
         // characters.
         for (int i = 0; i < 24; ++i) s.distance_unit += "\xC3\xA9";
       }, ""},
      {"25 characters", [](MeasurementScale& s) { s.distance_unit = std::string(25, 'u'); }, label},
      {"spaces only", [](MeasurementScale& s) { s.area_unit = "   "; }, label},
      {"a tab", [](MeasurementScale& s) { s.area_unit = "sq\tft"; }, label},
      {"a C1 control", [](MeasurementScale& s) { s.area_unit = "sq\xC2\x85" "ft"; }, label},
      {"ratio of 256 bytes", [](MeasurementScale& s) { s.ratio = std::string(256, 'r'); }, ""},
      {"ratio of 257 bytes", [](MeasurementScale& s) { s.ratio = std::string(257, 'r'); }, "invalid scale ratio"},
      {"ratio with a line feed", [](MeasurementScale& s) { s.ratio = "1 in\n= 10 ft"; }, "invalid scale ratio"},
      {"chain of 9 units", [](MeasurementScale& s) {
         // Only the x chain is too long; the other two are valid, so the refusal must come from
         // the unit count of the first.
         s.formats = MeasurementFormats{std::vector<NumberFormat>(9, unit("u", 1, NumberFormatStyle::Round, 1)),
                                        {unit("u", 1, NumberFormatStyle::Round, 1)},
                                        {unit("u", 1, NumberFormatStyle::Round, 1)}, std::nullopt, 1};
       }, "number formats have 1 to 8 units"},
      {"empty area chain", [](MeasurementScale& s) {
         // The third list is the area chain. An empty one is refused with the same text as one
         // that is too long.
         s.formats = MeasurementFormats{{unit("u", 1, NumberFormatStyle::Round, 1)},
                                        {unit("u", 1, NumberFormatStyle::Round, 1)}, {}, std::nullopt, 1};
       }, "number formats have 1 to 8 units"},
      {"only the last precision counts", [](MeasurementScale& s) {
         // A decimal precision of 7 is not a power of ten, yet it is accepted on a unit that is
         // not last; the next case puts the same unit last and is refused.
         std::vector<NumberFormat> chain = {unit("ft", 1, NumberFormatStyle::Decimal, 7),
                                            unit("in", 12, NumberFormatStyle::Fraction, 16)};
         s.formats = MeasurementFormats{chain, chain, chain, std::nullopt, 1};
       }, ""},
      {"last decimal precision 7", [](MeasurementScale& s) {
         std::vector<NumberFormat> chain = {unit("ft", 1, NumberFormatStyle::Decimal, 7)};
         s.formats = MeasurementFormats{chain, chain, chain, std::nullopt, 1};
       }, "unsupported measurement precision"},
      {"fraction 65537", [](MeasurementScale& s) {
         // One more than the largest denominator allowed, 65536.
         std::vector<NumberFormat> chain = {unit("in", 1, NumberFormatStyle::Fraction, 65537)};
         s.formats = MeasurementFormats{chain, chain, chain, std::nullopt, 1};
       }, "unsupported measurement precision"},
      {"round with D 10", [](MeasurementScale& s) {
         // Rounding to whole units has no steps, so any precision other than 1 is refused, even
         // one that would suit a decimal.
         std::vector<NumberFormat> chain = {unit("in", 1, NumberFormatStyle::Round, 10)};
         s.formats = MeasurementFormats{chain, chain, chain, std::nullopt, 1};
       }, "unsupported measurement precision"},
      {"separator of 25", [](MeasurementScale& s) {
         NumberFormat f = unit("in", 1, NumberFormatStyle::Round, 1);
         // Spaces count as printable, so it is the length alone that fails.
         f.suffix = std::string(25, ' ');
         s.formats = MeasurementFormats{{f}, {f}, {f}, std::nullopt, 1};
       }, "number format separators must be at most 24 printable characters"},
      {"empty unit in a chain", [](MeasurementScale& s) {
         NumberFormat f = unit("", 1, NumberFormatStyle::Round, 1);
         s.formats = MeasurementFormats{{f}, {f}, {f}, std::nullopt, 1};
       }, label},
      {"y over CYX out of range", [](MeasurementScale& s) {
         NumberFormat f = unit("in", 1, NumberFormatStyle::Round, 1);
         // 1e-12 is still allowed as a factor, but divided by the y_to_x of 10 it gives 1e-13,
         // below the limit. Both numbers are valid by themselves, so only the check of the
         // quotient can refuse this scale.
         s.y_factor = 1e-12;
         s.formats = MeasurementFormats{{f}, {f}, {f}, std::vector<NumberFormat>{f}, 10};
       }, factor},
  };
  for (const Case& c : cases) {
    MeasurementScale s;
    c.change(s);
    const auto result = validate_measurement_scale(s);
    if (c.text.empty()) {
      EXPECT_TRUE(result) << c.what << ": " << result.error().text();
    } else {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error().text(), c.text) << c.what;
      // The builder has to refuse whatever the validator refuses, otherwise an invalid scale could
      // reach a document.
      EXPECT_FALSE(build_measure_dictionary(s)) << c.what;
    }
  }
}

TEST(BuildMeasureDictionary, SingleUnitForm) {
  MeasurementScale s;
  s.distance_unit = "ft";
  s.area_unit = "sq ft";
  s.ratio = "1 in = 10 ft";
  // With equal factors the expected dictionary has neither Y nor CYX.
  s.x_factor = s.y_factor = 0.5;
  s.distance_factor = 10;
  s.area_factor = 100;
  // Three places are written as D 1000, the number of steps in one unit.
  s.precision = 3;
  auto dict = build_measure_dictionary(s);
  ASSERT_TRUE(dict);
  EXPECT_EQ(written(pdf::CosObject::dictionary(*dict)),
            canonical("<</Type/Measure/Subtype/RL/R(1 in = 10 ft)"
            "/X[<</Type/NumberFormat/U(ft)/C 0.5/F/D/D 1000/FD true/SS()>>]"
            "/D[<</Type/NumberFormat/U(ft)/C 10/F/D/D 1000/FD true/SS()>>]"
            "/A[<</Type/NumberFormat/U(sq ft)/C 100/F/D/D 1000/FD true/SS()>>]>>"));

  // Without decimals the style changes to R and the D entry disappears.
  s.precision = 0;
  // Now the y factor differs from x, so Y appears with its own factor and CYX is 1.
  s.y_factor = 0.25;
  dict = build_measure_dictionary(s);
  ASSERT_TRUE(dict);
  EXPECT_EQ(written(*dict->get("Y")), canonical("[<</Type/NumberFormat/U(ft)/C 0.25/F/R/FD true/SS()>>]"));
  EXPECT_EQ(written(*dict->get("CYX")), canonical("1"));
  EXPECT_EQ(written(*dict->get("X")), canonical("[<</Type/NumberFormat/U(ft)/C 0.5/F/R/FD true/SS()>>]"));
}

TEST(BuildMeasureDictionary, ChainForm) {
  MeasurementScale s = chain_scale(feet_and_inches());
  s.distance_unit = "ft";
  s.area_unit = "sq ft";
  // Takes the place of the factor 1 in the chain's first unit, so feet are written with C 2 while
  // inches keep their 12.
  s.x_factor = 2;
  s.y_factor = 2;
  auto dict = build_measure_dictionary(s);
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get("Y"), nullptr);
  EXPECT_EQ(dict->get("CYX"), nullptr);
  EXPECT_EQ(written(*dict->get("X")),
            canonical("[<</Type/NumberFormat/U(ft)/C 2/F/D/D 1/FD false/RT()/RD()/PS( )/SS( )/O/S>>"
            "<</Type/NumberFormat/U(in)/C 12/F/F/D 16/FD false/RT()/RD()/PS( )/SS( )/O/S>>]"));
  // Reads the unit and factor of the first entry only, the two values the scale can override.
  const auto first = [](const pdf::CosDictionary& d, const char* key) {
    const pdf::CosDictionary& f = *(*d.get(key)->as_array())[0].as_dictionary();
    return written(*f.get("U")) + " " + written(*f.get("C"));
  };
  // The chain says "ft", but for areas the scale's area unit replaces it in the first entry.
  EXPECT_EQ(first(*dict, "A"), "(sq ft) 1");

  // Unequal factors without a y chain repeat the x chain.
  s.y_factor = 4;
  dict = build_measure_dictionary(s);
  ASSERT_TRUE(dict);
  EXPECT_EQ(first(*dict, "Y"), "(ft) 4");
  // The inches entry must be repeated as well, not just the first unit with its new factor.
  EXPECT_EQ(dict->get("Y")->as_array()->size(), 2u);
  EXPECT_EQ(written(*dict->get("CYX")), canonical("1"));

  // A y chain keeps its own unit and takes y_factor / CYX.
  std::vector<NumberFormat> y = {unit("yd", 9, NumberFormatStyle::Round, 1)};
  // The chain's own factor of 9 should not appear in the output: C is 4 / 2 = 2. The unit "yd"
  // does stay, unlike in the x chain.
  s.formats->y = y;
  s.formats->y_to_x = 2;
  dict = build_measure_dictionary(s);
  ASSERT_TRUE(dict);
  EXPECT_EQ(written(*dict->get("Y")),
            canonical("[<</Type/NumberFormat/U(yd)/C 2/F/R/FD false/RT()/RD()/PS()/SS()/O/S>>]"));
  EXPECT_EQ(written(*dict->get("CYX")), canonical("2"));
}

}  // namespace
