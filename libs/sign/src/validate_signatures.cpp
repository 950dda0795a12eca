/*
 * Turns a PDF into a list of signature reports: one for each listed signature field, then those
 * for document timestamps that no field refers to, then one more if the field listing was
 * incomplete. For each field it first asks whether the revision covered by the signature's byte
 * range already tied that field to that signature, and only then validates the dictionary or
 * copies the report of an earlier field sharing it. The timestamp pass runs after the field loop
 * because it needs the full set of referenced ids. The list of timestamp candidates is kept in the
 * caller's cache between calls, under a lock, so that a later call on the same source need only
 * look at edited objects.
 */
#include "sign/validate_signatures.hpp"

#include "validation_context.hpp"
#include "validation_sentences.hpp"

#include "content/pages.hpp"
#include "pdf/revision_queries.hpp"
#include "pdf/xref.hpp"
#include "sign/changes.hpp"
#include "sign/listing.hpp"
#include "sign/readers.hpp"
#include "sign/report_descriptions.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_map>

namespace varnosta::sign {

namespace detail {

// Follows a reference before testing the type, so a direct name and a reference to one give the
// same result. A missing key and a value of another type both come back as none.
std::optional<std::string> name_entry(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary,
                                      std::string_view key) {
  const pdf::CosObject* value = dictionary.get(key);
  if (value == nullptr) return std::nullopt;
  const pdf::SharedObject resolved = pdf::resolve_object(document, *value);
  if (const pdf::CosName* name = resolved->as_name()) return std::string(name->bytes);
  return std::nullopt;
}

}  // namespace detail

using detail::name_entry;

namespace {

using IdIndex = std::unordered_map<pdf::CosObjectId, std::size_t, pdf::CosObjectIdHash>;

// Edited objects examined at most on the incremental path, and candidate
// lists cached at most.
constexpr std::size_t timestamp_scan_edit_limit = 4096;

// Gives a zero-based page index. The index built from the pages' own annotation lists is asked
// first; the widget's "P" entry is only the fallback, for direct widgets and for those that no
// page lists by reference. A "P" that names an object outside the page list yields none.
std::optional<std::size_t> page_of_widget(const pdf::CosDocument& document, const SignatureWidget& widget,
                                          const IdIndex& annotations) {
  if (widget.indirect) {
    if (const auto found = annotations.find(widget.object_id); found != annotations.end()) return found->second;
  }
  const auto page = pdf::dict_get_reference(*widget.dictionary, "P");
  if (!page) return std::nullopt;
  const std::vector<pdf::CosObjectId> pages = content::list_page_ids(document);
  const auto at = std::ranges::find(pages, *page);
  if (at == pages.end()) return std::nullopt;
  return static_cast<std::size_t>(at - pages.begin());
}

// Maps annotation ids to page positions in one pass, so that looking up a widget does not walk all
// pages again. Pages without a readable "Annots" array are skipped but still count in the
// numbering.
IdIndex annotation_pages(const pdf::CosDocument& document) {
  IdIndex index;
  const std::vector<pdf::CosObjectId> pages = content::list_page_ids(document);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const pdf::SharedObject page = pdf::get_object(document, pages[i].number, pages[i].generation);
    const pdf::CosDictionary* dictionary = page->dictionary_or_stream_dict();
    if (dictionary == nullptr) continue;
    const pdf::CosObject* annots = dictionary->get("Annots");
    if (annots == nullptr) continue;
    const pdf::SharedObject array = pdf::resolve_object(document, *annots);
    const pdf::CosArray* items = array->as_array();
    if (items == nullptr) continue;
    for (const pdf::CosObject& item : *items) {
      // Direct annotations have no id to index and are left out. If two pages list the same
      // annotation, the later page wins.
      if (const pdf::CosObjectId* id = item.as_reference()) index.insert_or_assign(*id, i);
    }
  }
  return index;
}

// Describes the field by its first widget only; further widgets do not affect the report.
void fill_widget_facts(const pdf::CosDocument& document, const SignatureField& field, const IdIndex& annotations,
                       SignatureReport& report) {
  // The report may be a copy of another field's, so the old widget facts must be cleared before
  // the early return for a field without widgets.
  report.page_index.reset();
  report.widget_rect.reset();
  report.widget_visible = false;
  if (field.widgets.empty()) return;
  const SignatureWidget& widget = field.widgets.front();
  if (const auto page = page_of_widget(document, widget, annotations)) report.page_index = *page;
  if (const auto rect = read_number_array(document, *widget.dictionary, "Rect"); rect && rect->size() == 4) {
    const auto& r = *rect;
    // A rectangle may be given by any two opposite corners; this orders them as left, bottom,
    // right, top. For example, [200 700 100 650] becomes {100, 650, 200, 700}.
    report.widget_rect = std::array<double, 4>{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                                               std::max(r[1], r[3])};
  }
  report.widget_visible = visible_widget_rect(document, *widget.dictionary);
}

// Decides whether the cached candidate list may be used or stored at all. If any condition fails,
// timestamp_candidates runs the full scan and leaves the cache slot empty.
bool incremental_allowed(const pdf::CosDocument& document) {
  return document.notices().empty() && !document.xref_links().empty() && document.write_handler_selector() == 0 &&
         pdf::table_object_numbers(document).size() <= timestamp_scan_edit_limit;
}

// The edited objects that are document timestamps; none when an edit is a
// stream, an array or another value that forces a scan of every object.
std::optional<std::vector<pdf::CosObjectId>> recheck_edits(const pdf::CosDocument& document,
                                                           const std::vector<std::uint32_t>& numbers) {
  // An empty list and none mean different things to the caller: empty says the edits hold no
  // timestamps, none says the edits cannot be judged one by one.
  std::vector<pdf::CosObjectId> found;
  for (const std::uint32_t number : numbers) {
    const std::uint16_t generation = pdf::object_generation(document, number);
    auto object = pdf::get_object_by_id(document, number, generation);
    if (!object) return std::nullopt;
    const pdf::CosObject& value = **object;
    // A null is skipped when the number has no xref entry, has a free one, or was itself edited,
    // since it then holds no timestamp. A null from an unedited entry that is in use gives up
    // instead.
    if (value.is_null()) {
      const auto entry = pdf::find_xref_entry(document.xref(), number, document.bytes());
      if (entry && !std::holds_alternative<pdf::XrefFree>(*entry) && !pdf::is_edited_object(document, number)) {
        return std::nullopt;
      }
      continue;
    }
    if (value.as_dictionary() == nullptr) return std::nullopt;
    if (is_document_timestamp_object(value)) found.push_back({number, generation});
  }
  return found;
}

// Visits every object the iterator yields. One that cannot be read is passed over, so a single bad
// object does not end the scan.
std::vector<pdf::CosObjectId> full_scan(const pdf::CosDocument& document) {
  std::vector<pdf::CosObjectId> found;
  pdf::ObjectIterator objects = pdf::iter_all_objects(document);
  while (const auto number = objects.next()) {
    const std::uint16_t generation = pdf::object_generation(document, *number);
    auto object = pdf::get_object_by_id(objects.fork(), *number, generation);
    if (!object) continue;
    if (is_document_timestamp_object(**object)) found.push_back({*number, generation});
  }
  return found;
}

// The cache has a single slot. The entry is taken out under the lock and the scanning is done
// without it, so a second caller arriving meanwhile finds the slot empty and does a full scan
// rather than waiting.
std::vector<pdf::CosObjectId> timestamp_candidates(const pdf::CosDocument& document, ValidationCache& cache) {
  std::optional<TimestampCandidates> entry;
  {
    const std::lock_guard lock(cache.timestamp_candidates.lock);
    entry = std::move(cache.timestamp_candidates.entry);
    cache.timestamp_candidates.entry.reset();
  }
  const bool allowed = incremental_allowed(document);
  const std::vector<std::uint32_t> edited = pdf::table_object_numbers(document);
  const auto store = [&](const std::vector<pdf::CosObjectId>& ids) {
    // A longer list is returned to the caller but not kept.
    if (ids.size() > timestamp_scan_edit_limit) return;
    const std::lock_guard lock(cache.timestamp_candidates.lock);
    cache.timestamp_candidates.entry = TimestampCandidates{document.source(), ids};
  };
  // The entry holds its source weakly, so it does not keep a document alive; it counts only if
  // that source still exists and is the very one this document uses.
  if (allowed && entry && entry->source.lock() == document.source()) {
    std::vector<std::uint32_t> merged = edited;
    // The binary search below needs sorted numbers, and removing duplicates keeps an object from
    // being reported twice.
    std::ranges::sort(merged);
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    if (merged.size() <= timestamp_scan_edit_limit) {
      if (auto findings = recheck_edits(document, merged)) {
        std::vector<pdf::CosObjectId> ids;
        // Cached ids with an edited number are dropped, then the edits that are timestamps now are
        // added. With 5 and 9 cached, 9 and 12 edited and only 12 a timestamp, the result is 5 and
        // 12.
        for (const pdf::CosObjectId& id : entry->ids) {
          if (!std::ranges::binary_search(merged, id.number)) ids.push_back(id);
        }
        ids.insert(ids.end(), findings->begin(), findings->end());
        std::ranges::sort(ids, [](const pdf::CosObjectId& x, const pdf::CosObjectId& y) { return x.number < y.number; });
        store(ids);
        return ids;
      }
    }
  }
  std::vector<pdf::CosObjectId> ids = full_scan(document);
  // The recheck's findings are not used here, only whether it succeeds: a list is stored only when
  // the current edits can be judged individually.
  if (allowed && ids.size() <= timestamp_scan_edit_limit && recheck_edits(document, edited)) store(ids);
  return ids;
}

// The fields of a signed revision written directly into their parents with
// an indirect value, each matched to one field of the current document at
// most.
struct DirectFields {
  // Length of the file prefix that forms the revision; serves as the lookup key in FieldMatching.
  std::uint64_t signed_length = 0;
  struct Entry {
    pdf::CosObjectId value;
    SignatureField field;
    bool matched = false;
  };
  std::vector<Entry> entries;
  std::size_t first_unmatched = 0;  // every entry before it is matched
};

// What the matching of direct fields shares over one validation: the fields
// of each signed revision met, and the comparisons of field dictionaries
// left (a form of thousands of direct fields naming one dictionary must not
// cost their square).
struct FieldMatching {
  std::vector<DirectFields> revisions;
  std::size_t comparisons_left = 100'000;
};

// Whether the revision that the signature's byte range signs shows the
// field holding the signature dictionary it refers to: the field's own
// object there, or, for a field written directly into its parent, an equal
// field of that revision not matched to another one (none found within the
// comparisons left counts as not shown). A field added later that refers
// to a signed dictionary was never signed, whatever its appearance shows.
// None when the revision cannot tell (no usable byte range, the prefix does
// not open, or it does not hold the dictionary at all): the checks of the
// signature answer then.
std::optional<bool> field_held_signature(detail::ValidationContext& context, const SignatureField& field,
                                         const pdf::CosObjectId& value, const pdf::CosDictionary& signature,
                                         FieldMatching& matching) {
  const auto range = detail::read_byte_range(context.document, signature);
  // Tests for wraparound before adding, since a wrapped sum could pass the size test below.
  if (!range || range->c > std::numeric_limits<std::uint64_t>::max() - range->d) return std::nullopt;
  // The signed revision is the file up to the end of the second range: an offset of 3000 with a
  // length of 500 gives a prefix of 3500 bytes.
  const std::uint64_t end = range->c + range->d;
  if (end > context.file.size()) return std::nullopt;
  const std::optional<pdf::CosDocument> revision =
      open_signed_revision(context.cache, context.document, context.file, end, context.fingerprints);
  if (!revision || pdf::get_object(*revision, value.number, value.generation)->as_dictionary() == nullptr) {
    return std::nullopt;
  }
  // A field with its own object is looked up by id in the old revision. Its "V" must be a
  // reference to the same object; an equal dictionary under another id does not count.
  if (field.object_id) {
    const pdf::SharedObject object = pdf::get_object(*revision, field.object_id->number, field.object_id->generation);
    const pdf::CosDictionary* dictionary = object->as_dictionary();
    const pdf::CosObject* entry = dictionary != nullptr ? dictionary->get("V") : nullptr;
    const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
    return id != nullptr && *id == value;
  }
  // The direct fields of a revision are listed once, and the matched marks must survive from one
  // field to the next, so the entry is kept in the shared state.
  auto direct = std::ranges::find(matching.revisions, end, &DirectFields::signed_length);
  if (direct == matching.revisions.end()) {
    DirectFields fields{end, {}};
    for (SignatureField& signed_field : list_signature_fields(*revision).fields) {
      const pdf::CosObject* entry = signed_field.dictionary.get("V");
      const pdf::CosObjectId* id = entry != nullptr ? entry->as_reference() : nullptr;
      // The id points into the field being moved. Braced initializers are evaluated left to right,
      // so the id is copied before the move.
      if (!signed_field.object_id && id != nullptr) fields.entries.push_back({*id, std::move(signed_field), false});
    }
    matching.revisions.push_back(std::move(fields));
    // Adding to the vector may reallocate it, so the iterator has to be taken afresh.
    direct = matching.revisions.end() - 1;
  }
  // Skips the matched run at the front. When fields come in the same order as in the revision,
  // each search then starts at its own entry instead of passing all earlier ones.
  while (direct->first_unmatched < direct->entries.size() && direct->entries[direct->first_unmatched].matched) {
    ++direct->first_unmatched;
  }
  for (std::size_t i = direct->first_unmatched; i < direct->entries.size(); ++i) {
    DirectFields::Entry& entry = direct->entries[i];
    // These cheap tests come first, so that only entries with the same value and name use up the
    // comparison budget.
    if (entry.matched || !(entry.value == value) || entry.field.name != field.name) continue;
    if (matching.comparisons_left == 0) return false;
    --matching.comparisons_left;
    if (!same_dictionary_except(entry.field.dictionary, field.dictionary, {})) continue;
    // Claims the entry, so a second identical field in the current document needs another entry of
    // its own.
    entry.matched = true;
    return true;
  }
  return false;
}

}  // namespace

