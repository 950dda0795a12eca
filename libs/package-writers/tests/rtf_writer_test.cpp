#include "package-writers/rtf_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::packages {
namespace {

std::string text_of(std::string_view text) {
  std::string out;
  write_rtf_text(out, text);
  return out;
}

TEST(RtfText, Escapes) {
  struct Case {
    std::string text;
    std::string rtf;
  };
  const std::vector<Case> cases = {
      {"plain text 123", "plain text 123"},
      {"a{b}c\\d", "a\\{b\\}c\\\\d"},
      {"a\tb", "a\\tab b"},
      {"1\n2\v3\u20284", "1\\line 2\\line 3\\line 4"},
      {"p\fq\x0Er", "p\\page q\\column r"},
      {"no\u00A0break soft\u00ADhyphen non\u2011breaking", "no\\~break soft\\-hyphen non\\_breaking"},
      {std::string("a\0b", 3) + "\x7F" + "c\x01\r", "abc"},
      {"\u0085", "\\u133?"},
      {"caf\u00E9", "caf\\u233?"},
      {"\uFFFD", "\\u-3?"},
      {"\u20AC", "\\u8364?"},
      {"\u8000", "\\u-32768?"},
      {"\U0001F600", "\\u-10179?\\u-8704?"},
      {"x\xFFy", "x\\u-3?y"},  // an ill-formed byte counts as U+FFFD
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.text), c.rtf) << c.text;
}

TEST(RtfText, Appends) {
  std::string out = "{";
  write_rtf_text(out, "x");
  EXPECT_EQ(out, "{x");
}

TEST(RtfParagraph, ControlWords) {
  struct Case {
    const char* what;
    RtfParagraph paragraph;
    std::string rtf;
  };
  auto with = [](auto change) {
    RtfParagraph p;
    change(p);
    return p;
  };
  const std::vector<Case> cases = {
      {"nothing to say", RtfParagraph{}, ""},
      {"heading level 0", with([](RtfParagraph& p) { p.heading = true; }), "\\outlinelevel0"},
      {"heading level 8",
       with([](RtfParagraph& p) {
         p.heading = true;
         p.outline_level = 8;
       }),
       "\\outlinelevel8"},
      {"heading level 9",
       with([](RtfParagraph& p) {
         p.heading = true;
         p.outline_level = 9;
       }),
       ""},
      {"level without heading", with([](RtfParagraph& p) { p.outline_level = 2; }), ""},
      {"left", with([](RtfParagraph& p) { p.alignment = RtfAlignment::Left; }), "\\ql"},
      {"centre", with([](RtfParagraph& p) { p.alignment = RtfAlignment::Centre; }), "\\qc"},
      {"right", with([](RtfParagraph& p) { p.alignment = RtfAlignment::Right; }), "\\qr"},
      {"justified", with([](RtfParagraph& p) { p.alignment = RtfAlignment::Justified; }), "\\qj"},
      {"hanging indent", with([](RtfParagraph& p) { p.first_line_indent = -360; }), "\\fi-360"},
      {"all of them in order",
       with([](RtfParagraph& p) {
         p.heading = true;
         p.outline_level = 1;
         p.alignment = RtfAlignment::Centre;
         p.space_after = 120;
         p.space_before = 240;
         p.first_line_indent = 10;
         p.right_indent = -20;
         p.left_indent = 720;
       }),
       "\\outlinelevel1\\qc\\li720\\ri-20\\fi10\\sb240\\sa120"},
  };
  for (const Case& c : cases) {
    std::string out;
    write_rtf_paragraph(c.paragraph, out);
    EXPECT_EQ(out, c.rtf) << c.what;
  }
}

class RtfRuns : public ::testing::Test {
 protected:
  RtfRuns() {
    tables_.add_font("Helvetica");
    tables_.add_font("Times New Roman");
    tables_.add_font("Courier");
    tables_.add_colour({255, 0, 0});
    tables_.add_colour({0, 0, 255});
  }
  std::string runs(std::vector<RtfRun> list) const {
    std::string out;
    write_rtf_runs(tables_, list, out);
    return out;
  }
  RtfTables tables_;
};

TEST_F(RtfRuns, GroupsOnlyFormattedRuns) {
  RtfRun plain{.text = "plain {x}"};
  RtfRun styled{.text = "styled",
                .font = "Courier",
                .size = 24,
                .colour = RtfColour{255, 0, 0},
                .bold = true,
                .italic = true};
  EXPECT_EQ(runs({plain}), "plain \\{x\\}");
  EXPECT_EQ(runs({styled}), "{\\b\\i\\f2\\fs24\\cf1 styled}");
  EXPECT_EQ(runs({plain, styled, plain}), "plain \\{x\\}{\\b\\i\\f2\\fs24\\cf1 styled}plain \\{x\\}");
}

TEST_F(RtfRuns, ControlWordsInOrder) {
  struct Case {
    const char* what;
    RtfRun run;
    std::string rtf;
  };
  const std::vector<Case> cases = {
      {"all flags",
       RtfRun{.text = "t",
              .colour = RtfColour{0, 0, 255},
              .bold = true,
              .italic = true,
              .underline = true,
              .strike = true,
              .vertical_position = RtfVerticalPosition::Superscript},
       "{\\b\\i\\ul\\strike\\super\\cf2 t}"},
      {"subscript", RtfRun{.text = "2", .vertical_position = RtfVerticalPosition::Subscript},
       "{\\sub 2}"},
      {"font 0 is the default", RtfRun{.text = "t", .font = "Helvetica"}, "t"},
      {"font 0 with a size", RtfRun{.text = "t", .font = "helvetica", .size = 20}, "{\\fs20 t}"},
      {"letter case of the font name", RtfRun{.text = "t", .font = "TIMES new ROMAN"}, "{\\f1 t}"},
      {"unknown font", RtfRun{.text = "t", .font = "Arial"}, "t"},
      {"unknown colour", RtfRun{.text = "t", .colour = RtfColour{1, 2, 3}}, "t"},
      {"size 0 is still written", RtfRun{.text = "t", .size = 0}, "{\\fs0 t}"},
      {"escaped text in a group", RtfRun{.text = "caf\u00E9\t", .underline = true},
       "{\\ul caf\\u233?\\tab }"},
  };
  for (const Case& c : cases) EXPECT_EQ(runs({c.run}), c.rtf) << c.what;
}

