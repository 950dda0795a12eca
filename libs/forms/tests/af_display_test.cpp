#include "forms/af_date.hpp"
#include "forms/displayed_value.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace forms = varnosta::forms;
using forms::AfDateTime;

std::string shown(const forms::AfFormat& format, std::string_view value) {
  forms::FieldScripts scripts;
  scripts.format = format;
  return forms::displayed_value(scripts, value);
}

TEST(AfDate, WritesPictures) {
  const AfDateTime t{2024, 3, 5, 14, 7, 9};
  const std::pair<const char*, const char*> cases[] = {
      {"mm/dd/yyyy", "03/05/2024"},
      {"m/d/yy h:MM tt", "3/5/24 2:07 pm"},
      {"dddd, mmmm d, yyyy", "Tuesday, March 5, 2024"},
      {"d-mmm-yy", "5-Mar-24"},
      {"HH:MM:ss", "14:07:09"},
      {"ddd hhh t", "Tue 2 p"},
      {"yyyyy", "2024"},
      {"x#x", "x#x"},
  };
  for (const auto& [picture, text] : cases) EXPECT_EQ(forms::format_af_date(t, picture), text) << picture;
  EXPECT_EQ(forms::format_af_date(AfDateTime{2024, 1, 1, 0, 5, 0}, "h:MM tt"), "12:05 am");
  EXPECT_EQ(forms::format_af_date(AfDateTime{2024, 1, 1, 12, 5, 0}, "hh:MM t"), "12:05 p");
  EXPECT_EQ(forms::af_weekday(2000, 1, 1), 6);   // a Saturday
  EXPECT_EQ(forms::af_weekday(2024, 2, 29), 4);  // a Thursday
}