// Splits the system clock, which counts in UTC, into date and time of day. For example, 90061
// seconds after the epoch is one day and 3661 seconds: 2 January 1970, 01:01:01.
DerTime current_time() {
  using namespace std::chrono;
  const sys_seconds now = floor<seconds>(system_clock::now());
  const sys_days date = floor<days>(now);
  const year_month_day ymd{date};
  const hh_mm_ss clock{now - date};
  return DerTime{static_cast<std::uint32_t>(static_cast<int>(ymd.year())), static_cast<unsigned>(ymd.month()),
                 static_cast<unsigned>(ymd.day()), static_cast<std::uint32_t>(clock.hours().count()),
                 static_cast<std::uint32_t>(clock.minutes().count()),
                 static_cast<std::uint32_t>(clock.seconds().count())};
}

std::vector<SignatureReport> validate_signatures(const pdf::CosDocument& document, std::span<const std::uint8_t> file,
                                                 std::span<const X509Certificate> trust, ValidationCache& cache) {
  // The clock is read once here, so all signatures of one call are judged against the same moment.
  return validate_signatures(document, file, trust, cache, current_time());
}

std::vector<SignatureReport> validate_signatures(const pdf::CosDocument& document, std::span<const std::uint8_t> file,
                                                 std::span<const X509Certificate> trust, ValidationCache& cache,
                                                 const DerTime& now) {
  PrefixFingerprints fingerprints(file);
  detail::ValidationContext context{document, file, trust, cache, fingerprints, now};
  const IdIndex annotations = annotation_pages(document);
  SignatureFieldListing listing = list_signature_fields(document);
  add_fields_outside_the_form(document, listing);

  std::vector<SignatureReport> reports;
  ObjectIdSet referred;
  // Maps a signature dictionary to the position of its report. Positions stay valid while the
  // vector grows; pointers would not.
  IdIndex validated;
  FieldMatching matching;
  for (const SignatureField& field : listing.fields) {
    const pdf::CosObject* value = field.dictionary.get("V");
    const pdf::CosObjectId* value_id = value != nullptr ? value->as_reference() : nullptr;
    // Recorded before any check, so a dictionary named by a refused field is not reported again as
    // a standalone timestamp.
    if (value_id != nullptr) referred.insert(*value_id);
    std::optional<pdf::CosDictionary> signature = field_signature_dictionary(field.dictionary, document);
    if (value_id != nullptr && signature) {
      // Only a definite false refuses the field; none compares unequal to false and goes on to the
      // normal checks. This comes before the reuse below, so a field cannot borrow a good result
      // from an earlier field without passing on its own.
      if (field_held_signature(context, field, *value_id, *signature, matching) == false) {
        SignatureReport report = new_signature_report(field.name);
        fill_widget_facts(document, field, annotations, report);
        report.is_signed = true;
        add_failure(report, make_explanation(sentences::other_field));
        reports.push_back(std::move(report));
        continue;
      }
      if (const auto earlier = validated.find(*value_id); earlier != validated.end()) {
        // Copied out first because the push may reallocate the vector. The result of the checks is
        // shared, while name and widget facts belong to this field.
        SignatureReport copy = reports[earlier->second];
        copy.field_name = field.name;
        copy.is_signed = true;
        fill_widget_facts(document, field, annotations, copy);
        reports.push_back(std::move(copy));
        continue;
      }
    }
    SignatureReport report = new_signature_report(field.name);
    fill_widget_facts(document, field, annotations, report);
    // Names the object that contains the signature dictionary: its own when "V" is a reference,
    // otherwise the field's, marked by in_field. With neither, the home keeps its defaults.
    detail::SignatureHome home;
    if (value_id != nullptr) {
      home.object = *value_id;
    } else if (field.object_id) {
      home.object = *field.object_id;
      home.in_field = true;
    }
    if (signature) {
      report.is_signed = true;
      if (read_signature_subfilter(*signature)) {
        report.subfilter = "ETSI.RFC3161";
        report.document_timestamp = true;
        report.has_timestamp = true;
        detail::validate_document_timestamp(context, *signature, home, report);
      } else {
        report.signing_time_text = read_text_entry(document, *signature, "M");
        report.reason = read_text_entry(document, *signature, "Reason");
        report.location = read_text_entry(document, *signature, "Location");
        report.contact_info = read_text_entry(document, *signature, "ContactInfo");
        report.signer_name = read_text_entry(document, *signature, "Name");
        report.subfilter = name_entry(document, *signature, "SubFilter");
        check_certification(document, *signature, report);
        detail::check_signature(context, *signature, home, report);
      }
      // The report is pushed just below, so the current size is the index it will get.
      if (value_id != nullptr) validated.insert_or_assign(*value_id, reports.size());
    }
    // Unsigned fields get a report as well, with only the name and widget facts filled in.
    reports.push_back(std::move(report));
  }

  for (const pdf::CosObjectId& id : timestamp_candidates(document, cache)) {
    if (referred.contains(id)) continue;
    auto object = pdf::get_object_by_id(document, id.number, id.generation);
    // The object is read and tested again here, and the dereference below relies on that test.
    if (!object || !is_document_timestamp_object(**object)) continue;
    SignatureReport report = new_signature_report("DocumentTimestamp");
    report.subfilter = "ETSI.RFC3161";
    report.is_signed = true;
    report.document_timestamp = true;
    report.has_timestamp = true;
    detail::validate_document_timestamp(context, *(*object)->dictionary_or_stream_dict(), detail::SignatureHome{id, false},
                                        report);
    reports.push_back(std::move(report));
  }

  // Tells the caller that the list may not cover every field. Even a document whose listing
  // yielded no fields at all then returns a report, with status Unknown, instead of an empty list.
  if (!listing.complete) {
    SignatureReport report = new_signature_report("UnreadFields");
    report.is_signed = true;
    report.unread_fields = true;
    report.status = ValidationStatus::Unknown;
    add_explanation(report, make_explanation(sentences::unread_fields));
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace varnosta::sign
