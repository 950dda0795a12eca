// Plain text into pages: wrapping, page breaks, the two fonts, and the
// decoding of text files.
#include "create/text_to_pdf.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "pdf/full_save.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace varnosta::create;
namespace pdf = varnosta::pdf;
using base_testing::run_command;
using base_testing::shell_quote;
using Lines = std::vector<std::string>;

// 12 points a character, so that 39 characters fill a line exactly.
double twelve_per_char(std::string_view s) {
  // Counts the bytes that don't have the form 10xxxxxx, which in UTF-8 is one per character. A
  // combining mark counts as well: the Thai pair below has 6 bytes and is 24 points wide.
  double n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 12 : 0;
  return n;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// In a list of lines, an entry holding just a form feed marks the end of a page. The wrapped
// result ends with one even for an empty text.
const std::string ff = "\f";

TEST(TextToPdf, WrappedLines) {
  const std::string thai_cluster = "\u0E01\u0E31";  // KO KAI and MAI HAN-AKAT
  struct Case {
    const char* name;
    std::string text;
    Lines lines;
  };
  // With 39 characters to a line, 30 + 1 + 10 = 41 is too long, so the ten letters move down whole
  // and the space at the break disappears. A word of 45 fits on no line and is cut into 39 and 6.
  // The Thai letter alone would fill place 39, but its mark would be the 40th, so both move down.
  const std::vector<Case> cases = {
      {"empty", "", {"", ff}},
      {"form feed between", "a\fb", {"a", ff, "b", ff}},
      {"form feed at the end", "a\f", {"a", ff, "", ff}},
      {"line feed at the end", "x\n", {"x", "", ff}},
      {"lone CR and CR LF", "x\ry\r\nz", {"x", "y", "z", ff}},
      {"runs of spaces kept", "a  b ", {"a  b ", ff}},
      {"exactly full", repeat("a", 39), {repeat("a", 39), ff}},
      {"one past full", repeat("a", 40), {repeat("a", 39), "a", ff}},
      {"word moves whole", repeat("a", 30) + " " + repeat("b", 10), {repeat("a", 30), repeat("b", 10), ff}},
      {"spaces before a long word dropped", "   " + repeat("x", 45), {repeat("x", 39), repeat("x", 6), ff}},
      {"Thai marks stay with their letter", repeat("a", 38) + thai_cluster, {repeat("a", 38), thai_cluster, ff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrapped_text_lines(c.text, twelve_per_char), c.lines);
  }
}

TEST(TextToPdf, Pagination) {
  // Reduces each page to its number of lines, since the tests below are about where pages break
  // and not about what they hold.
  auto page_sizes = [](const Lines& lines) {
    std::vector<std::size_t> sizes;
    for (const auto& page : paginate_text_lines(lines)) sizes.push_back(page.size());
    return sizes;
  };
  // A page takes 47 lines, so the last of 48 goes to a second page. The form feed itself isn't
  // counted as a line.
  Lines many(48, "x");
  many.push_back(ff);
  EXPECT_EQ(page_sizes(many), (std::vector<std::size_t>{47, 1}));
  // A form feed right after 47 lines starts one page, not two.
  Lines full(47, "x");
  full.insert(full.end(), {ff, "y", ff});
  EXPECT_EQ(page_sizes(full), (std::vector<std::size_t>{47, 1}));
  // A form feed at the end of a text still opens a page, which holds one empty line.
  EXPECT_EQ(page_sizes({"a", ff, "", ff}), (std::vector<std::size_t>{1, 1}));
}

TEST(TextToPdf, DecodingTextFiles) {
  auto decode = [](std::string_view s) {
    return decode_text_file(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  struct Case {
    const char* name;
    // The sv literals keep their length, NUL bytes included; a plain C string would end UTF-16
    // text at its first zero byte.
    std::string_view bytes;
    std::string text;
  };
  using namespace std::string_view_literals;
  // The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, and a last byte without a
  // partner turns into U+FFFD. Byte FD is ı in the Turkish code page and ý in the Western one; the
  // E1 further on tips the choice. Byte 81 has no character in windows-1252 and comes out as
  // U+0081.
  const std::vector<Case> cases = {
      {"UTF-8 mark", "\xEF\xBB\xBFol\xC3\xA1"sv, "olá"},
      {"UTF-16LE", "\xFF\xFEo\0\xE1\0"sv, "oá"},
      {"UTF-16BE with a pair", "\xFE\xFF\0a\xD8\x3D\xDE\x00"sv, "a\U0001F600"},
      {"UTF-16 odd byte", "\xFF\xFE" "a\0b"sv, "a\uFFFD"},
      {"plain UTF-8", "\xD0\x9F"sv, "П"},
      {"dotless i is Turkish", "s\xFDk"sv, "sık"},
      {"an accented vowel makes it Western", "s\xFDk \xE1"sv, "sýk á"},
      {"windows-1252 high block", "\x80\x81\x9F"sv, "€\u0081Ÿ"},
      {"soft hyphen in UTF-8", "co\xC2\xADop"sv, "co-op"},
      {"soft hyphen in windows-1252", "co\xADop \xE1"sv, "co-op á"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.bytes), c.text);
  }
}

// A NUL the face draws as a blank is told; other text gives no note.
TEST(TextToPdf, NotesOfNulCharacters) {
  EXPECT_EQ(text_notes("plain text\n\tand a tab\f"), std::vector<std::string>{});
  EXPECT_EQ(text_notes(std::string_view("abc\0def", 7)),
            std::vector<std::string>{"the text has a NUL character (U+0000), drawn as a blank space"});
  // NULs are counted over the whole text, not run by run: one before the letter and two after it
  // make 3. The length is passed along because the literal would otherwise end at its first NUL.
  EXPECT_EQ(text_notes(std::string_view("\0a\0\0", 4)),
            std::vector<std::string>{"the text has 3 NUL characters (U+0000), drawn as blank spaces"});
}

// The other control characters are blanks too, each told once with the
// first one's code point; tab, line and page breaks are the layout's.
TEST(TextToPdf, NotesOfControlCharacters) {
  EXPECT_EQ(text_notes("tab\tcr\rlf\nff\f"), std::vector<std::string>{});
  EXPECT_EQ(text_notes("end of a DOS file\r\n\x1A"),
            std::vector<std::string>{"the text has a control character (U+001A), drawn as a blank space"});
  // The three are 1B, 7F and U+0085, which takes the two bytes C2 85. The NUL is left out of that
  // count and has its own note, which comes first.
  EXPECT_EQ(text_notes(std::string_view("\x1B[1m\0\x7F\xC2\x85", 8)),
            (std::vector<std::string>{"the text has a NUL character (U+0000), drawn as a blank space",
                                      "the text has 3 control characters (the first U+001B), drawn as blank spaces"}));
}

TEST(TextToPdf, MessageEscapes) {
  // A combining mark at the start has no letter to sit on and is written as a code, while after an
  // e it stays. Characters that can't be seen, such as U+200B and U+00A0, are written as codes
  // too, in lower-case hex without leading zeros.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"say \"hi\" it's a\\b", "say \\\"hi\\\" it\\'s a\\\\b"},
      {std::string("\t\r\n\0x", 5), "\\t\\r\\n\\0x"},
      {"\u0301e", "\\u{301}e"},
      {"e\u0301", "e\u0301"},
      {"a\u200Bb\u00A0", "a\\u{200b}b\\u{a0}"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_text_for_message(text), escaped) << text;
}

// Gives each test a folder of its own and reads saved documents back in two ways: page_texts
// yields the words a reader would get, contents the drawing operators themselves. Both start
// outside programs, so a test has to require those first.
class TextToPdfFiles : public ::testing::Test {
 protected:
  base_testing::TempDir dir_{"text-to-pdf"};

  std::string save(const pdf::CosDocument& document, const std::string& name) {
    auto saved = pdf::save_document(document, {});
    EXPECT_TRUE(saved);
    const auto path = (dir_.path() / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(saved->data()), static_cast<std::streamsize>(saved->size()));
    return path;
  }

  // pdftotext's text of each page in content order, each run of white
  // space one space.
  Lines page_texts(const std::string& path) {
    const std::string text = run_command("pdftotext -raw " + shell_quote(path) + " -").output;
    Lines pages;
    std::string page;
    // Tells that white space was seen but not yet written. It's written just before the next
    // visible character, so a page neither starts nor ends with a space: "a \n b" gives "a b".
    bool space = false;
    for (char c : text) {
      // pdftotext puts a form feed after every page, the last one included, so no page is left
      // over when the loop ends.
      if (c == '\f') {
        if (!page.empty() && page.back() == ' ') page.pop_back();
        pages.push_back(page);
        page.clear();
        space = false;
      } else if (c == ' ' || c == '\n') {
        space = !page.empty();
      } else {
        if (space) page += ' ';
        space = false;
        page += c;
      }
    }
    return pages;
  }

  // The page contents, uncompressed by qpdf, in page order.
  Lines contents(const std::string& path) {
    const auto qdf = path + ".qdf";
    EXPECT_EQ(run_command("qpdf --qdf --object-streams=disable " + shell_quote(path) + " " + shell_quote(qdf)).status,
              0);
    const std::string text = base_testing::read_file_text(qdf);
    Lines out;
    // The search relies on each page's text starting with this operator and font name. The 3 added
    // to the length takes in "ET" and its line feed.
    for (std::size_t at = text.find("BT /F1"); at != std::string::npos; at = text.find("BT /F1", at + 1)) {
      out.push_back(text.substr(at, text.find("ET\n", at) + 3 - at));
    }
    return out;
  }
};

TEST_F(TextToPdfFiles, HelveticaPages) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  auto empty = text_to_pdf("empty", "", false);
  ASSERT_TRUE(empty) << empty.error();
  // Even an empty text makes a page with one empty line drawn on it. T* moves down by the distance
  // that TL sets, here 13.75 points, which is 1.25 times the font size.
  EXPECT_EQ(contents(save(*empty, "empty.pdf")),
            Lines{"BT /F1 11 Tf 13.750 TL 72 709.000 Td\n() Tj T*\nET\n"});

  std::string text = "Olá (mundo) \\ x\tfim";
  // Together with the first line this makes 50 lines: 47 on the first page, and 48 to 50 on the
  // second.
  for (int i = 2; i <= 50; ++i) text += "\nlinha " + std::to_string(i);
  auto document = text_to_pdf("Carta", text, false);
  ASSERT_TRUE(document) << document.error();
  const std::string path = save(*document, "carta.pdf");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(path)).status, 0);
  // In the content á is the single byte E1, and the brackets and the backslash are escaped. The
  // tab turns into four spaces, although x is only the 15th character, so it isn't filled up to a
  // tab stop.
  const Lines pages = contents(path);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(pages[0].starts_with("BT /F1 11 Tf 13.750 TL 72 709.000 Td\n(Ol\xE1 \\(mundo\\) \\\\ x    fim) Tj T*\n"))
      << pages[0];
  EXPECT_TRUE(pages[1].starts_with("BT /F1 11 Tf 13.750 TL 72 709.000 Td\n(linha 48) Tj T*\n")) << pages[1];
  // page_texts joins lines and runs of spaces, so the four spaces from the tab show up as one
  // here.
  Lines expected = {"Olá (mundo) \\ x fim", "linha 48 linha 49 linha 50"};
  for (int i = 2; i <= 47; ++i) expected[0] += " linha " + std::to_string(i);
  EXPECT_EQ(page_texts(path), expected);
  const auto fonts = run_command("pdffonts " + shell_quote(path)).output;
  EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
}

