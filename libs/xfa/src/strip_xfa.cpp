/*
 * Removes the XFA form from a PDF document and reports what went with it. strip_xfa edits copies
 * of the catalog and the AcroForm dictionary and writes them back late, while field and group
 * objects are replaced one at a time on the way. Comparing the data with the fields and reading
 * the packet names come before any removal, because both read entries that later steps delete. The
 * packet streams are deleted last, once the rewritten AcroForm no longer names them. The helpers
 * each serve one step and gather their findings in a single XfaRemovalReport.
 */
#include "xfa/strip_xfa.hpp"

#include "xfa/data_lookup.hpp"
#include "xfa/data_values.hpp"
#include "xfa/form_detection.hpp"
#include "xfa/form_fonts.hpp"
#include "xfa/form_writer.hpp"
#include "xfa/layout_record.hpp"
#include "xfa/packet_text.hpp"
#include "xfa/xfa_form.hpp"

#include "base/utf8.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/filters.hpp"
#include "pdf/text_string.hpp"

#include <array>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace varnosta::xfa {
namespace {

constexpr std::uint64_t xfa_stream_limit = 67'108'864;
constexpr std::uint64_t xfa_nesting_limit = 1024;
constexpr std::uint32_t xfa_node_limit = 1'000'000;
// Values nested deeper than this are not counted, so for very deep data the reported number is a
// lower bound.
constexpr std::uint32_t unshown_depth_limit = 64;

// strip_fields removes these from each field it visits and adds the number it found to
// keys_removed. A field holding VNSom and VNItems adds 2.
constexpr std::array<std::string_view, 6> field_bookkeeping_keys = {"VNSom",  "VNXfaClick", "VNXfaImage",
                                                                    "VNXfaDate", "VNXfaNode", "VNItems"};

// The object must be a dictionary or a stream, since the last line dereferences without a check.
// Callers test dictionary_or_stream_dict() first.
pdf::CosDictionary& dictionary_of(pdf::CosObject& object) {
  if (auto* s = object.as_stream()) return s->dict;
  return *object.as_dictionary();
}

// The packet names a single XFA stream holds: the children of an xdp root,
// else the root's own name; "xdp" when nothing can be read.
std::vector<std::string> stream_packet_names(const pdf::CosStream& stream) {
  std::vector<std::string> names;
  auto decoded = pdf::decode_stream(stream, xfa_stream_limit);
  // A stream that cannot be decoded becomes an empty buffer and ends up at the "xdp" fallback, so
  // a damaged stream never stops the removal.
  pdf::ByteBuffer bytes = decoded ? std::move(*decoded) : pdf::ByteBuffer{};
  const std::optional<PacketText> text = decode_packet_text(bytes);
  // Nesting is measured on the raw text before parsing, so text nested too deeply never reaches
  // the parser.
  if (text && xml_nesting_depth(text->text) <= xfa_nesting_limit) {
    if (auto parsed = parse_xfa_xml(text->text, xfa_node_limit)) {
      if (const XfaXmlElement* root = parsed->element(parsed->root)) {
        if (root->name == "xdp") {
          names = collect_packet_names(*parsed, root->children);
        } else {
          names.push_back(root->name);
        }
      }
    }
  }
  if (names.empty()) names.emplace_back("xdp");
  return names;
}

// Reports what the data holds that no written field shows. Each field
// shows the node the datasets writer fills from it: the node its <bind>
// names (a reference, a global value) from its node path, or from its full
// name in a static form of another tool, which writes no node paths; a
// field bound to nothing shows no node. The node paths are read from every
// node of the field tree that has one, field or not.
void compare_data(const pdf::CosDocument& document, XfaRemovalReport& report) {
  const std::optional<XfaDataNode> data = read_xfa_datasets(document);
  // Both early returns leave data_compared untouched, which lets a caller tell "not compared" from
  // "compared, and nothing was unshown".
  if (!data) return;
  auto loaded = load_form_template(document);
  if (!loaded) return;
  std::set<std::string> soms;
  for (const auto& [som, name] : read_field_som_map(document)) soms.insert(som);
  for (const FieldValue& entry : collect_field_values(document))
    soms.insert(field_som_text(document, entry));
  std::set<SomPath> shown;
  for (const std::string& som : soms) {
    // Three outcomes: no path means the form has no binding of its own to offer, and the name
    // itself is resolved; an empty path means the field is bound to nothing and shows no node; any
    // other path is the node shown.
    std::optional<SomPath> bound = field_data_path(&*loaded->form, som, &*data);
    if (!bound) {
      shown.insert(resolve_som_path(*loaded->form, som));
    } else if (!bound->empty()) {
      shown.insert(std::move(*bound));
    }
  }
  SomPath path;
  count_unshown_data_values(*data, path, shown, report.unshown_values, 0);
  report.data_compared = true;
}

// State of an iterative walk over the field tree. `visited` stops loops and repeated fields,
// `visited_kids` does the same for Kids arrays that are objects of their own, and `stack` holds
// the fields still to be handled.
struct FieldWalk {
  pdf::CosObjectIdSet visited;
  pdf::CosObjectIdSet visited_kids;
  std::vector<pdf::CosObjectId> stack;

