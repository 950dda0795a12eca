#pragma once

#include <string_view>

// Entry points of the fuzz targets into the scanned-page readers.
namespace tolvanesk::motor {

// Cleans the text as a recognised line and checks what the clean-up
// promises: well-formed text, no white space at the ends, no run of two
// white-space characters, and bounded growth.
void clean_line_text_for_testing(std::string_view text);

}  // namespace tolvanesk::motor
