#include "postscript_operators.hpp"

#include "content/content_operation.hpp"
#include "content/pages.hpp"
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

void add_reference(const CosObject* value, std::set<CosObjectId>& out) {
  if (value == nullptr) return;
  if (const CosObjectId* ref = value->as_reference()) out.insert(*ref);
}

// The Type 3 fonts written anywhere inside one object's value.
void glyph_procedures(const CosObject& value, std::set<CosObjectId>& out) {
  std::vector<std::pair<const CosObject*, std::size_t>> stack = {{&value, 0}};
  while (!stack.empty()) {
    const auto [v, depth] = stack.back();
    stack.pop_back();
    if (depth > 64) continue;
    if (const pdf::CosArray* a = v->as_array()) {
      for (const CosObject& e : *a) stack.emplace_back(&e, depth + 1);
      continue;
    }
    const CosDictionary* d = v->dictionary_or_stream_dict();
    if (d == nullptr) continue;
    if (const CosObject* procs = d->get("CharProcs"); procs != nullptr && procs->as_dictionary() != nullptr) {
      for (const pdf::DictEntry& e : procs->as_dictionary()->entries()) add_reference(&e.value, out);
    }
    for (const pdf::DictEntry& e : d->entries()) {
      if (e.value.as_array() != nullptr || e.value.as_dictionary() != nullptr) stack.emplace_back(&e.value, depth + 1);
    }
  }
}

// Every content stream of the document: the pages' contents, the forms and
// tiling patterns (streams that say what they are), and the procedures of
// Type 3 glyphs wherever their fonts are written.
std::set<CosObjectId> content_streams(const pdf::CosDocument& document) {
  std::set<CosObjectId> out;
  for (const CosObjectId& page : content::list_page_ids(document)) {
    const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
    const CosDictionary* d = object ? object->as_dictionary() : nullptr;
    const CosObject* contents = d != nullptr ? d->get("Contents") : nullptr;
    if (contents == nullptr) continue;
    add_reference(contents, out);
    const pdf::SharedObject resolved = pdf::resolve_object(document, *contents);
    if (const pdf::CosArray* parts = resolved ? resolved->as_array() : nullptr) {
      for (const CosObject& part : *parts) add_reference(&part, out);
    }
  }
  for (const std::uint32_t number : pdf::list_object_numbers(document)) {
    if (number == 0) continue;
    const CosObjectId id{number, pdf::object_generation(document, number)};
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    if (!object) continue;
    if (const pdf::CosStream* s = object->as_stream()) {
      const std::optional<std::string_view> subtype = pdf::dict_get_name(s->dict, "Subtype");
      const CosObject* pattern = s->dict.get("PatternType");
      if (subtype == "Form" || (pattern != nullptr && pattern->as_integer() != nullptr && *pattern->as_integer() == 1)) {
        out.insert(id);
      }
    }
    glyph_procedures(*object, out);
  }
  return out;
}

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
  for (const CosObjectId& id : content_streams(document)) {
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
