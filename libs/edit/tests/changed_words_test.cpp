// Rewriting only the changed words of a paragraph: the word difference, the
// grouping into changes, the checks that send an edit to the whole-paragraph
// rewrite, and the rewrite itself through a plain writer that draws each
// word as a Helvetica text object of its own.
#include "edit/changed_words.hpp"

#include "edit/styled_text.hpp"
#include "fonts/standard_fonts.hpp"
#include "fonts/text_lines.hpp"
#include "page_fixture.hpp"
#include "pdf/filters.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace varnosta::edit {
namespace {

// The views point into the caller's text, so that text must outlive the list; the ranges count
// bytes, not characters.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  for (const auto& [start, end] : split_words(text)) out.push_back(text.substr(start, end - start));
  return out;
}

// Piece i stands for block i of the page and holds one word, so piece, block and word numbers
// coincide wherever this helper is used.
std::vector<WordPiece> one_word_pieces(std::size_t count) {
  std::vector<WordPiece> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back({i, 1});
  return out;
}

// Runs the first two stages as an edit does: the diff pairs old words with new ones, then the
// grouping turns unpaired words into changes over pieces. An index in widened makes a change of a
// piece even if its words stay the same.
std::vector<WordChange> changes_for(std::string_view old_text, std::string_view new_text,
                                    const std::vector<WordPiece>& pieces, const std::set<std::size_t>& widened = {}) {
  const auto old_words = words_of(old_text);
  const auto new_words = words_of(new_text);
  return group_word_changes(pieces, diff_words(old_words, new_words), new_words, widened);
}

TEST(ChangedWords, SplitAndDiff) {
  // U+3000 takes three bytes, so "one" starts at 3; the no-break space takes two, so "two" starts
  // at 8. The tab and space together form one gap, and the trailing U+2028 adds no empty word.
  const std::string text = "\u3000one\u00A0two\t three\u2028";
  EXPECT_EQ(split_words(text), (std::vector<ByteRange>{{3, 6}, {8, 11}, {13, 18}}));
  const std::vector<std::string_view> three = {"one", "two", "three"};
  // Only the words are compared, so the unusual separators in text make no difference.
  EXPECT_TRUE(words_equal(text, three));
  EXPECT_FALSE(words_equal("one two", three));
  using Diff = std::vector<std::optional<std::size_t>>;
  struct Case {
    const char* old_text;
    const char* new_text;
    // One entry for each old word: the index of the new word it is paired with, or nullopt if it
    // is gone. New words without a partner do not show: in "a b c d e" to "a c e f" the entries
    // are 0, none, 1, none, 2, and "f" appears nowhere.
    Diff diff;
  };
  const Case cases[] = {
      {"a b c", "a x c", {0, std::nullopt, 2}},
      {"a b c", "", {std::nullopt, std::nullopt, std::nullopt}},
      {"a b c d e", "a c e f", {0, std::nullopt, 1, std::nullopt, 2}},
      {"x a b c y", "a b c", {std::nullopt, 0, 1, 2, std::nullopt}},
      {"", "a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_text) + " / " + c.new_text);
    EXPECT_EQ(diff_words(words_of(c.old_text), words_of(c.new_text)), c.diff);
  }
  // A long difference still matches every kept word.
  std::string old_text, new_text;
  // Each third word is replaced one for one, so the positions do not shift and a kept word i must
  // be paired with new word i.
  for (int i = 0; i < 3000; ++i) {
    old_text += fmt::format("w{} ", i);
    new_text += i % 3 == 0 ? fmt::format("n{} ", i) : fmt::format("w{} ", i);
  }
  const auto diff = diff_words(words_of(old_text), words_of(new_text));
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(diff[static_cast<std::size_t>(i)].has_value(), i % 3 != 0) << i;
    if (i % 3 != 0) ASSERT_EQ(*diff[static_cast<std::size_t>(i)], static_cast<std::size_t>(i));
  }
}

