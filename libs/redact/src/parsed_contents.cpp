/*
 * Keeps parsed content streams in memory so that asking again for the same bytes returns the
 * earlier result. Entries are found by a keyed digest together with the length, part ends and
 * operation limit, and the oldest are dropped when the estimated sizes would exceed the room
 * given. One mutex guards the map, the order queue and the running total, which must change
 * together; parsing runs outside it.
 */
#include "redact/parsed_contents.hpp"

#include "base/siphash.hpp"

#include <utility>

namespace varnosta::redact {

namespace {

// What parsed operations take in memory, near enough to bound a set of
// them: the operations and their operands, what each allocation costs the
// allocator beside, and twice the bytes they were read from (which bound
// what their strings, names and inline images hold).
constexpr std::uint64_t allocation_cost = 32;

// Declared ahead because arrays and dictionaries nest, so the two size functions call each other.
std::uint64_t operand_size(const pdf::CosObject& operand);

std::uint64_t dictionary_size(const pdf::CosDictionary& dict) {
  std::uint64_t size = 2 * allocation_cost + dict.size() * (sizeof(pdf::DictEntry) + allocation_cost);
  for (const pdf::DictEntry& e : dict.entries()) size += operand_size(e.value);
  return size;
}

std::uint64_t operand_size(const pdf::CosObject& operand) {
  std::uint64_t size = 0;
  if (const pdf::CosArray* array = operand.as_array()) {
    size += allocation_cost + array->capacity() * sizeof(pdf::CosObject);
    for (const pdf::CosObject& e : *array) size += operand_size(e);
  } else if (const pdf::CosDictionary* dict = operand.as_dictionary()) {
    size += dictionary_size(*dict);
  } else if (operand.as_string() != nullptr || operand.as_name() != nullptr) {
    size += allocation_cost;
  }
  return size;
}

std::uint64_t parsed_size(const content::ParsedContent& parsed, std::uint64_t bytes) {
  std::uint64_t size = 2 * bytes + sizeof(content::ParsedContent) +
                       parsed.operations.capacity() * sizeof(content::ContentOperation) + allocation_cost;
  for (const content::ContentOperation& op : parsed.operations) {
    size += allocation_cost + op.operands.capacity() * sizeof(pdf::CosObject);
    for (const pdf::CosObject& operand : op.operands) size += operand_size(operand);
    if (op.inline_image) size += dictionary_size(op.inline_image->entries);
  }
  return size;
}

}  // namespace

ParsedContents::ParsedContents(std::uint64_t room) : room_(room) {
  const base::SipKey key = base::random_sip_key();
  k0_ = key.k0;
  k1_ = key.k1;
}

std::shared_ptr<const content::ParsedContent> ParsedContents::parse(std::span<const std::uint8_t> bytes,
                                                                    const std::vector<std::uint64_t>& part_ends,
                                                                    std::uint64_t max_operations) {
  const base::SipHash128 digest = base::siphash13_128(base::SipKey{k0_, k1_}, bytes);
  // Part ends and the operation limit belong to the key, since the same bytes parsed with others
  // may give another result.
  Key key{bytes.size(), max_operations, digest.lo, digest.hi, part_ends};
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = parsed_.find(key); found != parsed_.end()) return found->second.parsed;
  }
  // Two threads may parse the same bytes at once. The later one finds the key taken below and
  // returns its own result without storing it.
  auto parsed =
      std::make_shared<const content::ParsedContent>(content::parse_content(bytes, part_ends, max_operations));
  const std::uint64_t size = parsed_size(*parsed, bytes.size());
  const std::lock_guard lock(mutex_);
  if (size > room_ || parsed_.contains(key)) return parsed;
  // held_ never exceeds room_, so the subtraction cannot wrap. With room 100, 90 held and a new
  // size of 30, dropping an oldest entry of 25 leaves 65 held, and 30 then fits.
  while (size > room_ - held_) {
    const auto first = parsed_.find(order_.front());
    held_ -= first->second.size;
    // Callers that still hold the result keep it alive through their shared_ptr.
    parsed_.erase(first);
    order_.pop_front();
  }
  held_ += size;
  // The queue takes a copy first, because the key is moved into the map next.
  order_.push_back(key);
  parsed_.emplace(std::move(key), Kept{parsed, size});
  return parsed;
}

std::uint64_t ParsedContents::held() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace varnosta::redact
