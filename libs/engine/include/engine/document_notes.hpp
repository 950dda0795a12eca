#pragma once

#include "engine/script_log.hpp"

#include <span>
#include <string>
#include <vector>

// The document notes and the script log, with their limits.
namespace varnosta::engine {

inline constexpr std::size_t note_limit = 50;
inline constexpr std::size_t script_entry_limit = 1000;
inline constexpr std::size_t console_line_limit = 10000;
inline constexpr std::size_t console_byte_limit = 1048576;

// Appends the texts in order, skipping a text the list holds already and
// every text once the list holds 50.
void add_document_notes(std::vector<std::string>& notes, std::span<const std::string> texts);

// Keeps only the notes that begin with "XFA removed: ".
void keep_xfa_removal_notes(std::vector<std::string>& notes);

// The console line that closes a log that took all it may.
std::string console_closing_line();

// Merges the lists of one batch or script run into the document's log.
void merge_script_output(ScriptLog& log, ScriptLists lists);

}  // namespace varnosta::engine
