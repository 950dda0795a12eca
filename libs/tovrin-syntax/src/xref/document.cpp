/*
 * Opens a PDF: finds the last cross-reference section, follows its chain into one object table,
 * reads the trailer and catalog, and lists the pages. syntax_pdf_open drives these steps.
 * parse_xref_section and the two section readers recurse through follow_prev, sharing the table
 * and the set of visited offsets; older sections are merged first so that newer entries replace
 * them. read_trailer installs the security handler before it reads the catalog and the info. When
 * the chain cannot be used, or objects appear well after the last startxref, the table is rebuilt
 * by a scan of the bytes instead.
 */
#include "tovrin-syntax/document.hpp"

#include "base/xref_stream_rows.hpp"
#include "tovrin-syntax/buffer_index.hpp"
#include "tovrin-syntax/dict_reader.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/security_handler.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace tovrin::syntax {
namespace {

// Finds the last occurrence that starts before `before`; the match itself may run past that index.
// `word` must not be empty, because its first byte is read.
std::optional<std::size_t> search_backward(ByteView data, std::string_view word, std::size_t before) {
  if (word.size() > data.size()) return std::nullopt;
  // One more than the last possible start, since the loop steps down before it compares: 10 bytes
  // and a 9-byte word try index 1, then 0.
  std::size_t i = std::min(before, data.size() - word.size() + 1);
  while (i > 0) {
    --i;
    if (data[i] == static_cast<std::uint8_t>(word[0]) && std::memcmp(data.data() + i, word.data(), word.size()) == 0) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<SyntaxDict> read_bytes_as_dict(ByteView bytes, const SyntaxContext& context) {
  SyntaxReader reader(bytes);
  return syntax_read_dict(reader, context);
}

// --- Cross-reference sections ----------------------------------------------------------

void skip_ws(SyntaxReader& r) { syntax_skip_whitespace(r); }

// Reads the two numbers that open a subsection, first object and row count. With no first number
// the reader has passed white space only, which leaves it at the trailer keyword when the
// subsections are over.
std::optional<std::pair<std::uint32_t, std::uint32_t>> read_subsection_header(SyntaxReader& r) {
  skip_ws(r);
  SyntaxReader probe = r;
  auto first = syntax_read_u32(probe);
  if (!first) return std::nullopt;
  skip_ws(probe);
  const std::size_t before_count = probe.position;
  auto count = syntax_read_u32(probe);
  if (!count) {
    // A lone number is passed over, so the caller goes on after it.
    r.position = before_count;
    return std::nullopt;
  }
  skip_ws(probe);
  r = probe;
  return std::pair(*first, *count);
}

// Big-endian field of 1 to 4 or 8 bytes: 01 2C gives 300. Eight bytes are taken only if the upper
// four are zero, as the result has 32 bits. Other widths give nothing, so callers deal with width
// 0 themselves.
std::optional<std::uint32_t> read_be_field(ByteView bytes, std::size_t width) {
  if (width >= 1 && width <= 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < width; ++k) v = v << 8 | bytes[k];
    return v;
  }
  if (width == 8) {
    if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 0 || bytes[3] != 0) return std::nullopt;
    return std::uint32_t{bytes[4]} << 24 | std::uint32_t{bytes[5]} << 16 | std::uint32_t{bytes[6]} << 8 | bytes[7];
  }
  return std::nullopt;
}

// Reads `count` rows for the objects numbered from `first` and leaves the reader after them, where
// the next subsection's rows begin. On false, `entries` and `freed` may already hold earlier rows,
// so the caller must discard them.
bool read_xref_stream_subsection(SyntaxReader& r, std::uint32_t first, std::uint32_t count, const ByteTriple& w,
                                 SyntaxXRefTable& entries, std::unordered_set<std::int32_t>& freed) {
  const std::size_t row = std::size_t{w[0]} + w[1] + w[2];
  if (row == 0) return false;
  // Checked for the whole subsection before a row is touched, which is what makes the subspan
  // calls below valid. With widths 1, 2 and 1 a row is 4 bytes, so 10 rows need 40. The product is
  // taken in 64 bits and cannot wrap.
  if (std::uint64_t{row} * count > r.remaining()) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const ByteView bytes = r.data.subspan(r.position, row);
    r.position += row;
    // With no type field each row counts as type 1, an object at a file offset.
    std::uint64_t type = 1;
    if (w[0] > 0) {
      type = 0;
      for (std::size_t k = 0; k < w[0]; ++k) type = type << 8 | bytes[k];
    }
    const std::uint64_t number = std::uint64_t{first} + i;
    // Object ids hold a signed 32-bit number, so a larger one would change value in the casts
    // below.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return false;
    const ByteView f1 = bytes.subspan(w[0], w[1]);
    const ByteView f2 = bytes.subspan(std::size_t{w[0]} + w[1], w[2]);
    // Free rows are only collected here; the caller applies them to the older sections.
    if (type == 0) {
      freed.insert(static_cast<std::int32_t>(number));
      continue;
    }
    if (type == 1) {
      // An absent field stands for 0, while a field that is there but cannot be read fails the
      // section.
      std::optional<std::uint32_t> offset = w[1] == 0 ? std::optional<std::uint32_t>(0) : read_be_field(f1, w[1]);
      std::optional<std::uint32_t> generation = w[2] == 0 ? std::optional<std::uint32_t>(0) : read_be_field(f2, w[2]);
      if (!offset || !generation) return false;
      entries[{static_cast<std::int32_t>(number), static_cast<std::int32_t>(*generation)}] =
          SyntaxXRefEntry::in_file(*offset);
    } else if (type == 2) {
      // The number of the holding stream has no default, unlike the index within it. Members of
      // object streams have generation 0 by definition, hence the fixed 0 in the key.
      if (w[1] == 0) return false;
      auto stream = read_be_field(f1, w[1]);
      std::optional<std::uint32_t> index = w[2] == 0 ? std::optional<std::uint32_t>(0) : read_be_field(f2, w[2]);
      if (!stream || !index) return false;
      entries[{static_cast<std::int32_t>(number), 0}] = SyntaxXRefEntry::in_object_stream(*stream, *index);
    } else {
      return false;
    }
  }
  return true;
}

