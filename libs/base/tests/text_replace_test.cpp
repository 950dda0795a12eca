/*
 * Checks on small tables that replacement and entity decoding make a single pass, never reading
 * their own output again.
 */
#include "base/text_replace.hpp"

#include <gtest/gtest.h>

namespace {

TEST(TextReplace, ReplaceAll) {
  struct Case {
    const char *text, *from, *to, *want;
  };
  // Matches do not overlap: "aaaa" holds "aa" twice and gives "aa". An empty search text leaves
  // the input unchanged.
  for (const Case& c : {Case{"a-b-c", "-", "+", "a+b+c"}, Case{"aaaa", "aa", "a", "aa"},
                        Case{"aa", "a", "aa", "aaaa"},  // never rescans a replacement
                        Case{"abc", "", "x", "abc"}, Case{"", "a", "b", ""}, Case{"xyz", "xyz", "", ""},
                        Case{"\r\n\r\n", "\r\n", "\n", "\n\n"}}) {
    EXPECT_EQ(base::replace_all(c.text, c.from, c.to), c.want) << c.text << " / " << c.from;
  }
}

TEST(TextReplace, BasicEntities) {
  EXPECT_EQ(base::unescape_basic_entities("&lt;a href=&quot;x&quot;&gt; &apos;&amp;"), "<a href=\"x\"> '&");
  // "&amp;lt;" becomes "&lt;" and stops there; numeric and other named entities stay as written.
  EXPECT_EQ(base::unescape_basic_entities("&amp;lt; &#60; &nbsp;"), "&lt; &#60; &nbsp;");
}

}  // namespace
