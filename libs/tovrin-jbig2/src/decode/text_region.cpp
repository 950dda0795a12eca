/*
 * Turns the data of a text region segment into a bitmap by placing symbol instances strip by
 * strip. The header is parsed first, since it yields the table selections, the symbol ID table and
 * the span of coded data that decoding needs. The set-up then fills a TextRegionCoders for one of
 * the two coding forms, and decode_text_region takes its numbers through RegionReads, so one
 * placement loop serves both. All reads advance one shared position, so their order is part of the
 * format and must not change. Instances draw on a work allowance that the caller passes in by
 * reference.
 */
#include "decode/text_region.hpp"

#include <limits>

#include "base/checked.hpp"
#include "decode/generic_refinement.hpp"
#include "symbol_id_decoder.hpp"

namespace tovrin::jbig2 {
namespace {

// The most instances a region may declare.
constexpr std::uint32_t max_instances = 10000;

// Adds with an overflow check and lets the caller name the error, as the same sum serves placement
// and refinement offsets.
Result<std::int32_t> checked_sum(std::int32_t a, std::int32_t b, Jbig2Error error) {
  auto r = base::checked_add(a, b);
  if (!r) return fail(error);
  return *r;
}

// The symbol ID table of a Huffman-coded region (T.88 7.4.3.1.7).
Result<SharedHuffmanTable> read_symbol_id_table(Jbig2Reader& reader, std::uint32_t sbnumsyms) {
  // The 35 run codes come first, each with a four-bit prefix length, 140 bits in all. The table
  // built from them then decodes the lengths of the symbol codes.
  std::array<HuffmanLine, 35> run_lines{};
  for (std::uint32_t i = 0; i < 35; ++i) {
    auto len = reader.bits(4);
    if (!len) return fail(errors::invalid_huffman_code);
    run_lines[i] = HuffmanLine{static_cast<std::int32_t>(i), static_cast<std::uint8_t>(*len), 0,
                               false, false};
  }
  auto run_table = build_huffman_table(run_lines);
  if (!run_table) return fail(run_table.error());
  std::vector<HuffmanLine> lines;
  lines.reserve(sbnumsyms);
  while (lines.size() < sbnumsyms) {
    auto code = read_huffman_value(**run_table, reader);
    if (!code) return fail(code.error());
    if (!*code) return fail(errors::huffman_out_of_band);
    const std::int32_t run = **code;
    std::uint32_t repeat = 1;
    std::uint8_t length = 0;
    // Run codes 0 to 31 are themselves the prefix length of one symbol. Code 32 repeats the
    // previous length 3 to 6 times, 33 gives 3 to 10 zero lengths and 34 gives 11 to 138. Code 33
    // with extra bits of 5 thus covers 8 symbols.
    if (run < 32) {
      length = static_cast<std::uint8_t>(run);
    } else {
      const unsigned extra_bits = run == 32 ? 2 : run == 33 ? 3 : 7;
      auto extra = reader.bits(extra_bits);
      if (!extra) return fail(errors::invalid_huffman_code);
      if (run == 32) {
        // Code 32 copies the length before it, so it cannot be the first code.
        if (lines.empty()) return fail(errors::invalid_huffman_code);
        length = lines.back().prefix_length;
        repeat = 3 + *extra;
      } else {
        repeat = (run == 33 ? 3 : 11) + *extra;
      }
    }
    // A run must end inside the table, so the loop finishes with exactly sbnumsyms lines. With 5
    // symbols and 4 lengths read, a run of 3 is refused.
    if (lines.size() + repeat > sbnumsyms) return fail(errors::invalid_huffman_code);
    for (std::uint32_t k = 0; k < repeat; ++k) {
      // The position in the list is the symbol ID, so symbols of length 0 need a line too, or
      // later IDs would shift.
      lines.push_back(HuffmanLine{static_cast<std::int32_t>(lines.size()), length, 0, false, false});
    }
  }
  // Skips the padding bits, so that the header parser takes the coded data from a byte boundary.
  reader.align();
  return build_huffman_table(lines);
}

// Reads the numbers of one region in either coding form.
class RegionReads {
 public:
  // Keeps a reference, so the coders must outlive this object.
  explicit RegionReads(TextRegionCoders& c) : c_(c) {}

