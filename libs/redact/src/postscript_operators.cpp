#include "postscript_operators.hpp"

#include "content/content_operation.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <set>
#include <string_view>

namespace varnosta::redact::detail {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

constexpr std::uint64_t stream_cap = std::uint64_t{1} << 26;

// Where the stream's PS operators lie in its decoded bytes; none when it
// can't be read.
struct PostScriptRanges {
  pdf::ByteBuffer data;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
};

std::optional<PostScriptRanges> postscript_in(const pdf::CosDocument& document, const pdf::CosStream& stream,
                                              pdf::DecodeBudget& budget) {
  auto decoded = pdf::decode_stream_capped(budget, document, stream, stream_cap);
  if (!decoded) return std::nullopt;
  PostScriptRanges out;
  out.data = std::move(decoded->data);
  const std::string_view bytes(reinterpret_cast<const char*>(out.data.data()), out.data.size());
  if (bytes.find("PS") == std::string_view::npos) return out;
  const content::ParsedContent parsed = content::parse_content(out.data, {});
  for (const content::ContentOperation& op : parsed.operations) {
    if (op.op == "PS" && op.end > op.start && op.end <= out.data.size()) out.ranges.emplace_back(op.start, op.end);
  }
  return out;
}

// The content streams that hold PS operators, each with its decoded bytes
// and where the operators lie in them.
std::vector<std::pair<CosObjectId, PostScriptRanges>> postscript_streams(const pdf::CosDocument& document) {
  std::vector<std::pair<CosObjectId, PostScriptRanges>> out;
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  std::set<CosObjectId> streams;
  for (const std::vector<CosObjectId>& content : content_stream_lists(document)) {
    streams.insert(content.begin(), content.end());
  }
  for (const CosObjectId& id : streams) {
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosStream* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr) continue;
    std::optional<PostScriptRanges> found = postscript_in(document, *stream, budget);
    if (found && !found->ranges.empty()) out.emplace_back(id, std::move(*found));
  }
  return out;
}

}  // namespace

std::vector<CosObjectId> streams_with_postscript(const pdf::CosDocument& document) {
  std::vector<CosObjectId> out;
  for (const auto& [id, found] : postscript_streams(document)) out.push_back(id);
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
