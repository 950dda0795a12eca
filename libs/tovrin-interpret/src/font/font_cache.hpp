#pragma once

#include "tovrin-interpret/fonts.hpp"

#include "base/siphash.hpp"

#include <map>
#include <unordered_map>

namespace tovrin::interpret {

// The fonts one document's contexts have loaded, and the programs the font
// resolver answered, each opened once. One thread.
struct FontCacheKeyHasher {
  base::SipKey key = base::random_sip_key();
  std::size_t operator()(const FontCacheKey& k) const;
};

struct InterpFontCache {
  struct Entry {
    bool loaded = false;  // false: the dictionary failed to load
    FontHandle font;
  };
  std::unordered_map<FontCacheKey, Entry, FontCacheKeyHasher> fonts;
  // By the answer's bytes and face index; the answer is kept so its bytes
  // stay where they are.
  std::map<std::pair<const void*, std::uint32_t>, std::pair<FontProgram, FontBlob>> programs;
};

namespace detail {

// A program the font resolver answered, opened as bare CFF or else as an
// sfnt at `face_index`; once per context cache when there is one.
FontBlob open_resolved_program(const InterpContext* context, const FontProgram& answer,
                               std::uint32_t face_index = 0);

}  // namespace detail
}  // namespace tovrin::interpret
