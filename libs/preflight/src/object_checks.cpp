#include "preflight/object_checks.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/value_helpers.hpp"
#include "walk_helpers.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::preflight {
namespace {

using detail::has_key;
using detail::name_text;
using detail::resolved;

constexpr std::string_view forbidden_action_types[] = {
    "JavaScript", "Launch",     "Sound", "Movie", "ResetForm", "ImportData", "Hide",
    "SetOCGState", "Rendition", "Trans", "GoTo3DView", "SetState", "NOP",
};
constexpr std::string_view allowed_named_actions[] = {"NextPage", "PrevPage", "FirstPage", "LastPage"};

constexpr std::uint64_t array_count_limit = 1024;

std::string too_deeply_chained_text() { return "too deeply chained"; }

struct ActionWalk {
  std::uint64_t examined = 0;
  pdf::CosObjectIdSet visited;
  std::vector<pdf::SharedObject> pending;

  void add(std::uint64_t n) { examined = examined > UINT64_MAX - n ? UINT64_MAX : examined + n; }
};

void queue_referenced_actions(ActionWalk& walk, const pdf::CosDocument& document,
                              const pdf::CosArray& elements) {
  std::uint64_t references = 0;
  for (const pdf::CosObject& e : elements) {
    const pdf::CosObjectId* id = e.as_reference();
    if (id == nullptr) continue;
    if (++references > array_count_limit) break;
    if (pdf::object_id_set_insert(walk.visited, *id)) continue;
    walk.pending.push_back(pdf::resolve_object(document, e));
  }
}

std::optional<std::string> check_action_chain_step(ActionWalk& walk, const pdf::CosDocument& document,
                                                   const pdf::CosDictionary& dictionary) {
  std::vector<const pdf::CosDictionary*> stack{&dictionary};
  while (!stack.empty()) {
    const pdf::CosDictionary* d = stack.back();
    stack.pop_back();
    walk.add(1);
    if (walk.examined > max_examined_actions) return too_deeply_chained_text();
    pdf::SharedObject s_holder;
    if (const pdf::CosObject* s = detail::resolved_entry(document, *d, "S", s_holder)) {
      if (const pdf::CosName* name = s->as_name()) {
        if (pdf::bytes_in_list(name->bytes, forbidden_action_types)) return name_text(name->bytes);
        if (name->bytes == "Named") {
          pdf::SharedObject n_holder;
          const pdf::CosObject* n = detail::resolved_entry(document, *d, "N", n_holder);
          const pdf::CosName* n_name = n == nullptr ? nullptr : n->as_name();
          if (n_name == nullptr) return std::string("Named");
          if (!pdf::bytes_in_list(n_name->bytes, allowed_named_actions)) {
            return "Named " + name_text(n_name->bytes);
          }
        }
      }
    }
    const pdf::CosObject* next = d->get("Next");
    if (next == nullptr) continue;
    if (const pdf::CosDictionary* nd = next->as_dictionary()) {
      stack.push_back(nd);
    } else if (const pdf::CosObjectId* id = next->as_reference()) {
      if (!pdf::object_id_set_insert(walk.visited, *id)) {
        walk.pending.push_back(pdf::resolve_object(document, *next));
      }
    } else if (const pdf::CosArray* array = next->as_array()) {
      walk.add(std::min<std::uint64_t>(array->size(), array_count_limit));
      if (walk.examined >= max_examined_actions + 1) return too_deeply_chained_text();
      queue_referenced_actions(walk, document, *array);
      for (const pdf::CosObject& e : *array) {
        if (const pdf::CosDictionary* ed = e.dictionary_or_stream_dict()) stack.push_back(ed);
      }
    }
  }
  return std::nullopt;
}

bool has_appearance(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  pdf::SharedObject holder;
  const pdf::CosDictionary* ap = detail::resolved_dict(document, dict, "AP", holder);
  return ap != nullptr && has_key(*ap, "N");
}

bool empty_rect(const pdf::CosDocument& document, const pdf::CosDictionary& dict) {
  pdf::SharedObject holder;
  const pdf::CosObject* rect = detail::resolved_entry(document, dict, "Rect", holder);
  const pdf::CosArray* array = rect == nullptr ? nullptr : rect->as_array();
  if (array == nullptr) return false;
  std::vector<double> numbers;
  for (const pdf::CosObject& e : *array) {
    if (auto v = pdf::resolved_is_number(document, e)) numbers.push_back(*v);
    if (numbers.size() > 4) return false;
  }
  if (numbers.size() != 4) return false;
  return std::abs(numbers[2] - numbers[0]) < 0.000001 && std::abs(numbers[3] - numbers[1]) < 0.000001;
}

}  // namespace

bool is_forbidden_annotation_subtype(std::string_view subtype) {
  return pdf::bytes_in_list(subtype, forbidden_annotation_subtypes);
}

