#include "redact/word_matcher.hpp"

#include "pdf/text_string.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_set>

namespace varnosta::redact {
namespace {

// The characters of UTF-8 text, invalid sequences as U+FFFD, each with its
// byte range.
template <typename F>
void for_each_char(std::string_view text, F&& f) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    f(static_cast<char32_t>(c), static_cast<std::size_t>(start), static_cast<std::size_t>(i));
  }
}

struct Squashed {
  std::string squashed;
  std::vector<std::uint8_t> word_starts;
  std::size_t characters = 0;
  std::size_t word_characters = 0;
  bool first_is_word = false;
  bool last_is_word = false;
};

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii_word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

Squashed squash(std::string_view text) {
  Squashed out;
  bool previous_word = false;
  if (is_ascii(text)) {
    // One byte a character.
    out.characters = text.size();
    out.word_starts.reserve(text.size() + 1);
    for (const char c : text) {
      const bool word = is_ascii_word_char(c);
      if (word) {
        ++out.word_characters;
        out.word_starts.push_back(previous_word ? 0 : 1);
        out.squashed.push_back(c);
      }
      previous_word = word;
    }
    out.first_is_word = !text.empty() && is_ascii_word_char(text.front());
    out.last_is_word = !text.empty() && is_ascii_word_char(text.back());
    out.word_starts.push_back(1);
    return out;
  }
  for_each_char(text, [&](char32_t c, std::size_t start, std::size_t end) {
    const bool word = is_matching_word_char(c);
    if (out.characters == 0) out.first_is_word = word;
    out.last_is_word = word;
    ++out.characters;
    if (word) {
      ++out.word_characters;
      out.word_starts.push_back(previous_word ? 0 : 1);
      out.word_starts.resize(out.word_starts.size() + (end - start) - 1, 0);
      out.squashed.append(text.substr(start, end - start));
    }
    previous_word = word;
  });
  out.word_starts.push_back(1);
  return out;
}

// How many word characters squash(text) keeps, and in how many bytes.
struct SquashedSize {
  std::size_t word_characters = 0;
  std::size_t bytes = 0;
};

SquashedSize squashed_size(std::string_view text) {
  SquashedSize out;
  if (is_ascii(text)) {
    out.word_characters = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_ascii_word_char));
    out.bytes = out.word_characters;
    return out;
  }
  for_each_char(text, [&](char32_t c, std::size_t start, std::size_t end) {
    if (is_matching_word_char(c)) {
      ++out.word_characters;
      out.bytes += end - start;
    }
  });
  return out;
}

// squash(text).squashed alone.
std::string squashed_text(std::string_view text) {
  std::string out;
  if (is_ascii(text)) {
    for (const char c : text) {
      if (is_ascii_word_char(c)) out.push_back(c);
    }
    return out;
  }
  for_each_char(text, [&](char32_t c, std::size_t start, std::size_t end) {
    if (is_matching_word_char(c)) out.append(text.substr(start, end - start));
  });
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for_each_char(text, [&](char32_t, std::size_t, std::size_t) { ++n; });
  return n;
}

// The word character that ends just before `at`, or starts there.
bool word_char_before(std::string_view text, std::size_t at) {
  if (at == 0) return false;
  std::size_t start = at - 1;
  while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
  bool word = false;
  for_each_char(text.substr(start, at - start), [&](char32_t c, std::size_t, std::size_t) {
    word = is_matching_word_char(c);
  });
  return word;
}

bool word_char_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  bool word = false;
  bool first = true;
  for_each_char(text.substr(at, std::min<std::size_t>(4, text.size() - at)),
                [&](char32_t c, std::size_t, std::size_t) {
                  if (first) word = is_matching_word_char(c);
                  first = false;
                });
  return word;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

// False when the budget cannot pay: it is then spent.
bool charge(RedactedWordMatcher& matcher, std::uint64_t cost) {
  if (matcher.work_budget < cost) {
    matcher.work_budget = 0;
    return false;
  }
  matcher.work_budget -= cost;
  return true;
}

// A text's normal form (none when it has none) and its squashed form, made
// once for the tests that read it.
struct NormalText {
  explicit NormalText(std::string_view text) : normal(normalize_for_matching(text)) {}
  std::optional<std::string> normal;
  std::optional<Squashed> squashed;
};

