/*
 * Reads one cross-reference section, a classic table or a stream, at a given offset.
 * read_xref_section gives the compact form: runs of object numbers and where their entries lie, to
 * be decoded at lookup. read_xref_section_tracked instead puts entries into the caller's map,
 * notes numbers with differing or unusable entries, and counts against a limit that spans the
 * chain. Both look for the `xref` keyword to choose between table and stream, and share the
 * parsing for each. An error means the section cannot be read; an empty compact result means only
 * that the full form is needed.
 */
#include "pdf/xref_section.hpp"

#include "base/checked.hpp"
#include "base/xref_stream_rows.hpp"
#include "pdf/filters.hpp"
#include "pdf/parser.hpp"
#include "xref/xref_tokens.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace varnosta::pdf {

using xref_detail::Bytes;

namespace {

// Object numbers are below 2^32: a subsection's first number must be below
// it and first plus count must not pass it.
constexpr std::int64_t object_number_space = 4294967296;

// Signs are tested before the cast and the bounds before the sum. First 4294967295 with count 1 is
// accepted, as the sum just reaches 2^32; count 2 is refused. Later casts of object numbers to 32
// bits rest on this check.
bool valid_object_range(std::int64_t first, std::int64_t count, std::uint64_t max_count) {
  if (first < 0 || first >= object_number_space) return false;
  if (count < 0 || static_cast<std::uint64_t>(count) > max_count) return false;
  return first + count <= object_number_space;
}

// Puts an entry of the full form: the first entry of a number stays, and a
// different later one disputes it.
void put_entry(XrefMap& entries, std::vector<std::uint32_t>& disputed, std::uint32_t number,
               const XrefEntry& entry) {
  auto [it, inserted] = entries.try_emplace(number, entry);
  // A repeat with an equal entry is no dispute. A number listed three times with differing entries
  // can be added twice, so the list may hold duplicates.
  if (!inserted && !(it->second == entry)) disputed.push_back(number);
}

// Notes an entry as listed, for the callers that ask which numbers a section
// lists twice with different entries.
void note_listing(XrefListings* listings, std::uint32_t number, const XrefEntry& entry) {
  // Callers that don't want listings pass null. In-use entries at offset 0 are noted here too,
  // though put_entry never sees them.
  if (listings == nullptr) return;
  auto [it, inserted] = listings->first.try_emplace(number, entry);
  if (!inserted && !(it->second == entry)) listings->conflicts.push_back(number);
}

// Counts one entry or row of the full form; false once the chain's entry
// limit has been passed.
bool count_entry(std::uint64_t& counter, const XrefSource& source) {
  // With a limit of 3, the fourth entry leaves the counter at 4 and gives false. full_read relies
  // on the counter standing above the limit to tell this failure from an unreadable section.
  counter = base::saturating_add<std::uint64_t>(counter, 1);
  return counter <= source.limits.max_entries;
}

PdfError too_many_entries(const XrefSource& source, std::uint64_t offset) {
  return PdfError::syntax(too_many_entries_message(source.limits.max_entries), offset);
}

std::string renumbered_notice(std::uint64_t offset) {
  return fmt::format(
      "xref subsection at {} is numbered from 1 but begins with object 0's entry; read from 0",
      offset);
}

// ---------------------------------------------------------------------------
// Classic tables.

// Where the full form puts what a table gives; null in the compact form.
struct TrackedOutput {
  XrefMap& entries;
  std::vector<std::uint32_t>& disputed;
  std::uint64_t& counter;
  std::vector<std::string>& notices;
  XrefListings* listings = nullptr;
};

struct TableResult {
  // Unset when the table cannot be held compactly.
  bool compact_ok = true;
  // Filled only in the compact form; a tracked read sends its entries to the caller and uses only
  // the trailer.
  XrefSection section;
  CosDictionary trailer;
};

// Reads a table whose `xref` keyword the lexer has just passed. With
// `tracked`, every entry goes there (full form); otherwise the layout is
// checked for the compact form.
PdfResult<TableResult> read_table(const XrefSource& source, std::uint64_t offset, CosLexer& lexer,
                                  const TrackedOutput* tracked) {
  const Bytes bytes = source.bytes();
  TableResult result;
  XrefSection& section = result.section;
  std::uint64_t declared_total = 0;
  bool have_previous = false;
  std::uint64_t previous_end = 0;
  // Ends the read as a success without a usable section: the rest of the table and its trailer
  // stay unread, so the caller must look at compact_ok first.
  auto no_section = [&result]() -> PdfResult<TableResult> {
    result.compact_ok = false;
    return std::move(result);
  };

  for (;;) {
    skip_whitespace_and_comments(lexer);
    if (lex_keyword(lexer, "trailer")) {
      lexer.objects = 0;
      auto object = parse_object(lexer);
      if (!object) return std::unexpected(object.error());
      const CosDictionary* dict = object->dictionary_or_stream_dict();
      if (!dict) return std::unexpected(PdfError::syntax("trailer is not a dictionary", lexer.pos));
      result.trailer = *dict;
      return result;
    }

    lexer.objects = 0;
    auto first_object = parse_object(lexer);
    lexer.objects = 0;
    auto count_object = parse_object(lexer);
    const std::int64_t* first_value = first_object ? first_object->as_integer() : nullptr;
    const std::int64_t* count_value = count_object ? count_object->as_integer() : nullptr;
    if (!first_value || !count_value) {
      return std::unexpected(PdfError::syntax("bad xref subsection header", lexer.pos));
    }
    if (!valid_object_range(*first_value, *count_value, source.limits.max_subsection_entries)) {
      return std::unexpected(PdfError::syntax("invalid xref object range", lexer.pos));
    }
    const auto declared_first = static_cast<std::uint32_t>(*first_value);
    const auto count = static_cast<std::uint64_t>(*count_value);
    // The lexer now stands at the first entry. The check uses a lexer of its own, so this one does
    // not move. For a table headed "1 3" whose first entry is object 0's, `first` may become 0,
    // and the three entries are then numbered 0 to 2.
    const std::uint32_t first =
        corrected_subsection_first(bytes, source.header_offset, lexer.pos, declared_first, count);
    const bool renumbered = first != declared_first;

    if (tracked) {
      if (renumbered) tracked->notices.push_back(renumbered_notice(offset));
    } else {
      declared_total = base::saturating_add(declared_total, count);
      if (declared_total > source.limits.compact_entries) return no_section();
      // After a subsection 0 to 2, previous_end is 3: one starting at 3 may follow, one starting
      // at 2 overlaps. section_entry finds runs by binary search and needs them ascending and
      // disjoint. Empty subsections add no run and are not compared.
      if (count > 0) {
        if (have_previous && first < previous_end) return no_section();
        have_previous = true;
        previous_end = std::uint64_t{first} + count;
      }
      section.renumbered = section.renumbered || renumbered;
    }

    // The start is set by the first entry and the stride by the second. A run of one entry keeps
    // the stride of 1, which a lookup then multiplies only by index 0.
    XrefRun run{0, 1, first, count};
    std::uint64_t previous_start = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      const xref_detail::EntryTokens tokens = xref_detail::read_entry_tokens(lexer);
      const bool is_free = xref_detail::is_single(tokens.kind, 'f');
      if (!is_free && !xref_detail::is_single(tokens.kind, 'n')) {
        return std::unexpected(PdfError::syntax("bad xref entry", lexer.pos));
      }
      std::uint64_t entry_offset = 0;
      // A free entry's offset is not parsed, so an odd one does not fail the table. An empty
      // offset token of an in-use entry counts as 0.
      if (!is_free && !tokens.offset.empty()) {
        auto parsed = xref_detail::parse_decimal(tokens.offset);
        if (!parsed) return std::unexpected(PdfError::syntax("bad xref entry", lexer.pos));
        entry_offset = *parsed;
      }
      const auto number = static_cast<std::uint32_t>(first + i);

      if (tracked) {
        if (!count_entry(tracked->counter, source))
          return std::unexpected(too_many_entries(source, offset));
        const std::uint16_t generation = xref_detail::entry_generation(tokens.generation);
        if (is_free) {
          note_listing(tracked->listings, number, XrefFree{generation});
        } else {
          note_listing(tracked->listings, number, XrefInUse{entry_offset, generation});
        }
        if (is_free) {
          put_entry(tracked->entries, tracked->disputed, number, XrefFree{generation});
        } else if (entry_offset != 0) {
          put_entry(tracked->entries, tracked->disputed, number,
                    XrefInUse{entry_offset, generation});
        } else if (number != 0) {
          // An in-use entry at offset 0 gives no entry, only a dispute, so an older section can
          // still supply the object. For object 0 not even a dispute is recorded.
          tracked->disputed.push_back(number);
        }
        continue;
      }

      // Compact form: entries evenly spaced, no in-use entry at offset 0
      // except object 0's.
      if (i == 0) {
        run.start = tokens.start;
      } else if (i == 1) {
        // With entries at 100, 120 and 140 the stride is 20; a fourth at 161 ends the compact
        // read, because section_entry computes each place as start plus index times stride.
        run.stride = tokens.start - previous_start;
      } else if (tokens.start - previous_start != run.stride) {
        return no_section();
      }
      previous_start = tokens.start;
      if (!is_free && entry_offset == 0) {
        // Object 0 in use at offset 0 stays in the run but doesn't count towards max_object or
        // has_entries; table_entry_at gives nothing for it.
        if (number != 0) return no_section();
        continue;
      }
      section.max_object = std::max(section.max_object, number);
      section.has_entries = true;
    }
    if (!tracked && count > 0) {
      section.runs.push_back(run);
      section.entry_count += count;
    }
  }
}

