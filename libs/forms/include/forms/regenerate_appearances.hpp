#pragma once

#include "forms/form_field.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// The appearances the display copy of a document needs: widgets without a
// usable appearance (or, under NeedAppearances, the kinds it covers) get
// generated streams in a copy of the document. The streams are kept per
// document, keyed by widget, with the object handles they were built from.
namespace varnosta::forms {

struct CachedAppearance {
  std::vector<pdf::SharedObject> dependencies;
  pdf::CosStream appearance;
};

struct AppearanceCache {
  std::unordered_map<pdf::CosObjectId, CachedAppearance, pdf::CosObjectIdHash> entries;
  std::uint64_t cached_bytes = 0;
  std::uint64_t reuse_count = 0;
  std::uint64_t build_count = 0;
};

// The cache is emptied before an entry would take it past this.
inline constexpr std::uint64_t appearance_cache_limit = 67108864;

void clear_appearance_cache(AppearanceCache& cache);

// A copy of the document with generated appearances, or none when no widget
// needed one. The document is not changed; nothing fails (a widget that
// can't be redrawn keeps what it has).
std::optional<pdf::CosDocument> regenerate_appearances(const pdf::CosDocument& document, AppearanceCache& cache);

// Whether a widget of the field needs an appearance built from its value,
// as viewers build one: it has no usable appearance, or the form asks
// viewers to draw the kinds it covers (NeedAppearances, `need_appearances`).
bool widget_needs_appearance(const pdf::CosDocument& document, const FormField& field, const FieldWidget& widget,
                             bool need_appearances);

// The widget's current AP with the new entries set: D and R keep only the
// states of the new N (and go when none is left or N is one stream).
pdf::CosDictionary merge_appearance_dictionary(const pdf::CosDocument& copy, pdf::CosObjectId widget,
                                               const pdf::CosDictionary& new_ap);

}  // namespace varnosta::forms
