/*
 * Gives a document its value semantics and the state that its copies, forks and walks work on. A
 * CosDocument owns one DocumentState; copying it copies that state, but members held by shared
 * pointer, among them the source bytes, the cross-reference data and the caches, stay common to
 * both. A fork is such a copy with new caches of its own, and an ObjectIterator owns one while it
 * hands out numbers. What follows from the source bytes alone sits in DocumentShared, where
 * once-flags let concurrent callers build the header scan and the endstream list a single time.
 */
#include "pdf/document.hpp"
#include "pdf/derived_data.hpp"

#include "document/document_state.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace varnosta::pdf {

namespace detail {

// The accessors and loaders dereference these pointers without a check, so each starts with an
// empty object. The security handler and the write handler are left out and stay null until set.
DocumentState::DocumentState()
    : source(std::make_shared<const ByteBuffer>()),
      shared(std::make_shared<DocumentShared>()),
      identity(std::make_shared<const DocumentIdentity>()),
      xref(std::make_shared<const XrefData>(empty_xref_map())),
      xref_links(std::make_shared<const std::vector<ChainLink>>()),
      disputed(std::make_shared<const std::vector<std::pair<std::uint64_t, std::uint32_t>>>()),
      header_index(std::make_shared<const HeaderIndex>()),
      notices(std::make_shared<const std::vector<std::string>>()),
      object_cache(std::make_shared<ObjectCache>()),
      object_stream_cache(std::make_shared<ObjectStreamCache>()),
      exempt_objects(std::make_shared<const std::set<std::uint32_t>>()) {}

}  // namespace detail

using detail::state;

CosDocument::CosDocument() : state_(std::make_unique<detail::DocumentState>()) {}
// The copy shares the object cache with `other`. That works because load_object asks the object
// table first and caches no answer that depended on the table.
CosDocument::CosDocument(const CosDocument& other)
    : state_(std::make_unique<detail::DocumentState>(*other.state_)) {}
// The moved-from document is left empty rather than without a state, so that
// every accessor stays valid on it.
CosDocument::CosDocument(CosDocument&& other) noexcept
    : state_(std::exchange(other.state_, std::make_unique<detail::DocumentState>())) {}
CosDocument& CosDocument::operator=(const CosDocument& other) {
  // Assigns into the existing state instead of replacing it, so the state's address, which
  // document_key uses, does not change.
  if (this != &other) *state_ = *other.state_;
  return *this;
}
CosDocument& CosDocument::operator=(CosDocument&& other) noexcept {
  // The old state goes to `other` and lives on there, so both documents still have one.
  if (this != &other) state_.swap(other.state_);
  return *this;
}
CosDocument::~CosDocument() = default;

const SharedBuffer& CosDocument::source() const { return state_->source; }
std::span<const std::uint8_t> CosDocument::bytes() const { return state_->bytes(); }
XrefSource CosDocument::xref_source() const {
  return XrefSource{state_->source, state_->header_offset, state_->decode_limit};
}
std::uint64_t CosDocument::header_offset() const { return state_->header_offset; }
const std::string& CosDocument::version() const { return state_->version; }
const XrefData& CosDocument::xref() const { return *state_->xref; }
const std::vector<ChainLink>& CosDocument::xref_links() const { return *state_->xref_links; }
const std::vector<std::pair<std::uint64_t, std::uint32_t>>& CosDocument::disputed() const {
  return *state_->disputed;
}
bool CosDocument::rebuilt_for_missing_prev() const { return state_->rebuilt_for_missing_prev; }

const CosDictionary& CosDocument::trailer() const { return state_->trailer; }
void CosDocument::set_trailer_entry(std::string key, CosObject value) {
  dict_set(state_->trailer, std::move(key), std::move(value));
}
void CosDocument::remove_trailer_entry(std::string_view key) { dict_remove(state_->trailer, key); }

const std::vector<std::string>& CosDocument::notices() const { return *state_->notices; }

