#include "redact/apply.hpp"

#include "redact/annotations.hpp"
#include "redact/cleanup.hpp"
#include "redact/field_texts.hpp"
#include "redact/font_maps.hpp"
#include "redact/marks.hpp"
#include "redact/metadata.hpp"
#include "redact/overlay.hpp"
#include "redact/page_tree.hpp"
#include "redact/patterns.hpp"
#include "redact/sanitize.hpp"
#include "redact/structure.hpp"
#include "redact/symbol_data.hpp"

#include "base/thread_pool.hpp"
#include "content/pages.hpp"
#include "cos_helpers.hpp"
#include "edit/place.hpp"
#include "page_scripts.hpp"
#include "page_threads.hpp"
#include "pdf/flate_stream_maker.hpp"
#include "pdf/full_save.hpp"
#include "pdf/xref.hpp"
#include "xfa/strip_xfa.hpp"
#include "xfa/xfa_form.hpp"
#include "xfa/xfa_kind.hpp"

#include <algorithm>
#include <atomic>
#include <latch>
#include <map>
#include <set>
#include <span>
#include <string>
#include <unordered_set>

namespace varnosta::redact {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::CosObjectId;

std::vector<Rect> collect_group_areas(const PageGroup& group) {
  std::vector<Rect> areas;
  for (const RedactionMark* mark : group.marks) {
    for (const auto& a : mark->areas) areas.push_back(Rect{a[0], a[1], a[2], a[3]});
  }
  return areas;
}

bool has_pattern_resources(const pdf::CosDocument& document, const CosDictionary& page) {
  const std::optional<CosDictionary> resources =
      detail::resolve_resources_dict(document, page.get("Resources"));
  return resources && resources->get("Pattern") != nullptr;
}

// The decoded bytes of the content elements that are not placed overlays.
std::vector<pdf::ByteBuffer> skip_placed_overlay_streams(const PageContent& content,
                                                         const std::vector<CosObjectId>& placed) {
  std::vector<pdf::ByteBuffer> kept;
  for (std::size_t k = 0; k < content.objects.size() && k < content.bytes.size(); ++k) {
    const auto* ref = content.objects[k].as_reference();
    if (ref != nullptr && std::find(placed.begin(), placed.end(), *ref) != placed.end()) continue;
    kept.push_back(content.bytes[k]);
  }
  return kept;
}

// What the marks of `group` still cover on its page as it now stands, the
// placed overlays set aside.
std::expected<std::uint64_t, RedactionError> count_left_under_marks(pdf::CosDocument& document,
                                                                    const content::PageEntry& page,
                                                                    const PageGroup& group,
                                                                    const std::vector<CosObjectId>& placed,
                                                                    const std::shared_ptr<ObjectFontCache>& fonts,
                                                                    const std::shared_ptr<ParsedContents>& parsed) {
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto content = read_page_content_streams(document, page.dictionary, group.page_index, budget);
  if (!content) return std::unexpected(content.error());
  const std::vector<pdf::ByteBuffer> parts = skip_placed_overlay_streams(*content, placed);
  const CosDictionary resources =
      detail::resolve_resources_dict(document, page.dictionary.get("Resources")).value_or(CosDictionary{});
  RemovalStatistics fresh;
  pdf::ImageDecodeBudget no_bytes{0, 0};
  RemovalContext context = new_removal_context(collect_group_areas(group), true, fresh, std::move(budget), no_bytes);
  context.object_fonts = fonts;
  context.parsed_contents = parsed;
  const WalkResult walk = walk_page_content(document, context, parts, resources);
  finish_removal_context(context);
  return walk.found_count;
}

// count_left_under_marks for every group, several pages at a time, each
// thread with fonts of its own. The outcome is the one reading the pages in
// order gives: the first page that cannot be read (in page order) refuses,
// else the counts add up.
std::expected<std::uint64_t, RedactionError> count_left_under_all_marks(
    pdf::CosDocument& document, const std::vector<PageGroup>& groups, const std::vector<CosObjectId>& placed,
    const std::shared_ptr<ObjectFontCache>& fonts, const std::shared_ptr<ParsedContents>& parsed) {
  const std::vector<content::PageEntry> list = content::list_pages(document);
  const std::size_t threads = reading_threads(groups.size(), redaction_pass_threads);
  std::vector<std::shared_ptr<ObjectFontCache>> thread_fonts;
  for (std::size_t t = 0; t < threads; ++t) thread_fonts.push_back(std::make_shared<ObjectFontCache>());
  using Count = std::expected<std::uint64_t, RedactionError>;
  std::vector<std::optional<Count>> counts = read_on_threads<Count>(
      document, groups.size(), threads, [&](pdf::CosDocument& copy, std::size_t i, std::size_t t) -> Count {
        if (groups[i].page_index >= list.size()) return 0;
        return count_left_under_marks(copy, list[groups[i].page_index], groups[i], placed, thread_fonts[t], parsed);
      });
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].page_index >= list.size()) continue;
    if (!counts[i])
      counts[i] = count_left_under_marks(document, list[groups[i].page_index], groups[i], placed, fonts, parsed);
    if (!*counts[i]) return std::unexpected(counts[i]->error());
    found += **counts[i];
  }
  return found;
}