// Objects a newer section marks free are gone from the older sections it
// follows: a reference to one finds nothing instead of what was deleted.
void drop_freed(SyntaxXRefTable& table, const std::unordered_set<std::int32_t>& freed) {
  // Matching is by number alone, so the object goes whatever generation it was listed under.
  if (freed.empty()) return;
  std::erase_if(table, [&](const auto& item) { return freed.contains(item.first.number); });
}

// Entries of `section` win over those in `table` with the same id, so the older sections must be
// in the table before this is called. `section` is left empty.
void merge_xref_entries(SyntaxXRefTable& table, SyntaxXRefTable& section) {
  for (auto& [id, entry] : section) table.insert_or_assign(id, entry);
  section.clear();
}

// The Prev offset: none, an offset, or a failure of the section (a
// reference its own entries cannot resolve).
struct PrevOffset {
  // Both fields at their defaults mean that the chain ends here, which is a success.
  bool fail = false;
  std::optional<std::uint64_t> offset;
};

// A Prev written as a reference cannot go through a document, as none exists yet. It is looked up
// in this section's own entries and read straight from its file offset.
PrevOffset read_prev_offset(ByteView data, const SyntaxDict& trailer, const SyntaxXRefTable& entries) {
  if (auto ref = syntax_dict_get_ref_entry(trailer, "Prev")) {
    auto it = entries.find(*ref);
    if (it == entries.end() || it->second.kind != SyntaxXRefKind::InFile) return {true, {}};
    auto read = syntax_read_indirect_at<std::int32_t>(data, it->second.position, SyntaxContext());
    // The object found there must carry the id that was asked for, and a negative offset is
    // refused.
    if (!read || read->first != *ref || read->second < 0) return {true, {}};
    return {false, static_cast<std::uint64_t>(read->second)};
  }
  // A direct Prev that is negative or no 32-bit integer counts as absent and ends the chain.
  auto direct = syntax_dict_get_typed<std::int32_t>(trailer, "Prev");
  if (direct && *direct >= 0) return {false, static_cast<std::uint64_t>(*direct)};
  return {};
}

bool follow_prev(ByteView data, const SyntaxDict& trailer, const SyntaxXRefTable& entries, SyntaxXRefTable& table,
                 std::set<std::uint64_t>& visited) {
  const PrevOffset prev = read_prev_offset(data, trailer, entries);
  if (prev.fail) return false;
  // Failure of an older section fails this one too and so passes up the whole chain to
  // syntax_pdf_open, which then turns to the rebuild.
  if (prev.offset) return parse_xref_section(data, *prev.offset, table, visited).has_value();
  return true;
}

