#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "pdf/pdf_error.hpp"
#include "pdf/save_options.hpp"

#include <cstdint>
#include <optional>
#include <string>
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

// Where the object an unread reference names was reached from.
enum class UnreadPlace : std::uint8_t {
  PageContent,
  PageResources,
  Annotation,
  Thumbnail,
  TransparencyGroup,
  Other
};

// An object the full save reached but could not read: it is left out of
// the written file.
struct UnreadObject {
  CosObjectId id;
  std::string reason;
  // The object whose value names it (0 for the trailer), and the entry of
  // that object's dictionary that does.
  std::uint32_t from = 0;
  std::string key;
  UnreadPlace place = UnreadPlace::Other;
  std::optional<std::size_t> page;  // 1-based, where a page reached it
};

// "object 12 0 R could not be read and was left out of the saved file:
// the content of page 3"
std::string unread_object_message(const UnreadObject& unread);

// The refusal of a copy or a save that left out a page's content, which
// could not be read (the page would come out blank): "the file is damaged:
// object 12 0 R could not be read and was left out of the saved file: the
// content of page 3", for the first such object; nothing when none is.
std::optional<std::string> left_out_content_refusal(const std::vector<UnreadObject>& unread);

// The record of an object that object `from` (0 for the trailer) names and
// that could not be read, with the entry of `from`'s dictionary that names
// it; not yet placed on a page.
UnreadObject unread_object(const CosDocument& document, const CosObjectId& id, std::uint32_t from,
                           std::string reason);

// Places unread objects on the pages of `document` that reached them: a
// page's content (directly or through an array of its own), its resources,
// its annotations, its thumbnail or its transparency group. One walk of the page tree, made only when something
// was left out. Whoever copies a document's objects and leaves out what it
// could not read places them so.
void place_unread_objects(const CosDocument& document, std::vector<UnreadObject>& unread);

// The written file and what of the document it could not carry.
struct SavedFile {
  ByteBuffer bytes;
  std::vector<UnreadObject> unread;
  // Of an update: the bytes at the end of the file, after its last
  // revision, that it left out (an update half written).
  std::uint64_t tail_left_out = 0;
};

// "the 61 bytes after the file's last revision (an update left half
// written) were left out of the saved file"
std::string left_out_tail_message(std::uint64_t bytes);

// The result of the reachability walk. The object at position j of `order`
// is written as object j + 1; `kept` holds the loaded objects kept in
// memory for writing (nullptr where one was not kept).
struct ReachableObjects {
  RenumberMap renumbering;
  std::vector<ReachedObject> order;
  std::vector<SharedObject> kept;
  std::vector<UnreadObject> unread;
};

// Breadth-first walk from the trailer's /Root, /Info, /Encrypt and other
// entries. Objects that are missing or unreadable get no number; those
// listed but unreadable go to `unread`, with where they were reached from. With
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
// write_document tells the objects reached that could not be read (left
// out); save_document gives the bytes alone.
PdfResult<SavedFile> write_document(const CosDocument& document, const SaveOptions& options);
PdfResult<ByteBuffer> save_document(const CosDocument& document, const SaveOptions& options);

// The header version written for a document's version text: the text when
// it reads digit, point, digit (its first three characters), "1.4"
// otherwise; with object streams at least "1.5".
std::string save_header_version(std::string_view version, bool object_streams);

}  // namespace varnosta::pdf
