#pragma once

#include "tolvanesk-motor/motor_request.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The signatures that an operation breaks: every signature of the document
// sent that was not already invalid and that the new PDF no longer carries
// as such, told in the report's avisos before the person saves.
namespace tolvanesk::motor {

// One aviso per broken signature: {"texto": Portuguese sentence,
// "mensagem": the validator's sentence that explains it}. Empty when the
// document sent carries no signature, or when either file cannot be read.
// `sent` is the buffer the request holds the document in, `made` the new
// PDF's, both read as they are.
nlohmann::json signature_break_notes(std::shared_ptr<const std::vector<std::uint8_t>> sent,
                                     std::shared_ptr<const std::vector<std::uint8_t>> made);

// The report with the notes added to its "avisos" (made when absent).
std::string report_with_notes(const std::string& report, const nlohmann::json& notes);

}  // namespace tolvanesk::motor
