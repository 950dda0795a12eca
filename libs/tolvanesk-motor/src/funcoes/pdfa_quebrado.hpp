#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// What an operation did to a document's PDF/A claim: a new PDF that still
// declares PDF/A, but that the checks find short of it where the document
// sent was not, is told in the report's avisos before the person saves.
namespace tolvanesk::motor {

// One aviso naming the checks' new findings; empty when the document sent
// declares no PDF/A, the new PDF declares none (its claim was taken away),
// nothing new is found, or either file cannot be read. `sent` is the
// buffer the request holds the document in, `made` the new PDF's, both
// read as they are.
nlohmann::json pdfa_break_notes(std::shared_ptr<const std::vector<std::uint8_t>> sent,
                                std::shared_ptr<const std::vector<std::uint8_t>> made);

}  // namespace tolvanesk::motor
