/*
 * Checks date conversion in both directions between ISO values and patterns, and the step before
 * it that turns an XFA picture into such a pattern. Writing hands back a value it cannot format,
 * whereas reading gives no result when the text does not fit. The last checks combine these pieces
 * and choose a picture for a field.
 */
#include "xfa/data_dates.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

TEST(XfaDates, Writing) {
  struct Case {
    const char* value;
    const char* pattern;
    const char* written;
  };
  // Surrounding spaces and missing zeros are accepted, but a time part, another layout or a minus
  // sign returns the value as it came. Month 13 prints as "13" under mm, yet has no name under
  // mmm, so the value comes back whole. EEE is plain text here; only the picture step turns E into
  // d.
  for (const Case c : {Case{"2024-03-05", "mm/dd/yyyy", "03/05/2024"}, Case{"2024-03-05", "MM/DD/YYYY", "03/05/2024"},
                       Case{"2024-03-05", "d mmmm yyyy", "5 March 2024"},
                       Case{"2024-03-05", "ddd, mmm d, yy", "Tue, Mar 5, 24"},
                       Case{" 2024-3-5 ", "yyyy-mm-dd", "2024-03-05"},
                       Case{"2024-03-05T10:00", "yyyy-mm-dd", "2024-03-05T10:00"},
                       Case{"5.3.2024", "yyyy-mm-dd", "5.3.2024"}, Case{"2024-13-05", "mmm", "2024-13-05"},
                       Case{"2024-13-05", "mm", "13"}, Case{"7-1-1", "yyyy", "0007"}, Case{"7-1-1", "yy", "07"},
                       Case{"2024-03-05", "yyy", "2024-03-05"}, Case{"2024-03-05", "EEE", "EEE"},
                       Case{"2024-03-05", "", ""}, Case{"-2024-03-05", "yyyy", "-2024-03-05"},
                       Case{"+2024-03-05", "dddd", "Tuesday"}}) {
    EXPECT_EQ(format_date_with_picture(c.value, c.pattern), c.written) << c.value << " in " << c.pattern;
  }
}

TEST(XfaDates, Reading) {
  struct Case {
    const char* value;
    const char* pattern;
    std::optional<std::string> iso;
  };
  // Two-digit years split at 30: 29 becomes 2029 and 30 becomes 1930. A weekday must fit the date,
  // so "Mon" fails for 5 March 2024, a Tuesday. Days are checked against 1 to 31 and not against
  // the month, which lets 2024-02-31 through. A pattern without a day gives no date.
  for (const Case& c :
       {Case{"3/5/2024", "m/d/yyyy", "2024-03-05"}, Case{"3/5/2024", "mm/dd/yyyy", std::nullopt},
        Case{"03/05/24", "mm/dd/yy", "2024-03-05"}, Case{"03/05/30", "mm/dd/yy", "1930-03-05"},
        Case{"03/05/29", "mm/dd/yy", "2029-03-05"}, Case{"tue 5 MAR 2024", "ddd d mmm yyyy", "2024-03-05"},
        Case{"Mon 5 Mar 2024", "ddd d mmm yyyy", std::nullopt}, Case{"2024-02-31", "yyyy-mm-dd", "2024-02-31"},
        Case{"2024-00-10", "yyyy-mm-dd", std::nullopt}, Case{"2024-01-32", "yyyy-mm-dd", std::nullopt},
        Case{"2024-01-05x", "yyyy-mm-dd", std::nullopt}, Case{"2024-01", "yyyy-mm", std::nullopt},
        Case{"2024-01-05", "", std::nullopt}, Case{"May 5 2024", "mmmm d yyyy", "2024-05-05"},
        Case{"September 5 2024", "mmmm d yyyy", "2024-09-05"}, Case{"5 2024", "yyy", std::nullopt},
        Case{" 07.03.2024 ", "dd.mm.yyyy", "2024-03-07"}}) {
    EXPECT_EQ(parse_date_with_pattern(c.value, c.pattern), c.iso) << c.value << " in " << c.pattern;
  }
  // Runs of one letter are joined regardless of case, and a character of several bytes stays one
  // token.
  EXPECT_EQ(tokenize_date_pattern("YYyy/Md \xC3\xA9"),
            (std::vector<std::string>{"yyyy", "/", "m", "d", " ", "\xC3\xA9"}));
  // Sunday counts as 0, so Tuesday is 2 and Saturday 6.
  EXPECT_EQ(day_of_week(2024, 3, 5), 2);
  EXPECT_EQ(day_of_week(2000, 1, 1), 6);
  EXPECT_EQ(format_iso_date(7, 1, 1), "0007-01-01");
  EXPECT_EQ(format_iso_date(2024, 13, 1), std::nullopt);
  // The pair is the index from zero and the length matched: May is 4, with 3 characters used and
  // "day" left over. "Ju" completes no month name.
  EXPECT_EQ(match_name_prefix("mayday", month_names, false), (std::pair<std::size_t, std::size_t>(4, 3)));
  EXPECT_EQ(match_name_prefix("Ju", month_names, true), std::nullopt);
}

