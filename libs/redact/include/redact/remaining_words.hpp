#pragma once

#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "redact/parsed_contents.hpp"
#include "redact/redaction_error.hpp"
#include "redact/word_matcher.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What document-level names and texts still hold redacted words after a
// redaction, and the document-wide key search.
namespace varnosta::redact {

struct RemainingRedactedWords {
  std::uint64_t outline_titles = 0;
  std::uint64_t attachments = 0;
  std::uint64_t annotations = 0;
  std::uint64_t other_metadata = 0;
  // Places found by the walk over the whole document, each object counted
  // once a kind of place.
  std::uint64_t page_content = 0;     // content streams of pages and forms, and pages that show the words
  std::uint64_t field_values = 0;     // V and DV of form fields
  std::uint64_t field_options = 0;    // the options of choice fields
  std::uint64_t links = 0;            // link addresses
  std::uint64_t scripts = 0;          // JavaScript
  std::uint64_t page_labels = 0;      // page label prefixes
  std::uint64_t destinations = 0;     // names of destinations
  std::uint64_t alternate_texts = 0;  // Alt, ActualText and E
  std::uint64_t piece_info = 0;       // private application data
  std::uint64_t embedded_files = 0;   // the contents of embedded files
  std::uint64_t font_maps = 0;        // fonts' ToUnicode maps that give a glyph the text
  std::uint64_t other_places = 0;     // strings and streams anywhere else
  // The walk stopped at a limit: what it did not reach may hold anything.
  bool walk_incomplete = false;
  bool text_unknown = false;
  // A part could not be read (a stream whose filter is not known or whose
  // data is broken): it may hold anything.
  bool unreadable_parts = false;
  friend bool operator==(const RemainingRedactedWords&, const RemainingRedactedWords&) = default;
};

// An object reached by the key search, with the context it was reached in.
struct KeyHolder {
  pdf::CosObjectId id;
  std::uint8_t context = 0;
};

struct KeySearchResult {
  std::vector<std::uint64_t> counts;  // one per wanted key, saturating
  std::vector<KeyHolder> holders;     // objects whose value holds a wanted key
};

// A string, references followed, whose text is not blank and matches.
bool text_object_matches(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                         const pdf::CosObject* value);
// A file specification whose F, UF or Desc matches, or one that is a string that matches.
bool file_spec_matches(const pdf::CosDocument& document, RedactedWordMatcher& matcher,
                       const pdf::CosObject* value);

// The sum of every count, saturating.
std::uint64_t remaining_total(const RemainingRedactedWords& remaining);

struct ShownGlyph;

// What the count of what is left matches the removed words in, of one
// page's glyphs, whatever the words: the glyphs' texts as drawn and, where
// the content draws a line out of the order its glyphs stand in, by their
// places along each line. Each reading joins them words broken at gaps and
// line changes, words broken between text-showing operations, and, where
// letters stand apart one by one, with those letters read as one word.
struct ShownPageTexts {
  struct Reading {
    std::string by_gaps;
    std::string by_runs;
    std::optional<std::string> by_letters;  // none where no letters join
  };
  Reading drawn;
  std::optional<Reading> by_position;
};
ShownPageTexts shown_page_texts(const std::vector<ShownGlyph>& glyphs);

// Texts of pages read from an earlier state of a document (the glyphs of
// `document`'s pages, by page number, as ShownGlyphReader gives them): the
// reading of the pages after a redaction takes a page's texts from here
// where the page reads as it did in that state (pages_left_as_they_were,
// the pages numbered alike) and does not read it again.
struct EarlierShownPages {
  pdf::CosDocument document;
  std::map<std::uint64_t, ShownPageTexts> pages;
};

// What the pages of one state of a document show, read for
// find_remaining_redacted_words on threads of its own from the moment it
// is made, while the caller goes on (and may go on changing the document:
// the reading has a copy of its own).
class ShownPagesReading;
struct ShownPagesReadingDeleter {
  void operator()(ShownPagesReading* reading) const;
};
using EarlyShownPages = std::unique_ptr<ShownPagesReading, ShownPagesReadingDeleter>;
// None where the words leave nothing to read the pages for. `threads`:
// how many read the pages (fewer than 2: none, and the survey reads them
// itself); by default as many as a redaction pass takes on this machine.
// `earlier`: texts read of an earlier state of `document`, taken for the
// pages that read as they did then. `parsed`: where the pages' contents are
// parsed, shared with other readings of the operation.
EarlyShownPages read_shown_pages_early(const pdf::CosDocument& document,
                                       std::span<const std::string> removed, bool complete,
                                       std::optional<std::size_t> threads = std::nullopt,
                                       std::shared_ptr<const EarlierShownPages> earlier = nullptr,
                                       std::shared_ptr<ParsedContents> parsed = nullptr);

struct ObjectFontCache;

// What one appearance stream (an annotation's look, of any state) shows of
// the removed words, read through its fonts as page content is. `document`
// is read as for a rewrite and may be a copy made for the reading.
struct AppearanceWords {
  bool shows = false;
  bool incomplete = false;  // read in part: a limit, or content not understood
  bool unreadable = false;  // its data could not be decoded
};
AppearanceWords appearance_words(pdf::CosDocument& document, pdf::CosObjectId look, RedactedWordMatcher& matcher,
                                 pdf::DecodeBudget& budget, const std::shared_ptr<ObjectFontCache>& fonts);

// Never fails. `early`, read of an earlier state of `document` for the same
// words, stands for the reading of the pages where every page reads as it
// did then (the same listing, reaching no object changed since); else the
// pages are read again.
RemainingRedactedWords find_remaining_redacted_words(const pdf::CosDocument& document,
                                                     std::span<const std::string> removed,
                                                     bool complete,
                                                     ShownPagesReading* early = nullptr);

// Counts the wanted keys over every object reached from the catalog; the
// keys of name maps (resource dictionaries and the like) are not counted.
// NestingTooDeep past 64 levels.
std::expected<KeySearchResult, RedactionError> search_document_keys(const pdf::CosDocument& document,
                                                                     std::span<const std::string> wanted);

}  // namespace varnosta::redact
