#pragma once

// One walk over every place of a document where text, scripts, actions and
// embedded files can live: every object reachable from the trailer's Root
// and Info, each string and each decodable stream that is not a picture or
// a font program, handed to the caller with the kind of place it was found
// in. The walk is iterative, visits each indirect object once and stops at
// the limits it is given.
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace varnosta::redact {

enum class DocumentPlace : std::uint8_t {
  PageContent,       // page and form content streams
  Annotation,        // an annotation's own texts (Contents, T, Subj, RC)
  FieldValue,        // a form field's V and DV
  FieldOption,       // a choice field's Opt
  LinkUri,           // a URI action
  Script,            // JavaScript, as a string or a stream
  PageLabel,         // a page label's prefix
  NamedDestination,  // the names of the Dests dictionary and name tree
  AlternateText,     // Alt, ActualText and E of structure elements and marked content
  PieceInfo,         // private application data
  EmbeddedFile,      // an embedded file: its names and its contents
  Outline,           // bookmark titles
  Metadata,          // XMP streams and the document information dictionary
  Other,             // anything else
};

inline constexpr std::size_t document_place_count = 14;

struct DocumentWalkLimits {
  std::uint64_t max_objects = 1000000;   // indirect objects visited
  std::uint64_t max_nesting = 64;        // direct nesting inside one object
  std::uint64_t stream_bytes = 1 << 26;  // decoded bytes of one stream
  std::uint64_t total_bytes = 1 << 30;   // decoded bytes of the whole walk
};

struct DocumentWalkResult {
  // A limit stopped the walk (or a stream could not be decoded within its
  // allowance): what was not seen may hold anything.
  bool incomplete = false;
  std::uint64_t objects = 0;
};

// `text` is the string's bytes, or the stream's decoded data (`stream`
// set); `holder` the indirect object it was found in. A referenced object
// keeps the kind of the place that named it.
using DocumentTextVisitor =
    std::function<void(DocumentPlace place, std::string_view text, pdf::CosObjectId holder, bool stream)>;

DocumentWalkResult walk_document_texts(const pdf::CosDocument& document, const DocumentWalkLimits& limits,
                                       const DocumentTextVisitor& visit);

}  // namespace varnosta::redact
