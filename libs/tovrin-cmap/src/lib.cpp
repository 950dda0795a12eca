/*
 * Looks up character codes in a parsed CMap and supplies the pieces the parser needs to build one.
 * A parse ends in `finish_cmap`, which sorts the range lists; both lookups then rely on that order
 * because they binary-search through `floor_entry`. `cmap_lookup` turns a code into a CID and
 * falls back on `cmap_lookup_unicode`, then on the parent CMap. `resolve_parent` and the text
 * parser call each other for nested parents, with a depth count that ends the recursion.
 */
#include "tovrin-cmap/cmap.hpp"

#include "cmap_internal.hpp"

#include <algorithm>
#include <array>

namespace tovrin::cmap {

namespace {

// Must stay in ascending byte order, since `predefined_cmap_id` binary-searches it. An entry's
// position is also its index, so "H" is 34 and "V" is 64.
constexpr std::array<std::string_view, predefined_cmap_count> names = {
    "83pv-RKSJ-H",     "90ms-RKSJ-H",      "90ms-RKSJ-V",      "90msp-RKSJ-H",      "90msp-RKSJ-V",
    "90pv-RKSJ-H",     "Add-RKSJ-H",       "Add-RKSJ-V",       "Adobe-CNS1-UCS2",   "Adobe-GB1-UCS2",
    "Adobe-Japan1-UCS2", "Adobe-Korea1-UCS2", "B5pc-H",        "B5pc-V",            "CNS-EUC-H",
    "CNS-EUC-V",       "ETen-B5-H",        "ETen-B5-V",        "ETenms-B5-H",       "ETenms-B5-V",
    "EUC-H",           "EUC-V",            "Ext-RKSJ-H",       "Ext-RKSJ-V",        "GB-EUC-H",
    "GB-EUC-V",        "GBK-EUC-H",        "GBK-EUC-V",        "GBK2K-H",           "GBK2K-V",
    "GBKp-EUC-H",      "GBKp-EUC-V",       "GBpc-EUC-H",       "GBpc-EUC-V",        "H",
    "HKscs-B5-H",      "HKscs-B5-V",       "Identity-H",       "Identity-V",        "KSC-EUC-H",
    "KSC-EUC-V",       "KSCms-UHC-H",      "KSCms-UHC-HW-H",   "KSCms-UHC-HW-V",    "KSCms-UHC-V",
    "KSCpc-EUC-H",     "UniCNS-UCS2-H",    "UniCNS-UCS2-V",    "UniCNS-UTF16-H",    "UniCNS-UTF16-V",
    "UniGB-UCS2-H",    "UniGB-UCS2-V",     "UniGB-UTF16-H",    "UniGB-UTF16-V",     "UniJIS-UCS2-H",
    "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UCS2-V",   "UniJIS-UTF16-H",    "UniJIS-UTF16-V",
    "UniKS-UCS2-H",    "UniKS-UCS2-V",     "UniKS-UTF16-H",    "UniKS-UTF16-V",     "V",
};

// The entry with the greatest first not above `code`; among equal firsts
// the one read last.
template <class Range>
const Range* floor_entry(const std::vector<Range>& list, std::uint32_t code) {
  // Only one entry is ever examined. With <00>-<FF> and <10>-<1F> in the list, code 0x20 gets the
  // second entry, and the caller's check against `last` then fails although the first entry covers
  // the code.
  auto it = std::upper_bound(list.begin(), list.end(), code,
                             [](std::uint32_t c, const Range& r) { return c < r.first; });
  // Either the list is empty or every entry starts above `code`.
  if (it == list.begin()) return nullptr;
  return &*std::prev(it);
}

// UTF-16 to characters; none for an unpaired surrogate.
std::optional<std::u32string> decode_utf16(const std::vector<std::uint16_t>& units) {
  std::u32string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out.push_back(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u)));
      // The low surrogate is already used; read again, it would count as unpaired.
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      out.push_back(static_cast<char32_t>(u));
    }
  }
  return out;
}

}  // namespace

std::string_view predefined_cmap_name(std::uint8_t index) {
  return index < names.size() ? names[index] : std::string_view{};
}

// The match is exact and case-sensitive. An unknown name gets the index `other` and keeps its
// bytes, so that a resolver can still look it up.
CMapName predefined_cmap_id(std::string_view name) {
  const auto it = std::lower_bound(names.begin(), names.end(), name);
  if (it != names.end() && *it == name) return {static_cast<std::uint8_t>(it - names.begin()), {}};
  return {CMapName::other, Bytes(name.begin(), name.end())};
}

