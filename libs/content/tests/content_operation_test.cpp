#include "content/content_operation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta::content;
using varnosta::pdf::CosObject;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The operators of a parse, joined by spaces.
std::string operators(const ParsedContent& parsed) {
  std::string out;
  for (const auto& op : parsed.operations) {
    if (!out.empty()) out += ' ';
    out += op.op;
  }
  return out;
}

TEST(ContentReader, OperationsCarryOperandsAndOffsets) {
  const auto input = bytes("q 1 0 0 1 0 0 cm Q");
  const ParsedContent parsed = parse_content(input, {});
  ASSERT_EQ(parsed.operations.size(), 3u);
  const ContentOperation& cm = parsed.operations[1];
  EXPECT_EQ(cm.op, "cm");
  ASSERT_EQ(cm.operands.size(), 6u);
  EXPECT_EQ(cm.operands[0], CosObject::integer(1));
  EXPECT_EQ(cm.start, 2u);
  EXPECT_EQ(cm.end, 16u);
  EXPECT_EQ(parsed.skipped, 0u);
  EXPECT_EQ(parsed.uncertain_inline_images, 0u);
}

TEST(ContentReader, DamageIsCountedNotRefused) {
  struct Case {
    std::string input;
    std::string ops;
    std::uint64_t skipped;
  };
  const std::vector<Case> cases = {
      {"q 12 34", "q", 2},                 // operands without an operator
      {"q ) Q", "q Q", 1},                 // stray closing parenthesis
      {"q } Q", "q Q", 1},                 // stray closing brace
      {"q (never closed Q", "q", 15},      // unterminated string swallows the rest
      {"/Name true null Tj", "Tj", 0},     // keywords as operands
      {"' \" ID EI", "' \" ID EI", 0},     // lone keywords are operators
      {"q [1 2 Q", "q Q", 1},              // unterminated array: its bracket is passed over
      {"<< /A 1 q Q", "q Q", 2},           // unterminated dictionary: only its brackets
  };
  for (const auto& c : cases) {
    const ParsedContent parsed = parse_content(bytes(c.input), {});
    EXPECT_EQ(operators(parsed), c.ops) << c.input;
    EXPECT_EQ(parsed.skipped, c.skipped) << c.input;
  }
}

TEST(ContentReader, NestsThatNeverCloseAreReadInLinearWork) {
  // Every byte of these starts a nest that runs to the end of the input. Read
  // again from each next byte, they would cost a re-parse per byte (hours
  // for 40 KB under the sanitizers); the bytes re-read stay within a few
  // times the input instead.
  auto repeated = [](std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
  };
  const std::vector<std::string> inputs = {
      repeated("<<", 20000),
      repeated("[", 20000),
      repeated("<< /A [ 1 ", 4000),
  };
  for (const auto& input : inputs) {
    const auto data = bytes(input);
    ContentLexer lexer = new_content_lexer(data, {});
    std::size_t operations = 0;
    while (read_content_operation(lexer)) ++operations;
    EXPECT_EQ(operations, 0u) << input.substr(0, 12);
    EXPECT_GT(lexer.skipped, 0u) << input.substr(0, 12);
    EXPECT_LE(lexer.reread, 16 * data.size()) << input.substr(0, 12);
  }
}

TEST(ContentReader, NumbersBeforeAnROperatorStayNumbers) {
  // Content holds no indirect references: "0 0 R" is two operands of an
  // unknown operator, a dictionary's value is the number, and what the
  // writer gives back reads the same ("0 0. R" is written "0 0 R").
  const auto input = bytes("0 0. R /P << /K 2 0 R >> BDC");
  const ParsedContent parsed = parse_content(input, {});
  ASSERT_EQ(operators(parsed), "R BDC");
  EXPECT_EQ(parsed.operations[0].operands.size(), 2u);
  const auto* properties = parsed.operations[1].operands[1].as_dictionary();
  ASSERT_NE(properties, nullptr);
  EXPECT_EQ(*properties->get("K"), CosObject::integer(2));
  const ParsedContent again = parse_content(write_content(parsed.operations), {});
  ASSERT_EQ(again.operations.size(), parsed.operations.size());
  for (std::size_t i = 0; i < again.operations.size(); ++i) {
    EXPECT_EQ(again.operations[i].op, parsed.operations[i].op);
    EXPECT_EQ(again.operations[i].operands.size(), parsed.operations[i].operands.size());
  }
}

