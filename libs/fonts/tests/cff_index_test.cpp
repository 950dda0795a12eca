// The INDEX structures of CFF data, and the String INDEX read through them
// from a bare CFF program.
#include "cff_index.hpp"
#include "fonts/program_reader.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace varnosta::fonts {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the items' bytes into owned strings, so that entries compare by content with plain
// literals. An empty item becomes an empty string and keeps its place.
std::vector<std::string> texts(const CffIndex& index) {
  std::vector<std::string> out;
  for (const auto item : index.items) out.emplace_back(item.begin(), item.end());
  return out;
}

TEST(CffIndex, ReadsEntriesAndRefusesWhatLies) {
  const struct {
    const char* what;
    Bytes data;
    // Where the INDEX begins, while `end` counts from the start of `data`: {7, 0, 0} read at 1
    // ends at 3, since an empty INDEX is its two count bytes alone.
    std::size_t at;
    std::uint64_t max_items;
    // No value means the data must be refused; a count of 0 gives an empty list instead. In "two
    // entries" the offsets 1, 3, 4 make the lengths 3 - 1 = 2 and 4 - 3 = 1, and the end is 6 + 3
    // = 9, just before the 'x'.
    std::optional<std::vector<std::string>> items;
    std::size_t end;
  } cases[] = {
      {"empty", {0, 0, 'x'}, 0, 65535, std::vector<std::string>{}, 2},
      {"empty, further in", {7, 0, 0}, 1, 65535, std::vector<std::string>{}, 3},
      {"two entries", {0, 2, 1, 1, 3, 4, 'a', 'b', 'c', 'x'}, 0, 65535, std::vector<std::string>{"ab", "c"}, 9},
      {"an empty entry", {0, 2, 1, 1, 1, 2, 'a'}, 0, 65535, std::vector<std::string>{"", "a"}, 7},
      {"four-byte offsets", {0, 1, 4, 0, 0, 0, 1, 0, 0, 0, 2, 'z'}, 0, 65535, std::vector<std::string>{"z"}, 12},
      {"as many as allowed", {0, 1, 1, 1, 2, 'a'}, 0, 1, std::vector<std::string>{"a"}, 6},
      {"offset size 0", {0, 1, 0, 1, 2, 'a'}, 0, 65535, std::nullopt, 0},
      {"offset size 5", {0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 'a'}, 0, 65535, std::nullopt, 0},
      {"offsets descending", {0, 2, 1, 1, 3, 2, 'a', 'b'}, 0, 65535, std::nullopt, 0},
      {"last offset past the end", {0, 1, 1, 1, 4, 'a', 'b'}, 0, 65535, std::nullopt, 0},
      {"first offset not 1", {0, 1, 1, 2, 3, 'a', 'b'}, 0, 65535, std::nullopt, 0},
      {"first offset 0", {0, 1, 1, 0, 1, 'a'}, 0, 65535, std::nullopt, 0},
      {"more entries than allowed", {0, 2, 1, 1, 2, 3, 'a', 'b'}, 0, 1, std::nullopt, 0},
      {"count cut off", {0}, 0, 65535, std::nullopt, 0},
      {"offset size cut off", {0, 1}, 0, 65535, std::nullopt, 0},
      {"offsets cut off", {0, 2, 1, 1, 2}, 0, 65535, std::nullopt, 0},
      {"past the data", {0, 0}, 3, 65535, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto index = read_cff_index(c.data, c.at, c.max_items);
    // Ends the test on a mismatch, since `*c.items` below needs a value whenever the read gave
    // one.
    ASSERT_EQ(index.has_value(), c.items.has_value());
    if (!index) continue;
    EXPECT_EQ(texts(*index), *c.items);
    EXPECT_EQ(index->end, c.end);
  }
}

// Header (version 1, size 4), a Name INDEX, a Top DICT INDEX, then the
// String INDEX `strings`.
Bytes bare_cff(const Bytes& strings) {
  // The tests patch these 17 bytes by index, so their order matters: byte 2 is the header size,
  // byte 8 the Name INDEX's last offset.
  Bytes out = {1, 0, 4, 1, 0, 1, 1, 1, 3, 'F', 'n', 0, 1, 1, 1, 2, 139};
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

TEST(CffStringIndex, FollowsTheHeaderAndTheIndexesBefore) {
  // The result holds string views; the temporary program lives until the comparison is done.
  EXPECT_EQ(cff_string_index(bare_cff({0, 2, 1, 1, 4, 6, 'A', 'd', 'o', 'b', 'e'})),
            (std::vector<std::string_view>{"Ado", "be"}));
  EXPECT_EQ(cff_string_index(bare_cff({0, 0})), std::vector<std::string_view>{});
  EXPECT_EQ(cff_string_index(bare_cff({0, 1, 1, 1, 4, 'A', 'd'})), std::nullopt);
  Bytes version_2 = bare_cff({0, 0});
  version_2[0] = 2;
  EXPECT_EQ(cff_string_index(version_2), std::nullopt);
  Bytes header_too_long = bare_cff({0, 0});
  // 200 puts the Name INDEX past the end of this 19-byte program.
  header_too_long[2] = 200;
  EXPECT_EQ(cff_string_index(header_too_long), std::nullopt);
  Bytes lying_names = bare_cff({0, 0});
  lying_names[8] = 40;  // the Name INDEX's last offset, past the program
  EXPECT_EQ(cff_string_index(lying_names), std::nullopt);
}

}  // namespace
}  // namespace varnosta::fonts
