#include "edit/place.hpp"

#include "mark_pages.hpp"
#include "nesting_scan.hpp"

#include "base/thread_pool.hpp"
#include "content/joined_content.hpp"
#include "edit/content_core.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/flate_stream_maker.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/reading_on_threads.hpp"
#include "pdf/stream_decode.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>

namespace varnosta::edit {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> standard_fonts = {
    {{"VNHelv", "Helvetica"}, {"VNTimes", "Times-Roman"}, {"VNCour", "Courier"}}};

std::string_view bytes_view(std::span<const std::uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::optional<std::string> element_mark(const pdf::CosDocument& document, const pdf::CosObject& element) {
  const pdf::SharedObject object = pdf::resolve_object(document, element);
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return std::nullopt;
  const auto name = pdf::dict_get_name(*dict, "VNMark");
  if (!name) return std::nullopt;
  return std::string(*name);
}

// A Contents element that stands for nothing: null, or a reference to an
// object the file does not hold (or has freed), which reads as null. Such an
// element draws nothing, and kept in an array that this code writes it would
// be a non-stream among the page's streams.
bool is_null_element(const pdf::CosDocument& document, const pdf::CosObject& element) {
  if (element.is_null()) return true;
  if (element.as_reference() == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, element);
  return !resolved || resolved->is_null();
}

std::vector<pdf::CosObject> without_null_elements(const pdf::CosDocument& document, const pdf::CosArray& array) {
  std::vector<pdf::CosObject> elements;
  elements.reserve(array.size());
  for (const pdf::CosObject& element : array) {
    if (!is_null_element(document, element)) elements.push_back(pdf::clone_object(element));
  }
  return elements;
}

// The Contents elements without changing the document: a direct value
// that is not an array stays as it is; elements that stand for nothing go.
std::vector<pdf::CosObject> contents_elements(const pdf::CosDocument& document, const pdf::CosDictionary* page) {
  std::vector<pdf::CosObject> elements;
  const pdf::CosObject* contents = page != nullptr ? page->get("Contents") : nullptr;
  if (contents == nullptr || is_null_element(document, *contents)) return elements;
  if (const auto* array = contents->as_array()) return without_null_elements(document, *array);
  if (contents->as_reference() != nullptr) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
    if (resolved && resolved->as_array() != nullptr) return without_null_elements(document, *resolved->as_array());
  }
  elements.push_back(pdf::clone_object(*contents));
  return elements;
}

ContentNesting unbalanced(std::uint64_t saves, std::uint64_t marked) {
  ContentNesting n;
  n.kind = NestingKind::Unbalanced;
  n.open_saves = saves;
  n.open_marked = marked;
  return n;
}

// Tagged bytes of the fingerprint: tag, u64 little-endian length, bytes.
void tagged(pdf::ByteBuffer& out, char tag, std::string_view bytes) {
  out.push_back(static_cast<std::uint8_t>(tag));
  std::uint64_t n = bytes.size();
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    n >>= 8;
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
}

std::string fingerprint_real(double v) {
  if (v == 0) return "0";
  std::string text = fmt::format("{:.5f}", v);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

void fingerprint_object(pdf::ByteBuffer& out, const pdf::CosObject& object, unsigned depth) {
  if (depth > 32) {
    out.push_back('~');
    return;
  }
  switch (object.kind()) {
    case pdf::CosKind::Null: out.push_back('z'); return;
    case pdf::CosKind::Boolean: out.push_back(*object.as_boolean() ? 'T' : 'F'); return;
    case pdf::CosKind::Integer: tagged(out, '#', fmt::format("{}", *object.as_integer())); return;
    case pdf::CosKind::Real: tagged(out, '#', fingerprint_real(*object.as_real())); return;
    case pdf::CosKind::String: tagged(out, 's', object.as_string()->bytes); return;
    case pdf::CosKind::Name: tagged(out, '/', object.as_name()->bytes); return;
    case pdf::CosKind::Array:
      out.push_back('[');
      for (const pdf::CosObject& e : *object.as_array()) fingerprint_object(out, e, depth + 1);
      out.push_back(']');
      return;
    case pdf::CosKind::Dictionary:
      out.push_back('<');
      for (const pdf::DictEntry& e : object.as_dictionary()->entries()) {
        tagged(out, '/', e.key);
        fingerprint_object(out, e.value, depth + 1);
      }
      out.push_back('>');
      return;
    case pdf::CosKind::Stream:
    case pdf::CosKind::Reference: out.push_back('?'); return;
  }
}

struct DigestContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<std::string> placed_stream_kind(const pdf::CosDocument& document, const pdf::CosObject& element) {
  return element_mark(document, element);
}

std::vector<pdf::CosObject> page_contents_elements(const pdf::CosDocument& document, pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  return contents_elements(document, object ? object->dictionary_or_stream_dict() : nullptr);
}

const ContentNesting* PlacedNestings::find(const pdf::CosDocument& document, pdf::CosObjectId page,
                                           std::span<const pdf::CosObject> elements) const {
  const auto found = entries_.find(page);
  if (found == entries_.end() || found->second.objects.size() != elements.size()) return nullptr;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].as_reference() == nullptr) return nullptr;
    if (pdf::resolve_object(document, elements[i]) != found->second.objects[i]) return nullptr;
  }
  return &found->second.nesting;
}