// Reads a section stored as a stream. Rows are gathered in local tables first, so a bad row leaves
// the shared table as it was.
std::optional<ByteView> xref_stream_section(ByteView data, std::uint64_t offset, SyntaxXRefTable& table,
                                            std::set<std::uint64_t>& visited) {
  auto read = syntax_read_indirect_at<SyntaxStream>(data, offset, SyntaxContext());
  if (!read) return std::nullopt;
  const SyntaxStream& stream = read->second;
  auto size = syntax_dict_get_typed<std::uint32_t>(stream.dict, "Size");
  if (!size) return std::nullopt;
  auto w = syntax_dict_get_typed<ByteTriple>(stream.dict, "W");
  // The type field is gathered into 64 bits, so it may be at most 8 bytes wide. The third width is
  // tested by read_be_field when a row needs it.
  if (!w || (*w)[0] > 8 || (*w)[1] > 8) return std::nullopt;
  auto decoded = syntax_stream_decoded_bytes(stream);
  if (!decoded) return std::nullopt;
  // The rows /Index (or /Size) calls for must be what the data holds.
  const auto index = syntax_dict_get_typed<SyntaxArray>(stream.dict, "Index");
  // /Index lists pairs of first number and count: [0 3 10 2] calls for 3 + 2 = 5 rows. Without it,
  // rows run from 0 up to Size.
  std::uint64_t row_count = *size;
  if (index) {
    row_count = 0;
    SyntaxArrayIter it(*index);
    while (syntax_array_next_typed<std::uint32_t>(it)) {
      auto count = syntax_array_next_typed<std::uint32_t>(it);
      if (!count) break;
      row_count += *count;
    }
  }
  if (!base::xref_stream_data_fits(decoded->view().size(), std::uint64_t{(*w)[0]} + (*w)[1] + (*w)[2],
                                   row_count)) {
    return std::nullopt;
  }
  SyntaxXRefTable entries;
  std::unordered_set<std::int32_t> freed;
  // One reader serves all pairs, because their rows lie back to back in the decoded data.
  SyntaxReader rows(decoded->view());
  if (index) {
    SyntaxArrayIter it(*index);
    for (;;) {
      auto first = syntax_array_next_typed<std::uint32_t>(it);
      if (!first) break;
      auto count = syntax_array_next_typed<std::uint32_t>(it);
      if (!count) break;
      if (!read_xref_stream_subsection(rows, *first, *count, *w, entries, freed)) return std::nullopt;
    }
  } else if (!read_xref_stream_subsection(rows, 0, *size, *w, entries, freed)) {
    return std::nullopt;
  }
  // The order matters. Older sections fill the table, then numbers freed here are taken out, then
  // this section's entries go on top. If 5 was in use before and is free here, it ends up absent;
  // dropping after the merge could also remove entries of this section.
  if (!follow_prev(data, stream.dict, entries, table, visited)) return std::nullopt;
  drop_freed(table, freed);
  merge_xref_entries(table, entries);
  // The raw bytes are handed back because read_trailer parses them again with a context that has
  // the document, which this dictionary was read without.
  return stream.dict.bytes();
}