TEST(ContentReader, LongMalformedNumberIsSkippedWhole) {
  // A failing number token that the parser ran through for more than 64
  // bytes is passed over as one piece.
  std::string input = "q ";
  input += std::string(70, '-');
  input += " Q";
  const ParsedContent parsed = parse_content(bytes(input), {});
  EXPECT_EQ(operators(parsed).front(), 'q');
  EXPECT_GT(parsed.skipped, 0u);
}

TEST(ContentReader, InlineImageFallsBackToComputedLength) {
  // W 2 H 1 BPC 8 CS G: two data bytes. The second data byte is 'E' so the
  // render-side parser's own check decides; either way the image keeps its
  // abbreviated keys and two bytes and the next operation is Q.
  const auto input = bytes("BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\x02 EI Q");
  const ParsedContent parsed = parse_content(input, {});
  ASSERT_EQ(parsed.operations.size(), 2u);
  const ContentOperation& bi = parsed.operations[0];
  ASSERT_TRUE(bi.inline_image);
  EXPECT_EQ(bi.inline_image->data, bytes("\x01\x02"));
  EXPECT_NE(bi.inline_image->entries.get("W"), nullptr);
  EXPECT_EQ(bi.inline_image->entries.get("Width"), nullptr);
  EXPECT_EQ(bi.end, input.size() - 2);
  EXPECT_EQ(parsed.operations[1].op, "Q");
}

TEST(ContentReader, InlineImageEnds) {
  // Each input is an inline image followed by Q, read once with the
  // render-side probe and once without it (the fallback methods, which count
  // the image as uncertain).
  struct Case {
    std::string input;
    std::string data;
    std::string data_without_probe;
  };
  const std::vector<Case> cases = {
      // (a) computed length: 2 x 1 gray, even though the data holds " EI ".
      {"BI /W 4 /H 1 /BPC 8 /CS /G ID a EI  EI Q", "a EI", "a EI"},
      // (b) declared length.
      {"BI /L 3 /F /Fl ID xyz EI Q", "xyz", "xyz"},
      // (c) the scan passes over an EI followed by binary bytes.
      {"BI /F /Fl ID \x10 EI \x90\x91 EI Q", "\x10 EI \x90\x91", "\x10 EI \x90\x91"},
      // (c) ASCII hex: the marker before EI counts without white space.
      {"BI /F /AHx ID 0a1b>EI Q", "0a1b>", "0a1b>"},
      // Computed length that lands on white space before EI fails: the scan
      // takes the first EI.
      {"BI /W 2 /H 1 /BPC 8 /CS /G ID a  EI Q", "a ", "a "},
  };
  for (const auto& c : cases) {
    for (bool probe : {true, false}) {
      const auto input = bytes(c.input);
      ContentLexer lexer = new_content_lexer(input, {});
      lexer.skip_probe_for_testing = !probe;
      auto image = read_content_operation(lexer);
      ASSERT_TRUE(image && image->inline_image) << c.input;
      EXPECT_EQ(text(image->inline_image->data), probe ? c.data : c.data_without_probe) << c.input;
      auto next = read_content_operation(lexer);
      ASSERT_TRUE(next) << c.input;
      EXPECT_EQ(next->op, "Q") << c.input;
      if (!probe) {
        EXPECT_EQ(lexer.uncertain_inline_images, 1u) << c.input;
      }
    }
  }
}

TEST(ContentReader, OperandsBeforeInlineImageAreDiscarded) {
  const auto input = bytes("q /X 5 BI /W 1 /H 1 /BPC 8 /CS /G ID z EI Q");
  const ParsedContent parsed = parse_content(input, {});
  ASSERT_EQ(parsed.operations.size(), 3u);
  EXPECT_EQ(parsed.operations[1].op, "BI");
  EXPECT_EQ(parsed.operations[1].start, 2u);
  EXPECT_TRUE(parsed.operations[1].operands.empty());
  EXPECT_EQ(parsed.skipped, 0u);
}

TEST(ContentReader, CutOffInlineDictionaryKeepsWhatWasRead) {
  const auto input = bytes("BI /W 10 /H");
  const ParsedContent parsed = parse_content(input, {});
  ASSERT_EQ(parsed.operations.size(), 1u);
  const auto& image = parsed.operations[0].inline_image;
  ASSERT_TRUE(image);
  EXPECT_EQ(image->entries.size(), 1u);
  EXPECT_NE(image->entries.get("W"), nullptr);
  EXPECT_TRUE(image->data.empty());
  EXPECT_EQ(parsed.operations[0].end, input.size());
}

