/*
 * These tests drive the filter code from both ends: dictionaries built in memory are read into a
 * chain of filter steps, the chain is checked, and small payloads are run through it. Results are
 * reduced to the text "ok" or the error message, so a test pins the exact wording as well as
 * success. Decoding is tried in a tolerant mode, where corrupt data yields what could be read, and
 * in a strict mode, where it is an error. The budget tests carry one running balance through
 * several calls, so their steps depend on the order they stand in. The last test compares the
 * decoded bytes with those that qpdf produces for streams in real files.
 */
#include "pdf/filters.hpp"

#include "pdf/flate.hpp"
#include "pdf/flate_stream_maker.hpp"
#include "pdf/parser.hpp"

#include <gtest/gtest.h>

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace varnosta::pdf {
namespace {

using codecs::StreamCodecErrorKind;

// Entries are set in list order. The tests that look at entries by index rely on that order being
// kept in the dictionary.
CosDictionary dict_of(std::initializer_list<std::pair<const char*, CosObject>> entries) {
  CosDictionary d;
  for (const auto& [key, value] : entries) dict_set(d, key, value);
  return d;
}

CosObject name(const char* n) { return CosObject::name(n); }

CosObject names(std::initializer_list<const char*> list) {
  CosArray a;
  for (const char* n : list) a.push_back(CosObject::name(n));
  return CosObject::array(std::move(a));
}

// A literal passed here becomes a string_view by way of its C string length, so the bytes would
// end at the first NUL. Payloads that contain zero bytes are therefore written as ByteBuffer
// initializers in the tests below.
ByteBuffer text(std::string_view s) { return ByteBuffer(s.begin(), s.end()); }

CosStream stream_of(CosDictionary dict, ByteBuffer data) {
  return new_stream(std::move(dict), std::move(data));
}

// The error text of a result, or "ok".
template <typename T>
std::string outcome(const PdfResult<T>& r) {
  // Errors that arrive this way from the stream-level calls start with "stream data could not be
  // decoded: ", while the ChainOutput overload gives the bare message of the chain. Expected texts
  // differ by that prefix depending on which function a test calls.
  return r ? "ok" : r.error().text();
}
// A ChainOutput holds its error beside the data and the consumed count, so a test can still look
// at those two after a failure.
std::string outcome(const ChainOutput& out) { return out.ok() ? "ok" : out.error->text(); }

// Hex text of bytes, for ASCIIHexDecode fixtures.
std::string hex(const ByteBuffer& data) {
  // The high four bits come first, so the byte 0x4F becomes "4F". No closing ">" is added; a
  // caller that wants the end marker appends it.
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (auto b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The lookup is by exact spelling, with a single leading slash tolerated. The full names and the
// short forms give the same tag, so code further on need not know which one a file used.
TEST(FilterKind, NamesAndAbbreviations) {
  const std::pair<const char*, FilterKind::Tag> known[] = {
      {"FlateDecode", FilterKind::FlateDecode}, {"Fl", FilterKind::FlateDecode},
      {"/Fl", FilterKind::FlateDecode},         {"LZWDecode", FilterKind::LZWDecode},
      {"LZW", FilterKind::LZWDecode},           {"ASCIIHexDecode", FilterKind::ASCIIHexDecode},
      {"AHx", FilterKind::ASCIIHexDecode},      {"ASCII85Decode", FilterKind::ASCII85Decode},
      {"A85", FilterKind::ASCII85Decode},       {"RunLengthDecode", FilterKind::RunLengthDecode},
      {"RL", FilterKind::RunLengthDecode},      {"DCTDecode", FilterKind::DCTDecode},
      {"DCT", FilterKind::DCTDecode},           {"JPXDecode", FilterKind::JPXDecode},
      {"JBIG2Decode", FilterKind::JBIG2Decode}, {"CCITTFaxDecode", FilterKind::CCITTFaxDecode},
      {"CCF", FilterKind::CCITTFaxDecode},      {"Crypt", FilterKind::Crypt},
  };
  for (const auto& [n, tag] : known) {
    EXPECT_EQ(parse_filter_kind(n), FilterKind(tag)) << n;
  }
  // Names that must not match: case counts, a trailing blank counts, and just one slash is
  // removed, so "//Fl" is left as "/Fl" and is unknown. An unknown name is kept for messages, with
  // a byte that is not valid UTF-8 replaced by U+FFFD.
  const std::pair<const char*, const char*> others[] = {
      {"fl", "fl"},
      {"//Fl", "/Fl"},
      {"JPX", "JPX"},
      {"flatedecode", "flatedecode"},
      {"", ""},
      {"Fl ", "Fl "},
      {"Bad\xff", "Bad\xEF\xBF\xBD"},
  };
  for (const auto& [n, shown] : others) {
    FilterKind k = parse_filter_kind(n);
    EXPECT_EQ(k.tag, FilterKind::Other) << n;
    EXPECT_EQ(filter_kind_name(k), shown);
  }
  EXPECT_EQ(filter_kind_name(FilterKind::ASCII85Decode), "ASCII85Decode");
  EXPECT_EQ(filter_kind_name(parse_filter_kind("CCF")), "CCITTFaxDecode");
}

TEST(FilterChainReading, FilterValues) {
  struct Case {
    const char* name;
    // An empty optional leaves /Filter unset, which is a different input from the row that passes
    // an explicit null; both must read as no filters.
    std::optional<CosObject> filter;
    std::string result;  // names of the chain, or the error text
  };
  const Case cases[] = {
      {"missing", std::nullopt, ""},
      {"null", CosObject::null(), ""},
      {"name", name("Fl"), "FlateDecode"},
      {"array", names({"AHx", "LZW"}), "ASCIIHexDecode LZWDecode"},
      {"empty array", names({}), ""},
      {"with Crypt", names({"FlateDecode", "Crypt"}), "FlateDecode"},
      {"reference", CosObject::reference(12, 0),
       "unsupported filter: /Filter is not a name or an array of names"},
      {"integer", CosObject::integer(3),
       "unsupported filter: /Filter is not a name or an array of names"},
      {"array with a number", CosObject::array({name("Fl"), CosObject::integer(1)}),
       "unsupported filter: /Filter is not a name or an array of names"},
      {"array with a reference", CosObject::array({CosObject::reference(4, 0)}),
       "unsupported filter: /Filter is not a name or an array of names"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CosDictionary d;
    if (c.filter) dict_set(d, "Filter", *c.filter);
    auto chain = stream_filter_names(stream_of(std::move(d), {}));
    std::string got;
    // Either side of the result ends up in the same string, so one comparison covers chains and
    // errors alike. The kind of the error is checked separately because the text alone does not
    // prove it.
    if (!chain) {
      EXPECT_EQ(chain.error().kind, StreamCodecErrorKind::Unsupported);
      got = chain.error().text();
    } else {
      for (const auto& spec : *chain) {
        if (!got.empty()) got += ' ';
        got += filter_kind_name(spec.kind);
      }
    }
    EXPECT_EQ(got, c.result);
  }
  // Without the check, elements that are not names are passed over.
  FilterChain loose = stream_filters_and_params(
      dict_of({{"Filter", CosObject::array({CosObject::integer(1), name("RL")})}}));
  // The integer is dropped and the name after it survives, so the chain has one step.
  // Stream_filter_names reports an error for a mixed array like this, which is why the two readers
  // are not interchangeable.
  ASSERT_EQ(loose.size(), 1u);
  EXPECT_EQ(loose[0].kind, FilterKind(FilterKind::RunLengthDecode));
}

TEST(FilterChainReading, ParameterSlots) {
  // EarlyChange is a handy marker for these checks: its default is 1, so a 0 in a step shows that
  // this step received the dictionary, even where the filter is not LZW.
  const CosObject early0 = CosObject::dictionary(dict_of({{"EarlyChange", CosObject::integer(0)}}));
  // One slot per DecodeParms element: null leaves the defaults.
  FilterChain chain = stream_filters_and_params(
      dict_of({{"Filter", names({"AHx", "LZW"})},
               {"DecodeParms", CosObject::array({CosObject::null(), early0})}}));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].early_change, 1);
  EXPECT_EQ(chain[1].early_change, 0);

  // A single dictionary belongs to the first filter.
  chain = stream_filters_and_params(
      dict_of({{"Filter", names({"AHx", "LZW"})}, {"DecodeParms", early0}}));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].early_change, 0);
  EXPECT_EQ(chain[1].early_change, 1);

  // Crypt takes its slot with it.
  chain = stream_filters_and_params(dict_of(
      {{"Filter", names({"Crypt", "LZW"})},
       {"DecodeParms", CosObject::array({early0, CosObject::dictionary(dict_of(
                                                     {{"Predictor", CosObject::integer(2)}}))})}}));
  // Parameters are paired with filters before Crypt is removed. LZW is second in the array and so
  // gets the second slot: predictor 2, and the default early change of 1. Pairing after the
  // removal would hand it Crypt's slot and an early change of 0.
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0].early_change, 1);
  EXPECT_EQ(chain[0].predictor, 2);

  // Every parameter, integral reals, and values that keep the defaults; a
  // stream element gives its dictionary; a reference gives nothing.
  const CosDictionary all = dict_of({{"Predictor", CosObject::real(12.0)},
                                     {"Colors", CosObject::integer(3)},
                                     {"BitsPerComponent", CosObject::integer(16)},
                                     {"Columns", CosObject::integer(640)},
                                     {"EarlyChange", CosObject::integer(7)}});
  // None of these values is usable: 12.5 is not a whole number, a name is no number, and the
  // reference is not followed because the reader has no document to resolve it in. Each one leaves
  // its default standing without spoiling the chain.
  const CosDictionary odd = dict_of({{"Predictor", CosObject::real(12.5)},
                                     {"Colors", CosObject::name("Three")},
                                     {"Columns", CosObject::reference(9, 0)}});
  chain = stream_filters_and_params(
      dict_of({{"Filter", names({"Fl", "Fl", "Fl", "Fl"})},
               {"DecodeParms",
                CosObject::array({CosObject::stream(stream_of(all, {})), CosObject::dictionary(odd),
                                  CosObject::reference(5, 0)})}}));
  // Four filters meet three slots, so the last filter has none and must come out with plain
  // defaults. Comparing whole specs also works for the kind, since a default FilterSpec equals a
  // Flate step without parameters.
  ASSERT_EQ(chain.size(), 4u);
  FilterSpec expected_all;
  expected_all.predictor = 12;
  expected_all.colors = 3;
  expected_all.bits_per_component = 16;
  expected_all.columns = 640;
  expected_all.early_change = 7;
  EXPECT_EQ(chain[0], expected_all);
  EXPECT_EQ(chain[1], FilterSpec{});
  EXPECT_EQ(chain[2], FilterSpec{});
  EXPECT_EQ(chain[3], FilterSpec{});

  // DecodeParms that is neither an array nor a dictionary gives no slots.
  chain = stream_filters_and_params(
      dict_of({{"Filter", name("LZW")}, {"DecodeParms", CosObject::reference(3, 0)}}));
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0], FilterSpec{FilterKind::LZWDecode});
}