// ---------------------------------------------------------------------------
// Cross-reference streams.

struct StreamObject {
  CosStream stream;
  std::array<std::uint8_t, 3> widths = {0, 0, 0};
  std::uint64_t row_width = 0;
  // The integers of /Index (or 0 and /Size), read two at a time.
  std::vector<std::int64_t> index;
};

// Parses and checks the parts both forms need, without decoding the data. The ranges in /Index are
// left to the callers, which check them before use.
PdfResult<StreamObject> read_stream_object(const XrefSource& source, std::uint64_t offset) {
  auto parsed =
      parse_indirect_object(source.bytes(), &source.source, offset, LengthResolver{}, nullptr);
  if (!parsed) return std::unexpected(parsed.error());
  CosStream* stream = parsed->object.as_stream();
  if (!stream) return std::unexpected(PdfError::syntax("expected xref table or stream", offset));
  const CosDictionary& dict = stream->dict;
  const CosObject* type = dict.get("Type");
  if (!type || !type->is_name("XRef")) {
    return std::unexpected(PdfError::syntax("stream at startxref is not /Type /XRef", offset));
  }
  const CosObject* w = dict.get("W");
  const CosArray* w_array = w ? w->as_array() : nullptr;
  if (!w_array || w_array->size() < 3) {
    return std::unexpected(PdfError::syntax("xref stream /W invalid", offset));
  }
  StreamObject result;
  for (std::size_t i = 0; i < 3; ++i) {
    // A width that is not an integer counts as 0, and others are held to 0 to 8: /W [1 4 2] makes
    // rows of 7 bytes, while [1 9 -1] becomes 1, 8 and 0 and makes rows of 9. Elements after the
    // third are ignored.
    const std::int64_t width = object_as_integer((*w_array)[i]).value_or(0);
    result.widths[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(width, 0, 8));
    result.row_width += result.widths[i];
  }
  if (result.row_width == 0) {
    return std::unexpected(PdfError::syntax("xref stream row width 0", offset));
  }
  const std::int64_t size = std::max<std::int64_t>(dict_get_integer(dict, "Size").value_or(0), 0);
  const CosObject* index = dict.get("Index");
  if (const CosArray* index_array = index ? index->as_array() : nullptr) {
    for (const CosObject& element : *index_array) {
      if (auto value = object_as_integer(element)) result.index.push_back(*value);
    }
  } else {
    result.index = {0, size};
  }
  // The callers read index[i + 1] for every even i, so an unpaired last number is dropped: [0 5 9]
  // becomes [0 5].
  if (result.index.size() % 2 != 0) result.index.pop_back();
  // Moved last, since `dict`, `index` and `w` refer into the stream.
  result.stream = std::move(*stream);
  return result;
}

