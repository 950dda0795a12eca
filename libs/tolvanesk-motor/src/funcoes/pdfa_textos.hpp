#pragma once

#include "preflight/pdfa_finding.hpp"

#include <optional>
#include <string>
#include <string_view>

// What the PDF/A check found, told in Portuguese.
namespace tolvanesk::motor {

// The Portuguese template of one of the check's message templates (with
// the same placeholders); none for a message the table does not hold.
std::optional<std::string_view> pdfa_sentence_template(std::string_view message_template);

// The finding in a Portuguese sentence: its message's, with its values;
// for a message the table lacks, what its clause asks.
std::string pdfa_finding_texto(const varnosta::preflight::PdfaFinding& finding);

}  // namespace tolvanesk::motor
