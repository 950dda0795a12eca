#include "xfa/form_writer.hpp"

#include "text_faces.hpp"

#include "pdf/text_string.hpp"
#include "xfa/form_fonts.hpp"
#include "xfa/writer_helpers.hpp"

#include <memory>

namespace varnosta::xfa {

namespace {

constexpr std::size_t max_page_refs = 10000;
constexpr std::size_t max_digests = 999;
constexpr std::uint64_t max_offered = 1048576;
constexpr std::size_t max_pushed = 20000;
constexpr std::uint32_t max_field_depth = 32;
constexpr std::uint64_t max_appearance_kids = 1048576;
constexpr std::size_t max_ocg_refs = 10000;

const pdf::CosDictionary* as_dict(const pdf::SharedObject& o) { return o ? o->dictionary_or_stream_dict() : nullptr; }

pdf::SharedObject resolve_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* v = dict.get(key);
  return v == nullptr ? nullptr : pdf::resolve_object(document, *v);
}

pdf::CosObject ref(pdf::CosObjectId id) { return pdf::CosObject::reference(id.number, id.generation); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decode_digest(std::string_view hex) {
  if (hex.size() != keys::sha256_hex_length) return std::nullopt;
  std::string out(32, '\0');
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

void scan_images(FormWriteContext& ctx, const pdf::CosDictionary& pages_root) {
  const pdf::SharedObject kids = resolve_entry(ctx.document, pages_root, "Kids");
  const pdf::CosArray* list = kids ? kids->as_array() : nullptr;
  if (list == nullptr) return;
  std::size_t looked = 0;
  for (const pdf::CosObject& kid : *list) {
    const pdf::CosObjectId* id = kid.as_reference();
    if (id == nullptr) continue;
    if (++looked > max_page_refs) return;
    const pdf::SharedObject page = pdf::get_object(ctx.document, id->number, id->generation);
    const pdf::CosDictionary* page_dict = as_dict(page);
    if (page_dict == nullptr) continue;
    const pdf::SharedObject resources = resolve_entry(ctx.document, *page_dict, "Resources");
    if (as_dict(resources) == nullptr) continue;
    const pdf::SharedObject xobjects = resolve_entry(ctx.document, *as_dict(resources), "XObject");
    if (as_dict(xobjects) == nullptr) continue;
    for (const pdf::DictEntry& e : as_dict(xobjects)->entries()) {
      const pdf::CosObjectId* xid = e.value.as_reference();
      if (xid == nullptr) continue;
      const pdf::SharedObject xobject = pdf::get_object(ctx.document, xid->number, xid->generation);
      const pdf::CosDictionary* xd = as_dict(xobject);
      if (xd == nullptr || pdf::dict_get_name(*xd, "Subtype") != "Image") continue;
      const pdf::CosObject* digest = xd->get(keys::sha256);
      if (digest == nullptr || digest->as_string() == nullptr) continue;
      if (auto bytes = decode_digest(digest->as_string()->bytes)) {
        ctx.images_by_digest[*bytes] = *xid;
        if (ctx.images_by_digest.size() > max_digests) return;
      }
    }
  }
}

struct FieldEntry {
  std::shared_ptr<const std::string> parent_name;
  pdf::CosObjectId id;
  bool signature = false;
  std::uint32_t depth = 0;
};

struct FieldWalk {
  std::vector<FieldEntry> stack;
  std::uint64_t offered = 0;
  std::size_t pushed = 0;
  std::unordered_map<std::uint32_t, std::uint32_t> depth_of;
  std::uint64_t appearance_kids = 0;
};

void push_field_children(FieldWalk& walk, const pdf::CosArray& kids, const std::shared_ptr<const std::string>& parent,
                         bool signature, std::uint32_t depth) {
  for (const pdf::CosObject& kid : kids) {
    if (++walk.offered > max_offered || walk.pushed >= max_pushed) return;
    const pdf::CosObjectId* id = kid.as_reference();
    if (id == nullptr) continue;
    auto [it, added] = walk.depth_of.try_emplace(id->number, depth);
    if (!added) {
      if (it->second <= depth) continue;
      it->second = depth;
    }
    walk.stack.push_back({parent, *id, signature, depth});
    ++walk.pushed;
  }
}

std::optional<std::string> text_entry(const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* v = dict.get(key);
  if (v == nullptr || v->as_string() == nullptr) return std::nullopt;
  return pdf::decode_text_string(v->as_string()->bytes);
}

void scan_signatures(FormWriteContext& ctx, const pdf::CosDictionary& catalog) {
  const pdf::SharedObject acroform = resolve_entry(ctx.document, catalog, "AcroForm");
  if (as_dict(acroform) == nullptr) return;
  const pdf::SharedObject fields = resolve_entry(ctx.document, *as_dict(acroform), "Fields");
  if (fields == nullptr || fields->as_array() == nullptr) return;
  FieldWalk walk;
  const auto empty = std::make_shared<const std::string>();
  push_field_children(walk, *fields->as_array(), empty, false, 0);
  while (!walk.stack.empty()) {
    const FieldEntry entry = walk.stack.back();
    walk.stack.pop_back();
    const pdf::SharedObject object = pdf::get_object(ctx.document, entry.id.number, entry.id.generation);
    const pdf::CosDictionary* node = as_dict(object);
    if (node == nullptr) continue;
    auto signed_value = [&]() -> const pdf::CosObject* {
      const pdf::CosObject* v = node->get("V");
      if (v == nullptr) return nullptr;
      return as_dict(pdf::resolve_object(ctx.document, *v)) != nullptr ? v : nullptr;
    };
    if (pdf::dict_find(*node, keys::node)) {
      if (entry.depth < max_field_depth) {
        const pdf::SharedObject kids = resolve_entry(ctx.document, *node, "Kids");
        if (kids && kids->as_array()) push_field_children(walk, *kids->as_array(), empty, false, entry.depth + 1);
      }
      continue;
    }
    if (pdf::dict_find(*node, keys::som)) {
      const auto som = text_entry(*node, keys::som);
      if (!som) continue;
      const pdf::CosObject* v = pdf::dict_get_name(*node, "FT") == "Sig" ? signed_value() : nullptr;
      if (v != nullptr) {
        const pdf::CosObject* ap = node->get("AP");
        ctx.kept_signatures.try_emplace(*som, KeptSignature{pdf::clone_object(*v),
                                                            ap ? std::optional(pdf::clone_object(*ap)) : std::nullopt});
      }
      continue;
    }
    std::string full = *entry.parent_name;
    if (const auto t = text_entry(*node, "T")) full = entry.parent_name->empty() ? *t : *entry.parent_name + "." + *t;
    if (!full.empty()) ctx.names_in_use.insert(full);
    const auto ft = pdf::dict_get_name(*node, "FT");
    const bool signature = ft ? *ft == "Sig" : entry.signature;
    if (signature) {
      if (const pdf::CosObject* v = signed_value()) {
        std::optional<pdf::CosObject> appearance;
        if (const pdf::CosObject* ap = node->get("AP")) {
          appearance = pdf::clone_object(*ap);
        } else {
          const pdf::SharedObject kids = resolve_entry(ctx.document, *node, "Kids");
          if (kids && kids->as_array()) {
            for (const pdf::CosObject& kid : *kids->as_array()) {
              if (walk.appearance_kids >= max_appearance_kids) break;
              ++walk.appearance_kids;
              const pdf::SharedObject k = pdf::resolve_object(ctx.document, kid);
              const pdf::CosDictionary* kd = as_dict(k);
              if (kd == nullptr) continue;
              if (const pdf::CosObject* kid_ap = kd->get("AP")) {
                appearance = pdf::clone_object(*kid_ap);
                break;
              }
            }
          }
        }
        ctx.kept_signatures.try_emplace(full, KeptSignature{pdf::clone_object(*v), std::move(appearance)});
      }
    }
    if (entry.depth < max_field_depth) {
      const pdf::SharedObject kids = resolve_entry(ctx.document, *node, "Kids");
      if (kids && kids->as_array()) {
        push_field_children(walk, *kids->as_array(), std::make_shared<const std::string>(full), signature,
                            entry.depth + 1);
      }
    }
  }
}

// Resolves `key` of `dict` into a copy, remembering the reference it was
// held through.
struct HeldDict {
  std::optional<pdf::CosObjectId> id;
  pdf::CosDictionary dict;
};
HeldDict take_dict(const pdf::CosDocument& document, const pdf::CosDictionary& owner, std::string_view key) {
  HeldDict held;
  const pdf::CosObject* v = owner.get(key);
  if (v == nullptr) return held;
  if (const pdf::CosObjectId* id = v->as_reference()) held.id = *id;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *v);
  if (const pdf::CosDictionary* d = as_dict(resolved)) held.dict = pdf::clone_dict_entries(*d);
  return held;
}
void store_dict(pdf::CosDocument& document, pdf::CosDictionary& owner, std::string_view key, HeldDict held) {
  if (held.id) {
    pdf::set_object(document, held.id->number, held.id->generation, pdf::CosObject::dictionary(std::move(held.dict)));
  } else {
    pdf::dict_set(owner, std::string(key), pdf::CosObject::dictionary(std::move(held.dict)));
  }
}

bool is_single_name_array(const pdf::CosDocument& document, const pdf::CosObject* value, std::string_view name) {
  if (value == nullptr) return false;
  const pdf::SharedObject a = pdf::resolve_object(document, *value);
  const pdf::CosArray* list = a ? a->as_array() : nullptr;
  return list != nullptr && list->size() == 1 && (*list)[0].is_name(name);
}

void write_optional_content(FormWriteContext& ctx, pdf::CosDictionary& catalog, bool& catalog_changed) {
  std::vector<pdf::CosObjectId> taken;
  std::array<std::optional<pdf::CosObjectId>, 2> taken_by_kind;
  for (std::size_t k = 0; k < 2; ++k) {
    if (ctx.relevance_used[k] && ctx.relevance_ocgs[k]) {
      taken.push_back(*ctx.relevance_ocgs[k]);
      taken_by_kind[k] = ctx.relevance_ocgs[k];
    }
  }
  if (taken.empty()) return;
  pdf::CosDocument& doc = ctx.document;
  HeldDict properties = take_dict(doc, catalog, "OCProperties");
  add_refs_to_array_entry(doc, properties.dict, "OCGs", taken);
  HeldDict d = take_dict(doc, properties.dict, "D");
  const auto base_state = pdf::dict_get_name(d.dict, "BaseState");
  const bool base_off = base_state == "OFF";
  if (taken_by_kind[0] && base_off) add_refs_to_array_entry(doc, d.dict, "ON", std::span(&*taken_by_kind[0], 1));
  if (taken_by_kind[1] && !base_off) add_refs_to_array_entry(doc, d.dict, "OFF", std::span(&*taken_by_kind[1], 1));

  std::optional<pdf::CosObjectId> as_id;
  pdf::CosArray as;
  if (const pdf::CosObject* v = d.dict.get("AS")) {
    if (const pdf::CosObjectId* id = v->as_reference()) as_id = *id;
    const pdf::SharedObject a = pdf::resolve_object(doc, *v);
    if (a && a->as_array()) as = pdf::clone_objects(*a->as_array());
  }
  for (std::string_view event : {std::string_view("View"), std::string_view("Print")}) {
    bool found = false;
    for (pdf::CosObject& element : as) {
      const pdf::SharedObject resolved = pdf::resolve_object(doc, element);
      const pdf::CosDictionary* e = as_dict(resolved);
      if (e == nullptr || pdf::dict_get_name(*e, "Event") != event || !is_single_name_array(doc, e->get("Category"), event)) {
        continue;
      }
      pdf::CosDictionary copy = pdf::clone_dict_entries(*e);
      add_refs_to_array_entry(doc, copy, "OCGs", taken);
      if (const pdf::CosObjectId* id = element.as_reference()) {
        pdf::set_object(doc, id->number, id->generation, pdf::CosObject::dictionary(std::move(copy)));
      } else {
        element = pdf::CosObject::dictionary(std::move(copy));
      }
      found = true;
      break;
    }
    if (!found) {
      pdf::CosDictionary entry;
      pdf::dict_set(entry, "Event", pdf::new_name_object(event));
      pdf::CosArray ocgs;
      for (const pdf::CosObjectId& id : taken) ocgs.push_back(ref(id));
      pdf::dict_set(entry, "OCGs", pdf::CosObject::array(std::move(ocgs)));
      pdf::dict_set(entry, "Category", pdf::CosObject::array({pdf::new_name_object(event)}));
      as.push_back(pdf::CosObject::dictionary(std::move(entry)));
    }
  }
  if (as_id) {
    pdf::set_object(doc, as_id->number, as_id->generation, pdf::CosObject::array(std::move(as)));
  } else {
    pdf::dict_set(d.dict, "AS", pdf::CosObject::array(std::move(as)));
  }
  store_dict(doc, properties.dict, "D", std::move(d));
  if (!properties.id) catalog_changed = true;
  store_dict(doc, catalog, "OCProperties", std::move(properties));
}

std::expected<void, XfaError> set_kids(pdf::CosDocument& document, const FieldGroup& group,
                                       const std::string* radio_value) {
  const pdf::SharedObject stored = pdf::get_object(document, group.parent.number, group.parent.generation);
  pdf::CosObject copy = stored ? *stored : pdf::CosObject::null();
  pdf::CosDictionary* dict = copy.as_dictionary();
  if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
  if (dict == nullptr) return std::unexpected(XfaError::from_pdf(pdf::PdfError::not_a_dictionary(group.parent)));
  pdf::CosArray kids;
  for (const pdf::CosObjectId& id : group.kids) kids.push_back(ref(id));
  pdf::dict_set(*dict, "Kids", pdf::CosObject::array(std::move(kids)));
  if (radio_value != nullptr) pdf::dict_set(*dict, "V", pdf::new_name_object(*radio_value));
  auto replaced = pdf::replace_object(document, group.parent.number, group.parent.generation, std::move(copy));
  if (!replaced) return std::unexpected(XfaError::from_pdf(replaced.error()));
  return {};
}

void complete_fonts(pdf::CosDocument& document, pdf::CosDictionary& font) {
  static constexpr std::uint8_t families[] = {0, 1, 2};
  for (std::uint8_t family : families) {
    for (std::uint8_t style = 0; style < 4; ++style) {
      const std::uint8_t bold = style & 1, italic = (style >> 1) & 1;
      const std::string_view name = standard_font_resource_name(family, bold, italic);
      if (!pdf::dict_find(font, name)) {
        pdf::dict_set(font, std::string(name), standard_font_dict(standard_font_base_name(family, bold, italic)));
      }
    }
  }
  if (!pdf::dict_find(font, "ZaDb")) {
    pdf::CosDictionary z;
    pdf::dict_set(z, "Type", pdf::new_name_object("Font"));
    pdf::dict_set(z, "Subtype", pdf::new_name_object("Type1"));
    pdf::dict_set(z, "BaseFont", pdf::new_name_object("ZapfDingbats"));
    pdf::dict_set(font, "ZaDb", pdf::CosObject::dictionary(std::move(z)));
  }
  std::vector<std::string> direct;
  for (const pdf::DictEntry& e : font.entries()) {
    if (e.value.as_dictionary() != nullptr) direct.push_back(e.key);
  }
  for (const std::string& key : direct) {
    const pdf::CosObjectId id = pdf::add_new_object(document, pdf::clone_object(*font.get(key)));
    pdf::dict_set(font, key, ref(id));
  }
}

void add_widget_names(FormWriteContext& ctx, const PageItem& item) {
  if (const auto* widget = std::get_if<Widget>(&item.item)) {
    if (!widget->record) return;
    const WidgetRecord& w = *widget->record;
    ctx.names_in_use.insert(w.kind.kind == WidgetKind::Radio ? w.kind.group_name : w.field_name);
  } else if (const auto* group = std::get_if<RotatedGroup>(&item.item)) {
    if (group->group) {
      for (const PageItem& inner : group->group->items) {
        if (std::holds_alternative<Widget>(inner.item)) add_widget_names(ctx, inner);
      }
    }
  }
}

}  // namespace

void dedup_sorted_strings(std::vector<std::string>& strings) {
  if (strings.size() < 2) return;
  std::size_t out = 1;
  for (std::size_t i = 1; i < strings.size(); ++i) {
    if (strings[i] != strings[out - 1]) {
      if (out != i) strings[out] = std::move(strings[i]);
      ++out;
    }
  }
  strings.resize(out);
}

std::array<std::optional<pdf::CosObjectId>, 2> find_relevance_ocgs(const pdf::CosDocument& document,
                                                                   const pdf::CosDictionary& catalog) {
  std::array<std::optional<pdf::CosObjectId>, 2> found;
  const pdf::SharedObject properties = resolve_entry(document, catalog, "OCProperties");
  if (as_dict(properties) == nullptr) return found;
  const pdf::SharedObject ocgs = resolve_entry(document, *as_dict(properties), "OCGs");
  if (ocgs == nullptr || ocgs->as_array() == nullptr) return found;
  std::size_t looked = 0;
  for (const pdf::CosObject& element : *ocgs->as_array()) {
    const pdf::CosObjectId* id = element.as_reference();
    if (id == nullptr) continue;
    if (++looked > max_ocg_refs) break;
    const pdf::SharedObject held = pdf::get_object(document, id->number, id->generation);
    const pdf::CosDictionary* group = as_dict(held);
    if (group == nullptr) continue;
    const auto mark = pdf::dict_get_name(*group, keys::relevant);
    if (!mark) continue;
    const std::size_t kind = *mark == "Screen" ? 0 : *mark == "Print" ? 1 : 2;
    if (kind < 2 && !found[kind]) found[kind] = *id;
  }
  return found;
}

std::expected<WriteSummary, XfaError> write_form_pages(pdf::CosDocument& document, const LaidOutForm& form) {
  // 1. The catalog.
  const auto root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::unexpected(XfaError::unreadable("the document has no catalog"));
  const pdf::SharedObject catalog_object = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* stored_catalog = as_dict(catalog_object);
  if (stored_catalog == nullptr) return std::unexpected(XfaError::unreadable("the catalog is not a dictionary"));
  pdf::CosDictionary catalog = pdf::clone_dict_entries(*stored_catalog);
  bool catalog_changed = false;

  // 2. The pages root.
  pdf::CosObjectId pages_root;
  const auto pages_ref = pdf::dict_get_reference(catalog, "Pages");
  if (pages_ref && as_dict(pdf::get_object(document, pages_ref->number, pages_ref->generation)) != nullptr) {
    pages_root = *pages_ref;
  } else {
    pdf::CosDictionary pages;
    pdf::dict_set(pages, "Type", pdf::new_name_object("Pages"));
    pages_root = pdf::add_new_object(document, pdf::CosObject::dictionary(std::move(pages)));
    pdf::dict_set(catalog, "Pages", ref(pages_root));
    catalog_changed = true;
  }

  FormWriteContext ctx(document);
  // 3-5. What an earlier layout left: images, signed signatures, groups.
  const pdf::SharedObject root_object = pdf::get_object(document, pages_root.number, pages_root.generation);
  if (const pdf::CosDictionary* pr = as_dict(root_object)) {
    const pdf::CosDictionary copy = pdf::clone_dict_entries(*pr);
    scan_images(ctx, copy);
  }
  scan_signatures(ctx, catalog);
  ctx.relevance_ocgs = find_relevance_ocgs(document, catalog);
  // 6. The names the laid-out widgets take.
  for (const LaidOutPage& page : form.pages) {
    for (const PageItem& item : page.items) add_widget_names(ctx, item);
  }

  // The faces for text the standard fonts cannot draw, embedded once.
  auto faces = std::make_shared<TextFaces>();
  faces->embed_for(document, form.pages, ctx.warnings);
  if (!faces->embedded().empty()) ctx.text_faces = std::move(faces);

  // 7. The pages.
  std::vector<pdf::CosObjectId> written;
  written.reserve(form.pages.size());
  for (const LaidOutPage& page : form.pages) {
    auto id = write_form_page(ctx, page, pages_root);
    if (!id) return std::unexpected(id.error());
    written.push_back(*id);
  }

  // 8-9. Radio groups and non-terminal fields get their kids.
  for (const auto& [name, group] : ctx.radio_groups.entries()) {
    auto value = ctx.radio_values.find(name);
    if (auto done = set_kids(document, group, value == ctx.radio_values.end() ? nullptr : &value->second); !done) {
      return std::unexpected(done.error());
    }
  }
  for (const auto& [name, group] : ctx.field_parents.entries()) {
    if (auto done = set_kids(document, group, nullptr); !done) return std::unexpected(done.error());
  }

  // 10. Optional content.
  write_optional_content(ctx, catalog, catalog_changed);

  // 11. The pages root holds the new pages only.
  {
    const pdf::SharedObject stored = pdf::get_object(document, pages_root.number, pages_root.generation);
    pdf::CosObject copy = stored ? *stored : pdf::CosObject::null();
    pdf::CosDictionary* dict = copy.as_dictionary();
    if (dict == nullptr && copy.as_stream() != nullptr) dict = &copy.as_stream()->dict;
    if (dict == nullptr) return std::unexpected(XfaError::from_pdf(pdf::PdfError::not_a_dictionary(pages_root)));
    pdf::dict_set(*dict, "Type", pdf::new_name_object("Pages"));
    pdf::CosArray kids;
    for (const pdf::CosObjectId& id : written) kids.push_back(ref(id));
    pdf::dict_set(*dict, "Kids", pdf::CosObject::array(std::move(kids)));
    pdf::dict_set(*dict, "Count", pdf::CosObject::integer(static_cast<std::int64_t>(written.size())));
    pdf::dict_remove(*dict, "Parent");
    auto replaced = pdf::replace_object(document, pages_root.number, pages_root.generation, std::move(copy));
    if (!replaced) return std::unexpected(XfaError::from_pdf(replaced.error()));
  }

  // 12. The AcroForm.
  HeldDict acroform = take_dict(document, catalog, "AcroForm");
  {
    pdf::CosArray fields;
    if (const pdf::SharedObject existing = resolve_entry(document, acroform.dict, "Fields");
        existing && existing->as_array()) {
      fields = pdf::clone_objects(*existing->as_array());
    }
    for (const pdf::CosObjectId& id : ctx.top_level_fields) fields.push_back(ref(id));
    pdf::dict_set(acroform.dict, "Fields", pdf::CosObject::array(std::move(fields)));

    HeldDict dr = take_dict(document, acroform.dict, "DR");
    HeldDict font = take_dict(document, dr.dict, "Font");
    complete_fonts(document, font.dict);
    if (ctx.text_faces) {
      for (const EmbeddedTextFace& face : ctx.text_faces->embedded()) {
        pdf::dict_set(font.dict, face.resource, pdf::CosObject::reference(face.font.number, face.font.generation));
      }
    }
    pdf::dict_set(dr.dict, "Font", pdf::CosObject::dictionary(std::move(font.dict)));
    pdf::dict_set(acroform.dict, "DR", pdf::CosObject::dictionary(std::move(dr.dict)));
    if (!pdf::dict_find(acroform.dict, "DA")) pdf::dict_set(acroform.dict, "DA", pdf::CosObject::string("/Helv 0 Tf 0 g"));

    pdf::CosDictionary record;
    pdf::dict_set(record, "Pages", pdf::CosObject::integer(static_cast<std::int64_t>(written.size())));
    pdf::dict_set(record, "Fields", pdf::CosObject::integer(static_cast<std::int64_t>(ctx.fields_written)));
    pdf::CosArray warnings;
    for (const std::string& w : ctx.warnings) warnings.push_back(pdf::CosObject(pdf::encode_text_string(w)));
    pdf::dict_set(record, "Warnings", pdf::CosObject::array(std::move(warnings)));
    pdf::dict_set(acroform.dict, std::string(keys::layout), pdf::CosObject::dictionary(std::move(record)));
  }

  // 13. Store.
  bool removed = false;
  if (acroform.id) {
    pdf::set_object(document, acroform.id->number, acroform.id->generation,
                    pdf::CosObject::dictionary(std::move(acroform.dict)));
    removed = remove_usage_rights(document, catalog);
    if (removed || catalog_changed) {
      pdf::set_object(document, root->number, root->generation, pdf::CosObject::dictionary(std::move(catalog)));
    }
  } else {
    pdf::dict_set(catalog, "AcroForm", pdf::CosObject::dictionary(std::move(acroform.dict)));
    removed = remove_usage_rights(document, catalog);
    pdf::set_object(document, root->number, root->generation, pdf::CosObject::dictionary(std::move(catalog)));
  }

  // 14.
  WriteSummary summary;
  summary.warnings = std::move(ctx.warnings);
  summary.pages_written = written.size();
  summary.fields_written = ctx.fields_written;
  summary.usage_rights_removed = removed;
  return summary;
}

}  // namespace varnosta::xfa
