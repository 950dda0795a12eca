#include "xfa/form_inputs.hpp"

#include "base/utf8.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"
#include "template_readers.hpp"
#include "xfa/form_keys.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_text.hpp"
#include "xfa/xfa_form.hpp"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <set>
#include <unordered_map>

namespace varnosta::xfa {

namespace {

constexpr std::uint32_t max_override_depth = 64;

struct NameTreeCollector {
  const pdf::CosDocument& document;
  std::map<std::string, pdf::CosObject> kept;
  std::set<pdf::CosObjectId> visited;
  std::uint64_t nodes_visited = 0;
  std::uint64_t pairs_read = 0;
};

pdf::SharedObject load_if_reference(const pdf::CosDocument& document, const pdf::CosObject& value) {
  if (const pdf::CosObjectId* id = value.as_reference()) return pdf::get_object(document, id->number, id->generation);
  return pdf::share_object(pdf::clone_object(value));
}

void read_names_array(NameTreeCollector& c, const pdf::CosObject& value) {
  const pdf::CosArray* names = value.as_array();
  if (names == nullptr || names->empty()) return;
  for (std::size_t i = 0; c.kept.size() < max_kept_pictures; i += 2) {
    if (c.pairs_read >= max_name_tree_pairs) return;
    ++c.pairs_read;
    if (names->size() - i >= 2) {
      const pdf::SharedObject key = load_if_reference(c.document, (*names)[i]);
      const pdf::CosString* s = key ? key->as_string() : nullptr;
      if (s != nullptr && s->bytes.size() <= max_picture_name_bytes) {
        c.kept.try_emplace(pdf::decode_text_string(s->bytes), pdf::clone_object((*names)[i + 1]));
      }
    }
    if (names->size() - i <= 2) return;
  }
}

bool within_limits(const NameTreeCollector& c) {
  return c.nodes_visited < max_name_tree_nodes && c.kept.size() < max_kept_pictures &&
         c.pairs_read < max_name_tree_pairs;
}

void walk_name_tree_node(NameTreeCollector& c, const pdf::CosObject& node, std::uint32_t depth);

void read_name_tree_dict(NameTreeCollector& c, const pdf::CosObject& node, std::uint32_t depth) {
  const pdf::CosDictionary* dict = node.dictionary_or_stream_dict();
  if (dict == nullptr) return;
  if (const pdf::CosObject* names = dict->get("Names")) {
    const pdf::SharedObject loaded = load_if_reference(c.document, *names);
    if (loaded) read_names_array(c, *loaded);
  }
  if (const pdf::CosObject* kids = dict->get("Kids")) {
    const pdf::SharedObject loaded = load_if_reference(c.document, *kids);
    const pdf::CosArray* list = loaded ? loaded->as_array() : nullptr;
    if (list == nullptr) return;
    for (const pdf::CosObject& kid : *list) {
      if (!within_limits(c)) return;
      walk_name_tree_node(c, kid, depth + 1);
    }
  }
}

void walk_name_tree_node(NameTreeCollector& c, const pdf::CosObject& node, std::uint32_t depth) {
  if (!within_limits(c) || depth > max_name_tree_depth) return;
  ++c.nodes_visited;
  if (const pdf::CosObjectId* id = node.as_reference()) {
    if (!c.visited.insert(*id).second) return;
    const pdf::SharedObject loaded = pdf::get_object(c.document, id->number, id->generation);
    if (loaded) read_name_tree_dict(c, *loaded, depth);
    return;
  }
  read_name_tree_dict(c, node, depth);
}

struct PictureCollector {
  std::vector<std::string> warnings;
  const pdf::CosDocument& document;
  const std::map<std::string, pdf::CosObject>& kept;
  std::unordered_map<std::string, std::optional<std::vector<std::uint8_t>>> by_name;
  std::uint64_t decoded_total = 0;
  std::uint64_t attached_total = 0;
};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

void attach_kept_picture(PictureCollector& c, TemplateValue& value) {
  auto* image = std::get_if<TemplateImage>(&value);
  if (image == nullptr || !image->href || !image->data.empty()) return;
  const std::string& name = *image->href;
  auto found = c.by_name.find(name);
  if (found == c.by_name.end()) {
    std::optional<std::vector<std::uint8_t>> entry;
    auto kept = c.kept.find(name);
    if (kept != c.kept.end()) {
      if (c.decoded_total < max_kept_pictures_total) {
        const pdf::SharedObject stored = pdf::resolve_object(c.document, kept->second);
        if (stored && stored->as_stream() != nullptr) {
          auto decoded = pdf::decode_stream(*stored->as_stream(), max_kept_picture_bytes);
          if (!decoded) {
            c.warnings.push_back(
                fmt::format("a picture the form keeps in the file ({}) could not be read; it is left out", name));
          } else {
            const std::uint64_t total = saturating_add(c.decoded_total, decoded->size());
            if (total <= max_kept_pictures_total) {
              c.decoded_total = total;
              entry.emplace(decoded->begin(), decoded->end());
            } else {
              c.warnings.emplace_back(pictures_too_large_warning);
            }
          }
        }
      } else {
        c.warnings.emplace_back(pictures_too_large_warning);
      }
    }
    found = c.by_name.emplace(name, std::move(entry)).first;
  }
  if (!found->second) return;
  const std::uint64_t total = saturating_add(c.attached_total, found->second->size());
  if (total > max_kept_pictures_total) {
    c.warnings.emplace_back(pictures_too_large_warning);
    return;
  }
  c.attached_total = total;
  image->data = *found->second;
}

void walk_field_pictures(PictureCollector& c, FieldNode& field) {
  attach_kept_picture(c, field.value);
  if (field.caption) attach_kept_picture(c, field.caption->value);
}

void walk_subform_pictures(PictureCollector& c, ContainerNode& subform, std::uint32_t depth);

void walk_item_pictures(PictureCollector& c, std::vector<TemplateItem>& items, std::uint32_t depth) {
  if (depth > max_picture_walk_depth) return;
  for (TemplateItem& item : items) {
    if (AreaNode* area = item.area()) {
      walk_item_pictures(c, area->children, depth + 1);
    } else if (FieldNode* field = item.field()) {
      walk_field_pictures(c, *field);
    } else if (DrawNode* draw = item.draw()) {
      attach_kept_picture(c, draw->value);
    } else if (ExclGroupNode* group = item.excl_group()) {
      for (FieldNode& member : group->fields) walk_field_pictures(c, member);
    } else if (ContainerNode* sub = item.subform()) {
      walk_subform_pictures(c, *sub, depth + 1);
    }
  }
}

void walk_subform_pictures(PictureCollector& c, ContainerNode& subform, std::uint32_t depth) {
  if (subform.page_areas) {
    for (PageArea& area : *subform.page_areas) walk_item_pictures(c, area.children, depth + 1);
  }
  walk_item_pictures(c, subform.children, depth);
}

AccessKind access_from_text(const std::string& text) {
  if (text == "readOnly") return AccessKind::ReadOnly;
  if (text == "protected") return AccessKind::Protected;
  if (text == "nonInteractive") return AccessKind::NonInteractive;
  return AccessKind::Open;
}

std::string item_path(const std::string& parent, const std::string& name, std::uint64_t index) {
  return build_som_path(parent, name, index);
}

void read_override_map(const pdf::CosDocument& document, const pdf::CosDictionary& overrides, std::string_view key,
                       std::map<std::string, std::string>& out) {
  const pdf::CosObject* value = overrides.get(key);
  if (value == nullptr) return;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return;
  std::size_t seen = 0;
  for (const pdf::DictEntry& e : dict->entries()) {
    if (++seen > keys::max_overrides_entries) break;
    const pdf::CosString* s = e.value.as_string();
    if (s == nullptr) continue;
    out[base::utf8_lossy(e.key)] = pdf::decode_text_string(s->bytes);
  }
}

}  // namespace

std::map<std::string, pdf::CosObject> read_kept_pictures(const pdf::CosDocument& document) {
  NameTreeCollector c{document, {}, {}, 0, 0};
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return {};
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* cat = catalog ? catalog->dictionary_or_stream_dict() : nullptr;
  if (cat == nullptr) return {};
  const pdf::CosObject* names = cat->get("Names");
  if (names == nullptr) return {};
  const pdf::SharedObject loaded = load_if_reference(document, *names);
  const pdf::CosDictionary* names_dict = loaded ? loaded->dictionary_or_stream_dict() : nullptr;
  if (names_dict == nullptr) return {};
  const pdf::CosObject* tree = names_dict->get("XFAImages");
  if (tree == nullptr) return {};
  walk_name_tree_node(c, *tree, 0);
  return std::move(c.kept);
}

std::vector<std::string> read_xfa_images(XfaForm& form, const pdf::CosDocument& document) {
  const std::map<std::string, pdf::CosObject> kept = read_kept_pictures(document);
  if (kept.empty()) return {};
  PictureCollector c{{}, document, kept, {}, 0, 0};
  walk_subform_pictures(c, form.root, 0);
  dedup_sorted_strings(c.warnings);
  return std::move(c.warnings);
}

XfaOverrides read_xfa_overrides(const pdf::CosDocument& document) {
  XfaOverrides out;
  const auto acroform = read_acroform_dict(document);
  if (!acroform) return out;
  const pdf::CosObject* value = acroform->dict.get(keys::overrides);
  if (value == nullptr) return out;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr) return out;
  read_override_map(document, *dict, "Presence", out.presence);
  read_override_map(document, *dict, "Access", out.access);
  return out;
}