  // Callers name both the Huffman table and the integer contexts, and the coding form decides
  // which one is used. An empty optional is the out-of-band value, which is distinct from a failed
  // read.
  Result<std::optional<std::int32_t>> value(TableSelection table,
                                            IntegerContexts TextRegionDecoders::*contexts) {
    if (c_.huffman) return read_huffman_value(*c_.tables->tables[table], *c_.reader);
    return decode_integer(*c_.decoder, c_.decoders->*contexts);
  }
  // A value for which out-of-band is an error.
  Result<std::int32_t> required(TableSelection table,
                                IntegerContexts TextRegionDecoders::*contexts) {
    auto v = value(table, contexts);
    if (!v) return fail(v.error());
    if (!*v) return fail(c_.huffman ? errors::huffman_out_of_band : errors::symbol_out_of_band);
    return **v;
  }
  // Strip positions are coded in units of the strip size: with strips of 4, a decoded 3 moves 12.
  // The product is checked because the decoded value can be any 32-bit number.
  Result<std::int32_t> strip_delta(std::int32_t strips) {
    auto dt = required(Dt, &TextRegionDecoders::iadt);
    if (!dt) return dt;
    auto product = base::checked_mul(*dt, strips);
    if (!product) return fail(errors::strip_delta_overflow);
    return *product;
  }
  // The offset of an instance within its strip. A strip of size 1 has no offset, and then nothing
  // is read. The Huffman form stores plain bits instead of a table code, so the Dt argument below
  // has no effect in the arithmetic form.
  Result<std::int32_t> curt(std::uint8_t logsbstrips) {
    if (logsbstrips == 0) return 0;
    if (c_.huffman) {
      auto bits = c_.reader->bits(logsbstrips);
      if (!bits) return fail(errors::invalid_huffman_code);
      return static_cast<std::int32_t>(*bits);
    }
    return required(Dt, &TextRegionDecoders::iait);
  }
  Result<std::uint32_t> symbol_id() {
    if (c_.huffman) {
      auto id = read_huffman_value(*c_.tables->symbol_ids, *c_.reader);
      if (!id) return fail(id.error());
      if (!*id) return fail(errors::huffman_out_of_band);
      return static_cast<std::uint32_t>(**id);
    }
    return decode_symbol_id(*c_.decoder, c_.decoders->iaid, c_.decoders->sbsymcodelen);
  }
  // One plain bit in the Huffman form, an integer in the arithmetic form. Only the low eight bits
  // of that integer count, so 256 reads as false.
  Result<bool> refinement_flag() {
    if (c_.huffman) {
      auto bit = c_.reader->bit();
      if (!bit) return fail(errors::unexpected_end);
      return *bit != 0;
    }
    auto ri = required(Rsize, &TextRegionDecoders::iari);
    if (!ri) return fail(ri.error());
    return (static_cast<std::uint32_t>(*ri) & 0xFF) != 0;
  }

  TextRegionCoders& coders() { return c_; }