// What the table of edits holds for an object number: nothing where the
// object is the file's own.
struct TableEntry {
  std::uint32_t number = 0;
  std::optional<pdf::ObjectSlot> slot;
};

const pdf::ObjectSlot* table_slot(const pdf::CosDocument& document, std::uint32_t number) {
  const pdf::ObjectTable& table = document.objects();
  const auto found = table.find(number);
  return found == table.end() ? nullptr : &found->second;
}

// The same edit, or none on both sides.
bool same_edit(const std::optional<pdf::ObjectSlot>& a, const pdf::ObjectSlot* b) {
  if (!a || b == nullptr) return !a && b == nullptr;
  return pdf::same_slot(*a, *b);
}

// What a reading thread's copy holds otherwise than the document it was
// taken from, by object number: the slot, or none where the copy has no
// entry the document has.
using CopyEdits = std::map<std::uint32_t, std::optional<pdf::ObjectSlot>>;

// The copy's edits as they stand, or none where the last rewrite changed
// an entry other than the page's and its new streams' (`own`), beyond what
// the copy's earlier rewrites had changed (`earlier`): committing the page
// would leave that change out.
std::optional<CopyEdits> edits_beside_the_page(const pdf::ObjectTable& document, const pdf::ObjectTable& copy,
                                               const CopyEdits& earlier, const std::set<std::uint32_t>& own) {
  CopyEdits now;
  const auto differs = [&](std::uint32_t number, const pdf::ObjectSlot* slot) {
    if (!own.contains(number)) {
      const auto before = earlier.find(number);
      if (before == earlier.end() || !same_edit(before->second, slot)) return false;
    }
    now.emplace(number, slot != nullptr ? std::optional(*slot) : std::nullopt);
    return true;
  };
  auto d = document.begin();
  for (const auto& [number, slot] : copy) {
    for (; d != document.end() && d->first < number; ++d) {
      if (!differs(d->first, nullptr)) return std::nullopt;
    }
    if (d != document.end() && d->first == number) {
      const bool same = pdf::same_slot(d->second, slot);
      ++d;
      if (same) continue;
    }
    if (!differs(number, &slot)) return std::nullopt;
  }
  for (; d != document.end(); ++d) {
    if (!differs(d->first, nullptr)) return std::nullopt;
  }
  return now;
}

// The objects a rewrite of the listed page can read, each with what the
// table of edits holds for it: the page object and everything the page's
// entries lead to, except through a Parent (a page that holds its own
// resources is rewritten without reading its ancestors or any field) or
// the page's article beads, and of its comments only their appearances
// (their links, replies and pages lead to other pages, which the rewrite
// does not read); with the object stream each object of the file lies in.
// None past a limit.
std::optional<std::vector<TableEntry>> objects_page_rewrite_reads(const pdf::CosDocument& document,
                                                                  const content::PageEntry& listed) {
  constexpr std::size_t most_objects = 100000;
  std::unordered_set<std::uint32_t> numbers;
  std::set<CosObjectId> visited;
  std::vector<TableEntry> reads;
  std::vector<pdf::SharedObject> held;
  std::vector<const CosObject*> pending;
  const auto note = [&](std::uint32_t number) {
    if (!numbers.insert(number).second) return;
    const pdf::ObjectSlot* slot = table_slot(document, number);
    reads.push_back(TableEntry{number, slot != nullptr ? std::optional(*slot) : std::nullopt});
    if (slot != nullptr) return;
    const std::optional<pdf::XrefEntry> entry = pdf::find_xref_entry(document.xref(), number, document.bytes());
    if (entry) {
      if (const auto* packed = std::get_if<pdf::XrefCompressed>(&*entry); packed != nullptr && packed->stream != number) {
        if (numbers.insert(packed->stream).second) {
          const pdf::ObjectSlot* stream_slot = table_slot(document, packed->stream);
          reads.push_back(
              TableEntry{packed->stream, stream_slot != nullptr ? std::optional(*stream_slot) : std::nullopt});
        }
      }
    }
  };
  const auto visit = [&](const CosObjectId& id) {
    note(id.number);
    if (!visited.insert(id).second) return;
    held.push_back(pdf::get_object(document, id.number, id.generation));
    if (held.back()) pending.push_back(held.back().get());
  };
  const auto push_entries = [&](const CosDictionary& dictionary) {
    for (const pdf::DictEntry& entry : dictionary.entries()) {
      if (entry.key != "Parent") pending.push_back(&entry.value);
    }
  };
  // A value as the page holds it, its reference (if any) noted and loaded.
  const auto loaded = [&](const CosObject& value) -> const CosObject* {
    const CosObjectId* ref = value.as_reference();
    if (ref == nullptr) return &value;
    note(ref->number);
    held.push_back(pdf::get_object(document, ref->number, ref->generation));
    return held.back().get();
  };
  const auto push_page_entries = [&](const CosDictionary& page) {
    for (const pdf::DictEntry& entry : page.entries()) {
      if (entry.key == "Parent" || entry.key == "B") continue;
      if (entry.key != "Annots") {
        pending.push_back(&entry.value);
        continue;
      }
      const CosObject* annots = loaded(entry.value);
      if (annots == nullptr || annots->as_array() == nullptr) continue;
      for (const CosObject& annotation : *annots->as_array()) {
        const CosObject* dictionary = loaded(annotation);
        const CosDictionary* fields = dictionary != nullptr ? dictionary->dictionary_or_stream_dict() : nullptr;
        if (fields == nullptr) continue;
        if (const CosObject* appearances = fields->get("AP")) pending.push_back(appearances);
      }
    }
  };
  note(listed.id.number);
  visited.insert(listed.id);
  held.push_back(pdf::get_object(document, listed.id.number, listed.id.generation));
  if (const CosDictionary* own = held.back() ? held.back()->dictionary_or_stream_dict() : nullptr) {
    push_page_entries(*own);
  }
  push_page_entries(listed.dictionary);
  while (!pending.empty()) {
    if (reads.size() > most_objects) return std::nullopt;
    const CosObject* value = pending.back();
    pending.pop_back();
    if (const CosObjectId* ref = value->as_reference()) {
      visit(*ref);
    } else if (const auto* array = value->as_array()) {
      for (const CosObject& item : *array) pending.push_back(&item);
    } else if (const CosDictionary* dictionary = value->dictionary_or_stream_dict()) {
      push_entries(*dictionary);
    }
  }
  return reads;
}