// The fault of a cross-reference stream whose data doesn't fit its rows.
PdfError rows_misfit(const std::array<std::uint8_t, 3>& widths, std::uint64_t decoded_size,
                     std::uint64_t rows, std::uint64_t offset) {
  return PdfError::syntax(
      fmt::format("xref stream data of {} bytes does not fit {} rows of /W [{} {} {}]",
                  decoded_size, rows, widths[0], widths[1], widths[2]),
      offset);
}

// The decode limit of a cross-reference stream: the document's, and no more
// rows of its width than the full read accepts entries.
std::uint64_t stream_decode_limit(const XrefSource& source, std::uint64_t row_width) {
  // With rows of 7 bytes and a limit of 1000 entries, at most 7000 bytes are to be decoded. If the
  // product overflows, it sets no bound and the document's limit holds alone.
  auto rows_limit = base::checked_mul(row_width, source.limits.max_entries);
  if (!rows_limit) return source.decode_limit;
  return std::min(source.decode_limit, *rows_limit);
}

PdfResult<std::optional<XrefSectionRead>> read_stream_compact(const XrefSource& source,
                                                              std::uint64_t offset) {
  auto object = read_stream_object(source, offset);
  if (!object) return std::unexpected(object.error());
  const std::uint64_t width = object->row_width;

  // Every pair is checked before anything is decoded.
  const std::vector<std::int64_t>& index = object->index;
  for (std::size_t i = 0; i < index.size(); i += 2) {
    if (!valid_object_range(index[i], index[i + 1], std::uint64_t{4294967296u})) {
      return std::unexpected(PdfError::syntax("invalid xref object range", offset));
    }
  }
  std::uint64_t total = 0;
  bool have_previous = false;
  std::uint64_t previous_end = 0;
  for (std::size_t i = 0; i < index.size(); i += 2) {
    const auto first = static_cast<std::uint64_t>(index[i]);
    const auto count = static_cast<std::uint64_t>(index[i + 1]);
    total = base::saturating_add(total, count);
    if (count == 0) continue;
    if (have_previous && first < previous_end) return std::optional<XrefSectionRead>{};
    have_previous = true;
    previous_end = first + count;
  }
  // Both limits are tested on the declared counts, before decoding, so an oversized stream costs
  // no decompression here.
  if (total > source.limits.compact_entries) return std::optional<XrefSectionRead>{};
  if (base::saturating_mul(total, width) > source.limits.compact_stream_bytes) {
    return std::optional<XrefSectionRead>{};
  }

  const std::uint64_t limit =
      std::min(stream_decode_limit(source, width), source.limits.compact_stream_bytes);
  auto decoded = decode_stream(object->stream, limit);
  if (!decoded) return std::unexpected(decoded.error());
  if (decoded->size() > source.limits.compact_stream_bytes) return std::optional<XrefSectionRead>{};
  if (!base::xref_stream_data_fits(decoded->size(), width, total)) {
    return std::unexpected(rows_misfit(object->widths, decoded->size(), total, offset));
  }

  XrefSectionRead read;
  XrefSection& section = read.section;
  section.is_stream = true;
  section.widths = object->widths;
  const std::uint64_t rows = decoded->size() / width;
  std::uint64_t given = 0;
  for (std::size_t i = 0; i < index.size(); i += 2) {
    const auto first = static_cast<std::uint32_t>(index[i]);
    // Rows are dealt to the /Index pairs in order: [0 3 10 4] with 5 rows gives runs of 3 and 2.
    // `given` never passes `rows`, so the subtraction cannot wrap.
    const std::uint64_t n = std::min(static_cast<std::uint64_t>(index[i + 1]), rows - given);
    if (n == 0) continue;
    XrefRun run{given * width, width, first, n};
    for (std::uint64_t j = 0; j < n; ++j) {
      Bytes row(decoded->data() + (given + j) * width, width);
      const xref_detail::RowFields fields = xref_detail::read_row(row, section.widths);
      // The full form marks such a number as disputed, which the compact form cannot record, so
      // the whole section is handed over. The same goes for an in-use row at offset 0 below,
      // unless it is object 0's.
      if (fields.kind > 2) return std::optional<XrefSectionRead>{};
      if (fields.kind == 1 && fields.field2 == 0) {
        if (first + j != 0) return std::optional<XrefSectionRead>{};
        continue;
      }
      section.has_entries = true;
    }
    // The last number of the run counts even if its row is a free entry. n is at least 1 here, so
    // the result does not go below `first`.
    section.max_object = std::max(section.max_object, static_cast<std::uint32_t>(first + n - 1));
    section.runs.push_back(run);
    given += n;
  }
  section.entry_count = given;
  // The bytes are kept because section_entry decodes rows from them at each lookup. They are moved
  // only now, after the loop above has read them.
  section.data = std::make_shared<const ByteBuffer>(std::move(*decoded));
  read.trailer = object->stream.dict;
  read.is_stream = true;
  return std::optional<XrefSectionRead>{std::move(read)};
}

