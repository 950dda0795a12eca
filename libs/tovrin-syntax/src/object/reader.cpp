#include "tovrin-syntax/syntax_reader.hpp"

#include "process_key.hpp"
#include "tovrin-syntax/buffer_index.hpp"
#include "tovrin-syntax/syntax_context.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace tovrin::syntax {

const base::SipKey& process_sip_key() {
  static const base::SipKey key = base::random_sip_key();
  return key;
}

std::size_t ObjectIdHash::operator()(ObjectId id) const {
  const std::uint64_t packed = (std::uint64_t{static_cast<std::uint32_t>(id.number)} << 32) |
                               static_cast<std::uint32_t>(id.generation);
  return hash_u64(packed);
}

void syntax_skip_comments(SyntaxReader& reader) {
  if (!reader.peek_is('%')) return;
  const ByteView d = reader.data;
  std::size_t i = reader.position;
  while (i < d.size() && d[i] != '\r' && d[i] != '\n') ++i;
  if (i >= d.size()) reader.hit_end = true;
  reader.position = i;
}

void syntax_skip_whitespace_and_comments(SyntaxReader& reader) {
  if (reader.skips != nullptr && reader.skips->covers(reader.data)) {
    reader.position = reader.skips->skip(reader.position, reader.data.size());
    if (reader.position >= reader.data.size()) reader.hit_end = true;
    return;
  }
  for (;;) {
    syntax_skip_whitespace(reader);
    if (!reader.peek_is('%')) return;
    syntax_skip_comments(reader);
  }
}

namespace {

bool is_line_end(std::uint8_t b) { return b == '\r' || b == '\n'; }

// The entry of `intervals` (start to end) holding `pos`, or the end.
std::map<std::size_t, std::size_t>::iterator holding(std::map<std::size_t, std::size_t>& intervals,
                                                     std::size_t pos) {
  auto it = intervals.upper_bound(pos);
  if (it == intervals.begin()) return intervals.end();
  --it;
  return pos < it->second ? it : intervals.end();
}

}  // namespace

// Stretches and comments shorter than this are read again when met: reading
// them costs little more than looking them up.
constexpr std::size_t remembered_run = 64;

// The skip goes as the plain one does; every line end it passes is looked
// up. A skip from a line end ends where any skip through that line end
// ended (a line end is passed as white space, whatever came before it), so
// the stretch from the first line end passed to the end is kept. Stretches
// never overlap: a skip that meets one stops there.
std::size_t SkipMemo::skip(std::size_t pos) {
  const std::size_t size = data_.size();
  std::optional<std::size_t> first_line_end;
  while (pos < size) {
    const std::uint8_t b = data_[pos];
    if (is_line_end(b)) {
      if (auto known = stretches_.empty() ? stretches_.end() : holding(stretches_, pos);
          known != stretches_.end()) {
        const std::size_t end = known->second;
        if (first_line_end) {
          stretches_.erase(known);
          stretches_.emplace(*first_line_end, end);
        }
        return end;
      }
      if (!first_line_end) first_line_end = pos;
      ++pos;
    } else if (is_whitespace(b)) {
      ++pos;
    } else if (b == '%') {
      pos = comment_end(pos);
    } else {
      break;
    }
  }
  if (first_line_end && pos - *first_line_end >= remembered_run)
    stretches_.emplace(*first_line_end, pos);
  return pos;
}

std::size_t SkipMemo::skip(std::size_t pos, std::size_t size) {
  if (pos >= size) return pos;
  return std::min(skip(pos), size);
}

std::size_t SkipMemo::comment_end(std::size_t pos) {
  if (comments_.empty()) {
    std::size_t i = pos;
    while (i < data_.size() && i - pos < remembered_run && !is_line_end(data_[i])) ++i;
    if (i == data_.size() || is_line_end(data_[i])) return i;
  }
  if (auto known = holding(comments_, pos); known != comments_.end()) return known->second;
  const auto next = comments_.upper_bound(pos);
  const std::size_t stop = next == comments_.end() ? data_.size() : next->first;
  std::size_t i = pos;
  while (i < stop && !is_line_end(data_[i])) ++i;
  if (i == stop && next != comments_.end()) {
    // The run reaches a known one: they are one run.
    const std::size_t end = next->second;
    comments_.erase(next);
    comments_.emplace(pos, end);
    return end;
  }
  if (i - pos >= remembered_run) comments_.emplace(pos, i);
  return i;
}

namespace {

constexpr std::size_t paren_block = 64;

// One byte of a string's body: the depth after it and whether the next byte
// is escaped.
void paren_step(std::uint8_t b, std::int64_t& depth, bool& escaped) {
  if (escaped) {
    escaped = false;
  } else if (b == '\\') {
    escaped = true;
  } else if (b == '(') {
    ++depth;
  } else if (b == ')') {
    --depth;
  }
}

}  // namespace

