/*
 * Removes additional-action entries (AA) from pages that a redaction mark covers completely, when
 * such an action mentions a removed word. drop_whole_page_scripts builds the word matcher, picks
 * the covered pages and puts each AA entry to action_says_words, which walks the whole chain of
 * actions behind it. One decode budget is shared by all pages of a call. Pages that lose an entry
 * are replaced in the document, and the result is the number of entries dropped.
 */
#include "page_scripts.hpp"

#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "pdf/decode_budget.hpp"
#include "redact/word_matcher.hpp"

#include <array>
#include <set>
#include <vector>

namespace varnosta::redact::detail {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;

// Actions chained through Next, visited at most this many.
constexpr std::size_t action_chain_limit = 1000;

// Whether one of the page's marks covers its media box.
bool covered_whole(const CosDictionary& page, const PageGroup& group) {
  // A missing or malformed box counts as not covered, so the page keeps its actions.
  const CosObject* box = page.get("MediaBox");
  const pdf::CosArray* numbers = box != nullptr ? box->as_array() : nullptr;
  if (numbers == nullptr || numbers->size() != 4) return false;
  std::array<double, 4> b{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::optional<double> n = number_of((*numbers)[i]);
    if (!n) return false;
    b[i] = *n;
  }
  // The box may name any two opposite corners: [612 792 0 0] is read as 0, 0, 612, 792.
  const double x0 = std::min(b[0], b[2]), x1 = std::max(b[0], b[2]);
  const double y0 = std::min(b[1], b[3]), y1 = std::max(b[1], b[3]);
  for (const RedactionMark* mark : group.marks) {
    for (const std::array<double, 4>& a : mark->areas) {
      // One area has to cover the box alone; two areas that each cover half of the page do not
      // count.
      if (a[0] <= x0 && a[1] <= y0 && a[2] >= x1 && a[3] >= y1) return true;
    }
  }
  return false;
}

// Whether the action, or one it leads to through Next, says a removed word
// in its script (JS), address (URI) or file name (F). One whose script
// cannot be read is taken to say it.
bool action_says_words(const pdf::CosDocument& document, RedactedWordMatcher& matcher, const CosObject& action,
                       pdf::DecodeBudget& budget) {
  std::vector<CosObject> pending = {action};
  std::set<pdf::CosObjectId> visited;
  for (std::size_t steps = 0; !pending.empty(); ++steps) {
    // A chain too long to follow to its end counts as a match, so its entry is dropped.
    if (steps > action_chain_limit) return true;
    const CosObject current = std::move(pending.back());
    pending.pop_back();
    // Actions can refer back to each other through Next; a reference seen before is skipped, which
    // ends such loops.
    if (const pdf::CosObjectId* id = current.as_reference(); id != nullptr && !visited.insert(*id).second) continue;
    const pdf::SharedObject resolved = pdf::resolve_object(document, current);
    if (const pdf::CosArray* list = resolved->as_array()) {
      // An array stands for several actions, and each is queued to be examined by itself.
      for (const CosObject& next : *list) pending.push_back(next);
      continue;
    }
    const CosDictionary* dict = resolved->as_dictionary();
    if (dict == nullptr) continue;
    for (const char* key : {"JS", "URI", "F"}) {
      const CosObject* entry = dict->get(key);
      if (entry == nullptr) continue;
      const pdf::SharedObject value = pdf::resolve_object(document, *entry);
      std::string text;
      if (const pdf::CosString* s = value->as_string()) {
        text = decode_pdf_text_string(s->bytes);
      } else if (const pdf::CosStream* stream = value->as_stream()) {
        auto decoded = pdf::decode_stream_budgeted(budget, document, *stream);
        if (!decoded) return true;
        text = decode_pdf_text_string(
            std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
      } else if (const CosDictionary* spec = value->as_dictionary()) {
        // For a file specification both names are read, with a line break after each so that the
        // end of one and the start of the other cannot form a word.
        for (const char* name : {"F", "UF"}) {
          const CosObject* n = spec->get(name);
          const pdf::SharedObject named = n != nullptr ? pdf::resolve_object(document, *n) : nullptr;
          if (const pdf::CosString* name_text = named ? named->as_string() : nullptr) {
            text += decode_pdf_text_string(name_text->bytes) + "\n";
          }
        }
      }
      if (!text.empty() && contains_redacted_term(matcher, text)) return true;
    }
    if (const CosObject* next = dict->get("Next")) pending.push_back(*next);
  }
  return false;
}

}  // namespace

std::expected<std::uint64_t, RedactionError> drop_whole_page_scripts(pdf::CosDocument& document,
                                                                     std::span<const PageGroup> groups,
                                                                     std::span<const std::string> removed,
                                                                     bool complete) {
  RedactedWordMatcher matcher = build_redacted_word_matcher(removed, complete);
  // In any other matcher state no page is touched.
  if (matcher.state != RedactedWordMatcher::State::Lists) return 0;
  const std::vector<content::PageEntry> pages = content::list_pages(document);
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  std::uint64_t dropped = 0;
  std::set<pdf::CosObjectId> done;
  for (const PageGroup& group : groups) {
    if (group.page_index >= pages.size() || !covered_whole(pages[group.page_index].dictionary, group)) continue;
    const pdf::CosObjectId id = pages[group.page_index].id;
    // A page can occur in several groups when its marks are not adjacent. It is recorded only once
    // found covered, so an earlier group that does not cover it leaves the later one its turn.
    if (!done.insert(id).second) continue;
    // Reads the page's current object, which is also the one replaced below, instead of the
    // dictionary from the page list.
    const pdf::SharedObject stored = pdf::get_object(document, id.number, id.generation);
    const CosDictionary* page = stored ? stored->as_dictionary() : nullptr;
    if (page == nullptr) continue;
    pdf::SharedObject holder;
    const CosDictionary* actions = pdf::resolve_to_dictionary(document, page->get("AA"), holder);
    if (actions == nullptr) continue;
    // The page's own copy changes: an action dictionary it shares with
    // other pages stays theirs.
    CosDictionary kept;
    std::uint64_t here = 0;
    for (const pdf::DictEntry& entry : actions->entries()) {
      // Each trigger is judged separately: one match anywhere in its chain drops the whole entry,
      // while the other triggers stay.
      if (action_says_words(document, matcher, entry.value, budget)) {
        ++here;
      } else {
        pdf::dict_set(kept, entry.key, entry.value);
      }
    }
    // Without a match the page is not rewritten, and its AA stays as it was, be it direct or a
    // reference.
    if (here == 0) continue;
    CosDictionary copy = *page;
    if (kept.empty()) {
      pdf::dict_remove(copy, "AA");
    } else {
      pdf::dict_set(copy, "AA", CosObject::dictionary(std::move(kept)));
    }
    if (auto r = pdf::replace_object(document, id.number, id.generation, CosObject::dictionary(std::move(copy))); !r) {
      return std::unexpected(RedactionError::from_pdf(std::move(r.error())));
    }
    // Counted only once the page has been replaced successfully.
    dropped += here;
  }
  return dropped;
}

}  // namespace varnosta::redact::detail