// A marked page rewritten on a thread, through a copy of the document as it
// stood before any marked page was: the rewrite, what it added to the
// shared records, the new content streams as the copy numbered them, the
// page object as it stored it, and what it read, for the caller to tell
// whether rewriting the page in its turn would read the same.
struct PreparedRewrite {
  PageRewrite rewrite;
  RemovalStatistics statistics;
  std::vector<DeferredStream> streams;
  std::optional<CosObject> page;
  std::vector<CosObjectId> removed_patterns;
  std::vector<StructureTarget> structure;
  std::vector<TableEntry> reads;
  std::uint64_t words_spent = 0;
  std::uint64_t image_bytes_spent = 0;
  std::uint64_t images_refused = 0;
};

// The rewrite of a marked page through `copy`, or none where committing it
// later could give another result than rewriting the page in its turn: the
// page does not hold its own resources, it read more than the limit, it
// failed (the page is rewritten again in its turn, which tells the error),
// a removed word may have found the word budget short, or the walk added
// objects other than the page's new content (forms, pictures, graphics
// states, whose numbers and uses depend on the pages before).
// `copy_edits` holds what the copy's earlier rewrites changed in it, and
// takes what this one changes; `document` is the table of edits the copy
// was taken from.
std::optional<PreparedRewrite> prepare_page_rewrite(pdf::CosDocument& copy, const PageGroup& group,
                                                    const content::PageEntry& listed,
                                                    const std::shared_ptr<ObjectFontCache>& fonts,
                                                    std::uint64_t image_bytes, const pdf::ObjectTable& document,
                                                    CopyEdits& copy_edits, const std::shared_ptr<ParsedContents>& parsed) {
  const pdf::SharedObject own = pdf::get_object(copy, listed.id.number, listed.id.generation);
  const CosDictionary* own_dictionary = own ? own->dictionary_or_stream_dict() : nullptr;
  if (own_dictionary == nullptr || own_dictionary->get("Resources") == nullptr) return std::nullopt;
  std::optional<std::vector<TableEntry>> reads = objects_page_rewrite_reads(copy, listed);
  if (!reads) return std::nullopt;
  const std::size_t table_before = copy.objects().size();
  const bool page_in_table = table_slot(copy, listed.id.number) != nullptr;
  PreparedRewrite prepared;
  prepared.reads = std::move(*reads);
  pdf::ImageDecodeBudget images{image_bytes, 0};
  RemovalContext context =
      new_removal_context(collect_group_areas(group), false, prepared.statistics, pdf::default_decode_budget(), images);
  context.object_fonts = fonts;
  context.parsed_contents = parsed;
  context.deferred_streams = &prepared.streams;
  auto rewritten = rewrite_page(copy, group.page_index, listed, context, &prepared.removed_patterns,
                                &prepared.structure);
  // Whatever the rewrite left in the copy is the copy's from here on.
  std::set<std::uint32_t> own_numbers = {listed.id.number};
  for (const DeferredStream& stream : prepared.streams) own_numbers.insert(stream.id.number);
  std::optional<CopyEdits> edits = edits_beside_the_page(document, copy.objects(), copy_edits, own_numbers);
  if (!edits) {
    // Every entry that differs now counts as changed, so a later page that
    // changes one of them again is rewritten in its turn too.
    std::set<std::uint32_t> everything;
    for (const auto& [number, slot] : copy.objects()) everything.insert(number);
    for (const auto& [number, slot] : document) everything.insert(number);
    edits = edits_beside_the_page(document, copy.objects(), {}, everything);
    copy_edits = std::move(*edits);
    return std::nullopt;
  }
  copy_edits = std::move(*edits);
  if (!rewritten || context.word_budget < max_word_bytes || !rewritten->form_copies.empty()) return std::nullopt;
  const std::size_t expected_table =
      table_before + prepared.streams.size() + (rewritten->written && !page_in_table ? 1 : 0);
  if (copy.objects().size() != expected_table) return std::nullopt;
  for (const DeferredStream& stream : prepared.streams) {
    if (std::any_of(prepared.reads.begin(), prepared.reads.end(),
                    [&](const TableEntry& read) { return read.number == stream.id.number; })) {
      return std::nullopt;
    }
  }
  if (rewritten->written) {
    const pdf::SharedObject page = pdf::get_object(copy, listed.id.number, listed.id.generation);
    if (!page || page->as_dictionary() == nullptr) return std::nullopt;
    prepared.page = *page;
  }
  prepared.words_spent = redacted_word_budget - context.word_budget;
  prepared.image_bytes_spent = image_bytes - images.remaining;
  prepared.images_refused = images.refused;
  prepared.rewrite = std::move(*rewritten);
  return prepared;
}