bool looks_like_action(const pdf::CosDictionary& dictionary) {
  if (auto type = pdf::dict_get_name(dictionary, "Type")) return *type == "Action";
  return !(has_key(dictionary, "P") && has_key(dictionary, "K"));
}

std::optional<std::string> find_forbidden_action(const pdf::CosDocument& document,
                                                 const pdf::CosDictionary& action) {
  ActionWalk walk;
  if (auto found = check_action_chain_step(walk, document, action)) return found;
  while (!walk.pending.empty()) {
    const pdf::SharedObject object = std::move(walk.pending.back());
    walk.pending.pop_back();
    if (const pdf::CosDictionary* d = object->as_dictionary()) {
      if (auto found = check_action_chain_step(walk, document, *d)) return found;
    } else if (const pdf::CosArray* array = object->as_array()) {
      walk.add(std::min<std::uint64_t>(array->size(), array_count_limit) + 1);
      if (walk.examined >= max_examined_actions + 1) return too_deeply_chained_text();
      queue_referenced_actions(walk, document, *array);
      std::uint64_t taken = 0;
      for (const pdf::CosObject& e : *array) {
        const pdf::CosDictionary* ed = e.dictionary_or_stream_dict();
        if (ed == nullptr) continue;
        if (++taken > array_count_limit) break;
        if (auto found = check_action_chain_step(walk, document, *ed)) return found;
      }
    }
  }
  return std::nullopt;
}

bool is_annotation_dict(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary,
                        std::optional<std::string_view> type_name,
                        std::optional<std::string_view> subtype_name, bool on_page) {
  if (type_name && *type_name == "Annot") return true;
  if (!subtype_name) return false;
  pdf::SharedObject holder;
  const pdf::CosObject* rect = detail::resolved_entry(document, dictionary, "Rect", holder);
  if (rect == nullptr || rect->as_array() == nullptr) return false;
  return on_page || has_key(dictionary, "P");
}

void check_font_embedding(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary,
                          std::vector<PdfaFinding>& findings) {
  const auto type_name = pdf::dict_get_name(dictionary, "Type");
  const auto subtype_name = pdf::dict_get_name(dictionary, "Subtype");
  const bool is_font = (type_name && *type_name == "Font") || (has_key(dictionary, "BaseFont") && subtype_name);
  if (!is_font) return;
  if (subtype_name && *subtype_name == "Type3") return;
  std::optional<std::string> base_font;
  if (auto name = detail::resolved_name(document, dictionary, "BaseFont")) base_font = name_text(*name);
  const pdf::CosObject* descriptor = nullptr;
  pdf::SharedObject d_holder;
  pdf::SharedObject first_holder;
  if (subtype_name && *subtype_name == "Type0") {
    const pdf::CosObject* descendants = detail::resolved_entry(document, dictionary, "DescendantFonts", d_holder);
    const pdf::CosArray* array = descendants == nullptr ? nullptr : descendants->as_array();
    if (array != nullptr && !array->empty()) {
      const pdf::CosDictionary* first = resolved(document, array->front(), first_holder).dictionary_or_stream_dict();
      if (first != nullptr) descriptor = first->get("FontDescriptor");
    }
  } else {
    descriptor = dictionary.get("FontDescriptor");
  }
  bool embedded = false;
  if (descriptor != nullptr) {
    pdf::SharedObject holder;
    const pdf::CosDictionary* fd = resolved(document, *descriptor, holder).dictionary_or_stream_dict();
    // A font-file entry whose value is null, or a reference to an object the
    // file doesn't hold, counts as absent, as an entry with a null value does
    // in any dictionary; what the value is otherwise isn't examined.
    const auto has_font_file = [&](std::string_view key) {
      pdf::SharedObject file_holder;
      const pdf::CosObject* file = detail::resolved_entry(document, *fd, key, file_holder);
      return file != nullptr && !file->is_null();
    };
    embedded = fd != nullptr && (has_font_file("FontFile") || has_font_file("FontFile2") ||
                                 has_font_file("FontFile3"));
  }
  if (embedded) return;
  if (base_font) {
    add_finding(findings, "6.2.11.4", "The font {} isn't embedded", std::move(base_font), std::nullopt, false);
  } else {
    add_finding(findings, "6.2.11.4", "A font isn't embedded", std::nullopt, std::nullopt, false);
  }
}

