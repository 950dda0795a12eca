#include "redact/word_matcher.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using varnosta::redact::RedactedWordMatcher;
using varnosta::redact::build_redacted_word_matcher;
using varnosta::redact::term_matches;

TEST(RedactedWordMatcher, AnswersByTheRemovedTexts) {
  struct Case {
    std::vector<std::string> removed;
    std::string candidate;
    bool matches;
  };
  const std::vector<Case> cases = {
      {{"Ann"}, "Annual report", true},
      {{"Ann Smith"}, "Report on Ann Smith", true},
      {{"Ann Smith"}, "Writer 7", false},
      {{"123-45-6789"}, "123 45 6789", true},
      {{"Lot 12 of 15"}, "12 of 15", true},
      {{"Lot 12 of 15"}, "2 of 1", false},
      {{"Mr Johnson signed"}, "John", false},
      {{"Mr Johnson signed"}, "Johnson Signed", true},
      // Precomposed and combining accents normalise alike; so do fullwidth
      // forms and case.
      {{"CAF\u00c9"}, "caf\u00e9", true},
      {{"CAF\u00c9"}, "cafe\u0301", true},
      {{"\uff21\uff22\uff23\uff11\uff12\uff13"}, "abc123", true},
      // Two word characters never stand inside a removed text on their own,
      // but a removed text that is exactly two characters is a term.
      {{"Al Jones"}, "Al", false},
      {{"al"}, "Al", true},
      {{"al"}, "Dr Albert", true},
      // The full lowercase mapping: a capital sharp s is a small one.
      {{"Stra\u00dfe"}, "STRA\u1e9eE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed[0] + " / " + c.candidate);
    RedactedWordMatcher m = build_redacted_word_matcher(c.removed, true);
    EXPECT_EQ(term_matches(m, c.candidate), c.matches);
  }
}

TEST(RedactedWordMatcher, StatesAndLimits) {
  using State = RedactedWordMatcher::State;
  RedactedWordMatcher incomplete = build_redacted_word_matcher({}, false);
  EXPECT_EQ(incomplete.state, State::MatchesEverything);
  EXPECT_TRUE(term_matches(incomplete, ""));
  RedactedWordMatcher short_texts = build_redacted_word_matcher(std::vector<std::string>{"a-", "-", ""}, true);
  EXPECT_EQ(short_texts.state, State::MatchesNothing);
  EXPECT_FALSE(term_matches(short_texts, "a-"));

  EXPECT_EQ(build_redacted_word_matcher(std::vector<std::string>{std::string(4096, 'a')}, true).state,
            State::Lists);
  EXPECT_EQ(build_redacted_word_matcher(std::vector<std::string>{std::string(4097, 'a')}, true).state,
            State::MatchesEverything);
  // A ligature grows under NFKC; the limit counts characters after it.
  auto ligatures = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\ufb03";
    return std::vector<std::string>{s};
  };
  EXPECT_EQ(build_redacted_word_matcher(ligatures(1365), true).state, State::Lists);
  EXPECT_EQ(build_redacted_word_matcher(ligatures(1366), true).state, State::MatchesEverything);

  // 20,000 distinct terms, each repeated, then one more.
  std::vector<std::string> terms;
  for (int i = 0; i < 20000; ++i) {
    std::string t = "w";
    for (int n = i; n > 0 || t.size() == 1; n /= 26) t += static_cast<char>('a' + n % 26);
    terms.push_back(t);
    terms.push_back(t);
  }
  RedactedWordMatcher full = build_redacted_word_matcher(terms, true);
  EXPECT_EQ(full.state, State::Lists);
  EXPECT_EQ(full.terms.size(), 20000u);
  terms.push_back("one more");
  EXPECT_EQ(build_redacted_word_matcher(terms, true).state, State::MatchesEverything);
}

