#include "preflight/transparency.hpp"

#include "pdf/value_helpers.hpp"
#include "walk_helpers.hpp"

namespace varnosta::preflight {
namespace {

constexpr std::string_view standard_blend_modes[] = {
    "Normal",     "Compatible", "Multiply",  "Screen",     "Overlay",    "Darken",
    "Lighten",    "ColorDodge", "ColorBurn", "HardLight",  "SoftLight",  "Difference",
    "Exclusion",  "Hue",        "Saturation", "Color",     "Luminosity",
};

bool number_below_one(const pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return false;
  const auto number = pdf::resolved_is_number(document, *value);
  return number && *number < 1.0;
}

}  // namespace

void add_blend_mode_name(TransparencySummary& summary, std::string name) {
  if (summary.blend_modes.size() >= blend_mode_name_limit) return;
  for (const std::string& n : summary.blend_modes) {
    if (n == name) return;
  }
  summary.blend_modes.push_back(std::move(name));
}

void merge_summary(TransparencySummary& into, const TransparencySummary& from) {
  into.uses_transparency = into.uses_transparency || from.uses_transparency;
  for (const std::string& n : from.blend_modes) add_blend_mode_name(into, n);
}

void TransparencyWalker::walk_object(const pdf::CosObject& object, std::uint64_t depth,
                                     TransparencyVisitor visitor) {
  if (visits_ >= transparency_visit_limit || depth >= transparency_depth_limit + 1) {
    give_up();
    return;
  }
  const pdf::CosObjectId* id = object.as_reference();
  if (id == nullptr) {
    ++visits_;
    visit(object, depth, visitor);
    return;
  }
  if (auto cached = cache_.find(*id); cached != cache_.end()) {
    ++visits_;
    merge_summary(summary_, cached->second);
    return;
  }
  if (auto seen = visited_.find(*id); seen != visited_.end()) {
    if (depth >= seen->second) {
      give_up();
      return;
    }
  }
  visited_[*id] = depth;
  ++visits_;
  TransparencySummary outer = std::move(summary_);
  summary_ = TransparencySummary{};
  const std::uint64_t gave_up_before = gave_up_;
  visit(object, depth, visitor);
  TransparencySummary produced = std::move(summary_);
  summary_ = std::move(outer);
  merge_summary(summary_, produced);
  if (gave_up_ == gave_up_before && cache_.size() <= transparency_cache_limit - 1) {
    cache_[*id] = std::move(produced);
  }
}

void TransparencyWalker::visit(const pdf::CosObject& object, std::uint64_t depth, TransparencyVisitor visitor) {
  switch (visitor) {
    case TransparencyVisitor::Resources: visit_resources(object, depth); return;
    case TransparencyVisitor::XObject: visit_xobject(object, depth); return;
    case TransparencyVisitor::ExtGState: visit_ext_gstate(object); return;
    case TransparencyVisitor::Font: visit_font(object, depth); return;
    case TransparencyVisitor::Pattern: visit_pattern(object, depth); return;
  }
}

void TransparencyWalker::visit_resources(const pdf::CosObject& object, std::uint64_t depth) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* resources = detail::resolved(document_, object, holder).dictionary_or_stream_dict();
  if (resources == nullptr) return;
  static constexpr std::pair<std::string_view, TransparencyVisitor> kinds[] = {
      {"ExtGState", TransparencyVisitor::ExtGState},
      {"XObject", TransparencyVisitor::XObject},
      {"Pattern", TransparencyVisitor::Pattern},
      {"Font", TransparencyVisitor::Font},
  };
  for (const auto& [key, visitor] : kinds) {
    pdf::SharedObject h;
    const pdf::CosDictionary* entries = detail::resolved_dict(document_, *resources, key, h);
    if (entries == nullptr) continue;
    for (const pdf::DictEntry& e : entries->entries()) {
      if (visits_ > transparency_visit_limit - 1) {
        give_up();
        return;
      }
      walk_object(e.value, depth, visitor);
    }
  }
}

void TransparencyWalker::visit_xobject(const pdf::CosObject& object, std::uint64_t depth) {
  pdf::SharedObject holder;
  const pdf::CosStream* stream = detail::resolved(document_, object, holder).as_stream();
  if (stream == nullptr) return;
  const pdf::CosDictionary& dict = stream->dict;
  const auto subtype = detail::resolved_name(document_, dict, "Subtype");
  if (subtype && *subtype == "Image") {
    if (image_uses_transparency(document_, dict)) summary_.uses_transparency = true;
    return;
  }
  if (has_transparency_group(document_, dict)) summary_.uses_transparency = true;
  if (const pdf::CosObject* resources = dict.get("Resources")) {
    walk_object(*resources, depth + 1, TransparencyVisitor::Resources);
  }
}

