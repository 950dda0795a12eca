/*
 * Holds the fast nesting scanner to the results of the full content reader, which serves as the
 * reference. Hand-written and random content is joined from parts and read by both in step,
 * comparing each operation's name, operand count, name flags and byte positions. The comparison
 * ends early where the reader meets damage or the scanner gives the content back. A last test
 * builds whole PDF pages and compares the nesting analysis that callers use with the one made
 * fully by the reader.
 */
#include "nesting_scan.hpp"

#include "edit/place.hpp"

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

// Copies each part into a byte buffer of its own before joining. Empty parts are kept, since the
// part flags are compared too.
content::JoinedContent joined_of(const std::vector<std::string>& parts) {
  std::vector<pdf::ByteBuffer> buffers;
  for (const std::string& p : parts) buffers.emplace_back(p.begin(), p.end());
  return content::join_content_parts(buffers);
}

// The scanner's operations against the content reader's over the same
// parts, up to the first input the reader could not read (where the scanner
// must stop as unreadable) or the first inline image (where it gives the
// content back); at a clean end the part flags agree too.
void expect_same_reading(const std::vector<std::string>& parts, const std::string& name) {
  // Scanner and reader both work on these joined bytes, so the object has to stay alive for the
  // whole loop.
  const content::JoinedContent joined = joined_of(parts);
  content::ContentLexer reader = content::new_content_lexer(joined.bytes, joined.part_ends);
  detail::NestingScanner scanner(joined.bytes, joined.part_ends);
  // No upper bound is needed: the loop leaves at the end of the content, at the first damage or
  // when the scanner gives up.
  for (std::size_t n = 0;; ++n) {
    // The scanner moves first, so that when it gives up the reader still stands before the same
    // operation and can show the reason.
    const std::optional<detail::NestingOp> scanned = scanner.next();
    if (scanner.gave_up()) {
      const std::optional<content::ContentOperation> image = content::read_content_operation(reader);
      // Giving up is allowed only where the reader finds damage or an inline image. Anywhere else
      // it would hide a gap in the scanner.
      EXPECT_TRUE(reader.skipped > 0 || (image && image->op == "BI")) << name << " at operation " << n;
      return;
    }
    const std::optional<content::ContentOperation> read = content::read_content_operation(reader);
    // Once the reader has skipped input, the scanner must return no operation and report skipped
    // bytes of its own. What follows the damage is not compared.
    if (reader.skipped > 0) {
      EXPECT_FALSE(scanned) << name << " at operation " << n;
      EXPECT_GT(scanner.skipped(), 0U) << name;
      return;
    }
    // Both must end at the same operation. This has to be an ASSERT, as the lines below
    // dereference both results.
    ASSERT_EQ(scanned.has_value(), read.has_value()) << name << " at operation " << n;
    if (!read) break;
    const std::size_t count = read->operands.size();
    EXPECT_EQ(scanned->op, read->op) << name << " at operation " << n;
    EXPECT_EQ(scanned->operands, count) << name << " at operation " << n;
    // The count is tested first because back() on an empty list is undefined. For "/Span BMC" the
    // last operand is the name.
    EXPECT_EQ(scanned->name_last, count > 0 && read->operands.back().as_name() != nullptr) << name << " " << n;
    // Needs two operands, as count - 2 would wrap around below that. For "/P <</MCID 0>> BDC" the
    // name stands before the dictionary.
    EXPECT_EQ(scanned->name_before_last, count > 1 && read->operands[count - 2].as_name() != nullptr)
        << name << " " << n;
    EXPECT_EQ(scanned->start, read->start) << name << " at operation " << n;
    EXPECT_EQ(scanned->end, read->end) << name << " at operation " << n;
  }
  // Reached only at a clean end, where the scanner must not have skipped anything.
  EXPECT_EQ(scanner.skipped(), 0U) << name;
  EXPECT_EQ(scanner.part_flags(), reader.part_flags) << name;
}

TEST(NestingScan, ReadsWhatTheContentReaderReads) {
  const struct {
    const char* name;
    std::vector<std::string> parts;
  } cases[] = {
      {"text and paths", {"q 1 0 0 1 0 0 cm BT /F1 12 Tf (Hi) Tj [(a) -20 (b)] TJ ET 0 0 5 5 re f Q"}},
      {"marked content", {"/P <</MCID 0>> BDC /Span BMC EMC EMC /Artifact BMC 1 BMC EMC"}},
      {"names and strings", {"/A#20B /#zz /x (a\\)b(c)d\\\\) <41 42\n4> <> () Tj"}},
      {"numbers the parser reads oddly", {"1.2.3 -.5 +7 -0 .e5 1e5 +-5 --5 12345678901234567890 - + . x"}},
      {"a number running into an operator", {"1.0Tj 5Tj q"}},
      {"a non-ASCII number", {"1\xC3\xA9.5 n", "1.\xff n"}},
      {"keywords as operands", {"true false null Do"}},
      {"nested arrays and dictionaries", {"[[1 2] <</A [3]>> /N] TJ <</K <</L (x)>> >> BDC EMC"}},
      {"arrays with junk and comments", {"[1 % c\n 2] TJ", "[1 ) 2] TJ"}},
      {"array items the parser steps over", {"[1 true null /A <</B 1>> } ] TJ"}},
      {"an unterminated string", {"q (abc", "Q) Tj"}},
      {"an unterminated string at the end", {"(abc\\"}},
      {"an unterminated array", {"[1 2"}},
      {"a bad hex string", {"<4G> Tj"}},
      {"a bad dictionary", {"<</A>> BDC <</B 1 2>> BDC"}},
      {"a stray delimiter", {"q } Q"}},
      {"operands left at the end", {"q Q 1 2"}},
      {"a comment across parts", {"q Q %a", "b\n0 0 1 1 re f", "% to the end"}},
      {"comments and carriage returns", {"%x\rq\r\nQ%y\r", "\r%z"}},
      {"an inline image", {"q BI /W 1 /H 1 /BPC 8 /CS /G ID \x01 EI Q"}},
      {"a damaged inline image", {"BI /W ID"}},
      {"empty parts", {"", "q", "", "Q", ""}},
      {"deep arrays", {std::string(200, '[') + std::string(200, ']') + " TJ"}},
  };
  // The name goes into each failure message, which is how a failing case is told from the others.
  for (const auto& c : cases) expect_same_reading(c.parts, c.name);
}

