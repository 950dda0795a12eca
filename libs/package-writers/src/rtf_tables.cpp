/*
 * Assigns the font and colour numbers that the RTF writer refers to. Each table is a vector in
 * order of first use, paired with a hash index from a normalised key to the position in that
 * vector; the two grow together and nothing is removed, so a number once returned stays valid.
 * build_rtf_tables fills both in one walk over the blocks.
 */
#include "package-writers/rtf_tables.hpp"

#include <type_traits>

namespace varnosta::packages {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The key is always three bytes long; black is three zero bytes, not an empty string.
std::string colour_key(RtfColour colour) {
  return std::string{static_cast<char>(colour.red), static_cast<char>(colour.green),
                     static_cast<char>(colour.blue)};
}

void add_paragraph(RtfTables& tables, const RtfParagraph& paragraph) {
  for (const RtfRun& run : paragraph.runs) {
    if (run.font) tables.add_font(*run.font);
    if (run.colour) tables.add_colour(*run.colour);
  }
}

}  // namespace

RtfTables::RtfTables()
    : font_index_(0, base::SipHasher{base::random_sip_key()}),
      colour_index_(0, base::SipHasher{base::random_sip_key()}) {}

std::size_t RtfTables::add_font(std::string_view name) {
  // The size before the append is the new font's position. After "Helvetica" as 0, "Arial" gets 1;
  // a later "ARIAL" also returns 1, and the table keeps the spelling "Arial".
  auto [it, added] = font_index_.try_emplace(ascii_lower(name), fonts_.size());
  if (added) fonts_.emplace_back(name);
  return it->second;
}

std::size_t RtfTables::add_colour(RtfColour colour) {
  auto [it, added] = colour_index_.try_emplace(colour_key(colour), colours_.size());
  if (added) colours_.push_back(colour);
  return it->second;
}

std::optional<std::size_t> RtfTables::font_number(std::string_view name) const {
  auto it = font_index_.find(ascii_lower(name));
  if (it == font_index_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::size_t> RtfTables::colour_position(RtfColour colour) const {
  auto it = colour_index_.find(colour_key(colour));
  if (it == colour_index_.end()) return std::nullopt;
  return it->second;
}

RtfTables build_rtf_tables(std::span<const RtfBlock> blocks) {
  RtfTables tables;
  // Must come before the walk, so that number 0 is taken whatever fonts the runs name.
  tables.add_font("Helvetica");
  for (const RtfBlock& block : blocks) {
    if (const auto* paragraph = std::get_if<RtfParagraph>(&block)) {
      add_paragraph(tables, *paragraph);
      continue;
    }
    for (const RtfTableRow& row : std::get<RtfTable>(block).rows) {
      for (const RtfTableCell& cell : row.cells) {
        for (const RtfParagraph& paragraph : cell.paragraphs) add_paragraph(tables, paragraph);
      }
    }
  }
  return tables;
}

}  // namespace varnosta::packages