void PlacedNestings::record(pdf::CosObjectId page, std::vector<pdf::SharedObject> objects, ContentNesting nesting) {
  entries_.insert_or_assign(page, Entry{std::move(objects), std::move(nesting)});
}

std::string_view mark_kind_name(MarkKind kind) {
  switch (kind) {
    case MarkKind::HeaderFooter: return "HeaderFooter";
    case MarkKind::Watermark: return "Watermark";
    case MarkKind::Background: return "Background";
    case MarkKind::PrinterMarks: return "PrinterMarks";
  }
  return "HeaderFooter";
}

pdf::CosDictionary placed_stream_dictionary(std::string_view kind) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "VNMark", pdf::new_name_object(kind));
  return dict;
}

namespace {

// read_page_contents of a page dictionary.
std::vector<pdf::CosObject> contents_for_change(pdf::CosDocument& document, const pdf::CosDictionary* dict) {
  std::vector<pdf::CosObject> elements = contents_elements(document, dict);
  // A direct Contents value that is not an array goes into the array the
  // caller writes as an object of its own.
  const pdf::CosObject* contents = dict != nullptr ? dict->get("Contents") : nullptr;
  if (contents != nullptr && contents->as_array() == nullptr && contents->as_reference() == nullptr &&
      elements.size() == 1) {
    const pdf::CosObjectId id = pdf::add_new_object(document, std::move(elements.front()));
    elements.front() = pdf::CosObject::reference(id.number, id.generation);
  }
  return elements;
}

}  // namespace

std::vector<pdf::CosObject> read_page_contents(pdf::CosDocument& document, pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  return contents_for_change(document, object ? object->dictionary_or_stream_dict() : nullptr);
}

bool is_wrap_opening(std::span<const std::uint8_t> data) { return bytes_view(data) == wrap_opening_data; }

bool is_wrap_closing(std::span<const std::uint8_t> data) {
  std::string_view rest = bytes_view(data);
  bool stripped = false;
  while (rest.size() >= 4 && rest.starts_with("\nEMC")) {
    rest.remove_prefix(4);
    stripped = true;
  }
  for (;;) {
    if (rest == wrap_closing_end) return true;
    if (!stripped && rest == "Q %Varnosta\n") return true;
    if (!rest.starts_with("\nQ")) return false;
    rest.remove_prefix(2);
  }
}

bool is_wrap_stream(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements, std::uint64_t index) {
  if (index >= elements.size()) return false;
  return element_mark(document, elements[index]) == "Wrap";
}

namespace {

// The content reader's operations as the nesting analysis reads them.
class FullNestingReader {
 public:
  FullNestingReader(std::span<const std::uint8_t> input, std::vector<std::uint64_t> part_ends)
      : lexer_(content::new_content_lexer(input, std::move(part_ends))) {}

  std::optional<detail::NestingOp> next() {
    op_ = content::read_content_operation(lexer_);
    if (!op_) return std::nullopt;
    const std::vector<pdf::CosObject>& operands = op_->operands;
    const std::size_t n = operands.size();
    return detail::NestingOp{op_->op,
                             n,
                             n >= 2 && operands[n - 2].as_name() != nullptr,
                             n >= 1 && operands.back().as_name() != nullptr,
                             op_->start,
                             op_->end};
  }
  bool starts_in_comment(std::uint64_t part) const {
    return part < lexer_.part_flags.size() && lexer_.part_flags[part].first;
  }
  const content::PartFlags& part_flags() const { return lexer_.part_flags; }
  std::uint64_t skipped() const { return lexer_.skipped; }

