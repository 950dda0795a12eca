#pragma once

#include "funcoes/escaneado/opcoes_escaneado.hpp"
#include "funcoes/texto/blocos.hpp"

#include "edit/styled_request.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

// Rewriting one text block of a page (`editar-texto`): the request, one
// rewrite through the engine's paragraph edit, and the report.
namespace tolvanesk::motor {

struct KeepFont {};
struct PageFontResource {
  std::string name;
};
struct StandardFont {
  std::uint8_t family = 0;  // 0 Helvetica, 1 Times, 2 Courier
  bool bold = false;
  bool italic = false;
};
using EditFontChoice = std::variant<KeepFont, PageFontResource, StandardFont, FontFile>;

// A piece of the new text with the style key of the document font it takes
// from the old paragraph.
struct TextSegment {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string style_key;
  friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

// A page line by its text, font, box and size: the same line before and
// after an edit that left it alone.
using PageLineKey =
    std::tuple<std::string, std::string, std::array<std::uint64_t, 4>, std::uint64_t>;
PageLineKey page_line_key(const PageLine& line);

// A paragraph of the page before the rewrite: its box and its lines.
struct ParagraphLines {
  Box box{};
  std::vector<PageLineKey> lines;
};

struct TextEditRequest {
  // Size, colour, offset, width and alignment; the font members are set
  // per rewrite.
  varnosta::edit::StyledTextRequest payload;
  std::string text;
  std::vector<FontCompletion> completion_fonts;
  EditFontChoice font_choice;
  // The new text cut into pieces, each with the style key of the old
  // paragraph's line whose look it takes.
  std::vector<TextSegment> segments;
  std::set<std::string> block_font_keys;
  // What stood on the page before the rewrite: the boxes of its paragraphs,
  // of its images and forms, and (when pushing) of its drawings.
  std::vector<Box> paragraph_boxes;
  std::vector<Box> artwork_boxes;
  std::vector<Box> drawing_boxes;
  // The page's paragraphs with their lines, to find one the grown text is
  // now read together with.
  std::vector<ParagraphLines> paragraph_lines;
  std::uint64_t block_index = 0;
  Box block_box{};
  double block_size = 0;
  bool type3_font = false;
  bool push = true;
  std::uint32_t page = 0;
};

struct EditOutcome {
  std::optional<Box> drawn_box;
  OpenedInput opened;
  std::vector<std::string> faces;
  std::set<char32_t> foreign_characters;
};

// The style key of a font: its font key, "|n", bold as 1 or 0, "i", italic
// as 1 or 0.
std::string style_key(std::string_view font_name, bool bold, bool italic);

// The style key of each piece's page line; a piece whose line is past the
// list gets the empty key.
std::vector<TextSegment> run_font_keys(std::span<const varnosta::edit::StyleSource> pieces,
                                       std::span<const PageLine> lines);

// The new text with line ends made line feeds and the Latin ligatures
// spelled out.
std::string normalise_new_text(std::string_view text);

// The share of the block's words that the new text holds (0 to 1).
double block_text_similarity(std::string_view block_text, std::string_view new_text);

// The request from the options, the page's blocks and lines; the option
// errors in the operation's order.
MotorResult<TextEditRequest> text_edit_request(const Json& options, std::span<const TextBlock> blocks,
                                               std::span<const PageLine> lines, std::uint32_t page,
                                               const std::set<std::string>& type3_keys);

// How one rewrite uses the completion fonts: not at all, for byte ranges of
// the new text (in order, on character boundaries), or for the whole text
// (the first one).
struct PlainMode {};
struct CompletionMode {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};
struct ReplacementMode {};
using EditMode = std::variant<PlainMode, CompletionMode, ReplacementMode>;

// The completion font for a position of the new text: the first whose key
// is the style key of the segment holding the position, else the first
// whose key (or only its font part) matches that key's font part, else the
// first without a key, else 0.
std::size_t select_completion_font(const TextEditRequest& request, std::size_t position);

// A font file put into the page: its resource name and base font name.
// A font whose embedded program is the file's bytes is used as it is.
struct LoadedFont {
  std::string resource;
  std::string base_name;
};
MotorResult<LoadedFont> load_font_file(OpenedInput& opened, std::uint32_t page, const FontFile& file);

// One rewrite on a fresh session over the input's buffer.
MotorResult<EditOutcome> choose_edit_font(const TextEditRequest& request,
                                          const varnosta::pdf::SharedBuffer& pdf,
                                          const EditMode& mode = PlainMode{});

}  // namespace tolvanesk::motor