std::uint64_t CosDocument::decode_limit() const { return state_->decode_limit; }
void CosDocument::set_decode_limit_for_testing(std::uint64_t limit) {
  // The cap equals the default in DocumentState, so a test can only lower the limit: 2147483648
  // becomes 1073741824. With 0, decode_object_stream refuses each stream it is asked to decode.
  state_->decode_limit = std::min<std::uint64_t>(limit, 1073741824);
}

const ObjectTable& CosDocument::objects() const { return state_->objects; }

const std::shared_ptr<const SecurityHandler>& CosDocument::security() const {
  return state_->security;
}
std::optional<std::uint32_t> CosDocument::encrypt_object() const { return state_->encrypt_object; }
const std::set<std::uint32_t>& CosDocument::exempt_objects() const {
  return *state_->exempt_objects;
}
std::uint8_t CosDocument::write_handler_selector() const { return state_->write_handler_selector; }
const std::shared_ptr<const SecurityHandler>& CosDocument::write_handler() const {
  return state_->write_handler;
}
std::optional<std::uint32_t> CosDocument::write_encrypt_object() const {
  return state_->write_encrypt_object;
}

bool CosDocument::full_rewrite_required() const { return state_->full_rewrite_required; }
bool CosDocument::new_file_id_required() const { return state_->new_file_id_required; }
void CosDocument::require_full_rewrite() { state_->full_rewrite_required = true; }
// A new file ID implies a full rewrite, so both flags are set here; require_full_rewrite leaves
// the ID flag as it is.
void CosDocument::require_new_file_id() {
  state_->full_rewrite_required = true;
  state_->new_file_id_required = true;
}

ForkedDocument fork_document_state(const CosDocument& document) {
  ForkedDocument fork = detail::DocumentAccess::make_fork(document);
  detail::DocumentState& copy = state(fork.document());
  // The fork fills a cache of its own, within the walk limits, and reads
  // what its document had loaded already from that document's caches.
  copy.earlier_object_caches.push_back(std::move(copy.object_cache));
  // The list runs from oldest to nearest and load_object searches it backwards, so the front is
  // the one to drop. A fork of a fork, five levels deep, would hold 5 caches and gives up that of
  // the first document.
  if (copy.earlier_object_caches.size() > detail::earlier_object_cache_limit) {
    copy.earlier_object_caches.erase(copy.earlier_object_caches.begin());
  }
  // The move above left this pointer null, and load_object dereferences it, so it must be refilled
  // before the fork is read.
  copy.object_cache = std::make_shared<ObjectCache>();
  // trim_fork and ObjectIterator::next drop streams from this cache; sharing it would empty the
  // original document's cache during a walk.
  copy.object_stream_cache = std::make_shared<ObjectStreamCache>();
  return fork;
}

ObjectIterator::ObjectIterator(ForkedDocument fork, std::vector<std::uint32_t> numbers)
    : fork_(std::move(fork)) {
  fork_.walk_.numbers = std::move(numbers);
}

// Only hands out a number; the caller then reads the object through the fork. hold_for_walk relies
// on `position` being one past the number handed out last.
std::optional<std::uint32_t> ObjectIterator::next() {
  detail::ForkWalk& walk = fork_.walk_;
  // The streams whose last member was handed out before are let go.
  auto held = walk.held.begin();
  // Stopping at the first stream still needed relies on `held` being ordered by last position. A
  // stream whose last member is at index 5 is kept while `position` is 5 and let go on the next
  // call, at 6, after the caller could read that member. At the end of the list all are let go.
  while (held != walk.held.end() &&
         (walk.position >= walk.numbers.size() || held->last_position < walk.position)) {
    state(fork_.document()).object_stream_cache->let_go(held->stream);
    // Frees room in the allowance against which hold_for_walk measures the next stream.
    walk.held_bytes -= held->bytes;
    held = walk.held.erase(held);
  }
  if (walk.position >= walk.numbers.size()) return std::nullopt;
  return walk.numbers[walk.position++];
}

ObjectIterator iter_all_objects(const CosDocument& document) {
  return ObjectIterator(fork_document_state(document), list_object_numbers(document));
}

// The numbers are walked in the order given, and a number listed twice is handed out twice.
ObjectIterator iter_objects_of_list(const CosDocument& document,
                                    std::vector<std::uint32_t> numbers) {
  return ObjectIterator(fork_document_state(document), std::move(numbers));
}

