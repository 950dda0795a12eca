// Stream decoding through the document: decode parameters resolved through
// it, page contents, and the accounting of decoding under a budget.
#include "pdf/stream_decode.hpp"

#include "pdf/object_writer.hpp"
#include "pdf/open_document.hpp"
#include "xref_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace varnosta::pdf {
namespace {

CosObject parsed(const std::string& text) {
  // The lexer gets a view of the characters, so the text must stay alive while it is parsed.
  CosLexer lexer(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  auto object = parse_object(lexer, 0);
  EXPECT_TRUE(object.has_value()) << text;
  return object ? std::move(*object) : CosObject{};
}

// Gives the compact written form of an object. Comparing this text checks the order of dictionary
// keys as well as their values.
std::string text_of(const CosObject& object) {
  ByteBuffer out;
  write_object(object, out);
  return std::string(out.begin(), out.end());
}

ByteBuffer bytes(std::string_view text) { return ByteBuffer(text.begin(), text.end()); }

// Encodes data for ASCIIHexDecode, which takes ">" as the end of its input: "ab" becomes "6162>".
std::string hex_of(std::string_view data) {
  std::string out;
  for (unsigned char ch : data) out += fmt::format("{:02X}", ch);
  return out + ">";
}

// Objects for decode parameters to refer to: 4 a parameter dictionary, 5 the
// integer 4, 6 a name, 7 a stream.
CosDocument parameters_document() {
  CosDocument doc = new_document();
  set_object(doc, 4, 0, parsed("<< /Columns 4 /Predictor 12 >>"));
  set_object(doc, 5, 0, CosObject::integer(4));
  set_object(doc, 6, 0, CosObject::name("Name"));
  set_object(doc, 7, 0, CosObject::stream(new_stream(CosDictionary{}, bytes("g"))));
  return doc;
}

TEST(StreamDecoding, ResolveFilterEntries) {
  struct Case {
    const char* name;
    std::string dict;
    // Empty when nothing is to be replaced and the stream's own entry can be used. This differs
    // from "null", a replacement for parameters that are there but of no use.
    std::optional<std::string> parms;  // the replacement, written out
  };
  // Object 4 has /Columns before /Predictor, yet the replacement lists /Predictor first, in the
  // function's own order. A replacement keeps only known keys with usable values: /Colors leads to
  // a name and /K is one, so both go, and so does /Foo although its value is a number. The limit
  // of eight filters does not count /Crypt: nine /AHx give nothing, while eight and a /Crypt are
  // resolved.
  const std::vector<Case> cases = {
      {"no /DecodeParms", "<< /Filter /FlateDecode >>", std::nullopt},
      {"nothing indirect", "<< /Filter /FlateDecode /DecodeParms << /Columns 4 >> >>", std::nullopt},
      {"a reference to the dictionary, keys in their fixed order",
       "<< /Filter /FlateDecode /DecodeParms 4 0 R >>", "<</Predictor 12/Columns 4>>"},
      {"a parameter by reference", "<< /Filter /FlateDecode /DecodeParms << /Columns 5 0 R >> >>",
       "<</Columns 4>>"},
      {"values that are not numbers are dropped",
       "<< /DecodeParms << /Columns 5 0 R /Colors 6 0 R /K /Name /BlackIs1 true /Foo 1 >> >>",
       "<</Columns 4/BlackIs1 true>>"},
      {"a Crypt slot is Null",
       "<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> << /Columns 5 0 R >>] >>",
       "[null <</Columns 4>>]"},
      {"an array is cut to the filters",
       "<< /Filter /FlateDecode /DecodeParms [<< /Columns 5 0 R >> << /K 1 >>] >>",
       "[<</Columns 4>>]"},
      {"more than eight filters: nothing",
       "<< /Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx] /DecodeParms 4 0 R >>",
       std::nullopt},
      {"eight filters and a Crypt",
       "<< /Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /Crypt] /DecodeParms 4 0 R >>",
       "<</Predictor 12/Columns 4>>"},
      {"globals by reference stay a reference",
       "<< /DecodeParms << /JBIG2Globals 7 0 R /K 5 0 R >> >>", "<</K 4/JBIG2Globals 7 0 R>>"},
      {"globals alone need nothing resolved", "<< /DecodeParms << /JBIG2Globals 7 0 R >> >>",
       std::nullopt},
      {"a reference to something else than a dictionary", "<< /DecodeParms 5 0 R >>", "null"},
      {"a reference to a missing object", "<< /DecodeParms 40 0 R >>", "null"},
  };
  CosDocument doc = parameters_document();
  for (const Case& c : cases) {
    const CosObject dict = parsed(c.dict);
    auto replacement = resolve_filter_entries(doc, *dict.as_dictionary());
    // Stops the test on a mismatch, so that the parameters are read below only when both sides
    // have a value.
    ASSERT_EQ(replacement.has_value(), c.parms.has_value()) << c.name;
    if (replacement) {
      EXPECT_EQ(text_of(*replacement), *c.parms) << c.name;
    }
  }
}

TEST(StreamDecoding, StreamsWithResolvedParameters) {
  CosDocument doc = parameters_document();
  // The data is no deflate stream, which does not matter here: the dictionaries are rewritten and
  // nothing is decoded.
  CosStream stream{*parsed("<< /Type /X /DecodeParms 4 0 R /Filter /FlateDecode /Length 3 >>")
                        .as_dictionary(),
                   SharedBytes::from_bytes(bytes("abc"))};
  // The copy keeps every entry and the place of /DecodeParms.
  CosStream with = stream_with_resolved_parameters(doc, stream);
  EXPECT_EQ(text_of(CosObject::dictionary(with.dict)),
            "<</Type /X/DecodeParms <</Predictor 12/Columns 4>>/Filter /FlateDecode/Length 3>>");
  // Equal buffers mean that the new stream shares the data and does not copy it.
  EXPECT_EQ(with.data.buffer(), stream.data.buffer());
  // The budgeted decoders' stream holds only /Filter and /DecodeParms.
  CosStream minimal = resolved_filter_stream(doc, stream);
  // /Filter now comes first although the source had /DecodeParms before it, since this dictionary
  // is built anew and not copied.
  EXPECT_EQ(text_of(CosObject::dictionary(minimal.dict)),
            "<</Filter /FlateDecode/DecodeParms <</Predictor 12/Columns 4>>>>");
  EXPECT_EQ(minimal.data.buffer(), stream.data.buffer());
  // Nothing to resolve: the stream itself.
  CosStream plain{*parsed("<< /Length 3 >>").as_dictionary(), stream.data};
  EXPECT_EQ(text_of(CosObject::dictionary(resolved_filter_stream(doc, plain).dict)), "<</Length 3>>");
}

TEST(StreamDecoding, CutFlateData) {
  std::string text;
  // The 200 lines make 4090 bytes, far below the 1 << 20 limit used for decoding, so the cut is
  // the only reason for a short result.
  for (int i = 0; i < 200; ++i) text += fmt::format("line {} of the text\n", i);
  std::string compressed = testing::zlib_compress_for_testing(text);
  compressed.resize(compressed.size() / 2);
  CosDictionary dict;
  dict_set(dict, "Filter", CosObject::name("FlateDecode"));
  CosStream stream = new_stream(dict, bytes(compressed));
  CosDocument doc = new_document();

  auto tolerant = decode_stream(stream, 1 << 20);
  ASSERT_TRUE(tolerant.has_value());
  EXPECT_GT(tolerant->size(), 0u);
  // What was decoded before the cut must be a true beginning of the text, however long it is.
  EXPECT_EQ(std::string(tolerant->begin(), tolerant->end()), text.substr(0, tolerant->size()));

  DecodeBudget budget = default_decode_budget();
  // The largest possible cap leaves damage and the budget as the only things that can stop
  // decoding. The capped decoder keeps what it got and reports the damage in corrupt_seen.
  auto capped = decode_stream_capped(budget, doc, stream, std::numeric_limits<std::uint64_t>::max());
  ASSERT_TRUE(capped.has_value());
  EXPECT_TRUE(capped->corrupt_seen);
  EXPECT_EQ(capped->data, *tolerant);

  // The same data under the same budget: this decoder refuses damaged data outright, where the
  // other two return the part that could be read.
  auto strict = decode_stream_budgeted(budget, doc, stream);
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().text(),
            "stream data could not be decoded: FlateDecode: corrupt data: unexpected end of deflate data");
}

TEST(StreamDecoding, ContentParts) {
  CosDocument doc = parameters_document();
  DecodeBudget budget = default_decode_budget();
  // Object 5 is an integer. That is reported as NotAStream, a result of its own and not a decoding
  // error.
  EXPECT_TRUE(std::holds_alternative<NotAStream>(decode_content_part(doc, budget, CosObject::reference(5, 0))));
  auto part = decode_content_part(doc, budget, CosObject::reference(7, 0));
  ASSERT_TRUE(std::holds_alternative<DecodedStream>(part));
  EXPECT_EQ(std::get<DecodedStream>(part).data, bytes("g"));
  // A single stream, and anything else.
  EXPECT_EQ(decode_contents(budget, doc, CosObject::reference(7, 0)).size(), 1u);
  // A dictionary that is not a stream has no contents, and neither has an integer; both give an
  // empty list, not an error.
  EXPECT_TRUE(decode_contents(budget, doc, CosObject::reference(4, 0)).empty());
  EXPECT_TRUE(decode_contents(budget, doc, CosObject::integer(1)).empty());
  // resolve_dictionary: a dictionary, a stream's dictionary, or nothing.
  EXPECT_EQ(resolve_dictionary(doc, CosObject::reference(4, 0))->size(), 2u);
  EXPECT_TRUE(resolve_dictionary(doc, CosObject::reference(7, 0)).has_value());
  EXPECT_FALSE(resolve_dictionary(doc, CosObject::reference(5, 0)).has_value());
}

// The number in the text tells which limit stopped decoding: the budget's own, that of one filter,
// or that of the whole chain.
std::string limit_text(std::uint64_t n) {
  return fmt::format("stream data could not be decoded: decoded output exceeds the limit of {} bytes", n);
}

// Run-length data that decodes to `count` × 128 bytes of "x".
std::string run_length_data(int count) {
  // In run-length data a length byte above 128 repeats the next byte 257 minus that many times:
  // 0x81 is 129, so "x" comes out 257 - 129 = 128 times. 0x80 marks the end of the data.
  std::string out;
  for (int i = 0; i < count; ++i) out += "\x81x";
  return out + "\x80";
}

TEST(StreamDecoding, DecodeStreamInBudget) {
  // Each case sets how much budget is left and how much one filter may produce, then checks the
  // result and the budget afterwards. The cap of a chain is the filter limit times the number of
  // filters.
  struct Case {
    const char* name;
    std::string filters;  // the /Filter value, or empty for none
    std::string data;
    std::uint64_t remaining;
    std::uint64_t per_filter;
    std::optional<std::size_t> decoded;  // bytes on success
    std::string error;                   // the text on failure
    // remaining afterwards; for a filter stopped at its own limit, what it
    // consumed is added to the charge (-1 marks that case).
    std::int64_t remaining_after;
    // Counts refusals by the budget itself. Stopping at a filter or chain limit leaves it at 0.
    std::uint64_t refused_after;
  };
  // Differs from every other limit in the table, so an error text with this number can only come
  // from the budget.
  const std::uint64_t limit = 1000000;
  const std::string hex50 = hex_of(std::string(50, 'a'));
  // In the case of the chain over its cap, the hexadecimal data decodes to 49 × 2 + 1 + 1 = 100
  // bytes, just within the filter limit. The run-length filter then passes its own 100, so the
  // chain's cap of 2 × 100 is used up and 10000 - 200 = 9800 remain. When the budget runs out at
  // 40 of 50 bytes, those 40 are spent too, and the text names the full limit of 1000000.
  const std::vector<Case> cases = {
      {"decoded: charged what it produced", "/ASCIIHexDecode", hex50, 10000, 100, 50, "", 9950, 0},
      {"the budget is spent: refused", "/ASCIIHexDecode", hex50, 0, 100, std::nullopt,
       limit_text(limit), 0, 1},
      {"the budget is spent, empty data still decodes", "/ASCIIHexDecode", "", 0, 100, 0, "", 0, 0},
      {"a single filter over its limit: the chain's cap", "/ASCIIHexDecode", hex50, 10000, 10,
       std::nullopt, limit_text(10), 9990, 0},
      {"the first of three filters over its limit", "[/RunLengthDecode /ASCIIHexDecode /ASCIIHexDecode]",
       run_length_data(8), 10000, 100, std::nullopt, limit_text(100), -1, 0},
      {"the chain over its cap", "[/ASCIIHexDecode /RunLengthDecode]",
       hex_of(run_length_data(49) + "\x81"), 10000, 100, std::nullopt, limit_text(200), 9800, 0},
      {"the budget runs out", "/ASCIIHexDecode", hex50, 40, 100, std::nullopt, limit_text(limit), 0,
       1},
      {"no filter: the raw data", "", "abc", 10000, 100, 3, "", 9997, 0},
      {"no filter over the per-filter limit", "", std::string(80, 'r'), 10000, 50, std::nullopt,
       limit_text(50), 9950, 0},
      {"an unsupported filter charges nothing", "/DCTDecode", "abc", 10000, 100, std::nullopt,
       "stream data could not be decoded: unsupported filter: DCTDecode", 10000, 0},
  };
  CosDocument doc = new_document();
  for (const Case& c : cases) {
    CosDictionary dict;
    if (!c.filters.empty()) dict_set(dict, "Filter", parsed(c.filters));
    CosStream stream = new_stream(dict, bytes(c.data));
    DecodeBudget budget = new_decode_budget(limit, 10);
    // Only what is left is changed. The budget still knows its full limit, which is what the error
    // texts name.
    budget.remaining = c.remaining;
    auto result = decode_stream_in_budget(budget, doc, stream, c.per_filter);
    if (c.decoded) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().text();
      EXPECT_EQ(result->size(), *c.decoded) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().text(), c.error) << c.name;
    }
    // A negative value is the marker -1 and is replaced below before it is compared.
    std::uint64_t expected = static_cast<std::uint64_t>(c.remaining_after);
    if (c.remaining_after < 0) {
      // What the stopped chain consumed, as the chain reports it.
      auto chain = stream_filter_names(stream);
      ASSERT_TRUE(chain.has_value());
      // Three filters of 100 bytes each give a cap of 300, less than the 10000 left, so min()
      // passes 300 to the chain. The first filter would produce 8 × 128 = 1024 bytes and stops at
      // its 100.
      const std::uint64_t chain_cap = c.per_filter * chain->size();
      ChainOutput out = decode_stream_filters(*chain, stream.data.bytes(), c.per_filter,
                                              std::min(c.remaining, chain_cap), false, false,
                                              std::nullopt);
      ASSERT_FALSE(out.ok());
      // The charge is what the chain reports as consumed plus the full limit of the filter that
      // was stopped.
      expected = c.remaining - (out.consumed + c.per_filter);
    }
    EXPECT_EQ(budget.remaining, expected) << c.name;
    EXPECT_EQ(budget.refused, c.refused_after) << c.name;
  }
}

}  // namespace
}  // namespace varnosta::pdf
