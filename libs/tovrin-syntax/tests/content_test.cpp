/*
 * Tests the content stream parser and the source that feeds it a page's decoded bytes. The parser
 * tests run short contents through ops(), which turns each operation into a line of text, and
 * compare operand choice, inline image lengths and the point where an unfinished stream suspends.
 * The source tests build small PDFs or single streams in memory, drain them with read_all() and
 * check the joined text together with the flags for unreadable data and an exhausted budget.
 */
#include "tovrin-syntax/content_parser.hpp"

#include "syntax_test_support.hpp"
#include "tovrin-syntax/content_source.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <zlib.h>

namespace tovrin::syntax {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each operation as its operator (the token for unrecognised ones), with
// its numbers and names where they matter.
std::vector<std::string> ops(std::string_view content, bool complete = true) {
  SyntaxContentParser parser(testing::view(content), complete);
  std::vector<std::string> out;
  for (;;) {
    const SyntaxOperation op = parser.parse_content_ops();
    if (op.kind == SyntaxOpKind::End) break;
    std::string line = op.kind == SyntaxOpKind::Unrecognized ? "?" + std::string(parser.operator_token().value_or(""))
                                                             : std::string(syntax_op_name(op.kind));
    // Strings, arrays and dictionaries add nothing to the line, so "[1 2] 0 d" shows as "d 0" and
    // "(x) Tj" as "Tj". A stream operand is an inline image, shown by the size of its data as
    // stored.
    for (const SyntaxObject& o : op.operands) {
      if (const SyntaxNumber* n = o.as_number()) {
        line += " " + (n->is_integer() ? std::to_string(n->integer()) : std::to_string(n->real()));
      } else if (const SyntaxName* name = o.as_name()) {
        line += " /" + std::string(name->text());
      } else if (const SyntaxStream* s = o.as_stream()) {
        line += " <" + std::to_string(s->data.size()) + " bytes>";
      }
    }
    out.push_back(line);
  }
  return out;
}

using Lines = std::vector<std::string>;

TEST(SyntaxContent, OperandsAndSignatures) {
  struct Case {
    std::string_view content;
    Lines expected;
  };
  // More numbers than the operand stack holds, to show which ones are dropped.
  std::string many;
  for (int i = 1; i <= 300; ++i) many += std::to_string(i) + " ";
  many += "re";
  // An operator takes the operands it needs from the end, so "9 9 1 2 m" keeps 1 and 2, while cm
  // with three numbers instead of six is unrecognised. "B#49" reads as BI, as 49 is the hex code
  // of I. A token that cannot be read yields no operation, and parsing goes on behind it.
  const Case cases[] = {
      {"9 9 1 2 m", {"m 1 2"}},
      {"1 2 3 cm", {"?cm"}},
      {"true", {"?true"}},
      {"null 1 w", {"?null", "w 1"}},
      {"B#49 /W 1 /H 1 /CS /G /BPC 8 ID x EI Q", {"BI <1 bytes>", "Q"}},
      {"1 2 w#", {}},
      {"1 2 w# 3 w", {"w 3"}},
      {"/A#zz 1 w", {"w 1"}},
      {") Q", {"Q"}},
      {"(unterminated Q", {}},
      {"1.2.3 4 w", {"w 4"}},
      {"q [1 2] 0 d Q", {"q", "d 0", "Q"}},
      {"/F1 12 Tf (x) Tj", {"Tf /F1 12", "Tj"}},
      {"1 2 (s) \" 0 0 1 RG", {"\" 1 2", "RG 0 0 1"}},
      {"/P <</MCID 3>> BDC EMC", {"BDC /P", "EMC"}},
      {"% comment\nBT ET", {"BT", "ET"}},
      {"1 2 3", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ops(c.content), c.expected) << c.content;
  // 300 numbers before re: the last four; the stack holds the newest 256.
  SyntaxContentParser parser(testing::view(many));
  const SyntaxOperation re = parser.parse_content_ops();
  ASSERT_EQ(re.kind, SyntaxOpKind::re);
  EXPECT_EQ(re.number(0).integer(), 297);
  EXPECT_EQ(re.number(3).integer(), 300);
  // 300 numbers less the newest 256 leaves 44 dropped, so the oldest one kept is 45.
  ASSERT_EQ(parser.operands().size(), 256u);
  EXPECT_EQ(parser.operands()[0].as_number()->integer(), 45);
}

// Colour operators take a varying number of operands, even none. SCN and scn also accept a pattern
// name, and the last name wins: "1 /A 2 /B scn" gives the numbers 1 and 2 with pattern B. The
// plain sc refuses a name.
TEST(SyntaxContent, ColourOperators) {
  struct Case {
    std::string_view content;
    std::vector<std::int64_t> numbers;
    std::optional<std::string_view> pattern;
    bool recognised;
  };
  const Case cases[] = {
      {"0.5 SC", {}, std::nullopt, true},
      {"SC", {}, std::nullopt, true},
      {"/P1 SCN", {}, "P1", true},
      {"1 /A 2 /B scn", {1, 2}, "B", true},
      {"(s) SCN", {}, std::nullopt, false},
      {"1 /A sc", {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.content));
    SyntaxContentParser parser(testing::view(c.content));
    const SyntaxOperation op = parser.parse_content_ops();
    ASSERT_EQ(op.kind != SyntaxOpKind::Unrecognized, c.recognised);
    if (!c.recognised) continue;
    // The one row with a real number. Its empty numbers field is not compared; the size and type
    // are checked here instead, since the loop below reads integers.
    if (c.content == "0.5 SC") {
      ASSERT_EQ(op.numbers.size(), 1u);
      EXPECT_FALSE(op.numbers[0].is_integer());
      continue;
    }
    std::vector<std::int64_t> numbers;
    for (const SyntaxNumber& n : op.numbers) numbers.push_back(n.integer());
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(op.pattern ? std::optional<std::string_view>(op.pattern->text()) : std::nullopt, c.pattern);
  }
}

// The size shows which way the end of the data was found. A length computed from the dictionary
// leaves out the white space before EI, while a search for EI counts it as data.
TEST(SyntaxContent, InlineImageLengths) {
  struct Case {
    std::string_view name;
    std::string content;
    Lines expected;
  };
  // Width 4, height 2 and 8 bits of gray make 8 bytes; with the width written as 4.0 the search
  // runs and the newline makes it 9. A mask of 8 by 2 at one bit is 2 bytes. Filters, colour
  // spaces named in resources, and 16-bit indexed data also lead to the search. Without an EI, BI
  // is unrecognised and parsing goes on with what follows.
  const Case cases[] = {
      {"computed", "BI /W 4 /H 2 /CS /G /BPC 8 ID 12345678\nEI Q", {"BI <8 bytes>", "Q"}},
      {"real width: search", "BI /W 4.0 /H 2 /CS /G /BPC 8 ID 12345678\nEI Q", {"BI <9 bytes>", "Q"}},
      {"key and abbreviation differ", "BI /W 4 /Width 5 /H 2 /CS /G /BPC 8 ID 12345678\nEI Q", {"BI <9 bytes>", "Q"}},
      {"mask without BPC", "BI /W 8 /H 2 /IM true ID ab\nEI Q", {"BI <2 bytes>", "Q"}},
      {"mask with BPC 8", "BI /W 8 /H 2 /IM true /BPC 8 ID ab\nEI Q", {"BI <3 bytes>", "Q"}},
      {"indexed", "BI /W 2 /H 1 /CS [/I /RGB 1 (abcdef)] /BPC 8 ID ab EI Q", {"BI <2 bytes>", "Q"}},
      {"indexed 16 bits", "BI /W 1 /H 1 /CS [/I /RGB 1 (abcdef)] /BPC 16 ID ab EI Q", {"BI <3 bytes>", "Q"}},
      {"resource colour space", "BI /W 1 /H 1 /CS /CS0 /BPC 8 ID a EI Q", {"BI <2 bytes>", "Q"}},
      {"filtered", "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 41> EI Q", {"BI <4 bytes>", "Q"}},
      {"EI glued to a letter inside", "BI /W 9 /H 1 /CS /G /BPC 8 /F /AHx ID aEIb EI Q", {"BI <5 bytes>", "Q"}},
      {"no EI at all", "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 0 0 m", {"?BI", "m 0 0"}},
      {"EI at the very end", "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID abc EI", {"BI <4 bytes>"}},
      {"no white space after ID", "BI /W 1 /H 1 /CS /G /BPC 8 IDx EI Q", {}},
      {"unreadable dictionary", "BI /W 1 5 ID x EI Q", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ops(c.content), c.expected) << c.name;
}

TEST(SyntaxContent, EiCandidatesAreTested) {
  // A false EI followed by bytes that end the test parse early is
  // rejected; the real one later is taken.
  const std::string early_end = "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID ab EI ) xy EI Q";
  // The data run up to the second EI: "ab EI ) xy " is 11 characters, the false EI and the last
  // space included.
  EXPECT_EQ(ops(early_end), (Lines{"BI <11 bytes>", "Q"}));
  const std::string path_without_operands = "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID ab EI m xy EI Q";
  EXPECT_EQ(ops(path_without_operands), (Lines{"BI <11 bytes>", "Q"}));
  // Twenty-one operations after the false EI, even unrecognised ones: taken.
  std::string lots = "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID ab EI ";
  // The bad ")" comes only after these operations, too late to count against the candidate.
  for (int i = 0; i < 21; ++i) lots += "x ";
  lots += ") EI Q";
  // Only the first line matters, as each x then follows as an operation of its own. The data are
  // "ab ", 3 bytes.
  EXPECT_EQ(ops(lots).front(), "BI <3 bytes>");
  // A text operator passes the test at once.
  EXPECT_EQ(ops("BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID ab EI (t) Tj ) EI Q").front(), "BI <3 bytes>");
}

// With complete set to false, the end of the input may fall inside a token, so the parser holds
// back what more bytes could still change. "BT" alone gives no operation, as further letters might
// follow, while "Q " is settled by its space.
TEST(SyntaxContent, StreamingSuspends) {
  struct Case {
    std::string_view content;
    Lines before;
    // Offset from which parsing must resume. In "q 1 0 0 1 5" it is 2, just behind "q ", so the
    // pending numbers are read again with the bytes to come.
    std::size_t mark;
  };
  const Case cases[] = {
      {"q 1 0 0 1 5", {"q"}, 2},
      {"BT", {}, 0},
      {"Q ", {"Q"}, 2},
      {"q % a comment to the end", {"q"}, 2},
      {"BI /W 4 /H 2 /CS /G /BPC 8 ID 1234", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.content));
    SyntaxContentParser parser(testing::view(c.content), false);
    Lines got;
    for (;;) {
      const SyntaxOperation op = parser.parse_content_ops();
      if (op.kind == SyntaxOpKind::End) break;
      got.push_back(std::string(syntax_op_name(op.kind)));
    }
    EXPECT_EQ(got, c.before);
    EXPECT_TRUE(parser.suspended());
    EXPECT_EQ(parser.resume_mark(), c.mark);
  }
  // Fed one byte at a time, a stream parses as it does whole.
  const std::string content =
      "q 1 0 0 1 72 72 cm BT /F1 12 Tf (Hello) Tj ET BI /W 4 /H 2 /CS /G /BPC 8 ID 12345678\nEI "
      "BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 4> EI 0 0 m [1 2] 0 d Q";
  // One byte splits each token, 7 splits at odd places, and 65536 takes the content in one go. The
  // content holds an image of computed length and one found by search, so both kinds are cut in
  // the middle of their data.
  for (std::size_t chunk : {1, 7, 65536}) {
    PageContentSource source;
    ContentPiece piece;
    piece.bytes = SyntaxStreamBytes::borrowed(testing::view(content));
    source.pieces.push_back(std::move(piece));
    source.budget = max_decoded_content;
    Lines streamed;
    ASSERT_TRUE(parse_content_in_chunks(source, chunk, [&](const SyntaxOperation& op, const SyntaxContentParser& p) {
      streamed.push_back(op.kind == SyntaxOpKind::Unrecognized ? "?" + std::string(p.operator_token().value_or(""))
                                                               : std::string(syntax_op_name(op.kind)));
    }));
    Lines whole;
    // The callback records operator names only, so the operands that ops() adds after the first
    // space are cut off.
    for (const std::string& line : ops(content)) whole.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(streamed, whole) << chunk;
  }
}

// --- The content source ------------------------------------------------------------------

Bytes deflate(const std::string& text) {
  // compressBound gives the worst case; compress2 then sets size to the bytes really written, and
  // the buffer shrinks to that.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 6);
  out.resize(size);
  return out;
}

// The newline before endstream is not counted in /Length, so the data are exactly the bytes passed
// in, binary ones included.
std::string stream_object(const std::string& dict, const Bytes& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data.begin(), data.end()) +
         "\nendstream";
}

std::string read_all(PageContentSource& source, std::size_t n = 65536) {
  Bytes out;
  // Each call appends to out, and 0 means that nothing is left. A small n forces many calls and so
  // tests that the state between them is kept.
  while (inflate_stream_items(source, out, n) > 0) {
  }
  return std::string(out.begin(), out.end());
}

// Objects 1 to 3 are the catalog, the page tree and the page, so the callers number theirs from 4.
// The contents text goes into the page dictionary as it is and may be empty.
SyntaxDocument page_with(const std::string& contents, const std::vector<std::pair<int, std::string>>& objects) {
  testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add(3, "<< /Type /Page " + contents + " >>");
  for (const auto& [n, body] : objects) b.add(n, body);
  return testing::open_text(b.finish_table());
}

// A download cut off inside the last object, the page's content: the
// bytes there are the content, as the object layer reads them.
TEST(SyntaxContentSource, AFileCutInsideItsLastStreamReadsTheBytesThere) {
  const std::string whole = testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Contents 4 0 R >>",
       "<< /Length 22 >>\nstream\nBT (kept) Tj (lost) Tj\nendstream"});
  // The cut leaves 13 of the 22 bytes that /Length promises, and neither endstream nor anything
  // after it, so the document must open without the end of the file.
  const SyntaxDocument doc = testing::open_text(whole.substr(0, whole.find("(lost)")));
  ASSERT_EQ(doc.pages.size(), 1u);
  PageContentSource source = page_contents_bytes(doc.pages.at(0));
  EXPECT_EQ(read_all(source), "BT (kept) Tj ");
}