 private:
  TextRegionCoders& c_;
};

// The bitmap of one instance: a symbol of the list, or a refined copy.
struct InstanceBitmap {
  // Borrowed from the symbol list. It stays null when the ID is out of range, and bitmap() may be
  // called only when this or `refined` is set.
  const Jbig2Bitmap* symbol = nullptr;
  std::optional<Jbig2Bitmap> refined;
  const Jbig2Bitmap& bitmap() const { return refined ? *refined : *symbol; }
};

// Decodes the refined pixels into `target`. The arithmetic form goes on with the region's decoder
// and contexts, so their state carries over from one instance to the next. The Huffman form starts
// a new decoder and zeroed contexts for each instance, over a byte-aligned block whose size is
// coded before it.
Status refine_instance(TextRegionCoders& c, Jbig2Bitmap& target, const Jbig2Bitmap& reference,
                       std::int32_t dx, std::int32_t dy, const TextRegionHeader& header,
                       RegionReads& reads) {
  if (!c.huffman) {
    decode_generic_refinement(*c.decoder, c.refinement_contexts, target, reference, dx, dy,
                              header.sbrtemplate, header.sbrat, false);
    return {};
  }
  auto bmsize = reads.required(Rsize, &TextRegionDecoders::iari);
  if (!bmsize) return fail(bmsize.error());
  c.reader->align();
  const std::uint64_t start = c.reader->byte_position();
  // A negative size turns into a value of at least 2^31 here, and the bounds test below then
  // judges it like any other size.
  const std::uint64_t size = static_cast<std::uint32_t>(*bmsize);
  const std::span<const std::uint8_t> data = c.reader->data();
  // Testing start first keeps the subtraction from wrapping below zero.
  if (start > data.size() || data.size() - start < size) return fail(errors::unexpected_end);
  ArithmeticDecoder decoder(data.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(size)));
  // Moves past the block by its coded size, whatever the arithmetic decoder consumed, so the next
  // Huffman read starts right after it.
  c.reader->set_bit_position((start + size) * 8);
  std::vector<std::uint8_t> contexts(refinement_context_count(header.sbrtemplate), 0);
  decode_generic_refinement(decoder, contexts, target, reference, dx, dy, header.sbrtemplate,
                            header.sbrat, false);
  return {};
}

// Without refinement, an ID out of range leaves the result empty and the caller reports it. With
// refinement, the ID is checked here, because the symbol supplies the reference and the base size.
// The four deltas must be read in the order width, height, x, y.
Result<InstanceBitmap> decode_instance_bitmap(RegionReads& reads,
                                              std::span<const Jbig2Bitmap* const> symbols,
                                              const TextRegionHeader& header, std::uint32_t id,
                                              std::uint64_t& allowance) {
  InstanceBitmap out;
  if (id < symbols.size()) out.symbol = symbols[id];
  if (!header.sbrefine) return out;
  auto ri = reads.refinement_flag();
  if (!ri) return fail(ri.error());
  if (!*ri) return out;
  if (id >= symbols.size()) return fail(errors::symbol_id_out_of_range);
  auto rdw = reads.required(Rdw, &TextRegionDecoders::iardw);
  if (!rdw) return fail(rdw.error());
  auto rdh = reads.required(Rdh, &TextRegionDecoders::iardh);
  if (!rdh) return fail(rdh.error());
  auto rdx = reads.required(Rdx, &TextRegionDecoders::iardx);
  if (!rdx) return fail(rdx.error());
  auto rdy = reads.required(Rdy, &TextRegionDecoders::iardy);
  if (!rdy) return fail(rdy.error());
  const Jbig2Bitmap& ibo = *symbols[id];
  // The deltas are relative to the symbol's size: a width of 20 with a delta of -3 gives 17. A
  // result of zero passes this test, a negative one does not.
  auto w = base::checked_add(static_cast<std::int32_t>(ibo.width), *rdw);
  if (!w || *w < 0) return fail(errors::bitmap_dimension_overflow);
  auto h = base::checked_add(static_cast<std::int32_t>(ibo.height), *rdh);
  if (!h || *h < 0) return fail(errors::bitmap_dimension_overflow);
  // Half the size change is added to the coded offset, and the shift rounds down: 3 gives 1 and -3
  // gives -2. A width delta of 3 with an x offset of -1 gives a dx of 0.
  auto dx = checked_sum(*rdw >> 1, *rdx, errors::reference_offset_overflow);
  if (!dx) return fail(dx.error());
  auto dy = checked_sum(*rdh >> 1, *rdy, errors::reference_offset_overflow);
  if (!dy) return fail(dy.error());
  const std::uint64_t cost = base::saturating_add<std::uint64_t>(
      152, base::saturating_mul<std::uint64_t>(static_cast<std::uint64_t>(*h),
                                               static_cast<std::uint64_t>(*w) + 4));
  // Charged before the bitmap is made, so a refused instance allocates nothing. A refined bitmap
  // of 20 by 10 costs 152 + 10 * 24 = 392.
  if (auto r = charge(allowance, cost); !r) return fail(r.error());
  auto target = new_bitmap(static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h), 0, 0,
                           false);
  if (!target) return fail(target.error());
  if (auto r = refine_instance(reads.coders(), *target, ibo, *dx, *dy, header, reads); !r) {
    return fail(r.error());
  }
  out.refined = std::move(*target);
  return out;
}

