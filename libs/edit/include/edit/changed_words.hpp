#pragma once

#include "edit/edit_error.hpp"
#include "edit/styled_request.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// A paragraph edit that rewrites only the words that changed, leaving every
// other word of the page where it was, and proves afterwards that nothing
// else moved. Its refusals send the edit back to the whole-paragraph
// rewrite.
namespace varnosta::edit {

// One page text block of the paragraph, in reading order: its index in the
// page's blocks (past the end: not drawn) and how many old words it holds.
struct WordPiece {
  std::uint64_t block = 0;
  std::uint64_t words = 1;
};

// One changed range: pieces [old_start, old_end) become the new words
// [new_start, new_end), joined by single spaces in `new_text`.
struct WordChange {
  std::optional<double> scale;  // the caller's fitting factor
  std::string new_text;
  std::size_t old_start = 0;
  std::size_t old_end = 0;
  std::size_t new_start = 0;
  std::size_t new_end = 0;
  friend bool operator==(const WordChange&, const WordChange&) = default;
};

using ByteRange = std::pair<std::size_t, std::size_t>;

// The words of a text, between Unicode white space.
std::vector<ByteRange> split_words(std::string_view text);
bool words_equal(std::string_view text, std::span<const std::string_view> words);
// For each old word, the new position it survives at (Myers' difference of
// whole words, byte for byte), or none.
std::vector<std::optional<std::size_t>> diff_words(std::span<const std::string_view> old_words,
                                                   std::span<const std::string_view> new_words);
// The changed ranges. A piece is kept when its position is not widened and
// its words survive at consecutive new positions. New words inserted
// between two kept pieces make the kept piece after them changed (at the
// end, the one before).
std::vector<WordChange> group_word_changes(std::span<const WordPiece> pieces,
                                           std::span<const std::optional<std::size_t>> diff,
                                           std::span<const std::string_view> new_words,
                                           const std::set<std::size_t>& widened);
// Whether every block of the pieces runs along (1, 0) and none is marked
// text.
bool blocks_are_upright(std::span<const TextLine> blocks, std::span<const WordPiece> pieces);
// False when a gap between two words of the new text holds more than
// spaces and a change begins or ends at the word after it.
bool change_touches_edges(std::string_view new_text, std::span<const ByteRange> words,
                          std::span<const WordChange> changes);
// A block's text with its box in hundredths of a point: two blocks are the
// same when their keys are equal.
using BlockKey = std::tuple<std::string, std::int64_t, std::int64_t, std::int64_t, std::int64_t>;
BlockKey block_key(const TextLine& block);
// The page's text blocks as this edit reads them.
std::expected<std::vector<TextLine>, EditError> load_page_text_blocks(const pdf::CosDocument& document,
                                                                      std::uint64_t page_index);

// The one-line styled text that replaces one changed range, from the block
// of its first piece; the rest of the paragraph's formatting in `style`.
struct PhraseRewrite {
  TextLine block;
  // Every block of the range in order (the first is `block`), each with its
  // stretch of `old_text`: the writer replaces all of them.
  std::vector<TextLine> blocks;
  std::vector<LineSpan> spans;
  std::string font_name;
  bool bold = false;
  bool italic = false;
  double direction = 0;  // degrees
  Box box{};             // the range's blocks together
  std::string old_text;
  std::string new_text;
  double room_left = -std::numeric_limits<double>::infinity();
  double room_right = std::numeric_limits<double>::infinity();
  std::optional<double> horizontal_scale;  // percent
  StyledTextRequest style;
};

// The styled text writer (apply_styled_text behind the caller's adapter):
// changes the page, gives its note.
using PhraseWriter = std::function<std::expected<std::optional<std::string>, EditError>(
    pdf::CosDocument&, std::uint64_t, const PhraseRewrite&)>;

struct WrittenChange {
  bool found = false;     // new blocks appeared
  double right_edge = 0;  // the largest x1 of the new blocks
};

struct ChangedWordsResult {
  std::vector<WrittenChange> changes;  // in change order
  std::optional<std::string> note;     // the first note, in the order of writing
};

inline constexpr std::string_view no_such_words_message = "the phrase has no such words";
inline constexpr std::string_view lose_track_message =
    "rewriting these words alone would lose track of the words before them";
inline constexpr std::string_view move_text_message =
    "rewriting these words alone would move the text around them";
inline constexpr std::string_view not_drawn_message = "the new words were not drawn";

// Writes the changes from the last to the first and checks after each that
// the words around it stayed where they were.
std::expected<ChangedWordsResult, EditError> rewrite_changed_words(pdf::CosDocument& document,
                                                                   std::uint64_t page_index,
                                                                   std::span<const WordPiece> pieces,
                                                                   std::span<const WordChange> changes,
                                                                   const StyledTextRequest& paragraph_style,
                                                                   const PhraseWriter& writer);

}  // namespace varnosta::edit