TEST(AfDate, ReadsPictures) {
  struct Case {
    const char* text;
    const char* picture;
    std::optional<AfDateTime> expected;
  };
  const Case cases[] = {
      {"3/5/24", "m/d/yy", AfDateTime{2024, 3, 5}},
      {"3/5/99", "m/d/yy", AfDateTime{1999, 3, 5}},
      {"March 5, 2024", "mmmm d, yyyy", AfDateTime{2024, 3, 5}},
      {"Mar. 5 2024", "mmmm d, yyyy", AfDateTime{2024, 3, 5}},
      {"march 5 2024", "mmmm d, yyyy", AfDateTime{2024, 3, 5}},
      {"Tuesday, March 5, 2024", "dddd, mmmm d, yyyy", AfDateTime{2024, 3, 5}},
      {"20240305", "yyyymmdd", AfDateTime{2024, 3, 5}},
      {"2:30 pm", "h:MM tt", AfDateTime{2000, 1, 1, 14, 30, 0}},
      {"12:15 am", "h:MM tt", AfDateTime{2000, 1, 1, 0, 15, 0}},
      {"7p", "h tt", AfDateTime{2000, 1, 1, 19, 0, 0}},
      {"2/30/2024", "m/d/yyyy", std::nullopt},
      {"2/29/2024", "m/d/yyyy", AfDateTime{2024, 2, 29}},
      {"2/29/2023", "m/d/yyyy", std::nullopt},
      {"13/1/2024", "m/d/yyyy", std::nullopt},
      {"3/5/2024 extra 9", "m/d/yyyy", std::nullopt},
      {"25:00", "HH:MM", std::nullopt},
      {"10:15", "HH:MM", AfDateTime{2000, 1, 1, 10, 15, 0}},
      {"", "m/d/yyyy", std::nullopt},
      {"99999999999/1/2024", "m/d/yyyy", std::nullopt},
      {"JANUARY 5 2024", "mmm d yyyy", AfDateTime{2024, 1, 5}},
      {"5-Mar-24", "d-mmm-yy", AfDateTime{2024, 3, 5}},
      {"2024-03-05", "yyyy-mm-dd", AfDateTime{2024, 3, 5}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(forms::parse_af_date(c.text, c.picture), c.expected) << c.text << " / " << c.picture;
  }
}

TEST(AfDate, FoldsCase) {
  EXPECT_EQ(forms::fold_case_char(U'I'), "i");
  EXPECT_EQ(forms::fold_case_char(U'\u0130'), "i");
  EXPECT_EQ(forms::fold_case_char(U'\u0131'), "i");
  EXPECT_EQ(forms::fold_case_char(U'\u03C2'), "\u03C3");
  EXPECT_EQ(forms::fold_case_char(U'\u00C9'), "\u00E9");
}

TEST(DisplayedValue, Numbers) {
  const forms::AfNumberFormat dollars{2, 0, 0, "$", true};
  EXPECT_EQ(shown(dollars, "1234.5"), "$1,234.50");
  EXPECT_EQ(shown(dollars, "-1234.5"), "-$1,234.50");
  EXPECT_EQ(shown(forms::AfNumberFormat{2, 0, 2, "$", true}, "-1234.5"), "($1,234.50)");
  EXPECT_EQ(shown(forms::AfNumberFormat{2, 0, 0, " EUR", false}, "3"), "3.00 EUR");
  EXPECT_EQ(shown(forms::AfNumberFormat{2, 2, 0, "", true}, "1234567.891"), "1.234.567,89");
  EXPECT_EQ(shown(forms::AfNumberFormat{2, 4, 0, "", true}, "1234567.891"), "1'234'567.89");
  EXPECT_EQ(shown(forms::AfNumberFormat{0, 0, 0, "", true}, "2.5"), "3");
  EXPECT_EQ(shown(forms::AfNumberFormat{0, 0, 0, "", true}, "999.5"), "1,000");
  EXPECT_EQ(shown(forms::AfNumberFormat{2, 0, 0, "", true}, "abc"), "abc");
  EXPECT_EQ(shown(forms::AfNumberFormat{2, 0, 0, "", true}, ""), "");
  EXPECT_EQ(shown(forms::AfPercentFormat{1, 0}, "0.1234"), "12.3%");
  EXPECT_EQ(shown(forms::AfPercentFormat{1, 0}, "-0.5"), "-50.0%");
  EXPECT_EQ(forms::format_af_number(1e300, 2, 0).substr(0, 4), "1,00");
}

TEST(DisplayedValue, Masks) {
  EXPECT_EQ(shown(forms::AfSpecialFormat{1}, "123456789"), "12345-6789");
  EXPECT_EQ(shown(forms::AfSpecialFormat{1}, "12345 6789"), "12345-6789");
  EXPECT_EQ(shown(forms::AfSpecialFormat{1}, "1234"), "1234");
  EXPECT_EQ(shown(forms::AfSpecialFormat{1}, "1234567890"), "1234567890");
  EXPECT_EQ(shown(forms::AfSpecialFormat{2}, "5551234567"), "(555) 123-4567");
  EXPECT_EQ(shown(forms::AfSpecialFormat{9}, "123456789"), "123-45-6789");
  EXPECT_EQ(shown(forms::AfSpecialMask{"AA-99"}, "ab12"), "ab-12");
  EXPECT_EQ(shown(forms::AfSpecialMask{"AA-99"}, "a112"), "a112");
  EXPECT_EQ(forms::apply_special_mask("OX", "\u00E9\u0663"), "\u00E9\u0663");
}

TEST(DisplayedValue, Dates) {
  EXPECT_EQ(shown(forms::AfDateFormat{"mmm d, yyyy"}, "3/5/2024"), "Mar 5, 2024");
  EXPECT_EQ(shown(forms::AfDateFormat{"m/d/yyyy"}, "soon"), "soon");
  EXPECT_EQ(shown(forms::AfDateFormat{"m/d/yyyy"}, "3/5/2024"), "3/5/2024");
  EXPECT_EQ(shown(forms::AfDateFormat{"mmmm d, yyyy"}, "mar 5 2024"), "March 5, 2024");
  EXPECT_EQ(shown(forms::AfTimeFormat{"h:MM tt"}, "14:30"), "2:30 pm");

  forms::FieldScripts xfa;
  xfa.format = forms::AfDateFormat{"dd/mm/yyyy"};
  xfa.xfa_date = true;
  EXPECT_EQ(forms::displayed_value(xfa, "2024-03-05"), "05/03/2024");
  EXPECT_EQ(forms::displayed_value(xfa, "2024-3-5"), "2024-3-5");
  EXPECT_EQ(forms::displayed_value(xfa, "05/03/2024"), "05/03/2024");
  EXPECT_EQ(forms::displayed_value(xfa, "20240305"), "05/03/2024");
}

TEST(DisplayedValue, FormatsCompare) {
  EXPECT_TRUE(forms::af_formats_equal(forms::AfNoFormat{}, forms::AfNoFormat{}));
  EXPECT_FALSE(forms::af_formats_equal(forms::AfDateFormat{"m/d"}, forms::AfTimeFormat{"m/d"}));
  EXPECT_FALSE(forms::af_formats_equal(forms::AfNumberFormat{2, 0, 0, "$", true},
                                       forms::AfNumberFormat{2, 0, 0, "$", false}));
}

}  // namespace