// These two tell which edges the reference corner lies on, and so when the position moves past a
// symbol and how its top left pixel is found.
bool right_corner(RefCorner c) { return c == RefCorner::BottomRight || c == RefCorner::TopRight; }
bool bottom_corner(RefCorner c) { return c == RefCorner::BottomLeft || c == RefCorner::BottomRight; }

}  // namespace

TextRegionDecoders new_text_region_decoders(std::uint32_t sbsymcodelen) {
  TextRegionDecoders d;
  d.sbsymcodelen = sbsymcodelen;
  // The symbol ID contexts number two to the power of the code length, so a length of 3 gives 8.
  d.iaid.assign(std::size_t{1} << sbsymcodelen, 0);
  return d;
}

// The fields follow one another without markers, and the flags decide which optional ones are
// present. A wrong condition here would shift all that comes after it.
Result<TextRegionHeader> parse_text_region_header(std::span<const std::uint8_t> data,
                                                  std::uint32_t sbnumsyms) {
  Jbig2Reader reader(data);
  TextRegionHeader h;
  auto info = parse_region_segment_info(reader);
  if (!info) return fail(info.error());
  h.info = *info;
  auto flags = reader.u16();
  if (!flags) return fail(flags.error());
  const std::uint16_t f = *flags;
  h.sbhuff = (f & 1) != 0;
  h.sbrefine = (f & 2) != 0;
  h.logsbstrips = static_cast<std::uint8_t>((f >> 2) & 3);
  h.refcorner = static_cast<RefCorner>((f >> 4) & 3);
  h.transposed = (f & 0x40) != 0;
  h.sbcombop = static_cast<std::uint8_t>((f >> 7) & 3);
  h.sbdefpixel = (f & 0x200) != 0;
  const int offset = (f >> 10) & 0x1F;
  // Sign-extends a five-bit field: 15 stays 15, 16 becomes -16 and 31 becomes -1.
  h.sbdsoffset = static_cast<std::int8_t>(offset >= 16 ? offset - 32 : offset);
  h.sbrtemplate = static_cast<std::uint8_t>((f >> 15) & 1);
  if (h.sbhuff) {
    auto hf = reader.u16();
    if (!hf) return fail(hf.error());
    std::array<std::uint8_t, 8> s{};
    // Seven selections take two bits each from the lowest bit up, in the order of TableSelection.
    // The eighth, Rsize, has only bit 14.
    for (unsigned k = 0; k < 7; ++k) s[k] = static_cast<std::uint8_t>((*hf >> (2 * k)) & 3);
    s[Rsize] = static_cast<std::uint8_t>((*hf >> 14) & 1);
    h.selections = s;
  }
  // Only template 0 codes adaptive pixels; otherwise sbrat keeps its zero defaults.
  if (h.sbrefine && h.sbrtemplate == 0) {
    for (AdaptivePixel& p : h.sbrat) {
      auto x = reader.i8();
      if (!x) return fail(x.error());
      auto y = reader.i8();
      if (!y) return fail(y.error());
      p = AdaptivePixel{*x, *y};
    }
  }
  auto instances = reader.u32();
  if (!instances) return fail(instances.error());
  // Stored as read; decode_text_region applies the limit on instances.
  h.sbnuminstances = *instances;
  if (h.sbhuff) {
    auto table = read_symbol_id_table(reader, sbnumsyms);
    if (!table) return fail(table.error());
    h.symbol_id_table = std::move(*table);
  }
  h.data = reader.rest();
  return h;
}

Result<TextRegionTables> select_text_region_tables(const TextRegionHeader& header,
                                                   std::span<const SharedHuffmanTable> user_tables,
                                                   Jbig2StandardTables& standard) {
  if (!header.selections) return fail(errors::invalid_table_selection);
  // The standard table of each selection value; 0 refuses the value, 16
  // takes the next user table.
  constexpr std::uint8_t user = 16;
  // One row for each TableSelection, one column for each selection value. For Fs, 0 picks standard
  // table 6, 2 is refused and 3 takes a user table.
  constexpr std::uint8_t choices[8][4] = {{6, 7, 0, user},   {8, 9, 10, user},  {11, 12, 13, user},
                                          {14, 15, 0, user}, {14, 15, 0, user}, {14, 15, 0, user},
                                          {14, 15, 0, user}, {1, user, 0, 0}};
  TextRegionTables out;
  std::size_t next_user = 0;
  for (unsigned k = 0; k < 8; ++k) {
    const std::uint8_t choice = choices[k][(*header.selections)[k] & 3];
    if (choice == user) {
      if (next_user >= user_tables.size()) return fail(errors::missing_referred_tables);
      // User tables are consumed in row order. If Fs and Rdw both select one, Fs gets the first
      // and Rdw the second.
      out.tables[k] = user_tables[next_user++];
    } else if (choice == 0) {
      return fail(errors::invalid_table_selection);
    } else {
      out.tables[k] = standard_table(standard, choice);
    }
  }
  if (!header.symbol_id_table) return fail(errors::missing_referred_tables);
  out.symbol_ids = header.symbol_id_table;
  return out;
}

