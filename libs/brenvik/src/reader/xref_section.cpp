/*
 * Reads one cross-reference section at a byte offset and returns its entries, the numbers it frees
 * and its trailer dictionary. The entry point at the bottom picks the form: bytes that start with
 * "xref" go to the table reader, all else is parsed as an indirect object holding a stream. Both
 * readers fill a ModelXrefSection and call drop_listed once the last entry is in. The take_
 * helpers consume from the front of a string_view, so the table reader tries each line on a copy
 * and commits it only when the line matched.
 */
#include "base/xref_stream_rows.hpp"
#include "brenvik/model_filters.hpp"
#include "brenvik/model_parser.hpp"
#include "brenvik/model_reader.hpp"

#include <algorithm>
#include <limits>

namespace brenvik {

namespace {

std::unexpected<ModelError> bad_section() {
  return std::unexpected(ModelError::parse(ParseErrorKind::BadXrefSection));
}
std::unexpected<ModelError> bad_data() {
  return std::unexpected(ModelError::parse(ParseErrorKind::BadXrefData));
}

// A run of decimal digits as T; nothing when there is none or it does not fit.
template <class T>
std::optional<T> take_number(std::string_view& input) {
  std::size_t n = 0;
  T value = 0;
  bool fits = true;
  while (n < input.size() && input[n] >= '0' && input[n] <= '9') {
    // Once a step overflows, `fits` stays false while the scan runs on to the last digit. As 32
    // bits, "4294967296" reaches 4294967290 and fails on adding 6; `input` is then left where it
    // was.
    fits = fits && !__builtin_mul_overflow(value, T{10}, &value) &&
           !__builtin_add_overflow(value, static_cast<T>(input[n] - '0'), &value);
    ++n;
  }
  if (n == 0 || !fits) return std::nullopt;
  input.remove_prefix(n);
  return value;
}

bool take_char(std::string_view& input, char c) {
  if (input.empty() || input[0] != c) return false;
  input.remove_prefix(1);
  return true;
}

bool take_eol(std::string_view& input) {
  auto eol = model_parse_eol(input);
  if (!eol) return false;
  input = eol->rest;
  return true;
}

// The line end of a table entry: space CR, space LF or CR LF; leniently a
// single LF or CR as well.
bool take_entry_end(std::string_view& input, bool strict) {
  // The pairs go first: taking only the CR of a CR LF would leave the LF before the next entry,
  // whose number would then not parse.
  for (std::string_view end : {" \r", " \n", "\r\n"}) {
    if (input.starts_with(end)) {
      input.remove_prefix(2);
      return true;
    }
  }
  if (!strict && !input.empty() && (input[0] == '\n' || input[0] == '\r')) {
    input.remove_prefix(1);
    return true;
  }
  return false;
}

// Keeps in `freed` only the numbers that the section does not list in use.
void drop_listed(ModelXrefSection& section) {
  // An entry wins over a free mark for the same number: freed {5, 3, 5} with 3 listed becomes {5}.
  // The sort has to precede unique, which drops only neighbouring duplicates.
  std::erase_if(section.freed, [&](std::uint32_t n) { return section.xref.entries.contains(n); });
  std::sort(section.freed.begin(), section.freed.end());
  section.freed.erase(std::unique(section.freed.begin(), section.freed.end()), section.freed.end());
}

std::expected<ModelXrefSection, ModelError> read_table(std::string_view input, bool strict) {
  // The caller has already matched these four bytes; remove_prefix needs them to be there.
  input.remove_prefix(4);  // "xref"
  take_char(input, ' ');
  if (!take_eol(input)) return bad_section();

  ModelXrefSection section;
  section.xref.kind = ModelXrefKind::Table;
  std::size_t subsections = 0;
  for (;;) {
    std::string_view line = input;
    const auto first = take_number<std::uint64_t>(line);
    if (!first || !take_char(line, ' ')) break;
    // Entries are read until a line does not look like one, so a header "0 3" followed by five
    // entries gives numbers 0 to 4. A next header such as "7 2" ends the run because it has no n
    // or f.
    if (!take_number<std::uint32_t>(line)) break;  // the count is not used
    take_char(line, ' ');
    if (!take_eol(line)) break;
    input = line;
    ++subsections;
    for (std::uint64_t i = 0;; ++i) {
      std::string_view entry = input;
      const auto offset = take_number<std::uint32_t>(entry);
      if (!offset || !take_char(entry, ' ')) break;
      const auto generation = take_number<std::uint32_t>(entry);
      if (!generation || !take_char(entry, ' ')) break;
      if (entry.empty() || (entry[0] != 'n' && entry[0] != 'f')) break;
      const bool in_use = entry[0] == 'n';
      entry.remove_prefix(1);
      if (!take_entry_end(entry, strict)) break;
      input = entry;
      const std::uint64_t number = *first + i;
      // `number < *first` catches a wrapped 64-bit sum. A skipped entry is already consumed and
      // still advances `i`, so the entries after it keep their numbers.
      if (*generation >= 65536 || number > std::numeric_limits<std::uint32_t>::max() ||
          number < *first) {
        continue;
      }
      if (in_use) {
        section.xref.entries[static_cast<std::uint32_t>(number)] =
            ModelXrefInUse{*offset, static_cast<std::uint16_t>(*generation)};
      } else {
        section.freed.push_back(static_cast<std::uint32_t>(number));
      }
    }
  }
  // A header alone counts, so a table with "0 0" and no entries is accepted.
  if (subsections == 0) return bad_section();
  drop_listed(section);

  std::string_view rest = model_parse_space(input);
  if (!rest.starts_with("trailer")) return bad_section();
  auto trailer = model_parse_top_dictionary(model_parse_space(rest.substr(7)));
  if (!trailer) return bad_section();
  const ModelObject* size = trailer->value.get("Size");
  const std::int64_t* size_value = size ? size->as_integer() : nullptr;
  if (!size_value) return bad_section();
  section.xref.size = static_cast<std::uint32_t>(*size_value);
  section.trailer = std::move(trailer->value);
  return section;
}

// An Array whose elements are all Integers.
std::optional<std::vector<std::int64_t>> integers(const ModelObject* value) {
  // Null is accepted so that a dictionary lookup can be passed straight in. One element of another
  // kind rejects the whole array, while an empty array gives an empty vector.
  const ModelArray* items = value ? value->as_array() : nullptr;
  if (!items) return std::nullopt;
  std::vector<std::int64_t> out;
  out.reserve(items->size());
  for (const ModelObject& item : *items) {
    const std::int64_t* v = item.as_integer();
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::expected<ModelXrefSection, ModelError> read_stream(const ModelLoader& loader,
                                                        std::uint64_t offset) {
  ObjectIdSet loading;
  auto read = model_parse_indirect_object(loader.buffer, offset, std::nullopt, loader, loading,
                                          std::nullopt);
  if (!read) return bad_section();
  ModelStream* stream = read->second.as_stream();
  if (!stream) return bad_data();
  ModelDictionary& dictionary = stream->dictionary;

  ModelBytes decoded;
  if (dictionary.get("Filter")) {
    auto content = model_decode_stream(*stream, loader.decode_limit);
    if (!content) return std::unexpected(std::move(content.error()));
    decoded = std::move(*content);
  } else {
    decoded = std::move(stream->content);
  }
  // Only after decoding may these go: the test for Filter above reads the same dictionary, which
  // becomes the section's trailer at the end.
  dictionary.remove("DecodeParms");
  dictionary.remove("Filter");

  const ModelObject* size = dictionary.get("Size");
  const std::int64_t* size_value = size ? size->as_integer() : nullptr;
  if (!size_value) return bad_data();
  std::uint32_t running_size = static_cast<std::uint32_t>(*size_value);

  std::vector<std::int64_t> index;
  if (auto listed = integers(dictionary.get("Index"))) {
    index = std::move(*listed);
    // Index holds pairs of first number and count; a last number without a count is dropped, so [0
    // 5 9] is read as [0 5].
    if (index.size() % 2 != 0) index.pop_back();
  } else {
    index = {0, *size_value};
  }

  const auto widths = integers(dictionary.get("W"));
  if (!widths || widths->size() < 3) return bad_data();
  std::uint64_t w[3] = {};
  for (int k = 0; k < 3; ++k) {
    // Eight bytes are the most that fit the 64-bit value built in `field`. Widths after the third
    // are ignored.
    if ((*widths)[k] < 0 || (*widths)[k] > 8) return bad_data();
    w[k] = static_cast<std::uint64_t>((*widths)[k]);
  }
  const std::uint64_t entry_width = w[0] + w[1] + w[2];
  if (entry_width == 0) return bad_data();

  std::int64_t total = 0;
  // Counts sit at the odd positions. Their sum feeds the size check below, which `field` relies on
  // because it reads `decoded` without a bounds check.
  for (std::size_t k = 1; k < index.size(); k += 2) {
    if (index[k] < 0 || __builtin_add_overflow(total, index[k], &total)) return bad_data();
  }
  // The content must hold the entries /Index names, and no more.
  if (!base::xref_stream_data_fits(decoded.size(), entry_width, static_cast<std::uint64_t>(total))) {
    return bad_data();
  }

  ModelXrefSection section;
  section.xref.kind = ModelXrefKind::Stream;
  std::size_t pos = 0;
  const auto field = [&](std::uint64_t width, std::uint64_t fallback) {
    // A width of 0 consumes nothing and gives the fallback. With widths 1 2 1, the bytes 01 12 34
    // 00 give type 1, 0x1234 and 0.
    if (width == 0) return fallback;
    std::uint64_t v = 0;
    for (std::uint64_t b = 0; b < width; ++b) v = (v << 8) | decoded[pos++];
    return v & 0xFFFFFFFFu;
  };
  for (std::size_t k = 0; k + 1 < index.size(); k += 2) {
    const auto first = static_cast<std::uint64_t>(index[k]);
    const auto count = static_cast<std::uint64_t>(index[k + 1]);
    for (std::uint64_t i = 0; i < count; ++i) {
      // Each call moves `pos`, so the three must stay in this order and run for ignored types too,
      // or the next entry would start at the wrong byte.
      const std::uint64_t type = field(w[0], 1);
      const std::uint64_t f2 = field(w[1], 0);
      const std::uint64_t f3 = field(w[2], 0);
      const auto number = static_cast<std::uint32_t>(first + i);
      if (type == 1) {
        section.xref.entries[number] =
            ModelXrefInUse{static_cast<std::uint32_t>(f2), static_cast<std::uint16_t>(f3)};
      } else if (type == 2) {
        section.xref.entries[number] =
            ModelXrefCompressed{static_cast<std::uint32_t>(f2), static_cast<std::uint16_t>(f3)};
      } else {
        if (type == 0) section.freed.push_back(number);
        continue;
      }
      // Adding 1 to the largest number would wrap to 0. Otherwise the size grows past /Size when
      // needed: 10 becomes 13 after an entry for 12.
      if (number == std::numeric_limits<std::uint32_t>::max()) {
        running_size = number;
      } else {
        running_size = std::max(running_size, number + 1);
      }
    }
  }
  section.xref.size = running_size;
  drop_listed(section);
  dictionary.remove("Length");
  dictionary.remove("W");
  dictionary.remove("Index");
  section.trailer = std::move(dictionary);
  return section;
}

}  // namespace

std::expected<ModelXrefSection, ModelError> model_read_xref_section(const ModelLoader& loader,
                                                                    std::uint64_t offset) {
  // substr throws for a start past the end, so such an offset gives an empty view, which does not
  // match "xref" and goes on to read_stream.
  const std::string_view input = offset <= loader.buffer.size()
                                     ? model_chars(loader.buffer).substr(offset)
                                     : std::string_view();
  if (input.starts_with("xref")) return read_table(input, loader.strict);
  return read_stream(loader, offset);
}

}  // namespace brenvik
