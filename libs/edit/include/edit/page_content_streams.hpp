#pragma once

#include "edit/edit_error.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <expected>
#include <optional>
#include <span>
#include <vector>

// A page's content streams read one by one for whole-page rewrites (colour
// conversion, hairline repair) and written back. Only a clean list of
// referenced, decodable streams is offered; a changed stream is always
// written as a new object, so a stream other pages share keeps serving them.
namespace varnosta::edit {

struct ContentStreamRecord {
  pdf::CosObjectId id;
  pdf::CosDictionary dictionary;
};

// In Contents order; the two lists have the same length.
struct PageContentStreams {
  std::vector<pdf::ByteBuffer> data;
  std::vector<ContentStreamRecord> streams;
};

// The largest decoded stream.
inline constexpr std::uint64_t page_stream_decode_limit = 268435456;

// None when the page's content cannot be rewritten: an element that is not
// a reference to a stream, or a stream that does not decode whole.
std::optional<PageContentStreams> read_page_content_streams(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& page);
// The same, each stream decoded from the budget (at most
// page_stream_decode_limit bytes of it).
std::optional<PageContentStreams> read_page_content_streams(const pdf::CosDocument& document,
                                                            const pdf::CosDictionary& page,
                                                            pdf::DecodeBudget& budget);

// Writes the streams whose entry holds new data as new Flate streams and
// points the page's Contents at the list; false when no entry held data
// (nothing written).
std::expected<bool, EditError> write_page_content_streams(pdf::CosDocument& document,
                                                          const PageContentStreams& streams, pdf::CosObjectId page,
                                                          std::span<const std::optional<pdf::ByteBuffer>> new_data);

}  // namespace varnosta::edit