bool contains_term(RedactedWordMatcher& matcher, const NormalText& text) {
  const std::optional<std::string>& normal = text.normal;
  if (!normal) return true;
  const std::uint64_t cost =
      saturating_multiply(normal->size(), matcher.terms.size() + matcher.squashed_terms.size());
  if (!charge(matcher, cost)) return true;
  for (const std::string& term : matcher.terms) {
    if (normal->find(term) != std::string::npos) return true;
  }
  if (matcher.squashed_terms.empty()) return false;
  const std::string squashed = squashed_text(*normal);
  for (const std::string& term : matcher.squashed_terms) {
    if (squashed.find(term) != std::string::npos) return true;
  }
  return false;
}

bool occurs_in_text(RedactedWordMatcher& matcher, NormalText& text) {
  const std::optional<std::string>& normal = text.normal;
  if (!normal) return true;
  const SquashedSize size = text.squashed ? SquashedSize{text.squashed->word_characters, text.squashed->squashed.size()}
                                          : squashed_size(*normal);
  if (size.word_characters < 3) return false;
  std::uint64_t total = 0;
  for (const RedactedText& r : matcher.texts) {
    total = saturating_add(total, saturating_add(r.squashed.size(), r.text.size()));
  }
  if (!charge(matcher, saturating_multiply(normal->size(), total))) return true;
  // A text longer than every removed text stands in none (a page's text
  // beside a name): it is not squashed for nothing.
  if (std::none_of(matcher.texts.begin(), matcher.texts.end(), [&](const RedactedText& r) {
        return (size.bytes != 0 && size.bytes <= r.squashed.size()) || normal->size() <= r.text.size();
      })) {
    return false;
  }
  if (!text.squashed) text.squashed = squash(*normal);
  const Squashed& own = *text.squashed;
  for (const RedactedText& r : matcher.texts) {
    if (!own.squashed.empty()) {
      for (std::size_t s = r.squashed.find(own.squashed); s != std::string::npos;
           s = r.squashed.find(own.squashed, s + own.squashed.size())) {
        if (r.word_starts[s] == 1 && r.word_starts[s + own.squashed.size()] == 1) return true;
      }
    }
    for (std::size_t s = r.text.find(*normal); s != std::string::npos;
         s = r.text.find(*normal, s + normal->size())) {
      const std::size_t e = s + normal->size();
      const bool joined_before = own.first_is_word && word_char_before(r.text, s);
      const bool joined_after = own.last_is_word && word_char_at(r.text, e);
      if (!joined_before && !joined_after) return true;
    }
  }
  return false;
}

// term_matches over a text read once.
bool normal_matches(RedactedWordMatcher& matcher, NormalText& text) {
  switch (matcher.state) {
    case RedactedWordMatcher::State::MatchesNothing:
      return false;
    case RedactedWordMatcher::State::MatchesEverything:
      return true;
    case RedactedWordMatcher::State::Lists:
      break;
  }
  return contains_term(matcher, text) || occurs_in_text(matcher, text);
}

RedactedWordMatcher everything() {
  RedactedWordMatcher m;
  m.state = RedactedWordMatcher::State::MatchesEverything;
  return m;
}

}  // namespace