// Random runs of the pieces content is made of, cut into parts at random:
// whatever the scanner reads quickly must be what the reader reads.
TEST(NestingScan, RandomContentReadsTheSame) {
  // Many pieces are halves of tokens, so random runs form valid content as well as damage: "<",
  // "0A" and ">" side by side make a hex string, while "<" alone leaves one open.
  const std::vector<std::string> pieces = {
      "(", ")", "\\", "\\(", "[", "]", "<", ">", "<<", ">>", "/N", "/", "1", "-", "+", ".", "1.5", "e",
      "q", "Q", "BDC", "BMC", "EMC", "BT", "ET", "Tj", "%c\n", "%", " ", "\n", "\r", "true", "null", "#4",
      "0A", "\xC3\xA9", "\xff", "{", "R", "0 0 R"};
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 random(125);
  for (int round = 0; round < 3000; ++round) {
    // One to three parts, sharing 1 to 24 pieces.
    std::vector<std::string> parts(1 + random() % 3);
    const int length = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < length; ++i) {
      // Each piece goes to a part picked at random, so parts may stay empty and a token can be cut
      // off at a part's end.
      std::string& part = parts[random() % parts.size()];
      part += pieces[random() % pieces.size()];
      // Without the space neighbours fuse, so "1.5" and "Tj" become "1.5Tj", a number running into
      // an operator.
      if (random() % 2 == 0) part += ' ';
    }
    // The raw parts are put in the name, so a failing round can be copied into the table of fixed
    // cases.
    std::string name = "round " + std::to_string(round) + ":";
    for (const std::string& p : parts) name += " [" + p + "]";
    expect_same_reading(parts, name);
    // An ASSERT in the helper leaves only the helper, so the loop has to stop itself, or one fault
    // would be reported for thousands of rounds.
    if (HasFailure()) return;
  }
}

// Length counts the data alone, not the line feed before endstream. The extra entries carry the
// mark that labels a stream as a wrap or watermark.
std::string stream(const std::string& data, const std::string& entries = "") {
  return "<< /Length " + std::to_string(data.size()) + " " + entries + " >>\nstream\n" + data + "\nendstream";
}

// The analysis with the scanner against the analysis with the content
// reader, on pages that hold wrap streams of their own making (a faked
// opening, a closing that does not close) beside the ones placed here.
TEST(NestingScan, AnalysisMatchesTheContentReaders) {
  const struct {
    const char* name;
    std::vector<std::string> streams;
  } cases[] = {
      {"placed wraps", {stream("q %Varnosta\n", "/VNMark /Wrap"), stream("0 0 1 1 re f"),
                        stream("\nQ %Varnosta\n", "/VNMark /Wrap"), stream("q Q", "/VNMark /Watermark")}},
      {"a faked opening wrap", {stream("q %Varnosta\n 0 0 1 1 re f Q q", "/VNMark /Wrap"), stream("BT ET"),
                                stream("\nQ %Varnosta\n", "/VNMark /Wrap")}},
      {"a closing wrap that closes nothing", {stream("0 0 1 1 re f"), stream("\nEMC\nQ %Varnosta\n", "/VNMark /Wrap")}},
      {"open marked content and a comment", {stream("/P <</MCID 0>> BDC q Q %open"), stream("EMC")}},
      {"an inline image among wraps", {stream("q %Varnosta\n", "/VNMark /Wrap"), stream("BI /W 1 ID \x01 EI"),
                                       stream("\nQ %Varnosta\n", "/VNMark /Wrap")}},
      {"damage", {stream("q (unterminated"), stream("Q")}},
  };
  for (const auto& c : cases) {
    std::string kids = "[";
    // Position i in this list becomes object i + 1: catalog 1, page tree 2, page 3. The page is
    // left empty until its list of streams is known.
    std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       ""};
    for (std::size_t i = 0; i < c.streams.size(); ++i) {
      // Content streams follow the page, so the first is object 4.
      kids += " " + std::to_string(4 + i) + " 0 R";
      bodies.push_back(c.streams[i]);
    }
    bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " + kids + "] >>";
    const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
    const std::vector<pdf::CosObject> elements = page_contents_elements(document, {3, 0});
    // If the page gave fewer elements, both analyses could agree on too little content and the
    // comparison would prove nothing.
    ASSERT_EQ(elements.size(), c.streams.size()) << c.name;
    // The whole results are compared, so a difference in any compared part fails the case, also
    // where the scanner hands damage or an inline image over to the reader.
    EXPECT_EQ(analyse_content_nesting(document, elements), detail::analyse_content_nesting_fully(document, elements))
        << c.name;
  }
}

}  // namespace
}  // namespace varnosta::edit
