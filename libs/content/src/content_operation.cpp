/*
 * Reads PDF content bytes into operations and writes operations back as bytes.
 * read_content_operation drives the reading: operands gather in the lexer's pending list until a
 * keyword takes them, and the position, the counters and the part flags live in the same
 * ContentLexer, so one lexer is read from front to back. Damage is passed over and counted instead
 * of ending the read with an error. Inline images take a path of their own, where the end of the
 * data comes from a probe with a second parser, or else from the computed size, the declared
 * length or a scan for EI, in that order.
 */
#include "content/content_operation.hpp"

#include "pdf/object_writer.hpp"
#include "pdf/content_operand.hpp"
#include "pdf/parser.hpp"
#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/filters.hpp"

#include <algorithm>
#include <limits>

namespace varnosta::content {

namespace {

using pdf::ByteBuffer;
using pdf::CosDictionary;
using pdf::CosLexer;
using pdf::CosObject;
using pdf::is_pdf_delimiter;
using pdf::is_pdf_regular;
using pdf::is_pdf_whitespace;
using Bytes = std::span<const std::uint8_t>;

bool starts_with(Bytes input, std::uint64_t at, std::string_view word) {
  // The first test keeps the subtraction in the second from wrapping when `at` lies past the end.
  if (at > input.size() || input.size() - at < word.size()) return false;
  return std::equal(word.begin(), word.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
}

// Whether `at` ends a keyword: the end of the input, white space or a
// delimiter.
bool keyword_boundary(Bytes input, std::uint64_t at) {
  return at >= input.size() || !is_pdf_regular(input[at]);
}

// Marks the part separators that lie within the comment [from, to).
void mark_comment_parts(ContentLexer& lexer, std::uint64_t from, std::uint64_t to) {
  auto& ends = lexer.part_ends;
  // The cursor only moves forward, which works because part_ends rises and comments are met in
  // order. With part_ends {10, 20} the separators are at 9 and 19; a comment over [5, 15) sets the
  // second flag of part 0 and the first flag of part 1, then stops at 19.
  while (lexer.part_cursor < ends.size()) {
    const std::uint64_t pe = ends[lexer.part_cursor];
    const std::uint64_t separator = pe == 0 ? 0 : pe - 1;
    if (separator >= to) break;
    if (separator >= from) {
      const std::size_t k = lexer.part_cursor;
      if (k < lexer.part_flags.size()) lexer.part_flags[k].second = true;
      if (k + 1 < lexer.part_flags.size()) lexer.part_flags[k + 1].first = true;
    }
    ++lexer.part_cursor;
  }
}

void skip_space_marking(ContentLexer& lexer) {
  const Bytes input = lexer.input;
  std::uint64_t& p = lexer.position;
  while (p < input.size()) {
    if (is_pdf_whitespace(input[p])) {
      ++p;
    } else if (input[p] == '%') {
      // A comment ends only at a line end, and parts are joined by a space, so a comment that
      // closes one stream without a line end runs on into the next. That is what the part flags
      // record.
      const std::uint64_t from = p;
      while (p < input.size() && input[p] != '\r' && input[p] != '\n') ++p;
      mark_comment_parts(lexer, from, p);
    } else {
      break;
    }
  }
}

void skip_space(Bytes input, std::uint64_t& p) {
  CosLexer lexer(input, p);
  pdf::skip_whitespace_and_comments(lexer);
  p = lexer.pos;
}

bool starts_operand(std::uint8_t b) {
  return b == '(' || b == '+' || b == '-' || b == '.' || b == '/' || b == '<' || b == '[' ||
         (b >= '0' && b <= '9');
}

// How many bytes of failed operand parses the reader reads again from the
// next byte before it passes failed operands over whole: a few times the
// input, far more than damaged content from real writers needs.
std::uint64_t reread_allowance(Bytes input) {
  return 8 * static_cast<std::uint64_t>(input.size()) + 4096;
}

// One object at `p`, with the per-parse element count reset; its arrays
// gather their items in `array_room` where one is given.
pdf::PdfResult<CosObject> parse_one(Bytes input, std::uint64_t& p,
                                    std::vector<pdf::CosArray>* array_room = nullptr) {
  CosLexer lexer(input, p);
  lexer.objects = 0;
  lexer.array_room = array_room;
  auto result = pdf::parse_content_operand(lexer);
  // Set after a failure too: callers measure from it how far the failed parse read, and whether it
  // ran into the end of the input.
  p = lexer.pos;
  return result;
}

const CosObject* entry_of(const CosDictionary& dict, std::string_view full, std::string_view brief) {
  // The full spelling wins when both are present; the short one is only a fallback.
  if (const CosObject* v = dict.get(full)) return v;
  return dict.get(brief);
}

// Both spellings present with different values.
bool keys_disagree(const CosDictionary& dict, std::string_view full, std::string_view brief) {
  const CosObject* a = dict.get(full);
  const CosObject* b = dict.get(brief);
  return a != nullptr && b != nullptr && !pdf::object_eq(*a, *b);
}

std::optional<std::uint64_t> positive_whole(const CosObject* v) {
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->as_integer()) {
    if (*i > 0) return static_cast<std::uint64_t>(*i);
    return std::nullopt;
  }
  if (const auto* r = v->as_real()) {
    // The upper bound lies below 2^63, so the cast to a signed integer is defined; the lower one
    // also turns NaN away. 4.0 passes as 4, while 4.5 does not.
    if (*r >= 1 && *r < 9.2e18 && *r == static_cast<double>(static_cast<std::int64_t>(*r))) {
      return static_cast<std::uint64_t>(*r);
    }
  }
  return std::nullopt;
}

bool has_filter(const CosDictionary& dict) {
  const CosObject* f = entry_of(dict, "Filter", "F");
  // A null filter or an empty filter array leaves the data unencoded, so the size can still be
  // computed from the dictionary.
  if (f == nullptr || f->is_null()) return false;
  if (const auto* a = f->as_array()) return !a->empty();
  return true;
}

// After the data end: white space, then "EI" standing as a keyword. The end
// of the operation, or nothing.
std::optional<std::uint64_t> ei_after(Bytes input, std::uint64_t data_end, bool check_last_byte,
                                      std::uint64_t data_start) {
  std::uint64_t p = data_end;
  while (p < input.size() && is_pdf_whitespace(input[p])) ++p;
  if (p >= input.size()) return std::nullopt;
  // With EI directly after the data and white space as the last data byte, that byte may be the
  // separator and the computed size one too long. Such an end is refused, and the next method is
  // tried.
  if (check_last_byte && p == data_end && data_end > data_start &&
      is_pdf_whitespace(input[data_end - 1])) {
    return std::nullopt;
  }
  if (!starts_with(input, p, "EI")) return std::nullopt;
  if (!keyword_boundary(input, p + 2)) return std::nullopt;
  return p + 2;
}

// Method (a): the data size from the dictionary.
std::optional<std::pair<std::uint64_t, std::uint64_t>> computed_length_end(
    Bytes input, const CosDictionary& dict, std::uint64_t start) {
  // The dictionary tells the size of the decoded samples only, which is the size of the data in
  // the stream just when no filter is applied.
  if (has_filter(dict)) return std::nullopt;
  for (auto [full, brief] : {std::pair{"Width", "W"}, {"Height", "H"}, {"ColorSpace", "CS"},
                             {"BitsPerComponent", "BPC"}, {"ImageMask", "IM"}}) {
    // Two spellings with different values leave no way to tell which one describes the data.
    if (keys_disagree(dict, full, brief)) return std::nullopt;
  }
  const auto width = positive_whole(entry_of(dict, "Width", "W"));
  const auto height = positive_whole(entry_of(dict, "Height", "H"));
  if (!width || !height) return std::nullopt;
  bool mask = false;
  if (const CosObject* im = entry_of(dict, "ImageMask", "IM"); im != nullptr && !im->is_null()) {
    const bool* b = im->as_boolean();
    if (b == nullptr) return std::nullopt;
    mask = *b;
  }
  std::uint64_t components = 1;
  std::uint64_t bits = 1;
  const CosObject* bpc = entry_of(dict, "BitsPerComponent", "BPC");
  if (mask) {
    if (bpc != nullptr && !bpc->is_null()) {
      const auto* i = bpc->as_integer();
      if (i == nullptr || *i != 1) return std::nullopt;
    }
  } else {
    const CosObject* cs = entry_of(dict, "ColorSpace", "CS");
    if (cs == nullptr) return std::nullopt;
    std::uint64_t max_bits = 16;
    if (cs->is_name("G") || cs->is_name("DeviceGray")) {
      components = 1;
    } else if (cs->is_name("RGB") || cs->is_name("DeviceRGB")) {
      components = 3;
    } else if (cs->is_name("CMYK") || cs->is_name("DeviceCMYK")) {
      components = 4;
    } else if (const auto* a = cs->as_array();
               a != nullptr && a->size() == 4 && ((*a)[0].is_name("I") || (*a)[0].is_name("Indexed"))) {
      // An indexed image stores one palette index per pixel, whatever the base colour space, and
      // an index has at most 8 bits.
      components = 1;
      max_bits = 8;
    } else {
      // Any other colour space, such as a name defined in the page's resources, has a component
      // count that cannot be known here.
      return std::nullopt;
    }
    if (bpc == nullptr) return std::nullopt;
    const auto* i = bpc->as_integer();
    if (i == nullptr) return std::nullopt;
    if (*i != 1 && *i != 2 && *i != 4 && *i != 8 && *i != 16) return std::nullopt;
    if (static_cast<std::uint64_t>(*i) > max_bits) return std::nullopt;
    bits = static_cast<std::uint64_t>(*i);
  }
  std::uint64_t row_bits = 0;
  std::uint64_t size = 0;
  std::uint64_t data_end = 0;
  if (__builtin_mul_overflow(*width, components, &row_bits) ||
      __builtin_mul_overflow(row_bits, bits, &row_bits)) {
    return std::nullopt;
  }
  // Each row is padded to a whole byte: 10 pixels of 1-bit gray take 10 bits, so 2 bytes, and a
  // height of 3 makes 6 bytes. With data starting at 50, the data ends at 56.
  const std::uint64_t row_bytes = row_bits / 8 + (row_bits % 8 != 0 ? 1 : 0);
  if (__builtin_mul_overflow(row_bytes, *height, &size) ||
      __builtin_add_overflow(start, size, &data_end)) {
    return std::nullopt;
  }
  if (data_end >= input.size()) return std::nullopt;
  auto end = ei_after(input, data_end, true, start);
  if (!end) return std::nullopt;
  return std::pair{data_end, *end};
}

// Method (b): the declared length.
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_length_end(
    Bytes input, const CosDictionary& dict, std::uint64_t start) {
  // The arguments are in the other order here, so L wins over Length when both are present.
  const CosObject* l = entry_of(dict, "L", "Length");
  if (l == nullptr) return std::nullopt;
  const auto* i = l->as_integer();
  if (i == nullptr || *i < 0) return std::nullopt;
  std::uint64_t data_end = 0;
  if (__builtin_add_overflow(start, static_cast<std::uint64_t>(*i), &data_end)) return std::nullopt;
  if (data_end >= input.size()) return std::nullopt;
  auto end = ei_after(input, data_end, false, start);
  if (!end) return std::nullopt;
  return std::pair{data_end, *end};
}

std::string_view outer_filter_marker(const CosDictionary& dict) {
  const CosObject* f = entry_of(dict, "Filter", "F");
  const CosObject* first = f;
  if (f != nullptr) {
    // The first filter of an array is the one to decode first, so its end marker is what stands
    // last in the raw data. The marker lets EI follow without white space.
    if (const auto* a = f->as_array()) first = a->empty() ? nullptr : &(*a)[0];
  }
  if (first == nullptr) return {};
  if (first->is_name("AHx") || first->is_name("ASCIIHexDecode")) return ">";
  if (first->is_name("A85") || first->is_name("ASCII85Decode")) return "~>";
  return {};
}

bool bi_starts_in(Bytes input, std::uint64_t from, std::uint64_t to) {
  if (to < from + 2) return false;
  for (std::uint64_t i = from; i + 2 <= to; ++i) {
    if (input[i] != 'B' || input[i + 1] != 'I') continue;
    if (i != from && !is_pdf_whitespace(input[i - 1])) continue;
    // BI counts only as a word of its own; the edges of the range serve as boundaries, so a BI
    // that ends exactly at `to` is found.
    if (i + 2 == to || !is_pdf_regular(input[i + 2])) return true;
  }
  return false;
}

// Method (c): the "EI" candidates, passing over those followed by binary
// bytes before the next one.
std::pair<std::uint64_t, std::uint64_t> scanned_end(Bytes input, const CosDictionary& dict,
                                                    std::uint64_t start) {
  const std::string_view marker = outer_filter_marker(dict);
  auto current = find_inline_image_end(input, start, marker);
  // Without any candidate, the rest of the input is taken as data.
  if (!current) return {input.size(), input.size()};
  for (;;) {
    // Each search starts after the last candidate's EI, so the loop moves forward and ends.
    auto next = find_inline_image_end(input, current->second, marker);
    if (!next) break;
    const std::uint64_t from = current->second;
    const std::uint64_t to = next->first;
    bool all_text = true;
    for (std::uint64_t i = from; i < to; ++i) {
      if (input[i] >= 0x80) {
        all_text = false;
        break;
      }
    }
    // Plain text after a candidate looks like further operators, so the candidate stands. Bytes of
    // 0x80 and above suggest that EI was part of the image data, unless a new BI comes before the
    // next candidate: going on would then merge two images into one.
    if (all_text || bi_starts_in(input, from, to)) break;
    current = next;
  }
  return *current;
}

ContentOperation inline_image_operation(ContentLexer& lexer, CosDictionary entries,
                                        std::uint64_t start, std::uint64_t data_start,
                                        std::uint64_t data_end, std::uint64_t end) {
  ContentOperation op;
  op.op = "BI";
  InlineImage image;
  image.entries = std::move(entries);
  const Bytes input = lexer.input;
  // data_end is clamped first and data_start against it, so the range copied below is never
  // reversed or past the input.
  data_end = std::min<std::uint64_t>(data_end, input.size());
  data_start = std::min(data_start, data_end);
  image.data.assign(input.begin() + static_cast<std::ptrdiff_t>(data_start),
                    input.begin() + static_cast<std::ptrdiff_t>(data_end));
  op.inline_image = std::move(image);
  op.start = start;
  op.end = end;
  lexer.position = end;
  return op;
}

std::optional<ContentOperation> read_inline_image(ContentLexer& lexer, std::uint64_t bi) {
  const Bytes input = lexer.input;
  // Operands standing before BI are discarded, but the operation's span still begins at the first
  // of them.
  const std::uint64_t start = lexer.pending_start.value_or(bi);
  lexer.pending.clear();
  lexer.pending_start.reset();
  CosDictionary entries;
  std::uint64_t p = bi + 2;
  std::optional<std::uint64_t> id_at;
  std::uint64_t failure = 0;
  bool cut_off = false;
  for (;;) {
    skip_space(input, p);
    if (starts_with(input, p, "ID") && keyword_boundary(input, p + 2)) {
      id_at = p;
      break;
    }
    const std::uint64_t key_start = p;
    auto key = parse_one(input, p);
    if (!key || key->as_name() == nullptr) {
      failure = key_start;
      // Cut off means that the parse itself failed at the end of the input; a key that parses but
      // is not a name is damage, even there.
      cut_off = !key && p >= input.size();
      break;
    }
    auto value = parse_one(input, p);
    if (!value) {
      failure = key_start;
      cut_off = p >= input.size();
      break;
    }
    pdf::dict_set(entries, key->as_name()->bytes, std::move(*value));
  }
  if (!id_at) {
    // Content that ends inside the dictionary still gives an image, with the entries read so far
    // and no data. Damage with more content after it drops the image instead.
    if (cut_off || failure >= input.size()) {
      return inline_image_operation(lexer, std::move(entries), start, input.size(), input.size(),
                                    input.size());
    }
    std::uint64_t end = input.size();
    auto probe = lexer.skip_probe_for_testing ? std::nullopt : probe_inline_image(input, bi);
    if (probe) {
      end = probe->end;
    } else if (auto found = find_inline_image_end(input, failure)) {
      // The search starts at the entry that failed, not at BI, so what was already read as entries
      // cannot supply the EI. If none is found, the rest of the input is dropped.
      end = found->second;
    }
    lexer.uncertain_inline_images += 1;
    lexer.skipped += end - bi;
    lexer.position = end;
    return std::nullopt;  // dropped: the caller reads on
  }
  auto probe = lexer.skip_probe_for_testing ? std::nullopt : probe_inline_image(input, bi);
  if (probe) {
    std::uint64_t data_end = probe->data_end;
    // When the probe's data reaches right up to EI, its last white space byte is the separator and
    // is given back: "ab\n" before EI becomes "ab". Otherwise each reading and writing would add a
    // byte, as the writer puts its own line end before EI.
    if (data_end > probe->data_start && starts_with(input, data_end, "EI") &&
        is_pdf_whitespace(input[data_end - 1])) {
      --data_end;
    }
    return inline_image_operation(lexer, std::move(entries), start, probe->data_start, data_end,
                                  probe->end);
  }
  lexer.uncertain_inline_images += 1;
  // Past "ID" and the single white space byte after it; further white space belongs to the data.
  // The clamp covers an ID that ends the input.
  const std::uint64_t data_start = std::min<std::uint64_t>(*id_at + 3, input.size());
  // The strictest evidence comes first: the first two methods need an EI right where the size
  // says, while the scan always gives an answer.
  auto found = computed_length_end(input, entries, data_start);
  if (!found) found = declared_length_end(input, entries, data_start);
  if (!found) found = scanned_end(input, entries, data_start);
  return inline_image_operation(lexer, std::move(entries), start, data_start, found->first,
                                found->second);
}

}  // namespace

ContentLexer new_content_lexer(std::span<const std::uint8_t> input,
                               std::vector<std::uint64_t> part_ends) {
  ContentLexer lexer;
  lexer.input = input;
  // The flags are sized before part_ends is moved from.
  lexer.part_flags.assign(part_ends.size(), {false, false});
  lexer.part_ends = std::move(part_ends);
  return lexer;
}

std::optional<ContentOperation> read_content_operation(ContentLexer& lexer) {
  const Bytes input = lexer.input;
  if (lexer.finished) return std::nullopt;
  for (;;) {
    skip_space_marking(lexer);
    std::uint64_t& p = lexer.position;
    if (p >= input.size()) {
      // Operands with no operator after them count one each here, not by their bytes.
      lexer.skipped += lexer.pending.size();
      lexer.pending.clear();
      lexer.pending_start.reset();
      lexer.finished = true;
      return std::nullopt;
    }
    const std::uint8_t b = input[p];
    const std::uint64_t token = p;
    if (starts_operand(b)) {
      std::uint64_t q = p;
      auto object = parse_one(input, q, &lexer.array_room);
      if (object) {
        if (lexer.pending.empty()) lexer.pending_start = token;
        lexer.pending.push_back(std::move(*object));
        p = q;
      } else if (b == '(') {
        // A string that fails to parse gives no point to resume from, so everything after its
        // opening parenthesis is passed over.
        lexer.skipped += input.size() - token;
        p = input.size();
      } else if (b != '/' && b != '<' && b != '[' && q > token && q - token > 64) {
        lexer.skipped += q - token;
        // For a 1000-byte input the allowance is 12096: failed parses that read about 1000 bytes
        // each are retried twelve times, and the thirteenth is passed over whole.
        p = q;
      } else if (q > token + 1 && lexer.reread + (q - token) > reread_allowance(input)) {
        // Reading again from the next byte would re-parse the same nest
        // over and over: resume past what the failed parse read.
        lexer.skipped += q - token;
        p = q;
      } else {
        if (q > token) lexer.reread += q - token;
        lexer.skipped += 1;
        // One byte forward even when the failed parse read nothing, so the loop cannot stand
        // still.
        p = token + 1;
      }
      continue;
    }
    // Delimiters that open an operand or a comment were handled above; what is left is a stray
    // one, such as a closing bracket without its opening.
    if (is_pdf_delimiter(b)) {
      lexer.skipped += 1;
      p += 1;
      continue;
    }
    CosLexer keyword_lexer(input, p);
    const auto word = pdf::lex_take_while(keyword_lexer);
    const std::string_view text(reinterpret_cast<const char*>(word.data()), word.size());
    p = keyword_lexer.pos;
    // These are operands spelled like keywords, so they join the pending list instead of ending an
    // operation.
    if (text == "true" || text == "false" || text == "null") {
      if (lexer.pending.empty()) lexer.pending_start = token;
      lexer.pending.push_back(text == "null" ? CosObject::null() : CosObject::boolean(text == "true"));
      continue;
    }
    if (text == "BI") {
      auto image = read_inline_image(lexer, token);
      if (image) return image;
      // The damaged image was dropped and the lexer already stands after it, so reading goes on
      // from there.
      continue;
    }
    ContentOperation op;
    op.op = std::string(text);
    op.operands = std::move(lexer.pending);
    // The span runs from the first operand to the end of the keyword: "1 0 0 rg" at offset 0 gives
    // 0 to 8. Without operands it starts at the keyword.
    op.start = lexer.pending_start.value_or(token);
    op.end = p;
    lexer.pending.clear();
    lexer.pending_start.reset();
    return op;
  }
}

ParsedContent parse_content(std::span<const std::uint8_t> input,
                            std::vector<std::uint64_t> part_ends, std::uint64_t max_operations) {
  ContentLexer lexer = new_content_lexer(input, std::move(part_ends));
  ParsedContent parsed;
  while (auto op = read_content_operation(lexer)) {
    // Tested only once a further operation has been read, so content with exactly max_operations
    // operations is not marked as truncated.
    if (parsed.operations.size() >= max_operations) {
      parsed.truncated = true;
      break;
    }
    parsed.operations.push_back(std::move(*op));
  }
  parsed.part_flags = std::move(lexer.part_flags);
  parsed.skipped = lexer.skipped;
  parsed.uncertain_inline_images = lexer.uncertain_inline_images;
  return parsed;
}

void write_content_operation(const ContentOperation& operation, ByteBuffer& out) {
  if (operation.inline_image) {
    out.push_back('B');
    out.push_back('I');
    for (const auto& entry : operation.inline_image->entries.entries()) {
      out.push_back(' ');
      pdf::write_object(CosObject::name(entry.key), out);
      out.push_back(' ');
      pdf::write_object(entry.value, out);
    }
    // One space after ID, which the reader skips as the separator, so data that itself begins with
    // white space keeps it.
    for (char c : std::string_view(" ID ")) out.push_back(static_cast<std::uint8_t>(c));
    out.insert(out.end(), operation.inline_image->data.begin(), operation.inline_image->data.end());
    for (char c : std::string_view("\nEI\n")) out.push_back(static_cast<std::uint8_t>(c));
    return;
  }
  for (const auto& operand : operation.operands) {
    pdf::write_object(operand, out);
    out.push_back(' ');
  }
  out.insert(out.end(), operation.op.begin(), operation.op.end());
  out.push_back('\n');
}

ByteBuffer write_content(std::span<const ContentOperation> operations) {
  ByteBuffer out;
  for (const auto& op : operations) write_content_operation(op, out);
  return out;
}

ContentOperation new_content_operation(std::string_view op, std::vector<CosObject> operands) {
  ContentOperation result;
  result.op = std::string(op);
  result.operands = std::move(operands);
  return result;
}

PartFlags resize_part_flags(const PartFlags& flags, std::size_t count) {
  PartFlags result = flags;
  // Parts added by a larger count start with both flags clear; a smaller count drops the flags at
  // the end.
  result.resize(count, {false, false});
  return result;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> find_inline_image_end(
    std::span<const std::uint8_t> input, std::uint64_t from, std::string_view marker) {
  if (from > input.size() || input.size() - from < 2) return std::nullopt;
  for (std::uint64_t i = from; i + 2 <= input.size(); ++i) {
    if (input[i] != 'E' || input[i + 1] != 'I') continue;
    // Only white space within the searched range counts, so the returned data end never falls
    // before `from`.
    const bool after_space = i > from && is_pdf_whitespace(input[i - 1]);
    bool after_marker = false;
    if (!marker.empty() && i - from >= marker.size()) {
      after_marker = starts_with(input, i - marker.size(), marker);
    }
    if (i != from && !after_space && !after_marker) continue;
    if (i + 2 < input.size() && is_pdf_regular(input[i + 2])) continue;
    // One white space byte before EI is left out of the data, but a marker stays in: "ab EI" gives
    // (2, 5), and "41>EI" with the marker ">" gives (3, 5).
    return std::pair{after_space ? i - 1 : i, i + 2};
  }
  return std::nullopt;
}

std::optional<InlineImageSpan> probe_inline_image(std::span<const std::uint8_t> input,
                                                  std::uint64_t bi) {
  if (bi >= input.size()) return std::nullopt;
  const Bytes rest = input.subspan(bi);
  tovrin::syntax::SyntaxContentParser parser(rest, true, false);
  const tovrin::syntax::SyntaxOperation op = parser.parse_content_ops();
  if (op.kind != tovrin::syntax::SyntaxOpKind::BI || op.operands.empty() ||
      op.operands.back().as_stream() == nullptr) {
    return std::nullopt;
  }
  const tovrin::syntax::SyntaxStreamBytes data =
      tovrin::syntax::syntax_stream_decode(op.image());
  // Offsets can be worked out only while the data still lies in the input's own memory; a copy has
  // no position there, so the probe gives no answer.
  if (!data.is_borrowed()) return std::nullopt;
  const auto view = data.view();
  const std::uint8_t* lo = rest.data();
  const std::uint8_t* hi = rest.data() + rest.size();
  if (view.data() == nullptr && view.empty()) return std::nullopt;
  if (view.data() < lo || view.data() > hi || view.size() > static_cast<std::size_t>(hi - view.data())) {
    return std::nullopt;
  }
  const std::uint64_t data_start = bi + static_cast<std::uint64_t>(view.data() - lo);
  const std::uint64_t data_end = data_start + view.size();
  // The parser may stop after white space that follows EI; stepping back puts the end right after
  // the keyword, which the next test then confirms.
  std::uint64_t end = bi + parser.position();
  while (end > data_end && is_pdf_whitespace(input[end - 1])) --end;
  if (end < data_end + 2 || !starts_with(input, end - 2, "EI")) return std::nullopt;
  return InlineImageSpan{data_start, data_end, end};
}

}  // namespace varnosta::content