PdfResult<XrefSectionTrailer> read_stream_tracked(const XrefSource& source, std::uint64_t offset,
                                                  XrefMap& entries,
                                                  std::vector<std::uint32_t>& disputed,
                                                  std::uint64_t& counter, XrefListings* listings) {
  auto object = read_stream_object(source, offset);
  if (!object) return std::unexpected(object.error());
  const std::uint64_t width = object->row_width;
  auto decoded = decode_stream(object->stream, stream_decode_limit(source, width));
  if (!decoded) return std::unexpected(decoded.error());

  const std::vector<std::int64_t>& index = object->index;
  const std::uint64_t size = decoded->size();
  std::uint64_t rows = 0;
  for (std::size_t i = 0; i < index.size(); i += 2) {
    if (!valid_object_range(index[i], index[i + 1], std::uint64_t{4294967296u})) {
      return std::unexpected(PdfError::syntax("invalid xref object range", offset));
    }
    rows = base::saturating_add(rows, static_cast<std::uint64_t>(index[i + 1]));
  }
  if (!base::xref_stream_data_fits(size, width, rows)) {
    return std::unexpected(rows_misfit(object->widths, size, rows, offset));
  }
  std::uint64_t position = 0;
  bool exhausted = false;
  for (std::size_t i = 0; i < index.size(); i += 2) {
    const auto first = static_cast<std::uint64_t>(index[i]);
    const auto count = static_cast<std::uint64_t>(index[i + 1]);
    for (std::uint64_t j = 0; j < count && !exhausted; ++j) {
      // If the data ends before the rows that /Index declares, the rows read so far are kept, and
      // `exhausted` stops the later pairs as well, whose rows would lie further on.
      if (size - position < width) {
        exhausted = true;
        break;
      }
      if (!count_entry(counter, source)) return std::unexpected(too_many_entries(source, offset));
      Bytes row(decoded->data() + position, width);
      position += width;
      const xref_detail::RowFields fields = xref_detail::read_row(row, object->widths);
      const auto number = static_cast<std::uint32_t>(first + j);
      switch (fields.kind) {
        case 0:
          note_listing(listings, number, XrefFree{xref_detail::clamp_generation(fields.field3)});
          put_entry(entries, disputed, number,
                    XrefFree{xref_detail::clamp_generation(fields.field3)});
          break;
        case 1:
          note_listing(listings, number,
                       XrefInUse{fields.field2, xref_detail::clamp_generation(fields.field3)});
          if (fields.field2 != 0) {
            put_entry(entries, disputed, number,
                      XrefInUse{fields.field2, xref_detail::clamp_generation(fields.field3)});
          } else if (number != 0) {
            disputed.push_back(number);
          }
          break;
        case 2:
          note_listing(listings, number,
                       XrefCompressed{xref_detail::clamp_u32(fields.field2),
                                      xref_detail::clamp_u32(fields.field3)});
          put_entry(entries, disputed, number,
                    XrefCompressed{xref_detail::clamp_u32(fields.field2),
                                   xref_detail::clamp_u32(fields.field3)});
          break;
        // An unknown row type yields no entry and no listing, only a dispute, so an older section
        // can still supply the object.
        default:
          disputed.push_back(number);
          break;
      }
    }
  }
  return XrefSectionTrailer{object->stream.dict, true};
}

