#include "content/content_operation.hpp"
#include "cos_helpers.hpp"
#include "pdf/stream_decode.hpp"
#include "redact/cleanup.hpp"
#include "redact/interp.hpp"

#include <set>

namespace varnosta::redact {

namespace {

using content::ContentOperation;
using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

constexpr std::uint64_t max_operations = 2000000;
constexpr std::uint64_t soft_mask_cap = 268435456;

std::optional<std::string> last_name(const ContentOperation& op) {
  if (op.operands.empty()) return std::nullopt;
  if (const auto* n = op.operands.back().as_name()) return n->bytes;
  return std::nullopt;
}

bool has_own_resources(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  return detail::resolve_resources_dict(document, stream.dict.get("Resources")).has_value();
}

}  // namespace

bool is_type3_font(const pdf::CosDocument& document, const CosObject& font) {
  pdf::SharedObject holder;
  const CosDictionary* dict = pdf::resolve_to_dictionary(document, &font, holder);
  return dict != nullptr && pdf::dict_get_name(*dict, "Subtype") == "Type3";
}

std::expected<void, RedactionError> prune_page_type3_fonts(const pdf::CosDocument& document,
                                                           pdf::DecodeBudget& budget,
                                                           CosDictionary& resources,
                                                           const std::vector<pdf::ByteBuffer>& content,
                                                           const CosDictionary* page) {
  CosDictionary fonts = detail::read_resolved_dict_entry(document, resources, "Font");
  if (fonts.empty()) return {};
  bool found = false;
  for (const auto& entry : fonts.entries()) {
    if (is_type3_font(document, entry.value)) {
      found = true;
      break;
    }
  }
  // Without a Type 3 font there is nothing to prune; the content itself was
  // read by the walk that rewrote it, and what it draws away from the marks
  // is not this pass's to refuse.
  if (!found) return {};
  auto read = read_content_with_inherited_forms(document, budget, resources, content);
  if (!read) return std::unexpected(read.error());
  std::vector<ContentOperation> operations = std::move(*read);
  if (page != nullptr) {
    std::vector<CosObjectId> streams;
    if (const CosObject* annots = page->get("Annots")) {
      pdf::SharedObject list = pdf::resolve_object(document, *annots);
      if (const auto* array = list->as_array()) {
        for (const auto& a : *array) {
          for (const auto& id : annotation_appearance_streams(document, a)) streams.push_back(id);
        }
      }
    }
    std::set<CosObjectId> visited;
    std::vector<pdf::CosStream> collected;
    for (const auto& id : streams) {
      if (!visited.insert(id).second) continue;
      pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
      const auto* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr || has_own_resources(document, *stream)) continue;
      collected.push_back(*stream);
    }
    for (const auto& stream : collected) {
      auto decoded = pdf::decode_stream_budgeted(budget, document, stream);
      if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
      auto ops = read_content_with_inherited_forms(document, budget, resources, {*decoded});
      if (!ops) return std::unexpected(ops.error());
      if (operations.size() + ops->size() > max_operations) {
        return std::unexpected(RedactionError("redaction could not fully inspect annotation appearances"));
      }
      for (auto& op : *ops) operations.push_back(std::move(op));
    }
  }
  const CosDictionary xobjects = detail::read_resolved_dict_entry(document, resources, "XObject");
  const CosDictionary ext_gstates = detail::read_resolved_dict_entry(document, resources, "ExtGState");
  std::set<CosObjectId> visited_forms;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    std::optional<CosObjectId> candidate;
    const ContentOperation& op = operations[i];
    auto name = last_name(op);
    if (!name) continue;
    if (op.op == "Do") {
      const CosObject* entry = xobjects.get(*name);
      const auto* ref = entry != nullptr ? entry->as_reference() : nullptr;
      if (ref == nullptr) continue;
      pdf::SharedObject object = pdf::get_object(document, ref->number, ref->generation);
      const auto* stream = object ? object->as_stream() : nullptr;
      if (stream == nullptr || pdf::dict_get_name(stream->dict, "Subtype") != "Form") continue;
      candidate = *ref;
    } else if (op.op == "gs") {
      pdf::SharedObject holder;
      const CosDictionary* g = pdf::resolve_to_dictionary(document, ext_gstates.get(*name), holder);
      if (g == nullptr) continue;
      pdf::SharedObject mask_holder;
      const CosDictionary* mask = pdf::resolve_to_dictionary(document, g->get("SMask"), mask_holder);
      if (mask == nullptr) continue;
      const CosObject* group = mask->get("G");
      if (group == nullptr || group->as_reference() == nullptr) continue;
      candidate = *group->as_reference();
    }
    if (!candidate || !visited_forms.insert(*candidate).second) continue;
    pdf::SharedObject object = pdf::get_object(document, candidate->number, candidate->generation);
    const auto* stream = object ? object->as_stream() : nullptr;
    if (stream == nullptr || has_own_resources(document, *stream)) continue;
    auto decoded = pdf::decode_stream_capped(budget, document, *stream, soft_mask_cap);
    if (!decoded) return std::unexpected(RedactionError::from_pdf(decoded.error()));
    content::ParsedContent parsed = content::parse_content(decoded->data, {decoded->data.size()});
    if (parsed.skipped != 0 || operations.size() + parsed.operations.size() > max_operations) {
      return std::unexpected(RedactionError("redaction could not fully inspect soft mask content"));
    }
    for (auto& o : parsed.operations) operations.push_back(std::move(o));
  }
  std::set<std::string, std::less<>> used;
  for (const auto& op : operations) {
    if (op.op == "Tf" && op.operands.size() >= 2) {
      if (const auto* n = op.operands[op.operands.size() - 2].as_name()) used.insert(n->bytes);
    } else if (op.op == "gs") {
      auto name = last_name(op);
      if (!name) continue;
      pdf::SharedObject holder;
      const CosDictionary* g = pdf::resolve_to_dictionary(document, ext_gstates.get(*name), holder);
      if (g == nullptr || g->get("Font") == nullptr) continue;
      pdf::SharedObject font_array = pdf::resolve_object(document, *g->get("Font"));
      const auto* array = font_array->as_array();
      if (array == nullptr || array->empty() || (*array)[0].as_reference() == nullptr) continue;
      const CosObjectId target = *(*array)[0].as_reference();
      for (const auto& entry : fonts.entries()) {
        if (const auto* ref = entry.value.as_reference(); ref != nullptr && *ref == target) {
          used.insert(entry.key);
        }
      }
    }
  }
  CosDictionary kept;
  bool removed = false;
  for (const auto& entry : fonts.entries()) {
    if (is_type3_font(document, entry.value) && !used.contains(entry.key)) {
      removed = true;
    } else {
      pdf::dict_set(kept, entry.key, entry.value);
    }
  }
  if (!removed) return {};
  if (kept.empty()) {
    pdf::dict_remove(resources, "Font");
  } else {
    pdf::dict_set(resources, "Font", CosObject::dictionary(std::move(kept)));
  }
  return {};
}

}  // namespace varnosta::redact