 private:
  content::ContentLexer lexer_;
  std::optional<content::ContentOperation> op_;
};

// What the decoding of a page's Contents for the analysis met, for telling
// the nesting of the same streams with more placed around them: the
// streams, the bytes counted against the decode limit, and whether each
// stream was decoded in one step whose whole cost was its output, with
// filter entries that refer to no other object (so that the stream object
// alone fixes its bytes, and a later decoding within a slightly smaller
// allowance gives them again).
struct NestingSources {
  std::vector<pdf::SharedObject> objects;
  std::uint64_t decoded = 0;
  bool plain = true;
};

bool refers_elsewhere(const pdf::CosObject& value) {
  if (value.as_reference() != nullptr) return true;
  if (const auto* array = value.as_array()) {
    return std::any_of(array->begin(), array->end(), [](const pdf::CosObject& e) { return refers_elsewhere(e); });
  }
  if (const auto* dict = value.as_dictionary()) {
    return std::any_of(dict->entries().begin(), dict->entries().end(),
                       [](const pdf::DictEntry& e) { return refers_elsewhere(e.value); });
  }
  return false;
}

bool single_filter(const pdf::CosDictionary& dict) {
  const pdf::CosObject* filter = dict.get("Filter");
  if (filter == nullptr || filter->as_name() != nullptr) return true;
  const pdf::CosArray* names = filter->as_array();
  return names != nullptr && names->size() <= 1;
}

// The page's Contents elements decoded, within the analysis's limits; none
// when an element is no stream or its decoding fails or passes them.
std::optional<std::vector<pdf::ByteBuffer>> nesting_parts(const pdf::CosDocument& document,
                                                          std::span<const pdf::CosObject> elements,
                                                          NestingSources* sources = nullptr) {
  if (elements.size() > nesting_stream_limit) return std::nullopt;
  std::vector<pdf::ByteBuffer> parts;
  parts.reserve(elements.size());
  pdf::DecodeBudget budget = pdf::new_decode_budget(nesting_decode_limit, 0);
  std::uint64_t remaining = nesting_decode_limit;
  for (const pdf::CosObject& element : elements) {
    pdf::SharedObject object = pdf::resolve_object(document, element);
    if (!object || object->as_stream() == nullptr) return std::nullopt;
    const std::uint64_t allowed = budget.remaining;
    auto decoded = pdf::decode_stream_capped(budget, document, *object->as_stream(), remaining);
    if (!decoded || decoded->corrupt_seen || decoded->data.size() >= remaining) return std::nullopt;
    remaining -= decoded->data.size() + 1;
    if (sources != nullptr) {
      const pdf::CosDictionary& dict = object->as_stream()->dict;
      const pdf::CosObject* filter = dict.get("Filter");
      const pdf::CosObject* parameters = dict.get("DecodeParms");
      sources->plain = sources->plain && allowed - budget.remaining == decoded->data.size() && single_filter(dict) &&
                       (filter == nullptr || !refers_elsewhere(*filter)) &&
                       (parameters == nullptr || !refers_elsewhere(*parameters));
      sources->objects.push_back(std::move(object));
    }
    parts.push_back(std::move(decoded->data));
  }
  if (sources != nullptr) sources->decoded = nesting_decode_limit - remaining;
  return parts;
}

// The analysis between two operations.
struct NestingState {
  std::vector<std::uint64_t> saves;  // the part where each open q started
  std::uint64_t marked = 0;
  bool in_text = false, in_path = false, broken = false, healthy = true, top_level = false;
  std::uint64_t start = 0;
  std::uint64_t previous_end = 0;
  bool first = true;
  std::vector<WrapPair> pairs;
  std::uint64_t operations = 0;
  // The most q open at once.
  std::uint64_t deepest = 0;
};

// Folds the operations the reader gives into the state, one at a time and
// not kept: it needs only each one's operator, operands and place.
// `part_at` gives the part of an offset (offsets only grow),
// `starts_in_comment` whether a part starts inside a comment, and
// `wrap_pair` whether a q and the Q that closes it are those of a wrap pair
// (the parts where they start). False when the operations pass the limit.
template <typename Reader, typename PartAt, typename InComment, typename WrapPairCheck>
bool fold_nesting(NestingState& s, Reader& reader, PartAt&& part_at, InComment&& starts_in_comment,
                  WrapPairCheck&& wrap_pair) {
  while (const std::optional<detail::NestingOp> read = reader.next()) {
    if (++s.operations > nesting_operation_limit) return false;
    const detail::NestingOp& op = *read;
    const std::uint64_t start_part = part_at(op.start);
    const std::uint64_t end_part = part_at(op.end == 0 ? 0 : op.end - 1);
    if (s.saves.empty() && s.healthy && s.marked == 0 && !s.in_text && !s.in_path && !s.top_level &&
        (s.first || start_part > s.previous_end) && !starts_in_comment(start_part)) {
      s.start = start_part;
    }
    s.first = false;
    const std::string_view o = op.op;
    if (o.size() == 3) {
      const bool opens = (o == "BDC" && op.operands >= 2 && op.name_before_last) ||
                         (o == "BMC" && op.operands > 0 && op.name_last);
      if (opens && s.healthy) {
        if (s.marked < nesting_marked_limit) {
          ++s.marked;
        } else {
          s.healthy = false;
          s.marked = 0;
        }
      } else if (o == "EMC" && s.healthy && s.marked > 0) {
        --s.marked;
      }
    } else if (o.size() == 2) {
      if (o == "BT") {
        if (s.in_text) s.broken = true;
        s.in_text = true;
      } else if (o == "ET") {
        if (!s.in_text) s.broken = true;
        s.in_text = false;
      } else if (o == "re" || o == "W*") {
        s.in_path = true;
      } else if (o == "B*" || o == "b*" || o == "f*") {
        s.in_path = false;
      }
    } else if (o.size() == 1) {
      switch (o[0]) {
        case 'm': case 'l': case 'c': case 'v': case 'y': case 'h': case 'W': s.in_path = true; break;
        case 'B': case 'F': case 'S': case 'b': case 'f': case 'n': case 's': s.in_path = false; break;
        case 'q':
          if (op.operands > 0 || s.saves.size() > nesting_save_limit - 1) {
            s.broken = true;
          } else {
            s.saves.push_back(start_part);
            s.deepest = std::max<std::uint64_t>(s.deepest, s.saves.size());
          }
          break;
        case 'Q':
          if (op.operands > 0 || s.saves.empty()) {
            s.broken = true;
          } else {
            const std::uint64_t opening = s.saves.back();
            s.saves.pop_back();
            if (wrap_pair(opening, start_part)) s.pairs.push_back({opening, start_part});
          }
          break;
        default: break;
      }
    }
    if (o != "q" && o != "Q" && s.saves.empty()) s.top_level = true;
    s.previous_end = end_part;
  }
  return true;
}

// The answer of the analysis from its state after the last operation of
// readable content.
ContentNesting nesting_verdict(const NestingState& s, bool ends_in_comment) {
  if (!s.healthy) return ContentNesting{NestingKind::TooDeep, 0, 0, 0, {}};
  if (s.in_text || s.broken || s.in_path) return unbalanced(s.broken ? 0 : s.saves.size(), s.marked);
  if (!s.saves.empty()) return unbalanced(s.saves.size(), s.marked);
  ContentNesting result;
  const bool needed = s.marked > 0 || s.top_level || ends_in_comment;
  result.kind = needed ? NestingKind::NeedsWrap : NestingKind::Balanced;
  result.start = s.start;
  result.open_marked = needed ? s.marked : 0;
  result.wrap_pairs = s.pairs;
  return result;
}

// What the analysis of a page's Contents leaves for telling the nesting of
// those Contents with more placed around them (nesting_after_placing).
struct NestingEnd {
  NestingState state;
  NestingSources sources;
  bool ends_in_comment = false;
};

// The analysis over the operations the reader gives. A part is flagged as
// starting inside a comment when the reader passes that comment, before any
// operation that starts in the part is read. With `end`, the state it ends
// in.
template <typename Reader>
ContentNesting nesting_of(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements,
                          const std::vector<pdf::ByteBuffer>& parts, const content::JoinedContent& joined,
                          Reader& reader, NestingEnd* end = nullptr) {
  // Whether each element is one of the wrap streams, looked up once.
  std::vector<std::int8_t> wrap_kind(elements.size(), -1);
  const auto is_wrap = [&](std::uint64_t index) {
    if (index >= elements.size()) return false;
    if (wrap_kind[index] < 0) wrap_kind[index] = is_wrap_stream(document, elements, index) ? 1 : 0;
    return wrap_kind[index] == 1;
  };

  // content_part_index for offsets that only grow, as the operations' do,
  // with a cursor instead of a search.
  std::size_t cursor = 0;
  std::uint64_t last_offset = 0;
  const auto part_at = [&](std::uint64_t offset) -> std::uint64_t {
    const std::vector<std::uint64_t>& ends = joined.part_ends;
    if (offset < last_offset || ends.empty()) return content::content_part_index(ends, offset);
    last_offset = offset;
    while (cursor + 1 < ends.size() && ends[cursor] <= offset) ++cursor;
    return cursor;
  };

  NestingState s;
  s.previous_end = parts.size();
  const bool folded = fold_nesting(
      s, reader, part_at, [&](std::uint64_t part) { return reader.starts_in_comment(part); },
      [&](std::uint64_t opening, std::uint64_t closing) {
        return is_wrap(opening) && is_wrap_opening(parts[opening]) && is_wrap(closing) &&
               is_wrap_closing(parts[closing]);
      });
  if (!folded || reader.skipped() > 0) return unbalanced(0, 0);
  const content::PartFlags flags = content::resize_part_flags(reader.part_flags(), parts.size());
  const bool ends_in_comment = !flags.empty() && flags.back().second;
  ContentNesting result = nesting_verdict(s, ends_in_comment);
  if (end != nullptr) {
    end->state = std::move(s);
    end->ends_in_comment = ends_in_comment;
  }
  return result;
}

// The analysis, and with `end` what it leaves for nesting_after_placing
// where that can follow from it: Balanced or NeedsWrap content, read by the
// scanner (an inline image's end is found by looking past it), from streams
// whose decoding the stream objects alone fix.
ContentNesting read_content_nesting(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements,
                                    std::optional<NestingEnd>* end) {
  NestingSources sources;
  const std::optional<std::vector<pdf::ByteBuffer>> parts =
      nesting_parts(document, elements, end != nullptr ? &sources : nullptr);
  if (!parts) return unbalanced(0, 0);
  const content::JoinedContent joined = content::join_content_parts(*parts);
  detail::NestingScanner scanner(joined.bytes, joined.part_ends);
  NestingEnd reached;
  ContentNesting scanned = nesting_of(document, elements, *parts, joined, scanner, end != nullptr ? &reached : nullptr);
  if (!scanner.gave_up()) {
    if (end != nullptr && sources.plain &&
        (scanned.kind == NestingKind::Balanced || scanned.kind == NestingKind::NeedsWrap)) {
      reached.sources = std::move(sources);
      *end = std::move(reached);
    }
    return scanned;
  }
  FullNestingReader reader(joined.bytes, joined.part_ends);
  return nesting_of(document, elements, *parts, joined, reader);
}

// The nesting of the Contents that placing on top wrote, told from the
// analysis of the page's Contents before (`end`) without reading those
// again: `elements` are the new Contents, the old ones with, when
// `wrap_at` is given, the opening wrap stream inserted there and the
// closing one (`closing`) after them, and then the placed stream
// (`placed`, decoded).
//
// The old streams read in the new Contents as they did alone: the old
// content ended between tokens (readable content ends so; a comment it
// ended in is ended by the closing wrap's line feed), and the opening wrap
// goes in before the part of the operation where a wrap may begin, before
// which the content is between tokens outside any comment, with no q or
// marked content open and nothing drawn at the top level. In the wrapped
// content the opening q stays open under all of the old content, which
// leaves it Balanced or NeedsWrap: no Q of it finds the stack empty, so
// that only the start, the top level, the depth and the places after the
// opening change. The streams placed after the old content are then read
// by the analysis itself. None where any of this is not so (an operation
// or decode limit that the new Contents would come near, the old content
// at most one q from the depth limit).
std::optional<ContentNesting> nesting_after_placing(const pdf::CosDocument& document,
                                                    std::span<const pdf::CosObject> elements, const NestingEnd& end,
                                                    std::optional<std::uint64_t> wrap_at, std::string_view closing,
                                                    std::span<const std::uint8_t> placed) {
  NestingState s = end.state;
  std::uint64_t decoded = end.sources.decoded;
  std::vector<pdf::ByteBuffer> tail;
  if (wrap_at) {
    const std::uint64_t at = *wrap_at;
    if (s.deepest + 1 > nesting_save_limit - 1) return std::nullopt;
    for (WrapPair& pair : s.pairs) {
      if (pair.opening >= at) ++pair.opening;
      if (pair.closing >= at) ++pair.closing;
    }
    s.previous_end = s.first ? at : s.previous_end + 1;
    s.saves.assign(1, at);
    s.start = at;
    s.top_level = false;
    s.first = false;
    ++s.deepest;
    if (++s.operations > nesting_operation_limit) return std::nullopt;
    decoded += wrap_opening_data.size() + 1;
    tail.emplace_back(closing.begin(), closing.end());
  }
  tail.emplace_back(placed.begin(), placed.end());
  if (elements.size() > nesting_stream_limit || elements.size() < tail.size()) return std::nullopt;
  for (const pdf::ByteBuffer& part : tail) decoded += part.size() + 1;
  if (decoded > nesting_decode_limit) return std::nullopt;
  const std::uint8_t lead = tail.front().empty() ? 0 : tail.front().front();
  if (end.ends_in_comment && lead != '\n' && lead != '\r') return std::nullopt;

  const std::uint64_t base = elements.size() - tail.size();
  const content::JoinedContent joined = content::join_content_parts(tail);
  detail::NestingScanner scanner(joined.bytes, joined.part_ends);
  const auto part_at = [&](std::uint64_t offset) { return base + content::content_part_index(joined.part_ends, offset); };
  const auto starts_in_comment = [&](std::uint64_t part) {
    if (part < base) return false;
    return (part == base && end.ends_in_comment) || scanner.starts_in_comment(part - base);
  };
  bool unknown = false;
  const auto bytes_of_part = [&](std::uint64_t part) -> std::span<const std::uint8_t> {
    if (part >= base) return tail[part - base];
    if (wrap_at && part == *wrap_at) {
      return {reinterpret_cast<const std::uint8_t*>(wrap_opening_data.data()), wrap_opening_data.size()};
    }
    unknown = true;
    return {};
  };
  const auto wrap_pair = [&](std::uint64_t opening, std::uint64_t closing_part) {
    const std::span<const std::uint8_t> open_bytes = bytes_of_part(opening);
    const std::span<const std::uint8_t> close_bytes = bytes_of_part(closing_part);
    return is_wrap_stream(document, elements, opening) && is_wrap_opening(open_bytes) &&
           is_wrap_stream(document, elements, closing_part) && is_wrap_closing(close_bytes);
  };
  if (!fold_nesting(s, scanner, part_at, starts_in_comment, wrap_pair) || unknown || scanner.gave_up() ||
      scanner.skipped() > 0) {
    return std::nullopt;
  }
  const content::PartFlags flags = content::resize_part_flags(scanner.part_flags(), tail.size());
  return nesting_verdict(s, flags.back().second);
}

}  // namespace

