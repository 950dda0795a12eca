#pragma once

#include "tovrin-syntax/filters.hpp"
#include "tovrin-syntax/syntax_object.hpp"

#include <cstdint>
#include <optional>
#include <utility>

// A stream's decoded bytes charged to the thread's decoded-stream budget
// for as long as they are held.
namespace tovrin::interpret {

class DecodedStreamData {
 public:
  DecodedStreamData(syntax::SyntaxStreamBytes bytes, std::uint64_t charged)
      : bytes_(std::move(bytes)), charged_(charged) {}
  ~DecodedStreamData();
  DecodedStreamData(DecodedStreamData&& other) noexcept
      : bytes_(std::move(other.bytes_)), charged_(std::exchange(other.charged_, 0)) {}
  DecodedStreamData& operator=(DecodedStreamData&& other) noexcept;
  DecodedStreamData(const DecodedStreamData&) = delete;
  DecodedStreamData& operator=(const DecodedStreamData&) = delete;

  syntax::ByteView bytes() const { return bytes_.view(); }
  // What was charged; given back when the holder goes.
  std::uint64_t charged() const { return charged_; }

 private:
  syntax::SyntaxStreamBytes bytes_;
  std::uint64_t charged_ = 0;
};

// The bytes through the stream's filters: borrowed from the file (nothing
// charged) when no filter applies; otherwise at most the remaining budget
// is produced and charged, and an exhausted budget refuses at once
// (raising the limit flag). None when decoding fails.
std::optional<DecodedStreamData> stream_data_decoded(const syntax::SyntaxStream& stream);

}  // namespace tovrin::interpret