TEST_F(TextToPdfFiles, BuiltinFacePages) {
  TOLVANESK_REQUIRE_PROGRAM("qpdf");
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdffonts");
  const std::string text = "Привет, мир\nΓειά σου κόσμε";
  auto document = text_to_pdf("Привет", text, true);
  ASSERT_TRUE(document) << document.error();
  const std::string path = save(*document, "inter.pdf");
  EXPECT_EQ(run_command("qpdf --check " + shell_quote(path)).status, 0);
  const Lines pages = contents(path);
  ASSERT_EQ(pages.size(), 1u);
  // The text starts with < because this font's strings are written in hex, where the Helvetica
  // pages have bracketed ones.
  EXPECT_TRUE(pages[0].starts_with("BT /F1 11 Tf 13.750 TL 72 709.000 Td\n<")) << pages[0];
  EXPECT_EQ(page_texts(path), Lines{"Привет, мир Γειά σου κόσμε"});
  const auto fonts = run_command("pdffonts " + shell_quote(path)).output;
  EXPECT_NE(fonts.find("Inter"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("yes"), std::string::npos) << fonts;  // embedded

  // Control characters other than the breaks and tabs are drawn as blank
  // spaces, where the face has no glyph for them.
  auto controls = text_to_pdf("log", "a\x01""b\x1B[0m c\x7F""d\xC2\x85""e\x0B""f", true);
  ASSERT_TRUE(controls) << controls.error();
  // The literal above is cut into pieces because a hex escape takes in every hex digit after it:
  // \x01b would be one character. Of the sequence ESC [0m just the ESC byte turns blank; the rest
  // is drawn as text.
  EXPECT_EQ(page_texts(save(*controls, "controls.pdf")), Lines{"a b [0m c d e f"});

  // A character the face lacks fails the whole text and names its line.
  auto refused = text_to_pdf("x", "fine\nok \"中\"", true);
  ASSERT_FALSE(refused);
  // Just the failing line is quoted, with its own quotation marks escaped; the line "fine" before
  // it isn't mentioned.
  EXPECT_EQ(refused.error(), "the bundled Inter face can't draw \"ok \\\"中\\\"\"");
}

}  // namespace