// The operations are read by the scanner, which builds no operands; content
// it hands back (an inline image's) is read again by the content reader.
ContentNesting analyse_content_nesting(const pdf::CosDocument& document, std::span<const pdf::CosObject> elements) {
  return read_content_nesting(document, elements, nullptr);
}

// A page's Contents read ahead: the nesting, and what it leaves for
// nesting_after_placing, kept only where the streams alone fix their bytes.
struct detail::NestingsAhead::Reading {
  pdf::CosObjectId page;
  ContentNesting nesting;
  NestingEnd end;
};

struct detail::NestingsAhead::State {
  std::vector<pdf::CosObjectId> pages;
  std::optional<pdf::ReadingOnThreads<Reading>> reading;
  std::vector<std::optional<Reading>> taken;
  std::map<pdf::CosObjectId, std::size_t> index;
};

detail::NestingsAhead::NestingsAhead(const pdf::CosDocument& document,
                                     std::span<const pdf::CosObjectId> pages)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.pages.assign(pages.begin(), pages.end());
  const std::size_t threads = pdf::reading_threads(pages.size(), base::most_page_reading_threads);
  if (threads < 2) return;
  s.reading.emplace(
      document, s.pages.size(), threads,
      [&s](pdf::CosDocument& copy, std::size_t i, std::size_t) -> std::optional<Reading> {
        const pdf::CosObjectId page = s.pages[i];
        const std::vector<pdf::CosObject> elements = page_contents_elements(copy, page);
        std::optional<NestingEnd> end;
        ContentNesting nesting = read_content_nesting(copy, elements, &end);
        if (!end) return std::nullopt;
        return Reading{page, std::move(nesting), std::move(*end)};
      });
}

