/*
 * Compares old words with new ones and rewrites on the page just the blocks whose words changed.
 * diff_words pairs equal words, group_word_changes turns the pairs into ranges of pieces with
 * their new text, and rewrite_changed_words hands each range to the caller's writer, from the last
 * range to the first. A WordPiece names its block by index in the page's block list, so the page
 * is read again around each write, and blocks are compared by text and position before those
 * indices are used.
 */
#include "edit/changed_words.hpp"

#include "base/utf8.hpp"
#include "edit/content_core.hpp"
#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace varnosta::edit {
namespace {

using Words = std::span<const std::string_view>;

// Myers' linear-space difference: the matched pairs of a[ab..ae) and
// b[bb..be) go into `matches` (old index to new index).
class WordDiff {
 public:
  // `matches` needs one empty slot per old word beforehand: run writes by old index and leaves
  // unmatched slots alone.
  WordDiff(Words a, Words b, std::vector<std::optional<std::size_t>>& matches)
      : a_(a), b_(b), matches_(matches) {}

  // Equal words at both ends are paired first, which leaves middle_snake a part whose ends differ.
  // For old x A y and new x B y, 0 pairs with 0 and 2 with 2, and the remaining [1,2) against
  // [1,2) pairs nothing.
  void run(std::size_t ab, std::size_t ae, std::size_t bb, std::size_t be) {
    while (ab < ae && bb < be && a_[ab] == b_[bb]) matches_[ab++] = bb++;
    while (ab < ae && bb < be && a_[ae - 1] == b_[be - 1]) matches_[--ae] = --be;
    // With one side used up, the rest is pure insertion or deletion and stays unmatched.
    if (ab == ae || bb == be) return;
    const auto [x0, y0, x1, y1] = middle_snake(ab, ae, bb, be);
    run(ab, x0, bb, y0);
    for (std::size_t x = x0, y = y0; x < x1; ++x, ++y) matches_[x] = y;
    run(x1, ae, y1, be);
  }

 private:
  // The middle snake (start and end in absolute indices) of a part whose
  // ends differ, so that both halves are strictly smaller.
  std::tuple<std::size_t, std::size_t, std::size_t, std::size_t> middle_snake(std::size_t ab, std::size_t ae,
                                                                              std::size_t bb, std::size_t be) {
    // Signed, because diagonals k = x - y go below zero.
    const auto n = static_cast<std::ptrdiff_t>(ae - ab);
    const auto m = static_cast<std::ptrdiff_t>(be - bb);
    const std::ptrdiff_t delta = n - m;
    // Each edit moves a path by one diagonal, so the searches can meet in the forward pass only
    // when delta is odd, and in the backward pass only when it is even.
    const bool odd = (delta & 1) != 0;
    const std::ptrdiff_t max = (n + m + 1) / 2 + 1;
    // Rounds read the neighbours k - 1 and k + 1, so diagonals from -max to max must map to valid
    // indices.
    const std::ptrdiff_t offset = max + 1;
    // The zero fill matters: round d = 0 reads its starting x from diagonal 1.
    forward_.assign(static_cast<std::size_t>(2 * offset + 1), 0);
    backward_.assign(static_cast<std::size_t>(2 * offset + 1), 0);
    const auto at = [&](std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k) -> std::ptrdiff_t& {
      return v[static_cast<std::size_t>(k + offset)];
    };
    const auto a = [&](std::ptrdiff_t i) { return a_[ab + static_cast<std::size_t>(i)]; };
    const auto b = [&](std::ptrdiff_t j) { return b_[bb + static_cast<std::size_t>(j)]; };
    for (std::ptrdiff_t d = 0; d < max; ++d) {
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        // Continue from the neighbour that reaches farther: coming from k + 1 skips a new word and
        // leaves x as it is, coming from k - 1 skips an old word and adds one to x.
        std::ptrdiff_t x = (k == -d || (k != d && at(forward_, k - 1) < at(forward_, k + 1))) ? at(forward_, k + 1)
                                                                                             : at(forward_, k - 1) + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t sx = x, sy = y;
        while (x < n && y < m && a(x) == b(y)) ++x, ++y;
        at(forward_, k) = x;
        const std::ptrdiff_t rk = delta - k;
        // The backward values are still those of round d - 1, hence the narrower range. Backward x
        // counts from the end, so the paths overlap once the two lengths add up to n or more.
        if (odd && rk >= -(d - 1) && rk <= d - 1 && x + at(backward_, rk) >= n) {
          return {ab + static_cast<std::size_t>(sx), bb + static_cast<std::size_t>(sy),
                  ab + static_cast<std::size_t>(x), bb + static_cast<std::size_t>(y)};
        }
      }
      // The same search from the other end, with x and y counting words back from ae and be.
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = (k == -d || (k != d && at(backward_, k - 1) < at(backward_, k + 1)))
                               ? at(backward_, k + 1)
                               : at(backward_, k - 1) + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t sx = x, sy = y;
        while (x < n && y < m && a(n - 1 - x) == b(m - 1 - y)) ++x, ++y;
        at(backward_, k) = x;
        const std::ptrdiff_t fk = delta - k;
        if (!odd && fk >= -d && fk <= d && x + at(forward_, fk) >= n) {
          // Counted from the end, the point reached last is the snake's start, so x and y give the
          // first corner, sx and sy the second.
          return {ab + static_cast<std::size_t>(n - x), bb + static_cast<std::size_t>(m - y),
                  ab + static_cast<std::size_t>(n - sx), bb + static_cast<std::size_t>(m - sy)};
        }
      }
    }
    // Not reached for parts whose ends differ; an empty snake at the start
    // still splits the part.
    return {ab, bb, ab, bb};
  }

  Words a_;
  Words b_;
  std::vector<std::optional<std::size_t>>& matches_;
  std::vector<std::ptrdiff_t> forward_;
  std::vector<std::ptrdiff_t> backward_;
};