void check_pdfa_objects(const pdf::CosDocument& document, PdfaLevel level,
                        const pdf::CosDictionary& dictionary, const pdf::CosObject& object, bool font_used,
                        bool on_page, std::uint64_t page_index, std::vector<PdfaFinding>& findings) {
  const auto type_name = pdf::dict_get_name(dictionary, "Type");
  const auto subtype_name = pdf::dict_get_name(dictionary, "Subtype");

  // 1. Actions written in the object itself.
  const auto check_action = [&](const pdf::CosDictionary& action) {
    if (auto found = find_forbidden_action(document, action)) {
      add_finding(findings, "6.5.1", "A {} action isn't allowed", std::move(found), std::nullopt, true);
    }
  };
  if (has_key(dictionary, "S") && looks_like_action(dictionary)) check_action(dictionary);
  for (std::string_view key : {std::string_view("A"), std::string_view("OpenAction")}) {
    const pdf::CosObject* value = dictionary.get(key);
    if (value == nullptr) continue;
    if (const pdf::CosDictionary* d = value->dictionary_or_stream_dict()) check_action(*d);
  }

  // 2. Annotations.
  const bool annotation = object.kind() == pdf::CosKind::Dictionary &&
                          is_annotation_dict(document, dictionary, type_name, subtype_name, on_page);
  if (annotation) {
    const std::optional<std::uint64_t> page = on_page ? std::optional<std::uint64_t>(page_index) : std::nullopt;
    const std::string subtype_text = subtype_name ? name_text(*subtype_name) : std::string();
    const bool popup = subtype_name && *subtype_name == "Popup";
    if (subtype_name && is_forbidden_annotation_subtype(*subtype_name)) {
      add_finding(findings, "6.3.1", "{} annotations aren't allowed", subtype_text, page, true);
      return;
    }
    const auto flags = pdf::dict_get_integer(dictionary, "F");
    if (!popup && !(flags && (*flags & 0x27) == 4)) {
      add_finding(findings, "6.3.2", "A {} annotation isn't set to print, or is hidden", subtype_text, page,
                  true);
    }
    const bool link = subtype_name && *subtype_name == "Link";
    if (!has_appearance(document, dictionary) && !popup && !link && !empty_rect(document, dictionary)) {
      add_finding(findings, "6.3.3", "A {} annotation has no appearance stream", subtype_text, page, false);
    }
    if (has_key(dictionary, "AA")) {
      add_finding(findings, "6.5.2", "A {} annotation has additional actions", subtype_text, page, true);
    }
  } else if (has_key(dictionary, "FT") && has_key(dictionary, "AA")) {
    // 3. Form fields.
    add_finding(findings, "6.5.2", "A form field has additional actions", std::nullopt, std::nullopt, true);
  }

  // 4. Fonts.
  if (font_used) check_font_embedding(document, dictionary, findings);

  // 5. Streams.
  if (const pdf::CosStream* stream = object.as_stream()) {
    (void)stream;
    pdf::SharedObject holder;
    std::vector<std::string> filters;
    if (const pdf::CosObject* filter = detail::resolved_entry(document, dictionary, "Filter", holder)) {
      if (const pdf::CosName* n = filter->as_name()) {
        filters.push_back(n->bytes);
      } else if (const pdf::CosArray* array = filter->as_array()) {
        for (const pdf::CosObject& e : *array) {
          pdf::SharedObject h;
          if (const pdf::CosName* element = resolved(document, e, h).as_name()) filters.push_back(element->bytes);
        }
      }
    }
    for (const std::string& f : filters) {
      if (f == "LZWDecode" || f == "LZW") {
        add_finding(findings, "6.1.7.2", "A stream uses LZW compression", std::nullopt, std::nullopt, false);
        break;
      }
    }
    if (has_key(dictionary, "F") || has_key(dictionary, "FFilter")) {
      add_finding(findings, "6.1.7.1", "A stream refers to an external file", std::nullopt, std::nullopt, false);
    }
    if (subtype_name && *subtype_name == "Image") {
      const pdf::CosObject* interpolate = dictionary.get("Interpolate");
      if (interpolate != nullptr && interpolate->as_boolean() != nullptr && *interpolate->as_boolean()) {
        add_finding(findings, "6.2.8", "An image asks to be interpolated", std::nullopt, std::nullopt, true);
      }
      if (has_key(dictionary, "Alternates") || has_key(dictionary, "OPI")) {
        add_finding(findings, "6.2.8", "An image has alternates or OPI information", std::nullopt, std::nullopt,
                    true);
      }
    }
    if (subtype_name && *subtype_name == "PS") {
      add_finding(findings, "6.2.9", "PostScript XObjects aren't allowed", std::nullopt, std::nullopt, false);
    }
  }

  // 6. Embedded files.
  if (type_name && *type_name == "Filespec" && has_key(dictionary, "EF")) {
    if (level == PdfaLevel::Pdfa3b) {
      if (!has_key(dictionary, "AFRelationship")) {
        add_finding(findings, "6.8", "An embedded file has no AFRelationship", std::nullopt, std::nullopt, true);
      }
    } else {
      add_finding(findings, "6.8", "Embedded files must be PDF/A files themselves (use PDF/A-3 for others)",
                  std::nullopt, std::nullopt, false);
    }
  }
}

}  // namespace varnosta::preflight
