#pragma once

#include "funcoes/opcoes.hpp"
#include "funcoes/padroes/reconhecedores.hpp"
#include "funcoes/padroes/termos.hpp"

#include "render/extracted_page_text.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The personal-data search over the text of a document's pages.
namespace tolvanesk::motor {

// The most occurrences one search records.
inline constexpr std::size_t max_search_matches = 5000;

struct SearchOptions {
  std::vector<PatternKind> patterns;  // in the order given; repeats allowed
  std::vector<std::string> terms;     // trimmed, never empty
  bool ignore_accents = true;         // "Joao" finds "João"
};

// Reads "padroes", "termos" and "ignorar_acentos" (true unless false).
MotorResult<SearchOptions> search_options(const Json& options);

using Rect = std::array<float, 4>;

struct SearchMatch {
  std::string id;  // "page:first glyph", the page counted from 1
  std::string text;
  std::vector<Rect> rectangles;
  std::string kind;  // a pattern kind's name, or "termo"
  std::uint32_t page = 0;
  std::size_t first = 0;
  std::size_t end = 0;
  // Found in the content but not shown to a reader (no size, out of the
  // crop box, a layer that is off).
  bool unseen = false;
  // The text as the page's reading joins its glyphs, where that parts the
  // find's letters otherwise than `text` (a vertical column the reading
  // gives glyph by glyph, a line each); empty where it is `text`. The
  // check after a redaction looks for this one in that reading.
  std::string page_text;
};

struct SearchResult {
  std::vector<SearchMatch> matches;
  std::vector<std::uint32_t> pages_without_text;
};

// The pattern text of a page: one character per entry, with the glyph it
// came from, or -1 for a separator space that no glyph holds.
struct PatternText {
  std::u32string chars;
  std::vector<std::int64_t> origin;
};

PatternText build_pattern_text(const varnosta::render::ExtractedPageText& page);

// The glyphs that a character range of the pattern text covers; nothing for
// a range of inserted spaces only.
std::optional<GlyphRange> glyph_range_of(const PatternText& text, CharRange range);

// One rectangle per run of consecutive glyphs of one line, each glyph
// where it paints: `painted` (one per span) when given, else the page's own
// painted places, else its boxes. A glyph painting away from its box makes
// a rectangle apart from its neighbours that paint in theirs.
std::vector<Rect> glyph_range_rectangles(const varnosta::render::ExtractedPageText& page,
                                         GlyphRange range, std::span<const Rect> painted = {});

// Where the glyphs of `shown` paint, by the glyphs of `whole` (the page's
// content read glyph by glyph) that paint away from their boxes: each shown
// glyph of the same text whose box holds the middle of such a glyph's box
// takes its painted place. One per span of `shown`; empty when none moves.
std::vector<Rect> painted_places(const varnosta::render::ExtractedPageText& shown,
                                 const varnosta::render::ExtractedPageText& whole);

// What is said, after "página N: ", of a page whose content is damaged:
// what it holds can't be known, so it is neither searched nor marked.
inline constexpr std::string_view damaged_page_content =
    "o conteúdo está danificado e não pôde ser lido por inteiro, então não dá para saber o que ela "
    "contém";
// What is said, after "página N: ", of a page whose content (or that of a
// form it draws) decodes to more than may be read.
inline constexpr std::string_view large_page_content =
    "o conteúdo passa do limite de 256 MiB que pode ser lido, então não dá para saber o que ela contém";

// The page's text, or an English error text.
using PageTextSource =
    std::function<std::expected<std::shared_ptr<const varnosta::render::ExtractedPageText>, std::string>(
        std::uint32_t page_index)>;

// Searches the listed pages in their order: patterns in the acceptance order
// cnpj, cpf, email, cep, rg, telefone, then the terms; a range that overlaps
// one accepted before on its page is dropped.
// With `hidden`, each page's whole content is searched as well (every glyph
// it shows, visible or not); its occurrences that the shown text did not
// give are added, with ids "page:oN".
MotorResult<SearchResult> find_patterns(const PageTextSource& pages, std::span<const std::uint32_t> page_list,
                                        const SearchOptions& options, const PageTextSource* hidden = nullptr);

// [x0, y0, x1, y1] rounded to hundredths, halves away from zero; null for a
// coordinate that is not finite.
Json rect_to_json_rounded(const Rect& r);

// The "ocorrencias" array of the localizar report.
Json localizar_report(const std::vector<SearchMatch>& matches);

// The whole localizar report.
Json localizar_full_report(const SearchResult& result);

}  // namespace tolvanesk::motor