// Positions run along S within a strip and along T across strips; `transposed` swaps which of them
// is x. On failure the region keeps the instances drawn so far.
Status decode_text_region(TextRegionCoders& coders, std::span<const Jbig2Bitmap* const> symbols,
                          const TextRegionHeader& header, Jbig2Bitmap& region,
                          std::uint64_t& allowance) {
  if (header.sbnuminstances > max_instances) return fail(errors::too_many_instances);
  RegionReads reads(coders);
  const std::int32_t strips = std::int32_t{1} << header.logsbstrips;
  auto initial = reads.strip_delta(strips);
  if (!initial) return fail(initial.error());
  // The smallest 32-bit value has no positive counterpart, so negating it would overflow.
  if (*initial == std::numeric_limits<std::int32_t>::min()) return fail(errors::placement_overflow);
  std::int32_t stript = -*initial;
  // The initial strip delta is read even for an empty region, so the shared position moves past
  // it.
  if (header.sbnuminstances == 0) return {};
  std::int32_t firsts = 0;
  std::uint32_t ninstances = 0;
  const auto op = static_cast<CombinationOperator>(header.sbcombop);
  const RefCorner corner = header.refcorner;
  while (ninstances < header.sbnuminstances) {
    auto dt = reads.strip_delta(strips);
    if (!dt) return fail(dt.error());
    auto next_strip = checked_sum(stript, *dt, errors::placement_overflow);
    if (!next_strip) return fail(next_strip.error());
    stript = *next_strip;
    bool first = true;
    std::int32_t curs = 0;
    for (;;) {
      if (first) {
        auto dfs = reads.required(Fs, &TextRegionDecoders::iafs);
        if (!dfs) return fail(dfs.error());
        // The first S of a strip is relative to the first S of the strip before, not to its last
        // instance. First values of 10 and then -4 start the strips at 10 and 6.
        auto f = checked_sum(firsts, *dfs, errors::placement_overflow);
        if (!f) return fail(f.error());
        firsts = *f;
        curs = firsts;
        first = false;
      } else {
        auto ids = reads.value(Ds, &TextRegionDecoders::iads);
        if (!ids) return fail(ids.error());
        // Out-of-band ends the strip. It is expected after the last instance of the region too.
        if (!*ids) break;
        auto c = checked_sum(curs, **ids, errors::placement_overflow);
        if (!c) return fail(c.error());
        c = checked_sum(*c, header.sbdsoffset, errors::placement_overflow);
        if (!c) return fail(c.error());
        curs = *c;
      }
      auto curt = reads.curt(header.logsbstrips);
      if (!curt) return fail(curt.error());
      auto t = checked_sum(stript, *curt, errors::placement_overflow);
      if (!t) return fail(t.error());
      auto id = reads.symbol_id();
      if (!id) return fail(id.error());
      auto instance = decode_instance_bitmap(reads, symbols, header, *id, allowance);
      if (!instance) return fail(instance.error());
      if (!instance->refined && instance->symbol == nullptr) {
        return fail(errors::symbol_id_out_of_range);
      }
      const Jbig2Bitmap& ib = instance->bitmap();
      const auto wi = static_cast<std::int32_t>(ib.width);
      const auto hi = static_cast<std::int32_t>(ib.height);
      // The cost of drawing, paid on top of what a refined instance was charged for its own
      // bitmap.
      const std::uint64_t cost = 152 + std::uint64_t{ib.height} * (std::uint64_t{ib.stride} + 1);
      if (auto r = charge(allowance, cost); !r) return fail(r.error());
      // With the reference corner on the far side, the position moves across the symbol before
      // drawing; otherwise it moves afterwards. From 10 with a width of 5, TopLeft draws at x 10
      // and then moves to 14, while TopRight moves to 14 and draws at 14 - 4 = 10. Both leave the
      // position on the symbol's last column.
      if (!header.transposed && right_corner(corner)) {
        auto c = checked_sum(curs, wi - 1, errors::placement_overflow);
        if (!c) return fail(c.error());
        curs = *c;
      } else if (header.transposed && bottom_corner(corner)) {
        auto c = checked_sum(curs, hi - 1, errors::placement_overflow);
        if (!c) return fail(c.error());
        curs = *c;
      }
      const std::int32_t s = curs;
      std::uint32_t x = static_cast<std::uint32_t>(header.transposed ? *t : s);
      std::uint32_t y = static_cast<std::uint32_t>(header.transposed ? s : *t);
      // Unsigned arithmetic keeps this subtraction defined when it passes the 32-bit range, as t
      // was not checked against the symbol's size.
      if (right_corner(corner)) x -= static_cast<std::uint32_t>(wi - 1);
      if (bottom_corner(corner)) y -= static_cast<std::uint32_t>(hi - 1);
      combine_bitmap(region, ib, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), op);
      if (!header.transposed && !right_corner(corner)) {
        auto c = checked_sum(curs, wi - 1, errors::placement_overflow);
        if (!c) return fail(c.error());
        curs = *c;
      } else if (header.transposed && !bottom_corner(corner)) {
        auto c = checked_sum(curs, hi - 1, errors::placement_overflow);
        if (!c) return fail(c.error());
        curs = *c;
      }
      ++ninstances;
      // The count is tested inside the strip, since the outer loop looks at it only between
      // strips. With 2 declared, a third instance before the out-of-band value fails.
      if (ninstances > header.sbnuminstances) return fail(errors::dictionary_too_large);
    }
  }
  return {};
}

