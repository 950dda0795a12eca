/*
 * Checks page labels in roman numerals and in repeated letters against tables of number, room in
 * bytes and expected text, where nullopt means that the label does not fit.
 */
#include "pdf/page_labels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnosta::pdf {
namespace {

TEST(PageLabels, RomanNumerals) {
  struct Case {
    std::uint64_t number;
    std::uint64_t room;
    std::optional<std::string> text;
  };
  // Thousands are repeated m, with no larger symbol, so 5000 gives "mmmmm". 1024000 just fills the
  // cap of 1024, and 1024001 needs one byte more.
  const Case cases[] = {
      {0, 10, ""},
      {1, 10, "i"},
      {4, 10, "iv"},
      {9, 10, "ix"},
      {14, 10, "xiv"},
      {40, 10, "xl"},
      {90, 10, "xc"},
      {400, 10, "cd"},
      {1994, 10, "mcmxciv"},
      {3999, 20, "mmmcmxcix"},
      {5000, 10, "mmmmm"},
      {8, 3, std::nullopt},  // viii needs 4 bytes
      {8, 4, "viii"},
      {1, 0, std::nullopt},
      {0, 0, ""},
      {1024000, 5000, std::string(1024, 'm')},  // room above 1024 counts as 1024
      {1025000, 5000, std::nullopt},
      {1024001, 5000, std::nullopt},
      {UINT64_MAX, UINT64_MAX, std::nullopt},  // no overflow on the way
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_label_text(c.number, c.room), c.text) << c.number << " in " << c.room;
  }
}

TEST(PageLabels, Letters) {
  struct Case {
    std::uint64_t number;
    std::uint64_t room;
    std::optional<std::string> text;
  };
  // From 1 on, the letter follows (number - 1) % 26 and its count is (number - 1) / 26 + 1: 53
  // gives 0 and 3, so "aaa". Zero is labelled like 1.
  const Case cases[] = {
      {0, 10, "a"},
      {1, 10, "a"},
      {2, 10, "b"},
      {26, 10, "z"},
      {27, 10, "aa"},
      {52, 10, "zz"},
      {53, 10, "aaa"},
      {26, 1, "z"},
      {27, 1, std::nullopt},
      {1, 0, std::nullopt},
      {26 * 1024, 5000, std::string(1024, 'z')},
      {26 * 1024 + 1, 5000, std::nullopt},
      {UINT64_MAX, UINT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_label_letters(c.number, c.room), c.text) << c.number << " in " << c.room;
  }
}

}  // namespace
}  // namespace varnosta::pdf
