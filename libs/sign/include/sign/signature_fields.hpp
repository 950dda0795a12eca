#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <optional>
#include <string>
#include <vector>

// Finding signature fields and signature dictionaries.
//
// The simple forms over the object layer; signature validation replaces
// them with its listing module.
namespace varnosta::sign {

// The deepest field tree that is walked.
inline constexpr std::size_t field_tree_depth_limit = 64;

// One signature field of the AcroForm.
struct SignatureField {
  std::string name;  // fully qualified
  pdf::CosObjectId id;
  // The field's value (its signature dictionary), resolved; null when the
  // field has none.
  pdf::SharedObject value;
};

// The fields of the AcroForm's Fields tree (through Kids, each node once)
// whose field type, inherited through the tree, is Sig.
std::vector<SignatureField> list_signature_fields(const pdf::CosDocument& document);

// Whether a signature dictionary holds signature contents: a Contents
// string with at least one byte that is not zero.
bool read_signature_contents(const pdf::CosDocument& document, const pdf::CosDictionary& signature);

// Whether the dictionary's Type (DocTimeStamp) or SubFilter
// (ETSI.RFC3161) marks a document timestamp.
bool read_signature_subfilter(const pdf::CosDictionary& signature);

}  // namespace varnosta::sign