TEST(XfaDates, Pictures) {
  struct Case {
    const char* picture;
    bool is_date;
    std::optional<std::string> pattern;
  };
  // The two answers are independent. A bare group in braces is not marked as a date but still
  // yields a pattern, while an unclosed brace, an empty body or quoted text is a date picture with
  // no usable pattern.
  for (const Case& c : {Case{"MM/DD/YYYY", true, "mm/dd/yyyy"}, Case{"  date {  MM/DD/YYYY } ", true, "mm/dd/yyyy"},
                        Case{"Date(fr){DD.MM.YYYY}", true, "dd.mm.yyyy"}, Case{"{MM/DD/YYYY}", false, "mm/dd/yyyy"},
                        Case{"time{HH:MM}", false, std::nullopt}, Case{"date.short{YYYY}", false, "yyyy"},
                        Case{"date(en_US){D MMMM YYYY}", true, "d mmmm yyyy"},
                        Case{"date{YYYY-MM-DD", true, std::nullopt}, Case{"date{}", true, std::nullopt},
                        Case{"   ", true, std::nullopt}, Case{"date{YYYY'T'MM}", true, std::nullopt},
                        Case{"date{EEE, MMM D, YYYY}", true, "ddd, mmm d, yyyy"}, Case{"date{EEEE J}", true, "dddd j"}}) {
    EXPECT_EQ(is_date_picture(c.picture), c.is_date) << c.picture;
    EXPECT_EQ(normalise_date_picture(c.picture), c.pattern) << c.picture;
  }
  EXPECT_EQ(parse_date_exact("3/7/2024", "mm/dd/yyyy"), std::nullopt);
  EXPECT_EQ(parse_date_exact("03/07/2024", "mm/dd/yyyy"), "2024-03-07");
  // The letter j is no date part, so it must appear in the value exactly as in the pattern.
  EXPECT_EQ(parse_date_exact("5 j 2024-03", "d j yyyy-mm"), "2024-03-05");
  EXPECT_EQ(parse_date_exact("5 x 2024-03", "d j yyyy-mm"), std::nullopt);
  // The time picture is passed over and the date picture after it matches. In the next check
  // "7.3.2024" lacks the zeros that DD and MM demand.
  EXPECT_EQ(reformat_date_value({"time{HH}", "date{DD.MM.YYYY}"}, "07.03.2024", "yyyy-mm-dd"), "2024-03-07");
  EXPECT_EQ(reformat_date_value({"date{DD.MM.YYYY}"}, "7.3.2024", "yyyy-mm-dd"), std::nullopt);
  // The AF format of an AcroForm date field into the picture of the data.
  EXPECT_EQ(format_date_with_picture(*parse_date_with_pattern("03/07/2024", "mm/dd/yyyy"), "dd.mm.yyyy"),
            "07.03.2024");

  // One field is changed step by step, so each check builds on the pictures set before it. The
  // bind picture wins over the format picture while it has a full date.
  FieldNode field;
  EXPECT_EQ(date_picture_of_field(field), std::nullopt);
  field.format_picture = "date{DD.MM.YYYY}";
  EXPECT_EQ(date_picture_of_field(field), "dd.mm.yyyy");
  field.bind_picture = "date{YYYY-MM-DD}";
  EXPECT_EQ(date_picture_of_field(field), "yyyy-mm-dd");
  field.bind_picture = "date{MMMM YYYY}";  // no day: the display picture serves
  EXPECT_EQ(date_picture_of_field(field), "dd.mm.yyyy");
  // Now the bind picture lacks a day and the format picture is numeric, so neither can serve.
  field.format_picture = "num{zzz9}";
  EXPECT_EQ(date_picture_of_field(field), std::nullopt);
}

}  // namespace
}  // namespace varnosta::xfa