bool is_matching_word_char(char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  if (c < 0x80 || c > 0x10FFFF) return false;
  const auto cp = static_cast<UChar32>(c);
  const std::int8_t type = u_charType(cp);
  return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// NFKC, the full lowercase mapping, NFKC again, through ICU.
std::optional<std::string> icu_normal_form(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return std::nullopt;
  icu::UnicodeString value = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  value = nfkc->normalize(value, status);
  if (U_FAILURE(status)) return std::nullopt;
  value.toLower(icu::Locale::getRoot());
  value = nfkc->normalize(value, status);
  if (U_FAILURE(status) || value.isBogus()) return std::nullopt;
  std::string out;
  value.toUTF8String(out);
  return out;
}

void append_ascii_lower(std::string& out, std::string_view text) {
  const std::size_t from = out.size();
  out.append(text);
  for (auto c = out.begin() + static_cast<std::ptrdiff_t>(from); c != out.end(); ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
}

}  // namespace

std::optional<std::string> normalize_for_matching(std::string_view text) {
  // ASCII is its own normal form, and lowercases to ASCII.
  if (is_ascii(text)) {
    std::string out;
    append_ascii_lower(out, text);
    return out;
  }
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  // A space parts the text for both normal forms and for the lowercase
  // mapping alike: nothing composes with it or reorders across it, and it is
  // neither cased nor ignored by case, so that no letter's context (a final
  // sigma's) reaches past it. Long runs of ASCII words are lowered here;
  // the rest goes through ICU, a run at a time (a call for every word would
  // cost more than it saves).
  constexpr std::size_t long_ascii = 64;
  std::string out;
  out.reserve(text.size());
  std::size_t icu_from = std::string_view::npos;    // text waiting for ICU, up to ascii_from
  std::size_t ascii_from = std::string_view::npos;  // ASCII words since
  const auto through_icu = [&](std::size_t from, std::size_t to) {
    const std::optional<std::string> normal = icu_normal_form(text.substr(from, to - from));
    if (normal) out += *normal;
    return normal.has_value();
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start + 1);
    if (end == std::string_view::npos) end = text.size();
    if (is_ascii(text.substr(start, end - start))) {
      if (ascii_from == std::string_view::npos) ascii_from = start;
    } else {
      if (ascii_from != std::string_view::npos && start - ascii_from >= long_ascii) {
        if (icu_from != std::string_view::npos && !through_icu(icu_from, ascii_from)) return std::nullopt;
        append_ascii_lower(out, text.substr(ascii_from, start - ascii_from));
        icu_from = start;
      } else if (icu_from == std::string_view::npos) {
        icu_from = ascii_from != std::string_view::npos ? ascii_from : start;
      }
      ascii_from = std::string_view::npos;
    }
    start = end;
  }
  if (ascii_from != std::string_view::npos &&
      (icu_from == std::string_view::npos || text.size() - ascii_from >= long_ascii)) {
    if (icu_from != std::string_view::npos && !through_icu(icu_from, ascii_from)) return std::nullopt;
    append_ascii_lower(out, text.substr(ascii_from));
  } else if (icu_from != std::string_view::npos && !through_icu(icu_from, text.size())) {
    return std::nullopt;
  }
  if (out.size() > 4 * text.size() + 64) return std::nullopt;
  return out;
}

RedactedWordMatcher build_redacted_word_matcher(std::span<const std::string> removed, bool complete) {
  RedactedWordMatcher matcher;
  std::unordered_set<std::string> seen_terms;
  std::vector<std::string> normals;
  auto add_term = [&](std::string term) {
    if (seen_terms.contains(term)) return true;
    if (matcher.terms.size() >= matcher_term_limit) return false;
    seen_terms.insert(term);
    matcher.terms.push_back(std::move(term));
    return true;
  };
  for (const std::string& text : removed) {
    std::optional<std::string> normal = normalize_for_matching(text);
    if (!normal || char_count(*normal) > matcher_text_limit) return everything();
    const Squashed whole = squash(*normal);
    if (whole.word_characters >= 2 && !add_term(*normal)) return everything();
    // The pieces between non-word characters with at least 3 characters.
    std::size_t piece_start = 0;
    std::size_t piece_chars = 0;
    bool overflow = false;
    auto close_piece = [&](std::size_t end) {
      if (piece_chars >= 3 && !add_term(normal->substr(piece_start, end - piece_start))) overflow = true;
      piece_chars = 0;
    };
    for_each_char(*normal, [&](char32_t c, std::size_t start, std::size_t end) {
      if (is_matching_word_char(c)) {
        if (piece_chars == 0) piece_start = start;
        ++piece_chars;
      } else {
        close_piece(start);
      }
      (void)end;
    });
    close_piece(normal->size());
    if (overflow) return everything();
    normals.push_back(std::move(*normal));
  }
  if (!complete) return everything();
  if (matcher.terms.empty()) return matcher;
  matcher.state = RedactedWordMatcher::State::Lists;
  std::unordered_set<std::string> seen;
  for (const std::string& term : matcher.terms) {
    Squashed s = squash(term);
    if (s.word_characters >= 3 && seen.insert(s.squashed).second) {
      matcher.squashed_terms.push_back(std::move(s.squashed));
    }
  }
  seen.clear();
  for (std::string& normal : normals) {
    if (!seen.insert(normal).second) continue;
    Squashed s = squash(normal);
    matcher.texts.push_back({std::move(normal), std::move(s.squashed), std::move(s.word_starts)});
  }
  matcher.work_budget = matcher_work_budget;
  return matcher;
}

