#pragma once

#include <span>
#include <string>
#include <string_view>

#include "package-writers/rtf_block.hpp"
#include "package-writers/rtf_tables.hpp"

// Rich Text Format output: plain 7-bit text, every character outside
// printable ASCII written as a Unicode escape with one "?" fallback. Every
// call appends to a buffer the caller owns and cannot fail.
namespace varnosta::packages {

// Appends text (UTF-8; an ill-formed sequence counts as U+FFFD) with the
// RTF escapes; characters RTF cannot hold are dropped.
void write_rtf_text(std::string& out, std::string_view text);

// Appends the paragraph's control words (outline level, alignment, indents,
// spacing): no text, no \pard, no \par and no space after the last number.
void write_rtf_paragraph(const RtfParagraph& paragraph, std::string& out);

// Appends every run, each as a group when it has any formatting. A font or
// colour missing from the tables is left out of the run's control words.
void write_rtf_runs(const RtfTables& tables, std::span<const RtfRun> runs, std::string& out);

// Appends a whole document: the header with the font and colour tables, the
// blocks in order, and the closing brace.
void write_rtf_document(const RtfTables& tables, std::span<const RtfBlock> blocks,
                        std::string& out);

}  // namespace varnosta::packages