// Goes over the table twice: first hopping from header to header to reach the trailer, then
// reading the rows. A section without a readable trailer is refused before a row is looked at.
std::optional<ByteView> xref_table_section(ByteView data, std::uint64_t offset, SyntaxXRefTable& table,
                                           std::set<std::uint64_t>& visited) {
  SyntaxReader r(data, static_cast<std::size_t>(offset));
  skip_ws(r);
  if (!r.take("xref")) return std::nullopt;
  skip_ws(r);
  const std::size_t entries_start = r.position;
  // The trailer, past the entries.
  for (;;) {
    auto header = read_subsection_header(r);
    if (!header) break;
    // Rows are 20 bytes each, so a header with count 3 is followed by a hop of 60. A hop past the
    // end of the data refuses the section.
    std::uint64_t skip = 0;
    if (__builtin_mul_overflow(std::uint64_t{header->second}, std::uint64_t{20}, &skip) ||
        skip > r.data.size() - std::min(r.position, r.data.size())) {
      return std::nullopt;
    }
    r.position += static_cast<std::size_t>(skip);
  }
  skip_ws(r);
  if (!r.take("trailer")) return std::nullopt;
  skip_ws(r);
  auto trailer = syntax_read_dict(r, SyntaxContext());
  if (!trailer) return std::nullopt;
  // The entries.
  SyntaxXRefTable entries;
  std::unordered_set<std::int32_t> freed;
  SyntaxReader e(data, entries_start);
  skip_ws(e);
  for (;;) {
    auto header = read_subsection_header(e);
    if (!header) break;
    const auto [first, count] = *header;
    // Keeps first + i below from wrapping in 32 bits.
    if (std::uint64_t{first} + count > 0xFFFFFFFFu) return std::nullopt;
    skip_ws(e);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (e.position + 20 > data.size()) return std::nullopt;
      // Bytes 0 to 9 hold the offset, 11 to 15 the generation and 17 the kind: `0000000300 00002
      // n` is offset 300, generation 2, in use. The bytes between are not checked.
      const std::uint8_t* row = data.data() + e.position;
      std::uint64_t offset_value = 0;
      std::uint32_t generation = 0;
      for (int k = 0; k < 10; ++k) {
        if (!is_digit(row[k])) return std::nullopt;
        offset_value = offset_value * 10 + (row[k] - '0');
      }
      for (int k = 11; k < 16; ++k) {
        if (!is_digit(row[k])) return std::nullopt;
        generation = generation * 10 + (row[k] - '0');
      }
      // Ten digits can exceed 32 bits; such offsets are refused, which matches the limit in
      // read_be_field.
      if (offset_value > 0xFFFFFFFFu) return std::nullopt;
      // A row with a letter other than these two adds nothing and is stepped over.
      if (row[17] == 'n') {
        entries[{static_cast<std::int32_t>(first + i), static_cast<std::int32_t>(generation)}] =
            SyntaxXRefEntry::in_file(offset_value);
      } else if (row[17] == 'f') {
        freed.insert(static_cast<std::int32_t>(first + i));
      }
      e.position += 20;
    }
  }
  if (!follow_prev(data, *trailer, entries, table, visited)) return std::nullopt;
  // A hybrid file's table marks the members of its object streams free for
  // older readers; the free entries hide the older sections only.
  drop_freed(table, freed);
  // This extra section is read after the drop, so the members it lists survive being marked free
  // in the table. The table's own rows are merged last and win over it.
  auto xref_stream = syntax_dict_lookup(*trailer, "XRefStm");
  if (xref_stream) {
    // A value that is no 32-bit integer is ignored; a negative one, or one whose section fails,
    // fails the table.
    auto at = syntax_dict_get_typed<std::int32_t>(*trailer, "XRefStm");
    if (at) {
      if (*at < 0) return std::nullopt;
      if (!parse_xref_section(data, static_cast<std::uint64_t>(*at), table, visited)) return std::nullopt;
    }
  }
  merge_xref_entries(table, entries);
  return trailer->bytes();
}

// --- The trailer and the catalog ----------------------------------------------------------

std::optional<std::vector<std::uint8_t>> info_string(const SyntaxDict& info, std::string_view key) {
  auto s = syntax_dict_get_typed<SyntaxString>(info, key);
  if (!s) return std::nullopt;
  // Copied as raw bytes without text decoding, so the document info does not depend on the
  // dictionary's memory.
  const ByteView b = s->bytes.bytes();
  return std::vector<std::uint8_t>(b.begin(), b.end());
}

std::optional<SyntaxPdfDate> info_date(const SyntaxDict& info, std::string_view key) {
  auto s = syntax_dict_get_typed<SyntaxString>(info, key);
  if (!s) return std::nullopt;
  return syntax_parse_pdf_date(s->bytes.bytes());
}

// --- Appended objects -----------------------------------------------------------------

