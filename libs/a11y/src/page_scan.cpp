/*
 * Decides whether a page can be auto-tagged and, if so, returns its operations with the ranges
 * that show text or paint. scan_page_content turns away pages with a StructParents key or
 * annotations, then decodes the content streams under one shared byte limit. join_page_content
 * joins and parses them, and walk_operations runs over the result as a small state machine that
 * refuses operators it does not know. ScanTotals carries byte and operation counts from page to
 * page, so the document as a whole is limited too.
 */
#include "a11y/page_scan.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "content/joined_content.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/object_helpers.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <fmt/format.h>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& set, std::string_view op) {
  return std::find(set.begin(), set.end(), op) != set.end();
}

// Accepted inside a text object, with no effect on the walk.
constexpr std::array<std::string_view, 23> text_state_operators = {
    "TD", "TL", "Tc", "Td", "Tf", "Tm", "Tr", "Ts", "Tw", "Tz", "T*", "G",
    "g",  "K",  "k",  "RG", "rg", "CS", "cs", "SC", "sc", "SCN", "scn"};
// Each of these closes the open path and records a painted range.
constexpr std::array<std::string_view, 9> painting_operators = {"B", "B*", "b", "b*", "f",
                                                                 "f*", "F", "S", "s"};
// Accepted outside text objects, with no effect on the walk.
constexpr std::array<std::string_view, 30> neutral_operators = {
    "c", "v", "y",  "l",  "h",  "W", "W*", "q", "Q",  "cm", "w",  "J",  "j",   "M",   "d",
    "ri", "i", "gs", "G", "g", "K", "k",  "RG", "rg", "CS", "cs", "SC", "sc", "SCN", "scn"};

std::string operator_refusal(std::string_view op) {
  // The operator is raw bytes from the content, so it is converted lossily to keep the message
  // readable text.
  return "unsupported or painted operator " + base::utf8_lossy(op);
}

// Whether the Do's first operand names an image XObject of the page.
bool is_image_xobject(const pdf::CosDocument& document, const CosDictionary& xobjects,
                      const content::ContentOperation& operation) {
  if (operation.operands.empty()) return false;
  const pdf::CosName* name = operation.operands.front().as_name();
  if (name == nullptr) return false;
  const CosObject* value = xobjects.get(name->bytes);
  if (value == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosStream* stream = resolved->as_stream();
  if (stream == nullptr) return false;
  const CosObject* subtype = stream->dict.get("Subtype");
  return subtype != nullptr && subtype->is_name("Image");
}

// The two starts are indexes into the scan's operations and mean something only while the matching
// flag is set.
struct Walk {
  bool in_text_object = false;
  bool text_shown = false;
  bool in_path = false;
  std::size_t text_start = 0;
  std::size_t path_start = 0;
};

// The walk over the page's operations; a message on refusal.
std::optional<std::string> walk_operations(const pdf::CosDocument& document, PageScan& scan) {
  Walk w;
  const auto& ops = scan.operations;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const std::string_view op = ops[i].op;
    // A painted range runs from the first path operator to the painting one, so other painted
    // content must not start in between, or ranges would overlap.
    if (w.in_path && (op == "sh" || op == "Do" || op == "BI" || op == "BT")) {
      return "painted content interrupts an unfinished path";
    }
    if (op == "BT") {
      if (w.in_text_object) return operator_refusal(op);
      w.in_text_object = true;
      w.text_start = i;
      w.text_shown = false;
      continue;
    }
    if (op == "ET") {
      if (!w.in_text_object) return "unmatched ET operator";
      w.in_text_object = false;
      // A text object that shows nothing is not recorded and does not count toward the limit.
      if (w.text_shown) {
        if (scan.text_objects.size() >= page_text_object_limit) {
          return fmt::format("too many text objects (maximum {})", page_text_object_limit);
        }
        scan.text_objects.push_back({w.text_start, i});
      }
      continue;
    }
    if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
      if (!w.in_text_object) return operator_refusal(op);
      w.text_shown = true;
      continue;
    }
    // Only state changes are accepted between BT and ET besides the showing operators above; q, cm
    // or Do there refuses the page.
    if (w.in_text_object) {
      if (one_of(text_state_operators, op)) continue;
      return operator_refusal(op);
    }
    if (op == "m" || op == "re") {
      // Later subpaths keep the first start: for re, m, l, f at operations 4 to 7 the range is 4
      // to 7.
      if (!w.in_path) w.path_start = i;
      w.in_path = true;
    } else if (one_of(painting_operators, op)) {
      // Maps the first operation to the last, both included. A painting operator without an open
      // path gets a range of its own.
      scan.painted_ranges[w.in_path ? w.path_start : i] = i;
      w.in_path = false;
    } else if (op == "n") {
      // The path ends unpainted, as after a clip, so no range is recorded.
      w.in_path = false;
    } else if (op == "sh" || op == "BI") {
      scan.painted_ranges[i] = i;
    } else if (op == "Do") {
      if (!is_image_xobject(document, scan.xobjects, ops[i])) return operator_refusal(op);
      scan.painted_ranges[i] = i;
    } else if (!one_of(neutral_operators, op)) {
      // Marked-content operators are in neither list, so a page that already uses BDC or BMC is
      // refused here.
      return operator_refusal(op);
    }
  }
  if (w.in_text_object) return "unterminated BT text object";
  if (w.in_path) return "unterminated path object";
  return std::nullopt;
}