// A deflate block that stores `text` as it is.
Bytes stored_block(const std::string& text, bool final) {
  // The header is one byte for the final flag, then the length and its complement, both low byte
  // first: 13 characters give 0D 00 F2 FF. The length has 16 bits, so text must stay below 65536
  // bytes.
  const std::size_t n = text.size();
  Bytes block = {static_cast<std::uint8_t>(final ? 1 : 0), static_cast<std::uint8_t>(n & 0xFF),
                 static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(~n & 0xFF),
                 static_cast<std::uint8_t>((~n >> 8) & 0xFF)};
  block.insert(block.end(), text.begin(), text.end());
  return block;
}

// A page's one Flate stream that fails part-way hands on what decoded
// before the damage and tells the rest lost; data that end at a block's
// end (a writer's flush without a final block) are whole.
TEST(SyntaxContentSource, FlateDataDamagedPartWayAreToldUnreadable) {
  std::string long_text;
  // The multiplier scatters the numbers, so the text does not shrink to a few bytes and half of
  // the deflated data still decodes to something.
  for (int i = 0; i < 400; ++i) long_text += "(w" + std::to_string(i * 7919 % 1000) + ") Tj ";
  const Bytes whole = deflate(long_text);
  // 78 01 is a zlib header. The byte 07 between the two stored blocks has both type bits set,
  // which deflate reserves, so decoding stops there although a sound block follows.
  Bytes reserved = {0x78, 0x01};
  for (const Bytes& part : {stored_block("BT (kept) Tj ", false), Bytes{0x07}, stored_block("(lost) Tj", true)})
    reserved.insert(reserved.end(), part.begin(), part.end());
  // Ends right behind a block that is not marked final, with no checksum either.
  Bytes flushed = {0x78, 0x01};
  const Bytes block = stored_block("(all) Tj", false);
  flushed.insert(flushed.end(), block.begin(), block.end());
  struct Case {
    const char* name;
    Bytes data;
    bool unreadable;
  };
  const Case cases[] = {
      {"a block of the reserved type", reserved, true},
      {"cut inside a block", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)), true},
      {"no final block", flushed, false},
      {"whole", whole, false},
  };
  // Flate alone is inflated piece by piece; with a predictor (the TIFF
  // one over a single column changes nothing) or after another filter, the
  // stream is decoded whole first. The same data are told alike.
  const auto hex = [](const Bytes& data) {
    Bytes out;
    for (const std::uint8_t b : data) {
      // High digit first, so 78 becomes the characters 7 and 8. The closing ">" is the end mark of
      // ASCIIHex data.
      for (const int digit : {b >> 4, b & 15}) out.push_back(static_cast<std::uint8_t>("0123456789ABCDEF"[digit]));
    }
    out.push_back('>');
    return out;
  };
  struct Form {
    const char* entries;
    bool hex;
  };
  for (const Form form : {Form{"/Filter /FlateDecode", false},
                          Form{"/Filter /FlateDecode /DecodeParms << /Predictor 2 /Columns 1 >>", false},
                          Form{"/Filter [/ASCIIHexDecode /FlateDecode]", true}}) {
    SCOPED_TRACE(form.entries);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const SyntaxDocument doc =
          page_with("/Contents 4 0 R", {{4, stream_object(form.entries, form.hex ? hex(c.data) : c.data)}});
      PageContentSource source = page_contents_bytes(doc.pages.at(0));
      // Pieces of 64 bytes, so the damage shows up after earlier calls have already delivered
      // text.
      const std::string delivered = read_all(source, 64);
      EXPECT_FALSE(delivered.empty());
      EXPECT_EQ(source.unreadable, c.unreadable);
    }
    const SyntaxDocument doc =
        page_with("/Contents 4 0 R", {{4, stream_object(form.entries, form.hex ? hex(reserved) : reserved)}});
    PageContentSource source = page_contents_bytes(doc.pages.at(0));
    // The full text is compared for this case alone, as its stored blocks fix what comes before
    // the damage. The trailing space belongs to the block itself.
    EXPECT_EQ(read_all(source), "BT (kept) Tj ");
  }
}

