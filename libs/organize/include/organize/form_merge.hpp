#pragma once

#include "organize/object_remap.hpp"
#include "organize/organize_error.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <span>
#include <string>
#include <utility>
#include <vector>

// Making copied form fields and optional content groups part of their new
// document: clashing field names renamed, root fields listed in the form,
// groups registered in the optional content properties.
namespace varnosta::organize {

// A form field renamed to keep it apart from the document's own fields.
struct RenamedField {
  std::string old_name;
  std::string new_name;
  friend bool operator==(const RenamedField&, const RenamedField&) = default;
};

// Field trees are walked at most this deep below a root.
inline constexpr int field_depth_limit = 32;

// Gives every imported field whose fully qualified name is taken a new
// partial name "{}-{}" and returns the renamings in order.
OrganizeResult<std::vector<RenamedField>> rename_clashing_fields(
    pdf::CosDocument& target, std::span<const pdf::CosObjectId> imported_roots);

// Points the scripts of the imported field trees under `roots` (their
// calculations, formats, keystrokes and checks, and their widgets' actions)
// and of the `others` copied with them (the pages' and their annotations'
// actions), and the fields their resets and submissions list by name, that
// name a field of theirs by its old name at its new one, so that a renamed
// total still adds up its own file's fields and a copied button still
// clears its own file's. Run once the roots are listed in the form; fields
// of the target outside those trees keep their scripts.
OrganizeResult<void> rename_in_imported_scripts(pdf::CosDocument& target,
                                                std::span<const pdf::CosObjectId> roots,
                                                std::span<const RenamedField> renamed,
                                                std::span<const pdf::CosObjectId> others = {});

// The old names of the renamed fields (or of fields below them) that the
// source's document scripts (its JavaScript name tree) name through
// getField, a field list or the field notation, each once, in the order
// of `renamed`. Those scripts are not rewritten: the scripts of the files
// joined share one set of functions and globals, so a rewritten copy of a
// function would take the place of the other file's own.
std::vector<std::string> renamed_fields_in_document_scripts(const pdf::CosDocument& source,
                                                            std::span<const RenamedField> renamed);

// Lists the roots in the target's AcroForm Fields, each once.
OrganizeResult<void> append_form_fields(pdf::CosDocument& target,
                                        std::span<const pdf::CosObjectId> roots);

// Carries the source form's defaults over to the target's form for the
// source's copied root fields, so that they are drawn as they were: the
// default resources are merged (a resource whose name the target already
// gives to another object arrives under a new name, and the appearance
// strings of the copied fields follow it), the default appearance string
// and alignment reach the copied fields, a source that asked viewers to
// draw its fields again makes the target ask too, the copied calculated
// fields join the calculation order after the target's, and copied
// signatures keep the form's flag that it holds some. `copied_objects` maps
// source objects already copied into the target to their copies, so that
// a resource the pages brought over is not copied twice. Nothing happens
// without roots.
OrganizeResult<void> merge_form_defaults(pdf::CosDocument& target, const pdf::CosDocument& source,
                                         std::span<const pdf::CosObjectId> roots,
                                         const ObjectIdMap& copied_objects);

// Registers copied groups (source id, copy id) in the target's OCProperties,
// on or off as the source's default configuration had them, arranged in
// the layers panel as its order had them, its sets of choices (RBGroups),
// its locked groups and the states that follow the use (AS) kept among the
// copies.
OrganizeResult<void> merge_optional_content(
    pdf::CosDocument& target, const pdf::CosDocument& source,
    std::span<const std::pair<pdf::CosObjectId, pdf::CosObjectId>> pairs);

}  // namespace varnosta::organize