// Whether `at` lies inside a literal string of the operation's bytes.
bool inside_literal_string(std::span<const std::uint8_t> bytes, std::uint64_t start, std::uint64_t end,
                           std::uint64_t at) {
  // Reading has to begin at the operation's start, because whether a byte is in a string depends
  // on the parentheses, escapes and comments before it.
  std::uint64_t p = start;
  while (p < end && p <= at) {
    const std::uint8_t c = bytes[p];
    // Skips to the line end, so that a parenthesis in a comment does not open a string.
    if (c == '%') {
      while (p < end && bytes[p] != '\r' && bytes[p] != '\n') ++p;
    } else if (c == '(') {
      const std::uint64_t open = p++;
      int depth = 1;
      while (p < end && depth > 0) {
        // An escaped parenthesis must not change the depth. Skipping two bytes can take p past
        // end, which the loop conditions allow for.
        if (bytes[p] == '\\') {
          p += 2;
          continue;
        }
        if (bytes[p] == '(') ++depth;
        if (bytes[p] == ')') --depth;
        ++p;
      }
      if (open < at && at < p) return true;
    } else {
      ++p;
    }
  }
  return false;
}

// The content of one page joined; a joining space that would fall inside
// a literal string cut between two streams is left out, so that the string
// keeps its bytes (readers that run the streams together read them so).
content::JoinedContent join_page_content(const std::vector<pdf::ByteBuffer>& parts,
                                         content::ParsedContent& parsed) {
  content::JoinedContent joined = content::join_content_parts(parts);
  parsed = content::parse_content(joined.bytes, joined.part_ends);
  std::vector<bool> drop(parts.size(), false);
  bool any = false;
  std::size_t op = 0;
  // The last part is left out, since the space after it joins nothing. Separators rise with k, so
  // op never has to go back.
  for (std::size_t k = 0; k + 1 < joined.part_ends.size(); ++k) {
    // A part's end counts its joining space: for "(ab" and "cd) Tj" the first end is 4 and the
    // space is byte 3. It lies inside the string, so it is dropped and the string reads "abcd" and
    // not "ab cd".
    const std::uint64_t separator = joined.part_ends[k] - 1;
    while (op < parsed.operations.size() && parsed.operations[op].end <= separator) ++op;
    if (op == parsed.operations.size()) break;
    const content::ContentOperation& at = parsed.operations[op];
    // Inline image data may contain parenthesis bytes that open no string, so such operations keep
    // their space.
    if (at.start < separator && !at.inline_image &&
        inside_literal_string(joined.bytes, at.start, at.end, separator)) {
      drop[k] = any = true;
    }
  }
  if (!any) return joined;
  content::JoinedContent rejoined;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    rejoined.bytes.insert(rejoined.bytes.end(), parts[k].begin(), parts[k].end());
    if (!drop[k]) rejoined.bytes.push_back(' ');
    rejoined.part_ends.push_back(rejoined.bytes.size());
  }
  // Dropping a space shifts later offsets and changes the string, so the first parse no longer
  // fits.
  parsed = content::parse_content(rejoined.bytes, rejoined.part_ends);
  return rejoined;
}

}  // namespace