TEST(FilterChainCheck, LengthAndKinds) {
  // Eight steps is the longest chain accepted and nine the first refused, so the pair pins both
  // sides of the bound.
  FilterChain eight(8, FilterSpec{FilterKind::ASCIIHexDecode});
  EXPECT_TRUE(check_filter_chain(eight));
  FilterChain nine(9, FilterSpec{FilterKind::ASCIIHexDecode});
  EXPECT_EQ(check_filter_chain(nine).error().text(), "unsupported filter: a chain of 9 filters");

  // Crypt is refused here although the chain readers leave it out: a chain put together by hand
  // can still contain it, and the check must not depend on how the chain was built.
  const std::pair<FilterKind, const char*> refused[] = {
      {FilterKind::DCTDecode, "unsupported filter: DCTDecode"},
      {FilterKind::JPXDecode, "unsupported filter: JPXDecode"},
      {FilterKind::JBIG2Decode, "unsupported filter: JBIG2Decode"},
      {FilterKind::CCITTFaxDecode, "unsupported filter: CCITTFaxDecode"},
      {FilterKind::Crypt, "unsupported filter: Crypt"},
      {FilterKind::other("Foo"), "unsupported filter: Foo"},
  };
  for (const auto& [kind, message] : refused) {
    // The refused kind stands second, behind a supported one, so a check that looked at the first
    // step alone would fail this test.
    FilterChain chain{FilterSpec{FilterKind::FlateDecode}, FilterSpec{kind}};
    EXPECT_EQ(check_filter_chain(chain).error().text(), message);
  }
}

