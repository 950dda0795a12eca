#include "annot/page_comments.hpp"

#include "annot/comment_lookup.hpp"

namespace varnosta::annot {
namespace {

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
  bool holds = false;
  for (std::string_view key : keys) holds = holds || dict->get(key) != nullptr;
  if (!holds) return false;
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
                                                          const SharedAnnotArrays* shared) {
  auto page_dropped = drop_keys(document, page, {"AAPL:PPK", "AAPL:PPKHash"});
  if (!page_dropped) return std::unexpected(page_dropped.error());
  bool dropped = *page_dropped;
  for (pdf::CosObject& entry : entries) {
    if (pdf::CosDictionary* direct = entry.as_dictionary()) {
      dropped = pdf::dict_remove(*direct, "AAPL:AKExtras").has_value() || dropped;
    } else if (const pdf::CosObjectId* ref = entry.as_reference()) {
      auto comment_dropped = drop_keys(document, *ref, {"AAPL:AKExtras"});
      if (!comment_dropped) return std::unexpected(comment_dropped.error());
      dropped = *comment_dropped || dropped;
    }
  }
  if (dropped) pdf::add_document_notice(document, std::string(apple_markup_notice));
  if (shared != nullptr) return write_page_annots(document, page, std::move(entries), *shared);
  return write_page_annots(document, page, std::move(entries));
}

}  // namespace

std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries) {
  return update_page_comments(document, page, std::move(entries), nullptr);
}

std::expected<void, AnnotationError> update_page_comments(pdf::CosDocument& document,
                                                          pdf::CosObjectId page,
                                                          std::vector<pdf::CosObject> entries,
                                                          const SharedAnnotArrays& shared) {
  return update_page_comments(document, page, std::move(entries), &shared);
}

}  // namespace varnosta::annot