CMapName predefined_cmap_id(ByteView name) {
  return predefined_cmap_id(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
}

// Compares byte by byte, not as one number. In 0x2121-0x7E7E the code 0x2180 lies between the ends
// numerically, but its second byte 0x80 is above 0x7E, so it is outside.
bool CodespaceRange::contains(std::uint32_t code, std::uint8_t code_length) const {
  if (code_length != length) return false;
  for (std::uint8_t i = 0; i < length; ++i) {
    const unsigned shift = 8u * (length - 1u - i);
    const std::uint32_t c = (code >> shift) & 0xFF;
    if (c < ((low >> shift) & 0xFF) || c > ((high >> shift) & 0xFF)) return false;
  }
  return true;
}

namespace detail {

// Must run before any lookup. Stability matters: entries with equal firsts keep their reading
// order, which is how `floor_entry` lets the later one win.
void finish_cmap(CMap& cmap) {
  auto by_first = [](const auto& a, const auto& b) { return a.first < b.first; };
  for (auto& list : cmap.cid_ranges) std::stable_sort(list.begin(), list.end(), by_first);
  for (auto& list : cmap.notdef_ranges) std::stable_sort(list.begin(), list.end(), by_first);
  std::stable_sort(cmap.bf_ranges.begin(), cmap.bf_ranges.end(), by_first);
}

std::shared_ptr<const CMap> resolve_parent(const CMapName& name, const CMapResolver& resolver,
                                           std::uint32_t depth) {
  // The outermost CMap is at depth 0, so a chain holds at most 16 CMaps, and a CMap that names
  // itself cannot recurse forever.
  if (!resolver || depth > 15) return nullptr;
  // A shared parse serves only where the chain it holds fits the depth
  // left, so the answer is the one a fresh parse would give.
  if (depth + detail::predefined_chain_depth <= 15) {
    // With a chain depth of 3 the shared parse is used up to depth 12; from 13 on the parent is
    // parsed afresh, so the depth limit can cut its chain.
    if (auto shared = resolver->parsed(name, depth)) return shared;
  }
  const auto bytes = resolver->bytes(name);
  if (!bytes) return nullptr;
  auto parsed = parse_cmap(bytes->bytes, resolver, depth);
  if (!parsed) return nullptr;
  return std::make_shared<const CMap>(std::move(*parsed));
}

}  // namespace detail

// Tries CID ranges, then notdef ranges, then Unicode destinations read as CIDs, then the parent.
// The first source that covers the code decides.
CidLookup cmap_lookup(const CMap& cmap, std::uint32_t code, std::uint8_t length) {
  if (length == 0 || length > 4) return {};
  if (const CidRange* r = floor_entry(cmap.cid_ranges[length - 1], code); r && code <= r->last) {
    // Added in 64 bits so that an overflow shows: 2147483647 + 0x80000000 is exactly 0xFFFFFFFF
    // and passes, while an offset of 0x90000000 ends the lookup as not found, without trying the
    // later sources.
    const std::uint64_t cid = std::uint64_t{r->cid} + (code - r->first);
    if (cid > 0xFFFFFFFFu) return {};
    return {true, static_cast<std::uint32_t>(cid)};
  }
  if (const CidRange* r = floor_entry(cmap.notdef_ranges[length - 1], code); r && code <= r->last) {
    // No offset is added: the whole notdef range shares one CID.
    return {true, r->cid};
  }
  const CMap* with_codespace = &cmap;
  // A CMap without codespace ranges of its own borrows those of its nearest ancestor that has
  // some. The step count bounds the climb.
  for (int up = 0; with_codespace && with_codespace->codespace_ranges.empty() && up <= 16; ++up) {
    with_codespace = with_codespace->parent.get();
  }
  // The climb can also stop at its bound on a CMap that still has no ranges; that counts as having
  // none.
  if (with_codespace && with_codespace->codespace_ranges.empty()) with_codespace = nullptr;
  bool passes = false;
  if (with_codespace) {
    passes = std::any_of(with_codespace->codespace_ranges.begin(), with_codespace->codespace_ranges.end(),
                         [&](const CodespaceRange& r) { return r.contains(code, length); });
  } else if (const BfRange* r = floor_entry(cmap.bf_ranges, code); r && code <= r->last) {
    // With no codespace to check against, the range's own code length must match; 0 matches any
    // length.
    passes = r->code_length == 0 || r->code_length == length;
  }
  if (passes) {
    // Parents are left out here because the recursion below visits them with their CID ranges
    // first. Only a single character can serve as a CID; a longer text is passed over.
    const UnicodeMapping m = cmap_lookup_unicode(cmap, code, false);
    if (const char32_t* c = std::get_if<char32_t>(&m)) return {true, static_cast<std::uint32_t>(*c)};
  }
  if (cmap.parent) return cmap_lookup(*cmap.parent, code, length);
  return {};
}

// The nearest CMap with a covering range decides. If that range's destination turns out unusable,
// the answer is none and the parents are not asked.
UnicodeMapping cmap_lookup_unicode(const CMap& cmap, std::uint32_t code, bool follow_parents) {
  const CMap* current = &cmap;
  const BfRange* hit = nullptr;
  while (current) {
    if (const BfRange* r = floor_entry(current->bf_ranges, code); r && code <= r->last) {
      hit = r;
      break;
    }
    current = follow_parents ? current->parent.get() : nullptr;
  }
  if (!hit) return {};
  const std::uint32_t offset = code - hit->first;
  // The offset goes into one 16-bit unit, so a larger one can't fit. Refusing it here also keeps
  // the 32-bit sum below from wrapping round to a small value.
  if (offset >= 65536) return {};
  std::vector<std::uint16_t> units = hit->destination;
  if (offset != 0) {
    // There is no carry into the unit before: <FFFF> plus 1 gives none. D83D DE00 plus 1 gives
    // D83D DE01, the next character.
    if (units.empty() || units.back() + offset > 0xFFFF) return {};
    units.back() = static_cast<std::uint16_t>(units.back() + offset);
  }
  auto text = decode_utf16(units);
  if (!text || text->empty()) return {};
  if (text->size() == 1) return (*text)[0];
  return std::move(*text);
}

// For a known Adobe ordering the enum value says it all and both byte strings stay empty. Anything
// else, including Adobe with an unknown ordering, keeps its bytes.
CidSystemInfo cid_system_info_from(ByteView registry, ByteView ordering, std::int32_t supplement) {
  const std::string_view r(reinterpret_cast<const char*>(registry.data()), registry.size());
  const std::string_view o(reinterpret_cast<const char*>(ordering.data()), ordering.size());
  CidSystemInfo info;
  info.supplement = supplement;
  if (r == "Adobe") {
    static constexpr std::pair<std::string_view, Collection> known[] = {
        {"Japan1", Collection::AdobeJapan1}, {"GB1", Collection::AdobeGB1},
        {"CNS1", Collection::AdobeCNS1},     {"Korea1", Collection::AdobeKorea1},
        {"Identity", Collection::AdobeIdentity}};
    for (const auto& [name, collection] : known) {
      if (o == name) {
        info.collection = collection;
        return info;
      }
    }
  }
  info.registry.assign(registry.begin(), registry.end());
  info.ordering.assign(ordering.begin(), ordering.end());
  return info;
}

std::optional<std::vector<std::uint16_t>> bytes_to_utf16_units(ByteView bytes) {
  if (bytes.empty()) return std::nullopt;
  std::vector<std::uint16_t> units;
  std::size_t at = 0;
  // With an odd count the first byte stands alone as a unit: <41> gives 0x0041, and <004142> gives
  // 0x0000, 0x4142.
  if (bytes.size() % 2 == 1) units.push_back(bytes[at++]);
  for (; at + 1 < bytes.size(); at += 2) units.push_back(static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]));
  return units;
}

// List 1 holds the two-byte codes, so a one-byte code finds nothing. A single range needs no
// sorting. A mode other than Vertical, `NotGiven` included, becomes Horizontal.
CMap identity_cmap(WritingMode mode) {
  CMap cmap;
  cmap.cid_ranges[1].push_back({0, 0xFFFF, 0});
  const std::string_view name = mode == WritingMode::Vertical ? "Identity-V" : "Identity-H";
  cmap.name = Bytes(name.begin(), name.end());
  cmap.system_info = CidSystemInfo{Collection::AdobeIdentity, {}, {}, 0};
  cmap.writing_mode = mode == WritingMode::Vertical ? WritingMode::Vertical : WritingMode::Horizontal;
  return cmap;
}

}  // namespace tovrin::cmap
