#pragma once

#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// Printer marks around the trim box of pages: crop and bleed marks,
// registration targets, colour bars and a page information line, in the
// Separation colour All, placed on top as marks of their own kind.
namespace varnosta::edit {

inline constexpr double printer_mark_weight_min = 0.1;
inline constexpr double printer_mark_weight_max = 4;
inline constexpr double printer_mark_room_max = 288;
inline constexpr double largest_page_side = 14400;

// An array entry whose numeric elements (resolved) are exactly four finite
// numbers, ordered so that x0 <= x1 and y0 <= y1; anything else is none.
std::optional<std::array<double, 4>> read_box_entry(const pdf::CosDictionary& dictionary,
                                                    const pdf::CosDocument& document, std::string_view key);

// Pages are indices from 0, in the order given; with `replace` the printer
// marks already on them go first. Gives the pages whose boxes were
// enlarged to make room for the marks.
std::expected<std::vector<std::uint64_t>, EditError> add_printer_marks(pdf::CosDocument& document,
                                                                       std::span<const std::uint64_t> pages,
                                                                       const PrinterMarkSettings& settings,
                                                                       bool replace);

}  // namespace varnosta::edit
