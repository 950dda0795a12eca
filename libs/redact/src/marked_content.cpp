/*
 * Finds which marked-content identifiers differ between two versions of a content stream, and
 * which of them paint nothing in the new one. Each version is parsed and scanned once: operations
 * inside identified sequences are written to a shared text buffer, and each identifier keeps
 * offset ranges into it. The comparison then joins and matches those ranges per identifier. Both
 * sides go through the same parser and writer, so the rewritten operations are compared, not the
 * raw bytes.
 */
#include "content/content_operation.hpp"
#include "cos_helpers.hpp"
#include "redact/interp.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <string_view>

namespace varnosta::redact {

namespace {

using pdf::CosDictionary;
using pdf::CosObject;

// Total bytes that may be compared in one call, charged once per identifier for the length of its
// text.
constexpr std::uint64_t comparison_budget = 268435456;

// Ranges are half-open offsets into Scan::text, so they mean nothing without the Scan that holds
// them. An identifier opened several times gets one range per sequence, added in closing order.
struct Sequences {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  bool marks_page = false;
};

struct Scan {
  pdf::ByteBuffer text;
  std::map<std::uint64_t, Sequences> by_id;
};

std::optional<std::uint64_t> integral_id(const CosObject& value) {
  if (const auto* i = value.as_integer()) {
    if (*i >= 0) return static_cast<std::uint64_t>(*i);
    return std::nullopt;
  }
  if (const auto* r = value.as_real()) {
    // The upper bound stays below 2^64 (about 1.845e19), which keeps the cast defined. 3.0 gives
    // 3, while 3.5, -1.0 and NaN give no identifier.
    if (std::isfinite(*r) && std::trunc(*r) == *r && *r >= 0 && *r < 1.8e19) {
      return static_cast<std::uint64_t>(*r);
    }
  }
  return std::nullopt;
}

std::optional<std::uint64_t> marked_content_id(const pdf::CosDocument& document,
                                               const CosObject& value) {
  pdf::SharedObject resolved = pdf::resolve_object(document, value);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const CosObject* mcid = dict->get("MCID");
  if (mcid == nullptr) return std::nullopt;
  pdf::SharedObject m = pdf::resolve_object(document, *mcid);
  return integral_id(*m);
}

bool non_empty_string(const CosObject& o) {
  const auto* s = o.as_string();
  return s != nullptr && !s->bytes.empty();
}

// Path painting, Do and sh count whatever their operands are. Text operators count only if they
// show at least one byte, so a TJ array holding just numbers or empty strings does not.
bool marks_page(const content::ContentOperation& op) {
  if (op.inline_image) return true;
  const std::string& o = op.op;
  if (o == "b" || o == "f" || o == "s" || o == "B" || o == "F" || o == "S" || o == "b*" ||
      o == "f*" || o == "B*" || o == "Do" || o == "sh") {
    return true;
  }
  if (op.operands.empty()) return false;
  if (o == "Tj" || o == "'" || o == "\"") return non_empty_string(op.operands.back());
  if (o == "TJ") {
    if (const auto* array = op.operands.back().as_array()) {
      for (const auto& e : *array) {
        if (non_empty_string(e)) return true;
      }
    }
  }
  return false;
}

// Snapshot taken when a sequence opens. Without an id the other two fields stay zero and are not
// read.
struct Open {
  std::optional<std::uint64_t> id;
  std::uint64_t text_start = 0;
  std::uint64_t marking = 0;
};

Scan scan_marked_content(const pdf::CosDocument& document, const CosDictionary& resources,
                         std::span<const std::uint8_t> bytes) {
  Scan scan;
  std::optional<CosDictionary> properties =
      detail::resolve_resources_dict(document, resources.get("Properties"));
  // Failed lookups are cached too, as nullopt, so each property name is resolved at most once per
  // scan.
  std::map<std::string, std::optional<std::uint64_t>, std::less<>> cache;
  const content::ParsedContent parsed = content::parse_content(bytes, {bytes.size()});
  std::vector<Open> stack;
  std::uint64_t open_with_id = 0;
  std::uint64_t marking = 0;
  // Needs a non-empty stack. Also runs after the last operation, so sequences lacking an EMC
  // extend to the end of the text.
  auto close = [&]() {
    Open top = stack.back();
    stack.pop_back();
    if (!top.id) return;
    if (open_with_id > 0) --open_with_id;
    Sequences& s = scan.by_id[*top.id];
    s.ranges.emplace_back(top.text_start, scan.text.size());
    // The counter only grows, so a higher value than at opening means something was painted
    // inside, nested sequences included: opened at 4 and closed at 6 means two marks.
    if (marking > top.marking) s.marks_page = true;
  };
  for (const auto& op : parsed.operations) {
    if (!op.inline_image && op.op == "BMC") {
      stack.push_back({});
      continue;
    }
    if (!op.inline_image && op.op == "BDC") {
      std::optional<std::uint64_t> id;
      if (!op.operands.empty()) {
        const CosObject& last = op.operands.back();
        if (const auto* name = last.as_name()) {
          auto it = cache.find(name->bytes);
          if (it == cache.end()) {
            std::optional<std::uint64_t> found;
            if (properties) {
              if (const CosObject* v = properties->get(name->bytes)) {
                found = marked_content_id(document, *v);
              }
            }
            it = cache.emplace(name->bytes, found).first;
          }
          id = it->second;
        } else if (const auto* dict = last.as_dictionary()) {
          if (const CosObject* mcid = dict->get("MCID")) id = integral_id(*mcid);
        }
      }
      if (id) {
        scan.by_id[*id];
        ++open_with_id;
        stack.push_back({id, scan.text.size(), marking});
      } else {
        // Sequences without an identifier still take a stack slot, otherwise their EMC would close
        // the enclosing sequence.
        stack.push_back({});
      }
      continue;
    }
    if (!op.inline_image && op.op == "EMC") {
      if (!stack.empty()) close();
      continue;
    }
    // With nested identified sequences an operation is written once, and the outer range simply
    // covers the inner one.
    if (open_with_id > 0) {
      content::write_content_operation(op, scan.text);
      if (marks_page(op)) ++marking;
    }
  }
  while (!stack.empty()) close();
  return scan;
}

// Saturates on overflow; that value exceeds the comparison budget, so such an identifier is
// reported as changed.
std::uint64_t total_length(const Sequences& s) {
  std::uint64_t total = 0;
  for (const auto& [start, end] : s.ranges) {
    const std::uint64_t len = end > start ? end - start : 0;
    if (__builtin_add_overflow(total, len, &total)) return std::numeric_limits<std::uint64_t>::max();
  }
  return total;
}

// Joining drops the boundaries between ranges: [0,5) and [9,12) give 8 bytes, equal to a single
// range with the same content.
pdf::ByteBuffer joined_ranges(const Scan& scan, const Sequences& s) {
  pdf::ByteBuffer out;
  for (const auto& [start, end] : s.ranges) {
    if (end <= start || end > scan.text.size()) continue;
    out.insert(out.end(), scan.text.begin() + static_cast<std::ptrdiff_t>(start),
               scan.text.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

}  // namespace

MarkedContentChanges compare_marked_content(const pdf::CosDocument& document,
                                            const CosDictionary& resources,
                                            std::span<const std::uint8_t> before,
                                            std::span<const std::uint8_t> after) {
  MarkedContentChanges changes;
  // Content without a marked-content operator has no identifier to lose.
  const auto holds = [&](std::string_view op) {
    return std::search(before.begin(), before.end(), op.begin(), op.end()) != before.end();
  };
  // A raw byte search, so a match inside a string also passes; that costs a scan but does not
  // affect the result.
  if (!holds("BDC") && !holds("BMC")) return changes;
  const Scan a = scan_marked_content(document, resources, before);
  const Scan b = scan_marked_content(document, resources, after);
  std::uint64_t budget = comparison_budget;
  // Walks the identifiers of the old content, so one found only in the new content is not
  // reported.
  for (const auto& [id, seq] : a.by_id) {
    auto it = b.by_id.find(id);
    if (it == b.by_id.end()) {
      changes.changed.insert(id);
      changes.without_marks.insert(id);
      continue;
    }
    const std::uint64_t ta = total_length(seq);
    const std::uint64_t tb = total_length(it->second);
    bool same = false;
    // Unequal lengths settle the matter without copying any text. Once the remaining budget is too
    // small, the identifier counts as changed without being compared.
    if (ta == tb && budget >= ta) {
      budget -= ta;
      same = joined_ranges(a, seq) == joined_ranges(b, it->second);
    }
    if (!same) changes.changed.insert(id);
    // Depends on the new content alone, so an identifier can be listed here without being in
    // changed.
    if (!it->second.marks_page) changes.without_marks.insert(id);
  }
  return changes;
}

}  // namespace varnosta::redact