bool appended_header(ByteView tail) {
  // Looks for the shape `12 0 obj` in the bytes after the last startxref.
  std::size_t i = 0;
  while (i < tail.size()) {
    // A number may start the tail or follow white space or the '>' that closes a dictionary; in
    // `a12 0 obj` neither digit qualifies.
    if (i > 0 && !is_whitespace(tail[i - 1]) && tail[i - 1] != '>') {
      ++i;
      continue;
    }
    if (!is_digit(tail[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    std::uint64_t number = 0;
    bool fits = true;
    while (j < tail.size() && is_digit(tail[j])) {
      number = number * 10 + (tail[j] - '0');
      // Once false it stays false, so it does not matter that `number` may wrap in a very long run
      // of digits.
      if (number > 0xFFFFFFFFu) fits = false;
      ++j;
    }
    const std::size_t digits_end = j;
    // Moves j over a run of matching bytes and tells whether there was one. The chain below
    // depends on left-to-right evaluation, since each step starts where the one before stopped.
    auto run = [&](auto pred) {
      const std::size_t s = j;
      while (j < tail.size() && pred(tail[j])) ++j;
      return j > s;
    };
    auto space = [](std::uint8_t c) { return is_whitespace(c); };
    auto digit = [](std::uint8_t c) { return is_digit(c); };
    const bool matched = fits && run(space) && run(digit) && run(space) && j + 3 <= tail.size() &&
                         std::memcmp(tail.data() + j, "obj", 3) == 0 &&
                         (j + 3 == tail.size() || !is_regular(tail[j + 3]));
    if (matched) return true;
    // Resuming after the first number alone lets the second be tried as a start: in `1 2 0 obj`
    // the match begins at 2.
    i = digits_end;
  }
  return false;
}

// Used by syntax_pdf_open so that a rebuilt document does not displace the first one when only one
// of them has security.
bool both_or_neither_encrypted(const SyntaxXRef& a, const SyntaxXRef& b) {
  return a.security().is_none() == b.security().is_none();
}

}  // namespace

std::optional<ByteView> parse_xref_section(ByteView data, std::uint64_t offset, SyntaxXRefTable& table,
                                           std::set<std::uint64_t>& visited_sections) {
  // An offset seen before is a failure, which stops a chain that loops back. Each level of the
  // recursion adds one offset, so the limit on the set also bounds the depth.
  if (!visited_sections.insert(offset).second) return std::nullopt;
  if (visited_sections.size() > max_xref_sections) return std::nullopt;
  if (offset >= data.size()) return std::nullopt;
  SyntaxReader r(data, static_cast<std::size_t>(offset));
  syntax_skip_whitespace_and_comments(r);
  // The form is decided on a copy: an object header means a cross-reference stream, anything else
  // is tried as a classic table. Only the stream reader gets the position past comments; the table
  // reader starts from the raw offset and skips white space itself.
  SyntaxReader probe = r;
  if (syntax_parse_obj_keyword(probe)) return xref_stream_section(data, r.position, table, visited_sections);
  return xref_table_section(data, offset, table, visited_sections);
}

std::string_view syntax_load_error_name(SyntaxLoadError error) {
  switch (error) {
    case SyntaxLoadError::MissingIDEntry: return "MissingIDEntry";
    case SyntaxLoadError::PasswordProtected: return "PasswordProtected";
    case SyntaxLoadError::InvalidEncryption: return "InvalidEncryption";
    case SyntaxLoadError::UnsupportedAlgorithm: return "UnsupportedAlgorithm";
    case SyntaxLoadError::Invalid: return "Invalid";
  }
  // Reached by values outside the enumerators, which a cast can produce.
  return "Invalid";
}

// Names are picked by the enumerator's value, so this list and the enumeration must keep the same
// order.
std::string_view syntax_version_name(SyntaxPdfVersion version) {
  static constexpr std::string_view names[] = {"Pdf10", "Pdf11", "Pdf12", "Pdf13", "Pdf14",
                                               "Pdf15", "Pdf16", "Pdf17", "Pdf20"};
  return names[static_cast<std::size_t>(version)];
}

std::optional<SyntaxPdfVersion> syntax_version_from_name(ByteView b) {
  if (b.size() < 3) return std::nullopt;
  // The digit after the point becomes the enumerator's value: 1.4 gives 4, while 1.8 gives
  // nothing. Bytes after the third are ignored.
  if (b[0] == '1' && b[1] == '.' && b[2] >= '0' && b[2] <= '7') return static_cast<SyntaxPdfVersion>(b[2] - '0');
  if (b[0] == '2' && b[1] == '.' && b[2] == '0') return SyntaxPdfVersion::Pdf20;
  return std::nullopt;
}

std::optional<SyntaxPdfVersion> find_header_version(ByteView data) {
  // The marker need not be at byte 0, but it and the version after it must lie within the first
  // 2000 bytes.
  const ByteView window = data.first(std::min<std::size_t>(data.size(), 2000));
  if (window.size() < 5) return std::nullopt;
  auto o = find_word(window, 0, "%PDF-");
  if (!o) return std::nullopt;
  return syntax_version_from_name(window.subspan(*o + 5));
}

// The last one counts, because each incremental update appends its own startxref to the end of the
// file.
std::optional<std::size_t> find_startxref(ByteView data) { return search_backward(data, "startxref", data.size()); }

// Only the `D:` prefix and the year are required; parts that are missing or out of range take the
// lowest valid value.
std::optional<SyntaxPdfDate> syntax_parse_pdf_date(ByteView b) {
  if (b.size() < 2 || b[0] != 'D' || b[1] != ':') return std::nullopt;
  std::size_t at = 2;
  // At a zone sign, or with too few bytes left, `at` stays put, so the remaining fields fall back
  // too. A bad field of full width is still passed: month 13 becomes 1 and the day is read from
  // the right place.
  auto field = [&](std::size_t width, unsigned lo, unsigned hi) -> std::optional<unsigned> {
    if (at >= b.size() || b[at] == '+' || b[at] == '-' || b[at] == 'Z') return std::nullopt;
    if (b.size() - at < width) return std::nullopt;
    unsigned v = 0;
    bool digits = true;
    for (std::size_t k = 0; k < width; ++k) {
      digits = digits && is_digit(b[at + k]);
      v = v * 10 + (b[at + k] - '0');
    }
    at += width;
    if (!digits || v < lo || v > hi) return std::nullopt;
    return v;
  };
  SyntaxPdfDate d;
  auto year = field(4, 0, 9999);
  if (!year) return std::nullopt;
  d.year = static_cast<std::uint16_t>(*year);
  d.month = static_cast<std::uint8_t>(field(2, 1, 12).value_or(1));
  d.day = static_cast<std::uint8_t>(field(2, 1, 31).value_or(1));
  d.hour = static_cast<std::uint8_t>(field(2, 0, 23).value_or(0));
  d.minute = static_cast<std::uint8_t>(field(2, 0, 59).value_or(0));
  d.second = static_cast<std::uint8_t>(field(2, 0, 59).value_or(0));
  // Only '-' negates; other bytes, 'Z' included, count as plus. The minutes stay unsigned: -05'30
  // gives hours -5 and minutes 30.
  if (at < b.size()) {
    const std::uint8_t sign = b[at++];
    const int hours = static_cast<int>(field(2, 0, 23).value_or(0));
    d.zone_hours = static_cast<std::int8_t>(sign == '-' ? -hours : hours);
    if (at < b.size() && b[at] == '\'') ++at;
    d.zone_minutes = static_cast<std::uint8_t>(field(2, 0, 59).value_or(0));
  }
  return d;
}

// Builds the document either from trailer bytes or, when the input has none, from a catalog id
// alone. The catalog must resolve to a dictionary and name Pages by reference, or the result is
// Invalid.
std::expected<std::shared_ptr<SyntaxXRef>, SyntaxLoadError> read_trailer(
    const SyntaxData& data, SyntaxXRefTable table, const SyntaxXRefInput& input, bool rebuilt, ByteView password,
    std::shared_ptr<const BufferIndex> index) {
  auto xref = std::make_shared<SyntaxXRef>(data, base::SecureBytes(password), std::move(table), rebuilt,
                                           std::move(index));
  const SyntaxContext context(xref);
  auto info = std::make_shared<SyntaxDocumentInfo>();
  if (const ByteView* bytes = input.trailer_bytes()) {
    // Parsed once to set up security and again below, so that the dictionary the values come from
    // is read with the handler installed.
    auto first = read_bytes_as_dict(*bytes, context);
    if (!first) return std::unexpected(SyntaxLoadError::Invalid);
    auto handler = syntax_setup_security(*first, password);
    // The cast carries the handler's error over by value, so the two enumerations must agree.
    if (!handler) return std::unexpected(static_cast<SyntaxLoadError>(handler.error()));
    xref->install_security(std::move(*handler));
    auto trailer = read_bytes_as_dict(*bytes, context);
    if (!trailer) return std::unexpected(SyntaxLoadError::Invalid);
    // Root must be a reference, because its id is kept; the typed read below then checks that it
    // leads to a dictionary.
    auto root = syntax_dict_get_ref_entry(*trailer, "Root");
    if (!root) return std::unexpected(SyntaxLoadError::Invalid);
    auto catalog = syntax_dict_get_typed<SyntaxDict>(*trailer, "Root");
    if (!catalog) return std::unexpected(SyntaxLoadError::Invalid);
    xref->root_id = *root;
    // A missing or unreadable Info leaves its fields empty and is no error.
    if (auto dict = syntax_dict_get_typed<SyntaxDict>(*trailer, "Info")) {
      info->title = info_string(*dict, "Title");
      info->author = info_string(*dict, "Author");
      info->subject = info_string(*dict, "Subject");
      info->keywords = info_string(*dict, "Keywords");
      info->creator = info_string(*dict, "Creator");
      info->producer = info_string(*dict, "Producer");
      info->creation_date = info_date(*dict, "CreationDate");
      info->mod_date = info_date(*dict, "ModDate");
    }
    // Only the id is taken here; whether it leads to a dictionary is tested later, in
    // syntax_pdf_open and build_page_list.
    auto pages = syntax_dict_get_ref_entry(*catalog, "Pages");
    if (!pages) return std::unexpected(SyntaxLoadError::Invalid);
    xref->pages_id = *pages;
    xref->has_oc_properties = syntax_dict_get_typed<SyntaxDict>(*catalog, "OCProperties").has_value();
    if (auto version = syntax_dict_get_typed<SyntaxName>(*catalog, "Version")) {
      xref->catalog_version = syntax_version_from_name(version->bytes.bytes());
    }
  } else {
    // On this branch no security handler is installed and the info stays empty.
    const ObjectId id = *input.catalog_id();
    auto catalog = syntax_resolve_typed<SyntaxDict>(*xref, id, context);
    if (!catalog) return std::unexpected(SyntaxLoadError::Invalid);
    xref->root_id = id;
    auto pages = syntax_dict_get_ref_entry(*catalog, "Pages");
    if (!pages) return std::unexpected(SyntaxLoadError::Invalid);
    xref->pages_id = *pages;
  }
  xref->info = std::move(info);
  return xref;
}

// The cause of a failure is dropped, a password error included; syntax_pdf_open reports Invalid if
// it has no other document to fall back on.
std::optional<std::shared_ptr<SyntaxXRef>> open_with_rebuilt_xref(const SyntaxData& data, ByteView password,
                                                                  std::shared_ptr<const BufferIndex> index) {
  SyntaxContext context;
  context.set_buffer_index(index);
  RebuildResult scan = rebuild_xref_scan(data, context, true, password, index);
  if (!scan.input) return std::nullopt;
  auto xref = read_trailer(data, std::move(scan.table), *scan.input, true, password, std::move(index));
  if (!xref) return std::nullopt;
  return std::move(*xref);
}

// Walks the page tree and, if that fails, examines the objects in the table one by one in file
// order.
std::optional<std::vector<SyntaxPage>> build_page_list(SyntaxXRef& xref) {
  const SyntaxContext fresh(xref.shared_from_this());
  if (xref.pages_id) {
    if (auto root = syntax_resolve_typed<SyntaxDict>(xref, *xref.pages_id, fresh)) {
      std::vector<SyntaxPage> pages;
      PageTreeWalk walk;
      walk.max_pages = max_pages;
      walk.max_kids = max_kids_examined;
      const bool walked = read_page_tree(*root, pages, PageInheritance{},
                                         read_resources(std::nullopt, SyntaxResources(), fresh), walk, 0);
      // Going over a limit is final: the search through all objects is not tried. A walk that
      // merely fails has its pages discarded before that search.
      if (walk.exceeded) return std::nullopt;
      if (walked) return pages;
    }
  }
  // Sort key for file order: where the object, or the stream holding it, begins, then its index in
  // that stream. Member 2 of a stream at 500 gets (500, 2) and comes before an object at 900.
  struct Record {
    ObjectId id;
    std::uint64_t position;
    std::uint64_t member;
  };
  std::vector<Record> records;
  {
    const auto entries = xref.entries();
    SyntaxXRefTable lookup(entries.begin(), entries.end());
    records.reserve(entries.size());
    for (const auto& [id, entry] : entries) {
      if (entry.kind == SyntaxXRefKind::InFile) {
        records.push_back({id, entry.position, 0});
        continue;
      }
      // Object streams are looked up under generation 0. Without a holder that has a file offset,
      // the object sorts to the end.
      auto holder = lookup.find({static_cast<std::int32_t>(entry.object_stream), 0});
      if (holder != lookup.end() && holder->second.kind == SyntaxXRefKind::InFile) {
        records.push_back({id, holder->second.position, entry.position});
      } else {
        records.push_back({id, std::numeric_limits<std::uint64_t>::max(), 0});
      }
    }
  }
  // Entries come from a hash table: order them by identifier first so the
  // stable sort below is deterministic.
  std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) { return a.id < b.id; });
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return a.position != b.position ? a.position < b.position : a.member < b.member;
  });
  std::vector<SyntaxPage> pages;
  const SyntaxResources root_level = read_resources(std::nullopt, SyntaxResources(), fresh);
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Record& r = records[i];
    // One number can be listed at the same place under several generations. The sort by id has put
    // such records side by side, so comparing with the one before is enough to count the page
    // once.
    if (i > 0) {
      const Record& p = records[i - 1];
      if (p.position == r.position && p.member == r.member && p.id.number == r.id.number) continue;
    }
    auto object = syntax_resolve_typed<SyntaxObject>(xref, r.id, fresh);
    if (!object || object->as_dict() == nullptr) continue;
    // Nothing is inherited from a parent here: the page starts from empty inheritance and empty
    // root resources.
    if (auto page = read_page(*object->as_dict(), PageInheritance{}, root_level, true)) {
      // Tested before the push, so the list cannot grow past max_pages; one page too many fails
      // the whole list.
      if (pages.size() >= max_pages) return std::nullopt;
      pages.push_back(std::move(*page));
    }
  }
  if (pages.empty()) return std::nullopt;
  return pages;
}

