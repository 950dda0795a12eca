// direitos-de-uso: whether the usage rights (Reader's extended features) of
// a document grant the change that makes it read as a second document, as
// the worker judges its own edits: a comment added, removed or changed
// needs Annots Create, Delete or Modify; a field's value Form FillIn; a
// field's widget added or removed Form Add or Delete; every usage-rights
// signature must grant all of it. The editor page asks it of the changes it
// makes itself (notes drawn in the viewer, fields filled) before it writes
// them after the bytes the rights' signature covers.
#include "funcoes/opcoes.hpp"
#include "funcoes/operacoes.hpp"
#include "funcoes/sessao.hpp"

#include "annot/comment_access.hpp"
#include "annot/draw.hpp"
#include "engine/signed_document.hpp"
#include "pdf/document.hpp"
#include "pdf/open_document.hpp"
#include "pdf/value_helpers.hpp"

#include <cmath>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvanesk::motor {

namespace pdf = varnosta::pdf;
namespace engine = varnosta::engine;

namespace {

// Levels of nesting compared; past them two values count as different.
constexpr int value_depth_limit = 64;

// Whether two numbers are one: the viewer writes real numbers back in
// single precision (595.28 comes back as 595.28003).
bool same_number(double a, double b) {
  return a == b || static_cast<float>(a) == static_cast<float>(b);
}

std::optional<double> number_of(const pdf::CosObject& o) {
  if (const std::int64_t* i = o.as_integer()) return static_cast<double>(*i);
  if (const double* r = o.as_real()) return *r;
  return std::nullopt;
}

bool same_value(const pdf::CosObject& a, const pdf::CosObject& b, int depth,
                std::string_view passed_over = {});

bool same_dictionary(const pdf::CosDictionary& a, const pdf::CosDictionary& b, int depth,
                     std::string_view passed_over) {
  const auto counted = [&](const pdf::CosDictionary& d) {
    std::size_t n = 0;
    for (const pdf::DictEntry& e : d.entries()) n += e.key != passed_over ? 1 : 0;
    return n;
  };
  if (counted(a) != counted(b)) return false;
  for (const pdf::DictEntry& e : a.entries()) {
    if (e.key == passed_over) continue;
    const pdf::CosObject* other = b.get(e.key);
    if (other == nullptr || !same_value(e.value, *other, depth + 1)) return false;
  }
  return true;
}

// Whether two objects of the two documents hold the same value, as they are
// written (references by number, not followed): dictionaries whatever the
// order of their keys (less `passed_over`), strings by their bytes,
// numbers by value, streams by their dictionary less its length and their
// data as stored.
bool same_value(const pdf::CosObject& a, const pdf::CosObject& b, int depth,
                std::string_view passed_over) {
  if (depth > value_depth_limit) return false;
  const std::optional<double> x = number_of(a);
  const std::optional<double> y = number_of(b);
  if (x || y) return x && y && same_number(*x, *y);
  if (a.kind() != b.kind()) return false;
  if (const pdf::CosStream* s = a.as_stream()) {
    const pdf::CosStream* t = b.as_stream();
    return same_dictionary(s->dict, t->dict, depth, "Length") &&
           s->data.bytes().size() == t->data.bytes().size() &&
           std::equal(s->data.bytes().begin(), s->data.bytes().end(), t->data.bytes().begin());
  }
  if (const pdf::CosDictionary* d = a.as_dictionary())
    return same_dictionary(*d, *b.as_dictionary(), depth, passed_over);
  if (const pdf::CosArray* l = a.as_array()) {
    const pdf::CosArray* m = b.as_array();
    if (l->size() != m->size()) return false;
    for (std::size_t i = 0; i < l->size(); ++i) {
      if (!same_value((*l)[i], (*m)[i], depth + 1)) return false;
    }
    return true;
  }
  if (const pdf::CosString* s = a.as_string()) return s->bytes == b.as_string()->bytes;
  return a == b;
}

struct Annotation {
  pdf::SharedObject object;
  bool widget = false;
  std::uint64_t page = 0;   // from 1
  std::uint64_t index = 0;  // in the page's Annots
};

// The annotations of the pages by their object, as the pages number them;
// an annotation written inside Annots (no object) is not counted.
// A page tree these numbers cannot follow, or one cut short, is refused:
// taken as no annotations, the change would seem to need no right.
std::expected<std::map<pdf::CosObjectId, Annotation>, std::string> annotations_of(
    const pdf::CosDocument& document) {
  std::map<pdf::CosObjectId, Annotation> out;
  auto numbered = varnosta::annot::list_pages_as_numbered(document);
  if (!numbered && numbered.error().kind != varnosta::annot::AnnotationErrorKind::NoPageTree)
    return std::unexpected(numbered.error().text());
  const std::vector<pdf::CosObjectId> pages =
      numbered ? std::move(*numbered) : std::vector<pdf::CosObjectId>{};
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::vector<pdf::CosObject> entries =
        varnosta::annot::page_annotation_refs(document, pages[p]);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const pdf::CosObjectId* id = entries[i].as_reference();
      if (id == nullptr || out.contains(*id)) continue;
      pdf::SharedObject object = pdf::get_object(document, id->number, id->generation);
      const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
      if (dict == nullptr) continue;
      const bool widget =
          pdf::dict_get_name(*dict, "Subtype") == std::optional<std::string_view>("Widget");
      out.emplace(*id, Annotation{std::move(object), widget, p + 1, i});
    }
  }
  return out;
}

