/*
 * Reads a font catalogue from JSON bytes in one forward pass, straight into Face records without
 * first building a document tree. The lower methods read scalars and walk arrays and objects; the
 * typed readers above them pass lambdas to those walks to fill one field, face or list at a time.
 * They share a byte position, a nesting depth and a message: a false answer means the message is
 * set and has to be passed up at once. Widths are gathered as pairs in document order, then
 * merged, sorted and averaged into a WidthTable.
 */
#include "funcoes/escaneado/catalogo.hpp"

#include "funcoes/escaneado/registros.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tolvanesk::motor {

// Ten digits at most keep the 64-bit sum from overflowing before the range check. "17" gives 17
// and "4294967295" still passes, while "4294967296", "007" and the empty key give nothing.
std::optional<std::uint32_t> array_index_of_key(std::string_view key) {
  if (key.empty() || key.size() > 10) return std::nullopt;
  if (key.size() > 1 && key[0] == '0') return std::nullopt;
  std::uint64_t v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

WidthTable build_width_table(std::vector<std::pair<std::string, double>> pairs) {
  // Merge repeats: the first place, the last width.
  std::vector<std::pair<std::string, double>> distinct;
  for (auto& p : pairs) {
    auto it = std::find_if(distinct.begin(), distinct.end(), [&](const auto& d) { return d.first == p.first; });
    if (it != distinct.end()) {
      it->second = p.second;
    } else {
      distinct.push_back(std::move(p));
    }
  }
  // Keys that are not indices compare equal, so only a stable sort keeps them in document order:
  // "b", "10", "A", "7" becomes "7", "10", "b", "A".
  std::stable_sort(distinct.begin(), distinct.end(), [](const auto& a, const auto& b) {
    const auto ia = array_index_of_key(a.first), ib = array_index_of_key(b.first);
    if (ia && ib) return *ia < *ib;
    return ia.has_value() && !ib.has_value();
  });
  WidthTable t;
  double sum = 0;
  for (const auto& d : distinct) sum += d.second;
  // The divisor of at least 1 gives an empty table a mean of 0 instead of NaN. Keys of several
  // characters count here, although the loop below leaves them out of the lookup.
  t.mean = sum / static_cast<double>(std::max<std::size_t>(distinct.size(), 1));
  for (const auto& d : distinct) {
    std::size_t pos = 0;
    if (d.first.empty()) continue;
    const char32_t c = base::decode_utf8_lossy(d.first, pos);
    // One decoded character must use up the whole key. For "fi" the decoder stops after the first
    // byte of two, so that width adds to the mean but gets no entry.
    if (pos != d.first.size()) continue;
    t.map[c] = d.second;
    t.pairs.emplace_back(c, d.second);
  }
  return t;
}

namespace {

// A scalar as the reader found it, for values and for messages.
struct Found {
  Json value;          // scalars; null for containers
  char container = 0;  // '[' or '{' when the value is a container
};

// Recursive descent over text it only borrows. An instance serves a single read, because position
// and depth are not reset. Array and object walks start with pos_ on the opening bracket and end
// just past the closing one.
class CatalogueReader {
 public:
  explicit CatalogueReader(std::string_view text) : s_(text) {}

  std::expected<std::vector<Face>, std::string> read() {
    std::vector<Face> faces;
    // Faces read before a failure are dropped with the local vector, so the caller gets either the
    // whole list or a message.
    if (!read_arquivo(faces)) return std::unexpected(message_);
    skip_ws();
    if (pos_ < s_.size()) {
      fail_at(pos_ + 1, "trailing characters");
      return std::unexpected(message_);
    }
    return faces;
  }

 private:
  // ---- positions and failures ----

  // The message with the line and column of byte offset `end` (the column
  // counts the bytes of that line up to and including the last one read).
  bool fail_at(std::size_t end, std::string_view what) {
    end = std::min(end, s_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (s_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    message_ = fmt::format("{} at line {} column {}", what, line, end - line_start);
    return false;
  }
  // Points at the last byte consumed, which suits an early end or a value already read whole;
  // fail_peek below points at the unread byte that is at fault.
  bool fail_here(std::string_view what) { return fail_at(pos_, what); }
  bool fail_peek(std::string_view what) { return fail_at(pos_ + 1, what); }

  void skip_ws() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }
  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }

  bool enter() {
    // The count rises before the test, so 127 nested containers open and the 128th is refused.
    // This also bounds the recursion of skip_value, where the input alone decides how deep the
    // calls go.
    if (++depth_ >= catalogue_depth_limit) return fail_peek("recursion limit exceeded");
    return true;
  }
  void leave() { --depth_; }

  // ---- scalars ----

  bool parse_hex4(std::uint32_t& out) {
    // Takes exactly four digits of either case, each shifting the sum by 16: "00e9" gives 0xE9.
    // pos_ ends just past the last digit.
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (at_end()) return fail_here("EOF while parsing a string");
      const char c = s_[pos_];
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return fail_peek("invalid escape");
      out = out * 16 + static_cast<std::uint32_t>(d);
      ++pos_;
    }
    return true;
  }

  // At the opening quote.
  bool parse_string(std::string& out) {
    out.clear();
    ++pos_;
    for (;;) {
      if (at_end()) return fail_here("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        ++pos_;
        if (at_end()) return fail_here("EOF while parsing a string");
        const char e = s_[pos_];
        ++pos_;
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            std::uint32_t u = 0;
            if (!parse_hex4(u)) return false;
            // A low surrogate may only come second in a pair, so meeting one first is an error.
            if (u >= 0xDC00 && u <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
            if (u >= 0xD800 && u <= 0xDBFF) {
              if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                return fail_here("unexpected end of hex escape");
              }
              pos_ += 2;
              std::uint32_t lo = 0;
              if (!parse_hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
              u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            }
            base::append_utf8(out, static_cast<char32_t>(u));
            break;
          }
          default: return fail_at(pos_, "invalid escape");
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      std::size_t next = pos_;
      const char32_t ch = base::decode_utf8_lossy(s_, next);
      std::string encoded;
      base::append_utf8(encoded, ch);
      // The decoder accepts malformed bytes, so the character is encoded again and compared with
      // the source; bytes that do not come back unchanged are refused instead of being silently
      // replaced.
      if (s_.substr(pos_, next - pos_) != encoded) return fail_peek("invalid unicode code point");
      out += encoded;
      pos_ = next;
    }
  }

  bool is_digit_at(std::size_t i) const { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; }

  // Walks the JSON number grammar by hand before converting, since from_chars would also take
  // forms such as "1." that JSON forbids. After a leading 0 no further digit is taken: in "012"
  // the "12" stays unread, and the caller fails on it.
  bool parse_number(Json& out) {
    const std::size_t start = pos_;
    bool negative = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (!is_digit_at(pos_)) return at_end() ? fail_here("EOF while parsing a value") : fail_peek("invalid number");
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (is_digit_at(pos_)) ++pos_;
    }
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (!is_digit_at(pos_)) return at_end() ? fail_here("EOF while parsing a value") : fail_peek("invalid number");
      while (is_digit_at(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!is_digit_at(pos_)) return at_end() ? fail_here("EOF while parsing a value") : fail_peek("invalid number");
      while (is_digit_at(pos_)) ++pos_;
    }
    const std::string_view text = s_.substr(start, pos_ - start);
    // Whole numbers stay exact as 64-bit integers, signed only when there is a minus. One that
    // does not fit, such as 18446744073709551616, falls through to the double below.
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc()) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
        if (r.ec == std::errc()) {
          out = v;
          return true;
        }
      }
    }
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    // from_chars reports both directions of overflow alike and leaves d untouched. strtod tells
    // them apart, but needs the terminated copy: 1e999 becomes infinity and fails the finite test,
    // while 1e-999 becomes 0 and passes.
    if (r.ec == std::errc::result_out_of_range) {
      // Too small reads as zero; too large is refused.
      const std::string copy(text);
      d = std::strtod(copy.c_str(), nullptr);
    }
    if (!std::isfinite(d)) return fail_here("number out of range");
    out = d;
    return true;
  }

  // Compares byte by byte so that the message names the first wrong letter. Letters after the
  // word, as in "truex", are left for the caller to refuse.
  bool parse_ident(std::string_view word, Json value, Json& out) {
    for (char c : word) {
      if (at_end()) return fail_here("EOF while parsing a value");
      if (s_[pos_] != c) return fail_peek("expected ident");
      ++pos_;
    }
    out = std::move(value);
    return true;
  }

  // The next value's start: a scalar is read whole, a container only peeked.
  bool next_found(Found& f) {
    // For a container pos_ stays on the bracket, so the caller must walk it or report it; for a
    // scalar pos_ is already past the value.
    skip_ws();
    if (at_end()) return fail_here("EOF while parsing a value");
    f = Found{};
    const char c = peek();
    switch (c) {
      case '[':
      case '{': f.container = c; return true;
      case '"': {
        std::string str;
        if (!parse_string(str)) return false;
        f.value = std::move(str);
        return true;
      }
      case 't': return parse_ident("true", true, f.value);
      case 'f': return parse_ident("false", false, f.value);
      case 'n': return parse_ident("null", nullptr, f.value);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(f.value);
        return fail_peek("expected value");
    }
  }

  bool type_error(const Found& f, std::string_view expected) {
    // A container is still unread, so its message points at the bracket; a scalar has been
    // consumed, so its message points at the value's last byte. Call this before walking the
    // container.
    if (f.container != 0) {
      return fail_peek(fmt::format("invalid type: {}, expected {}", f.container == '[' ? "sequence" : "map", expected));
    }
    return fail_here(invalid_type_message(f.value, expected));
  }

  // Skips one whole value after a syntax check.
  bool skip_value() {
    // Unknown members pass through here, so their syntax and depth still count: a malformed value
    // under an ignored key fails the whole catalogue.
    Found f;
    if (!next_found(f)) return false;
    if (f.container == 0) return true;
    if (!enter()) return false;
    const char close = f.container == '[' ? ']' : '}';
    ++pos_;
    bool first = true;
    for (;;) {
      skip_ws();
      if (at_end()) return fail_here(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (peek() == close) {
        ++pos_;
        leave();
        return true;
      }
      if (!first) {
        if (peek() != ',') return fail_peek(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
        ++pos_;
        skip_ws();
        // Without this test the loop would go on to read the bracket as a key or value and give a
        // less exact message.
        if (!at_end() && peek() == close) return fail_peek("trailing comma");
      }
      first = false;
      if (close == '}') {
        std::string key;
        if (!object_key(key)) return false;
      }
      if (!skip_value()) return false;
    }
  }

  // At a member's key inside an object: the key, then the colon.
  bool object_key(std::string& key) {
    skip_ws();
    if (at_end()) return fail_here("EOF while parsing an object");
    if (peek() != '"') return fail_peek("key must be a string");
    if (!parse_string(key)) return false;
    skip_ws();
    if (at_end()) return fail_here("EOF while parsing an object");
    if (peek() != ':') return fail_peek("expected `:`");
    ++pos_;
    return true;
  }

  // Walks the elements of an array whose '[' is at pos_; `elem(i)` reads
  // element i and answers false on failure. `max_elements`, when set, ends
  // an over-long array with "trailing characters".
  template <typename Elem>
  bool walk_array(Elem elem, std::optional<std::size_t> max_elements = std::nullopt) {
    // The element reader must leave pos_ just past its element, because the loop next looks for a
    // comma or the closing bracket.
    if (!enter()) return false;
    ++pos_;
    std::size_t i = 0;
    for (;;) {
      skip_ws();
      if (at_end()) return fail_here("EOF while parsing a list");
      if (peek() == ']') {
        ++pos_;
        leave();
        return true;
      }
      if (i > 0) {
        if (peek() != ',') return fail_peek("expected `,` or `]`");
        ++pos_;
        skip_ws();
        if (!at_end() && peek() == ']') return fail_peek("trailing comma");
      }
      // Tested only once another element is seen to start, so an array of exactly the limit closes
      // normally. With a limit of 2, ["A", 0.5, 1] fails at the 1.
      if (max_elements && i >= *max_elements) return fail_peek("trailing characters");
      if (!elem(i)) return false;
      ++i;
    }
  }

  // Walks an object whose '{' is at pos_; `member(key, key_end)` reads the
  // value after the colon. Answers the end of the closing brace.
  template <typename Member>
  bool walk_object(Member member) {
    if (!enter()) return false;
    ++pos_;
    bool first = true;
    for (;;) {
      skip_ws();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() == '}') {
        ++pos_;
        leave();
        return true;
      }
      if (!first) {
        if (peek() != ',') return fail_peek("expected `,` or `}`");
        ++pos_;
        skip_ws();
        if (!at_end() && peek() == '}') return fail_peek("trailing comma");
      }
      first = false;
      std::string key;
      skip_ws();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() != '"') return fail_peek("key must be a string");
      if (!parse_string(key)) return false;
      // Kept from before the colon is read, so that a duplicate-field message points at the end of
      // the key and not at its value.
      const std::size_t key_end = pos_;
      skip_ws();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() != ':') return fail_peek("expected `:`");
      ++pos_;
      if (!member(key, key_end)) return false;
    }
  }

  // ---- typed fields ----

  bool read_f64(double& out) {
    Found f;
    if (!next_found(f)) return false;
    // Integers pass as well, since is_number covers them. Null is refused, unlike in the optional
    // reader below, where it clears the field.
    if (f.container != 0 || !f.value.is_number()) return type_error(f, "f64");
    out = f.value.get<double>();
    return true;
  }
  bool read_optional_f64(std::optional<double>& out) {
    Found f;
    if (!next_found(f)) return false;
    // The container test matters: a container leaves f.value null, so without it "[" would pass
    // for null and pos_ would stay stuck on the bracket.
    if (f.container == 0 && f.value.is_null()) {
      out.reset();
      return true;
    }
    if (f.container != 0 || !f.value.is_number()) return type_error(f, "f64");
    out = f.value.get<double>();
    return true;
  }
  bool read_bool(bool& out) {
    Found f;
    if (!next_found(f)) return false;
    if (f.container != 0 || !f.value.is_boolean()) return type_error(f, "a boolean");
    out = f.value.get<bool>();
    return true;
  }
  bool read_optional_bool(std::optional<bool>& out) {
    Found f;
    if (!next_found(f)) return false;
    if (f.container == 0 && f.value.is_null()) {
      out.reset();
      return true;
    }
    if (f.container != 0 || !f.value.is_boolean()) return type_error(f, "a boolean");
    out = f.value.get<bool>();
    return true;
  }
  bool read_text(std::string& out) {
    Found f;
    if (!next_found(f)) return false;
    if (f.container != 0 || !f.value.is_string()) return type_error(f, "a string");
    out = f.value.get<std::string>();
    return true;
  }

  // One [key, width] pair of the array form of the widths.
  bool read_width_pair(std::vector<std::pair<std::string, double>>& pairs) {
    Found f;
    if (!next_found(f)) return false;
    if (f.container != '[') return type_error(f, "a tuple of size 2");
    std::string key;
    double width = 0;
    std::size_t count = 0;
    const bool ok = walk_array(
        [&](std::size_t i) {
          ++count;
          return i == 0 ? read_text(key) : read_f64(width);
        },
        2);
    if (!ok) return false;
    // Longer arrays already failed inside the walk, so only short ones arrive here: ["A"] reports
    // invalid length 1.
    if (count < 2) return fail_at(pos_, fmt::format("invalid length {}, expected a tuple of size 2", count));
    pairs.emplace_back(std::move(key), width);
    return true;
  }

  // Takes {"A": 0.5} or [["A", 0.5]] and brings both to the same list of pairs. Repeated
  // characters are no error here, unlike repeated face fields; build_width_table merges them.
  bool read_widths(WidthTable& out) {
    Found f;
    if (!next_found(f)) return false;
    std::vector<std::pair<std::string, double>> pairs;
    if (f.container == '{') {
      const bool ok = walk_object([&](const std::string& key, std::size_t) {
        double w = 0;
        if (!read_f64(w)) return false;
        pairs.emplace_back(key, w);
        return true;
      });
      if (!ok) return false;
    } else if (f.container == '[') {
      if (!walk_array([&](std::size_t) { return read_width_pair(pairs); })) return false;
    } else {
      return type_error(f, "um objeto de larguras");
    }
    out = build_width_table(std::move(pairs));
    return true;
  }

  // The number is both the index into face_keys and the position in the array form of a face, so
  // the cases and that list must change together.
  bool read_face_field(Face& face, std::size_t field) {
    switch (field) {
      case 0: return read_text(face.chave);
      case 1: return read_text(face.familia);
      case 2: return read_text(face.classe);
      case 3: return read_f64(face.peso);
      case 4: return read_bool(face.italico);
      case 5: return read_f64(face.altura_x);
      case 6: return read_f64(face.altura_maiuscula);
      case 7: return read_optional_f64(face.ascendente);
      case 8: return read_optional_f64(face.descendente);
      case 9: return read_widths(face.larguras);
      case 10: return read_optional_bool(face.escaneado);
      case 11: return read_optional_bool(face.texto_digital);
      default: return skip_value();
    }
  }

  // The order is part of the format, because a face written as an array is read by these
  // positions. The size 12 also appears in read_face, in its `seen` flags, its loop and its array
  // limit.
  static constexpr std::string_view face_keys[12] = {
      "chave", "familia", "classe", "peso", "italico", "alturaX", "alturaMaiuscula",
      "ascendente", "descendente", "larguras", "escaneado", "textoDigital",
  };

  bool read_face(Face& face) {
    Found f;
    if (!next_found(f)) return false;
    if (f.container == '{') {
      bool seen[12] = {};
      const bool ok = walk_object([&](const std::string& key, std::size_t key_end) {
        for (std::size_t i = 0; i < 12; ++i) {
          if (face_keys[i] != key) continue;
          if (seen[i]) return fail_at(key_end, fmt::format("duplicate field `{}`", key));
          seen[i] = true;
          return read_face_field(face, i);
        }
        return skip_value();
      });
      if (!ok) return false;
      // Only these two fields are required. Others that are absent keep the defaults of Face, such
      // as a peso of 0 or an empty ascendente.
      if (!seen[0]) return fail_here("missing field `chave`");
      if (!seen[1]) return fail_here("missing field `familia`");
      return true;
    }
    if (f.container == '[') {
      std::size_t count = 0;
      const bool ok = walk_array(
          [&](std::size_t i) {
            ++count;
            return read_face_field(face, i);
          },
          12);
      if (!ok) return false;
      // The first two positions are chave and familia, so two elements meet the same requirement
      // as the object form; later positions may be left off.
      if (count < 2) return fail_here(fmt::format("invalid length {}, expected struct Face with 12 elements", count));
      return true;
    }
    return type_error(f, "struct Face");
  }

  bool read_face_list(std::vector<Face>& faces) {
    Found f;
    if (!next_found(f)) return false;
    if (f.container != '[') return type_error(f, "a sequence");
    return walk_array([&](std::size_t) {
      Face face;
      if (!read_face(face)) return false;
      faces.push_back(std::move(face));
      return true;
    });
  }

  // Accepts {"fontes": [...]} or an array whose single element is the list, [[...]]. Other keys
  // are skipped, and both {} and [] succeed with no faces.
  bool read_arquivo(std::vector<Face>& faces) {
    Found f;
    if (!next_found(f)) return false;
    if (f.container == '{') {
      bool seen = false;
      return walk_object([&](const std::string& key, std::size_t key_end) {
        if (key != "fontes") return skip_value();
        if (seen) return fail_at(key_end, "duplicate field `fontes`");
        seen = true;
        return read_face_list(faces);
      });
    }
    if (f.container == '[') {
      return walk_array([&](std::size_t) { return read_face_list(faces); }, 1);
    }
    return type_error(f, "struct Arquivo");
  }

  // A view of the caller's bytes, which must outlive the reader; the strings in the faces are
  // copies of their own.
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::string message_;
};

}  // namespace

// The bytes are viewed in place as text, without a copy. op_reconhecer_fontes turns a failure into
// an error of its own, while op_ler_area carries on without a catalogue.
std::expected<std::vector<Face>, std::string> recognise_fonts_faces(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return CatalogueReader(text).read();
}

}  // namespace tolvanesk::motor