TEST(RedactedWordMatcher, SpentBudgetAnswersYes) {
  RedactedWordMatcher m = build_redacted_word_matcher(std::vector<std::string>{"Ann Smith"}, true);
  EXPECT_FALSE(term_matches(m, "Writer 7"));
  m.work_budget = 10;
  EXPECT_TRUE(term_matches(m, "Writer 7"));
  EXPECT_EQ(m.work_budget, 0u);
  EXPECT_TRUE(term_matches(m, "x"));
  EXPECT_FALSE(term_matches(m, ""));
}

TEST(RedactedWordMatcher, CutsTheRemovedTermsOutOfAText) {
  using varnosta::redact::cut_redacted_terms;
  using varnosta::redact::cuts_redacted_terms;
  struct Case {
    std::vector<std::string> removed;
    std::string text;
    std::optional<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{"Maria Souza"}, "Cliente Maria Souza, CPF 1", "Cliente , CPF 1"},
      {{"Maria Souza"}, "MARIA SOUZA e maria souza", " e "},
      // Accents and case fold as the match folds them; what is cut is the
      // text as written.
      {{"João"}, "Sr. JOÃO chegou", "Sr.  chegou"},
      {{"João"}, "Sr. João chegou", "Sr.  chegou"},
      // Spelt with other separators: the squashed term is cut.
      {{"123-45-6789"}, "doc 123 45 6789 fim", "doc  fim"},
      // The text stands inside a removed text: all of it goes.
      {{"Maria Souza Lima"}, "Souza", ""},
      {{"Maria Souza"}, "Outra pessoa", std::nullopt},
      // No other word loses letters.
      {{"Ann"}, "Annual report", std::nullopt},
      {{"Ann"}, "Ann's Annual report", "'s Annual report"},
  };
  // The yes/no form answers whether the cut cuts, and charges the matcher
  // what the cut charges, even where it stops at the first word it finds.
  const auto asked_alike = [](RedactedWordMatcher m, const std::string& text) {
    RedactedWordMatcher asked = m;
    const bool cuts = cut_redacted_terms(m, text).has_value();
    EXPECT_EQ(cuts_redacted_terms(asked, text), cuts);
    EXPECT_EQ(asked.work_budget, m.work_budget);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed[0] + " / " + c.text);
    RedactedWordMatcher m = build_redacted_word_matcher(c.removed, true);
    asked_alike(m, c.text);
    EXPECT_EQ(cut_redacted_terms(m, c.text), c.kept);
  }
  // A matcher that cannot tell what was removed cuts nothing.
  RedactedWordMatcher unknown = build_redacted_word_matcher(std::vector<std::string>{"Ann"}, false);
  EXPECT_EQ(cut_redacted_terms(unknown, "Ann"), std::nullopt);
  EXPECT_FALSE(cuts_redacted_terms(unknown, "Ann"));
  // Every budget, from none to more than the text costs, is charged and
  // answered alike.
  RedactedWordMatcher poor =
      build_redacted_word_matcher(std::vector<std::string>{"Ann", "Bob"}, true);
  const std::string many = "Ann Bob Ann Bob Ann Bob";
  for (std::uint64_t budget = 0; budget <= 1000; ++budget) {
    SCOPED_TRACE(budget);
    poor.work_budget = budget;
    asked_alike(poor, many);
  }
  EXPECT_EQ(cut_redacted_terms(poor, many), "     ");
}

// A text stands inside a removed text by its words, whatever stands
// between them: a text longer than the removed one may still stand in it.
TEST(RedactedWordMatcher, TextsStandInsideRemovedTextsByTheirWords) {
  struct Case {
    std::string text;
    bool occurs;
  };
  const std::vector<Case> cases = {
      {"12 of 15", true},
      {"12 ,  of  ,  15 ", true},   // longer than the removed text, its words fit
      {"Lot  -  12 -- of -- 15", true},
      {"Lot 12 of 15 again", false},  // more words than it holds
      {"2 of 1", false},
      {"12", false},                    // too short to tell
  };
  for (const Case& c : cases) {
    RedactedWordMatcher matcher = build_redacted_word_matcher(std::vector<std::string>{"Lot 12 of 15"}, true);
    EXPECT_EQ(varnosta::redact::occurs_in_redacted_text(matcher, c.text), c.occurs) << c.text;
  }
}

