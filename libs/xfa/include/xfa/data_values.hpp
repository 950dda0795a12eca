#pragma once

#include "forms/field_value_input.hpp"
#include "forms/form_field.hpp"
#include "pdf/document.hpp"
#include "xfa/data_edit.hpp"
#include "xfa/data_write.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xfa_error.hpp"

#include <array>
#include <expected>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The values of an XFA form's AcroForm fields as its data holds them.
namespace varnosta::xfa {

// One AcroForm field as the data side sees it.
struct FieldValue {
  std::string name;       // fully qualified
  std::uint8_t kind = 0;  // 0 text-like, 1 check box, 2 radio group, 3 push button or signature
  bool on = false;        // kind 1: the box is checked
  // Kind 0: the values joined by line feeds; kind 2: the selected state.
  std::optional<std::string> value;
  pdf::CosObjectId object;
  // Kind 2: the position among the kids of the button that shows on, which
  // tells it from the others when they share its on state.
  std::optional<std::size_t> shown;
  friend bool operator==(const FieldValue&, const FieldValue&) = default;
};

// The field's SOM text: its VNSom text, else its name.
std::string field_som_text(const pdf::CosDocument& document, const FieldValue& entry);
// The data path of the field the SOM text names, by field_bound_data_path
// from the path its name gives; none for a reference that is not followed.
// Writes pass no data: they make the field's own node, which readers bind
// before any global value.
std::optional<SomPath> field_data_path(const XfaForm* form, std::string_view som,
                                       const XfaDataNode* data);
// The AF date format of the field's format script (AFDate_FormatEx("…")).
std::optional<std::string> field_af_date_format(const pdf::CosDocument& document, pdf::CosObjectId field);
// The template item the SOM text names, walking from the root subform by
// name and index (the first step names the root, at least one more step);
// none when a step finds nothing.
const TemplateItem* find_template_field(const XfaForm& form, std::string_view som_text);
// The date pattern of the template field the SOM text names (the walk
// above); none when the walk does not end on a field or the field has no
// date picture.
std::optional<std::string> template_date_picture(const XfaForm& form, std::string_view som_text);

// A check box's (on, off) data texts: its VNItems text strings, else "1"
// and the empty text.
std::pair<std::string, std::string> check_box_items(const pdf::CosDocument& document, pdf::CosObjectId field);
// Each kid widget of a radio group (the field itself without Kids), with
// its export value from Opt when Opt has one entry per kid.
std::vector<WidgetOnState> read_radio_kid_states(const pdf::CosDocument& document, pdf::CosObjectId field);
// The on items of the members of the exclusion group the SOM text names
// (each member's saved items, else its shown ones, the first trimmed), in
// member order; empty when the walk ends on no group.
std::vector<std::string> exclusion_group_items(const XfaForm* form, std::string_view som);
// The data text of a radio group's selected on-state: the matching kid's
// VNOn text, else the item of the template member at its place (`items`,
// one per kid), else its export value, else the state itself; empty for
// none or "Off". The kid at `shown`, when it has that state, is the match.
std::string radio_data_value(const pdf::CosDocument& document, pdf::CosObjectId field,
                             const std::optional<std::string>& value,
                             std::optional<std::size_t> shown = std::nullopt,
                             std::span<const std::string> items = {});
// What the field takes for the kid whose member's item is the data text
// (its export value, else its state) when the group has one member per kid
// and that names the kid alone; none otherwise.
std::optional<std::string> radio_value_for_data(const pdf::CosDocument& document, pdf::CosObjectId field,
                                                std::span<const std::string> items, std::string_view text);

// Fields that share one data node (a page area's fields repeated on every
// page) would let the last copy win: an empty value for a path gives way to
// a value typed into another field of the same path.
void drop_empty_copies(std::vector<XfaDataValue>& values);

// The data values of the fields, in entry order; fields that cannot be
// mapped (no data path, kind 3) are left out, and the names of those bound
// by a data reference that is not followed go to `unfollowed`. Dates are
// written in the template field's own picture when it reads back the same.
std::vector<XfaDataValue> carry_field_values_to_data(const pdf::CosDocument& document,
                                                     const std::vector<FieldValue>& entries, const XfaForm* form,
                                                     std::vector<std::string>* unfollowed = nullptr);

// The data side's view of the AcroForm fields: text, combo and list boxes
// (values joined by line feeds), check boxes (on unless Off or unset),
// radio groups (the selected state), and every other kind.
std::vector<FieldValue> field_data_entries(const forms::FormFields& fields);
// The values of the document's AcroForm fields, in the field reader's order.
std::vector<FieldValue> collect_field_values(const pdf::CosDocument& document);

// The datasets writer's record between calls of one batch: {1, number,
// generation} of the packet object last stored, all 0 before the first
// write. The object it names may be overwritten by the next write.
using DatasetsWriterRecord = std::array<std::uint32_t, 3>;

// Carries the document's AcroForm values into its XFA data as one Values
// edit; gives the writer's warnings. Nothing to write without fields or
// an XFA entry. Without `form` the document's template is loaded. The
// packet `writer_record` names is overwritten in place, and a write that
// stored the packet updates the record.
std::expected<std::vector<std::string>, XfaError> carry_values_to_xfa_data(pdf::CosDocument& document,
                                                                          const XfaForm* form,
                                                                          DatasetsWriterRecord& writer_record);

// What each field should hold by the form's data, in entry order: Text,
// Check or Radio, none for a field without a data node or of kind 3. An
// empty result without readable packets or data.
std::vector<std::pair<std::string, forms::FieldValueInput>> field_values_from_data(
    const pdf::CosDocument& document, const std::vector<FieldValue>& entries);

}  // namespace varnosta::xfa