// Limits the value before the cast, since converting an out-of-range double to an integer is
// undefined. NaN becomes 0, so a key holding it still equals itself. 12.344 and 12.341 both give
// 1234.
std::int64_t rounded_hundredths(double v) {
  if (std::isnan(v)) return 0;
  const double scaled = std::round(v * 100);
  if (scaled >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

bool starts_with_space(std::string_view text) {
  std::size_t pos = 0;
  return !text.empty() && base::is_white_space(base::decode_utf8_lossy(text, pos));
}

bool ends_with_space(std::string_view text) {
  if (text.empty()) return false;
  // Steps back over UTF-8 continuation bytes (10xxxxxx), so that a multi-byte space is decoded
  // from its lead byte.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return base::is_white_space(base::decode_utf8_lossy(text, start));
}

// Null means that the piece is out of range or that its block is not in the list. The pointer is
// valid only as long as `blocks` is.
const TextLine* block_at(std::span<const TextLine> blocks, std::span<const WordPiece> pieces, std::size_t piece) {
  if (piece >= pieces.size() || pieces[piece].block >= blocks.size()) return nullptr;
  return &blocks[pieces[piece].block];
}

}  // namespace

// Hundredths absorb tiny differences between two readings of the page. Blocks with equal text and
// place share a key, so users of the key have to count.
BlockKey block_key(const TextLine& block) {
  const Box& b = block.page_box;
  return {block.text, rounded_hundredths(b[0]), rounded_hundredths(b[1]), rounded_hundredths(b[2]),
          rounded_hundredths(b[3])};
}

// Ranges are half open byte offsets and never empty: "ab  c" gives [0,2) and [4,5).
std::vector<ByteRange> split_words(std::string_view text) {
  std::vector<ByteRange> out;
  bool in_word = false;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const bool space = base::is_white_space(base::decode_utf8_lossy(text, pos));
    if (space && in_word) {
      out.emplace_back(start, at);
      in_word = false;
    } else if (!space && !in_word) {
      start = at;
      in_word = true;
    }
  }
  // The last word has no space after it to close it.
  if (in_word) out.emplace_back(start, text.size());
  return out;
}

// The amount and kind of white space between words makes no difference.
bool words_equal(std::string_view text, std::span<const std::string_view> words) {
  const std::vector<ByteRange> ranges = split_words(text);
  if (ranges.size() != words.size()) return false;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (text.substr(ranges[i].first, ranges[i].second - ranges[i].first) != words[i]) return false;
  }
  return true;
}

