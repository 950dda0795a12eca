#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/save_options.hpp"

#include <cstdint>
#include <unordered_set>
#include <vector>

// The full save: a whole new file of the objects reachable from the
// trailer, numbered afresh from 1 in the order they are reached.
namespace varnosta::pdf {

// One object to be written by the full save.
struct ReachedObject {
  std::uint32_t number = 0;       // the old number
  std::uint16_t generation = 0;   // the generation the document records for it
  bool is_stream = false;
  friend bool operator==(const ReachedObject&, const ReachedObject&) = default;
};

// The result of the reachability walk. The object at position j of `order`
// is written as object j + 1; `kept` holds the loaded objects kept in
// memory for writing (nullptr where one was not kept).
struct ReachableObjects {
  RenumberMap renumbering;
  std::vector<ReachedObject> order;
  std::vector<SharedObject> kept;
};

// Breadth-first walk from the trailer's /Root, /Info, /Encrypt and other
// entries. Objects that are missing or unreadable get no number. With
// `keep`, loaded objects are kept while their estimated sizes add up to at
// most 64 MiB. Fails only with "too many objects to save".
PdfResult<ReachableObjects> collect_reachable_objects(ForkedDocument& fork,
                                                      const CosDictionary& trailer, bool keep);

// The old numbers of every object that save_document would write.
PdfResult<std::unordered_set<std::uint32_t>> reachable_object_set(const CosDocument& document);

// Writes the whole file: objects packed into object streams with a
// cross-reference stream, or plain objects with a classic table. Never
// changes the document. Refused with ReadOnlyDecodeLimit for a document
// opened with a decode limit below 1 GiB.
PdfResult<ByteBuffer> save_document(const CosDocument& document, const SaveOptions& options);

// The header version written for a document's version text: the text when
// it reads digit, point, digit (its first three characters), "1.4"
// otherwise; with object streams at least "1.5".
std::string save_header_version(std::string_view version, bool object_streams);

}  // namespace varnosta::pdf