detail::NestingsAhead::~NestingsAhead() = default;

const detail::NestingsAhead::Reading* detail::NestingsAhead::find(
    const pdf::CosDocument& document, pdf::CosObjectId page,
    std::span<const pdf::CosObject> elements) {
  State& s = *state_;
  if (s.reading) {
    s.taken = s.reading->take();
    s.reading.reset();
    // A page listed twice is read by its placements: the first one changes
    // its Contents.
    std::map<pdf::CosObjectId, std::size_t> seen;
    for (std::size_t i = 0; i < s.pages.size(); ++i) ++seen[s.pages[i]];
    for (std::size_t i = 0; i < s.pages.size(); ++i) {
      if (s.taken[i] && seen[s.pages[i]] == 1) s.index.emplace(s.pages[i], i);
    }
  }
  const auto found = s.index.find(page);
  if (found == s.index.end()) return nullptr;
  const Reading& reading = *s.taken[found->second];
  const std::vector<pdf::SharedObject>& objects = reading.end.sources.objects;
  if (!reading.end.sources.plain || objects.size() != elements.size()) return nullptr;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].as_reference() == nullptr ||
        pdf::resolve_object(document, elements[i]) != objects[i]) {
      return nullptr;
    }
  }
  return &reading;
}

ContentNesting detail::analyse_content_nesting_fully(const pdf::CosDocument& document,
                                                     std::span<const pdf::CosObject> elements) {
  const std::optional<std::vector<pdf::ByteBuffer>> parts = nesting_parts(document, elements);
  if (!parts) return unbalanced(0, 0);
  const content::JoinedContent joined = content::join_content_parts(*parts);
  FullNestingReader reader(joined.bytes, joined.part_ends);
  return nesting_of(document, elements, *parts, joined, reader);
}