// Matched new indices rise strictly along the old words, which lets group_word_changes take the
// new words between two kept pieces as one range.
std::vector<std::optional<std::size_t>> diff_words(std::span<const std::string_view> old_words,
                                                   std::span<const std::string_view> new_words) {
  std::vector<std::optional<std::size_t>> matches(old_words.size());
  WordDiff(old_words, new_words, matches).run(0, old_words.size(), 0, new_words.size());
  return matches;
}

// `diff` covers the words of the pieces laid end to end. A piece is kept when its words match
// consecutive new words, and each run of other pieces becomes one change. With one word per piece,
// old a b c and new a x c give diff 0, none, 2, so piece 1 changes, with new range [1,2) and text
// x.
std::vector<WordChange> group_word_changes(std::span<const WordPiece> pieces,
                                           std::span<const std::optional<std::size_t>> diff,
                                           std::span<const std::string_view> new_words,
                                           const std::set<std::size_t>& widened) {
  const std::size_t n = pieces.size();
  // The old words of each piece, and whether it can be kept at all.
  std::vector<std::size_t> first_word(n);
  std::vector<bool> kept(n, false);
  std::size_t word = 0;
  for (std::size_t i = 0; i < n; ++i) {
    first_word[i] = word;
    const std::uint64_t count = pieces[i].words;
    // The min keeps the unsigned subtraction from wrapping if the pieces claim more words than
    // `diff` holds. Pieces without words are never kept.
    bool keep = count > 0 && count <= diff.size() - std::min<std::size_t>(word, diff.size()) &&
                !widened.contains(i);
    for (std::uint64_t k = 0; keep && k < count; ++k) {
      const auto& at = diff[word + k];
      // The previous entry is known to hold a value, because the loop stops at the first unmatched
      // word.
      keep = at && *at < new_words.size() && (k == 0 || *at == *diff[word + k - 1] + 1);
    }
    kept[i] = keep;
    word += static_cast<std::size_t>(std::min<std::uint64_t>(count, diff.size() - std::min(word, diff.size())));
  }
  // Call these two for kept pieces only, as they read matches that other pieces may lack.
  const auto first_new = [&](std::size_t i) { return *diff[first_word[i]]; };
  const auto after_new = [&](std::size_t i) { return *diff[first_word[i] + pieces[i].words - 1] + 1; };
  // New words between two kept pieces (or before the first, after the last)
  // with no changed piece beside them: the kept piece after them changes,
  // at the end the one before; then the grouping runs again.
  while (true) {
    std::size_t next_new = 0;
    bool changed_between = false;
    std::optional<std::size_t> widen;
    std::optional<std::size_t> last_kept;
    for (std::size_t i = 0; i < n && !widen; ++i) {
      if (!kept[i]) {
        changed_between = true;
        continue;
      }
      // Old a c and new a b c give diff 0, 2. Piece 1 starts at new word 2 while next_new is 1, so
      // it stops being kept, and the change covers [1,3) with text b c.
      if (first_new(i) > next_new && !changed_between) widen = i;
      next_new = after_new(i);
      changed_between = false;
      last_kept = i;
    }
    if (!widen && !changed_between && next_new < new_words.size() && last_kept) widen = last_kept;
    if (!widen) break;
    // Each round gives up one kept piece, so the loop ends after at most n of them.
    kept[*widen] = false;
  }
  std::vector<WordChange> changes;
  std::size_t next_new = 0;
  for (std::size_t i = 0; i < n;) {
    if (kept[i]) {
      next_new = after_new(i);
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && !kept[end]) ++end;
    WordChange change;
    change.old_start = i;
    change.old_end = end;
    change.new_start = next_new;
    // The change takes all new words up to the next kept piece. For a pure deletion the range and
    // the text are empty.
    change.new_end = end < n ? first_new(end) : new_words.size();
    change.new_end = std::max(change.new_end, change.new_start);
    for (std::size_t k = change.new_start; k < change.new_end; ++k) {
      if (k > change.new_start) change.new_text.push_back(' ');
      change.new_text += new_words[k];
    }
    changes.push_back(std::move(change));
    i = end;
  }
  return changes;
}