void add_statistics(RemovalStatistics& total, const RemovalStatistics& page) {
  total.glyphs_removed += page.glyphs_removed;
  total.images_removed += page.images_removed;
  total.images_removed_undecodable += page.images_removed_undecodable;
  total.images_removed_transparency_in_data += page.images_removed_transparency_in_data;
  total.images_redrawn += page.images_redrawn;
  total.paths_removed += page.paths_removed;
  total.forms_copied += page.forms_copied;
  total.forms_removed_uninspected += page.forms_removed_uninspected;
  total.marked_content_texts_cleared += page.marked_content_texts_cleared;
}

// Commits a page rewritten on a thread as rewriting it now would: the new
// content streams take the next numbers in the order the rewrite added
// them, and the page object, its Contents naming them, replaces the page.
// False, with nothing changed, where the rewrite read an object that has
// changed since or a budget stands otherwise than it did.
bool commit_prepared_rewrite(pdf::CosDocument& document, const CosObjectId& page_id, PreparedRewrite& prepared,
                             std::uint64_t& word_budget, pdf::ImageDecodeBudget& content_budget,
                             std::uint64_t image_bytes_before, std::vector<DeferredStream>& new_streams) {
  for (const TableEntry& read : prepared.reads) {
    if (!same_edit(read.slot, table_slot(document, read.number))) return false;
  }
  if (word_budget < prepared.words_spent) return false;
  if ((prepared.image_bytes_spent > 0 || prepared.images_refused > 0) && content_budget.remaining != image_bytes_before) {
    return false;
  }
  if (prepared.page && !pdf::object_exists(document, page_id.number, page_id.generation)) return false;
  pdf::RenumberMap numbers;
  for (const DeferredStream& stream : prepared.streams) {
    const CosObjectId id = pdf::add_new_object(document, *stream.object);
    numbers.emplace(stream.id, id.number);
    new_streams.push_back(DeferredStream{id, pdf::get_object(document, id.number, id.generation), stream.dictionary});
  }
  if (prepared.page) {
    CosDictionary& page = *prepared.page->as_dictionary();
    if (const CosObject* contents = page.get("Contents"); contents != nullptr && contents->as_array() != nullptr) {
      pdf::CosArray renumbered;
      for (const CosObject& element : *contents->as_array()) {
        const CosObjectId* ref = element.as_reference();
        const auto found = ref != nullptr ? numbers.find(*ref) : numbers.end();
        renumbered.push_back(found != numbers.end() ? CosObject::reference(found->second, 0) : element);
      }
      pdf::dict_set(page, "Contents", CosObject::array(std::move(renumbered)));
    }
    // The page exists (checked above), so it is replaced.
    (void)pdf::replace_object(document, page_id.number, page_id.generation, std::move(*prepared.page));
  }
  word_budget -= prepared.words_spent;
  content_budget.remaining -= prepared.image_bytes_spent;
  content_budget.refused += prepared.images_refused;
  return true;
}

// A page's Contents and their nesting, read before anything is placed.
struct ReadNesting {
  std::vector<CosObject> elements;
  edit::ContentNesting nesting;
  // The overlay's stream, compressed on the reading thread.
  pdf::FlateStreamMaker stream;
};

// What each page's Annots holds, entry by entry: the object an entry refers
// to, or none for one written in place. A page whose list changes no
// longer looks as it did.
std::vector<std::vector<std::optional<CosObjectId>>> page_annotation_lists(
    const pdf::CosDocument& document) {
  std::vector<std::vector<std::optional<CosObjectId>>> lists;
  for (const content::PageEntry& page : content::list_pages(document)) {
    std::vector<std::optional<CosObjectId>>& list = lists.emplace_back();
    for (const CosObject& entry : read_page_annots(document, page.dictionary)) {
      list.push_back(entry.as_reference() != nullptr ? std::optional(*entry.as_reference())
                                                     : std::nullopt);
    }
  }
  return lists;
}