TEST(DecodeStream, EveryFilterThroughTheChain) {
  const ByteBuffer plain = text("Hello, filters! Hello, filters! Hello, filters!");
  struct Case {
    const char* name;
    CosObject filter;
    ByteBuffer data;
  };
  const ByteBuffer flate = zlib_compress(plain);
  // Filters are undone in array order, so the data for "AHx then Flate" is made the other way
  // round: compressed first, then written as hex. In the RL row the length byte 4 copies the 5
  // bytes of "Hello", and 0xFD (253) repeats "!" 257 - 253 = 4 times, giving "Hello!!!!" with no
  // end marker needed.
  const Case cases[] = {
      {"none", CosObject::null(), plain},
      {"Flate", name("FlateDecode"), flate},
      {"AHx then Flate", names({"AHx", "Fl"}), text(hex(flate) + ">")},
      {"A85", name("A85"), text("<~87cURD_*#CBl%m&EcWBH87cURD_*#CBl%m&EcWB~>")},
      {"RL", name("RL"), text("\x04Hello\xFD!")},
      {"LZW", name("LZW"), ByteBuffer{0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}},
  };
  // Row i is the output for cases[i]. The loop takes its bound from cases, so a row added there
  // needs its partner here at the same index.
  const ByteBuffer expected[] = {
      plain,
      plain,
      plain,
      text("Hello, filters! Hello, filters!"),
      text("Hello!!!!"),
      ByteBuffer{0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x41, 0x2D, 0x2D, 0x2D, 0x42},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto r =
        decode_stream(stream_of(dict_of({{"Filter", cases[i].filter}}), cases[i].data), 1 << 20);
    ASSERT_EQ(outcome(r), "ok");
    EXPECT_EQ(*r, expected[i]);
  }
}

