/*
 * Decodes a symbol dictionary: a list of small bitmaps built on symbols from earlier dictionaries.
 * The parsed header selects Huffman or arithmetic coding, and plain symbols or symbols refined
 * from known ones. decode_symbol_dictionary walks height classes, adding a height delta per class
 * and a width delta per symbol, and hands the pixels to the helpers, which share one
 * SymbolDictionaryState. Reader position, arithmetic decoder and contexts all advance through that
 * state, so values must be read in exactly the coded order. Run lengths at the end choose which
 * input and new symbols are exported.
 */
#include "decode/symbol.hpp"

#include <algorithm>

#include "base/checked.hpp"
#include "decode/generic_refinement.hpp"
#include "decode/text_region.hpp"
#include "integer_decoder.hpp"
#include "symbol_id_decoder.hpp"

namespace tovrin::jbig2 {
namespace {

using base::saturating_add;
using base::saturating_mul;

// The most new and exported symbols of one dictionary.
constexpr std::uint64_t max_dictionary_symbols = 65535;

// What one symbol dictionary segment decodes with.
struct SymbolDictionaryState {
  // These references and the span borrow from the caller and must stay valid while the state is in
  // use; charges go straight to the caller's allowance.
  const SymbolDictionaryHeader& header;
  std::span<const Jbig2Bitmap* const> input;
  Jbig2StandardTables& standard;
  std::uint64_t& allowance;

  std::vector<Jbig2Bitmap> new_symbols;
  std::vector<std::uint32_t> widths;  // of the new symbols, Huffman coding without refinement
  std::uint32_t hcheight = 0;
  // Index of the first new symbol in the current height class; with totwidth it describes the
  // class bitmap that decode_height_class_bitmap cuts up.
  std::uint32_t hcfirstsym = 0;
  std::uint32_t totwidth = 0;

  // Both start on the same segment data. Huffman coding advances the reader, arithmetic coding the
  // decoder; one dictionary uses one of them for its values.
  Jbig2Reader reader;
  ArithmeticDecoder decoder;
  // Adaptive statistics for height deltas, width deltas, export runs and instance counts. They are
  // kept for the whole dictionary, as resetting one midway would change every later value.
  IntegerContexts iadh{}, iadw{}, iaex{}, iaai{};
  std::vector<std::uint8_t> gb;
  std::vector<std::uint8_t> gr;
  std::optional<TextRegionDecoders> text_decoders;
  SharedHuffmanTable dh, dw, bmsize, agginst, b1;