TEST(SyntaxContentSource, JoinsAndDecodes) {
  const std::vector<std::pair<int, std::string>> objects = {
      {4, stream_object("/Filter /FlateDecode", deflate("A"))},
      {5, stream_object("/Filter /FlateDecode", deflate("B"))},
      {6, stream_object("/Filter /FlateDecode", deflate("C"))},
      {7, stream_object("/Filter [/ASCII85Decode /FlateDecode]", [] {
         const Bytes z = deflate("D");
         // ASCII85 of the deflated bytes, written by hand for four-byte groups.
         std::string a85;
         // A short last group is padded with zero bytes, and n + 1 of its five characters are
         // kept: one byte left over gives two characters. The digits come out lowest first, hence
         // the loop from 4 down to 0.
         for (std::size_t i = 0; i < z.size(); i += 4) {
           std::uint32_t v = 0;
           const std::size_t n = std::min<std::size_t>(4, z.size() - i);
           for (std::size_t k = 0; k < 4; ++k) v = v << 8 | (k < n ? z[i + k] : 0);
           char group[5];
           for (int k = 4; k >= 0; --k) {
             group[k] = static_cast<char>('!' + v % 85);
             v /= 85;
           }
           a85.append(group, n + 1);
         }
         a85 += "~>";
         return Bytes(a85.begin(), a85.end());
       }())},
      {8, stream_object("/Filter /ASCII85Decode", Bytes{'!', '~', '>'})},
      {9, stream_object("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 1 >>", deflate(std::string("\0E", 2)))},
      {10, stream_object("", Bytes{'r', 'a', 'w'})},
  };
  // Parts of an array are each followed by a space, so that tokens of neighbouring streams do not
  // run together; a single stream gets none. A part that delivers nothing adds no space either, as
  // "D B " shows for the three parts 7, 8 and 5.
  struct Case {
    std::string contents;
    std::string delivered;
    // Content the page names that can't be read (a missing or broken part,
    // one no filter decodes) is told, the rest read; a page without
    // content, or a null in the array (written, or a reference that reads
    // as one), names none.
    bool unreadable = false;
  };
  const Case cases[] = {
      {"/Contents [4 0 R 5 0 R 6 0 R]", "A B C "},
      {"/Contents 4 0 R", "A"},
      {"/Contents [4 0 R null 5 0 R]", "A B "},
      {"/Contents [4 0 R 4 0 R]", "A A "},
      // A lone last character is no ASCII85 group: 8 0 R decodes to nothing.
      {"/Contents [7 0 R 8 0 R 5 0 R]", "D B ", true},
      {"/Contents 9 0 R", "E"},
      {"/Contents [10 0 R 4 0 R]", "raw A "},
      {"", ""},
      {"/Contents null", ""},
      {"/Contents 99 0 R", "", true},
      {"/Contents [4 0 R 99 0 R 5 0 R]", "A B ", true},
      // Object 0 is never an object: a reference to it is a null.
      {"/Contents 0 0 R", ""},
      {"/Contents [4 0 R 0 0 R 5 0 R]", "A B "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    const SyntaxDocument doc = page_with(c.contents, objects);
    PageContentSource source = page_contents_bytes(doc.pages.at(0));
    EXPECT_EQ(read_all(source), c.delivered);
    // finished stays false when the source simply runs out; it tells of a stop at the budget, as
    // the bomb in the next test shows.
    EXPECT_FALSE(source.finished);
    EXPECT_LT(source.produced, source.budget);
    EXPECT_EQ(source.unreadable, c.unreadable);
  }
  const SyntaxDocument doc = page_with("/Contents [4 0 R 4 0 R 9 0 R]", objects);
  PageContentSource source = page_contents_bytes(doc.pages.at(0));
  EXPECT_EQ(source.budget, max_decoded_content);
  // The predictor makes object 9 decoded ahead, and its row, a tag byte and E, leaves one byte.
  // The two plain Flate streams wait as Inflate pieces and do not count yet.
  EXPECT_EQ(source.decoded_bytes, 1u);
  // Three streams with a separator behind each make six pieces, so index 4 is the third stream.
  // Naming object 4 twice yields two pieces, not one shared.
  ASSERT_EQ(source.pieces.size(), 6u);
  EXPECT_EQ(source.pieces[0].kind, ContentPiece::Kind::Inflate);
  EXPECT_EQ(source.pieces[4].kind, ContentPiece::Kind::Decoded);
}

TEST(SyntaxContentSource, BudgetAndHeaders) {
  // Stored sizes set the budget: 64 times, at least 2^28.
  std::vector<SyntaxStream> big;
  // Ten million bytes times 64 is 640,000,000, above the floor of 2^28 = 268,435,456, so the
  // factor decides the budget and not the floor.
  const std::string ten_mb(10000000, ' ');
  const std::string text = stream_object("", Bytes(ten_mb.begin(), ten_mb.end()));
  SyntaxReader r(testing::view(text));
  big.push_back(*syntax_read_stream(r, SyntaxContext()));
  EXPECT_EQ(page_content_pieces(big, false).budget, 640000000u);
  // A bomb stops at the budget and says so.
  Bytes zeros(20000000, 0);
  uLongf size = compressBound(static_cast<uLong>(zeros.size()));
  Bytes z(size);
  compress2(z.data(), &size, zeros.data(), static_cast<uLong>(zeros.size()), 9);
  z.resize(size);
  const std::string bomb_text = stream_object("/Filter /FlateDecode", z);
  SyntaxReader br(testing::view(bomb_text));
  std::vector<SyntaxStream> bomb{*syntax_read_stream(br, SyntaxContext())};
  PageContentSource source = page_content_pieces(bomb, false);
  // Set after the pieces are made, since the limit is looked at while inflating. Twenty million
  // zeros would otherwise fit under the floor.
  source.budget = 1000000;  // as a smaller page would have it
  Bytes out;
  std::size_t total = 0;
  while (std::size_t n = inflate_stream_items(source, out, 65536)) {
    total += n;
    // Cleared after each call, so memory stays at one piece while total keeps the sum.
    out.clear();
  }
  // Exactly the budget, so the last piece is cut short and not delivered whole.
  EXPECT_EQ(total, 1000000u);
  EXPECT_TRUE(source.finished);
  // A Flate stream that does not start with a zlib header is inflated from
  // its first byte.
  const std::string raw_text = stream_object("/Filter /FlateDecode", [] {
    Bytes d = deflate("raw deflate");
    // Drops the two header bytes that zlib wrote. The checksum stays behind the deflate data and
    // must not show up in the text.
    return Bytes(d.begin() + 2, d.end());
  }());
  SyntaxReader rr(testing::view(raw_text));
  std::vector<SyntaxStream> raw{*syntax_read_stream(rr, SyntaxContext())};
  PageContentSource rs = page_content_pieces(raw, false);
  EXPECT_EQ(read_all(rs), "raw deflate");
}

}  // namespace
}  // namespace tovrin::syntax