TEST(ContentReader, DamagedInlineDictionaryDropsTheImage) {
  const auto input = bytes("BI /W 1 7 ID zz EI Q");
  const ParsedContent parsed = parse_content(input, {});
  EXPECT_EQ(operators(parsed), "Q");
  EXPECT_EQ(parsed.uncertain_inline_images, 1u);
  EXPECT_GT(parsed.skipped, 0u);
}

TEST(ContentReader, CommentRunningAcrossPartsSetsFlags) {
  // Two parts "q %note" and "Q\n", joined with a space after each: the
  // comment runs over the joining space into the second part.
  const auto input = bytes("q %note Q\n ");
  const ParsedContent parsed = parse_content(input, {8, 11});
  ASSERT_EQ(parsed.part_flags.size(), 2u);
  EXPECT_TRUE(parsed.part_flags[0].second);
  EXPECT_TRUE(parsed.part_flags[1].first);
  EXPECT_FALSE(parsed.part_flags[0].first);
  EXPECT_FALSE(parsed.part_flags[1].second);
  EXPECT_EQ(operators(parsed), "q");
}

TEST(ContentWriter, ExactBytes) {
  using varnosta::pdf::CosDictionary;
  std::vector<ContentOperation> ops;
  ops.push_back(new_content_operation(
      "cm", {CosObject::integer(1), CosObject::integer(0), CosObject::integer(0),
             CosObject::integer(1), CosObject::integer(10), CosObject::integer(20)}));
  ops.push_back(new_content_operation("Q", {}));
  ContentOperation bi = new_content_operation("BI", {});
  InlineImage image;
  varnosta::pdf::dict_set(image.entries, "W", CosObject::integer(1));
  varnosta::pdf::dict_set(image.entries, "H", CosObject::integer(1));
  varnosta::pdf::dict_set(image.entries, "BPC", CosObject::integer(8));
  varnosta::pdf::dict_set(image.entries, "CS", CosObject::name("G"));
  image.data = {0x7F};
  bi.inline_image = image;
  ops.push_back(bi);
  EXPECT_EQ(text(write_content(ops)),
            "1 0 0 1 10 20 cm\nQ\nBI /W 1 /H 1 /BPC 8 /CS /G ID \x7F\nEI\n");
  EXPECT_TRUE(write_content({}).empty());
}

TEST(ContentWriter, ParsedAndWrittenContentReadsBackTheSame) {
  const auto input = bytes(
      "q 0.5 0 0 .5 -3 +4 cm /F1 12 Tf [(a) -20 <0041>] TJ BI /W 1 /H 1 /BPC 8 /CS /G ID k EI Q");
  const ParsedContent first = parse_content(input, {});
  const auto written = write_content(first.operations);
  const ParsedContent second = parse_content(written, {});
  ASSERT_EQ(first.operations.size(), second.operations.size());
  for (std::size_t i = 0; i < first.operations.size(); ++i) {
    EXPECT_EQ(first.operations[i].op, second.operations[i].op);
    EXPECT_EQ(first.operations[i].operands, second.operations[i].operands);
  }
  EXPECT_EQ(second.skipped, 0u);
}

TEST(ContentReader, PartFlagsResize) {
  const PartFlags three = {{true, false}, {false, true}, {true, true}};
  EXPECT_EQ(resize_part_flags(three, 2), (PartFlags{{true, false}, {false, true}}));
  const PartFlags five = resize_part_flags(three, 5);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_EQ(five[4], (std::pair{false, false}));
}

TEST(ContentReader, FindInlineImageEnd) {
  struct Case {
    std::string input;
    std::uint64_t from;
    std::string marker;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> found;
  };
  const std::vector<Case> cases = {
      {"ab EI", 0, "", std::pair<std::uint64_t, std::uint64_t>{2, 5}},
      {"EI", 0, "", std::pair<std::uint64_t, std::uint64_t>{0, 2}},
      {"abEI x", 0, "", std::nullopt},
      {"ab>EI x", 0, ">", std::pair<std::uint64_t, std::uint64_t>{3, 5}},
      {"a EIx EI", 0, "", std::pair<std::uint64_t, std::uint64_t>{5, 8}},
      {"E", 0, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_inline_image_end(bytes(c.input), c.from, c.marker), c.found) << c.input;
  }
}

}  // namespace
