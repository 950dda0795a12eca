#pragma once

#include "pdf/document.hpp"
#include "pdf/parser.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace varnosta::pdf {

// Every object header of the source, found in one pass, with the headers of
// each number in file order. Built at most once per source: by opening when
// it scans, or on the first search for a misplaced object.
struct HeaderScan {
  std::vector<ObjectHeader> headers;  // file order, ascending offsets
  // Indices into `headers`, sorted by (number, offset).
  std::vector<std::uint32_t> by_number;
};

// The state that a document shares with all its forks and clones: it
// belongs to the source bytes, which never change.
struct DocumentShared {
  // The endstream offsets of the source, found on first need.
  std::once_flag endstream_once;
  std::vector<std::uint64_t> endstream_list;
  std::once_flag endstream_lookup_once;
  EndstreamOffsets endstreams;

  std::once_flag scan_once;
  std::atomic<bool> scan_ready{false};
  HeaderScan scan;

  std::mutex searched_mutex;
  std::set<std::uint32_t> searched;

  std::mutex unreadable_mutex;
  UnreadableObjects unreadable;

  // The numbers that the source's objects and trailer refer to, sorted,
  // found when the first number is handed out for a new object: a dangling
  // reference of the file must keep reading as null, not reach new objects.
  std::once_flag referred_once;
  std::vector<std::uint32_t> referred;

  // What the source's object streams have decoded to, within
  // base::object_streams_decoded_allowance: each stream counts once, at the
  // most it made (a failed one at all it was let make), so that reading it
  // again after the cache dropped it costs nothing more. Reserved before a
  // decode by the reads that run at once; `object_streams_refused` is set
  // when a stream was not decoded for it. A stream cut short for it is
  // refused again without decoding while nothing more is left.
  struct ObjectStreamSpent {
    std::uint64_t bytes = 0;
    bool cut = false;
  };
  std::atomic<std::uint64_t> object_streams_spent{0};
  std::atomic<bool> object_streams_refused{false};
  std::mutex object_stream_spent_mutex;
  std::map<std::uint32_t, ObjectStreamSpent> object_stream_spent;

  std::mutex jbig2_mutex;
  std::map<std::uint32_t, SharedBuffer> jbig2_globals;
  std::uint64_t jbig2_globals_bytes = 0;  // the sum of the lengths in jbig2_globals
};

namespace detail {

const EndstreamOffsets& document_endstreams(const CosDocument& document);
// The scan of object headers, built on first use.
const HeaderScan& document_header_scan(const CosDocument& document);
// Installs a scan made by opening (nothing happens when one exists).
void install_header_scan(const CosDocument& document, std::vector<ObjectHeader> headers);
// The scan when it exists; nullptr otherwise.
const HeaderScan* built_header_scan(const CosDocument& document);
// Where a failing parse of the object at `offset` must stop: the next
// scanned header after the object's own one, when the scan exists.
std::uint64_t parse_stop_for(const CosDocument& document, std::uint64_t offset);

}  // namespace detail
}  // namespace varnosta::pdf