// Tries in turn the table named by the last startxref, a rebuilt table if objects follow it, the
// first table again, and finally a rebuild if no table could be read.
std::expected<SyntaxDocument, SyntaxLoadError> syntax_pdf_open(SyntaxData data, ByteView password) {
  // A null buffer becomes an empty one, so that it can be dereferenced below.
  if (!data) data = std::make_shared<const std::vector<std::uint8_t>>();
  const ByteView bytes = *data;
  auto index = std::make_shared<const BufferIndex>(bytes);
  SyntaxDocument doc;
  doc.data = data;
  doc.header_version = find_header_version(bytes).value_or(SyntaxPdfVersion::Pdf10);
  std::shared_ptr<SyntaxXRef> first;
  if (auto sx = find_startxref(bytes)) {
    // 9 is the length of `startxref`; the offset follows after white space or comments.
    SyntaxReader r(bytes, *sx + 9);
    syntax_skip_whitespace_and_comments(r);
    auto offset = syntax_read_i32(r);
    if (offset && *offset >= 0) {
      SyntaxXRefTable table;
      std::set<std::uint64_t> visited;
      if (auto trailer_bytes = parse_xref_section(bytes, static_cast<std::uint64_t>(*offset), table, visited)) {
        bool has_prev = false;
        // Read without a document, so a Prev given by reference cannot be followed here; having
        // one with a number of at least 0 is enough.
        if (auto trailer = read_bytes_as_dict(*trailer_bytes, SyntaxContext())) {
          if (auto ref = syntax_dict_get_ref_entry(*trailer, "Prev")) {
            has_prev = ref->number >= 0;
          } else if (auto prev = syntax_dict_get_typed<std::int64_t>(*trailer, "Prev")) {
            has_prev = *prev >= 0;
          }
        }
        auto xref = read_trailer(data, std::move(table), SyntaxXRefInput::trailer(*trailer_bytes), false, password,
                                 index);
        // Password and encryption errors are returned at once; only Invalid goes on to the
        // rebuild.
        if (!xref && xref.error() != SyntaxLoadError::Invalid) return std::unexpected(xref.error());
        if (xref) {
          first = std::move(*xref);
          // No Prev, a page root that does not resolve and an earlier startxref together suggest
          // that this section covers only part of the objects, so the table is repaired.
          if (!has_prev && first->pages_id &&
              !syntax_resolve_typed<SyntaxDict>(*first, *first->pages_id, SyntaxContext(first)) &&
              search_backward(bytes, "startxref", *sx).has_value()) {
            first->repair();
            doc.rebuilt_without_prev = true;
          }
        }
      }
    }
  }
  std::optional<std::shared_ptr<SyntaxXRef>> rebuilt;
  bool rebuilt_tried = false;
  std::optional<std::vector<SyntaxPage>> rebuilt_pages;
  // Appended objects are looked for only when more than 4096 bytes follow the start of the last
  // startxref. The size is tested first, or the unsigned subtraction could wrap.
  if (auto last = find_startxref(bytes); last && bytes.size() > 4096 && *last < bytes.size() - 4096) {
    if (appended_header(bytes.subspan(*last + 9))) {
      rebuilt = open_with_rebuilt_xref(data, password, index);
      rebuilt_tried = true;
      // The rebuilt document takes precedence only if it agrees with the first on encryption and
      // has at least one page; otherwise the first is used below.
      if (rebuilt && (!first || both_or_neither_encrypted(*first, **rebuilt))) {
        rebuilt_pages = build_page_list(**rebuilt);
        if (rebuilt_pages && !rebuilt_pages->empty()) {
          doc.pages = std::move(*rebuilt_pages);
          doc.xref = std::move(*rebuilt);
          return doc;
        }
      }
    }
  }
  // Once a table was read, its page list decides the result: if it cannot be built, opening ends
  // with Invalid.
  if (first) {
    auto pages = build_page_list(*first);
    if (!pages) return std::unexpected(SyntaxLoadError::Invalid);
    doc.pages = std::move(*pages);
    doc.xref = std::move(first);
    return doc;
  }
  doc.rebuilt_without_prev = false;
  // A scan already made above is not repeated; its result stands, whether it succeeded or not.
  if (!rebuilt_tried) rebuilt = open_with_rebuilt_xref(data, password, index);
  if (!rebuilt) return std::unexpected(SyntaxLoadError::Invalid);
  if (!rebuilt_pages) rebuilt_pages = build_page_list(**rebuilt);
  if (!rebuilt_pages) return std::unexpected(SyntaxLoadError::Invalid);
  doc.pages = std::move(*rebuilt_pages);
  doc.xref = std::move(*rebuilt);
  return doc;
}

}  // namespace tovrin::syntax