bool term_matches(RedactedWordMatcher& matcher, std::string_view text) {
  if (matcher.state != RedactedWordMatcher::State::Lists) {
    return matcher.state == RedactedWordMatcher::State::MatchesEverything;
  }
  NormalText normal(text);
  return normal_matches(matcher, normal);
}

bool contains_redacted_term(RedactedWordMatcher& matcher, std::string_view text) {
  if (matcher.state != RedactedWordMatcher::State::Lists) return term_matches(matcher, text);
  return contains_term(matcher, NormalText(text));
}

bool occurs_in_redacted_text(RedactedWordMatcher& matcher, std::string_view text) {
  if (matcher.state != RedactedWordMatcher::State::Lists) return term_matches(matcher, text);
  NormalText normal(text);
  return occurs_in_text(matcher, normal);
}

namespace {

// How a text stands against the removed terms.
enum class TermCuts : std::uint8_t {
  None,   // nothing is cut (or the budget ran out)
  Whole,  // the text stands inside a removed text and goes whole
  Words,  // the whole words that `found` was told of are cut
};

// The removed terms that stand as whole words in the text, each told to
// `found` by the first and last of the text's characters it covers (as
// for_each_char parts them, with the combining marks that follow); `found`
// answers whether to look on. The budget is charged alike however soon the
// looking stops. Without `with_owners` the characters are not tracked and
// `found` is told 0 and 0.
template <bool with_owners, typename Found>
TermCuts whole_word_terms(RedactedWordMatcher& matcher, std::string_view text,
                          std::vector<std::pair<std::size_t, std::size_t>>& chars, Found&& found) {
  if (matcher.state != RedactedWordMatcher::State::Lists) return TermCuts::None;
  NormalText whole(text);
  if (!normal_matches(matcher, whole)) return TermCuts::None;
  // A value that stands inside a removed text goes whole.
  if (occurs_in_text(matcher, whole)) return TermCuts::Whole;
  // The text normalised a character at a time (with the combining marks
  // that follow it), each normal byte with the character it came from, then
  // its word characters alone with where each word starts.
  chars.clear();
  for_each_char(text, [&](char32_t c, std::size_t start, std::size_t end) {
    const std::int32_t type = U_GET_GC_MASK(static_cast<UChar32>(c));
    if (!chars.empty() && c >= 0x80 && (type & U_GC_M_MASK) != 0) {
      chars.back().second = end;
    } else {
      chars.emplace_back(start, end);
    }
  });
  std::string normal;
  std::vector<std::uint32_t> owner;
  normal.reserve(text.size());
  if constexpr (with_owners) owner.reserve(text.size());
  for (std::size_t k = 0; k < chars.size(); ++k) {
    const std::string_view piece = text.substr(chars[k].first, chars[k].second - chars[k].first);
    if (is_ascii(piece)) {
      // What normalize_for_matching gives ASCII, written in place: most
      // characters of a page are ASCII, and a string for each is most of
      // the cost of a long text.
      append_ascii_lower(normal, piece);
    } else {
      const std::optional<std::string> folded = normalize_for_matching(piece);
      normal += folded ? *folded : std::string(piece);
    }
    if constexpr (with_owners) owner.resize(normal.size(), static_cast<std::uint32_t>(k));
  }
  std::string squashed;
  std::vector<std::uint32_t> squashed_owner;
  std::vector<std::uint8_t> word_starts;
  bool previous_word = false;
  for_each_char(normal, [&](char32_t c, std::size_t start, std::size_t end) {
    const bool word = is_matching_word_char(c);
    if (word) {
      squashed.append(normal, start, end - start);
      if constexpr (with_owners) squashed_owner.resize(squashed.size(), owner[start]);
      word_starts.push_back(previous_word ? 0 : 1);
      word_starts.resize(squashed.size(), 0);
    }
    previous_word = word;
  });
  word_starts.push_back(1);
  const std::uint64_t cost = saturating_multiply(normal.size() + squashed.size(),
                                                 matcher.terms.size() + matcher.squashed_terms.size());
  if (!charge(matcher, cost)) return TermCuts::None;
  // Only whole words are cut: a term inside a longer word is left (and
  // still counted), so that no other word loses letters.
  const auto tell = [&](const std::vector<std::uint32_t>& owners, std::size_t at,
                        std::size_t length) {
    if constexpr (with_owners) {
      return found(std::size_t{owners[at]}, std::size_t{owners[at + length - 1]});
    } else {
      (void)owners, (void)at, (void)length;
      return found(std::size_t{0}, std::size_t{0});
    }
  };
  for (const std::string& term : matcher.terms) {
    if (term.empty()) continue;
    const bool first_word = word_char_at(term, 0);
    const bool last_word = word_char_before(term, term.size());
    for (std::size_t at = normal.find(term); at != std::string::npos; at = normal.find(term, at + 1)) {
      if (first_word && word_char_before(normal, at)) continue;
      if (last_word && word_char_at(normal, at + term.size())) continue;
      if (!tell(owner, at, term.size())) return TermCuts::Words;
    }
  }
  for (const std::string& term : matcher.squashed_terms) {
    if (term.empty()) continue;
    for (std::size_t at = squashed.find(term); at != std::string::npos; at = squashed.find(term, at + 1)) {
      if (word_starts[at] == 1 && word_starts[at + term.size()] == 1 &&
          !tell(squashed_owner, at, term.size())) {
        return TermCuts::Words;
      }
    }
  }
  return TermCuts::Words;
}

}  // namespace

