#include "redact/field_texts.hpp"

#include "forms/read_form_fields.hpp"
#include "forms/value_appearances.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf/text_string.hpp"
#include "redact/document_walk.hpp"
#include "redact/word_matcher.hpp"

#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <vector>

namespace varnosta::redact {
namespace {

using pdf::CosObject;

constexpr std::uint64_t option_depth_limit = 2;

// The value with the removed terms cut out of its texts; none when nothing
// changed. Strings are cut, arrays of them (a list's selection, options and
// their export and shown pairs) element by element, a text stream becomes
// the string of its cut text.
std::optional<CosObject> cut_value(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                                   const CosObject& value, pdf::DecodeBudget& budget, std::uint64_t depth) {
  if (const pdf::CosString* s = value.as_string()) {
    const std::optional<std::string> kept = cut_redacted_terms(matcher, decode_pdf_text_string(s->bytes));
    if (!kept) return std::nullopt;
    return CosObject(pdf::encode_text_string(*kept));
  }
  if (const pdf::CosStream* stream = value.as_stream(); stream != nullptr && depth == 0) {
    auto decoded = pdf::decode_stream_budgeted(budget, document, *stream);
    if (!decoded) return std::nullopt;
    const std::string text = decode_pdf_text_string(
        std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
    const std::optional<std::string> kept = cut_redacted_terms(matcher, text);
    if (!kept) return std::nullopt;
    return CosObject(pdf::encode_text_string(*kept));
  }
  if (const pdf::CosArray* array = value.as_array(); array != nullptr && depth < option_depth_limit) {
    pdf::CosArray out = *array;
    bool changed = false;
    for (CosObject& element : out) {
      const pdf::SharedObject resolved = pdf::resolve_object(document, element);
      if (!resolved) continue;
      if (std::optional<CosObject> cut = cut_value(document, matcher, *resolved, budget, depth + 1)) {
        element = std::move(*cut);
        changed = true;
      }
    }
    if (!changed) return std::nullopt;
    return CosObject::array(std::move(out));
  }
  return std::nullopt;
}

// What a field shows: its values, default values and options.
using ShownValues = std::tuple<std::vector<std::string>, std::vector<std::string>, std::vector<forms::FieldOption>>;

std::map<pdf::CosObjectId, ShownValues> shown_values(const forms::FormFields& fields) {
  std::map<pdf::CosObjectId, ShownValues> out;
  for (const forms::FormField& field : fields.fields) {
    out.emplace(field.id, ShownValues{field.values, field.default_values, field.options});
  }
  return out;
}

}  // namespace

std::expected<FieldTextCut, RedactionError> cut_redacted_field_texts(pdf::CosDocument& document,
                                                                     std::span<const std::string> removed,
                                                                     bool complete) {
  FieldTextCut result;
  // Fields are read through the form alone.
  pdf::SharedObject catalog_holder;
  const pdf::CosDictionary* catalog =
      pdf::resolve_to_dictionary(document, document.trailer().get("Root"), catalog_holder);
  if (catalog == nullptr || catalog->get("AcroForm") == nullptr) return result;
  RedactedWordMatcher matcher = build_redacted_word_matcher(removed, complete);
  if (matcher.state != RedactedWordMatcher::State::Lists) return result;
  const DocumentWalk walk = walk_document(document);
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  std::vector<std::pair<DocumentPlace, CosObject>> changes;
  std::vector<DocumentPlace> rich_values;
  for (const DocumentPlace& place : walk.places) {
    if (place.kind != PlaceKind::FieldValue && place.kind != PlaceKind::FieldOptions) continue;
    const std::optional<CosObject> value = place_value(document, place);
    if (!value) continue;
    std::optional<CosObject> cut = cut_value(document, matcher, *value, budget, 0);
    if (!cut) continue;
    changes.emplace_back(place, std::move(*cut));
    // A text field's rich value says the same in XHTML: it goes when it
    // holds the word, and viewers show the plain value.
    if (place.address.path.size() == 1 && place.address.path.back().key == "V") {
      DocumentPlace rich = place;
      rich.address.path.back() = PlaceStep::entry("RV");
      auto text = place_text(document, rich, budget);
      if (!text || (!text->empty() && contains_redacted_term(matcher, *text))) rich_values.push_back(std::move(rich));
    }
  }
  if (changes.empty()) return result;
  const std::map<pdf::CosObjectId, ShownValues> before = shown_values(forms::read_form_fields(document));
  for (auto& [place, value] : changes) {
    if (auto r = replace_place_value(document, place, std::move(value)); !r) return std::unexpected(r.error());
  }
  if (auto r = remove_places(document, rich_values); !r) return std::unexpected(r.error());
  // Every field whose shown value or options changed (inherited ones
  // included) is drawn again from what it holds now.
  const forms::FormFields after = forms::read_form_fields(document);
  for (const forms::FormField& field : after.fields) {
    const auto was = before.find(field.id);
    if (was != before.end() && was->second == ShownValues{field.values, field.default_values, field.options}) {
      continue;
    }
    ++result.fields_changed;
    if (field.widgets.empty()) continue;
    if (forms::regenerate_field_appearance(document, field, false, 0)) continue;
    // The old look would still show the cut value: it goes, and the page
    // draws nothing of the field until a viewer draws it from its value.
    ++result.not_redrawn;
    for (const forms::FieldWidget& widget : field.widgets) {
      const pdf::SharedObject loaded = pdf::get_object(document, widget.id.number, widget.id.generation);
      const pdf::CosDictionary* dict = loaded ? loaded->as_dictionary() : nullptr;
      if (dict == nullptr || dict->get("AP") == nullptr) continue;
      pdf::CosDictionary copy = *dict;
      pdf::dict_remove(copy, "AP");
      if (auto r = pdf::replace_object(document, widget.id.number, widget.id.generation,
                                       CosObject::dictionary(std::move(copy)));
          !r) {
        return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
      }
    }
  }
  return result;
}

}  // namespace varnosta::redact
