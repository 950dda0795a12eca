// Fuzzes the word difference and the grouping of changes: the input is an
// old and a new text split at the first NUL byte (at most 4 KiB each); the
// old words go into pieces of one to three words as the first byte says.
// Matched words are equal and in order, and the changes cover the pieces
// and the new words in order without overlapping. The style sources of the
// new text (the old text's rows its lines, as the first byte's bits say)
// cover it in order, never one line twice in a row, each line one of the
// paragraph's.
#include "edit/changed_words.hpp"
#include "edit/style_sources.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

using namespace varnosta;

namespace {

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (const auto& [start, end] : edit::split_words(text)) out.push_back(text.substr(start, end - start));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = std::min(all.find('\0'), all.size());
  const std::string_view old_text = all.substr(0, std::min<std::size_t>(nul, 4096));
  const std::string_view new_text = nul < all.size() ? all.substr(nul + 1, 4096) : std::string_view();
  const auto old_words = words_of(old_text);
  const auto new_words = words_of(new_text);
  const auto diff = edit::diff_words(old_words, new_words);
  if (diff.size() != old_words.size()) std::abort();
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < diff.size(); ++i) {
    if (!diff[i]) continue;
    if (*diff[i] >= new_words.size() || new_words[*diff[i]] != old_words[i]) std::abort();
    if (last && *diff[i] <= *last) std::abort();
    last = diff[i];
  }
  std::vector<edit::WordPiece> pieces;
  const std::uint64_t per_piece = data[0] % 3 + 1;
  for (std::size_t i = 0; i < old_words.size(); i += per_piece) {
    pieces.push_back({pieces.size(), std::min<std::uint64_t>(per_piece, old_words.size() - i)});
  }
  std::set<std::size_t> widened;
  if (!pieces.empty() && (data[0] & 0x80)) widened.insert(data[0] % pieces.size());
  const auto changes = edit::group_word_changes(pieces, diff, new_words, widened);
  std::size_t old_at = 0, new_at = 0;
  for (const edit::WordChange& change : changes) {
    if (change.old_start < old_at || change.old_end <= change.old_start || change.old_end > pieces.size()) std::abort();
    if (change.new_start < new_at || change.new_end < change.new_start || change.new_end > new_words.size()) std::abort();
    old_at = change.old_end;
    new_at = change.new_end;
  }
  (void)edit::change_touches_edges(new_text, edit::split_words(new_text), changes);

  edit::TextParagraph paragraph;
  paragraph.text = std::string(old_text);
  for (std::size_t start = 0, row = 0; start < old_text.size(); ++row) {
    const std::size_t end = std::min(old_text.find('\n', start), old_text.size() - 1) + 1;
    const std::uint64_t line = 10 + ((data[0] >> (row % 8)) & 1) + row % 3;
    paragraph.line_spans.push_back({start, end, line});
    paragraph.lines.push_back(line);
    start = end;
  }
  const auto sources = edit::word_diff_style_sources(paragraph, new_text);
  std::size_t covered = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i].start != covered || sources[i].end <= sources[i].start) std::abort();
    if (i > 0 && sources[i].line == sources[i - 1].line) std::abort();
    if (paragraph.lines.empty() ? sources[i].line != 0
                                : std::find(paragraph.lines.begin(), paragraph.lines.end(), sources[i].line) ==
                                      paragraph.lines.end()) {
      std::abort();
    }
    covered = sources[i].end;
  }
  if (covered != new_text.size()) std::abort();
  return 0;
}
