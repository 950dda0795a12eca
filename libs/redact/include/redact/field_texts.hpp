#pragma once

// Removed words in form fields: the values, default values and choice
// options that still hold a word a redaction removed from the pages are cut
// as the page text was, and so are the other texts a viewer shows of a
// field (the rich value and its default style, the captions of a button);
// the fields whose value, options or those texts changed are drawn again,
// so that no page shows the old value.
#include "pdf/document.hpp"
#include "redact/redaction_error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace varnosta::redact {

struct FieldTextCut {
  std::uint64_t fields_changed = 0;  // fields whose value, default, options, rich value or captions were cut
  std::uint64_t not_redrawn = 0;     // of them, fields whose widgets could not be drawn again
  std::uint64_t names_cut = 0;       // field tree nodes whose name, tooltip or export name held the word
  std::uint64_t fields_renamed = 0;  // of them, nodes given a neutral name
  // Looks of widgets not shown now (down, rollover, another state) that
  // showed a removed word and were taken out.
  std::uint64_t looks_cut = 0;
  // The indices of the pages whose widgets were drawn again or lost their
  // look, in the order met (a page may stand more than once).
  std::vector<std::uint64_t> pages_drawn_again;
  friend bool operator==(const FieldTextCut&, const FieldTextCut&) = default;
};

// Nothing is cut when the removed texts are not all known. A value that
// is no text (a button's state name) stays, for the count of what is left
// to find. A rich value (RV) that holds a word goes where the field keeps a
// plain value, which viewers show; alone, it is cut in its text nodes. The
// captions of a widget's MK (CA, RC, AC) are cut as values are, in the MK
// object where it is one of its own. Tooltips (TU) and export names (TM) are cut as values are; a
// partial name (T) that holds the word is replaced by a neutral name unique
// in the form ("field1", ...), and the calculation scripts that name the
// field follow it; other scripts that name it hold the word and are left
// for the count. Scripts, form data and submissions that name the field by
// its old name no longer find it.
std::expected<FieldTextCut, RedactionError> cut_redacted_field_texts(pdf::CosDocument& document,
                                                                     std::span<const std::string> removed,
                                                                     bool complete);

}  // namespace varnosta::redact
