#pragma once

#include "content/pages.hpp"
#include "edit/added/added_item.hpp"
#include "edit/edit_error.hpp"
#include "edit/page_edit_records.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Added text boxes and images: each one content stream of its page whose
// dictionary carries the item under VNAdded, listed again by the reader and
// written, replaced and removed by the store.
namespace varnosta::edit {

struct AddedItemsRead {
  // The mark kinds whose streams occur on the pages, each once, in order of
  // first occurrence.
  std::vector<MarkKind> kinds;
  std::vector<AddedItem> items;  // page order, Contents order within a page
};

// Every readable item of the document. Never fails: what cannot be read is
// left out.
AddedItemsRead read_added_items(const pdf::CosDocument& document);
std::vector<AddedItem> list_added_items(const pdf::CosDocument& document);

// One VNAdded dictionary of the page's stream `stream`, or nothing.
std::optional<AddedItem> read_added_item(const pdf::CosDocument& document, const content::PageEntry& page,
                                         std::uint64_t page_index, pdf::CosObjectId stream,
                                         const pdf::CosDictionary& added);

// The value readers of the record.
// An array of numbers (a reference resolved); anything else is empty.
std::vector<double> read_number_list(const pdf::CosDocument& document, const pdf::CosObject* value);
struct ParsedFontName {
  StandardFamily family = standard_family::helvetica;
  bool bold = false;
  bool italic = false;
};
ParsedFontName parse_standard_font_name(std::string_view name);
// The standard-14 base name of the family and style ("Times-BoldItalic").
std::string_view added_font_name(StandardFamily family, bool bold, bool italic);
// Per paragraph (line feeds + 1 of them): 0..3 kept, other integers 0,
// anything else Inherit (4); empty without an array.
std::vector<std::uint8_t> read_line_aligns(const pdf::CosDocument& document, const pdf::CosObject* value,
                                           std::string_view text);
// Entries equal to the item's alignment become Inherit; trailing Inherits
// are dropped.
std::vector<std::uint8_t> normalise_line_aligns(std::vector<std::uint8_t> aligns, TextAlign align);
ExactColour read_exact_colour(const pdf::CosDocument& document, const pdf::CosDictionary& added);
std::array<double, 3> exact_colour_to_rgb(const ExactColour& colour);
// The exact colour when its RGB equivalent is within 1e-6 of the colour in
// every channel, else none.
ExactColour reconcile_exact_colour(const ExactColour& colour, const std::array<double, 3>& rgb);
// The values to thousandths and the RGB colour from them.
void round_exact_colour(AddedText& item);
// Fractions that are not finite or not above 0 become 0; a pair whose sum
// passes 0.95 is scaled to it.
std::array<double, 4> normalise_crop(const std::array<double, 4>& crop);
// The image's matrix from the unit square to its box: crop zoom, flips,
// quarter turns, placement.
content::Matrix added_image_matrix(const AddedImage& item);

// The names of the shaped-text fonts (VNAr…) and fallback glyph fonts
// (VNLat, VNJp, VNHe and a number) that an item stream's content selects,
// sorted, once each; none when it cannot be decoded.
std::vector<std::string> shaped_font_names_in_stream(const pdf::CosDocument& document, pdf::CosObjectId stream);

// The edit actions, pages and items counted from 0.
// The new item's index among the page's items.
std::expected<std::uint64_t, EditError> add_added_item(pdf::CosDocument& document, std::uint64_t page_index,
                                                       const AddedItem& item);
std::expected<void, EditError> edit_added_item(pdf::CosDocument& document, std::uint64_t page_index,
                                               std::uint64_t item_index, const AddedItem& item);
std::expected<void, EditError> delete_added_item(pdf::CosDocument& document, std::uint64_t page_index,
                                                 std::uint64_t item_index);
std::expected<AddedItem, EditError> find_added_item(const pdf::CosDocument& document, std::uint64_t page_index,
                                                    std::uint64_t item_index);
// Validates, draws and stores the item, replacing the stream `existing`
// when given; gives the item stream's id. A refusal changes nothing.
std::expected<pdf::CosObjectId, EditError> store_added_item(pdf::CosDocument& document, std::uint64_t page_index,
                                                            const AddedItem& item,
                                                            std::optional<pdf::CosObjectId> existing);

}  // namespace varnosta::edit
