#include "pdf/document.hpp"

#include "document/caches.hpp"
#include "document/document_shared.hpp"
#include "document/load_context.hpp"

#include <algorithm>

namespace varnosta::pdf {

CosDocument::CosDocument()
    : shared(std::make_shared<DocumentShared>()),
      identity(std::make_shared<const DocumentIdentity>()),
      xref(std::make_shared<const XrefData>(empty_xref_map())),
      xref_links(std::make_shared<const std::vector<ChainLink>>()),
      disputed(std::make_shared<const std::vector<std::pair<std::uint64_t, std::uint32_t>>>()),
      header_index(std::make_shared<const HeaderIndex>()),
      notices(std::make_shared<const std::vector<std::string>>()),
      object_cache(std::make_shared<ObjectCache>()),
      object_stream_cache(std::make_shared<ObjectStreamCache>()),
      exempt_objects(std::make_shared<const std::set<std::uint32_t>>()) {}

CosDocument::CosDocument(const CosDocument&) = default;
CosDocument::CosDocument(CosDocument&&) noexcept = default;
CosDocument& CosDocument::operator=(const CosDocument&) = default;
CosDocument& CosDocument::operator=(CosDocument&&) noexcept = default;
CosDocument::~CosDocument() = default;

const std::vector<std::string>& CosDocument::notice_list() const {
  static const std::vector<std::string> none;
  return notices ? *notices : none;
}

XrefSource CosDocument::xref_source() const {
  return XrefSource{source, header_offset, decode_limit};
}

ForkedDocument fork_document_state(const CosDocument& document) {
  ForkedDocument fork{document, 0};
  fork.document.object_cache = std::make_shared<ObjectCache>();
  fork.document.object_stream_cache = std::make_shared<ObjectStreamCache>();
  return fork;
}

ObjectIterator iter_all_objects(const CosDocument& document) {
  return ObjectIterator(fork_document_state(document), list_object_numbers(document));
}

ObjectIterator iter_objects_of_list(const CosDocument& document,
                                    std::vector<std::uint32_t> numbers) {
  return ObjectIterator(fork_document_state(document), std::move(numbers));
}

void add_document_notice(CosDocument& document, std::string text) {
  auto list = std::make_shared<std::vector<std::string>>(document.notice_list());
  list->push_back(std::move(text));
  document.notices = std::move(list);
}

UnreadableObjects unreadable_objects_snapshot(const CosDocument& document) {
  std::lock_guard lock(document.shared->unreadable_mutex);
  return document.shared->unreadable;
}

namespace detail {

const EndstreamOffsets& document_endstreams(const CosDocument& document) {
  DocumentShared& s = *document.shared;
  std::call_once(s.endstream_lookup_once, [&] {
    // The shared state belongs to these bytes, which outlive it.
    s.endstreams.find = [&s, bytes = document.bytes()]() -> const std::vector<std::uint64_t>& {
      std::call_once(s.endstream_once, [&] { s.endstream_list = endstream_offsets(bytes).offsets; });
      return s.endstream_list;
    };
  });
  return s.endstreams;
}

namespace {

void fill_scan(HeaderScan& scan, std::vector<ObjectHeader> headers) {
  scan.headers = std::move(headers);
  scan.by_number.resize(scan.headers.size());
  for (std::size_t i = 0; i < scan.headers.size(); ++i) {
    scan.by_number[i] = static_cast<std::uint32_t>(i);
  }
  std::stable_sort(scan.by_number.begin(), scan.by_number.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     return scan.headers[a].number < scan.headers[b].number;
                   });
}

}  // namespace

const HeaderScan& document_header_scan(const CosDocument& document) {
  DocumentShared& s = *document.shared;
  std::call_once(s.scan_once, [&] {
    fill_scan(s.scan, scan_object_headers(document.bytes()));
    s.scan_ready.store(true, std::memory_order_release);
  });
  return s.scan;
}

void install_header_scan(const CosDocument& document, std::vector<ObjectHeader> headers) {
  DocumentShared& s = *document.shared;
  std::call_once(s.scan_once, [&] {
    fill_scan(s.scan, std::move(headers));
    s.scan_ready.store(true, std::memory_order_release);
  });
}

const HeaderScan* built_header_scan(const CosDocument& document) {
  const DocumentShared& s = *document.shared;
  return s.scan_ready.load(std::memory_order_acquire) ? &s.scan : nullptr;
}

std::uint64_t parse_stop_for(const CosDocument& document, std::uint64_t offset) {
  constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
  const HeaderScan* scan = built_header_scan(document);
  if (scan == nullptr || scan->headers.empty()) return unbounded;
  // The object's own header starts where white space and comments end.
  CosLexer lexer(document.bytes(), offset);
  skip_whitespace_and_comments(lexer);
  auto it = std::upper_bound(
      scan->headers.begin(), scan->headers.end(), lexer.pos,
      [](std::uint64_t pos, const ObjectHeader& h) { return pos < h.offset; });
  return it == scan->headers.end() ? unbounded : it->offset;
}

}  // namespace detail
}  // namespace varnosta::pdf
