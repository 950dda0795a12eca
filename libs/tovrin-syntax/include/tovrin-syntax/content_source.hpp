#pragma once

#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/lzw_flate.hpp"
#include "tovrin-syntax/page.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// A page's content streams as one sequence of bytes read in chunks.
namespace tovrin::syntax {

struct ContentPiece {
  enum class Kind : std::uint8_t { Raw, Inflate, Decoded, Separator };
  Kind kind = Kind::Raw;
  SyntaxStreamBytes bytes;      // raw and inflate: the stored bytes; decoded: the decoded bytes
  std::size_t position = 0;     // raw and decoded: the next byte to deliver
  SyntaxInflateState inflater;  // inflate
  bool emitted = false;         // separator

  bool done() const;
};

struct PageContentSource {
  std::deque<ContentPiece> pieces;
  std::uint64_t budget = 0;
  std::uint64_t produced = 0;
  std::uint64_t decoded_bytes = 0;
  bool finished = false;
  // Some of the content the page names could not be read: a part that is
  // not a stream, one its filters do not decode, or Flate data damaged
  // part-way (known once read that far).
  bool unreadable = false;
};

// The decoded pieces of a page stop at this many bytes.
inline constexpr std::uint64_t max_decoded_content = 268435456;

PageContentSource page_contents_bytes(const SyntaxPage& page);
PageContentSource page_content_pieces(const std::vector<SyntaxStream>& streams, bool join);
// Appends at most n bytes to `out`; the number appended (0 once all is read).
std::size_t inflate_stream_items(PageContentSource& source, std::vector<std::uint8_t>& out, std::size_t n);

// The most bytes a streaming reader holds for one unfinished operation.
inline constexpr std::size_t max_held_content = 0xFFFFFFF;

// Reads the source in chunks of at least `chunk` bytes (or the bytes
// already held, whichever is larger) and parses them as they come; an
// operation cut by a chunk's end is parsed again with the next chunk.
// `each` sees every operation but the end. False when an operation would
// need more than max_held_content bytes.
bool parse_content_in_chunks(PageContentSource& source, std::size_t chunk,
                             const std::function<void(const SyntaxOperation&, const SyntaxContentParser&)>& each);

}  // namespace tovrin::syntax