TEST(RtfTables, BuiltInDocumentOrder) {
  RtfParagraph first;
  first.runs = {RtfRun{.text = "a", .font = "Times", .colour = RtfColour{9, 9, 9}},
                RtfRun{.text = "b", .font = "HELVETICA"}, RtfRun{.text = "c", .font = "times"}};
  RtfParagraph in_cell;
  in_cell.runs = {RtfRun{.text = "d", .font = "Courier", .colour = RtfColour{1, 1, 1}},
                  RtfRun{.text = "e", .colour = RtfColour{9, 9, 9}}};
  RtfTable table;
  table.rows.push_back(RtfTableRow{{RtfTableCell{{in_cell}, 1000}}});
  std::vector<RtfBlock> blocks = {first, table};
  RtfTables tables = build_rtf_tables(blocks);
  EXPECT_EQ(tables.fonts(), (std::vector<std::string>{"Helvetica", "Times", "Courier"}));
  EXPECT_EQ(tables.colours(), (std::vector<RtfColour>{{9, 9, 9}, {1, 1, 1}}));
  EXPECT_EQ(tables.font_number("COURIER"), 2u);
  EXPECT_EQ(tables.colour_position({1, 1, 1}), 1u);
  EXPECT_FALSE(tables.font_number("Arial").has_value());
}

std::string document(const std::vector<RtfBlock>& blocks) {
  std::string out;
  write_rtf_document(build_rtf_tables(blocks), blocks, out);
  return out;
}

RtfParagraph paragraph_of(std::vector<RtfRun> runs) {
  RtfParagraph p;
  p.runs = std::move(runs);
  return p;
}

TEST(RtfDocument, HeaderAndParagraphs) {
  RtfParagraph heading = paragraph_of({RtfRun{.text = "Title", .bold = true}});
  heading.heading = true;
  heading.alignment = RtfAlignment::Centre;
  std::vector<RtfBlock> blocks = {heading, paragraph_of({RtfRun{.text = "Body"}})};
  EXPECT_EQ(document(blocks),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Helvetica;}}\n"
            "\\pard\\outlinelevel0\\qc {\\b Title}\\par\n"
            "\\pard Body\\par\n"
            "}");
}

TEST(RtfDocument, ColourTableOnlyWithColours) {
  EXPECT_EQ(document({}), "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Helvetica;}}\n}");
  std::vector<RtfBlock> red = {paragraph_of({RtfRun{.text = "red", .colour = RtfColour{255, 0, 0}}})};
  EXPECT_EQ(document(red),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Helvetica;}}\n"
            "{\\colortbl;\\red255\\green0\\blue0;}\n"
            "\\pard {\\cf1 red}\\par\n"
            "}");
}

TEST(RtfDocument, FontNamesInTheTable) {
  std::vector<RtfBlock> blocks = {paragraph_of({
      RtfRun{.text = "a", .font = "Semi;Colon"},
      RtfRun{.text = "b", .font = "Ctl\x01\xC2\x85Name{x}"},
      RtfRun{.text = "c", .font = "Caf\u00E9"},
  })};
  std::string rtf = document(blocks);
  EXPECT_NE(rtf.find("{\\f1\\fnil Semi\\'3bColon;}{\\f2\\fnil CtlName\\{x\\};}{\\f3\\fnil Caf\\u233?;}"),
            std::string::npos)
      << rtf;
}

TEST(RtfDocument, Tables) {
  auto cell = [](std::vector<std::string> texts, std::int32_t right) {
    RtfTableCell c;
    c.right_edge = right;
    for (auto& t : texts) c.paragraphs.push_back(paragraph_of({RtfRun{.text = t}}));
    return c;
  };
  RtfTable table;
  table.rows.push_back(RtfTableRow{{cell({"a"}, 1000), cell({"b1", "b2"}, 2000)}});
  table.rows.push_back(RtfTableRow{});  // a row without cells is left out
  table.rows.push_back(RtfTableRow{{cell({}, 1000), cell({"d"}, -5)}});
  std::vector<RtfBlock> blocks = {table, paragraph_of({RtfRun{.text = "after"}})};
  EXPECT_EQ(document(blocks),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Helvetica;}}\n"
            "\\trowd\\trgaph108\\cellx1000\\cellx2000"
            "\\pard\\intbl a\\cell\\pard\\intbl b1\\par\\pard\\intbl b2\\cell\\row\n"
            "\\trowd\\trgaph108\\cellx1000\\cellx-5"
            "\\pard\\intbl\\cell\\pard\\intbl d\\cell\\row\n"
            "\\pard"
            "\\pard after\\par\n"
            "}");
  RtfTable empty;
  empty.rows.push_back(RtfTableRow{});
  EXPECT_EQ(document({empty}),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Helvetica;}}\n\\pard}");
}

}  // namespace
}  // namespace varnosta::packages
