/*
 * Maps an edited text, as byte ranges, back to the line numbers of the old paragraph. Both texts
 * are decoded into characters, the old ones tagged with a line from the paragraph's spans, and
 * grouped into words with their white space. An edit script over those words carries line numbers
 * across kept words, while Resolver settles replaced stretches character by character. When the
 * script would need too many edits, the whole text is settled as one replacement. Neighbouring
 * characters with the same line are finally merged into ranges.
 */
#include "edit/style_sources.hpp"

#include "base/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace varnosta::edit {
namespace {

constexpr std::size_t text_limit = 4'000'001;
// Counts removed plus inserted tokens. Replacing one word costs 2, so 32 replaced words still fit
// and a 33rd does not.
constexpr std::size_t edit_budget = 64;

struct Token {
  std::size_t start = 0;  // first character
  std::size_t size = 0;   // characters
};

enum class Op : std::uint8_t { keep, remove, insert };

// A word with the white space after it; white space at the start belongs
// to the first token.
std::vector<Token> tokens_of(const std::vector<char32_t>& chars) {
  std::vector<Token> out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    // "a  b c" gives {0,3}, {3,2}, {5,1}. Index 0 must begin a token whatever it holds, or
    // out.back() below would read an empty vector.
    const bool begins = i == 0 || (!base::is_white_space(chars[i]) && base::is_white_space(chars[i - 1]));
    if (begins) out.push_back({i, 0});
    ++out.back().size;
  }
  return out;
}

bool tokens_equal(const std::vector<char32_t>& a, Token x, const std::vector<char32_t>& b, Token y) {
  return x.size == y.size && std::equal(a.begin() + static_cast<std::ptrdiff_t>(x.start),
                                        a.begin() + static_cast<std::ptrdiff_t>(x.start + x.size),
                                        b.begin() + static_cast<std::ptrdiff_t>(y.start));
}

// The forward greedy shortest edit script over the tokens, within the
// budget; empty when none is found (two empty texts give an empty script
// too, which resolves the same way).
std::vector<Op> edit_script(const std::vector<char32_t>& old_chars, const std::vector<Token>& old_tokens,
                            const std::vector<char32_t>& new_chars, const std::vector<Token>& new_tokens,
                            bool& found) {
  const auto n = static_cast<std::ptrdiff_t>(old_tokens.size());
  const auto m = static_cast<std::ptrdiff_t>(new_tokens.size());
  const std::ptrdiff_t budget = std::min<std::ptrdiff_t>(n + m, edit_budget);
  const std::ptrdiff_t offset = budget + 1;
  // Holds the furthest old-token index reached on each diagonal k = x - y. Passes read k - 1 and k
  // + 1, so diagonals -budget - 1 to budget + 1 need slots: 2 * budget + 3 of them, shifted by
  // offset.
  std::vector<std::ptrdiff_t> frontier(static_cast<std::size_t>(2 * budget + 3), 0);
  std::vector<std::vector<std::ptrdiff_t>> trace;
  const auto at = [&](const std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k) {
    return v[static_cast<std::size_t>(k + offset)];
  };
  // Whether the step into diagonal k of pass d comes from k + 1 (a new
  // token inserted); ties take the step along the old text.
  const auto from_above = [&](const std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k, std::ptrdiff_t d) {
    return k == -d || (k != d && at(v, k - 1) < at(v, k + 1));
  };
  found = false;
  std::ptrdiff_t end_pass = -1;
  for (std::ptrdiff_t d = 0; d <= budget && end_pass < 0; ++d) {
    // Saved before the pass changes it, so trace[d] is the state pass d started from. The walk
    // back needs exactly that to repeat the same from_above choices.
    trace.push_back(frontier);
    // Steps of 2 keep the neighbours k - 1 and k + 1 at their values from the previous pass, which
    // lets one array be updated in place.
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = from_above(frontier, k, d) ? at(frontier, k + 1) : at(frontier, k - 1) + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && x >= 0 && y >= 0 &&
             tokens_equal(old_chars, old_tokens[static_cast<std::size_t>(x)], new_chars,
                          new_tokens[static_cast<std::size_t>(y)])) {
        ++x;
        ++y;
      }
      frontier[static_cast<std::size_t>(k + offset)] = x;
      if (x >= n && y >= m) {
        end_pass = d;
        break;
      }
    }
  }
  if (end_pass < 0) return {};
  found = true;
  std::vector<Op> ops;
  std::ptrdiff_t x = n, y = m;
  // Walks from the end to the start, so each pass yields its matched tokens first and then the
  // single edit that preceded them; the reversal below restores text order.
  for (std::ptrdiff_t d = end_pass; d > 0; --d) {
    const auto& v = trace[static_cast<std::size_t>(d)];
    const std::ptrdiff_t k = x - y;
    const bool inserted = from_above(v, k, d);
    const std::ptrdiff_t prev_k = inserted ? k + 1 : k - 1;
    const std::ptrdiff_t prev_x = at(v, prev_k);
    const std::ptrdiff_t prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) {
      ops.push_back(Op::keep);
      --x;
      --y;
    }
    ops.push_back(inserted ? Op::insert : Op::remove);
    x = prev_x;
    y = prev_y;
  }
  for (; x > 0 && y > 0; --x, --y) ops.push_back(Op::keep);
  std::reverse(ops.begin(), ops.end());
  return ops;
}