std::optional<std::string> cut_redacted_terms(RedactedWordMatcher& matcher, std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> chars;
  std::vector<bool> cut;
  bool any = false;
  const TermCuts cuts =
      whole_word_terms<true>(matcher, text, chars, [&](std::size_t first, std::size_t last) {
        if (cut.empty()) cut.assign(chars.size(), false);
        for (std::size_t k = first; k <= last; ++k) cut[k] = true;
        any = true;
        return true;
      });
  if (cuts == TermCuts::Whole) return std::string();
  if (!any) return std::nullopt;
  std::string kept;
  for (std::size_t k = 0; k < chars.size(); ++k) {
    if (!cut[k]) kept.append(text, chars[k].first, chars[k].second - chars[k].first);
  }
  return kept;
}

bool cuts_redacted_terms(RedactedWordMatcher& matcher, std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> chars;
  bool any = false;
  const TermCuts cuts =
      whole_word_terms<false>(matcher, text, chars, [&](std::size_t, std::size_t) {
        any = true;
        return false;
      });
  return cuts == TermCuts::Whole || any;
}

namespace {

// The letters of a line that stand apart by space glyphs and that the
// readers read as one word, flagged in `join` with the space glyphs
// between them (see spaced_letter_joins).
void spaced_by_space_glyphs(std::span<const LineGlyph> line, std::vector<std::uint8_t>& join) {
  constexpr double join_limit = 0.4;
  constexpr double even_ratio = 1.3;
  constexpr double stretch_break = 0.8;
  constexpr double raw_join = 0.15;  // measured: joined at 0.15, apart at 0.155
  // The glyphs that are not spaces, each with the gap from the one kept
  // before it (the spaces between counted at their width) and whether a
  // space stood between.
  struct Kept {
    std::size_t at;
    std::optional<double> gap;
    bool across_space;
  };
  std::vector<Kept> kept;
  std::optional<double> running;  // since the last one kept; none past a line's start
  bool spaces = false;
  bool any_space = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const LineGlyph& g = line[i];
    if (kept.empty()) {
      if (!g.white) kept.push_back({i, std::nullopt, false});
      running = 0.0;
      continue;
    }
    if (!g.gap_before) {
      running.reset();
    } else if (running) {
      *running += *g.gap_before;
    }
    if (g.white) {
      if (running) *running += g.width;
      spaces = true;
      continue;
    }
    kept.push_back({i, running, spaces && running.has_value()});
    any_space = any_space || kept.back().across_space;
    running = 0.0;
    spaces = false;
  }
  if (!any_space) return;
  const std::size_t n = kept.size();
  // Whether a word ends between kept glyphs k - 1 and k.
  const auto parted = [&](std::size_t k) {
    return k == 0 || k >= n || !kept[k].gap || kept[k].across_space ||
           !(*kept[k].gap <= reader_word_break_em);
  };
  const auto lone = [&](std::size_t k) {
    return line[kept[k].at].letters && parted(k) && parted(k + 1);
  };
  const auto join_across = [&](std::size_t k) {
    for (std::size_t i = kept[k - 1].at + 1; i <= kept[k].at; ++i) join[i] = 1;
  };
  for (std::size_t first = 0; first < n;) {
    // The stretch from `first`: up to a gap of 0.8 em or the line's end.
    std::size_t end = first + 1;
    while (end < n && kept[end].gap && *kept[end].gap < stretch_break) ++end;
    bool one_glyph_words = true;
    for (std::size_t k = first + 1; k < end && one_glyph_words; ++k) one_glyph_words = parted(k);
    for (std::size_t k = first + 1; k < end; ++k) {
      if (!kept[k].across_space || !lone(k - 1) || !lone(k)) continue;
      if (*kept[k].gap <= raw_join + 1e-3) join_across(k);
    }
    if (one_glyph_words) {
      for (std::size_t i = first; i < end;) {
        if (!lone(i)) {
          ++i;
          continue;
        }
        std::size_t run_end = i + 1;
        double narrowest = std::numeric_limits<double>::infinity();
        while (run_end < end && lone(run_end)) {
          narrowest = std::min(narrowest, *kept[run_end].gap);
          ++run_end;
        }
        for (std::size_t k = i + 1; k < run_end; ++k) {
          const double gap = *kept[k].gap;
          if (kept[k].across_space && gap < even_ratio * narrowest && gap <= join_limit + 1e-3)
            join_across(k);
        }
        i = run_end;
      }
    }
    first = end;
  }
}

}  // namespace

