#include "tovrin-cmap/cmap.hpp"

#include "cmap_internal.hpp"
#include "tovrin-postscript/ps_scanner.hpp"

#include <cmath>
#include <string_view>

namespace tovrin::cmap {

namespace ps = tovrin::postscript;

namespace {

constexpr std::uint32_t malformed_token_limit = 1024;

std::string_view text_of(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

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
  if (f >= 2147483647.0f) return 2147483647;
  if (f <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<std::int32_t>(f);
}

std::optional<Bytes> string_bytes(const ps::PsString& s) {
  Bytes out;
  if (!ps::ps_decode_string(s.form, s.body, out)) return std::nullopt;
  return out;
}

struct Code {
  std::uint32_t value = 0;
  std::uint8_t length = 0;
};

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

std::optional<std::uint32_t> cid_of(const ps::PsToken& t) {
  const ps::PsNumber* n = t.as_number();
  if (!n) return std::nullopt;
  const std::int32_t v = integer_of(*n);
  if (v < 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::optional<std::vector<std::uint16_t>> units_of(const ps::PsToken& t) {
  const ps::PsString* s = t.as_string();
  if (!s) return std::nullopt;
  const auto bytes = string_bytes(*s);
  if (!bytes) return std::nullopt;
  return bytes_to_utf16_units(*bytes);
}

enum class Section { Codespace, CidRange, CidChar, NotdefRange, NotdefChar, BfChar, BfRange };

struct SectionKind {
  std::string_view begin;
  std::string_view end;
  Section section;
};

constexpr SectionKind sections[] = {
    {"begincodespacerange", "endcodespacerange", Section::Codespace},
    {"begincidrange", "endcidrange", Section::CidRange},
    {"begincidchar", "endcidchar", Section::CidChar},
    {"beginnotdefrange", "endnotdefrange", Section::NotdefRange},
    {"beginnotdefchar", "endnotdefchar", Section::NotdefChar},
    {"beginbfchar", "endbfchar", Section::BfChar},
    {"beginbfrange", "endbfrange", Section::BfRange},
};

// One section's entries; false when it meets an error token or the end of
// the data before its end keyword.
bool read_section(ps::PsScanner& s, const SectionKind& kind, CMap& out) {
  for (;;) {
    auto first = ps::ps_scanner_next(s);
    if (!first || first->is_procedure_start()) return false;
    if (is_name(*first, kind.end, false)) return true;
    switch (kind.section) {
      case Section::Codespace: {
        const auto low = code_of(*first);
        if (!low) break;
        auto t = ps::ps_scanner_next(s);
        if (!t || t->is_procedure_start()) return false;
        const auto high = code_of(*t);
        if (!high || high->length != low->length) break;
        out.codespace_ranges.push_back({low->value, high->value, low->length});
        break;
      }
      case Section::CidRange:
      case Section::NotdefRange:
      case Section::CidChar:
      case Section::NotdefChar: {
        const auto low = code_of(*first);
        if (!low) break;
        Code high = *low;
        const bool range = kind.section == Section::CidRange || kind.section == Section::NotdefRange;
        if (range) {
          auto t = ps::ps_scanner_next(s);
          if (!t || t->is_procedure_start()) return false;
          const auto h = code_of(*t);
          if (!h) break;
          high = *h;
        }
        auto t = ps::ps_scanner_next(s);
        if (!t || t->is_procedure_start()) return false;
        const auto cid = cid_of(*t);
        if (!cid) break;
        const bool notdef = kind.section == Section::NotdefRange || kind.section == Section::NotdefChar;
        std::vector<CidRange>* lists = notdef ? out.notdef_ranges : out.cid_ranges;
        lists[low->length - 1].push_back({low->value, high.value, *cid});
        break;
      }
      case Section::BfChar: {
        const auto code = code_of(*first);
        auto t = ps::ps_scanner_next(s);
        if (!t || t->is_procedure_start()) return false;
        if (!code) break;  // dropped with the token after it
        if (auto units = units_of(*t)) out.bf_ranges.push_back({std::move(*units), code->value, code->value, code->length});
        break;
      }
      case Section::BfRange: {
        const auto low = code_of(*first);
        auto t = ps::ps_scanner_next(s);
        if (!t || t->is_procedure_start()) return false;
        const auto high = code_of(*t);
        if (!low || !high) {
          // A bad low code takes the two tokens after it, a bad high code
          // the one after it.
          auto extra = ps::ps_scanner_next(s);
          if (!extra || extra->is_procedure_start()) return false;
          break;
        }
        auto d = ps::ps_scanner_next(s);
        if (!d || d->is_procedure_start()) return false;
        if (d->as_string()) {
          if (auto units = units_of(*d)) out.bf_ranges.push_back({std::move(*units), low->value, high->value, low->length});
        } else if (const ps::PsArray* array = d->as_array()) {
          ps::PsScanner inner{array->body};
          for (std::uint64_t code = low->value; code <= high->value; ++code) {
            auto element = ps::ps_scanner_next(inner);
            if (!element || !element->as_string()) break;
            if (auto units = units_of(*element)) {
              const auto c = static_cast<std::uint32_t>(code);
              out.bf_ranges.push_back({std::move(*units), c, c, low->length});
            }
          }
        }
        break;
      }
    }
  }
}

}  // namespace

std::optional<CMap> parse_cmap(ByteView data, const CMapResolver& resolver, std::uint32_t depth) {
  if (depth > 15) return std::nullopt;
  static constexpr std::string_view magic = "bcmap";
  if (data.size() >= magic.size() && text_of(data.first(magic.size())) == magic) {
    return read_binary_cmap(data, resolver, depth);
  }
  const CMapResolver held = resolver;  // one reference for the whole run
  CMap out;
  std::optional<Bytes> last_literal;
  std::optional<Bytes> registry;
  std::optional<Bytes> ordering;
  bool has_supplement = false;
  std::int32_t supplement = 0;
  bool error = false;
  std::uint32_t malformed = 0;
  ps::PsScanner s{data};
  for (;;) {
    ps::ps_skip_whitespace_and_comments(s);
    if (s.position >= data.size()) break;
    auto token = ps::ps_next_token_advancing(s);
    if (!token || token->is_procedure_start()) {
      error = true;
      if (malformed >= malformed_token_limit) break;
      ++malformed;
      continue;
    }
    const ps::PsName* name = token->as_name();
    if (!name) continue;
    const std::string_view word = text_of(name->raw);
    if (name->literal) {
      if (word == "WMode") {
        out.writing_mode = WritingMode::NotGiven;
        if (auto v = ps::ps_scanner_next(s); v && v->as_number()) {
          const std::int32_t mode = integer_of(*v->as_number());
          if (mode == 0) out.writing_mode = WritingMode::Horizontal;
          if (mode == 1) out.writing_mode = WritingMode::Vertical;
        }
      } else if (word == "Registry" || word == "Ordering") {
        std::optional<Bytes> value;
        if (auto v = ps::ps_scanner_next(s)) {
          if (const ps::PsName* n = v->as_name()) {
            value = ps::ps_decode_name(n->raw);
          } else if (const ps::PsString* str = v->as_string()) {
            value = string_bytes(*str);
          }
        }
        (word == "Registry" ? registry : ordering) = std::move(value);
      } else if (word == "CMapName") {
        out.name.reset();
        if (auto v = ps::ps_scanner_next(s); v && v->as_name()) out.name = ps::ps_decode_name(v->as_name()->raw);
      } else if (word == "Supplement") {
        has_supplement = false;
        if (auto v = ps::ps_scanner_next(s); v && v->as_number()) {
          supplement = integer_of(*v->as_number());
          has_supplement = true;
        }
      } else {
        last_literal = ps::ps_decode_name(name->raw);
      }
      continue;
    }
    if (word == "usecmap") {
      std::shared_ptr<const CMap> parent;
      if (last_literal) parent = detail::resolve_parent(predefined_cmap_id(ByteView(*last_literal)), held, depth + 1);
      if (parent) {
        out.parent = std::move(parent);
      } else {
        error = true;
      }
      continue;
    }
    for (const SectionKind& kind : sections) {
      if (word != kind.begin) continue;
      if (!read_section(s, kind, out)) {
        error = true;
        goto finish;
      }
      break;
    }
  }
finish:
  detail::finish_cmap(out);
  if (registry && ordering && has_supplement) out.system_info = cid_system_info_from(*registry, *ordering, supplement);
  if (error && !out.parent && out.bf_ranges.empty()) {
    bool any = false;
    for (int k = 0; k < 4; ++k) any = any || !out.cid_ranges[k].empty() || !out.notdef_ranges[k].empty();
    if (!any) return std::nullopt;
  }
  return out;
}

}  // namespace tovrin::cmap