std::expected<pdf::CosObjectId, EditError> wrap_placed_content(pdf::CosDocument& document, pdf::CosObjectId page,
                                                               std::string_view kind, pdf::ByteBuffer content,
                                                               bool behind) {
  auto owned = detail::owned_page(document, page);
  if (!owned) return std::unexpected(std::move(owned.error()));
  auto placed = detail::place_content(document, *owned, kind, std::move(content), behind, false);
  if (!placed) return placed;
  if (auto stored = detail::store_page(document, std::move(*owned)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return placed;
}

namespace detail {

std::expected<pdf::CosObjectId, EditError> place_content(pdf::CosDocument& document, OwnedPage& page,
                                                         std::string_view kind, pdf::ByteBuffer content, bool behind,
                                                         bool always_wrap, const ContentNesting* known,
                                                         PlaceAids aids) {
  std::vector<pdf::CosObject> elements = contents_for_change(document, &page.dict());
  const std::size_t n = elements.size();
  std::size_t lead = 0;
  while (lead < n) {
    const auto mark = element_mark(document, elements[lead]);
    if (mark != "Background" && mark != "Watermark") break;
    ++lead;
  }
  ContentNesting nesting;
  std::optional<NestingEnd> end;
  if (!behind) {
    const ContentNesting* recorded =
        known == nullptr && aids.known != nullptr ? aids.known->find(document, page.id, elements) : nullptr;
    const NestingsAhead::Reading* ahead =
        known == nullptr && recorded == nullptr && aids.ahead != nullptr
            ? aids.ahead->find(document, page.id, elements)
            : nullptr;
    if (known != nullptr || recorded != nullptr) {
      nesting = known != nullptr ? *known : *recorded;
    } else if (ahead != nullptr) {
      nesting = ahead->nesting;
      if (aids.left != nullptr) end = ahead->end;
    } else {
      nesting = read_content_nesting(document, elements, aids.left != nullptr ? &end : nullptr);
    }
    if (nesting.kind == NestingKind::TooDeep) {
      return std::unexpected(EditError::with_message(std::string(nested_too_deeply_message)));
    }
  }
  pdf::CosStream placed = aids.streams != nullptr ? aids.streams->make(placed_stream_dictionary(kind), content)
                                                  : pdf::new_flate_stream(placed_stream_dictionary(kind), content);
  if (!end) content = {};
  const pdf::CosObjectId placed_id = pdf::add_new_object(document, pdf::CosObject::stream(std::move(placed)));
  const pdf::CosObject placed_ref = pdf::CosObject::reference(placed_id.number, placed_id.generation);
  if (behind) {
    std::size_t position = lead;
    while (position > 0 && element_mark(document, elements[position - 1]) != "Background") --position;
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(position), placed_ref);
  } else {
    std::size_t wrap_start = 0;
    bool wrap = false;
    std::string closing;
    std::optional<pdf::CosObjectId> open_id, close_id;
    std::uint64_t closers_marked = 0, closers_saves = 0;
    if (nesting.kind == NestingKind::Unbalanced) {
      wrap_start = lead;
      wrap = lead < n;
      closers_marked = nesting.open_marked;
      closers_saves = nesting.open_saves;
    } else {
      wrap_start = static_cast<std::size_t>(std::min<std::uint64_t>(nesting.start, n));
      wrap = nesting.kind == NestingKind::NeedsWrap || (always_wrap && wrap_start < n);
      closers_marked = nesting.open_marked;
    }
    if (wrap) {
      for (std::uint64_t i = 0; i < closers_marked; ++i) closing += "\nEMC";
      for (std::uint64_t i = 0; i < closers_saves; ++i) closing += "\nQ";
      closing += wrap_closing_end;
      open_id = pdf::add_new_object(
          document, pdf::CosObject::stream(pdf::new_stream(
                        placed_stream_dictionary("Wrap"), pdf::ByteBuffer(wrap_opening_data.begin(),
                                                                           wrap_opening_data.end()))));
      close_id = pdf::add_new_object(
          document, pdf::CosObject::stream(
                        pdf::new_stream(placed_stream_dictionary("Wrap"), pdf::ByteBuffer(closing.begin(), closing.end()))));
      elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(wrap_start),
                      pdf::CosObject::reference(open_id->number, open_id->generation));
      elements.push_back(pdf::CosObject::reference(close_id->number, close_id->generation));
    }
    elements.push_back(placed_ref);
    if (end) {
      const std::optional<std::uint64_t> wrap_at = wrap ? std::optional<std::uint64_t>(wrap_start) : std::nullopt;
      if (auto after = nesting_after_placing(document, elements, *end, wrap_at, closing, content)) {
        std::vector<pdf::SharedObject> objects = std::move(end->sources.objects);
        const auto stored = [&](pdf::CosObjectId id) { return pdf::get_object(document, id.number, id.generation); };
        if (wrap) {
          objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(wrap_start), stored(*open_id));
          objects.push_back(stored(*close_id));
        }
        objects.push_back(stored(placed_id));
        aids.left->record(page.id, std::move(objects), std::move(*after));
      }
    }
  }
  pdf::dict_set(page.dict(), "Contents", pdf::CosObject::array(std::move(elements)));
  return placed_id;
}

}  // namespace detail