std::vector<std::uint8_t> spaced_letter_joins(std::span<const LineGlyph> line) {
  constexpr double join_limit = 0.4;
  constexpr double even_ratio = 1.3;
  const std::size_t n = line.size();
  std::vector<std::uint8_t> join(n, 0);
  // Whether a word ends between glyphs i - 1 and i.
  const auto parted = [&](std::size_t i) {
    if (i == 0 || i >= n || !line[i].gap_before || line[i - 1].white || line[i].white) return true;
    return !(*line[i].gap_before <= reader_word_break_em);
  };
  const auto lone = [&](std::size_t i) { return line[i].letters && parted(i) && parted(i + 1); };
  for (std::size_t i = 0; i < n;) {
    if (!lone(i)) {
      ++i;
      continue;
    }
    // The run of lone letters from i, one after another on the line.
    std::size_t end = i + 1;
    double narrowest = std::numeric_limits<double>::infinity();
    while (end < n && line[end].gap_before && lone(end)) {
      narrowest = std::min(narrowest, *line[end].gap_before);
      ++end;
    }
    for (std::size_t k = i + 1; k < end; ++k) {
      const double gap = *line[k].gap_before;
      // A gap measured at 0.4 em may come out a hair wider.
      if (gap < even_ratio * narrowest && gap <= join_limit + 1e-3) join[k] = 1;
    }
    i = end;
  }
  spaced_by_space_glyphs(line, join);
  return join;
}

std::string decode_pdf_text_string(std::string_view bytes) {
  // Printable ASCII, tabs and line ends read as themselves.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) {
        return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
      })) {
    return std::string(bytes);
  }
  if (bytes.size() < 2 || static_cast<std::uint8_t>(bytes[0]) != 0xFF ||
      static_cast<std::uint8_t>(bytes[1]) != 0xFE) {
    return pdf::decode_text_string(bytes);
  }
  std::u16string units;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                          (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  }
  // ICU turns an unpaired surrogate into U+FFFD on the way to UTF-8.
  std::string out;
  icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size())).toUTF8String(out);
  return out;
}

}  // namespace varnosta::redact
