/*
 * Reads CMap text as a stream of PostScript tokens and builds a `CMap` from it. `read_cmap_text`
 * walks the tokens, keeps the header values itself and passes each mapping entry to a visitor,
 * using `read_section` between a begin and an end keyword. `parse_cmap` supplies a visitor that
 * files the entries into range lists and resolves parents, then sorts the lists and decides
 * whether a damaged text still holds enough to return. Binary data goes to `read_binary_cmap`
 * instead. Nested sections and header values share one scanner, so whatever one step consumes is
 * gone for the next.
 */
#include "tovrin-cmap/cmap.hpp"

#include "cmap_internal.hpp"
#include "tovrin-postscript/ps_scanner.hpp"

#include <cmath>
#include <string_view>

namespace tovrin::cmap {

namespace ps = tovrin::postscript;

namespace {

// Counts only malformed tokens outside sections; inside a section the first one ends the reading.
constexpr std::uint32_t malformed_token_limit = 1024;

std::string_view text_of(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// `literal` separates /usecmap, a value, from usecmap, an operator. The raw spelling is compared,
// so a word written with # escapes does not match.
bool is_name(const ps::PsToken& t, std::string_view word, bool literal) {
  const ps::PsName* n = t.as_name();
  return n && n->literal == literal && text_of(n->raw) == word;
}

// A number as a signed 32-bit value: reals truncated toward zero and
// saturated, not-a-number 0.
std::int32_t integer_of(const ps::PsNumber& n) {
  if (n.is_integer()) return n.integer();
  const float f = n.real();
  if (std::isnan(f)) return 0;
  // Range checks come before the cast because converting an out-of-range float to an integer is
  // undefined. As a float, 2147483647 rounds to 2^31, so the comparison catches exactly the values
  // too large.
  if (f >= 2147483647.0f) return 2147483647;
  if (f <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(f);
}

std::optional<Bytes> string_bytes(const ps::PsString& s) {
  Bytes out;
  if (!ps::ps_decode_string(s.form, s.body, out)) return std::nullopt;
  return out;
}

// The length is part of the code: <41> and <0041> have the same value but are different codes.
struct Code {
  std::uint32_t value = 0;
  std::uint8_t length = 0;
};

// Packs one to four bytes, first byte highest: <8140> becomes value 0x8140, length 2. The limit of
// four keeps the value in 32 bits and lets `length - 1` index the four range lists.
std::optional<Code> code_of(const ps::PsToken& t) {
  const ps::PsString* s = t.as_string();
  if (!s) return std::nullopt;
  const auto bytes = string_bytes(*s);
  if (!bytes || bytes->empty() || bytes->size() > 4) return std::nullopt;
  Code c;
  for (const std::uint8_t b : *bytes) c.value = (c.value << 8) | b;
  c.length = static_cast<std::uint8_t>(bytes->size());
  return c;
}

// A string's bytes into `out`; false for anything else or an empty string.
bool destination_of(const ps::PsToken& t, Bytes& out) {
  const ps::PsString* s = t.as_string();
  return s && ps::ps_decode_string(s->form, s->body, out) && !out.empty();
}

enum class Section { Codespace, CidRange, CidChar, NotdefRange, NotdefChar, BfChar, BfRange };

struct SectionKind {
  std::string_view begin;
  std::string_view end;
  Section section;
};

// The begin word picks the row in `read_cmap_text`; the end word of the same row is the only one
// that closes the section.
constexpr SectionKind sections[] = {
    {"begincodespacerange", "endcodespacerange", Section::Codespace},
    {"begincidrange", "endcidrange", Section::CidRange},
    {"begincidchar", "endcidchar", Section::CidChar},
    {"beginnotdefrange", "endnotdefrange", Section::NotdefRange},
    {"beginnotdefchar", "endnotdefchar", Section::NotdefChar},
    {"beginbfchar", "endbfchar", Section::BfChar},
    {"beginbfrange", "endbfrange", Section::BfRange},
};

// The limits hold for a whole text, not for one section. Entries beyond them are dropped while
// reading goes on. CID and notdef entries are counted apart, and Unicode entries have no limit
// here.
constexpr std::size_t codespace_limit = 65535;
constexpr std::size_t cid_entry_limit = 65536;

enum class SectionEnd { Done, Failed, Stopped };

// The tokens of one section; `next` gives false at its end keyword or on
// an error token or the end of the data (`failed` tells which).
class SectionReader {
 public:
  // Holds the caller's scanner by reference, so the outer loop continues right after the last
  // token read here.
  SectionReader(ps::PsScanner& scanner, std::string_view end) : scanner_(scanner), end_(end) {}
  bool next() {
    token_ = ps::ps_scanner_next(scanner_);
    if (!token_ || token_->is_procedure_start()) {
      failed_ = true;
      return false;
    }
    // Only the executable keyword ends the section; a literal such as /endbfchar is handed on as
    // an ordinary token.
    return !is_name(*token_, end_, false);
  }
  // Call only after `next` has returned true. The reference is to the stored token, which the
  // following `next` or `skip` replaces.
  const ps::PsToken& token() const { return *token_; }
  bool failed() const { return failed_; }
  // Skips what is left of the section.
  SectionEnd skip() {
    while (next()) {
    }
    return failed_ ? SectionEnd::Failed : SectionEnd::Done;
  }

 private:
  ps::PsScanner& scanner_;
  std::string_view end_;
  std::optional<ps::PsToken> token_;
  bool failed_ = false;
};

struct Counts {
  std::size_t codespace = 0;
  std::size_t cid = 0;
  std::size_t notdef = 0;
};

// One section's entries, handed to `visit`.
SectionEnd read_section(ps::PsScanner& s, const SectionKind& kind, Counts& counts, const CMapTextVisitor& visit) {
  SectionReader in(s, kind.end);
  // Used wherever `next` gives false, also in the middle of an entry: the half-read entry is
  // dropped and the result tells a normal end from an error.
  const auto ended = [&] { return in.failed() ? SectionEnd::Failed : SectionEnd::Done; };
  Bytes destination;
  // No value means carry on; a value must be returned from `read_section` at once. After
  // `EndSection` the rest is skipped up to the end keyword, so later sections are still read.
  const auto hand = [&](const CMapTextEntry& entry) -> std::optional<SectionEnd> {
    switch (visit(entry)) {
      case CMapTextStep::Next: return std::nullopt;
      case CMapTextStep::EndSection: return in.skip();
      case CMapTextStep::Stop: return SectionEnd::Stopped;
    }
    return std::nullopt;
  };
  while (in.next()) {
    CMapTextEntry entry;
    switch (kind.section) {
      case Section::Codespace: {
        const auto low = code_of(in.token());
        // This leaves the switch, not the loop: the next token starts a new entry.
        if (!low) break;
        if (!in.next()) return ended();
        const auto high = code_of(in.token());
        // Both ends need the same byte count, because `CodespaceRange::contains` compares them
        // byte by byte under a single length.
        if (!high || high->length != low->length || counts.codespace >= codespace_limit) break;
        ++counts.codespace;
        entry.kind = CMapTextEntry::Kind::Codespace;
        entry.first = low->value;
        entry.last = high->value;
        entry.length = low->length;
        if (auto end = hand(entry)) return *end;
        break;
      }
      case Section::CidRange:
      case Section::NotdefRange:
      case Section::CidChar:
      case Section::NotdefChar: {
        const auto low = code_of(in.token());
        if (!low) break;
        // A single-character entry is a range whose two ends are equal.
        Code high = *low;
        const bool range = kind.section == Section::CidRange || kind.section == Section::NotdefRange;
        if (range) {
          if (!in.next()) return ended();
          const auto h = code_of(in.token());
          // The CID after a bad high code stays unread and is then refused as a low code. In `<41>
          // 5 7 <50> <51> 9` the 5 and the 7 are dropped, and <50>-<51> is read intact.
          if (!h) break;
          high = *h;
        }
        if (!in.next()) return ended();
        const ps::PsNumber* n = in.token().as_number();
        if (!n) break;
        const std::int32_t cid = integer_of(*n);
        // Dropped before counting, so a negative CID uses up none of the limit.
        if (cid < 0) break;
        const bool notdef = kind.section == Section::NotdefRange || kind.section == Section::NotdefChar;
        std::size_t& count = notdef ? counts.notdef : counts.cid;
        if (count >= cid_entry_limit) break;
        ++count;
        entry.kind = notdef ? CMapTextEntry::Kind::Notdef : CMapTextEntry::Kind::Cid;
        entry.first = low->value;
        entry.last = high.value;
        entry.length = low->length;
        entry.cid = static_cast<std::uint32_t>(cid);
        // Records whether truncation took place: 3.7 is handed out as CID 3 with this flag false.
        entry.whole_cid = n->is_integer();
        if (auto end = hand(entry)) return *end;
        break;
      }
      case Section::BfChar: {
        const auto code = code_of(in.token());
        // The destination is read before the code is judged, so pairs stay in step: in `12 <0041>
        // <42> <0042>` the first two tokens go together and <42> still maps.
        if (!in.next()) return ended();
        if (!code) break;  // dropped with the token after it
        if (!destination_of(in.token(), destination)) break;
        entry.kind = CMapTextEntry::Kind::Bf;
        entry.first = entry.last = code->value;
        entry.length = code->length;
        entry.bytes = destination;
        if (auto end = hand(entry)) return *end;
        break;
      }
      case Section::BfRange: {
        const auto low = code_of(in.token());
        if (!in.next()) return ended();
        const auto high = code_of(in.token());
        if (!low || !high) {
          // A bad low code takes the two tokens after it, a bad high code
          // the one after it.
          if (!in.next()) return ended();
          // The visitor is told about the bad entry and may end the section or stop; `parse_cmap`
          // ignores it.
          entry.kind = CMapTextEntry::Kind::BadBfRange;
          if (auto end = hand(entry)) return *end;
          break;
        }
        if (!in.next()) return ended();
        // `d` and `array` point into the reader's current token. `hand` may skip ahead and replace
        // that token, which is why its result is returned immediately.
        const ps::PsToken& d = in.token();
        entry.kind = CMapTextEntry::Kind::Bf;
        entry.length = low->length;
        if (d.as_string()) {
          if (!destination_of(d, destination)) break;
          entry.first = low->value;
          entry.last = high->value;
          entry.bytes = destination;
          if (auto end = hand(entry)) return *end;
        } else if (const ps::PsArray* array = d.as_array()) {
          // One destination per code; an element that is no string keeps
          // its place.
          ps::PsScanner inner{array->body};
          // The counter is 64 bits wide because with a high code of 0xFFFFFFFF a 32-bit one would
          // wrap to 0 and never end the loop. Elements beyond the range are ignored.
          for (std::uint64_t code = low->value; code <= high->value; ++code) {
            auto element = ps::ps_scanner_next(inner);
            // A short array simply leaves the remaining codes unmapped.
            if (!element) break;
            // The loop still advances the code: [<0041> /x <0043>] from 0 maps codes 0 and 2.
            if (!destination_of(*element, destination)) continue;
            entry.first = entry.last = static_cast<std::uint32_t>(code);
            entry.bytes = destination;
            if (auto end = hand(entry)) return *end;
          }
        }
        break;
      }
    }
  }
  return ended();
}

}  // namespace

CMapTextHeader read_cmap_text(ByteView data, CMapTextVisitor visit) {
  CMapTextHeader out;
  std::optional<Bytes> last_literal;
  std::uint32_t malformed = 0;
  Counts counts;
  ps::PsScanner s{data};
  for (;;) {
    ps::ps_skip_whitespace_and_comments(s);
    // Reaching the end here is the normal finish, so trailing blanks and comments do not set
    // `error`.
    if (s.position >= data.size()) break;
    auto token = ps::ps_next_token_advancing(s);
    if (!token || token->is_procedure_start()) {
      out.error = true;
      // 1024 malformed tokens are passed over; the next one ends the reading.
      if (malformed >= malformed_token_limit) break;
      ++malformed;
      continue;
    }
    const ps::PsName* name = token->as_name();
    if (!name) continue;
    const std::string_view word = text_of(name->raw);
    if (name->literal) {
      if (word == "WMode") {
        // Reset first, so a later /WMode with an unusable value cancels an earlier one. The value
        // is truncated, so 1.5 counts as 1.
        out.writing_mode = WritingMode::NotGiven;
        if (auto v = ps::ps_scanner_next(s); v && v->as_number()) {
          const std::int32_t mode = integer_of(*v->as_number());
          if (mode == 0) out.writing_mode = WritingMode::Horizontal;
          if (mode == 1) out.writing_mode = WritingMode::Vertical;
        }
      } else if (word == "Registry" || word == "Ordering") {
        // Stays empty when the value is neither a name nor a string, which clears what an earlier
        // entry gave.
        std::optional<Bytes> value;
        if (auto v = ps::ps_scanner_next(s)) {
          if (const ps::PsName* n = v->as_name()) {
            value = ps::ps_decode_name(n->raw);
          } else if (const ps::PsString* str = v->as_string()) {
            value = string_bytes(*str);
          }
        }
        (word == "Registry" ? out.registry : out.ordering) = std::move(value);
      } else if (word == "CMapName") {
        out.name.reset();
        // The value token is consumed here, so the CMap's own name never becomes `last_literal`
        // and can't be taken for a parent.
        if (auto v = ps::ps_scanner_next(s); v && v->as_name()) out.name = ps::ps_decode_name(v->as_name()->raw);
      } else if (word == "Supplement") {
        out.supplement.reset();
        if (auto v = ps::ps_scanner_next(s); v && v->as_number()) out.supplement = integer_of(*v->as_number());
      } else {
        // Remembered for a `usecmap` that follows. It is not cleared after use, so a second
        // `usecmap` without a new name repeats the same one.
        last_literal = ps::ps_decode_name(name->raw);
      }
      continue;
    }
    if (word == "usecmap") {
      CMapTextEntry entry;
      entry.kind = CMapTextEntry::Kind::UseCMap;
      entry.named = last_literal.has_value();
      if (last_literal) entry.bytes = *last_literal;
      // Outside a section there is nothing to end, so `EndSection` acts like `Next`.
      if (visit(entry) == CMapTextStep::Stop) return out;
      continue;
    }
    for (const SectionKind& kind : sections) {
      if (word != kind.begin) continue;
      switch (read_section(s, kind, counts, visit)) {
        case SectionEnd::Done: break;
        // An error inside a section ends the whole reading, but entries already handed to the
        // visitor stand.
        case SectionEnd::Failed: out.error = true; return out;
        case SectionEnd::Stopped: return out;
      }
      break;
    }
  }
  return out;
}

std::optional<CMap> parse_cmap(ByteView data, const CMapResolver& resolver, std::uint32_t depth) {
  if (depth > 15) return std::nullopt;
  static constexpr std::string_view magic = "bcmap";
  // The size is checked first because `first` needs that many bytes to exist. Shorter data is read
  // as text.
  if (data.size() >= magic.size() && text_of(data.first(magic.size())) == magic) {
    return read_binary_cmap(data, resolver, depth);
  }
  const CMapResolver held = resolver;  // one reference for the whole run
  CMap out;
  bool unresolved = false;
  auto add = [&](const CMapTextEntry& e) {
    using Kind = CMapTextEntry::Kind;
    switch (e.kind) {
      case Kind::Codespace: out.codespace_ranges.push_back({e.first, e.last, e.length}); break;
      // `code_of` yields lengths 1 to 4 only, which keeps this index within the four lists.
      case Kind::Cid: out.cid_ranges[e.length - 1].push_back({e.first, e.last, e.cid}); break;
      case Kind::Notdef: out.notdef_ranges[e.length - 1].push_back({e.first, e.last, e.cid}); break;
      case Kind::Bf:
        if (auto units = bytes_to_utf16_units(e.bytes)) out.bf_ranges.push_back({std::move(*units), e.first, e.last, e.length});
        break;
      case Kind::BadBfRange: break;
      case Kind::UseCMap: {
        std::shared_ptr<const CMap> parent;
        // The parent is parsed right here, one level deeper. An unknown name, a failed parse and a
        // spent depth limit look the same: no parent.
        if (e.named) parent = detail::resolve_parent(predefined_cmap_id(e.bytes), held, depth + 1);
        if (parent) {
          // The last parent that resolves wins. A later one that fails leaves it in place.
          out.parent = std::move(parent);
        } else {
          unresolved = true;
        }
        break;
      }
    }
    return CMapTextStep::Next;
  };
  const CMapTextHeader header = read_cmap_text(data, add);
  out.name = header.name;
  out.writing_mode = header.writing_mode;
  // Needed before the CMap is handed out, as entries were appended in reading order and lookups
  // binary-search.
  detail::finish_cmap(out);
  // System info needs the three values together; with one absent it stays unset.
  if (header.registry && header.ordering && header.supplement) {
    out.system_info = cid_system_info_from(*header.registry, *header.ordering, *header.supplement);
  }
  // After an error the result counts only if it can map something, by a parent, a Unicode range or
  // a CID or notdef range. Codespace ranges, a name or a writing mode are not enough. Without an
  // error even an empty text gives an empty CMap.
  if ((header.error || unresolved) && !out.parent && out.bf_ranges.empty()) {
    bool any = false;
    for (int k = 0; k < 4; ++k) any = any || !out.cid_ranges[k].empty() || !out.notdef_ranges[k].empty();
    if (!any) return std::nullopt;
  }
  return out;
}

}  // namespace tovrin::cmap