std::string artifact_prefix(MarkKind kind, std::string_view subtype, const std::array<double, 6>& matrix) {
  std::string out = "q\n/Artifact <</Type /Pagination /Subtype /";
  out += subtype;
  out += " /VNMark /";
  out += mark_kind_name(kind);
  out += ">> BDC\n";
  for (std::size_t i = 0; i < 6; ++i) {
    if (i > 0) out += ' ';
    out += pdf::format_real(matrix[i] == 0 ? 0.0 : matrix[i]);
  }
  out += " cm\n";
  return out;
}

std::string opacity_state_name(double opacity) {
  const double scaled = opacity * 100;
  std::int64_t percent = 0;
  if (std::isnan(scaled)) {
    percent = 0;
  } else if (scaled >= 9.2233720368547758e18) {
    percent = std::numeric_limits<std::int64_t>::max();
  } else if (scaled <= -9.2233720368547758e18) {
    percent = std::numeric_limits<std::int64_t>::min();
  } else {
    percent = static_cast<std::int64_t>(std::round(scaled));
  }
  return fmt::format("VNGS{}", percent);
}

namespace detail {

// The font and opacity entries that install_standard_fonts sets.
std::vector<ResourceChange> standard_font_changes(std::optional<std::span<const std::uint8_t>> content,
                                                  bool with_opacity, double opacity) {
  std::vector<ResourceChange> changes;
  ResourceChange fonts{"Font", {}};
  for (std::size_t i = 0; i < standard_fonts.size(); ++i) {
    const auto [name, base] = standard_fonts[i];
    if (i > 0) {
      if (!content) continue;
      std::string needle = "/";
      needle += name;
      if (bytes_view(*content).find(needle) == std::string_view::npos) continue;
    }
    pdf::CosDictionary font;
    pdf::dict_set(font, "Type", pdf::new_name_object("Font"));
    pdf::dict_set(font, "Subtype", pdf::new_name_object("Type1"));
    pdf::dict_set(font, "BaseFont", pdf::new_name_object(base));
    pdf::dict_set(font, "Encoding", pdf::new_name_object("WinAnsiEncoding"));
    fonts.entries.emplace_back(std::string(name), pdf::CosObject::dictionary(std::move(font)));
  }
  changes.push_back(std::move(fonts));
  if (with_opacity) {
    pdf::CosDictionary state;
    pdf::dict_set(state, "Type", pdf::new_name_object("ExtGState"));
    pdf::dict_set(state, "CA", pdf::CosObject::real(opacity));
    pdf::dict_set(state, "ca", pdf::CosObject::real(opacity));
    changes.push_back({"ExtGState", {{opacity_state_name(opacity), pdf::CosObject::dictionary(std::move(state))}}});
  }
  return changes;
}

}  // namespace detail

