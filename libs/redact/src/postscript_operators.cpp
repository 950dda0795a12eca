#include "postscript_operators.hpp"

#include "content/content_operation.hpp"
#include "content/joined_content.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace varnosta::redact::detail {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

constexpr std::uint64_t stream_cap = std::uint64_t{1} << 26;

// Where PS operators lie in one content stream's decoded bytes: the
// operators and their operands, which may stand in the stream before (a
// page's Contents array is one stream cut in parts), and whether an
// operator itself is written in this one.
struct PostScriptRanges {
  pdf::ByteBuffer data;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  bool holds_operator = false;
};

std::string_view text_of(const pdf::ByteBuffer& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The content streams that hold PS operators or their operands, each with
// its decoded bytes and where they lie in them. Each content is read as
// the one stream its parts make, joined as the page readers join them; a
// part that can't be read stands as an empty one.
std::map<CosObjectId, PostScriptRanges> postscript_streams(const pdf::CosDocument& document) {
  const std::vector<std::vector<CosObjectId>> contents = content_stream_lists(document);
  const auto decode = [&](pdf::DecodeBudget& budget, const CosObjectId& id) -> std::optional<pdf::ByteBuffer> {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) return std::nullopt;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, stream_cap);
    if (!decoded) return std::nullopt;
    return std::move(decoded->data);
  };
  // First each stream once: a keyword is never cut between two parts, so a
  // content none of whose streams says "PS" holds no such operator.
  std::set<CosObjectId> saying;
  {
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    std::set<CosObjectId> streams;
    for (const std::vector<CosObjectId>& content : contents) streams.insert(content.begin(), content.end());
    for (const CosObjectId& id : streams) {
      const std::optional<pdf::ByteBuffer> data = decode(budget, id);
      if (data && text_of(*data).find("PS") != std::string_view::npos) saying.insert(id);
    }
  }
  std::map<CosObjectId, PostScriptRanges> out;
  if (saying.empty()) return out;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  std::map<CosObjectId, pdf::ByteBuffer> read;
  for (const std::vector<CosObjectId>& content : contents) {
    if (std::none_of(content.begin(), content.end(), [&](const CosObjectId& id) { return saying.contains(id); })) {
      continue;
    }
    std::vector<pdf::ByteBuffer> parts;
    for (const CosObjectId& id : content) {
      auto it = read.find(id);
      if (it == read.end()) it = read.emplace(id, decode(budget, id).value_or(pdf::ByteBuffer{})).first;
      parts.push_back(it->second);
    }
    const content::JoinedContent joined = content::join_content_parts(parts);
    const content::ParsedContent parsed = content::parse_content(joined.bytes, joined.part_ends);
    for (const content::ContentOperation& op : parsed.operations) {
      if (op.op != "PS" || op.end <= op.start || op.end > joined.bytes.size()) continue;
      const auto [first, last] = content::content_part_range(joined.part_ends, op.start, op.end);
      for (std::size_t k = first; k <= last && k < content.size(); ++k) {
        const auto [from, to] = content::content_part_span(joined, k);
        const std::uint64_t start = std::max(op.start, from), end = std::min(op.end, to);
        if (start >= end) continue;
        PostScriptRanges& found = out[content[k]];
        if (found.ranges.empty()) found.data = parts[k];
        found.ranges.emplace_back(start - from, end - from);
        // The keyword ends the operation: it stands in the operation's last part.
        if (k == last) found.holds_operator = true;
      }
    }
  }
  // A stream several contents share has its ranges from each, in order and
  // apart.
  for (auto& [id, found] : out) {
    std::sort(found.ranges.begin(), found.ranges.end());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& range : found.ranges) {
      if (!merged.empty() && range.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, range.second);
      } else {
        merged.push_back(range);
      }
    }
    found.ranges = std::move(merged);
  }
  return out;
}

}  // namespace

std::vector<CosObjectId> streams_with_postscript(const pdf::CosDocument& document) {
  std::vector<CosObjectId> out;
  for (const auto& [id, found] : postscript_streams(document)) {
    if (found.holds_operator) out.push_back(id);
  }
  return out;
}

std::expected<std::uint64_t, RedactionError> remove_postscript_operators(pdf::CosDocument& document) {
  std::uint64_t rewritten = 0;
  for (const auto& [id, found] : postscript_streams(document)) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    // A stream that can't be decoded to its end is left as it is (written
    // from what decoded, it would lose the rest): its operators are still
    // counted by the survey after.
    if (!pdf::decode_stream_whole(pdf::stream_with_resolved_parameters(document, *stream), stream_cap)) continue;
    // The operator and its operand go; a space stands where they were, so
    // that the tokens around them stay apart.
    pdf::ByteBuffer kept;
    kept.reserve(found.data.size());
    std::uint64_t at = 0;
    for (const auto& [start, end] : found.ranges) {
      if (start < at) continue;
      kept.insert(kept.end(), found.data.begin() + static_cast<std::ptrdiff_t>(at),
                  found.data.begin() + static_cast<std::ptrdiff_t>(start));
      kept.push_back(' ');
      at = end;
    }
    kept.insert(kept.end(), found.data.begin() + static_cast<std::ptrdiff_t>(at), found.data.end());
    CosDictionary dict = stream->dict;
    for (const char* key : {"Length", "Filter", "DecodeParms", "DL"}) pdf::dict_remove(dict, key);
    pdf::CosStream replaced = pdf::new_flate_stream(std::move(dict), kept);
    if (auto r = pdf::replace_object(document, id.number, id.generation, CosObject::stream(std::move(replaced))); !r) {
      return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
    }
    ++rewritten;
  }
  return rewritten;
}

}  // namespace varnosta::redact::detail