// Takes the thumbnails of the pages `stale` names (by index) away, and with
// them any page's thumbnail that is the same picture, since it shows a
// stale page as well; with `with_data`, those pages' private application
// data goes too.
std::expected<void, RedactionError> drop_page_pictures(pdf::CosDocument& working,
                                                       const std::vector<bool>& stale,
                                                       bool with_data) {
  const std::vector<content::PageEntry> now = content::list_pages(working);
  std::set<CosObjectId> shown;
  for (std::size_t i = 0; i < now.size() && i < stale.size(); ++i) {
    if (!stale[i]) continue;
    const CosObject* thumb = now[i].dictionary.get("Thumb");
    if (thumb != nullptr && thumb->as_reference() != nullptr) shown.insert(*thumb->as_reference());
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    const bool page_stale = i < stale.size() && stale[i];
    const CosObject* thumb = now[i].dictionary.get("Thumb");
    const bool thumb_goes =
        thumb != nullptr && (page_stale || (thumb->as_reference() != nullptr &&
                                            shown.contains(*thumb->as_reference())));
    if (!thumb_goes && !page_stale) continue;
    const CosObjectId id = now[i].id;
    const pdf::SharedObject stored = pdf::get_object(working, id.number, id.generation);
    const CosDictionary* stored_page = stored ? stored->as_dictionary() : nullptr;
    if (stored_page == nullptr) continue;
    const bool data_goes = with_data && page_stale && stored_page->get("PieceInfo") != nullptr;
    if (!(thumb_goes && stored_page->get("Thumb") != nullptr) && !data_goes) continue;
    CosDictionary page = *stored_page;
    if (thumb_goes) pdf::dict_remove(page, "Thumb");
    if (data_goes) pdf::dict_remove(page, "PieceInfo");
    if (auto replaced = pdf::replace_object(working, id.number, id.generation,
                                            CosObject::dictionary(std::move(page)));
        !replaced) {
      return std::unexpected(RedactionError::from_pdf(std::move(replaced.error())));
    }
  }
  return {};
}

}  // namespace