// Holds references only: new_owners must already have its full size, and change() writes into it
// although it is const.
struct Resolver {
  const std::vector<char32_t>& old_chars;
  const std::vector<std::uint64_t>& old_owners;
  const std::vector<char32_t>& new_chars;
  std::vector<std::uint64_t>& new_owners;

  std::uint64_t owner(std::size_t pos, std::uint64_t fallback) const {
    return pos < old_owners.size() ? old_owners[pos] : fallback;
  }

  // Old characters [a, a + m) replaced by new characters [b, b + n).
  void change(std::size_t a, std::size_t m, std::size_t b, std::size_t n) const {
    const std::size_t shorter = std::min(m, n);
    std::size_t p = 0;
    while (p < shorter && old_chars[a + p] == new_chars[b + p]) ++p;
    // Limited to shorter - p so that prefix and suffix cannot claim the same character: "aa" to
    // "aaa" gives p = 2 and s = 0.
    std::size_t s = 0;
    while (s < shorter - p && old_chars[a + m - 1 - s] == new_chars[b + n - 1 - s]) ++s;
    // Characters with no old counterpart take the line of the old character just before the
    // difference, or of the first one when nothing precedes it; 0 remains if the old text is
    // empty.
    std::uint64_t fallback = 0;
    if (a + p >= 1 && a + p - 1 < old_owners.size()) fallback = old_owners[a + p - 1];
    else if (a + p < old_owners.size()) fallback = old_owners[a + p];
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t o = fallback;
      if (i < p) o = owner(a + i, fallback);
      else if (i >= n - s) o = owner(a + m - (n - i), fallback);
      new_owners[b + i] = o;
    }
  }
};

}  // namespace

std::vector<StyleSource> word_diff_style_sources(const TextParagraph& paragraph, std::string_view new_text) {
  const std::string_view old_text = paragraph.text;
  if (old_text.size() >= text_limit || new_text.size() >= text_limit) {
    return {StyleSource{0, new_text.size(), paragraph.lines.empty() ? 0 : paragraph.lines.front()}};
  }

  std::vector<char32_t> old_chars;
  std::vector<std::uint64_t> old_owners;
  // Only moves forward, so the spans must be in ascending order of end. Characters past the last
  // span take that span's line.
  std::size_t cursor = 0;
  const auto& spans = paragraph.line_spans;
  for (std::size_t pos = 0; pos < old_text.size();) {
    const std::size_t o = pos;
    old_chars.push_back(base::decode_utf8_lossy(old_text, pos));
    while (cursor < spans.size() && spans[cursor].end <= o) ++cursor;
    if (spans.empty()) old_owners.push_back(0);
    else old_owners.push_back(spans[std::min(cursor, spans.size() - 1)].line);
  }
  std::vector<char32_t> new_chars;
  std::vector<std::size_t> new_starts;  // byte offset of each character, then the end
  for (std::size_t pos = 0; pos < new_text.size();) {
    new_starts.push_back(pos);
    new_chars.push_back(base::decode_utf8_lossy(new_text, pos));
  }
  new_starts.push_back(new_text.size());

  const auto old_tokens = tokens_of(old_chars);
  const auto new_tokens = tokens_of(new_chars);
  std::vector<std::uint64_t> new_owners(new_chars.size(), 0);
  const Resolver resolve{old_chars, old_owners, new_chars, new_owners};
  bool found = false;
  const auto ops = edit_script(old_chars, old_tokens, new_chars, new_tokens, found);
  if (!found) {
    resolve.change(0, old_chars.size(), 0, new_chars.size());
  } else {
    std::size_t old_token = 0, new_token = 0;
    std::size_t old_pos = 0, new_pos = 0;
    // Removed and inserted tokens gather here until a kept token or the end, so that a changed
    // word reaches change() as one replacement and its common prefix and suffix can be found.
    std::size_t pending_old = 0, pending_new = 0;
    const auto flush = [&] {
      resolve.change(old_pos, pending_old, new_pos, pending_new);
      old_pos += pending_old;
      new_pos += pending_new;
      pending_old = pending_new = 0;
    };
    for (const Op op : ops) {
      if (op == Op::remove) {
        pending_old += old_tokens[old_token++].size;
      } else if (op == Op::insert) {
        pending_new += new_tokens[new_token++].size;
      } else {
        flush();
        // Kept tokens are equal in size and characters, so this one size advances both texts.
        const std::size_t size = new_tokens[new_token].size;
        for (std::size_t i = 0; i < size; ++i) new_owners[new_pos + i] = old_owners[old_pos + i];
        old_pos += size;
        new_pos += size;
        ++old_token;
        ++new_token;
      }
    }
    flush();
  }

  std::vector<StyleSource> sources;
  for (std::size_t i = 0; i < new_chars.size(); ++i) {
    if (!sources.empty() && sources.back().line == new_owners[i]) {
      // The extra entry at the end of new_starts makes i + 1 valid for the last character too.
      sources.back().end = new_starts[i + 1];
    } else {
      sources.push_back(StyleSource{new_starts[i], new_starts[i + 1], new_owners[i]});
    }
  }
  return sources;
}

}  // namespace varnosta::edit
