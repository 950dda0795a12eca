#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "xfa/template_model.hpp"
#include "xfa/xfa_error.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Laying an XFA form out again on a document the engine holds open and
// writing it as static pages, in place of the fields an earlier layout
// wrote; and the two tests that tell whether a changed value needs that.
namespace varnosta::xfa {

struct FormInstance;
struct LaidOutForm;
struct XfaDataNode;
struct XfaOverrides;

struct LayoutWriteReport {
  // The layout's warnings, the writer's, then the usage-rights sentence
  // when it applies; a warning equal to the one before it is left out.
  std::vector<std::string> warnings;
  std::uint64_t pages = 0;               // pages written
  std::uint64_t fields = 0;              // fields written
  std::uint64_t packet_text_length = 0;  // bytes of the packets' joined text
  friend bool operator==(const LayoutWriteReport&, const LayoutWriteReport&) = default;
};

// Lays the form out with the document's data and overrides and writes the
// pages into the document; the fields an earlier layout wrote (VNSom or
// VNXfaNode) leave the Fields array, and those the document added since it
// was opened are deleted, except signature fields and the field-tree nodes
// the new output uses. NotXfaForm without an XFA entry or a catalog
// reference; Unreadable "the template laid out to no pages" (the document
// unchanged). A failure after the pages were written leaves them written.
std::expected<LayoutWriteReport, XfaError> layout_and_write(pdf::CosDocument& document, const XfaForm& form);

// The same with another layout in place of layout_form.
using FormLayoutFunction = std::function<std::expected<LaidOutForm, XfaError>(
    const FormInstance&, const XfaDataNode*, const XfaOverrides&)>;
std::expected<LayoutWriteReport, XfaError> layout_and_write_for_testing(pdf::CosDocument& document,
                                                                        const XfaForm& form,
                                                                        const FormLayoutFunction& layout);

// Whether the SOM text names a multi-line text field without a fixed
// height: its text grows the field, so a new value can move what follows.
bool is_growable_text_field(const XfaForm& form, std::string_view som_text);

// Whether rich text somewhere in the form embeds the value of the node
// the SOM text names (compared by the names of its data path).
bool is_embedded_path(const XfaForm& form, std::string_view som_text);

// The elements of the AcroForm's Fields array, as a copy; empty without a
// form dictionary or an array.
pdf::CosArray read_acroform_fields(const pdf::CosDocument& document);

// The elements without the references whose id is in `ids`, others kept in
// order.
using CosObjectIdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;
pdf::CosArray remove_field_references(const pdf::CosArray& elements, const CosObjectIdSet& ids);

// Deletes the normal appearance stream of the widget when it is an object
// the document added or set since it was opened; a direct stream or a
// dictionary of states is left alone.
void delete_normal_appearance(pdf::CosDocument& document, const pdf::CosDictionary& widget);

}  // namespace varnosta::xfa
