// The field values of an FDF file: the /Fields tree of its FDF dictionary,
// read in pre-order with the import budget, loops through /Kids cut, and
// the comments of /Annots counted.
#include "forms/exchange/import.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace varnosta::forms {

namespace {

using pdf::CosObject;
using pdf::CosObjectId;

constexpr std::uint64_t fdf_decode_limit = 1073741824;
// Kids below this many levels are left out without a word.
constexpr std::size_t fdf_field_depth = 32;

constexpr std::array<std::string_view, 17> comment_subtypes = {
    "Text",      "FreeText",  "Line",  "Square",   "Circle", "Polygon", "PolyLine", "Highlight",      "Underline",
    "Squiggly",  "StrikeOut", "Stamp", "Caret",    "Ink",    "FileAttachment", "Sound", "Redact"};

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct FieldReader {
  const pdf::CosDocument& fdf;
  ImportBudget& budget;
  std::vector<CosObjectId> ancestry;
  std::vector<ImportedEntry>& out;

  std::expected<void, ExchangeError> read(const pdf::CosArray& fields, const std::string& parent, std::size_t depth) {
    if (depth > fdf_field_depth) return {};
    for (const CosObject& element : fields) {
      if (auto charged = budget.charge(1, 0); !charged) return charged;
      const CosObjectId* ref = element.as_reference();
      if (ref != nullptr && std::find(ancestry.begin(), ancestry.end(), *ref) != ancestry.end()) continue;
      const pdf::SharedObject resolved = pdf::resolve_object(fdf, element);
      const pdf::CosDictionary* dict = resolved ? resolved->dictionary_or_stream_dict() : nullptr;
      if (dict == nullptr) continue;
      const CosObject* t = dict->get("T");
      const pdf::SharedObject t_resolved = t != nullptr ? pdf::resolve_object(fdf, *t) : nullptr;
      const pdf::CosString* t_string = t_resolved ? t_resolved->as_string() : nullptr;
      if (t_string == nullptr) continue;
      const std::string partial = pdf::decode_text_string(t_string->bytes);
      std::string name = parent.empty() ? partial : parent + "." + partial;
      if (auto charged = budget.charge(0, name.size()); !charged) return charged;
      if (const CosObject* v = dict->get("V")) {
        const pdf::SharedObject value = pdf::resolve_object(fdf, *v);
        std::vector<std::string> values;
        if (const pdf::CosString* s = value->as_string()) {
          values.push_back(pdf::decode_text_string(s->bytes));
        } else if (value->as_name() != nullptr) {
          values.push_back(*text_of_string_or_name(*value));
        } else if (const pdf::CosArray* items = value->as_array()) {
          if (auto charged = budget.charge(items->size(), 0); !charged) return charged;
          for (const CosObject& item : *items) {
            const pdf::SharedObject resolved_item = pdf::resolve_object(fdf, item);
            if (const pdf::CosString* item_text = resolved_item->as_string()) {
              values.push_back(pdf::decode_text_string(item_text->bytes));
            }
          }
        }
        std::uint64_t bytes = 0;
        for (const std::string& text : values) bytes = saturating_add(bytes, text.size());
        if (auto charged = budget.charge(values.size(), bytes); !charged) return charged;
        out.push_back({name, std::move(values)});
      }
      if (const CosObject* kids = dict->get("Kids")) {
        const pdf::SharedObject kids_resolved = pdf::resolve_object(fdf, *kids);
        if (const pdf::CosArray* array = kids_resolved->as_array()) {
          if (ref != nullptr) ancestry.push_back(*ref);
          auto read_kids = read(*array, name, depth + 1);
          if (ref != nullptr) ancestry.pop_back();
          if (!read_kids) return read_kids;
        }
      }
    }
    return {};
  }
};

bool is_comment(const pdf::CosDocument& fdf, const CosObject& element) {
  const pdf::SharedObject resolved = pdf::resolve_object(fdf, element);
  const pdf::CosDictionary* dict = resolved->as_dictionary();
  if (dict == nullptr) return false;
  const std::optional<std::string_view> subtype = pdf::dict_get_name(*dict, "Subtype");
  if (!subtype) return false;
  return std::find(comment_subtypes.begin(), comment_subtypes.end(), *subtype) != comment_subtypes.end();
}

}  // namespace

std::expected<void, ExchangeError> ImportBudget::charge(std::uint64_t values, std::uint64_t bytes) {
  if (values > values_left_ || bytes > bytes_left_) {
    return std::unexpected(ExchangeError::unreadable(fmt::format(
        "the file expands to more than {} values or {} MiB of text", start_values, start_bytes >> 20)));
  }
  values_left_ -= values;
  bytes_left_ -= bytes;
  return {};
}

std::expected<ReadValues, ExchangeError> read_fdf_values(std::span<const std::uint8_t> bytes) {
  auto source = std::make_shared<const pdf::ByteBuffer>(bytes.begin(), bytes.end());
  auto opened = pdf::open_document(std::move(source), pdf::SecurityCredentials::none(), fdf_decode_limit);
  if (!opened) return std::unexpected(ExchangeError::unreadable(opened.error().text()));
  const pdf::CosDocument& fdf = *opened;
  const CosObject* root = fdf.trailer().get("Root");
  if (root == nullptr || root->as_reference() == nullptr) return std::unexpected(ExchangeError::unreadable("no /Root"));
  const pdf::SharedObject catalog = pdf::resolve_object(fdf, *root);
  const pdf::CosDictionary* catalog_dict = catalog->dictionary_or_stream_dict();
  const CosObject* fdf_entry = catalog_dict != nullptr ? catalog_dict->get("FDF") : nullptr;
  const pdf::SharedObject fdf_object = fdf_entry != nullptr ? pdf::resolve_object(fdf, *fdf_entry) : nullptr;
  const pdf::CosDictionary* fdf_dict = fdf_object ? fdf_object->dictionary_or_stream_dict() : nullptr;
  if (fdf_dict == nullptr) return std::unexpected(ExchangeError{ExchangeErrorKind::NotFormData, {}, {}});

  ReadValues read;
  ImportBudget budget;
  if (const CosObject* fields = fdf_dict->get("Fields")) {
    const pdf::SharedObject array = pdf::resolve_object(fdf, *fields);
    if (const pdf::CosArray* items = array->as_array()) {
      FieldReader reader{fdf, budget, {}, read.entries};
      if (auto done = reader.read(*items, "", 0); !done) return std::unexpected(done.error());
    }
  }
  if (const CosObject* annots = fdf_dict->get("Annots")) {
    const pdf::SharedObject array = pdf::resolve_object(fdf, *annots);
    if (const pdf::CosArray* items = array->as_array()) {
      for (const CosObject& item : *items) read.comments_seen += is_comment(fdf, item) ? 1 : 0;
    }
  }
  return read;
}

}  // namespace varnosta::forms