// Depths are counted before each byte: index t holds the depth after the
// bytes before t, for t from 0 to the size.
void SkipMemo::summarise_parentheses() {
  summarised_ = true;
  const std::size_t n = data_.size();
  const std::size_t blocks = n / paren_block + 1;
  block_depth_.resize(blocks);
  block_escaped_.resize(blocks);
  leaves_ = 1;
  while (leaves_ < blocks) leaves_ *= 2;
  constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
  lowest_.assign(2 * leaves_, none);
  std::int64_t depth = 0;
  bool escaped = false;
  for (std::size_t t = 0;; ++t) {
    const std::size_t k = t / paren_block;
    if (t % paren_block == 0) {
      block_depth_[k] = depth;
      block_escaped_[k] = escaped ? 1 : 0;
    }
    lowest_[leaves_ + k] = std::min(lowest_[leaves_ + k], depth);
    if (t == n) break;
    paren_step(data_[t], depth, escaped);
  }
  for (std::size_t i = leaves_ - 1; i >= 1; --i)
    lowest_[i] = std::min(lowest_[2 * i], lowest_[2 * i + 1]);
}

std::optional<std::size_t> SkipMemo::first_block_reaching(std::size_t first,
                                                          std::int64_t depth) const {
  // Down from the root, leftmost first, into subtrees that reach the depth
  // and end at or after `first`.
  struct Walk {
    const std::vector<std::int64_t>& lowest;
    std::size_t first;
    std::int64_t depth;
    std::optional<std::size_t> from(std::size_t node, std::size_t lo, std::size_t hi) const {
      if (hi <= first || lowest[node] > depth) return std::nullopt;
      if (hi - lo == 1) return lo;
      const std::size_t mid = lo + (hi - lo) / 2;
      if (auto left = from(2 * node, lo, mid)) return left;
      return from(2 * node + 1, mid, hi);
    }
  };
  return Walk{lowest_, first, depth}.from(1, 0, leaves_);
}

// The string opened at `pos` closes at the first index after `pos` + 1 where
// the depth falls below its depth there (each byte moves it by at most one).
std::optional<std::size_t> SkipMemo::literal_string_end(std::size_t pos, std::size_t size) {
  if (!summarised_) summarise_parentheses();
  const std::size_t n = data_.size();
  const std::size_t start = pos + 1;
  std::size_t k = start / paren_block;
  std::int64_t depth = block_depth_[k];
  bool escaped = block_escaped_[k] != 0;
  for (std::size_t t = k * paren_block; t < start; ++t) paren_step(data_[t], depth, escaped);
  const std::int64_t closed = depth - 1;
  // The rest of this block, then the first block that reaches the depth.
  std::size_t t = start;
  std::size_t block_end = std::min(n, (k + 1) * paren_block - 1);
  for (;;) {
    while (t < block_end) {
      paren_step(data_[t], depth, escaped);
      ++t;
      if (depth == closed) return t <= size ? std::optional<std::size_t>(t) : std::nullopt;
    }
    auto next = first_block_reaching(k + 1, closed);
    if (!next) return std::nullopt;
    k = *next;
    t = k * paren_block;
    if (t > size) return std::nullopt;
    depth = block_depth_[k];
    escaped = block_escaped_[k] != 0;
    if (depth == closed) return t;
    block_end = std::min(n, (k + 1) * paren_block - 1);
  }
}

// Runs of white space can be long (content padded to hundreds of
// megabytes): a run of one white-space byte is passed eight bytes at a time.
void syntax_skip_whitespace(SyntaxReader& reader) {
  const std::uint8_t* const bytes = reader.data.data();
  const std::size_t size = reader.data.size();
  std::size_t i = reader.position;
  while (i < size && is_whitespace(bytes[i])) {
    const std::uint8_t b = bytes[i];
    const std::uint64_t run = 0x0101010101010101ULL * b;
    for (std::uint64_t word = 0; i + 8 <= size; i += 8) {
      std::memcpy(&word, bytes + i, 8);
      if (word != run) break;
    }
    while (i < size && bytes[i] == b) ++i;
  }
  if (i >= size) reader.hit_end = true;
  reader.position = i;
}

// --- SyntaxContext ----------------------------------------------------------

SyntaxContext::SyntaxContext(std::shared_ptr<SyntaxXRef> document) {
  if (!document) return;
  auto state = std::make_shared<State>();
  state->document = std::move(document);
  state_ = std::move(state);
}

const std::shared_ptr<SyntaxXRef>& SyntaxContext::document_handle() const {
  static const std::shared_ptr<SyntaxXRef> none;
  return state_ ? state_->document : none;
}

