/*
 * Feeds tables of escaped text to the percent and script escape decoders and compares the bytes
 * that come out. The rule they share is that a malformed escape stays as written while the text
 * around it is still decoded. percent_decode yields raw bytes, whereas percent_decode_utf8 decodes
 * only escapes that form valid UTF-8.
 */
#include "base/percent.hpp"
#include "base/script_escapes.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Percent, DecodesBytes) {
  struct Case {
    const char* text;
    base::PercentPlus plus;
    // A std::string with an explicit length can hold a zero byte, where a plain C string would
    // end.
    std::string want;
  };
  for (const Case& c : {
           Case{"a%20b+c", base::PercentPlus::Keep, "a b+c"},
           Case{"a%20b+c", base::PercentPlus::Space, "a b c"},
           Case{"%41%4a%4A", base::PercentPlus::Keep, "AJJ"},
           Case{"%FF%00", base::PercentPlus::Keep, std::string("\xFF\0", 2)},
           // A "%" without two hex digits, also at the end, stays.
           Case{"100%", base::PercentPlus::Keep, "100%"},
           Case{"%4", base::PercentPlus::Keep, "%4"},
           Case{"%G1%%41", base::PercentPlus::Keep, "%G1%A"},
       }) {
    EXPECT_EQ(base::percent_decode(c.text, c.plus), c.want) << c.text;
  }
}

TEST(Percent, DecodesUtf8AndKeepsIllFormedEscapes) {
  struct Case {
    const char *text, *want;
  };
  // In "%C3%A3%C3" the first two bytes form one character and are decoded; the last starts a
  // character that never ends and stays an escape. A "+" is not turned into a space here.
  for (const Case& c : {
           Case{"Jo%C3%A3o%20Concei%C3%A7%C3%A3o", "Jo\xC3\xA3o Concei\xC3\xA7\xC3\xA3o"},
           Case{"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
           Case{"%EF%BF%BD", "\xEF\xBF\xBD"},
           // A lone byte, a cut sequence, an overlong and a surrogate stay
           // as they were written; the characters beside them do not.
           Case{"a%FFb", "a%FFb"},
           Case{"%C3%A3%C3", "\xC3\xA3%C3"},
           Case{"%C0%AF", "%C0%AF"},
           Case{"%ED%A0%80x", "%ED%A0%80x"},
           Case{"%E2%82%AC%E2%82", "\xE2\x82\xAC%E2%82"},
           Case{"+%2B", "++"},
       }) {
    EXPECT_EQ(base::percent_decode_utf8(c.text), c.want) << c.text;
  }
}

TEST(ScriptEscapes, DecodesEveryKind) {
  struct Case {
    const char* text;
    std::string want;
  };
  // A surrogate pair joins into one character, and a lone half becomes U+FFFD. A backslash before
  // a line end vanishes together with it, "\r\n" counting as one. In \78 the 8 is no octal digit,
  // so the escape ends after the 7.
  for (const Case& c : {
           Case{R"(var a='Jo\u00e3o Concei\u00e7\u00e3o')",
                "var a='Jo\xC3\xA3o Concei\xC3\xA7\xC3\xA3o'"},
           Case{R"(Jo\xe3o \u{e3}\u{1F600})", "Jo\xC3\xA3o \xC3\xA3\xF0\x9F\x98\x80"},
           Case{R"(\ud83d\ude00 \ud83d)", "\xF0\x9F\x98\x80 \xEF\xBF\xBD"},
           Case{R"(\n\t\'\"\\\q)", "\n\t'\"\\q"},
           Case{"Jo\\\no\\\r\nx\\\ry\\\xE2\x80\xA8z", "Jooxyz"},
           // Legacy octal: \343 is U+00E3; \400 is \40 then "0".
           Case{R"(Jo\343o \0 \400 \78)", std::string("Jo\xC3\xA3o \0 \x20"
                                                      "0 \x07"
                                                      "8",
                                                      13)},
           // What does not end properly stays as written.
           Case{R"(\x4 \u12 \u{110000} \u{} \)", R"(\x4 \u12 \u{110000} \u{} \)"},
       }) {
    EXPECT_EQ(base::decode_script_escapes(c.text), c.want) << c.text;
  }
}

}  // namespace