Status set_up_text_region_decoding(const TextRegionHeader& header,
                                   std::span<const Jbig2Bitmap* const> symbols,
                                   std::span<const SharedHuffmanTable> user_tables,
                                   Jbig2StandardTables& standard, Jbig2Bitmap& region,
                                   std::vector<std::uint8_t>& refinement_contexts,
                                   std::uint64_t& allowance) {
  // The coders hold pointers to locals of this function, which works because decoding finishes
  // before they go out of scope.
  TextRegionCoders coders;
  if (header.sbhuff) {
    auto tables = select_text_region_tables(header, user_tables, standard);
    if (!tables) return fail(tables.error());
    Jbig2Reader reader(header.data);
    coders.huffman = true;
    coders.reader = &reader;
    coders.tables = &*tables;
    return decode_text_region(coders, symbols, header, region, allowance);
  }
  ArithmeticDecoder decoder = mq_decoder_init(header.data);
  TextRegionDecoders decoders = new_text_region_decoders(symbol_code_length(symbols.size()));
  // The contexts start afresh for each region. The span is taken after the reset, so that it
  // covers the vector as the reset leaves it.
  reset_contexts(refinement_contexts, refinement_context_count(header.sbrtemplate));
  coders.decoder = &decoder;
  coders.decoders = &decoders;
  coders.refinement_contexts = refinement_contexts;
  return decode_text_region(coders, symbols, header, region, allowance);
}

Result<Jbig2Bitmap> decode_text_region_segment(const TextRegionHeader& header,
                                               std::span<const Jbig2Bitmap* const> symbols,
                                               std::span<const SharedHuffmanTable> user_tables,
                                               Jbig2StandardTables& standard,
                                               std::vector<std::uint8_t>& refinement_contexts,
                                               std::uint64_t& allowance) {
  // The region starts filled with the default pixel, since instances are combined with what is
  // already there. A later failure discards the whole bitmap.
  auto region = new_bitmap(header.info.width, header.info.height, header.info.x, header.info.y,
                           header.sbdefpixel);
  if (!region) return region;
  if (auto r = set_up_text_region_decoding(header, symbols, user_tables, standard, *region,
                                           refinement_contexts, allowance);
      !r) {
    return fail(r.error());
  }
  return region;
}

}  // namespace tovrin::jbig2