std::expected<void, EditError> install_standard_fonts(pdf::CosDocument& document, const content::PageEntry& page,
                                                      bool with_opacity,
                                                      std::optional<std::span<const std::uint8_t>> content,
                                                      double opacity) {
  std::vector<detail::ResourceChange> changes = detail::standard_font_changes(content, with_opacity, opacity);
  return detail::install_resources(document, page.id, page.dictionary.get("Resources"), nullptr, changes);
}

std::array<std::uint8_t, 32> fingerprint_operations(std::span<const content::ContentOperation> operations) {
  pdf::ByteBuffer text;
  for (const content::ContentOperation& op : operations) {
    for (const pdf::CosObject& operand : op.operands) fingerprint_object(text, operand, 0);
    if (op.inline_image) {
      fingerprint_object(text, pdf::CosObject::dictionary(op.inline_image->entries), 0);
      tagged(text, 'i', bytes_view(op.inline_image->data));
    }
    tagged(text, 'k', op.op);
  }
  std::array<std::uint8_t, 32> digest{};
  const std::unique_ptr<EVP_MD_CTX, DigestContext> context(EVP_MD_CTX_new());
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), text.data(), text.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    // SHA-256 is part of every OpenSSL build; an all-zero digest matches no
    // recorded fingerprint, so a failure here only leaves a fill unrestored.
    digest.fill(0);
  }
  return digest;
}

std::expected<void, EditError> page_content_streams(const pdf::CosDocument& document, pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const std::vector<pdf::CosObject> elements =
      contents_elements(document, object ? object->dictionary_or_stream_dict() : nullptr);
  if (analyse_content_nesting(document, elements).kind == NestingKind::TooDeep) {
    return std::unexpected(EditError::with_message(std::string(nested_too_deeply_message)));
  }
  return {};
}

std::expected<pdf::CosObjectId, EditError> place_marked_content(pdf::CosDocument& document,
                                                                std::uint64_t page_index, std::string_view kind,
                                                                pdf::ByteBuffer content) {
  const std::vector<content::PageNode> pages = content::list_page_nodes(document);
  const auto node = numbered_page_node(document, pages, page_index);
  if (!node) return std::unexpected(std::move(node.error()));
  return place_marked_content(document, **node, kind, std::move(content));
}

std::expected<pdf::CosObjectId, EditError> place_marked_content(pdf::CosDocument& document,
                                                                const content::PageNode& node, std::string_view kind,
                                                                pdf::ByteBuffer content) {
  // The nesting is read once: installing the fonts leaves the Contents as
  // they are.
  const pdf::SharedObject object = pdf::get_object(document, node.id.number, node.id.generation);
  const ContentNesting nesting =
      analyse_content_nesting(document, contents_elements(document, object ? object->dictionary_or_stream_dict() : nullptr));
  return place_marked_content(document, node, kind, std::move(content), nesting);
}

std::expected<pdf::CosObjectId, EditError> place_marked_content(
    pdf::CosDocument& document, const content::PageNode& node, std::string_view kind,
    pdf::ByteBuffer content, const ContentNesting& nesting, pdf::FlateStreamMaker* streams) {
  if (nesting.kind == NestingKind::TooDeep) {
    return std::unexpected(EditError::with_message(std::string(nested_too_deeply_message)));
  }
  const detail::MarkPage page = detail::read_mark_page(document, node);
  std::vector<detail::ResourceChange> changes =
      detail::standard_font_changes(std::span<const std::uint8_t>(content), false, 0);
  if (auto installed = detail::install_resources(document, node.id, page.inherited_resources, nullptr, changes);
      !installed) {
    return std::unexpected(installed.error());
  }
  auto owned = detail::owned_page(document, node.id);
  if (!owned) return std::unexpected(std::move(owned.error()));
  auto placed = detail::place_content(document, *owned, kind, std::move(content), false, false,
                                      &nesting, detail::PlaceAids{nullptr, nullptr, streams});
  if (!placed) return placed;
  if (auto stored = detail::store_page(document, std::move(*owned)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  return placed;
}

}  // namespace varnosta::edit