  void push(const pdf::CosObject& element) {
    const pdf::CosObjectId* id = element.as_reference();
    // Only referenced fields are walked, because a field is rewritten under its object number and
    // a direct element has none.
    if (id == nullptr) return;
    if (visited.size() >= strip_field_visit_limit) return;
    // The insert returns true when the id was already in the set, so each field is queued at most
    // once.
    if (!pdf::object_id_set_insert(visited, *id)) stack.push_back(*id);
  }
};

// Visits every field reachable within the visit limit, counts the special ones and drops their
// bookkeeping keys. A failed replacement ends the walk at once; fields replaced before it stay
// replaced.
std::expected<void, XfaError> strip_fields(pdf::CosDocument& document, const pdf::CosDictionary& acroform,
                                           XfaRemovalReport& report) {
  const pdf::CosObject* fields = acroform.get("Fields");
  if (fields == nullptr) return {};
  FieldWalk walk;
  {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *fields);
    const pdf::CosArray* array = resolved->as_array();
    if (array == nullptr) return {};
    for (const pdf::CosObject& element : *array) walk.push(element);
  }
  while (!walk.stack.empty()) {
    const pdf::CosObjectId id = walk.stack.back();
    walk.stack.pop_back();
    const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
    const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    // Both counts look at whether the key is present, not at its value, and must be taken from the
    // object as it was before the keys go.
    if (dict->get("VNXfaClick") != nullptr) ++report.script_buttons;
    if (dict->get("VNXfaImage") != nullptr) ++report.image_fields;
    std::uint64_t present = 0;
    for (std::string_view key : field_bookkeeping_keys) present += dict->get(key) != nullptr ? 1 : 0;
    // Fields without any of the keys are not rewritten.
    if (present > 0) {
      report.keys_removed += present;
      pdf::CosObject copy = *object;
      pdf::CosDictionary& copy_dict = dictionary_of(copy);
      for (std::string_view key : field_bookkeeping_keys) pdf::dict_remove(copy_dict, key);
      if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy)); !replaced) {
        return std::unexpected(XfaError::from_pdf(std::move(replaced.error())));
      }
    }
    // Kids is read from the object as fetched. The copy written back differs only in the
    // bookkeeping keys, so the children are the same.
    const pdf::CosObject* kids = dict->get("Kids");
    if (kids == nullptr) continue;
    if (const pdf::CosObjectId* kids_id = kids->as_reference()) {
      if (pdf::object_id_set_insert(walk.visited_kids, *kids_id)) continue;
    }
    const pdf::SharedObject kid_list = pdf::resolve_object(document, *kids);
    if (const pdf::CosArray* array = kid_list->as_array()) {
      for (const pdf::CosObject& element : *array) walk.push(element);
    }
  }
  return {};
}

}  // namespace

// Walks the data depth first and counts leaves with non-blank text whose path is not in `shown`.
// `path` is shared by the whole recursion: each push is matched by a pop, so it leaves as it came.
void count_unshown_data_values(const XfaDataNode& node, SomPath& path, const std::set<SomPath>& shown,
                               std::uint64_t& counter, std::uint32_t depth) {
  if (depth > unshown_depth_limit) return;
  std::map<std::string, std::uint64_t> seen;
  for (const XfaDataNode& child : node.children) {
    // The index counts earlier siblings of the same name: children a, b, a get a[0], b[0] and
    // a[1]. Paths in `shown` must be numbered the same way to match.
    const std::uint64_t index = seen[child.name]++;
    path.push_back({child.name, index});
    // A node with children is only descended into; text of its own is not counted.
    if (!child.children.empty()) {
      count_unshown_data_values(child, path, shown, counter, depth + 1);
    } else if (!base::trim_white_space(child.text).empty() && !shown.contains(path)) {
      ++counter;
    }
    path.pop_back();
  }
}

std::vector<std::string> collect_packet_names(const XfaXmlDocument& document,
                                              const std::vector<std::size_t>& children) {
  std::vector<std::string> names;
  for (std::size_t child : children) {
    // Children that are not elements, such as text between packets, are passed over. Order and
    // repeated names are kept.
    if (const XfaXmlElement* element = document.element(child)) names.push_back(element->name);
  }
  return names;
}

// Rewrites the group from a copy even if the marker is absent. A group that is neither a
// dictionary nor a stream is an error.
std::expected<void, XfaError> remove_relevance_marker(pdf::CosDocument& document, pdf::CosObjectId group) {
  const pdf::SharedObject object = pdf::get_object(document, group.number, group.generation);
  if (object->dictionary_or_stream_dict() == nullptr) {
    return std::unexpected(XfaError::from_pdf(pdf::PdfError::not_a_dictionary(group)));
  }
  pdf::CosObject copy = *object;
  pdf::dict_remove(dictionary_of(copy), "VNXfaRelevant");
  if (auto replaced = pdf::replace_object(document, group.number, group.generation, std::move(copy)); !replaced) {
    return std::unexpected(XfaError::from_pdf(std::move(replaced.error())));
  }
  return {};
}

