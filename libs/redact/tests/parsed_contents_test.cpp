#include "redact/parsed_contents.hpp"

#include "content/content_operation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace content = varnosta::content;
using varnosta::redact::ParsedContents;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// What a parse gives, in a form that compares whole: the operations
// written out, with their places, and what the reader counted.
std::string summary(const content::ParsedContent& parsed) {
  std::string out;
  for (const content::ContentOperation& op : parsed.operations) {
    const varnosta::pdf::ByteBuffer written = content::write_content(std::vector{op});
    out += std::to_string(op.start) + "-" + std::to_string(op.end) + ":" + std::string(written.begin(), written.end());
    out += op.inline_image ? "[image]" : "";
    out += "\n";
  }
  for (const auto& [starts_in_comment, ends_in_comment] : parsed.part_flags) {
    out += std::to_string(starts_in_comment) + std::to_string(ends_in_comment);
  }
  return out + "|" + std::to_string(parsed.skipped) + "|" + std::to_string(parsed.uncertain_inline_images) + "|" +
         std::to_string(parsed.truncated);
}

// A content taken from the set reads as parsing its bytes reads, for each
// set of part ends and limit; contents alike in bytes but split or limited
// otherwise are different entries, and the same one asked again is the one
// kept.
TEST(ParsedContents, LendsWhatParsingGivesForEachSplitAndLimit) {
  struct Case {
    std::string_view text;
    std::vector<std::uint64_t> part_ends;
    std::uint64_t limit;
  };
  const std::string_view page = "q 1 0 0 1 72 700 cm BT /F1 12 Tf (Hi) Tj ET Q\n% a comment\n0 0 m 10 10 l S";
  const std::string_view image = "q BI /W 1 /H 1 /BPC 8 /CS /G ID \xff EI Q [(a) 3 (b)] TJ <</MCID 0>> BDC EMC";
  const std::vector<Case> cases = {
      {page, {page.size()}, UINT64_MAX},
      {page, {20, page.size()}, UINT64_MAX},    // split inside an operation
      {page, {51, page.size()}, UINT64_MAX},    // split inside the comment
      {page, {page.size()}, 3},                 // limited: truncated
      {image, {image.size()}, UINT64_MAX},
      {"1 2 ) ] >> Tj", {13}, UINT64_MAX},      // skipped input
  };
  ParsedContents set;
  std::vector<std::shared_ptr<const content::ParsedContent>> kept;
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = bytes_of(c.text);
    const auto lent = set.parse(bytes, c.part_ends, c.limit);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(summary(*lent), summary(content::parse_content(bytes, c.part_ends, c.limit)))
        << c.text << " split " << c.part_ends.size() << " limit " << c.limit;
    for (const auto& earlier : kept) EXPECT_NE(lent, earlier);
    kept.push_back(lent);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::vector<std::uint8_t> bytes = bytes_of(cases[i].text);
    EXPECT_EQ(set.parse(bytes, cases[i].part_ends, cases[i].limit), kept[i]);
  }
  EXPECT_TRUE(kept[3]->truncated);
  EXPECT_FALSE(kept[0]->truncated);
  EXPECT_NE(kept[5]->skipped, 0u);
}

// A set without room keeps nothing: every answer is parsed anew, and is
// still what parsing gives. A set whose room is full lets the content it
// took first go for the next, and keeps none larger than its room.
TEST(ParsedContents, KeepsNoMoreThanItsRoom) {
  const std::vector<std::uint8_t> first = bytes_of("0 0 m 10 10 l S");
  const std::vector<std::uint8_t> alike = bytes_of("1 1 m 20 20 l s");
  std::string many;
  for (int i = 0; i < 20; ++i) many += "0 0 m 10 10 l S ";
  const std::vector<std::uint8_t> larger = bytes_of(many);
  ParsedContents none(0);
  const auto a = none.parse(first, {first.size()}, UINT64_MAX);
  EXPECT_NE(none.parse(first, {first.size()}, UINT64_MAX), a);
  EXPECT_EQ(summary(*a), summary(content::parse_content(first, {first.size()}, UINT64_MAX)));
  EXPECT_EQ(none.held(), 0u);

  const auto held_alone = [](const std::vector<std::uint8_t>& bytes) {
    ParsedContents alone;
    alone.parse(bytes, {bytes.size()}, UINT64_MAX);
    return alone.held();
  };
  const std::uint64_t one = std::max(held_alone(first), held_alone(alike));
  ASSERT_GT(one, first.size());
  ASSERT_LT(one, held_alone(first) + held_alone(alike));
  ASSERT_LT(one, held_alone(larger));
  ParsedContents room_for_one(one);
  const auto kept = room_for_one.parse(first, {first.size()}, UINT64_MAX);
  const auto over = room_for_one.parse(larger, {larger.size()}, UINT64_MAX);
  EXPECT_EQ(room_for_one.held(), held_alone(first));
  EXPECT_EQ(room_for_one.parse(first, {first.size()}, UINT64_MAX), kept);
  EXPECT_NE(room_for_one.parse(larger, {larger.size()}, UINT64_MAX), over);
  EXPECT_EQ(summary(*over), summary(content::parse_content(larger, {larger.size()}, UINT64_MAX)));

  const auto next = room_for_one.parse(alike, {alike.size()}, UINT64_MAX);
  EXPECT_EQ(room_for_one.held(), held_alone(alike));
  EXPECT_EQ(room_for_one.parse(alike, {alike.size()}, UINT64_MAX), next);
  const auto again = room_for_one.parse(first, {first.size()}, UINT64_MAX);
  EXPECT_NE(again, kept);
  EXPECT_EQ(summary(*again), summary(*kept));
  EXPECT_EQ(room_for_one.held(), held_alone(first));
}

}  // namespace
