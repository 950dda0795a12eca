/*
 * Drops the Apple Markup keys from a page and its listed comments, then writes the page's new
 * annotation list. The public overloads all end in one internal function and differ in where
 * knowledge of the shared arrays comes from. A run also remembers the entries last handed over for
 * each page, so a growing list is not searched from its start on each call.
 */
#include "annot/page_comments.hpp"

#include "annot/comment_lookup.hpp"

#include <algorithm>

namespace varnosta::annot {
namespace {

// Null when the object is neither a stream nor a dictionary.
pdf::CosDictionary* dictionary_of(pdf::CosObject& object) {
  if (pdf::CosStream* stream = object.as_stream()) return &stream->dict;
  return object.as_dictionary();
}

// Replaces the stored object by a copy without the keys when it holds any
// of them; false when it holds none.
std::expected<bool, AnnotationError> drop_keys(pdf::CosDocument& document, pdf::CosObjectId id,
                                               std::initializer_list<std::string_view> keys) {
  const pdf::SharedObject object = pdf::get_object(document, id.number, id.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  // An object without a dictionary holds no keys; a page of that kind is
  // refused when its list is written.
  if (dict == nullptr) return false;
  // Looks before copying: an object without these keys is neither copied nor replaced, and the
  // false result keeps the caller from raising the notice for it.
  bool holds = false;
  for (std::string_view key : keys) holds = holds || dict->get(key) != nullptr;
  if (!holds) return false;
  // The stored object is only reachable as const, so the edit goes into a copy that replaces it
  // under the same id, and references to it stay valid. `out` can't be null, as a dictionary was
  // found above.
  pdf::CosObject copy = *object;
  pdf::CosDictionary* out = dictionary_of(copy);
  for (std::string_view key : keys) pdf::dict_remove(*out, key);
  if (auto replaced = pdf::replace_object(document, id.number, id.generation, std::move(copy));
      !replaced) {
    return std::unexpected(AnnotationError::from_pdf(std::move(replaced.error())));
  }
  return true;
}

// The Apple Markup copies dropped; `shared` none when the page tree is to
// be walked for it.
std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries,
                                                          const SharedAnnotArrays* shared,
                                                          NewCommentRun* run) {
  auto page_dropped = drop_keys(document, page, {"AAPL:PPK", "AAPL:PPKHash"});
  if (!page_dropped) return std::unexpected(page_dropped.error());
  bool dropped = *page_dropped;
  // Number of leading entries that can be skipped because this run has already been through them.
  // With three entries recorded and the same three plus a new one passed in, the loop starts at 3
  // and looks at the new one alone. A shorter list, or one that differs within the recorded part,
  // leaves 0 and is searched in full.
  std::size_t checked = 0;
  if (run != nullptr) {
    if (const auto it = run->written.find(page); it != run->written.end()) {
      const std::vector<pdf::CosObject>& before = it->second;
      if (before.size() <= entries.size() &&
          std::equal(before.begin(), before.end(), entries.begin(), pdf::object_eq)) {
        checked = before.size();
      }
    }
  }
  for (std::size_t i = checked; i < entries.size(); ++i) {
    pdf::CosObject& entry = entries[i];
    if (pdf::CosDictionary* direct = entry.as_dictionary()) {
      // A comment written in place is changed inside `entries`, so the change reaches the document
      // with the list itself. The removal stands left of `||` so that it still runs once `dropped`
      // is true.
      dropped = pdf::dict_remove(*direct, "AAPL:AKExtras").has_value() || dropped;
    } else if (const pdf::CosObjectId* ref = entry.as_reference()) {
      auto comment_dropped = drop_keys(document, *ref, {"AAPL:AKExtras"});
      if (!comment_dropped) return std::unexpected(comment_dropped.error());
      dropped = *comment_dropped || dropped;
    }
  }
  // Added at most once per call, however many objects lost keys.
  if (dropped) pdf::add_document_notice(document, std::string(apple_markup_notice));
  // Recorded after the loop, so that in-place entries are remembered without their dropped key,
  // and before the moves below empty `entries`.
  if (run != nullptr) run->written.insert_or_assign(page, entries);
  if (shared != nullptr) return write_page_annots(document, page, std::move(entries), *shared);
  return write_page_annots(document, page, std::move(entries));
}

}  // namespace

std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries) {
  return update_page_comments(document, page, std::move(entries), nullptr, nullptr);
}

std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries,
                                                          const SharedAnnotArrays& shared) {
  return update_page_comments(document, page, std::move(entries), &shared, nullptr);
}

std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries,
                                                          NewCommentRun& run) {
  // Only a page whose Annots is held by reference asks which arrays are
  // shared, as write_page_annots does.
  const std::optional<pdf::CosObjectId> before = page_annots_reference(document, page);
  // `before` has to be read ahead of this call, since the write can change what the page's Annots
  // holds and page_written needs the earlier reference. The owners hear of the page only when the
  // write succeeded.
  auto written = update_page_comments(document, page, std::move(entries),
                                      before ? &run.owners.shared(document) : nullptr, &run);
  if (written) run.owners.page_written(document, page, before);
  return written;
}

}  // namespace varnosta::annot
