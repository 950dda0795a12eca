#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Character maps: codes of one to four bytes to CIDs and to Unicode text,
// parsed from CMap text or from the compact binary records of the
// predefined CMaps built into the program.
namespace tovrin::cmap {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum class WritingMode : std::uint8_t { Horizontal = 0, Vertical = 1, NotGiven = 2 };

enum class Collection : std::uint8_t { AdobeJapan1, AdobeGB1, AdobeCNS1, AdobeKorea1, AdobeIdentity, Other };

struct CidSystemInfo {
  Collection collection = Collection::Other;
  // Copies of both strings for Other; empty for the known collections.
  Bytes registry;
  Bytes ordering;
  std::int32_t supplement = 0;
  friend bool operator==(const CidSystemInfo&, const CidSystemInfo&) = default;
};

struct CodespaceRange {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint8_t length = 1;
  friend bool operator==(const CodespaceRange&, const CodespaceRange&) = default;
  // Byte by byte, most significant first.
  bool contains(std::uint32_t code, std::uint8_t code_length) const;
};

struct CidRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t cid = 0;
  friend bool operator==(const CidRange&, const CidRange&) = default;
};

struct BfRange {
  std::vector<std::uint16_t> destination;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  // 1 to 4 for entries read from text; 0 (any length) for binary records.
  std::uint8_t code_length = 0;
  friend bool operator==(const BfRange&, const BfRange&) = default;
};

struct CMap {
  std::vector<CodespaceRange> codespace_ranges;
  // Index 0 for one-byte codes up to 3 for four-byte codes; sorted by first.
  std::vector<CidRange> cid_ranges[4];
  std::vector<CidRange> notdef_ranges[4];
  std::vector<BfRange> bf_ranges;
  std::optional<Bytes> name;
  std::optional<CidSystemInfo> system_info;
  WritingMode writing_mode = WritingMode::NotGiven;
  // Shared: the predefined CMaps are parsed once and shared by every CMap
  // that names them with usecmap.
  std::shared_ptr<const CMap> parent;
};

// One of the 65 predefined CMaps by index (0 to 64), or any other name
// (index 65) with its bytes.
struct CMapName {
  static constexpr std::uint8_t other = 65;
  std::uint8_t index = other;
  Bytes bytes;  // only for index 65
  bool predefined() const { return index < other; }
  friend bool operator==(const CMapName&, const CMapName&) = default;
};

inline constexpr std::size_t predefined_cmap_count = 65;
// The name of predefined index 0 to 64.
std::string_view predefined_cmap_name(std::uint8_t index);
CMapName predefined_cmap_id(ByteView name);
CMapName predefined_cmap_id(std::string_view name);

// The bytes of a CMap a resolver hands out, with what keeps them alive
// (nothing for the archive built into the program).
struct CMapBytes {
  ByteView bytes;
  std::shared_ptr<const void> owner;
};

// Gives the bytes of a named CMap. Callable from any thread.
class CMapSource {
 public:
  virtual ~CMapSource() = default;
  virtual std::optional<CMapBytes> bytes(const CMapName& name) const = 0;
  // A parse of `name` this source already holds (one that does not depend
  // on the depth it is asked at), or none: the parser then parses the bytes.
  virtual std::shared_ptr<const CMap> parsed(const CMapName&, std::uint32_t /*depth*/) const {
    return nullptr;
  }
};
using CMapResolver = std::shared_ptr<const CMapSource>;

// One entry of a CMap's text as the text reader hands it out, in the
// order written. Codes are 1 to 4 bytes; a range's codes share a length.
struct CMapTextEntry {
  enum class Kind : std::uint8_t {
    Codespace,   // first..last, byte by byte
    Cid,         // first..last to cid, cid + 1, ...
    Notdef,      // first..last all to cid
    Bf,          // first..last to the text in `bytes` (UTF-16BE), the last unit counting up
    BadBfRange,  // a bfrange entry whose codes are no codes
    UseCMap,     // the CMap named by `bytes` (decoded; empty when `named` is false)
  };
  Kind kind = Kind::Codespace;
  std::uint8_t length = 0;
  // Cid, Notdef: whether the CID was written as an integer (a real is
  // truncated toward zero).
  bool whole_cid = true;
  // UseCMap: whether a name came before it.
  bool named = false;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t cid = 0;
  ByteView bytes;  // valid for the call only
};