AutoTagError page_refusal(std::size_t page_index, std::string_view message) {
  // The index counts from zero, while the error gives the page number from one.
  return AutoTagError::page_refused(static_cast<std::uint64_t>(page_index) + 1,
                                    std::string(message));
}

// totals must be passed on from page to page. It is increased before the limits are tested, so a
// page refused at that point or later has still been counted.
std::expected<PageScan, AutoTagError> scan_page_content(const pdf::CosDocument& document,
                                                        const content::PageEntry& page,
                                                        std::size_t page_index,
                                                        ScanTotals& totals) {
  auto refuse = [&](std::string_view message) {
    return std::unexpected(page_refusal(page_index, message));
  };
  const CosDictionary& dict = page.dictionary;
  if (pdf::dict_find(dict, "StructParents")) return refuse("page already has a structure parent key");
  if (const CosObject* annots = dict.get("Annots")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *annots);
    const pdf::CosArray* array = resolved->as_array();
    // Only an empty array passes; an Annots value of another type is refused as well.
    if (array == nullptr || !array->empty()) return refuse("annotations need separate structure tags");
  }
  // The content streams, every one checked before any is decoded.
  std::vector<pdf::SharedObject> streams;
  // A page without Contents goes on with no streams and ends up with no operations of its own.
  if (const CosObject* contents = dict.get("Contents")) {
    pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
    if (const pdf::CosArray* array = resolved->as_array()) {
      for (const CosObject& element : *array) {
        pdf::SharedObject part = pdf::resolve_object(document, element);
        if (part->as_stream() == nullptr) return refuse("contents include a non-stream object");
        streams.push_back(std::move(part));
      }
    } else if (resolved->as_stream() != nullptr) {
      streams.push_back(std::move(resolved));
    } else {
      return refuse("contents are not a stream or array of streams");
    }
  }
  std::vector<pdf::ByteBuffer> parts;
  parts.reserve(streams.size());
  std::uint64_t used = 0;
  for (const pdf::SharedObject& stream : streams) {
    // Each stream is charged its size plus one byte for the joining space. After a first stream of
    // 100 bytes used is 101, and the next may decode to the limit less 102.
    const std::uint64_t t = base::saturating_add<std::uint64_t>(used, 1);
    if (t >= page_content_byte_limit) return refuse("decoding the content takes more than 16 MiB");
    pdf::DecodeBudget budget = pdf::new_decode_budget(page_content_byte_limit - t, 0);
    auto decoded = pdf::decode_stream_budgeted(budget, document, *stream->as_stream());
    if (!decoded) {
      // An exhausted budget is told apart from a damaged stream by what remains.
      if (budget.remaining == 0) return refuse("decoding the content takes more than 16 MiB");
      return refuse("content cannot be decoded strictly: " + decoded.error().text());
    }
    used = base::saturating_add<std::uint64_t>(
        used, base::saturating_add<std::uint64_t>(decoded->size(), 1));
    parts.push_back(std::move(*decoded));
  }
  content::ParsedContent parsed;
  const content::JoinedContent joined = join_page_content(parts, parsed);
  // The joined bytes are a copy, so the separate buffers can be released before the walk.
  parts.clear();
  totals.decoded_bytes = base::saturating_add<std::uint64_t>(totals.decoded_bytes, joined.bytes.size());
  if (parsed.skipped != 0 || parsed.uncertain_inline_images != 0 ||
      parsed.operations.size() > page_operation_limit) {
    return refuse("content has malformed or too many operators");
  }
  totals.operations = base::saturating_add<std::uint64_t>(totals.operations, parsed.operations.size());
  if (totals.decoded_bytes > document_content_byte_limit ||
      totals.operations > document_operation_limit) {
    return refuse("the document has too much content to auto-tag in one edit");
  }
  PageScan scan;
  scan.id = page.id;
  // Moved only after the count above was taken. The walk reads scan.operations and scan.xobjects,
  // so both must be set before it runs.
  scan.operations = std::move(parsed.operations);
  const CosDictionary resources = pdf::read_resolved_dict_entry(document, dict, "Resources");
  scan.xobjects = pdf::read_resolved_dict_entry(document, resources, "XObject");
  if (auto refused = walk_operations(document, scan)) return refuse(*refused);
  scan.fonts = pdf::read_resolved_dict_entry(document, resources, "Font");
  scan.page = dict;
  return scan;
}

}  // namespace varnosta::a11y