// Places a lexer at the offset and tells whether a table starts there; the
// lexer then stands after the `xref` keyword.
bool starts_table(CosLexer& lexer) {
  skip_whitespace_and_comments(lexer);
  return lex_keyword(lexer, "xref");
}

// Whether an object header of object 1 stands at `offset`.
bool object_one_header_at(Bytes source, std::uint64_t offset) {
  if (offset >= source.size()) return false;
  CosLexer lexer(source, offset);
  auto number = parse_object(lexer);
  if (!number || number->as_integer() == nullptr || *number->as_integer() != 1) return false;
  auto generation = parse_object(lexer);
  if (!generation || generation->as_integer() == nullptr) return false;
  return lex_keyword(lexer, "obj");
}

}  // namespace

std::string too_many_entries_message(std::uint64_t limit) {
  return fmt::format("cross-reference chain lists more than {} entries", limit);
}

// Catches a table headed with 1 whose first entry belongs to object 0. For "1 3" followed by
// "0000000000 65535 f" and "0000000017 00000 n", the answer is 0 if "1 0 obj" stands at 17, as the
// second entry is then object 1's. Without that proof the declared number stands.
std::uint32_t corrected_subsection_first(std::span<const std::uint8_t> source,
                                         std::uint64_t header_offset, std::uint64_t entries_start,
                                         std::uint32_t first, std::uint64_t count) {
  if (first != 1 || count < 2) return first;
  CosLexer lexer(source, entries_start);
  const xref_detail::EntryTokens zero = xref_detail::read_entry_tokens(lexer);
  if (xref_detail::parse_decimal(zero.offset) != std::optional<std::uint64_t>{0} ||
      xref_detail::parse_decimal(zero.generation) != std::optional<std::uint64_t>{65535} ||
      !xref_detail::is_single(zero.kind, 'f')) {
    return first;
  }
  const xref_detail::EntryTokens one = xref_detail::read_entry_tokens(lexer);
  auto target = xref_detail::parse_decimal(one.offset);
  if (!target || xref_detail::is_single(one.kind, 'f')) return first;
  if (object_one_header_at(source, *target)) return 0;
  // Offsets may count from the file header, so the shifted place is tried too.
  if (header_offset != 0 &&
      object_one_header_at(source, base::saturating_add(*target, header_offset))) {
    return 0;
  }
  return first;
}