TEST(DecodeStream, LimitsExactlyAtAndOver) {
  const ByteBuffer hundred(100, 'x');
  const ByteBuffer hundred_one(101, 'x');
  auto flate = [](const ByteBuffer& d) {
    return stream_of(dict_of({{"Filter", name("FlateDecode")}}), zlib_compress(d));
  };
  // The limit is inclusive: 100 bytes of output pass under a limit of 100, and the 101st byte
  // turns the whole result into an error.
  EXPECT_EQ(outcome(decode_stream(flate(hundred), 100)), "ok");
  EXPECT_EQ(outcome(decode_stream(flate(hundred_one), 100)),
            "stream data could not be decoded: decoded output exceeds the limit of 100 bytes");
  // Streams without filters obey the same limit.
  EXPECT_EQ(outcome(decode_stream(stream_of({}, hundred), 100)), "ok");
  EXPECT_EQ(outcome(decode_stream(stream_of({}, hundred_one), 100)),
            "stream data could not be decoded: decoded output exceeds the limit of 100 bytes");
  // Every limit is lowered to 1 GiB.
  auto capped = decode_stream(stream_of(dict_of({{"Filter", name("Fl")}}), ByteBuffer{0x07}),
                              std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(outcome(capped), "ok");  // tolerant: the corrupt data gives nothing
  FilterChain ahx{FilterSpec{FilterKind::ASCIIHexDecode}};
  // The hex text stands for two bytes and the limit is one. Exceeding a limit is an error even in
  // tolerant mode, unlike corrupt data, because a result cut off at the limit would look complete
  // to the caller.
  ChainOutput limited =
      decode_stream_filters(ahx, text("4142"), 1, std::nullopt, false, false, std::nullopt);
  EXPECT_EQ(outcome(limited), "decoded output exceeds the limit of 1 bytes");
}

TEST(DecodeStream, UnsupportedChains) {
  const ByteBuffer jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  const CosStream inflate_then_dct =
      stream_of(dict_of({{"Filter", names({"FlateDecode", "DCTDecode"})}}), zlib_compress(jpeg));
  // The chain is refused as a whole because of its DCT step, so the Flate step in front of it
  // yields nothing to the caller.
  EXPECT_EQ(outcome(decode_stream(inflate_then_dct, 1 << 20)),
            "stream data could not be decoded: unsupported filter: DCTDecode");
  auto first_only = decode_stream_checked(inflate_then_dct);
  ASSERT_EQ(outcome(first_only), "ok");
  // On the very same stream decode_stream_checked succeeds: it returns the output of the Flate
  // step, which is the JPEG data still encoded. Callers of the two functions must expect different
  // results for image streams.
  EXPECT_EQ(*first_only, jpeg);

  CosArray nine;
  for (int i = 0; i < 9; ++i) nine.push_back(name("AHx"));
  EXPECT_EQ(outcome(decode_stream(
                stream_of(dict_of({{"Filter", CosObject::array(nine)}}), text("41")), 1 << 20)),
            "stream data could not be decoded: unsupported filter: a chain of 9 filters");
  EXPECT_EQ(outcome(decode_stream(stream_of(dict_of({{"Filter", CosObject::reference(12, 0)}}), {}),
                                  1 << 20)),
            "stream data could not be decoded: unsupported filter: /Filter is not a name or an "
            "array of names");
  // Refused in every mode, before any codec runs.
  ChainOutput strict = decode_filters_into(
      FilterChain{FilterSpec{FilterKind::ASCIIHexDecode}, FilterSpec{FilterKind::other("X")}},
      text("zz"), 100);
  EXPECT_EQ(outcome(strict), "unsupported filter: X");
  // The text "zz" is not valid hex, so running the first step would have produced a corrupt-data
  // error. Getting the message about X with nothing consumed shows that the chain is checked
  // before its first step starts.
  EXPECT_EQ(strict.consumed, 0u);
}

TEST(DecodeStream, TolerantAndStrict) {
  ByteBuffer cut = zlib_compress(ByteBuffer(5000, 'q'));
  // A zlib stream ends with a checksum of four bytes. Cutting eight removes that and part of the
  // deflate data too, so the decoder runs out of input in mid-stream rather than just missing the
  // checksum.
  cut.resize(cut.size() - 8);
  const CosStream damaged = stream_of(dict_of({{"Filter", name("FlateDecode")}}), cut);
  auto tolerant = decode_stream(damaged, 1 << 20);
  ASSERT_EQ(outcome(tolerant), "ok");
  EXPECT_FALSE(tolerant->empty());
  // How many bytes survive the cut depends on how the compressor laid out its output, so the test
  // asks for some output and checks that all of it is right, without naming a size.
  EXPECT_EQ(*tolerant, ByteBuffer(tolerant->size(), 'q'));
  EXPECT_EQ(outcome(decode_stream_checked(damaged)),
            "stream data could not be decoded: FlateDecode: corrupt data: unexpected end of "
            "deflate data");

  // A Corrupt fault's partial output feeds the next filter.
  FilterChain chain{FilterSpec{FilterKind::ASCIIHexDecode},
                    FilterSpec{FilterKind::RunLengthDecode}};
  // The hex step reads 01 41 42 FE 43 and stops at "!". Run-length decoding then copies two bytes
  // for 01 and repeats 43 three times for FE (257 - 254), which gives "ABCCC". Each step put out
  // five bytes, hence a consumed count of 5 + 5.
  ChainOutput passed = decode_stream_filters(chain, text("0141 42 FE 43 !!"), 100, std::nullopt,
                                             false, false, std::nullopt);
  EXPECT_EQ(outcome(passed), "ok");
  EXPECT_TRUE(passed.corrupt_seen);
  EXPECT_EQ(passed.data, text("ABCCC"));
  EXPECT_EQ(passed.consumed, 5u + 5u);

  ChainOutput stopped = decode_filters_into(chain, text("0141 42 FE 43 !!"), 100);
  EXPECT_EQ(outcome(stopped), "ASCIIHexDecode: corrupt data: invalid character 0x21 at offset 14");
  // In strict mode the bytes decoded before the fault are not handed out, yet they are still
  // counted as consumed, since the work was done. The second step never runs.
  EXPECT_TRUE(stopped.data.empty());
  EXPECT_EQ(stopped.consumed, 5u);

  // An empty partial output gives the next filter an empty input.
  ChainOutput empty =
      decode_stream_filters(chain, text("!"), 100, std::nullopt, false, false, std::nullopt);
  EXPECT_EQ(outcome(empty), "ok");
  EXPECT_TRUE(empty.corrupt_seen);
  EXPECT_TRUE(empty.data.empty());

  // A chain without filters copies the data.
  ChainOutput none =
      decode_stream_filters({}, text("raw"), 0, std::nullopt, true, false, std::nullopt);
  // The limit passed is 0 and the three bytes still come back whole, so this function does not cut
  // the data of a chain without filters. The limit that decode_stream applies to unfiltered
  // streams does not show here.
  EXPECT_EQ(none.data, text("raw"));
}

TEST(DecodeStreamFilters, BudgetAmountAndPreCharge) {
  const ByteBuffer plain(1000, 'z');
  const ByteBuffer packed = zlib_compress(plain);
  const FilterChain flate{FilterSpec{FilterKind::FlateDecode}};
  // With the pre-charge switched on, a Flate step costs twice its input size up front, in addition
  // to the bytes it puts out. The amounts below are written relative to this so they hold for
  // whatever size the compressor produces.
  const std::uint64_t pre = 2 * packed.size();

  ChainOutput charged = decode_stream_filters(flate, packed, 1 << 20, std::uint64_t{1} << 20, false,
                                              true, std::nullopt);
  ASSERT_EQ(outcome(charged), "ok");
  EXPECT_EQ(charged.consumed, pre + 1000);

  // The pre-charge must fit before anything runs.
  ChainOutput poor =
      decode_stream_filters(flate, packed, 1 << 20, pre - 1, false, true, std::nullopt);
  EXPECT_EQ(outcome(poor), "more image decoding than one operation may do");
  // One unit short of the pre-charge means that the step is refused outright, and a refused step
  // costs nothing.
  EXPECT_EQ(poor.consumed, 0u);

  // The step's cap is what the budget leaves, but the error names the
  // chain's own limit.
  ChainOutput tight =
      decode_stream_filters(flate, packed, 5000, pre + 999, false, true, std::nullopt);
  // After the pre-charge 999 bytes remain for an output of 1000, so the budget is what stops the
  // step. The message still speaks of 5000; a caller cannot tell from the text that the budget was
  // the tighter bound.
  EXPECT_EQ(outcome(tight), "decoded output exceeds the limit of 5000 bytes");
  ChainOutput just =
      decode_stream_filters(flate, packed, 5000, pre + 1000, false, true, std::nullopt);
  EXPECT_EQ(outcome(just), "ok");

  // Without the pre-charge only the output counts; the second step is charged
  // too.
  const FilterChain two{FilterSpec{FilterKind::ASCIIHexDecode},
                        FilterSpec{FilterKind::FlateDecode}};
  const ByteBuffer hexed = text(hex(packed));
  ChainOutput both =
      decode_stream_filters(two, hexed, 1 << 20, std::uint64_t{1} << 20, true, false, std::nullopt);
  ASSERT_EQ(outcome(both), "ok");
  // The hex step puts out packed.size() bytes and the Flate step 1000, and both are charged.
  // Counting the final output alone would let a long chain do unpaid work.
  EXPECT_EQ(both.consumed, packed.size() + 1000);

  // A retried Flate step pays its pre-charge twice.
  const ByteBuffer lookalike = {0x78, 0x01, 0x00, 0xFE, 0xFF, 0x41, 0x01, 0x00, 0x00, 0xFF, 0xFF};
  ChainOutput retried =
      decode_stream_filters(flate, lookalike, 100, std::uint64_t{1000}, true, true, std::nullopt);
  ASSERT_EQ(outcome(retried), "ok");
  EXPECT_EQ(retried.data, ByteBuffer{0x41});
  // The input is 11 bytes, so one pre-charge is 22. The two attempts cost 22 each and the one byte
  // of output costs 1, making 45.
  EXPECT_EQ(retried.consumed, 22u + 1u + 22u);
  ChainOutput unaffordable =
      decode_stream_filters(flate, lookalike, 100, std::uint64_t{43}, true, true, std::nullopt);
  // A budget of 43 covers the first pre-charge and leaves 21, one less than the retry needs, so
  // the second attempt is refused instead of being run on credit.
  EXPECT_EQ(outcome(unaffordable), "more image decoding than one operation may do");
}

TEST(DecodeStreamFilters, RowHintReachesOnlyALastFlate) {
  FilterSpec flate{FilterKind::FlateDecode};
  flate.predictor = 15;
  flate.columns = 4;
  // Four columns at the default sample layout make rows of 4 bytes. Ten rows fill exactly the 40
  // bytes of samples, while real PNG rows would carry one type byte each and need 50; the row hint
  // of 10 is what lets the decoder notice this.
  const ByteBuffer samples(40, '0');
  ChainOutput last = decode_stream_filters(FilterChain{flate}, zlib_compress(samples), 1 << 20,
                                           std::nullopt, false, false, 10);
  ASSERT_EQ(outcome(last), "ok");
  EXPECT_TRUE(last.corrupt_seen);
  EXPECT_EQ(last.data, samples);
  ChainOutput strict = decode_stream_filters(FilterChain{flate}, zlib_compress(samples), 1 << 20,
                                             std::nullopt, true, false, 10);
  EXPECT_EQ(outcome(strict),
            "FlateDecode: corrupt data: PNG predictor 15 declared, but its 10 rows carry no "
            "filter-type bytes: read as unpredicted samples");

  // Followed by ASCIIHex, the Flate step gets no hint: its rows are read as
  // PNG rows, and '0' is no row type, so nothing reaches the hex decoder.
  ChainOutput inner =
      decode_stream_filters(FilterChain{flate, FilterSpec{FilterKind::ASCIIHexDecode}},
                            zlib_compress(samples), 1 << 20, std::nullopt, false, false, 10);
  ASSERT_EQ(outcome(inner), "ok");
  EXPECT_TRUE(inner.corrupt_seen);
  // The unreadable rows count as corrupt data, which tolerant mode forgives, so the hex step gets
  // an empty input and the chain ends without an error. The flag is the sole sign that something
  // was lost.
  EXPECT_TRUE(inner.data.empty());
}

TEST(DecodeWithBudget, RunsOutAndRefuses) {
  // The second argument is the number of streams left. It is 0 here and decoding still works, so
  // decode_with_budget does not enforce that count itself.
  DecodeBudget budget = new_decode_budget(65536, 0);
  const CosStream big =
      stream_of(dict_of({{"Filter", name("FlateDecode")}}), zlib_compress(ByteBuffer(40000, 'b')));
  const CosStream empty_stream = stream_of({}, {});

  auto first = decode_with_budget(budget, big, std::numeric_limits<std::uint64_t>::max(),
                                  DecodeStep::Tolerant);
  ASSERT_EQ(outcome(first), "ok");
  EXPECT_EQ(first->data.size(), 40000u);
  EXPECT_EQ(budget.remaining, 65536u - 40000u);
  EXPECT_EQ(budget.refused, 0u);

  auto second = decode_with_budget(budget, big, std::numeric_limits<std::uint64_t>::max(),
                                   DecodeStep::Tolerant);
  EXPECT_EQ(outcome(second),
            "stream data could not be decoded: decoded output exceeds the limit of 65536 bytes");
  // The first decode left 65536 - 40000 = 25536 bytes, too few for another 40000. Running into the
  // budget empties it entirely, rather than leaving the old remainder for smaller streams, and
  // adds one to the refused count.
  EXPECT_EQ(budget.remaining, 0u);
  EXPECT_EQ(budget.refused, 1u);

  // Later non-empty streams fail without being decoded; empty ones decode.
  const CosStream tiny = stream_of({}, text("x"));
  EXPECT_EQ(outcome(decode_with_budget(budget, tiny, 10, DecodeStep::Strict)),
            "stream data could not be decoded: decoded output exceeds the limit of 65536 bytes");
  EXPECT_EQ(budget.refused, 2u);
  auto nothing = decode_with_budget(budget, empty_stream, 10, DecodeStep::Strict);
  ASSERT_EQ(outcome(nothing), "ok");
  EXPECT_TRUE(nothing->data.empty());
  // An empty stream needs nothing from the budget, so it succeeds after the budget has run out and
  // is not counted as refused.
  EXPECT_EQ(budget.refused, 2u);

  // The default budget names its own limit.
  DecodeBudget def = default_decode_budget();
  EXPECT_EQ(def.limit, 268435456u);
  EXPECT_EQ(def.remaining, 268435456u);
  EXPECT_EQ(def.streams_left, 50000u);
  EXPECT_EQ(def.refused, 0u);
  EXPECT_TRUE(def.visited.empty());
  // Emptying the balance by hand reaches the refusal without decoding 256 MiB. The message must
  // take its number from the limit field, which is unchanged, and not from what remains.
  def.remaining = 0;
  EXPECT_EQ(
      outcome(decode_with_budget(def, tiny, 10, DecodeStep::Tolerant)),
      "stream data could not be decoded: decoded output exceeds the limit of 268435456 bytes");
  EXPECT_EQ(def.refused, 1u);
}

TEST(DecodeWithBudget, CapBelowTheBudget) {
  DecodeBudget budget = new_decode_budget(100000, 0);
  const CosStream stream =
      stream_of(dict_of({{"Filter", name("Fl")}}), zlib_compress(ByteBuffer(101, 'c')));
  // The cap's own limit: charged the cap, not refused.
  EXPECT_EQ(outcome(decode_with_budget(budget, stream, 100, DecodeStep::Tolerant)),
            "stream data could not be decoded: decoded output exceeds the limit of 100 bytes");
  // When the caller's cap is the tighter bound, the failed decode is charged the full cap of 100
  // and the budget stays usable: the next decode, with room for all 101 bytes, goes through. The
  // refused count is for the budget's own limit and stays at 0.
  EXPECT_EQ(budget.remaining, 100000u - 100u);
  EXPECT_EQ(budget.refused, 0u);
  auto at = decode_with_budget(budget, stream, 101, DecodeStep::Tolerant);
  ASSERT_EQ(outcome(at), "ok");
  EXPECT_EQ(budget.remaining, 100000u - 100u - 101u);

  // Raw data is charged its length.
  auto raw = decode_with_budget(budget, stream_of({}, text("12345")), 1000, DecodeStep::Strict);
  ASSERT_EQ(outcome(raw), "ok");
  EXPECT_EQ(budget.remaining, 100000u - 100u - 101u - 5u);
}

TEST(DecodeWithBudget, StepsAndFailuresCharge) {
  DecodeBudget budget = new_decode_budget(100000, 0);
  const CosStream damaged =
      stream_of(dict_of({{"Filter", names({"AHx", "RL"})}}), text("0141 42 FE 43 !!"));
  auto tolerant = decode_with_budget(budget, damaged, 1000, DecodeStep::Tolerant);
  ASSERT_EQ(outcome(tolerant), "ok");
  EXPECT_TRUE(tolerant->corrupt_seen);
  EXPECT_EQ(tolerant->data, text("ABCCC"));
  // The charge covers both steps, five bytes of hex output and five of run-length output, though
  // the caller sees just the last five.
  EXPECT_EQ(budget.remaining, 100000u - 10u);

  auto strict = decode_with_budget(budget, damaged, 1000, DecodeStep::Strict);
  EXPECT_EQ(outcome(strict),
            "stream data could not be decoded: ASCIIHexDecode: corrupt data: invalid character "
            "0x21 at offset 14");
  // The strict run fails in the first step and pays for the five bytes which that step had
  // decoded.
  EXPECT_EQ(budget.remaining, 100000u - 10u - 5u);

  // This call takes no budget, so the balance checked at the end of the test is the same as before
  // it. The hex step alone would put out five bytes against a limit of three.
  ChainOutput step = run_decode_step(damaged, 3, DecodeStep::Tolerant);
  EXPECT_EQ(outcome(step), "decoded output exceeds the limit of 3 bytes");
  const CosStream bad_filter = stream_of(dict_of({{"Filter", CosObject::integer(1)}}), text("a"));
  EXPECT_EQ(outcome(decode_with_budget(budget, bad_filter, 1000, DecodeStep::Tolerant)),
            "stream data could not be decoded: unsupported filter: /Filter is not a name or an "
            "array of names");
  // A chain that cannot even be read costs nothing, because no step was started.
  EXPECT_EQ(budget.remaining, 100000u - 10u - 5u);
}

TEST(NewFlateStream, ReplacesTheFilterInPlace) {
  const CosDictionary dict = dict_of(
      {{"Type", name("XObject")},
       {"Filter", name("ASCIIHexDecode")},
       {"DecodeParms", CosObject::dictionary(dict_of({{"Predictor", CosObject::integer(12)}}))},
       {"Length", CosObject::integer(5)}});
  const ByteBuffer data = text("some content to compress, some content to compress");
  CosStream s = new_flate_stream(dict, data);
  // DecodeParms must go along with the old filter: its predictor would otherwise be applied to
  // data that was never predicted. Filter keeps its second place, and Length passes through with
  // the value 5 it came with, not the size of the compressed data.
  ASSERT_EQ(s.dict.entries().size(), 3u);
  EXPECT_EQ(s.dict.entries()[0].key, "Type");
  EXPECT_EQ(s.dict.entries()[1].key, "Filter");
  EXPECT_TRUE(s.dict.entries()[1].value.is_name("FlateDecode"));
  EXPECT_EQ(s.dict.entries()[2].key, "Length");
  EXPECT_EQ(*s.dict.entries()[2].value.as_integer(), 5);
  // The stream's view covers its whole buffer, so the bytes belong to this stream alone and start
  // at offset 0.
  EXPECT_EQ(s.data.start(), 0u);
  EXPECT_EQ(s.data.end(), s.data.buffer()->size());
  const auto bytes = s.data.bytes();
  EXPECT_EQ(ByteBuffer(bytes.begin(), bytes.end()), zlib_compress(data));
  auto back = decode_stream(s, 1 << 20);
  ASSERT_EQ(outcome(back), "ok");
  EXPECT_EQ(*back, data);

  CosStream fresh = new_flate_stream({}, {});
  // With an empty dictionary the Filter entry is added. Empty input still becomes a complete zlib
  // stream, which is why the strict decode accepts it.
  ASSERT_EQ(fresh.dict.entries().size(), 1u);
  EXPECT_EQ(outcome(decode_stream_checked(fresh)), "ok");
}

// A run of streams made of repeating data: each is the stream that
// new_flate_stream makes of its own data and dictionary, whatever came
// before it.
TEST(FlateStreamMaker, EachStreamIsTheOneItsDataMakes) {
  // One maker serves the whole loop on purpose, since anything it remembers from an earlier stream
  // could leak into a later one.
  FlateStreamMaker maker;
  // The sequence covers a direct repeat, a change of data, an empty stream, a return to earlier
  // data, and data that begins like the previous run but goes on longer.
  const std::vector<ByteBuffer> runs = {text("the same mark"), text("the same mark"), text("another mark"), {},
                                        text("the same mark"), text("the same mark, longer")};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // N differs for each stream, so two runs with equal data still need different dictionaries,
    // and a maker that handed back a whole earlier stream would be caught.
    const CosDictionary dict = dict_of({{"N", CosObject::integer(static_cast<std::int64_t>(i))},
                                        {"DecodeParms", CosObject::integer(1)}});
    const CosStream made = maker.make(dict, runs[i]);
    const CosStream fresh = new_flate_stream(dict, runs[i]);
    EXPECT_EQ(CosObject::dictionary(made.dict), CosObject::dictionary(fresh.dict)) << i;
    const auto a = made.data.bytes();
    const auto b = fresh.data.bytes();
    EXPECT_EQ(ByteBuffer(a.begin(), a.end()), ByteBuffer(b.begin(), b.end())) << i;
  }
}

