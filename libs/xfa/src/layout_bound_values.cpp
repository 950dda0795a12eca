/*
 * Works out, for the fields with an id, the data path, date pictures and text that layout shows.
 * The path comes from the field's own binding or, failing that, from its resolved SOM path.
 */
#include "xfa/layout_bound_values.hpp"

#include "xfa/data_dates.hpp"
#include "xfa/data_lookup.hpp"
#include "xfa/layout_common.hpp"
#include "xfa/layout_lookup.hpp"

#include <utility>

namespace varnosta::xfa {

BoundValueTable build_bound_value_table(const XfaForm& form, const XfaDataNode* data) {
  BoundValueTable table(0, base::SipHasher{base::random_sip_key()});
  for (const FieldSomPath& listed : list_field_som_paths(form)) {
    if (listed.field == nullptr) continue;
    const FieldNode& field = *listed.field;
    BoundValue entry;
    SomPath own = resolve_som_path(form, listed.path);
    std::optional<SomPath> bound_path = field_bound_data_path(field, own, data);
    entry.data_path = bound_path ? std::move(*bound_path) : std::move(own);
    // Pictures are set just for date fields, the format picture before the UI one; without a
    // usable display picture no data picture is looked up.
    if (field.ui_kind == UiKind::DateTime && (field.format_picture || field.ui_picture)) {
      entry.display_picture = normalise_date_picture(field.format_picture ? *field.format_picture : *field.ui_picture);
      if (entry.display_picture) entry.data_picture = date_picture_of_field(field);
    }
    entry.fallback = content_value_text(field.value).value_or("");
    // An empty path or absent data gives the fallback.
    const std::optional<std::string> bound =
        entry.data_path.empty() ? std::nullopt : bound_data_text(data, entry.data_path);
    entry.display = bound ? format_bound_value(entry, *bound) : entry.fallback;
    // A repeated id keeps the last field listed.
    table.insert_or_assign(listed.id, std::move(entry));
  }
  return table;
}

}  // namespace varnosta::xfa
