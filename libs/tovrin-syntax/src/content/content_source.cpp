/*
 * Turns a page's content streams into a queue of pieces and hands their bytes out in portions. The
 * streams are collected from the page dictionary and sorted by how they can be read: unfiltered
 * bytes are copied as they stand, plain deflate data is inflated as it is asked for, and the rest
 * is decoded up front under a shared size limit. The reader then drains the queue from the front,
 * and its position, inflate state and count of bytes produced live in the source between calls.
 * That count is held against a budget fixed when the queue is built.
 */
#include "tovrin-syntax/content_source.hpp"

#include "base/checked.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <set>

namespace tovrin::syntax {

// An inflate piece can end before its input does, so a stopped decoder counts as done just like
// exhausted input. A separator has no bytes to measure and goes by its flag.
bool ContentPiece::done() const {
  switch (kind) {
    case Kind::Raw:
    case Kind::Decoded:
      return position >= bytes.size();
    case Kind::Inflate:
      return inflater.stopped() || inflater.input_exhausted(bytes.size());
    case Kind::Separator:
      return emitted;
  }
  return true;
}

// Builds the queue and its output budget. Stream sizes enter raw_total once per object id, so an
// array that lists the same stream a hundred times doesn't raise the budget a hundredfold. Once
// the limit on decoded content stops the queue, later streams of whatever kind add no piece and
// are merely counted.
PageContentSource page_content_pieces(const std::vector<SyntaxStream>& streams, bool join) {
  PageContentSource source;
  std::uint64_t decoded_total = 0;
  std::uint64_t raw_total = 0;
  bool stop = false;
  std::set<ObjectId> seen;
  for (const SyntaxStream& stream : streams) {
    const ObjectId id = stream.dict.context().current_object().value_or(ObjectId{0, 0});
    const bool fresh = seen.insert(id).second;
    if (stop) {
      if (fresh) raw_total = base::saturating_add<std::uint64_t>(raw_total, stream.data.size());
      continue;
    }
    const SyntaxFilterChain chain = read_filter_chain(stream.dict);
    ContentPiece::Kind kind = ContentPiece::Kind::Decoded;
    if (chain.filters.empty()) {
      kind = ContentPiece::Kind::Raw;
    } else if (chain.filters.size() == 1 && chain.filters[0] == SyntaxFilter::FlateDecode &&
               read_predictor_params(chain.params[0]).predictor == 1) {
      kind = ContentPiece::Kind::Inflate;
    }
    if (kind == ContentPiece::Kind::Decoded && decoded_total >= max_decoded_content) {
      stop = true;
      if (fresh) raw_total = base::saturating_add<std::uint64_t>(raw_total, stream.data.size());
      continue;
    }
    SyntaxStreamBytes stored = syntax_stream_decode(stream);
    if (fresh) raw_total = base::saturating_add<std::uint64_t>(raw_total, stored.size());
    ContentPiece piece;
    piece.kind = kind;
    if (kind == ContentPiece::Kind::Decoded) {
      // The decoded streams share one limit, so each gets what the earlier ones left over. The min
      // keeps the unsigned subtraction from wrapping.
      const std::uint64_t cap = max_decoded_content - std::min(decoded_total, max_decoded_content);
      auto decoded = decode_filter(stream, std::move(stored), SyntaxImageHints{}, cap);
      if (!decoded) {
        source.unreadable = true;
        continue;
      }
      // What decoded before the damage is drawn; the rest is lost.
      if (decoded->damaged) source.unreadable = true;
      // The length is read before take() moves the bytes out.
      const std::uint64_t length = decoded->bytes.size();
      piece.bytes = SyntaxStreamBytes::owned(decoded->bytes.take());
      decoded_total = base::saturating_add(decoded_total, length);
      source.decoded_bytes = base::saturating_add(source.decoded_bytes, length);
    } else {
      if (kind == ContentPiece::Kind::Inflate) {
        // A zlib header is two bytes long and bare deflate data has none, hence 2 or 0.
        piece.inflater = SyntaxInflateState(is_zlib_header(stored.view()) ? 2 : 0);
      }
      piece.bytes = std::move(stored);
    }
    source.pieces.push_back(std::move(piece));
    // The blank keeps tokens of neighbouring streams apart: "1" followed by "0 w" would otherwise
    // read as "10 w". It also follows the last stream, but not one that failed to decode, since
    // that has left the loop by then.
    if (join) {
      ContentPiece separator;
      separator.kind = ContentPiece::Kind::Separator;
      source.pieces.push_back(std::move(separator));
      decoded_total = base::saturating_add<std::uint64_t>(decoded_total, 1);
    }
  }
  // The output may reach 64 times the stored size, and max_decoded_content where that is larger:
  // 1,000 stored bytes allow at least 64,000. A product that overflows counts as no limit.
  const auto budget = base::checked_mul<std::uint64_t>(raw_total, 64);
  source.budget = budget ? std::max<std::uint64_t>(*budget, max_decoded_content) : UINT64_MAX;
  return source;
}

PageContentSource page_contents_bytes(const SyntaxPage& page) {
  if (auto single = syntax_dict_get_typed<SyntaxStream>(page.dict, "Contents")) {
    return page_content_pieces({*single}, false);
  }
  if (auto array = syntax_dict_get_typed<SyntaxArray>(page.dict, "Contents")) {
    std::vector<SyntaxStream> streams;
    bool unreadable = false;
    SyntaxArrayIter iter(*array);
    while (!iter.at_end()) {
      // A null in the array (written, or a reference that reads as one)
      // names no content; anything else that is no stream (a missing or
      // broken object) is content lost.
      SyntaxArrayIter element = iter;
      if (auto stream = syntax_array_next_typed<SyntaxStream>(iter)) {
        streams.push_back(std::move(*stream));
      } else {
        const std::optional<SyntaxObject> written = syntax_array_next_typed<SyntaxObject>(element);
        unreadable = unreadable || !written || !written->is_null();
      }
    }
    PageContentSource source = page_content_pieces(streams, true);
    source.unreadable = source.unreadable || unreadable;
    return source;
  }
  // A page without content is blank, read whole; content there that can't
  // be read leaves nothing to read and is told.
  // A null names none, as a missing entry does.
  PageContentSource source = page_content_pieces({}, false);
  if (syntax_dict_contains(page.dict, "Contents")) {
    const std::optional<SyntaxObject> written = syntax_dict_get_typed<SyntaxObject>(page.dict, "Contents");
    source.unreadable = !written || !written->is_null();
  }
  return source;
}

// Appends up to n bytes to out and returns how many were added. Fewer than n means that the queue
// ran dry, the budget is spent or a piece made no progress. What out already holds is kept and not
// counted.
std::size_t inflate_stream_items(PageContentSource& source, std::vector<std::uint8_t>& out, std::size_t n) {
  const std::size_t start = out.size();
  const std::size_t target = start + n;
  while (!source.pieces.empty()) {
    ContentPiece& piece = source.pieces.front();
    // Done pieces go before the budget is looked at, so a source that ends exactly on its budget
    // empties normally and finished is set only when unread content is cut off.
    if (piece.done()) {
      source.pieces.pop_front();
      continue;
    }
    if (source.produced >= source.budget) {
      source.finished = true;
      source.pieces.clear();
      break;
    }
    const std::uint64_t allowed = source.budget - source.produced;
    // The limit is a size of out, not a count of new bytes. With 10 bytes in out, n = 100 and 30
    // left in the budget, target is 110 and limit is 40.
    const std::size_t limit = static_cast<std::size_t>(
        std::min<std::uint64_t>(base::saturating_add<std::uint64_t>(out.size(), allowed), target));
    const std::size_t before = out.size();
    switch (piece.kind) {
      case ContentPiece::Kind::Raw:
      case ContentPiece::Kind::Decoded: {
        const ByteView bytes = piece.bytes.view();
        const std::size_t take = std::min(bytes.size() - piece.position, limit - out.size());
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(piece.position),
                   bytes.begin() + static_cast<std::ptrdiff_t>(piece.position + take));
        piece.position += take;
        break;
      }
      case ContentPiece::Kind::Inflate:
        lzw_flate_decode(piece.inflater, piece.bytes.view(), out, limit);
        // What decoded before the damage is drawn; the rest is lost.
        if (piece.inflater.damaged()) source.unreadable = true;
        break;
      case ContentPiece::Kind::Separator:
        if (out.size() < limit) {
          out.push_back(' ');
          piece.emitted = true;
        }
        break;
    }
    source.produced += out.size() - before;
    // The front piece stays queued with its position or inflate state, and the next call goes on
    // from there.
    if (out.size() >= target) break;
    // A piece that is neither done nor adding bytes would keep this loop turning forever.
    if (out.size() == before && !piece.done()) {
      // Nothing more fits under the budget.
      if (source.produced >= source.budget) continue;
      break;
    }
  }
  return out.size() - start;
}

}  // namespace tovrin::syntax