TEST(DecodeBudget, ObjectIdSet) {
  CosObjectIdSet set;
  // The result tells whether the id was already in the set, the reverse of the flag from
  // std::set::insert. The generation is part of the identity, so 12 0 and 12 1 are separate
  // entries.
  EXPECT_FALSE(object_id_set_insert(set, {12, 0}));
  EXPECT_TRUE(object_id_set_insert(set, {12, 0}));
  EXPECT_FALSE(object_id_set_insert(set, {12, 1}));
  EXPECT_EQ(set.size(), 2u);
  DecodeBudget b = new_decode_budget(65536, 0);
  EXPECT_EQ(b.limit, 65536u);
  EXPECT_EQ(b.remaining, 65536u);
  EXPECT_EQ(b.streams_left, 0u);
}

// Checks the chain against qpdf on real files: qpdf gives each stream's
// dictionary, its raw data and its data decoded by qpdf's own filters.
class FiltersAgainstQpdf : public ::testing::Test {
 protected:
  void SetUp() override {
    TOLVANESK_REQUIRE_PROGRAM("qpdf");
    // The process id in the name keeps test processes that run at the same time from writing into
    // one another's directory.
    dir_ = std::filesystem::temp_directory_path() / ("filters-qpdf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Gtest runs TearDown even when SetUp stopped early, in which case dir_ is still empty and
    // there is nothing to remove. The error code overload keeps a failed removal from throwing.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

  // Runs qpdf with its output in a file; the exit status and the output.
  std::pair<int, ByteBuffer> qpdf(const std::string& arguments) {
    // Every call writes to the same file, so the output is read back before the next call replaces
    // it. The arguments go through the shell as they are, which is why callers put paths in single
    // quotes.
    const auto out = dir_ / "out";
    const std::string command =
        "timeout 30 qpdf " + arguments + " > '" + out.string() + "' 2> /dev/null";
    const int status = std::system(command.c_str());
    // A command that did not exit normally is reported as -1, so callers need just one test
    // against 0.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, base_testing::read_file_bytes(out)};
  }

  std::filesystem::path dir_;
};

// References are reported, not followed, so the recursion goes no deeper than the nesting of the
// value itself and cannot loop through objects that point at each other.
bool holds_reference(const CosObject& object) {
  if (object.as_reference()) return true;
  if (const auto* a = object.as_array()) {
    for (const auto& e : *a) {
      if (holds_reference(e)) return true;
    }
  }
  if (const auto* d = object.dictionary_or_stream_dict()) {
    for (const auto& e : d->entries()) {
      if (holds_reference(e.value)) return true;
    }
  }
  return false;
}

TEST_F(FiltersAgainstQpdf, CorpusStreams) {
  const std::string corpus = std::string(TOLVANESK_SHARED_DIR) + "/corpus/";
  const char* files[] = {
      "pypdf/007-imagemagick-images/imagemagick-images.pdf",
      "pypdf/007-imagemagick-images/imagemagick-lzw.pdf",
      "pypdf/007-imagemagick-images/imagemagick-ASCII85Decode.pdf",
      "pypdf/003-pdflatex-image/pdflatex-image.pdf",
      "pypdf/002-trivial-libre-office-writer/002-trivial-libre-office-writer.pdf",
      "qpdf/qpdf/qtest/qpdf/image-streams-small.pdf",
      "qpdf/qpdf/qtest/qpdf/png-filters.pdf",
      "qpdf/qpdf/qtest/qpdf/stream-data.pdf",
      "qpdf/qpdf/qtest/qpdf/good8.pdf",
      "qpdf/qpdf/qtest/qpdf/filter-abbreviation.pdf",
      "qpdf/qpdf/qtest/qpdf/filter-on-write.pdf",
      "qpdf/qpdf/qtest/qpdf/minimal-9.pdf",
      "qpdf/qpdf/qtest/qpdf/lin5.pdf",
      "qpdf/compare-for-test/qtest/compare/ostream1.pdf",
      "jbig2/t89-halftone.pdf",
  };
  TOLVANESK_REQUIRE_CORPUS();
  // Many streams are passed over with continue below. Without these counts the test would pass
  // even if every one of them had been skipped.
  std::map<std::string, int> compared;  // by filter, plus "Predictor"
  for (const char* name : files) {
    const std::string path = corpus + name;
    SCOPED_TRACE(name);
    ASSERT_TRUE(std::filesystem::exists(path));
    // qpdf's JSON names every object; a stream's entry starts with "stream".
    // Only streams with a /Filter are looked at further.
    auto [json_status, json] =
        qpdf("--json=2 --json-key=qpdf --json-stream-data=none '" + path + "'");
    if (json_status != 0) continue;
    const std::string listing(json.begin(), json.end());
    std::size_t pos = 0;
    int objects = 0;
    while (objects < 6) {  // a few streams of each file keep the test short
      pos = listing.find("\"obj:", pos);
      if (pos == std::string::npos) break;
      unsigned number = 0;
      unsigned generation = 0;
      const bool named =
          std::sscanf(listing.c_str() + pos, "\"obj:%u %u R\"", &number, &generation) == 2;
      // An entry reaches up to the next object key or, for the last one, to the end of the
      // listing. Moving pos on by one character is enough for the next search to find the
      // following key.
      const std::size_t next = listing.find("\"obj:", pos + 1);
      const std::string entry = listing.substr(pos, next == std::string::npos ? next : next - pos);
      pos += 1;
      if (!named) continue;
      const std::size_t brace = entry.find('{');
      const std::size_t body = entry.find_first_not_of(" \n", brace + 1);
      // The nine characters are the word stream with its quotes and colon. If the entry had no
      // brace, npos + 1 would wrap to 0, body would land on the quote that opens the key, and this
      // comparison would reject the entry.
      if (body == std::string::npos || entry.compare(body, 9, "\"stream\":") != 0 ||
          entry.find("\"/Filter\"") == std::string::npos) {
        continue;
      }
      // The count goes up before the checks that follow, so streams skipped later still use up one
      // of the six places for their file.
      ++objects;
      const std::string id = std::to_string(number) + "," + std::to_string(generation);
      auto [shown_status, shown] = qpdf("--show-object=" + id + " '" + path + "'");
      const std::string text(shown.begin(), shown.end());
      const std::string marker = "Object is stream.  Dictionary:\n";
      // Searching backwards from position 0 can match at the start alone, so this asks whether the
      // output begins with the marker.
      if (shown_status != 0 || text.rfind(marker, 0) != 0) continue;
      ByteBuffer dict_text(shown.begin() + static_cast<std::ptrdiff_t>(marker.size()), shown.end());
      CosLexer lexer(dict_text);
      auto parsed = parse_object(lexer);
      if (!parsed || !parsed->as_dictionary()) continue;
      const CosDictionary& dict = *parsed->as_dictionary();
      const CosObject* filter = dict.get("Filter");
      const CosObject* parms = dict.get("DecodeParms");
      // The dictionary is taken out of its document, so there is nothing here that could resolve
      // an indirect filter or parameter. Comparing such a stream would measure the missing values,
      // not the decoder.
      if (filter == nullptr || holds_reference(*filter) ||
          (parms != nullptr && holds_reference(*parms))) {
        continue;
      }
      // Reading the chain needs the dictionary alone, so an empty stream saves fetching the data
      // of streams that are then skipped, such as those with image codecs.
      CosStream probe{dict, {}};
      auto chain = stream_filter_names(probe);
      if (!chain || chain->empty() || !check_filter_chain(*chain)) continue;

      auto [raw_status, raw] = qpdf("--show-object=" + id + " --raw-stream-data '" + path + "'");
      auto [filtered_status, filtered] =
          qpdf("--show-object=" + id + " --filtered-stream-data '" + path + "'");
      if (raw_status != 0 || filtered_status != 0) continue;
      SCOPED_TRACE("object " + id);
      const CosStream stream = new_stream(dict, raw);
      auto ours = decode_stream(stream, max_step_limit);
      // Decode_stream is tolerant and would report success for damaged data too, so this line
      // proves little by itself; the comparison with qpdf's bytes is the real check.
      ASSERT_EQ(outcome(ours), "ok");
      EXPECT_EQ(ours->size(), filtered.size());
      EXPECT_TRUE(*ours == filtered);
      for (const auto& spec : *chain) {
        // A chain counts once for each of its steps, so a stream with two filters adds to both.
        // Predictor 1 means no prediction and is left out of the extra count.
        ++compared[std::string(filter_kind_name(spec.kind))];
        if (spec.predictor != 1) ++compared["Predictor"];
      }
    }
  }
  for (const char* kind : {"FlateDecode", "LZWDecode", "ASCII85Decode", "ASCIIHexDecode",
                           "RunLengthDecode", "Predictor"}) {
    EXPECT_GT(compared[kind], 0) << kind << " was never compared";
  }
}

}  // namespace
}  // namespace varnosta::pdf