// A document without a usable catalog, AcroForm or XFA entry is left alone and gives the report as
// it stands. `fields_from`, when given, only supplies the data and fields for the comparison; all
// removal happens in `document`.
std::expected<XfaRemovalReport, XfaError> strip_xfa(pdf::CosDocument& document,
                                                    const pdf::CosDocument* fields_from) {
  XfaRemovalReport report;
  // 1. Catalog, AcroForm and XFA, as copies.
  const std::optional<pdf::CosObjectId> catalog_id = pdf::dict_get_reference(document.trailer(), "Root");
  if (!catalog_id) return report;
  const pdf::SharedObject catalog_object = pdf::get_object(document, catalog_id->number, catalog_id->generation);
  if (catalog_object->dictionary_or_stream_dict() == nullptr) return report;
  pdf::CosObject catalog = *catalog_object;
  pdf::CosDictionary& catalog_dict = dictionary_of(catalog);
  const pdf::CosObject* form_value = catalog_dict.get("AcroForm");
  if (form_value == nullptr) return report;
  // The AcroForm's own object when the catalog refers to it; one held in
  // the catalog has none.
  const bool form_is_indirect = form_value->as_reference() != nullptr;
  const pdf::CosObjectId form_id = form_is_indirect ? *form_value->as_reference() : pdf::CosObjectId{};
  pdf::CosObject form = *pdf::resolve_object(document, *form_value);
  if (form.dictionary_or_stream_dict() == nullptr) return report;
  pdf::CosDictionary& form_dict = dictionary_of(form);
  // This points into `form`, so every use of it has to come before step 5 removes the key.
  const pdf::CosObject* xfa_value = form_dict.get("XFA");
  if (xfa_value == nullptr) return report;

  // 2. and 3. What goes with it.
  compare_data(fields_from != nullptr ? *fields_from : document, report);
  if (std::optional<LayoutRecord> record = read_layout_record(document)) {
    report.layout_warnings = std::move(record->warnings);
  }

  // 4. The packets and the streams that held them.
  std::vector<pdf::CosObjectId> doomed;
  {
    const pdf::SharedObject xfa = pdf::resolve_object(document, *xfa_value);
    if (const pdf::CosArray* array = xfa->as_array()) {
      for (std::size_t i = 0; i < array->size(); ++i) {
        const pdf::CosObject& element = (*array)[i];
        if (const pdf::CosString* name = element.as_string()) {
          // An XFA array alternates names and streams: (template) 5 0 R (datasets) 6 0 R gives two
          // packet names and the doomed objects 5 and 6. The extra increment below steps over the
          // stream just taken.
          report.packet_names.push_back(pdf::decode_text_string(name->bytes));
          if (i + 1 < array->size()) {
            if (const pdf::CosObjectId* stream = (*array)[i + 1].as_reference()) doomed.push_back(*stream);
            ++i;
          }
        } else if (const pdf::CosObjectId* stream = element.as_reference()) {
          // A reference with no name before it is still deleted, but adds no packet name.
          doomed.push_back(*stream);
        }
      }
    } else if (const pdf::CosStream* stream = xfa->as_stream()) {
      if (const pdf::CosObjectId* id = xfa_value->as_reference()) doomed.push_back(*id);
      report.packet_names = stream_packet_names(*stream);
    }
  }

  // 5. The AcroForm's own keys.
  for (std::string_view key : {"XFA", "NeedsRendering", "VNXfaLayout", "VNXfaOverrides"}) {
    pdf::dict_remove(form_dict, key);
  }
  // 6. The fields' bookkeeping.
  if (auto fields = strip_fields(document, form_dict, report); !fields) return std::unexpected(fields.error());
  // 7. and 8.
  if (form_is_indirect) {
    // `form_dict` refers into `form`, so it must not be used after either of these moves.
    pdf::set_object(document, form_id.number, form_id.generation, std::move(form));
  } else {
    pdf::dict_set(catalog_dict, "AcroForm", std::move(form));
  }
  pdf::dict_remove(catalog_dict, "NeedsRendering");
  // 9. The relevance groups of an earlier layout.
  for (const std::optional<pdf::CosObjectId>& group : find_relevance_ocgs(document, catalog_dict)) {
    if (!group) continue;
    if (auto removed = remove_relevance_marker(document, *group); !removed) {
      return std::unexpected(removed.error());
    }
  }
  // 10. to 12.
  report.usage_rights_removed = remove_usage_rights(document, catalog_dict);
  // Written only now because the earlier steps, the removal of usage rights among them, all edit
  // this one copy.
  pdf::set_object(document, catalog_id->number, catalog_id->generation, std::move(catalog));
  for (const pdf::CosObjectId& id : doomed) pdf::delete_object(document, id.number, id.generation);
  return report;
}

}  // namespace varnosta::xfa