TEST(ChangedWords, Grouping) {
  struct Case {
    const char* name;
    const char* old_text;
    const char* new_text;
    std::vector<WordPiece> pieces;
    std::set<std::size_t> widened;
    // The numbers in a change are the old range, counted in pieces, then the new range, counted in
    // words, both with an exclusive end. With pieces {0, 2} and {1, 1}, going from "a b c" to "a x
    // b c" touches piece 0 alone (0 to 1) but takes new words 0 to 3, since "a" and "b" share that
    // piece and are rewritten together. A removal has an empty new range, such as 1 to 1.
    std::vector<WordChange> changes;
  };
  const std::vector<Case> cases = {
      {"one word", "a b c", "a x c", one_word_pieces(3), {}, {{std::nullopt, "x", 1, 2, 1, 2}}},
      {"two changes", "a b c", "A b C", one_word_pieces(3), {},
       {{std::nullopt, "A", 0, 1, 0, 1}, {std::nullopt, "C", 2, 3, 2, 3}}},
      {"a word removed", "a b c", "a c", one_word_pieces(3), {}, {{std::nullopt, "", 1, 2, 1, 1}}},
      {"unchanged", "a b c", "a b c", one_word_pieces(3), {}, {}},
      // Words inserted between kept pieces take the kept piece after them,
      // at the end the one before, at the start the first.
      {"inserted between", "a b", "a x y b", one_word_pieces(2), {}, {{std::nullopt, "x y b", 1, 2, 1, 4}}},
      {"inserted at the end", "a b", "a b x", one_word_pieces(2), {}, {{std::nullopt, "b x", 1, 2, 1, 3}}},
      {"inserted at the start", "a b", "x a b", one_word_pieces(2), {}, {{std::nullopt, "x a", 0, 1, 0, 2}}},
      {"inserted beside a change", "a b c", "a x y c", one_word_pieces(3), {}, {{std::nullopt, "x y", 1, 2, 1, 3}}},
      {"widened", "a b c", "a b c", one_word_pieces(3), {1}, {{std::nullopt, "b", 1, 2, 1, 2}}},
      {"a piece whose words part", "a b c", "a x b c", {{0, 2}, {1, 1}}, {}, {{std::nullopt, "a x b", 0, 1, 0, 3}}},
      {"everything new", "a b", "x", one_word_pieces(2), {}, {{std::nullopt, "x", 0, 2, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changes_for(c.old_text, c.new_text, c.pieces, c.widened), c.changes);
  }
}

TEST(ChangedWords, EdgesAndUprightBlocks) {
  const std::string tabbed = "alpha\tbeta gamma";
  const auto tab_words = split_words(tabbed);
  // "beta" is word 1 in both texts below, so the same change serves for the gap of a tab and for
  // the gap of two spaces.
  const std::vector<WordChange> at_beta = {{std::nullopt, "beta", 1, 2, 1, 2}};
  const std::vector<WordChange> at_gamma = {{std::nullopt, "gamma", 2, 3, 2, 3}};
  EXPECT_FALSE(change_touches_edges(tabbed, tab_words, at_beta));
  EXPECT_TRUE(change_touches_edges(tabbed, tab_words, at_gamma));
  const std::string spaced = "alpha  beta gamma";
  EXPECT_TRUE(change_touches_edges(spaced, split_words(spaced), at_beta));

  const pdf::CosDocument level = edit_testing::page_document("BT /F1 12 Tf 72 700 Td (alpha) Tj ET");
  // The matrix 0 1 -1 0 turns the text a quarter turn, so its baseline runs up the page.
  const pdf::CosDocument turned = edit_testing::page_document("BT /F1 12 Tf 0 1 -1 0 300 300 Tm (alpha) Tj ET");
  const auto level_blocks = load_page_text_blocks(level, 0);
  const auto turned_blocks = load_page_text_blocks(turned, 0);
  ASSERT_TRUE(level_blocks && turned_blocks);
  ASSERT_EQ(turned_blocks->size(), 1u);
  EXPECT_TRUE(blocks_are_upright(*level_blocks, one_word_pieces(1)));
  EXPECT_FALSE(blocks_are_upright(*turned_blocks, one_word_pieces(1)));
  // The page index counts from zero, while the message counts from one.
  EXPECT_EQ(load_page_text_blocks(level, 1).error().text(), "page 2 does not exist");
}

// A page of words, each drawn on its own at its place; the writer replaces
// the words inside a phrase's box by one word.
struct WordPage {
  struct Word {
    double x;
    std::string text;
  };
  // Plain keeps the words in drawing order from left to right. NewWordFirst draws the new word
  // before the others, which renumbers the blocks. PushFollowing shifts the words to the right of
  // the old phrase.
  enum class Mode { Plain, NewWordFirst, PushFollowing };
  std::vector<Word> words;
  Mode mode = Mode::Plain;
  std::vector<std::string> written;  // the old phrases, in the order written
  pdf::CosDocument document;

  explicit WordPage(std::vector<Word> w) : words(std::move(w)), document(edit_testing::page_document("")) { draw(); }

  // Each call adds a new content stream and points the page, object 3, at it. Blocks are numbered
  // in drawing order, so the order of words decides which block a piece refers to.
  void draw() {
    std::string content;
    for (const Word& w : words) {
      content += fmt::format("BT /F1 12 Tf {} 700 Td {} Tj ET\n", w.x, fonts::pdf_literal_string(w.text));
    }
    const pdf::CosObjectId id = pdf::add_new_object(
        document, pdf::CosObject::stream(pdf::new_flate_stream({}, pdf::ByteBuffer(content.begin(), content.end()))));
    pdf::CosObject page = pdf::clone_object(*pdf::get_object(document, 3, 0));
    pdf::dict_set(*page.as_dictionary(), "Contents", pdf::CosObject::reference(id.number, id.generation));
    pdf::set_object(document, 3, 0, std::move(page));
  }

  // Measures with the same font and size that draw() sets, so the result can be compared with
  // edges read back from the page.
  static double width(std::string_view text) { return fonts::standard_text_width(0, text, 12); }

  // The returned function keeps a pointer to this page, so the page must stay alive and in place
  // while it is used. It ignores the document it is handed and redraws its own, so callers must
  // pass page.document.
  PhraseWriter writer() {
    return [this](pdf::CosDocument&, std::uint64_t, const PhraseRewrite& phrase)
               -> std::expected<std::optional<std::string>, EditError> {
      written.push_back(phrase.old_text);
      std::vector<Word> kept;
      std::optional<double> at;
      double old_end = phrase.box[2];
      for (const Word& w : words) {
        // All words share one baseline, so comparing left edges with the box is enough; the half
        // point allows for rounding at its left side.
        if (w.x >= phrase.box[0] - 0.5 && w.x <= phrase.box[2]) {
          if (!at) at = w.x;
          continue;
        }
        kept.push_back(w);
      }
      if (!at) return std::unexpected(EditError::with_message("the writer found no words"));
      // How far the right edge moves. For "beta" to "betatronic" it is about 29 points, so
      // PushFollowing moves "gamma" by about 39, from 272 to about 311.
      const double growth = *at + width(phrase.new_text) - old_end;
      if (mode == Mode::PushFollowing) {
        for (Word& w : kept) {
          if (w.x > old_end) w.x += growth + 10;
        }
      }
      // An empty new text is a removal: the old word has already been left out of kept, and
      // nothing takes its place.
      if (!phrase.new_text.empty()) {
        const Word fresh{*at, phrase.new_text};
        if (mode == Mode::NewWordFirst) {
          kept.insert(kept.begin(), fresh);
        } else {
          // Inserting before the first word further right keeps the drawing order equal to the
          // order on the page, so the block numbers of earlier words still hold for the next
          // change.
          const auto place = std::find_if(kept.begin(), kept.end(), [&](const Word& w) { return w.x > *at; });
          kept.insert(place, fresh);
        }
      }
      words = std::move(kept);
      draw();
      return std::optional<std::string>(fmt::format("wrote {}", phrase.new_text));
    };
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    const auto blocks = load_page_text_blocks(document, 0);
    if (blocks) {
      for (const TextLine& block : *blocks) out.push_back(block.text);
    }
    return out;
  }
};

TEST(ChangedWords, RewriteThroughAPlainWriter) {
  struct Case {
    const char* name;
    const char* new_text;
    WordPage::Mode mode;
    // An empty refusal means that the rewrite must succeed; otherwise it is the exact error
    // expected, and after is not compared.
    std::string refusal;
    std::vector<std::string> written;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"the last word", "alpha beta delta", WordPage::Mode::Plain, "", {"gamma"}, {"alpha", "beta", "delta"}},
      {"two changes, the later first", "ALPHA beta GAMMA", WordPage::Mode::Plain, "", {"gamma", "alpha"},
       {"ALPHA", "beta", "GAMMA"}},
      {"a write that reorders the blocks", "ALPHA beta GAMMA", WordPage::Mode::NewWordFirst,
       std::string(lose_track_message), {"gamma"}, {}},
      {"a wider word that pushes the next", "alpha betatronic gamma", WordPage::Mode::PushFollowing,
       std::string(move_text_message), {"beta"}, {}},
      {"a word removed", "alpha gamma", WordPage::Mode::Plain, "", {"beta"}, {"alpha", "gamma"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WordPage page({{72, "alpha"}, {172, "beta"}, {272, "gamma"}});
    page.mode = c.mode;
    const auto pieces = one_word_pieces(3);
    const auto changes = changes_for("alpha beta gamma", c.new_text, pieces);
    const auto result = rewrite_changed_words(page.document, 0, pieces, changes, StyledTextRequest{}, page.writer());
    // Checked for refused cases too: with NewWordFirst, writing "GAMMA" puts it ahead of "alpha"
    // and "beta", so the rewrite must stop before the change to "alpha" reaches the writer.
    EXPECT_EQ(page.written, c.written);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.refusal);
      continue;
    }
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(page.texts(), c.after);
    ASSERT_EQ(result->changes.size(), changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
      // A removed word leaves nothing on the page to find, so it has no right edge to compare.
      const bool drawn = !changes[i].new_text.empty();
      EXPECT_EQ(result->changes[i].found, drawn);
      if (drawn) {
        // The words start 100 points apart from 72, and each piece is one word, so a change at
        // piece 2 starts at 272.
        const double x = changes[i].old_start * 100.0 + 72;
        EXPECT_NEAR(result->changes[i].right_edge, x + WordPage::width(changes[i].new_text), 0.01);
      }
    }
    // The note of the first change written.
    EXPECT_EQ(result->note, "wrote " + changes.back().new_text);
  }
}

TEST(ChangedWords, RefusalsBeforeWriting) {
  WordPage page({{72, "alpha"}, {172, "beta"}, {272, "gamma"}});
  const auto pieces = one_word_pieces(3);
  const std::vector<WordChange> backwards = {{std::nullopt, "x", 3, 2, 0, 1}};
  EXPECT_EQ(rewrite_changed_words(page.document, 0, pieces, backwards, {}, page.writer()).error().text(),
            no_such_words_message);
  const std::vector<WordChange> past_end = {{std::nullopt, "x", 2, 4, 0, 1}};
  EXPECT_EQ(rewrite_changed_words(page.document, 0, pieces, past_end, {}, page.writer()).error().text(),
            no_such_words_message);
  // A piece that is not drawn.
  const std::vector<WordPiece> undrawn = {{0, 1}, {9, 1}, {2, 1}};
  const std::vector<WordChange> middle = {{std::nullopt, "x", 1, 2, 1, 2}};
  EXPECT_EQ(rewrite_changed_words(page.document, 0, undrawn, middle, {}, page.writer()).error().text(),
            no_such_words_message);
  // The three bad requests above must be refused before the writer is called, which also leaves
  // the page unchanged for the calls below.
  EXPECT_TRUE(page.written.empty());
  // A writer that draws nothing.
  const PhraseWriter nothing = [](pdf::CosDocument&, std::uint64_t, const PhraseRewrite&)
      -> std::expected<std::optional<std::string>, EditError> { return std::nullopt; };
  EXPECT_EQ(rewrite_changed_words(page.document, 0, pieces, middle, {}, nothing).error().text(), not_drawn_message);
  // The styled writer draws the phrase.
  const PhraseWriter styled = [](pdf::CosDocument& document, std::uint64_t page_index, const PhraseRewrite& phrase) {
    // The phrase's block is the only line passed on, so the paragraph refers to it by index 0,
    // whatever its number on the page.
    const std::vector<TextLine> lines = {phrase.block};
    TextParagraph paragraph;
    paragraph.lines = {0};
    return apply_styled_text(document, page_index, paragraph, lines, phrase.new_text, phrase.style, 240);
  };
  // This writer works on the document directly and does not update page.words, which still holds
  // "beta" afterwards.
  const auto drawn = rewrite_changed_words(page.document, 0, pieces, middle, {}, styled);
  EXPECT_TRUE(drawn) << drawn.error().text();
}

}  // namespace
}  // namespace varnosta::edit
