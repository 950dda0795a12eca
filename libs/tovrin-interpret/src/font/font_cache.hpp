#pragma once

#include "tovrin-interpret/fonts.hpp"

#include "base/siphash.hpp"
#include "tovrin-syntax/syntax_context.hpp"

#include <map>
#include <memory>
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
  // The loaded fonts by the object a resource entry refers to, in the
  // document that resolved it (and in its cross-reference as it stood,
  // before or after its one repair), so that selecting a font again does
  // not read and hash its dictionary again.
  std::unordered_map<syntax::ObjectId, FontHandle, syntax::ObjectIdHash> by_reference;
  std::weak_ptr<syntax::SyntaxXRef> by_reference_document;
  bool by_reference_rebuilt = false;
};

namespace detail {

// A program the font resolver answered, opened as bare CFF or else as an
// sfnt at `face_index`; once per context cache when there is one.
FontBlob open_resolved_program(const InterpContext* context, const FontProgram& answer,
                               std::uint32_t face_index = 0);

}  // namespace detail
}  // namespace tovrin::interpret