// A field's value: nothing when the object is no field (neither T nor FT),
// a null object when the field has none.
std::optional<pdf::CosObject> field_value(const pdf::CosDocument& document,
                                          const pdf::SharedObject& object) {
  const pdf::CosDictionary* dict = object ? object->dictionary_or_stream_dict() : nullptr;
  if (dict == nullptr || (dict->get("T") == nullptr && dict->get("FT") == nullptr))
    return std::nullopt;
  const pdf::CosObject* value = dict->get("V");
  if (value == nullptr) return pdf::CosObject();
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  return resolved ? *resolved : pdf::CosObject();
}

struct Needs {
  std::vector<engine::UsageRight> rights;
  // The comments (not widgets) the second document adds: page, index.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> created;

  void need(std::string_view key, std::string_view name) {
    for (const engine::UsageRight& r : rights) {
      if (r.key == key && r.name == name) return;
    }
    rights.push_back({key, name});
  }
};

std::expected<Needs, std::string> rights_the_change_needs(const pdf::CosDocument& before,
                                                          const pdf::CosDocument& after) {
  Needs needs;
  auto old_read = annotations_of(before);
  if (!old_read) return std::unexpected(std::move(old_read.error()));
  auto new_read = annotations_of(after);
  if (!new_read) return std::unexpected(std::move(new_read.error()));
  const std::map<pdf::CosObjectId, Annotation>& old_ones = *old_read;
  const std::map<pdf::CosObjectId, Annotation>& new_ones = *new_read;
  for (const auto& [id, a] : new_ones) {
    const auto was = old_ones.find(id);
    if (was == old_ones.end()) {
      needs.need(a.widget ? "Form" : "Annots", a.widget ? "Add" : "Create");
      if (!a.widget) needs.created.emplace_back(a.page, a.index);
      continue;
    }
    if (a.widget) continue;
    // A comment that had no unique name takes one from the viewer's save.
    const pdf::CosDictionary* old_dict = was->second.object->dictionary_or_stream_dict();
    const bool named_now = old_dict->get("NM") == nullptr;
    if (!same_value(*was->second.object, *a.object, 0, named_now ? "NM" : ""))
      needs.need("Annots", "Modify");
  }
  for (const auto& [id, a] : old_ones) {
    if (!new_ones.contains(id)) needs.need(a.widget ? "Form" : "Annots", "Delete");
  }
  for (const std::uint32_t n : pdf::list_object_numbers(after)) {
    const std::uint16_t generation = pdf::object_generation(after, n);
    const std::optional<pdf::CosObject> now =
        field_value(after, pdf::get_object(after, n, generation));
    const std::optional<pdf::CosObject> then =
        pdf::object_exists(before, n, generation)
            ? field_value(before, pdf::get_object(before, n, generation))
            : std::nullopt;
    const bool none_now = !now || now->kind() == pdf::CosKind::Null;
    const bool none_then = !then || then->kind() == pdf::CosKind::Null;
    if (none_now && none_then) continue;
    if (none_now || none_then || !same_value(*then, *now, 0)) needs.need("Form", "FillIn");
  }
  return needs;
}

MotorResult<pdf::CosDocument> read_input(const MotorRequest& request, std::size_t index) {
  auto document = pdf::open_document(request_input_buffer(request, index),
                                     pdf::SecurityCredentials::with_password(""));
  if (!document) {
    return std::unexpected(motor_error(MotorErrorKind::Ilegivel,
                                       index == 0 ? "o documento de antes" : "o documento mudado"));
  }
  return std::move(*document);
}

}  // namespace

MotorResult<MotorOutput> op_direitos_de_uso(const MotorRequest& request) {
  auto before = read_input(request, 0);
  if (!before) return std::unexpected(std::move(before.error()));
  auto after = read_input(request, 1);
  if (!after) return std::unexpected(std::move(after.error()));
  const bool carries = !engine::usage_rights_signatures(*before).empty();
  const bool remain = !engine::usage_rights_signatures(*after).empty();
  if (!carries) return report_only(Json{{"comDireitos", false}, {"restam", remain}});
  const auto found = rights_the_change_needs(*before, *after);
  if (!found) return std::unexpected(motor_error(MotorErrorKind::Ilegivel, found.error()));
  const Needs& needs = *found;
  Json asked = Json::array();
  for (const engine::UsageRight& r : needs.rights)
    asked.push_back(Json{{"chave", r.key}, {"nome", r.name}});
  Json created = Json::array();
  for (const auto& [page, index] : needs.created)
    created.push_back(Json{{"pagina", page}, {"indice", index}});
  return report_only(Json{{"comDireitos", true},
                          {"concedida", engine::usage_rights_grant(*before, needs.rights)},
                          {"restam", remain},
                          {"pedidos", std::move(asked)},
                          {"criados", std::move(created)}});
}

}  // namespace tolvanesk::motor