bool SyntaxContext::has_visited(ObjectId id) const {
  if (!state_) return false;
  return std::find(state_->visited.begin(), state_->visited.end(), id) != state_->visited.end();
}

const BufferIndex* SyntaxContext::buffer_index() const { return buffer_index_handle().get(); }

const std::shared_ptr<const BufferIndex>& SyntaxContext::buffer_index_handle() const {
  return state_ ? state_->index : index_;
}

SyntaxContext::State& SyntaxContext::writable() {
  auto copy = std::make_shared<State>(*state_);
  State& ref = *copy;
  state_ = std::move(copy);
  return ref;
}

void SyntaxContext::set_in_content_stream(bool on) {
  if (!state_) {
    in_content_stream_ = on;
  } else if (state_->in_content_stream != on) {
    writable().in_content_stream = on;
  }
}

void SyntaxContext::set_no_decryption(bool on) {
  if (!state_) {
    no_decryption_ = on;
  } else if (state_->no_decryption != on) {
    writable().no_decryption = on;
  }
}

void SyntaxContext::set_current_object(ObjectId id) {
  if (state_ && state_->current_object != id) writable().current_object = id;
}

void SyntaxContext::push_visited(ObjectId id) {
  if (state_) writable().visited.push_back(id);
}

void SyntaxContext::set_buffer_index(std::shared_ptr<const BufferIndex> index) {
  if (!state_) {
    index_ = std::move(index);
  } else if (state_->index != index) {
    writable().index = std::move(index);
  }
}

// --- BufferIndex ------------------------------------------------------------

namespace {

void find_all(ByteView buffer, std::string_view word, const std::function<void(std::size_t)>& each) {
  std::size_t at = 0;
  while (auto pos = find_word(buffer, at, word)) {
    each(*pos);
    at = *pos + 1;
  }
}

// The start of "N G obj" whose "obj" is at `obj`, if the bytes before it
// have that shape: digits, white space, a number-shaped token, optional
// white space.
std::optional<std::size_t> header_start(ByteView b, std::size_t obj) {
  std::size_t i = obj;
  while (i > 0 && is_whitespace(b[i - 1])) --i;
  const std::size_t gen_end = i;
  while (i > 0 && (is_digit(b[i - 1]) || b[i - 1] == '.' || b[i - 1] == '-' || b[i - 1] == '+')) --i;
  if (i == gen_end) return std::nullopt;
  const std::size_t gen_start = i;
  while (i > 0 && is_whitespace(b[i - 1])) --i;
  if (i == gen_start) return std::nullopt;
  const std::size_t num_end = i;
  while (i > 0 && is_digit(b[i - 1])) --i;
  if (i == num_end) return std::nullopt;
  if (i > 0 && is_regular(b[i - 1])) return std::nullopt;
  return i;
}

}  // namespace

BufferIndex::BufferIndex(ByteView buffer) : buffer_(buffer) {
  find_all(buffer, "endstream", [&](std::size_t pos) {
    if (pos + 9 >= buffer.size() || !is_regular(buffer[pos + 9])) endstreams_.push_back(pos);
  });
  find_all(buffer, "obj", [&](std::size_t pos) {
    if (auto start = header_start(buffer, pos)) headers_.push_back(*start);
  });
  std::sort(headers_.begin(), headers_.end());
  headers_.erase(std::unique(headers_.begin(), headers_.end()), headers_.end());
}

bool BufferIndex::covers(ByteView view) const {
  const auto lo = reinterpret_cast<std::uintptr_t>(buffer_.data());
  const auto hi = lo + buffer_.size();
  const auto v = reinterpret_cast<std::uintptr_t>(view.data());
  return view.data() != nullptr && v >= lo && v + view.size() <= hi;
}

std::size_t BufferIndex::offset_of(ByteView view) const {
  return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(view.data()) -
                                  reinterpret_cast<std::uintptr_t>(buffer_.data()));
}

std::optional<std::size_t> BufferIndex::find_endstream(ByteView view, std::size_t offset) const {
  const std::size_t base = offset_of(view);
  const std::uint64_t from = base + offset;
  auto it = std::lower_bound(endstreams_.begin(), endstreams_.end(), from);
  if (it == endstreams_.end() || *it + 9 > base + view.size()) return std::nullopt;
  return static_cast<std::size_t>(*it - base);
}

std::size_t BufferIndex::next_header_after(std::size_t offset) const {
  auto it = std::upper_bound(headers_.begin(), headers_.end(), std::uint64_t{offset});
  return it == headers_.end() ? buffer_.size() : static_cast<std::size_t>(*it);
}

}  // namespace tovrin::syntax