// Pieces whose block is not in the list are ignored. The negated comparison also turns down a
// direction that is NaN.
bool blocks_are_upright(std::span<const TextLine> blocks, std::span<const WordPiece> pieces) {
  for (const WordPiece& piece : pieces) {
    if (piece.block >= blocks.size()) continue;
    const TextLine& block = blocks[piece.block];
    const auto [cs, sn] = line_direction(block);
    if (!(std::abs(cs - 1) <= 0.001 && std::abs(sn) <= 0.001)) return false;
    if (block.flags.has_actual_text || block.flags.rtl_actual_text) return false;
  }
  return true;
}

// Returns false when a change begins or ends at a gap holding anything but plain spaces, such as a
// tab or line break. For "a", a tab and "b", a change with new_start 1 gives false. Gaps wholly
// inside a change, or between unchanged words, do not count.
bool change_touches_edges(std::string_view new_text, std::span<const ByteRange> words,
                          std::span<const WordChange> changes) {
  for (std::size_t j = 1; j < words.size(); ++j) {
    // Clamped to the text, so that substr cannot throw on ranges reaching past its end.
    const std::size_t from = std::min(words[j - 1].second, new_text.size());
    const std::size_t to = std::min(std::max(words[j].first, from), new_text.size());
    const std::string_view gap = new_text.substr(from, to - from);
    if (std::all_of(gap.begin(), gap.end(), [](char c) { return c == ' '; })) continue;
    for (const WordChange& change : changes) {
      if (change.new_start == j || change.new_end == j) return false;
    }
  }
  return true;
}

std::expected<std::vector<TextLine>, EditError> load_page_text_blocks(const pdf::CosDocument& document,
                                                                      std::uint64_t page_index) {
  auto page = page_for_edit(document, page_index);
  if (!page) return std::unexpected(std::move(page.error()));
  return build_page_text_blocks(document, page->dictionary, true, true);
}