// Has three outcomes: an error if the section cannot be read, an empty value if it can't be held
// compactly, otherwise the section with its trailer. Whatever does not begin with `xref` is tried
// as a stream.
PdfResult<std::optional<XrefSectionRead>> read_xref_section(const XrefSource& source,
                                                            std::uint64_t offset) {
  CosLexer lexer(source.bytes(), offset);
  if (!starts_table(lexer)) return read_stream_compact(source, offset);
  auto table = read_table(source, offset, lexer, nullptr);
  if (!table) return std::unexpected(table.error());
  if (!table->compact_ok) return std::optional<XrefSectionRead>{};
  return std::optional<XrefSectionRead>{
      XrefSectionRead{std::move(table->section), std::move(table->trailer), false}};
}

// Adds to the caller's containers and raises `counter` as it reads, and a failure leaves those
// changes in place. A caller that retries must reset the entries, disputes and count, as full_read
// does.
PdfResult<XrefSectionTrailer> read_xref_section_tracked(const XrefSource& source,
                                                        std::uint64_t offset, XrefMap& entries,
                                                        std::vector<std::uint32_t>& disputed,
                                                        std::uint64_t& counter,
                                                        std::vector<std::string>& notices,
                                                        XrefListings* listings) {
  CosLexer lexer(source.bytes(), offset);
  if (!starts_table(lexer)) {
    return read_stream_tracked(source, offset, entries, disputed, counter, listings);
  }
  TrackedOutput tracked{entries, disputed, counter, notices, listings};
  // compact_ok is not looked at, since read_table clears it only when no tracked output is given.
  auto table = read_table(source, offset, lexer, &tracked);
  if (!table) return std::unexpected(table.error());
  return XrefSectionTrailer{std::move(table->trailer), false};
}

}  // namespace varnosta::pdf