void add_document_notice(CosDocument& document, std::string text) {
  detail::DocumentState& s = state(document);
  // The list may be shared with copies of the document, so the text is added to a new list and the
  // copies keep theirs. A reference obtained earlier from notices() still means the old list and
  // may not outlive this call.
  auto list = std::make_shared<std::vector<std::string>>(*s.notices);
  list->push_back(std::move(text));
  s.notices = std::move(list);
}

namespace detail {
std::shared_ptr<void> derived_data_item(const CosDocument& document, std::type_index type,
                                        std::shared_ptr<void> (*make)()) {
  return state(document).derived.item(type, make);
}
}  // namespace detail

UnreadableObjects unreadable_objects_snapshot(const CosDocument& document) {
  const detail::DocumentState& s = state(document);
  // Loads through any fork or copy add to this record, so it is copied out under the lock.
  std::lock_guard lock(s.shared->unreadable_mutex);
  return s.shared->unreadable;
}

namespace detail {

const EndstreamOffsets& document_endstreams(const CosDocument& document) {
  DocumentShared& s = *state(document).shared;
  std::call_once(s.endstream_lookup_once, [&] {
    // The shared state belongs to these bytes, which outlive it.
    s.endstreams.find = [&s, bytes = document.bytes()]() -> const std::vector<std::uint64_t>& {
      // A second flag, because this runs later than the installation of `find`: the file is
      // searched for endstream offsets only when a parse first calls it.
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
  // Stability keeps equal numbers in file order. Headers numbered 7, 3, 7 give the indices 1, 0,
  // 2, and search_file_for_object, going backwards through the 7s, tries the later copy first.
  std::stable_sort(scan.by_number.begin(), scan.by_number.end(),
                   [&](std::uint32_t a, std::uint32_t b) {
                     return scan.headers[a].number < scan.headers[b].number;
                   });
}

}  // namespace

const HeaderScan& document_header_scan(const CosDocument& document) {
  DocumentShared& s = *state(document).shared;
  std::call_once(s.scan_once, [&] {
    fill_scan(s.scan, scan_object_headers(document.bytes()));
    // Must come after fill_scan: the release store pairs with the acquire load in
    // built_header_scan, so whoever sees true also sees the finished vectors.
    s.scan_ready.store(true, std::memory_order_release);
  });
  return s.scan;
}

void install_header_scan(const CosDocument& document, std::vector<ObjectHeader> headers) {
  DocumentShared& s = *state(document).shared;
  // Uses the same flag as document_header_scan, so whichever comes first supplies the scan.
  std::call_once(s.scan_once, [&] {
    fill_scan(s.scan, std::move(headers));
    s.scan_ready.store(true, std::memory_order_release);
  });
}

// Never starts a scan or waits for one, which lets parse_stop_for ask before each parse at no
// great cost.
const HeaderScan* built_header_scan(const CosDocument& document) {
  const DocumentShared& s = *state(document).shared;
  return s.scan_ready.load(std::memory_order_acquire) ? &s.scan : nullptr;
}

std::uint64_t parse_stop_for(const CosDocument& document, std::uint64_t offset) {
  constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();
  const HeaderScan* scan = built_header_scan(document);
  // Without a scan the parse has no bound. parse_at tells this from "no header follows" by asking
  // built_header_scan again.
  if (scan == nullptr || scan->headers.empty()) return unbounded;
  // The object's own header starts where white space and comments end.
  CosLexer lexer(document.bytes(), offset);
  skip_whitespace_and_comments(lexer);
  // Finds the first header strictly after the object's own. With headers at 100 and 250 and an
  // offset of 97 followed by three spaces, the lexer stands at 100 and the stop is 250; searching
  // from 97 would give 100, the object's own start.
  auto it = std::upper_bound(
      scan->headers.begin(), scan->headers.end(), lexer.pos,
      [](std::uint64_t pos, const ObjectHeader& h) { return pos < h.offset; });
  return it == scan->headers.end() ? unbounded : it->offset;
}

}  // namespace detail
}  // namespace varnosta::pdf
