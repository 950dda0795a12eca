#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/object.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Small questions about values and one change of the header version, for
// the checks and repairs that walk whole documents.
namespace varnosta::pdf {

class CosDocument;

// The value of the Integer or Real that `object` resolves to, as a double;
// nothing for any other kind.
std::optional<double> resolved_is_number(const CosDocument& document, const CosObject& object);

// Whether `bytes` equals one of the entries of `list`.
bool bytes_in_list(std::string_view bytes, std::span<const std::string_view> list);

// Whether the id is in the set.
bool object_id_set_contains(const CosObjectIdSet& set, CosObjectId id);

// Sets the version text that a whole-file save writes in its header (see
// save_header_version).
void set_document_version(CosDocument& document, std::string version);

}  // namespace varnosta::pdf
