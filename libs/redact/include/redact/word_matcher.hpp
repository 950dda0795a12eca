#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Whether a text outside page content (metadata, bookmark titles, names)
// holds words that a redaction removed. The answers err towards yes.
namespace varnosta::redact {

// One distinct normalised removed text with its squashed form (its word
// characters only) and a table, one entry per squashed byte plus one, of
// the indexes where a word starts (and the end).
struct RedactedText {
  std::string text;
  std::string squashed;
  std::vector<std::uint8_t> word_starts;
};

struct RedactedWordMatcher {
  enum class State : std::uint8_t { MatchesNothing, MatchesEverything, Lists };
  State state = State::MatchesNothing;
  std::vector<std::string> terms;
  std::vector<std::string> squashed_terms;
  std::vector<RedactedText> texts;
  std::uint64_t work_budget = 0;
};

inline constexpr std::size_t matcher_text_limit = 4096;
inline constexpr std::size_t matcher_term_limit = 20000;
inline constexpr std::uint64_t matcher_work_budget = 268435456;

// NFKC, the full lowercase mapping, NFKC again; none when the result grows
// past 4 bytes per input byte plus 64.
std::optional<std::string> normalize_for_matching(std::string_view text);

// ASCII letters and digits, Alphabetic, and the numbers Nd, Nl, No.
bool is_matching_word_char(char32_t c);

RedactedWordMatcher build_redacted_word_matcher(std::span<const std::string> removed, bool complete);

// Charges the matcher's work budget: one matcher serves one caller at a time.
bool term_matches(RedactedWordMatcher& matcher, std::string_view text);

// The two tests term_matches makes: a term stands anywhere in the text, or
// the text stands on word boundaries inside a removed text. Both charge the
// budget and answer yes when it cannot pay; a matcher in another state than
// Lists answers as term_matches does.
bool contains_redacted_term(RedactedWordMatcher& matcher, std::string_view text);
bool occurs_in_redacted_text(RedactedWordMatcher& matcher, std::string_view text);

// The text with every removed term that stands as whole words taken out,
// from its first character to its last, matched as term_matches matches
// (case folded, accents composed alike); the whole text when it stands
// inside a removed text. A term inside a longer word stays. None when
// nothing is cut or the matcher is not in Lists.
std::optional<std::string> cut_redacted_terms(RedactedWordMatcher& matcher, std::string_view text);
// Whether cut_redacted_terms cuts anything from the text: the same
// matching at the same charge to the budget, without the text kept.
bool cuts_redacted_terms(RedactedWordMatcher& matcher, std::string_view text);

// One glyph of a line as the readers that lay out lines part it into words.
struct LineGlyph {
  bool letters = false;  // it draws letters or digits only
  bool white = false;    // it draws a space
  // The gap from the glyph before it on the line to it, in ems of the
  // smaller of the two; none at a line's start or where the two run
  // different ways.
  std::optional<double> gap_before;
  // Its width along the line, in the ems of its own size.
  double width = 0;
};

// Where a line's letters stand apart one by one, the readers that lay out
// lines (poppler's) read them as one word when they stand about evenly
// spaced: each letter parted from its neighbours by more than 0.1 em (where
// such a reader ends a word), a gap narrower than 1.3 times the narrowest
// of the run's joins them, up to 0.4 em (measured: from about 0.4 em they
// stay apart). A space glyph, a wider gap or a word of more than one glyph
// still parts words. Letters typed with a space glyph between each are
// read so too where the stretch of the line that holds them (up to a gap
// of 0.8 em) has no word of more than one glyph, those readers taking a
// space glyph for the gap it leaves ("M a r i a" alone reads "Maria",
// "Nome: M a r i a" and "Eu e o Joao" keep their letters apart); and
// letters up to 0.15 em apart with a space glyph between read as one
// word to the readers that keep the content's order. One flag a glyph:
// whether it joins the one before; a space glyph that the letters around
// it read across has the flag too.
std::vector<std::uint8_t> spaced_letter_joins(std::span<const LineGlyph> line);
inline constexpr double reader_word_break_em = 0.1;

// A String's bytes as text for matching: FF FE starts little-endian UTF-16,
// everything else is a PDF text string.
std::string decode_pdf_text_string(std::string_view bytes);

}  // namespace varnosta::redact