// `changes` must be in piece order with a kept piece between neighbours, as group_word_changes
// returns them. An error can come after some changes are written, and nothing here undoes those.
std::expected<ChangedWordsResult, EditError> rewrite_changed_words(pdf::CosDocument& document,
                                                                   std::uint64_t page_index,
                                                                   std::span<const WordPiece> pieces,
                                                                   std::span<const WordChange> changes,
                                                                   const StyledTextRequest& paragraph_style,
                                                                   const PhraseWriter& writer) {
  const auto refuse = [](std::string_view text) { return std::unexpected(EditError::with_message(std::string(text))); };
  auto starting = load_page_text_blocks(document, page_index);
  if (!starting) return std::unexpected(std::move(starting.error()));
  ChangedWordsResult result;
  result.changes.resize(changes.size());
  bool noted = false;
  // Last to first, so that a write does not disturb the blocks that earlier changes still have to
  // find by index.
  for (std::size_t c = changes.size(); c-- > 0;) {
    const WordChange& change = changes[c];
    if (change.old_end < change.old_start || change.old_end > pieces.size()) return refuse(no_such_words_message);
    auto current = load_page_text_blocks(document, page_index);
    if (!current) return std::unexpected(std::move(current.error()));
    // Everything up to and including the right neighbour must still look as it did at the start.
    // Later pieces are left out, since writes already made may have altered them.
    const std::size_t checked = std::min(change.old_end + 1, pieces.size());
    for (std::size_t p = 0; p < checked; ++p) {
      const TextLine* before = block_at(*starting, pieces, p);
      const TextLine* now = block_at(*current, pieces, p);
      if (before == nullptr && now == nullptr) continue;
      if (before == nullptr || now == nullptr || block_key(*before) != block_key(*now)) {
        return refuse(lose_track_message);
      }
    }
    const TextLine* first = block_at(*current, pieces, change.old_start);
    // A change needs an old block to take its font, direction and style from, so a pure insertion
    // is refused.
    if (change.old_start == change.old_end || first == nullptr) return refuse(no_such_words_message);
    PhraseRewrite phrase;
    std::optional<Box> box;
    std::set<std::uint64_t> range_blocks;
    for (std::size_t p = change.old_start; p < change.old_end; ++p) {
      const TextLine* block = block_at(*current, pieces, p);
      if (block == nullptr) continue;
      range_blocks.insert(pieces[p].block);
      // A joining space is added only where neither side has one. It lies outside the spans: "foo"
      // and "bar" give "foo bar" with spans [0,3) and [4,7).
      if (!phrase.old_text.empty() && !ends_with_space(phrase.old_text) && !starts_with_space(block->text)) {
        phrase.old_text.push_back(' ');
      }
      phrase.spans.push_back(LineSpan{phrase.old_text.size(), phrase.old_text.size() + block->text.size(),
                                      phrase.blocks.size()});
      phrase.blocks.push_back(*block);
      phrase.old_text += block->text;
      const Box& b = block->page_box;
      box = box ? Box{std::min((*box)[0], b[0]), std::min((*box)[1], b[1]), std::max((*box)[2], b[2]),
                      std::max((*box)[3], b[3])}
                : b;
    }
    phrase.block = *first;
    phrase.font_name = first->font_base_name;
    phrase.bold = first->flags.bold;
    phrase.italic = first->flags.italic;
    const auto [cs, sn] = line_direction(*first);
    // Radians to degrees: a direction of (0, 1) gives 90.
    phrase.direction = std::atan2(sn, cs) * 57.29577951308232;
    phrase.box = *box;
    phrase.new_text = change.new_text;
    // The room for the new text runs from the right edge of the piece before to the left edge of
    // the piece after. A side without a neighbour stays unset.
    if (change.old_start > 0) {
      if (const TextLine* left = block_at(*current, pieces, change.old_start - 1)) phrase.room_left = left->page_box[2];
    }
    if (const TextLine* right = block_at(*current, pieces, change.old_end)) phrase.room_right = right->page_box[0];
    // Turns a factor into a percentage: a style scale of 1 and a change scale of 0.9 give 90.
    if (change.scale) phrase.horizontal_scale = first->style.horizontal_scale * *change.scale * 100;
    phrase.style = paragraph_style;
    auto note = writer(document, page_index, phrase);
    if (!note) return std::unexpected(std::move(note.error()));
    // Only the first note met is kept, which belongs to the latest change in the list that has
    // one.
    if (*note && !noted) {
      result.note = std::move(*note);
      noted = true;
    }
    auto written = load_page_text_blocks(document, page_index);
    if (!written) return std::unexpected(std::move(written.error()));
    // Counts blocks per key, so that duplicates are paired off one by one. Written blocks left
    // without a partner are fresh, and counts left above zero are blocks that disappeared.
    std::map<BlockKey, std::uint64_t> remaining;
    for (const TextLine& block : *current) ++remaining[block_key(block)];
    std::vector<const TextLine*> fresh;
    for (const TextLine& block : *written) {
      const auto found = remaining.find(block_key(block));
      if (found != remaining.end() && found->second > 0) {
        --found->second;
      } else {
        fresh.push_back(&block);
      }
    }
    // Blocks outside the change may disappear only by being merged: a fresh block must contain
    // their text and enclose their box, within 0.01. Otherwise the write has moved or lost other
    // text.
    for (std::size_t i = 0; i < current->size(); ++i) {
      if (range_blocks.contains(i)) continue;
      const TextLine& lost = (*current)[i];
      const auto found = remaining.find(block_key(lost));
      if (found == remaining.end() || found->second == 0) continue;
      const Box& b = lost.page_box;
      const bool inside = std::any_of(fresh.begin(), fresh.end(), [&](const TextLine* f) {
        const Box& n = f->page_box;
        return f->text.find(lost.text) != std::string::npos && n[0] <= b[0] + 0.01 && n[1] <= b[1] + 0.01 &&
               n[2] >= b[2] - 0.01 && n[3] >= b[3] - 0.01;
      });
      if (!inside) return refuse(move_text_message);
    }
    // No fresh block is acceptable only for a deletion.
    if (fresh.empty() && !change.new_text.empty()) return refuse(not_drawn_message);
    // Stored under the change's own index, so results line up with `changes` despite the backward
    // loop.
    WrittenChange& record = result.changes[c];
    record.found = !fresh.empty();
    if (record.found) {
      record.right_edge = fresh.front()->page_box[2];
      for (const TextLine* f : fresh) record.right_edge = std::max(record.right_edge, f->page_box[2]);
    }
  }
  return result;
}

}  // namespace varnosta::edit
