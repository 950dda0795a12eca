/*
 * Answers, without loading the template, what sort of XFA form a document holds and what an
 * earlier layout recorded in it. Both questions go from the trailer to the catalog and on to the
 * AcroForm, and give no value when a link in that chain is missing. Numbers and warnings from the
 * record are held to fixed limits, as they come from the file.
 */
#include "xfa/xfa_kind.hpp"

#include "xfa/layout_record.hpp"
#include "xfa_common.hpp"

#include "pdf/text_string.hpp"

#include <algorithm>

namespace varnosta::xfa {
namespace {

// A missing dictionary, a missing key and a value that is not a boolean all count as false.
bool is_true(const pdf::CosDocument& document, const pdf::CosDictionary* dict,
             std::string_view key) {
  if (dict == nullptr) return false;
  const pdf::CosObject* value = dict->get(key);
  if (value == nullptr) return false;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  const bool* flag = resolved->as_boolean();
  return flag != nullptr && *flag;
}

}  // namespace

// Despite the name this gives a set of facts, not a yes or no: no value means there is no XFA
// entry, and the flags inside describe the form.
std::optional<XfaKind> is_dynamic_xfa_form(const pdf::CosDocument& document) {
  // The catalog is an object of its own, as the trailer must refer to it.
  const pdf::CosObject* root = document.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return std::nullopt;
  pdf::SharedObject catalog_holder;
  pdf::SharedObject holder;
  const pdf::CosDictionary* acroform = acroform_dictionary(document, catalog_holder, holder);
  if (acroform == nullptr || acroform->get("XFA") == nullptr) return std::nullopt;
  XfaKind kind;
  // A non-null acroform means the catalog was resolved, so catalog_holder can be used here. The
  // flag counts in either dictionary.
  kind.needs_rendering = is_true(document, catalog_holder->dictionary_or_stream_dict(),
                                 "NeedsRendering") ||
                         is_true(document, acroform, "NeedsRendering");
  if (const pdf::CosObject* fields = acroform->get("Fields")) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, *fields);
    // An empty Fields array counts as having no fields.
    kind.has_fields = resolved->as_array() != nullptr && !resolved->as_array()->empty();
  }
  // Presence is enough here; read_layout_record looks at the content and can still find no usable
  // record.
  kind.laid_out = acroform->get("VNXfaLayout") != nullptr;
  return kind;
}

std::optional<LayoutRecord> read_layout_record(const pdf::CosDocument& document) {
  const std::optional<pdf::CosObjectId> root = pdf::dict_get_reference(document.trailer(), "Root");
  if (!root) return std::nullopt;
  const pdf::SharedObject catalog = pdf::get_object(document, root->number, root->generation);
  const pdf::CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  if (catalog_dict == nullptr) return std::nullopt;
  pdf::SharedObject acroform_holder;
  const pdf::CosDictionary* acroform =
      pdf::resolve_to_dictionary(document, catalog_dict->get("AcroForm"), acroform_holder);
  if (acroform == nullptr) return std::nullopt;
  pdf::SharedObject record_holder;
  const pdf::CosDictionary* dict = pdf::resolve_to_dictionary(document, acroform->get("VNXfaLayout"), record_holder);
  if (dict == nullptr) return std::nullopt;
  LayoutRecord record;
  if (const pdf::CosObject* warnings = dict->get("Warnings")) {
    const pdf::SharedObject list = pdf::resolve_object(document, *warnings);
    if (const pdf::CosArray* items = list->as_array()) {
      for (const pdf::CosObject& item : *items) {
        // Items that are not strings are passed over and do not count towards the limit.
        if (record.warnings.size() == max_layout_warnings) break;
        if (const pdf::CosString* text = item.as_string()) {
          record.warnings.push_back(pdf::decode_text_string(text->bytes));
        }
      }
    }
  }
  // Missing, zero and negative numbers give 0, and larger ones are cut to the limit. The sign is
  // tested before the cast, because -5 as an unsigned value would be huge and come out as the
  // limit.
  auto count = [&](std::string_view key, std::uint64_t limit) -> std::uint64_t {
    const auto n = pdf::dict_get_integer(*dict, key);
    if (!n || *n < 1) return 0;
    return std::min(static_cast<std::uint64_t>(*n), limit);
  };
  record.page_count = count("Pages", max_layout_pages);
  record.field_count = count("Fields", max_layout_fields);
  return record;
}

}  // namespace varnosta::xfa
