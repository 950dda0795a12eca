#include "redact/parsed_contents.hpp"

#include "base/siphash.hpp"

#include <utility>

namespace varnosta::redact {

namespace {

// What parsed operations take in memory, near enough to bound a set of
// them: each operation and operand, and the bytes they were read from
// (which bound what their strings and inline images hold).
std::uint64_t parsed_size(const content::ParsedContent& parsed, std::uint64_t bytes) {
  std::uint64_t size = bytes + sizeof(content::ParsedContent);
  for (const content::ContentOperation& op : parsed.operations) {
    size += sizeof(content::ContentOperation) + op.operands.size() * sizeof(pdf::CosObject);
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
  Key key{bytes.size(), max_operations, digest.lo, digest.hi, part_ends};
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = parsed_.find(key); found != parsed_.end()) return found->second;
  }
  auto parsed =
      std::make_shared<const content::ParsedContent>(content::parse_content(bytes, part_ends, max_operations));
  const std::uint64_t size = parsed_size(*parsed, bytes.size());
  const std::lock_guard lock(mutex_);
  if (size <= room_ - held_) {
    if (parsed_.emplace(std::move(key), parsed).second) held_ += size;
  }
  return parsed;
}

std::uint64_t ParsedContents::held() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace varnosta::redact