ContainerNode clone_container_node(const ContainerNode& node) { return node; }  // template items copy deeply
std::vector<TemplateItem> copy_template_items(const std::vector<TemplateItem>& items) { return items; }
std::vector<PageArea> clone_page_areas(const std::vector<PageArea>& areas) { return areas; }

void apply_overrides(std::vector<TemplateItem>& items, const std::string& parent_path, const XfaOverrides& overrides,
                     std::uint32_t depth) {
  if (depth > max_override_depth) return;
  const std::vector<std::uint64_t> indexes = som_occurrence_indexes(items);
  for (std::size_t i = 0; i < items.size(); ++i) {
    TemplateItem& item = items[i];
    NodeProperties* props = nullptr;
    std::optional<std::string> name;
    if (ContainerNode* s = item.subform()) props = &s->properties;
    if (AreaNode* a = item.area()) props = &a->properties;
    if (FieldNode* f = item.field()) props = &f->properties;
    if (DrawNode* d = item.draw()) props = &d->properties;
    if (ExclGroupNode* g = item.excl_group()) props = &g->properties;
    if (props == nullptr) continue;
    name = props->name;
    if (!name && item.kind() == TemplateItemKind::ExclGroup) name = "group";
    if (!name && item.kind() == TemplateItemKind::Field) name = "field";
    const std::string path = name ? item_path(parent_path, *name, indexes[i]) : parent_path;
    std::optional<std::string> access;
    if (name) {
      if (auto p = overrides.presence.find(path); p != overrides.presence.end()) {
        props->presence = detail::parse_presence(p->second);
      }
      if (auto a = overrides.access.find(path); a != overrides.access.end()) access = a->second;
    }
    if (ContainerNode* s = item.subform()) {
      apply_overrides(s->children, path, overrides, depth + 1);
    } else if (AreaNode* a = item.area()) {
      apply_overrides(a->children, path, overrides, depth + 1);
    } else if (FieldNode* f = item.field()) {
      if (access) f->access = access_from_text(*access);
    } else if (ExclGroupNode* g = item.excl_group()) {
      std::unordered_map<std::string, std::uint64_t> seen;
      for (FieldNode& member : g->fields) {
        const std::string member_name = member.properties.name.value_or("field");
        const std::uint64_t index = seen[member_name]++;
        if (auto p = overrides.presence.find(item_path(path, member_name, index)); p != overrides.presence.end()) {
          member.properties.presence = detail::parse_presence(p->second);
        }
      }
    }
  }
}

FormInstance prepare_form_instance(const XfaForm& form, const XfaOverrides& overrides) {
  FormInstance instance;
  instance.root = clone_container_node(form.root);
  instance.page_number_fields = form.page_number_fields;
  instance.embed_names = form.embed_names;
  instance.embed_paths = form.embed_paths;
  if (!overrides.presence.empty() || !overrides.access.empty()) {
    std::vector<TemplateItem> list;
    list.emplace_back(std::move(instance.root));
    apply_overrides(list, "", overrides, 0);
    instance.root = std::move(*list[0].subform());
  }
  return instance;
}

}  // namespace varnosta::xfa