// What the caller tells the reader after an entry: read on, skip the rest
// of the section the entry is in, or stop reading.
enum class CMapTextStep : std::uint8_t { Next, EndSection, Stop };

// A callable the reader calls for each entry; it refers to the caller's
// function object, which outlives the read.
class CMapTextVisitor {
 public:
  template <class F>
  CMapTextVisitor(F& function)  // NOLINT(google-explicit-constructor)
      : object_(&function), call_([](void* o, const CMapTextEntry& e) { return (*static_cast<F*>(o))(e); }) {}
  CMapTextStep operator()(const CMapTextEntry& entry) const { return call_(object_, entry); }

 private:
  void* object_;
  CMapTextStep (*call_)(void*, const CMapTextEntry&);
};

// What a CMap's text says of itself, besides its entries.
struct CMapTextHeader {
  std::optional<Bytes> name;
  WritingMode writing_mode = WritingMode::NotGiven;
  std::optional<Bytes> registry;
  std::optional<Bytes> ordering;
  std::optional<std::int32_t> supplement;
  // A malformed token, or a section cut off by one or by the end of the
  // text (reading stops there).
  bool error = false;
};

// Reads the text of a CMap: its header entries, and each mapping entry in
// the order written, through `visit`. Inside a section the end keyword
// ends it wherever it stands; an entry with a bad code is dropped with the
// operands after it as written ("12 <0041>" in a bfchar section goes as
// one); an array of bfrange destinations keeps each element's place, so
// one that is no string leaves its code unmapped. At most 65535 code-space
// ranges, 65536 CID entries and 65536 notdef entries are handed out; the
// reading gives up at the 1025th malformed token.
CMapTextHeader read_cmap_text(ByteView data, CMapTextVisitor visit);

// Text or binary CMap data. Callers pass depth 0; a usecmap chain holds at
// most 16 CMaps. None only for a refused binary record, a chain too deep,
// or text with errors and no mappings at all.
std::optional<CMap> parse_cmap(ByteView data, const CMapResolver& resolver, std::uint32_t depth = 0);
std::optional<CMap> read_binary_cmap(ByteView data, const CMapResolver& resolver, std::uint32_t depth = 0);

struct CidLookup {
  bool found = false;
  std::uint32_t cid = 0;
};
CidLookup cmap_lookup(const CMap& cmap, std::uint32_t code, std::uint8_t length);

// One character, a string of two or more, or nothing.
using UnicodeMapping = std::variant<std::monostate, char32_t, std::u32string>;
UnicodeMapping cmap_lookup_unicode(const CMap& cmap, std::uint32_t code, bool follow_parents = true);

CidSystemInfo cid_system_info_from(ByteView registry, ByteView ordering, std::int32_t supplement = 0);
std::optional<std::vector<std::uint16_t>> bytes_to_utf16_units(ByteView bytes);

// Identity-H (horizontal) or Identity-V: every two-byte code is its CID.
CMap identity_cmap(WritingMode mode);

// The program's resolver: the predefined CMaps from the built-in archive.
// Its parses of predefined CMaps are made once per process and shared.
const CMapResolver& embedded_cmap_resolver();
// The bytes of a predefined record, or none (index 65 without loading the
// archive).
std::optional<ByteView> embedded_cmap_archive_once(const CMapName& name);
// The parse of a predefined CMap, once per process; none for index 65.
std::shared_ptr<const CMap> predefined_cmap(std::uint8_t index);

// A resolver over a caller's function (tests, other sources of CMaps).
template <class F>
CMapResolver make_cmap_resolver(F function) {
  struct Source final : CMapSource {
    explicit Source(F f) : f_(std::move(f)) {}
    std::optional<CMapBytes> bytes(const CMapName& name) const override { return f_(name); }
    F f_;
  };
  return std::make_shared<const Source>(std::move(function));
}

}  // namespace tovrin::cmap