  std::uint32_t numinsyms() const { return static_cast<std::uint32_t>(input.size()); }
  // SDNUMINSYMS + SDNUMNEWSYMS and the bits that name one of them.
  std::uint64_t all_symbols() const { return std::uint64_t{numinsyms()} + header.sdnumnewsyms; }
  std::uint32_t code_length() const { return symbol_code_length(all_symbols()); }
  TextRegionDecoders& decoders() {
    // Made on first use and then kept, so single refinements and aggregates adapt the same set of
    // contexts.
    if (!text_decoders) text_decoders = new_text_region_decoders(code_length());
    return *text_decoders;
  }
};

// A value through a table for which out-of-band is `oob_error`.
Result<std::int32_t> required_value(const Jbig2HuffmanTable& table, Jbig2Reader& reader,
                                    Jbig2Error oob_error) {
  auto v = read_huffman_value(table, reader);
  if (!v) return fail(v.error());
  // The outer result reports a read failure, the inner optional an out-of-band code. Only the
  // second is turned into the caller's error.
  if (!*v) return fail(oob_error);
  return **v;
}

// One symbol coded by refinement of a known one (REFAGGNINST = 1).
Result<Jbig2Bitmap> decode_refagg_symbol(SymbolDictionaryState& st, std::uint32_t symwidth) {
  const SymbolDictionaryHeader& h = st.header;
  std::uint32_t id = 0;
  std::int32_t rdx = 0;
  std::int32_t rdy = 0;
  if (h.sdhuff) {
    // Reads at least one bit, even when the code length comes out as 0.
    auto bits = st.reader.bits(std::max<std::uint32_t>(st.code_length(), 1));
    if (!bits) return fail(errors::unexpected_end);
    id = *bits;
    const SharedHuffmanTable b15 = standard_table(st.standard, 15);
    auto x = required_value(*b15, st.reader, errors::huffman_out_of_band);
    if (!x) return fail(x.error());
    auto y = required_value(*b15, st.reader, errors::huffman_out_of_band);
    if (!y) return fail(y.error());
    rdx = *x;
    rdy = *y;
  } else {
    TextRegionDecoders& d = st.decoders();
    // The order id, x offset, y offset is fixed by the coding, and each call moves the shared
    // decoder on.
    id = decode_symbol_id(st.decoder, d.iaid, d.sbsymcodelen);
    auto x = decode_integer(st.decoder, d.iardx);
    if (!x) return fail(errors::symbol_out_of_band);
    auto y = decode_integer(st.decoder, d.iardy);
    if (!y) return fail(errors::symbol_out_of_band);
    rdx = *x;
    rdy = *y;
  }
  const Jbig2Bitmap* reference = nullptr;
  // Input symbols come first, then the new ones decoded so far. With 10 inputs and 3 new symbols,
  // ids 10 to 12 name new ones and 13 fails, so a symbol cannot refer to itself or to a later one.
  if (id < st.numinsyms()) {
    reference = st.input[id];
  } else if (id - st.numinsyms() < st.new_symbols.size()) {
    reference = &st.new_symbols[id - st.numinsyms()];
  } else {
    return fail(errors::symbol_id_out_of_range);
  }
  auto bitmap = new_bitmap(symwidth, st.hcheight, 0, 0, false);
  if (!bitmap) return bitmap;
  if (!h.sdhuff) {
    // Under arithmetic coding the refinement pixels follow in the same stream, so the shared
    // decoder simply carries on.
    decode_generic_refinement(st.decoder, st.gr, *bitmap, *reference, rdx, rdy, h.sdrtemplate,
                              h.sdrat, false);
    return bitmap;
  }
  // Under Huffman coding the refinement data is a byte-aligned block of its own, preceded by its
  // length in bytes.
  auto size = required_value(*st.b1, st.reader, errors::huffman_out_of_band);
  if (!size) return fail(size.error());
  st.reader.align();
  // The sign is tested first because the cast would turn a negative size into a huge one. Passing
  // this check also means the skip below stays within the data.
  if (*size < 0 || st.reader.bytes_left() < static_cast<std::uint64_t>(*size)) {
    return fail(errors::unexpected_end);
  }
  const auto start = static_cast<std::size_t>(st.reader.byte_position());
  // A fresh arithmetic decoder starts on each block, while the contexts in st.gr keep what earlier
  // symbols taught them.
  ArithmeticDecoder decoder(st.reader.data().subspan(start, static_cast<std::size_t>(*size)));
  (void)st.reader.skip_bytes(static_cast<std::uint64_t>(*size));
  decode_generic_refinement(decoder, st.gr, *bitmap, *reference, rdx, rdy, h.sdrtemplate, h.sdrat,
                            false);
  return bitmap;
}

// One symbol placed as an aggregate of REFAGGNINST instances.
Result<Jbig2Bitmap> decode_aggregate_symbol(SymbolDictionaryState& st, std::uint32_t symwidth,
                                            std::uint32_t instances) {
  const SymbolDictionaryHeader& h = st.header;
  // Each aggregate builds lists over all symbols below, so it is charged in proportion to their
  // number before that work is done.
  if (auto r = charge(st.allowance, saturating_mul<std::uint64_t>(10, st.all_symbols())); !r) {
    return fail(r.error());
  }
  // The position in this list is the symbol id: inputs first, then new symbols. The pointers into
  // new_symbols hold because nothing is appended to it until this function has returned.
  std::vector<const Jbig2Bitmap*> symbols(st.input.begin(), st.input.end());
  for (const Jbig2Bitmap& b : st.new_symbols) symbols.push_back(&b);

  // An aggregate is decoded as a small text region of the symbol's own size, with refinement
  // allowed and the dictionary's refinement template and pixels.
  TextRegionHeader region;
  region.info.width = symwidth;
  region.info.height = st.hcheight;
  region.sbhuff = h.sdhuff;
  region.sbrefine = true;
  region.sbnuminstances = instances;
  region.refcorner = RefCorner::TopLeft;
  region.sbrtemplate = h.sdrtemplate;
  region.sbrat = h.sdrat;
  region.selections = std::array<std::uint8_t, 8>{0, 0, 0, 1, 1, 1, 1, 0};

  auto bitmap = new_bitmap(symwidth, st.hcheight, 0, 0, false);
  if (!bitmap) return bitmap;
  TextRegionCoders coders;
  std::optional<TextRegionTables> tables;
  if (h.sdhuff) {
    const std::uint32_t len = st.code_length();
    // All ids get codes of one length, so consecutive code assignment makes each code the id
    // itself: with length 3, id 5 is read as 101.
    std::vector<HuffmanLine> lines(static_cast<std::size_t>(st.all_symbols()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      lines[i] = HuffmanLine{static_cast<std::int32_t>(i), static_cast<std::uint8_t>(len), 0, false,
                             false};
    }
    auto ids = build_huffman_table(lines);
    if (!ids) return fail(ids.error());
    region.symbol_id_table = std::move(*ids);
    auto chosen = select_text_region_tables(region, {}, st.standard);
    if (!chosen) return fail(chosen.error());
    tables = std::move(*chosen);
    coders.huffman = true;
    coders.reader = &st.reader;
    // Points into the local optional, which therefore has to live until decode_text_region
    // returns.
    coders.tables = &*tables;
  } else {
    coders.decoder = &st.decoder;
    coders.decoders = &st.decoders();
    // Refers to the dictionary's own refinement contexts, so what an aggregate learns carries over
    // to the symbols after it.
    coders.refinement_contexts = st.gr;
  }
  if (auto r = decode_text_region(coders, symbols, region, *bitmap, st.allowance); !r) {
    return fail(r.error());
  }
  return bitmap;
}

// The collective bitmap of a height class, cut into its symbols.
Status decode_height_class_bitmap(SymbolDictionaryState& st, std::uint32_t nsymsdecoded) {
  auto size = read_huffman_value(*st.bmsize, st.reader);
  if (!size) return fail(size.error());
  if (!*size) return fail(errors::huffman_out_of_band);
  if (**size < 0) return fail(errors::bitmap_dimension_overflow);
  // The cast is valid because negative sizes were rejected just above.
  const auto bmsize = static_cast<std::uint64_t>(**size);
  st.reader.align();
  // A class without symbols still has a size field; its bytes are skipped so that the next class
  // starts in the right place.
  if (st.hcfirstsym == nsymsdecoded) return st.reader.skip_bytes(bmsize);

  auto collective = new_bitmap(st.totwidth, st.hcheight, 0, 0, false);
  if (!collective) return fail(collective.error());
  // Size 0 means the bitmap is stored uncompressed, each row padded to whole bytes: a total width
  // of 20 takes 3 bytes per row.
  if (bmsize == 0) {
    const std::uint64_t row_bytes = (std::uint64_t{st.totwidth} + 7) / 8;
    if (st.reader.bytes_left() < row_bytes * st.hcheight) return fail(errors::unexpected_end);
    const std::span<const std::uint8_t> data = st.reader.data();
    auto at = static_cast<std::size_t>(st.reader.byte_position());
    const unsigned used = st.totwidth % 32;
    for (std::uint32_t r = 0; r < st.hcheight; ++r) {
      std::uint32_t* row = collective->row(r);
      for (std::uint64_t b = 0; b < row_bytes; ++b) {
        // Packs bytes into words with the leftmost pixel in the top bit: byte 0 goes to bits 31 to
        // 24 of word 0, byte 5 to bits 23 to 16 of word 1.
        row[b / 4] |= std::uint32_t{data[at + b]} << (24 - 8 * (b % 4));
      }
      // Clears the padding bits of the row, which may hold anything in the data.
      if (used != 0) row[collective->stride - 1] &= leading_mask(used);
      at += static_cast<std::size_t>(row_bytes);
    }
    (void)st.reader.skip_bytes(row_bytes * st.hcheight);
  } else {
    if (st.reader.bytes_left() < bmsize) return fail(errors::unexpected_end);
    const auto start = static_cast<std::size_t>(st.reader.byte_position());
    // The decoder sees just the declared bytes, and the reader then moves by that same size
    // however many of them were used.
    auto decoded = decode_mmr_region(
        *collective, st.reader.data().subspan(start, static_cast<std::size_t>(bmsize)));
    if (!decoded) return fail(decoded.error());
    (void)st.reader.skip_bytes(bmsize);
  }
  // Left edge of the current symbol in the collective bitmap. Widths of 12 and 10 put the symbols
  // at columns 0 and 12.
  std::uint64_t x = 0;
  for (std::uint32_t i = st.hcfirstsym; i < nsymsdecoded; ++i) {
    const std::uint32_t w = st.widths[i];
    auto symbol = new_bitmap(w, st.hcheight, 0, 0, false);
    if (!symbol) return fail(symbol.error());
    const unsigned used = w % 32;
    for (std::uint32_t r = 0; r < st.hcheight; ++r) {
      const std::uint32_t* src = collective->row(r);
      std::uint32_t* dst = symbol->row(r);
      for (std::uint32_t k = 0; k < symbol->stride; ++k) {
        // Copies 32 pixels at a time from a start that need not be word-aligned; the mask below
        // removes what belongs to the next symbol.
        dst[k] = row_bits_at(src, collective->stride, static_cast<std::int64_t>(x + 32 * k));
      }
      if (used != 0) dst[symbol->stride - 1] &= leading_mask(used);
    }
    st.new_symbols.push_back(std::move(*symbol));
    x += w;
    if (x > 0xFFFFFFFF) return fail(errors::index_overflow);
  }
  return {};
}

// HCHEIGHT, SYMWIDTH and TOTWIDTH stay within 0 to 2^32 - 1.
Result<std::uint32_t> add_dimension(std::uint32_t a, std::int64_t b) {
  // b is 64-bit because callers pass signed deltas as well as full unsigned widths. For example,
  // 10 plus -12 gives -2 and is refused instead of wrapping.
  const std::int64_t r = std::int64_t{a} + b;
  if (r < 0 || r > 0xFFFFFFFF) return fail(errors::bitmap_dimension_overflow);
  return static_cast<std::uint32_t>(r);
}

}  // namespace

std::uint64_t SymbolDictionary::retained_words() const {
  std::uint64_t words = 0;
  // Contexts are held as bytes, so four of them count as one word.
  if (contexts) words = (contexts->generic.size() + contexts->refinement.size()) / 4;
  for (const Jbig2Bitmap& b : exported) words = saturating_add<std::uint64_t>(words, b.words.size() + 12);
  return words;
}

Result<SymbolDictionaryHeader> parse_symbol_dictionary_header(std::span<const std::uint8_t> data) {
  Jbig2Reader reader(data);
  auto flags = reader.u16();
  if (!flags) return fail(flags.error());
  const std::uint16_t f = *flags;
  SymbolDictionaryHeader h;
  h.sdhuff = (f & 1) != 0;
  h.sdrefagg = (f & 2) != 0;
  h.dh_selection = static_cast<std::uint8_t>((f >> 2) & 3);
  h.dw_selection = static_cast<std::uint8_t>((f >> 4) & 3);
  // Selections 0 and 1 name standard tables and 3 a user table; 2 has no table behind it.
  if (h.dh_selection == 2 || h.dw_selection == 2) return fail(errors::invalid_table_selection);
  h.bmsize_user = (f & 0x40) != 0;
  h.agginst_user = (f & 0x80) != 0;
  h.context_used = (f & 0x100) != 0;
  h.context_retained = (f & 0x200) != 0;
  h.sdtemplate = static_cast<std::uint8_t>((f >> 10) & 3);
  h.sdrtemplate = static_cast<std::uint8_t>((f >> 12) & 1);
  // Huffman-coded dictionaries carry no adaptive pixels here, so reading them regardless would
  // shift every later field.
  if (!h.sdhuff) {
    auto at = parse_adaptive_pixels(reader, h.sdtemplate);
    if (!at) return fail(at.error());
    h.sdat = *at;
  }
  // Refinement template 0 has two adaptive pixels, each a signed x and y byte; they are present
  // just when refinement is on.
  if (h.sdrefagg && h.sdrtemplate == 0) {
    for (AdaptivePixel& p : h.sdrat) {
      auto x = reader.i8();
      if (!x) return fail(x.error());
      auto y = reader.i8();
      if (!y) return fail(y.error());
      p = AdaptivePixel{*x, *y};
    }
  }
  auto exported = reader.u32();
  if (!exported) return fail(exported.error());
  auto added = reader.u32();
  if (!added) return fail(added.error());
  h.sdnumexsyms = *exported;
  h.sdnumnewsyms = *added;
  // Summed in 64 bits so that two large counts cannot wrap below the limit. This also bounds the
  // reservations made before decoding.
  if (std::uint64_t{h.sdnumexsyms} + h.sdnumnewsyms > max_dictionary_symbols) {
    return fail(errors::too_many_symbols);
  }
  h.data = reader.rest();
  return h;
}

Result<SymbolDictionary> decode_symbol_dictionary(const SymbolDictionaryHeader& h,
                                                  std::span<const Jbig2Bitmap* const> input,
                                                  std::span<const SharedHuffmanTable> user_tables,
                                                  Jbig2StandardTables& standard,
                                                  const RetainedContexts* retained,
                                                  std::uint64_t retained_room,
                                                  std::uint64_t& allowance) {
  SymbolDictionaryState st{h, input, standard, allowance};
  st.decoder = mq_decoder_init(h.data);
  st.reader = Jbig2Reader(h.data);

  if (h.context_used) {
    if (retained == nullptr) return fail(errors::invalid_symbol);
    // Sets smaller than this dictionary's templates read would be read
    // past their end.
    if ((!h.sdhuff && !h.sdrefagg && retained->generic.size() < generic_context_count(h.sdtemplate)) ||
        (h.sdrefagg && retained->refinement.size() < refinement_context_count(h.sdrtemplate))) {
      return fail(errors::invalid_symbol);
    }
    // Assigned from a const source, so decoding adapts the state's own sets and leaves the
    // retained ones as they were.
    st.gb = retained->generic;
    st.gr = retained->refinement;
  } else {
    st.gb.assign(generic_context_count(h.sdtemplate), 0);
    st.gr.assign(refinement_context_count(h.sdrtemplate), 0);
  }

  std::size_t next_user = 0;
  // Counting the user tables first guarantees that the running index in select stays within
  // user_tables.
  const std::size_t wanted = (h.dh_selection == 3) + (h.dw_selection == 3) + h.bmsize_user + h.agginst_user;
  if (wanted > user_tables.size()) return fail(errors::missing_referred_tables);
  auto select = [&](bool user, unsigned standard_number) {
    return user ? user_tables[next_user++] : standard_table(standard, standard_number);
  };
  // The order of these four calls decides which user table goes where. If just the width and
  // instance tables are user-defined, user_tables[0] serves widths and user_tables[1] instance
  // counts.
  st.dh = select(h.dh_selection == 3, h.dh_selection == 0 ? 4 : 5);
  st.dw = select(h.dw_selection == 3, h.dw_selection == 0 ? 2 : 3);
  st.bmsize = select(h.bmsize_user, 1);
  st.agginst = select(h.agginst_user, 1);
  // Export runs and refinement block sizes use standard table 1, whatever the header selects.
  st.b1 = standard_table(standard, 1);

  st.new_symbols.reserve(h.sdnumnewsyms);
  if (h.sdhuff && !h.sdrefagg) st.widths.reserve(h.sdnumnewsyms);
  std::uint32_t nsymsdecoded = 0;
  std::uint64_t classes = 0;
  std::uint64_t area = 0;
  std::uint64_t kept = 0;
  while (nsymsdecoded < h.sdnumnewsyms) {
    // A class may hold no symbols and so make no progress; the cap ends a stream made up of
    // endless empty classes.
    if (classes == std::uint64_t{h.sdnumnewsyms} + 1024) return fail(errors::invalid_symbol);
    ++classes;
    if (auto r = charge(allowance, 38); !r) return fail(r.error());
    std::optional<std::int32_t> hcdh;
    if (h.sdhuff) {
      auto v = read_huffman_value(*st.dh, st.reader);
      if (!v) return fail(v.error());
      hcdh = *v;
    } else {
      hcdh = decode_integer(st.decoder, st.iadh);
    }
    if (!hcdh) return fail(errors::symbol_out_of_band);
    // Heights are coded as differences from the previous class, so hcheight carries over, while
    // the symbol width restarts at 0 in each class.
    auto height = add_dimension(st.hcheight, *hcdh);
    if (!height) return fail(height.error());
    st.hcheight = *height;
    std::uint32_t symwidth = 0;
    st.totwidth = 0;
    st.hcfirstsym = nsymsdecoded;
    for (;;) {
      std::optional<std::int32_t> dw;
      if (h.sdhuff) {
        auto v = read_huffman_value(*st.dw, st.reader);
        if (!v) return fail(v.error());
        dw = *v;
      } else {
        dw = decode_integer(st.decoder, st.iadw);
      }
      // An out-of-band width ends the class. It has to be read after the last symbol too, which is
      // why the count check comes after this line.
      if (!dw) break;
      if (nsymsdecoded == h.sdnumnewsyms) return fail(errors::dictionary_too_large);
      // Deltas of 12 and -2 give widths of 12 and 10 and a total width of 22.
      auto width = add_dimension(symwidth, *dw);
      if (!width) return fail(width.error());
      symwidth = *width;
      auto total = add_dimension(st.totwidth, symwidth);
      if (!total) return fail(total.error());
      st.totwidth = *total;
      area = saturating_add<std::uint64_t>(area, std::uint64_t{symwidth} * st.hcheight);
      // Area, cost and retained size are all checked before the symbol's bitmap is allocated; area
      // and retained size accumulate over the whole dictionary.
      if (area > max_bitmap_pixels) return fail(errors::bitmap_too_large);
      const std::uint64_t cost = saturating_add<std::uint64_t>(
          saturating_mul<std::uint64_t>(std::uint64_t{symwidth} + 4, st.hcheight),
          h.sdrefagg ? 38 + 190 : 38);
      if (auto r = charge(allowance, cost); !r) return fail(r.error());
      kept = saturating_add<std::uint64_t>(kept, std::uint64_t{stride_of(symwidth)} * st.hcheight + 12);
      if (kept > retained_room) return fail(errors::too_many_retained_bitmaps);

      if (h.sdhuff && !h.sdrefagg) {
        // Only the width is known at this point; the pixels arrive in one bitmap for the whole
        // class once its widths have ended.
        st.widths.push_back(symwidth);
      } else if (!h.sdrefagg) {
        auto bitmap = new_bitmap(symwidth, st.hcheight, 0, 0, false);
        if (!bitmap) return fail(bitmap.error());
        decode_generic_template(*bitmap, st.decoder, st.gb, h.sdtemplate, false, h.sdat);
        st.new_symbols.push_back(std::move(*bitmap));
      } else {
        std::optional<std::int32_t> count;
        if (h.sdhuff) {
          auto v = read_huffman_value(*st.agginst, st.reader);
          if (!v) return fail(v.error());
          count = *v;
        } else {
          count = decode_integer(st.decoder, st.iaai);
        }
        if (!count) return fail(errors::symbol_out_of_band);
        if (*count <= 0) return fail(errors::invalid_symbol);
        // A single instance has a shorter coding of its own, with just an id and two offsets;
        // larger counts are decoded as a text region.
        auto bitmap = *count == 1 ? decode_refagg_symbol(st, symwidth)
                                  : decode_aggregate_symbol(st, symwidth,
                                                            static_cast<std::uint32_t>(*count));
        if (!bitmap) return fail(bitmap.error());
        st.new_symbols.push_back(std::move(*bitmap));
      }
      ++nsymsdecoded;
    }
    // Must run before the next height delta is read, since the class bitmap lies between the two
    // in the stream.
    if (h.sdhuff && !h.sdrefagg) {
      if (auto r = decode_height_class_bitmap(st, nsymsdecoded); !r) return fail(r.error());
    }
  }

  SymbolDictionary dict;
  const std::uint64_t total = st.all_symbols();
  std::uint64_t exindex = 0;
  // Runs alternate between skipped and exported symbols, starting with skipped. With 2 inputs and
  // 3 new symbols, runs of 2 and 3 export exactly the new ones.
  bool exflag = false;
  std::uint64_t runs = 0;
  std::uint64_t exported_kept = 0;
  while (exindex < total) {
    // Zero-length runs are allowed and only flip the flag, so the number of runs is capped to make
    // the loop end.
    if (runs == 2 * total + 1025) return fail(errors::invalid_symbol);
    ++runs;
    if (auto r = charge(allowance, 38); !r) return fail(r.error());
    std::optional<std::int32_t> run;
    if (h.sdhuff) {
      auto v = read_huffman_value(*st.b1, st.reader);
      if (!v) return fail(v.error());
      run = *v;
    } else {
      run = decode_integer(st.decoder, st.iaex);
    }
    if (!run) return fail(errors::huffman_out_of_band);
    if (*run < 0) return fail(errors::invalid_huffman_code);
    const std::uint64_t end = exindex + static_cast<std::uint64_t>(*run);
    if (end > 0xFFFFFFFF) return fail(errors::index_overflow);
    // Checked before the copy loop, which indexes input and new_symbols directly.
    if (end > total) return fail(errors::symbol_id_out_of_range);
    if (exflag) {
      for (std::uint64_t i = exindex; i < end; ++i) {
        const Jbig2Bitmap& b = i < input.size() ? *input[static_cast<std::size_t>(i)]
                                                : st.new_symbols[static_cast<std::size_t>(i - input.size())];
        // Counted separately from the new symbols, because exported input symbols take up room as
        // well.
        exported_kept = saturating_add<std::uint64_t>(exported_kept, b.words.size() + 12);
        if (exported_kept > retained_room) return fail(errors::too_many_retained_bitmaps);
        dict.exported.push_back(b);
      }
    }
    exflag = !exflag;
    exindex = end;
  }
  // The runs alone decide what is exported; the header's count serves as a cross-check afterwards.
  if (dict.exported.size() != h.sdnumexsyms) return fail(errors::no_symbols);
  // The adapted contexts can be moved out because nothing reads the state after this point.
  if (h.context_retained) dict.contexts = RetainedContexts{std::move(st.gb), std::move(st.gr)};
  return dict;
}

}  // namespace tovrin::jbig2