std::expected<RedactionReport, RedactionError> apply_redactions(
    pdf::CosDocument& working, const std::optional<std::vector<std::uint64_t>>& pages,
    pdf::ImageDecodeBudget& content_budget, const ApplyOptions& options) {
  // 1, 2: the marks of the selected pages.
  // The marks and the selection speak in page numbers; from here on a mark
  // names its page object by its place in content::list_pages, which lists
  // an object once however many page numbers show it.
  MarkReading reading = options.marks != nullptr ? *options.marks : read_redaction_marks(working);
  std::uint64_t unusable = 0;
  for (std::size_t i = 0; i < reading.unusable_pages.size(); ++i) {
    if (any_page_selected(std::span(&reading.unusable_pages[i], 1), pages) ||
        any_page_selected(reading.unusable_also_on_pages[i], pages)) {
      ++unusable;
    }
  }
  if (unusable > 0) return std::unexpected(RedactionError::with_kind(RedactionErrorKind::MarksWithoutArea, unusable));
  // A mark on a page past a cut list would be passed over in silence.
  content::PageListCut cut = content::PageListCut::None;
  std::vector<content::PageEntry> whole = content::list_pages(working, options.page_list, cut);
  if (cut != content::PageListCut::None) {
    return std::unexpected(
        RedactionError(content::page_list_cut_text(cut, options.page_list) +
                       ", so not every page's marks can be applied; the redaction was refused"));
  }
  const PageNumbering numbering = number_pages(working, whole);
  std::vector<RedactionMark> marks;
  std::set<std::vector<std::uint64_t>> shared_pages;
  for (RedactionMark& mark : reading.marks) {
    if (!mark_on_pages(mark, pages)) continue;
    const std::optional<std::size_t> object =
        mark.page_index < numbering.object_of_number.size() ? numbering.object_of_number[mark.page_index]
                                                            : std::nullopt;
    if (!object) continue;
    if (auto checked = check_overlay_texts(std::span(&mark, 1)); !checked) return std::unexpected(checked.error());
    if (!mark.also_on_pages.empty()) shared_pages.insert(numbering.numbers_of_object[*object]);
    mark.page_index = *object;
    marks.push_back(std::move(mark));
  }
  if (marks.empty()) return std::unexpected(RedactionError::with_kind(RedactionErrorKind::NoMarks));
  // A page object the tree lists more than once is one page drawn under
  // several numbers: what the marks remove from it leaves each of them.
  for (const std::vector<std::uint64_t>& numbers : shared_pages) {
    std::string listed;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      if (i > 0) listed += i + 1 == numbers.size() ? " and " : ", ";
      listed += std::to_string(numbers[i] + 1);
    }
    pdf::add_document_notice(working, "pages " + listed +
                                          " are one page that the page tree lists more than once: the "
                                          "redaction applied on it shows on each of them");
  }
  // 3. (The marks' overlay texts were checked above, under the page
  // numbers readers show.)
  const auto annotations_before = page_annotation_lists(working);
  // 4.
  auto reachable_before = pdf::reachable_object_set(working);
  if (!reachable_before) return std::unexpected(RedactionError::from_pdf(std::move(reachable_before.error())));
  // 5.
  const std::vector<PageGroup> groups = group_marks_by_page(marks);
  std::vector<std::uint64_t> group_pages;
  for (const PageGroup& g : groups) group_pages.push_back(g.page_index);
  bool marked_pages_have_patterns = false;
  {
    const std::vector<content::PageEntry> list = content::list_pages(working);
    for (std::uint64_t index : group_pages) {
      if (index < list.size() && has_pattern_resources(working, list[index].dictionary)) {
        marked_pages_have_patterns = true;
      }
    }
  }
  // 6.
  std::uint64_t appearance_budget = appearance_budget_bytes;
  auto overlays = build_redaction_overlays(groups, appearance_budget);
  if (!overlays) return std::unexpected(overlays.error());
  // 7.
  if (auto localized = localize_inherited_resources(working, group_pages); !localized) {
    return std::unexpected(RedactionError::from_pdf(std::move(localized.error())));
  }
  // 8.
  AnnotationState annotations = new_annotation_state(working);
  const AnnotationIdSet referenced_before = referenced_annotation_ids(working);

  // 9: every marked page.
  std::vector<std::string> removed_words;
  bool words_complete = true;
  bool several_character_glyphs = false;
  std::uint64_t word_budget = redacted_word_budget;
  std::vector<CosObjectId> removed_xobject_ids;
  std::vector<CosObject> removed_property_lists;
  std::vector<CosObjectId> removed_pattern_ids;
  RemovalStatistics statistics;
  // The structure tree is cleaned once for all the pages, after them.
  std::vector<StructureTarget> structure_targets;
  // The tree is walked once: no page is added or removed on the way, and
  // each page is read again as it stands when its turn comes.
  const std::vector<content::PageEntry> listed = content::list_pages(working);
  // Fonts are read once for every walk of the operation.
  const auto object_fonts = std::make_shared<ObjectFontCache>();
  // The pages' new content is compressed once all are written, several
  // streams at a time; until then it is read as it stands.
  std::vector<DeferredStream> new_streams;
  // The marked pages are rewritten several at a time first, each thread
  // through a copy of the document as it stands here, with fonts of its
  // own. Each page is then committed in its turn, or rewritten again here
  // where what its rewrite read has changed since or a budget could answer
  // otherwise: the pages come out as rewriting them one after another does.
  const std::uint64_t image_bytes_before = content_budget.remaining;
  std::vector<std::optional<PreparedRewrite>> prepared(groups.size());
  if (!options.skip_content_removal) {
    const std::size_t threads =
        options.pages_in_turn ? 1 : reading_threads(groups.size(), redaction_pass_threads);
    std::vector<std::shared_ptr<ObjectFontCache>> thread_fonts;
    for (std::size_t t = 0; t < threads; ++t) thread_fonts.push_back(std::make_shared<ObjectFontCache>());
    // Each thread's own: what its copy holds otherwise than the document.
    std::vector<CopyEdits> thread_edits(threads);
    prepared = read_on_threads<PreparedRewrite>(
        working, groups.size(), threads,
        [&](pdf::CosDocument& copy, std::size_t i, std::size_t t) -> std::optional<PreparedRewrite> {
          if (groups[i].page_index >= listed.size()) return std::nullopt;
          return prepare_page_rewrite(copy, groups[i], listed[groups[i].page_index], thread_fonts[t],
                                      image_bytes_before, working.objects(), thread_edits[t],
                                      options.parsed_contents);
        });
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const PageGroup& group = groups[g];
    if (group.page_index >= listed.size()) continue;
    const CosObjectId page_id = listed[group.page_index].id;
    if (!options.skip_content_removal) {
      std::optional<PageRewrite> rewritten;
      if (prepared[g] && commit_prepared_rewrite(working, page_id, *prepared[g], word_budget, content_budget,
                                                 image_bytes_before, new_streams)) {
        add_statistics(statistics, prepared[g]->statistics);
        removed_pattern_ids.insert(removed_pattern_ids.end(), prepared[g]->removed_patterns.begin(),
                                   prepared[g]->removed_patterns.end());
        for (StructureTarget& target : prepared[g]->structure) structure_targets.push_back(std::move(target));
        rewritten = std::move(prepared[g]->rewrite);
      } else {
        RemovalContext context = new_removal_context(collect_group_areas(group), false, statistics,
                                                     pdf::default_decode_budget(), content_budget);
        context.word_budget = word_budget;
        context.object_fonts = object_fonts;
        context.parsed_contents = options.parsed_contents;
        context.deferred_streams = &new_streams;
        auto done = rewrite_page(working, group.page_index, listed[group.page_index], context, &removed_pattern_ids,
                                 &structure_targets);
        if (!done) return std::unexpected(told_by_page_number(done.error(), numbering));
        word_budget = context.word_budget;
        rewritten = std::move(*done);
      }
      prepared[g].reset();
      if (rewritten->text_incomplete) words_complete = false;
      if (rewritten->removed_several_character_glyph) several_character_glyphs = true;
      for (std::string& w : rewritten->redacted_words) removed_words.push_back(std::move(w));
      for (const CosObjectId& id : rewritten->removed_xobject_ids) removed_xobject_ids.push_back(id);
      for (CosObject& p : rewritten->removed_property_lists) removed_property_lists.push_back(std::move(p));
    }
    std::vector<std::array<double, 4>> mark_areas;
    for (const RedactionMark* mark : group.marks) {
      mark_areas.insert(mark_areas.end(), mark->areas.begin(), mark->areas.end());
    }
    if (auto removed = remove_page_annotations(working, annotations, page_id, mark_areas, group.marks); !removed) {
      return std::unexpected(removed.error());
    }
  }
  // The pages' new content is all written: it is compressed on threads
  // from here on while the rest goes on, and stored at the end.
  StreamCompression compression(std::move(new_streams));
  if (auto tags = clean_structure_for_targets(working, structure_targets); !tags) {
    return std::unexpected(tags.error());
  }
  // A marked page's thumbnail still shows what the marks covered: it goes,
  // and viewers draw a new one from the page. So does a marked page's
  // private application data, which describes the page as the program that
  // made it drew it (a drawing program keeps its whole document there, and
  // opens that rather than the page).
  {
    std::vector<bool> marked(content::list_pages(working).size(), false);
    for (const PageGroup& group : groups) {
      if (group.page_index < marked.size()) marked[group.page_index] = true;
    }
    if (auto dropped = drop_page_pictures(working, marked, true); !dropped)
      return std::unexpected(dropped.error());
  }
  // 10.
  if (content_budget.refused > 0) return std::unexpected(RedactionError::with_kind(RedactionErrorKind::ImageBudget));
  // 11.
  if (auto cleaned = clean_removed_annotations(working, annotations); !cleaned) {
    return std::unexpected(cleaned.error());
  }
  // 12.
  {
    const AnnotationIdSet referenced_after = referenced_annotation_ids(working);
    ObjectIdSet gone;
    for (const CosObjectId& id : referenced_before) {
      if (!referenced_after.contains(id)) gone.insert(id);
    }
    if (!gone.empty()) {
      if (auto tags = clean_structure_for_removed_objects(working, gone); !tags) {
        return std::unexpected(tags.error());
      }
    }
  }
  // 13.
  std::optional<xfa::XfaRemovalReport> xfa_removal;
  bool xfa_template_read = true;
  if (xfa::is_dynamic_xfa_form(working)) {
    xfa_template_read = xfa::load_form_template(working).has_value();
    auto stripped = xfa::strip_xfa(working);
    if (!stripped) {
      return std::unexpected(
          RedactionError::from_edit(edit::EditError::with_message(xfa::fmt_xfa_error(stripped.error()))));
    }
    xfa_removal = std::move(*stripped);
  }
  // 14.
  RedactionReport report;
  report.xfa_removal = std::move(xfa_removal);
  report.xfa_template_read = xfa_template_read;
  report.images_removed_whole =
      statistics.images_removed_undecodable + statistics.images_removed_transparency_in_data;
  report.images_removed_transparency_in_data = statistics.images_removed_transparency_in_data;
  if (const std::uint64_t alpha = statistics.images_removed_transparency_in_data; alpha > 0) {
    pdf::add_document_notice(working, std::to_string(alpha) +
                                          " image(s) partly under the marks keep their transparency inside "
                                          "their JPEG 2000 data, which cannot be written back with the cleared "
                                          "picture, and were removed whole");
  }
  const std::vector<content::PageNode> nodes = content::list_page_nodes(working);
  // The nesting of the pages' content is read for all the pages first,
  // several at a time, and each overlay compressed beside it; a page whose
  // Contents changed since is read again as its overlay is placed.
  std::vector<std::optional<ReadNesting>> nestings = read_on_threads<ReadNesting>(
      working, overlays->size(), reading_threads(overlays->size(), redaction_pass_threads),
      [&](pdf::CosDocument& copy, std::size_t i, std::size_t) -> std::optional<ReadNesting> {
        const PageOverlay& overlay = (*overlays)[i];
        if (overlay.content.empty() || overlay.page_index >= nodes.size()) return std::nullopt;
        ReadNesting read{edit::page_contents_elements(copy, nodes[overlay.page_index].id), {}, {}};
        read.nesting = edit::analyse_content_nesting(copy, read.elements);
        (void)read.stream.make(
            edit::placed_stream_dictionary("Redaction"),
            std::span(reinterpret_cast<const std::uint8_t*>(overlay.content.data()),
                      overlay.content.size()));
        return read;
      });
  for (std::size_t i = 0; i < overlays->size(); ++i) {
    PageOverlay& overlay = (*overlays)[i];
    if (overlay.content.empty()) continue;
    if (overlay.page_index >= nodes.size()) {
      return std::unexpected(RedactionError::from_edit(edit::EditError::missing_page(overlay.page_index)));
    }
    const content::PageNode& node = nodes[overlay.page_index];
    pdf::ByteBuffer content(overlay.content.begin(), overlay.content.end());
    std::optional<ReadNesting>& read = nestings[i];
    auto placed = read && read->elements == edit::page_contents_elements(working, node.id)
                      ? edit::place_marked_content(working, node, "Redaction", std::move(content),
                                                   read->nesting, &read->stream)
                      : edit::place_marked_content(working, node, "Redaction", std::move(content));
    if (!placed) return std::unexpected(RedactionError::from_edit(std::move(placed.error())));
    report.placed_overlays.push_back(*placed);
  }
  // 15, 16.
  if (auto forms = inspect_form_resources(working, removed_xobject_ids, removed_property_lists); !forms) {
    return std::unexpected(forms.error());
  }
  if (auto tree = prune_pages_node_patterns(working, removed_pattern_ids); !tree) {
    return std::unexpected(tree.error());
  }
  // 17: nothing may be left under the marks. Meanwhile what the pages now
  // show is read for the survey of what is left (21), which takes it where
  // the steps between leave every page reading as it does here.
  const EarlyShownPages shown_pages = read_shown_pages_early(
      working, removed_words, words_complete, std::nullopt, options.earlier_shown_pages, options.parsed_contents);
  auto left =
      count_left_under_all_marks(working, groups, report.placed_overlays, object_fonts, options.parsed_contents);
  if (!left) return std::unexpected(told_by_page_number(left.error(), numbering));
  const std::uint64_t found = *left;
  if (found > 0) return std::unexpected(RedactionError::with_kind(RedactionErrorKind::StillUnderMarks, found));
  // 18: patterns that could still paint what was removed. Only the marked
  // pages can show something under a mark: a pattern that another page
  // draws away from every mark is none of this redaction's business, and
  // one that it shares with a marked page is inspected there.
  {
    if (auto patterns =
            check_page_patterns(working, group_pages, marked_pages_have_patterns || !removed_pattern_ids.empty());
        !patterns) {
      return std::unexpected(told_by_page_number(patterns.error(), numbering));
    }
    const std::uint64_t first_page = group_pages.empty() ? 1 : group_pages.front() + 1;
    if (auto removed = check_removed_patterns(working, removed_pattern_ids, first_page); !removed) {
      return std::unexpected(told_by_page_number(removed.error(), numbering));
    }
  }
  // 19.
  auto scrub = scrub_redacted_metadata(working, removed_words, words_complete);
  if (!scrub) return std::unexpected(RedactionError::from_pdf(std::move(scrub.error())));
  report.pdfa = scrub->pdfa;
  report.pdfua = scrub->pdfua;
  // Field values and options that hold the removed words are cut as the
  // page text was, and their fields drawn again.
  auto fields = cut_redacted_field_texts(working, removed_words, words_complete);
  if (!fields) return std::unexpected(fields.error());
  report.fields_cut = fields->fields_changed;
  report.fields_not_redrawn = fields->not_redrawn;
  report.field_names_cut = fields->names_cut;
  report.fields_renamed = fields->fields_renamed;
  if (fields->looks_cut > 0) {
    pdf::add_document_notice(working, std::to_string(fields->looks_cut) +
                                          " look(s) of form fields shown only when pressed, pointed at or in "
                                          "another state showed a removed word and were taken out");
  }
  // A page whose fields are drawn again, or whose comments and widgets went
  // with a field or a comment the marks took (on a marked page or not), no
  // longer looks as its thumbnail shows it, which may be the cut words.
  {
    const auto annotations_now = page_annotation_lists(working);
    std::vector<bool> changed(annotations_now.size(), false);
    for (std::size_t i = 0; i < annotations_now.size(); ++i) {
      changed[i] = i >= annotations_before.size() || annotations_before[i] != annotations_now[i];
    }
    for (const std::uint64_t page : fields->pages_drawn_again) {
      if (page < changed.size()) changed[page] = true;
    }
    if (auto dropped = drop_page_pictures(working, changed, false); !dropped)
      return std::unexpected(dropped.error());
  }
  // A page the marks cover whole keeps none of its own scripts that say
  // a removed word.
  if (auto scripts = detail::drop_whole_page_scripts(working, groups, removed_words, words_complete); !scripts) {
    return std::unexpected(scripts.error());
  } else if (*scripts > 0) {
    // What a page does when it opens or closes is the reader's business:
    // it is told that it went.
    pdf::add_document_notice(
        working, std::to_string(*scripts) +
                     " page action(s) that pages redacted whole ran on opening or closing "
                     "said a removed word and were removed");
  }
  // Only a removed glyph whose text is several characters can have left
  // them in its font's map.
  if (several_character_glyphs) {
    auto font_maps = drop_unshown_font_map_words(working, removed_words, words_complete);
    if (!font_maps) return std::unexpected(font_maps.error());
    report.font_map_entries_dropped = font_maps->entries_dropped;
  }
  // 20.
  {
    pdf::ImageDecodeBudget remaining{content_budget.remaining, 0};
    auto jbig2 = detach_removed_jbig2_globals(working, *reachable_before, remaining);
    content_budget.remaining = remaining.remaining;
    if (!jbig2) return std::unexpected(jbig2.error());
  }
  // 21, 22.
  report.names_result =
      find_remaining_redacted_words(working, removed_words, words_complete, shown_pages.get());
  if (auto packed = compression.store(working); !packed) {
    return std::unexpected(RedactionError::from_pdf(std::move(packed.error())));
  }
  working.require_full_rewrite();
  working.require_new_file_id();
  return report;
}

std::expected<RedactionReport, RedactionError> apply_redaction_marks(
    pdf::CosDocument& document, const std::optional<std::vector<std::uint64_t>>& pages,
    const ApplyOptions& options) {
  pdf::CosDocument working = document;
  pdf::ImageDecodeBudget content_budget = new_content_budget(working);
  auto report = apply_redactions(working, pages, content_budget, options);
  if (!report) return report;
  document = std::move(working);
  return report;
}

}  // namespace varnosta::redact