// The normal form of a whole text is NFKC, the full lowercase mapping and
// NFKC again over all of it, however the text is taken apart on the way:
// words beside accents that combine across a space, a sigma that ends a
// word or not, compatibility forms that hold a space, text no space parts.
TEST(RedactedWordMatcher, NormalFormIsTheWholeTextsNormalForm) {
  const auto whole = [](const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString value = nfkc->normalize(icu::UnicodeString::fromUTF8(text), status);
    value.toLower(icu::Locale::getRoot());
    value = nfkc->normalize(value, status);
    std::string out;
    value.toUTF8String(out);
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
  };
  std::vector<std::string> texts = {
      "\xce\x9f\xce\x94\xce\x9f\xce\xa3 \xce\x9a\xce\x91\xce\x99",  // ΟΔΟΣ ΚΑΙ: a final sigma
      "\xce\xa3\xce\x91 \xce\xa3 \xce\x91\xce\xa3'  \xce\xa3.b",      // sigmas alone, before marks
      "a\xce\xa3 b \xce\xa3' \xce\xb1 \xce\x91\xce\xa3'\xce\x91 \xce\x91\xce\xa3.\xce\x91",
      "caf\xc3\xa9 e \xcc\x81 E\xcc\x81t\xc3\xa9 \xcc\x81",              // accents after a space
      "\xef\xac\x81nal \xef\xac\x82ow \xef\xac\x80 TITLE",              // ligatures
      "x\xc2\xa0y \xcd\xba z \xc2\xb4 \xc2\xa8",                         // spaces within compatibility forms
      "\xe1\x84\x80 \xe1\x85\xa1\xe1\x84\x80\xe1\x85\xa1 \xea\xb0\x80",  // jamo beside and across a space
      "\xc4\xb0stanbul STRASSE stra\xc3\x9f""e \xe2\x85\xa0\xe2\x85\xa1",
      " \xef\xbc\xa1\xef\xbc\xa2 ",                                           // fullwidth, spaces at both ends
      "\xe4\xb8\xad\xe6\x96\x87\xe6\xb2\xa1\xe6\x9c\x89\xe7\xa9\xba\xe6\xa0\xbc",  // no space at all
      "bad \xe2 byte \xff\xfe end \xe2\x82",                                  // broken sequences
  };
  // Long runs of ASCII words between the others, at either end or not.
  std::string words;
  for (int i = 0; i < 12; ++i) words += " Plain WORDS";
  std::vector<std::string> long_runs;
  for (const std::string& text : texts) {
    long_runs.push_back(text + words);
    long_runs.push_back(words.substr(1) + " " + text);
    long_runs.push_back(text + words + " " + text + words.substr(0, 40) + " " + text);
    long_runs.push_back(words + text + words + "'" + text);
  }
  // A sigma after a word and a mark that case ignores: a final one.
  long_runs.push_back(words + "'\xce\xa3 x");
  for (const std::string& text : long_runs) texts.push_back(text);
  for (const std::string& text : texts) {
    const std::optional<std::string> normal = varnosta::redact::normalize_for_matching(text);
    ASSERT_TRUE(normal) << text;
    EXPECT_EQ(*normal, whole(text)) << text;
  }
}

TEST(RedactedWordMatcher, DecodesLittleEndianStrings) {
  using varnosta::redact::decode_pdf_text_string;
  EXPECT_EQ(decode_pdf_text_string(std::string("\xFF\xFE" "A\0n\0n\0!", 9)), "Ann");
  EXPECT_EQ(decode_pdf_text_string(std::string("\xFF\xFE\x00\xD8" "A\0", 6)), "\uFFFDA");
  EXPECT_EQ(decode_pdf_text_string(std::string("\xFE\xFF\0A", 4)), "A");
  EXPECT_EQ(decode_pdf_text_string("Ann"), "Ann");
}

}  // namespace