void TransparencyWalker::visit_ext_gstate(const pdf::CosObject& object) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* gs = detail::resolved(document_, object, holder).dictionary_or_stream_dict();
  if (gs != nullptr) judge_ext_gstate(document_, *gs, summary_);
}

void judge_ext_gstate(const pdf::CosDocument& document, const pdf::CosDictionary& gs, TransparencySummary& summary) {
  bool uses = false;
  pdf::SharedObject bm_holder;
  const pdf::CosObject* bm = detail::resolved_entry(document, gs, "BM", bm_holder);
  const auto not_normal = [](const std::string& n) { return n != "Normal" && n != "Compatible"; };
  if (bm != nullptr) {
    if (const pdf::CosName* n = bm->as_name()) {
      uses = not_normal(n->bytes);
    } else if (const pdf::CosArray* array = bm->as_array()) {
      for (const pdf::CosObject& e : *array) {
        pdf::SharedObject h;
        if (const pdf::CosName* first = detail::resolved(document, e, h).as_name()) {
          uses = not_normal(first->bytes);
          break;
        }
      }
    }
  }
  if (!uses) {
    pdf::SharedObject h;
    const pdf::CosObject* smask = detail::resolved_entry(document, gs, "SMask", h);
    uses = smask != nullptr && smask->as_dictionary() != nullptr;
  }
  if (!uses) {
    uses = number_below_one(document, gs, "CA") || number_below_one(document, gs, "ca");
  }
  if (uses) summary.uses_transparency = true;
  if (bm == nullptr) return;
  const auto add = [&](const std::string& bytes) {
    if (!pdf::bytes_in_list(bytes, standard_blend_modes)) add_blend_mode_name(summary, detail::name_text(bytes));
  };
  if (const pdf::CosName* n = bm->as_name()) {
    add(n->bytes);
  } else if (const pdf::CosArray* array = bm->as_array()) {
    for (const pdf::CosObject& e : *array) {
      if (summary.blend_modes.size() > blend_mode_name_limit - 1) break;
      pdf::SharedObject h;
      if (const pdf::CosName* element = detail::resolved(document, e, h).as_name()) add(element->bytes);
    }
  }
}

bool image_uses_transparency(const pdf::CosDocument& document, const pdf::CosDictionary& image) {
  pdf::SharedObject h;
  const pdf::CosObject* smask = detail::resolved_entry(document, image, "SMask", h);
  if (smask != nullptr && smask->as_stream() != nullptr) return true;
  pdf::SharedObject h2;
  const pdf::CosObject* in_data = detail::resolved_entry(document, image, "SMaskInData", h2);
  if (in_data == nullptr) return false;
  const auto v = pdf::object_as_integer(*in_data);
  return v && *v > 0;
}

bool has_transparency_group(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  pdf::SharedObject h;
  const pdf::CosDictionary* group = detail::resolved_dict(document, dict, "Group", h);
  if (group == nullptr) return false;
  const auto s = detail::resolved_name(document, *group, "S");
  return s && *s == "Transparency";
}

void TransparencyWalker::visit_font(const pdf::CosObject& object, std::uint64_t depth) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* font = detail::resolved(document_, object, holder).dictionary_or_stream_dict();
  if (font == nullptr) return;
  const auto subtype = detail::resolved_name(document_, *font, "Subtype");
  if (!subtype || *subtype != "Type3") return;
  if (const pdf::CosObject* resources = font->get("Resources")) {
    walk_object(*resources, depth + 1, TransparencyVisitor::Resources);
  }
}

void TransparencyWalker::visit_pattern(const pdf::CosObject& object, std::uint64_t depth) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* pattern = detail::resolved(document_, object, holder).dictionary_or_stream_dict();
  if (pattern == nullptr) return;
  if (const pdf::CosObject* gs = pattern->get("ExtGState")) {
    walk_object(*gs, depth + 1, TransparencyVisitor::ExtGState);
  }
  if (const pdf::CosObject* resources = pattern->get("Resources")) {
    walk_object(*resources, depth + 1, TransparencyVisitor::Resources);
  }
}

}  // namespace varnosta::preflight
