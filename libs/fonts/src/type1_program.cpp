/*
 * Reads a Type 1 font program, reports its advances and encoding, writes it again with fewer
 * glyphs, and gives its text for searching. The input, PFB or plain, is split at eexec and the
 * second part decrypted; parse then records where each charstring lies in the decrypted text
 * without decoding it. Later calls decrypt single charstrings from those offsets, which hold only
 * as long as private_ stays as parsed. write_subset copies the text around the charstrings and
 * encrypts in two layers, first each charstring and then the private part as a whole, the reverse
 * of reading.
 */
#include "fonts/type1_program.hpp"

#include "tovrin-interpret/glyph_names.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace varnosta::fonts {
namespace {

// Start values of one cipher for its two layers: the part after eexec, and the charstrings inside
// it.
constexpr std::uint16_t eexec_key = 55665;
constexpr std::uint16_t charstring_key = 4330;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool is_delimiter(char c) {
  return is_space(c) || c == '/' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')' ||
         c == '<' || c == '>' || c == '%';
}

// The clear text and the binary of a PFB file, joined as a plain program.
std::optional<std::string> unwrap_pfb(std::span<const std::uint8_t> bytes) {
  std::string out;
  std::size_t at = 0;
  // A segment opens with 0x80, a kind byte and, except for the end mark 3, a four-byte length with
  // the low byte first: 10 02 00 00 in hex is 0x0210, or 528 bytes. A first byte other than 0x80
  // ends the reading without an error.
  while (at + 2 <= bytes.size() && bytes[at] == 0x80) {
    const std::uint8_t kind = bytes[at + 1];
    if (kind == 3) return out;
    if (at + 6 > bytes.size()) return std::nullopt;
    const std::size_t length = std::size_t{bytes[at + 2]} | std::size_t{bytes[at + 3]} << 8 |
                               std::size_t{bytes[at + 4]} << 16 | std::size_t{bytes[at + 5]} << 24;
    at += 6;
    // Compared by subtraction, so that a huge length cannot wrap the sum.
    if (length > bytes.size() - at) return std::nullopt;
    out.append(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
  }
  return out;
}

// One token of PostScript-like text from `at`: a name with its slash, a
// number or a keyword; `at` moves past it.
std::string_view next_token(std::string_view text, std::size_t& at) {
  while (at < text.size() && is_space(text[at])) ++at;
  // An empty token means the end of the text, and the loops in the callers stop on it.
  if (at >= text.size()) return {};
  const std::size_t start = at;
  if (text[at] == '/') ++at;
  if (at < text.size() && (text[at] == '[' || text[at] == ']' || text[at] == '{' || text[at] == '}')) {
    ++at;
    return text.substr(start, at - start);
  }
  while (at < text.size() && !is_delimiter(text[at])) ++at;
  // A delimiter that starts no longer token is returned alone, so "(" or "%" is a token of one
  // character. Without this step the call would not move `at`, and a caller's loop would stand
  // still.
  if (at == start) ++at;
  return text.substr(start, at - start);
}

// The whole token has to be a number: 12 passes, while 12.5, 16#FF and a value beyond 64 bits give
// nullopt.
std::optional<std::int64_t> as_integer(std::string_view token) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return v;
}

std::optional<double> as_number(std::string_view token) {
  if (auto i = as_integer(token)) return static_cast<double>(*i);
  double v = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  return v;
}

// The numbers between the braces or brackets that follow `key` in the text.
std::vector<double> numbers_after(std::string_view text, std::string_view key) {
  std::vector<double> out;
  const std::size_t at = text.find(key);
  if (at == std::string_view::npos) return out;
  std::size_t pos = at + key.size();
  std::string_view t = next_token(text, pos);
  if (t != "{" && t != "[") return out;
  // Sixteen tokens are enough for the four numbers of a bounding box or the six of a matrix, and
  // bound the work when the closing bracket is missing. Words that are not numbers are skipped, so
  // callers check how many came back.
  for (int k = 0; k < 16; ++k) {
    t = next_token(text, pos);
    if (t == "}" || t == "]" || t.empty()) break;
    if (auto v = as_number(t)) out.push_back(*v);
  }
  return out;
}

// The numbers and operators of a charstring, far enough to read its first
// command and its accents.
struct CharstringToken {
  bool is_number = false;
  std::int32_t value = 0;
  int op = -1;  // 0..31, or 32 + n for escape 12 n
  std::size_t end = 0;
};

// Returns nullopt at the end of the string and for a token whose further bytes are cut off.
std::optional<CharstringToken> read_charstring_token(std::string_view cs, std::size_t at) {
  if (at >= cs.size()) return std::nullopt;
  const auto b = static_cast<std::uint8_t>(cs[at]);
  CharstringToken t;
  if (b >= 32) {
    t.is_number = true;
    // One byte covers -107 to 107, two bytes reach 1131 either way, and 255 leads a 32-bit value.
    // The bytes 248 236 give 1 * 256 + 236 + 108 = 600, and 252 236 give -600.
    if (b <= 246) {
      t.value = b - 139;
      t.end = at + 1;
    } else if (b <= 250) {
      if (at + 1 >= cs.size()) return std::nullopt;
      t.value = (b - 247) * 256 + static_cast<std::uint8_t>(cs[at + 1]) + 108;
      t.end = at + 2;
    } else if (b <= 254) {
      if (at + 1 >= cs.size()) return std::nullopt;
      t.value = -(b - 251) * 256 - static_cast<std::uint8_t>(cs[at + 1]) - 108;
      t.end = at + 2;
    } else {
      if (at + 4 >= cs.size()) return std::nullopt;
      const std::uint32_t u = std::uint32_t{static_cast<std::uint8_t>(cs[at + 1])} << 24 |
                              std::uint32_t{static_cast<std::uint8_t>(cs[at + 2])} << 16 |
                              std::uint32_t{static_cast<std::uint8_t>(cs[at + 3])} << 8 |
                              static_cast<std::uint8_t>(cs[at + 4]);
      t.value = static_cast<std::int32_t>(u);
      t.end = at + 5;
    }
    return t;
  }
  // Escaped operators are moved up by 32, past the one-byte ones, so that op alone tells them
  // apart: 12 7 becomes 39, which is op_sbw.
  if (b == 12) {
    if (at + 1 >= cs.size()) return std::nullopt;
    t.op = 32 + static_cast<std::uint8_t>(cs[at + 1]);
    t.end = at + 2;
    return t;
  }
  t.op = b;
  t.end = at + 1;
  return t;
}

constexpr int op_hsbw = 13;
constexpr int op_sbw = 32 + 7;
constexpr int op_seac = 32 + 6;
constexpr int op_div = 32 + 12;

// The operands of the charstring's first command and where it ends: hsbw
// (sbx wx) or sbw (sbx sby wx wy); operand pairs joined by div count as
// their quotient.
struct FirstCommand {
  int op = -1;
  std::vector<double> operands;
  std::size_t end = 0;
};

std::optional<FirstCommand> first_command(std::string_view cs) {
  FirstCommand c;
  std::size_t at = 0;
  // advance depends on this bound of sixteen tokens when it decrypts just the front of a
  // charstring; raise both together.
  for (int k = 0; k < 16; ++k) {
    auto t = read_charstring_token(cs, at);
    if (!t) return std::nullopt;
    at = t->end;
    if (t->is_number) {
      c.operands.push_back(t->value);
      continue;
    }
    // The quotient takes the place of its two operands: 0 1111 2 div leaves 0 and 555.5, which
    // hsbw then takes as bearing and width. A zero divisor falls through to nullopt.
    if (t->op == op_div && c.operands.size() >= 2 && c.operands.back() != 0) {
      const double d = c.operands.back();
      c.operands.pop_back();
      c.operands.back() /= d;
      continue;
    }
    if ((t->op == op_hsbw && c.operands.size() == 2) || (t->op == op_sbw && c.operands.size() == 4)) {
      c.op = t->op;
      c.end = at;
      return c;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The inverse of read_charstring_token, using the shortest form that fits. For 600, w is 492,
// written as 247 + 1 = 248 and 236.
void append_charstring_number(std::string& out, std::int64_t v) {
  if (v >= -107 && v <= 107) {
    out.push_back(static_cast<char>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    const std::int64_t w = v - 108;
    out.push_back(static_cast<char>(247 + w / 256));
    out.push_back(static_cast<char>(w % 256));
  } else if (v <= -108 && v >= -1131) {
    const std::int64_t w = -v - 108;
    out.push_back(static_cast<char>(251 + w / 256));
    out.push_back(static_cast<char>(w % 256));
  } else {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    out.push_back(static_cast<char>(255));
    out.push_back(static_cast<char>(u >> 24));
    out.push_back(static_cast<char>(u >> 16));
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u));
  }
}

// The charstring with its advance replaced (in font units).
std::string with_advance(const std::string& cs, std::int64_t width) {
  const auto first = first_command(cs);
  // A charstring whose width cannot be read goes back unchanged, with its old advance.
  if (!first) return cs;
  std::string out;
  // The operands are written back as plain numbers, so a quotient made with div is rounded: a
  // bearing of 27.5 becomes 28.
  const auto whole = [](double v) { return static_cast<std::int64_t>(std::llround(v)); };
  if (first->op == op_hsbw) {
    append_charstring_number(out, whole(first->operands[0]));
    append_charstring_number(out, width);
    out.push_back(static_cast<char>(op_hsbw));
  } else {
    append_charstring_number(out, whole(first->operands[0]));
    append_charstring_number(out, whole(first->operands[1]));
    // Of the four operands of sbw only the third, the horizontal width, is replaced.
    append_charstring_number(out, width);
    append_charstring_number(out, whole(first->operands[3]));
    out.push_back(static_cast<char>(12));
    out.push_back(static_cast<char>(7));
  }
  out.append(cs, first->end, std::string::npos);
  return out;
}

// The StandardEncoding codes of the glyphs a seac builds the glyph from.
std::vector<std::uint8_t> seac_codes(std::string_view cs) {
  std::vector<std::int32_t> stack;
  std::size_t at = 0;
  while (at < cs.size()) {
    auto t = read_charstring_token(cs, at);
    if (!t) break;
    at = t->end;
    if (t->is_number) {
      stack.push_back(t->value);
      continue;
    }
    if (t->op == op_seac && stack.size() >= 5) {
      // The last two operands of seac are the base character and the accent, in that order. They
      // are StandardEncoding codes whatever encoding the font itself uses.
      const std::int32_t base = stack[stack.size() - 2];
      const std::int32_t accent = stack[stack.size() - 1];
      std::vector<std::uint8_t> out;
      if (base >= 0 && base < 256) out.push_back(static_cast<std::uint8_t>(base));
      if (accent >= 0 && accent < 256) out.push_back(static_cast<std::uint8_t>(accent));
      return out;
    }
    stack.clear();
  }
  return {};
}

}  // namespace

// An empty view stands for a code without a name, and callers test for it.
std::string_view standard_encoding_glyph(std::uint8_t code) {
  return tovrin::interpret::standard_encoding_name(code).value_or(std::string_view());
}

// The state moves on from the cipher byte, so the front of some data can be decrypted without the
// rest; charstring relies on that. The output is as long as the input, and callers drop the lead
// bytes themselves.
std::string type1_decrypt(std::string_view data, std::uint16_t key) {
  std::string out(data.size(), '\0');
  std::uint16_t r = key;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(data[i]);
    out[i] = static_cast<char>(c ^ (r >> 8));
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// Feeds back the cipher byte it has just made, the same one type1_decrypt will read, so the two
// undo each other under the same key. Lead bytes must already be in `plain`. With eexec_key the
// first step uses 55665 >> 8 = 217, so a first byte of 0 comes out as 0xD9.
std::string type1_encrypt(std::string_view plain, std::uint16_t key) {
  std::string out(plain.size(), '\0');
  std::uint16_t r = key;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain[i]) ^ (r >> 8));
    out[i] = static_cast<char>(c);
    r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

namespace {

// The program's clear text, its encrypted part decrypted and what follows
// that part, for the parse and for type1_program_texts.
struct Type1Split {
  std::string clear;  // through "eexec"
  // The rest decrypted from the encrypted part's start, its four lead
  // bytes kept; the part itself ends at plain_end.
  std::string plain;
  // Counted from the start of plain, lead bytes included; it equals the size of plain when no
  // closing word is found.
  std::size_t plain_end = 0;
  std::string trailer;
};

std::expected<Type1Split, std::string> split_type1_program(std::span<const std::uint8_t> bytes) {
  std::string text;
  if (!bytes.empty() && bytes[0] == 0x80) {
    auto unwrapped = unwrap_pfb(bytes);
    if (!unwrapped) return std::unexpected("the PFB segments run past the program's end");
    text = std::move(*unwrapped);
  } else {
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  const std::size_t eexec = text.find("eexec");
  if (eexec == std::string::npos) return std::unexpected("the Type 1 program has no eexec part");
  std::size_t binary = eexec + 5;
  while (binary < text.size() && (text[binary] == '\r' || text[binary] == '\n' || text[binary] == ' ' ||
                                  text[binary] == '\t')) {
    ++binary;
  }
  Type1Split split;
  split.clear = text.substr(0, eexec + 5);
  // The encrypted part, binary or in hexadecimal digits.
  std::string encrypted;
  // Four hexadecimal digits at the start select the hexadecimal form; a binary part has to have
  // some other byte among its first four.
  const bool hex = binary + 4 <= text.size() && is_hex(text[binary]) && is_hex(text[binary + 1]) &&
                   is_hex(text[binary + 2]) && is_hex(text[binary + 3]);
  if (hex) {
    int high = -1;
    std::size_t i = binary;
    for (; i < text.size(); ++i) {
      if (is_space(text[i])) continue;
      if (!is_hex(text[i])) break;
      // Two digits make a byte, 4 and then A giving 0x4A, even with a line break between them. The
      // first character that is neither digit nor blank ends the part.
      if (high < 0) {
        high = hex_value(text[i]);
      } else {
        encrypted.push_back(static_cast<char>(high << 4 | hex_value(text[i])));
        high = -1;
      }
    }
    split.trailer = text.substr(i);
    split.plain = type1_decrypt(encrypted, eexec_key);
    split.plain_end = split.plain.size();
  } else {
    split.plain = type1_decrypt(std::string_view(text).substr(binary), eexec_key);
    split.plain_end = split.plain.size();
    // The part ends where its program closes the file: each byte decrypts
    // to one, so what follows is the trailer as written.
    constexpr std::string_view closefile = "closefile";
    if (const std::size_t at = split.plain.find(closefile); at != std::string::npos) {
      split.plain_end = at + closefile.size();
      split.trailer = text.substr(binary + split.plain_end);
    }
  }
  return split;
}

}  // namespace

std::expected<Type1Program, std::string> Type1Program::parse(std::span<const std::uint8_t> bytes,
                                                              const Type1Limits& limits) {
  if (bytes.size() > limits.program_bytes) return std::unexpected("the Type 1 program is too large");
  auto parts = split_type1_program(bytes);
  if (!parts) return std::unexpected(std::move(parts.error()));
  Type1Program program;
  // The carriage return separates eexec from the encrypted bytes that write_subset puts right
  // after clear_.
  program.clear_ = std::move(parts->clear) + "\r";
  if (parts->plain.size() < 4) return std::unexpected("the Type 1 program's private part is empty");
  // The four lead bytes carry no text. The offsets recorded below count from after them.
  const std::string_view priv = std::string_view(parts->plain).substr(4);
  // lenIV and the names of the RD and ND procedures.
  if (const std::size_t at = priv.find("/lenIV"); at != std::string_view::npos) {
    std::size_t pos = at + 6;
    if (auto v = as_integer(next_token(priv, pos))) program.len_iv_ = static_cast<int>(*v);
  }
  // The procedure names are taken from the program because write_subset has to call procedures
  // that this same program defines.
  if (priv.find("/-|") != std::string_view::npos) program.rd_ = "-|";
  if (priv.find("/|-") != std::string_view::npos) program.nd_ = "|-";
  const std::size_t charstrings = priv.find("/CharStrings");
  if (charstrings == std::string_view::npos) return std::unexpected("the Type 1 program has no CharStrings");
  std::size_t pos = charstrings + 12;
  // "N dict dup begin"
  for (int k = 0; k < 4; ++k) next_token(priv, pos);
  program.charstrings_begin_ = charstrings;
  std::uint64_t count = 0;
  while (true) {
    // `at` runs ahead, and pos follows only once an entry has been read whole. The word that
    // closes the dictionary, or a damaged entry, therefore lies after charstrings_end_ and is
    // copied as text.
    std::size_t at = pos;
    const std::string_view name = next_token(priv, at);
    if (name.size() < 2 || name[0] != '/') break;
    const auto length = as_integer(next_token(priv, at));
    const std::string_view rd = next_token(priv, at);
    if (!length || *length < 0 || rd.empty()) break;
    ++at;  // the single space before the binary
    if (static_cast<std::uint64_t>(*length) > priv.size() - std::min(at, priv.size())) break;
    // For "/A 120 RD " the offset points at the first of the 120 bytes, which are still encrypted
    // and include their own lead bytes.
    const Charstring where{at, static_cast<std::size_t>(*length)};
    at += static_cast<std::size_t>(*length);
    const std::string_view nd = next_token(priv, at);
    // An entry may close with one word or with "noaccess def", which takes a second token.
    if (nd == "noaccess") next_token(priv, at);
    if (++count > limits.glyphs) return std::unexpected("the Type 1 program has too many glyphs");
    std::string glyph(name.substr(1));
    // A glyph defined twice keeps its first place in names_ and its last charstring, so
    // write_subset writes it once. The limit above counts both definitions.
    if (!program.glyphs_.contains(glyph)) program.names_.push_back(glyph);
    program.glyphs_.insert_or_assign(std::move(glyph), where);
    pos = at;
  }
  if (program.glyphs_.empty()) return std::unexpected("the Type 1 program has no glyphs");
  program.charstrings_end_ = std::min(pos, priv.size());
  program.private_ = std::string(priv);
  // The clear-text part: FontBBox, FontMatrix, ItalicAngle and Encoding.
  const std::string_view clear = program.clear_;
  const std::vector<double> bbox = numbers_after(clear, "/FontBBox");
  if (bbox.size() == 4) program.bbox_ = {bbox[0], bbox[1], bbox[2], bbox[3]};
  const std::vector<double> matrix = numbers_after(clear, "/FontMatrix");
  // advance multiplies by this scale and write_subset divides by it, so a zero is not taken over.
  if (matrix.size() == 6 && matrix[0] != 0) program.matrix_scale_ = matrix[0];
  if (const std::size_t at = clear.find("/ItalicAngle"); at != std::string_view::npos) {
    std::size_t p = at + 12;
    program.italic_angle_ = as_number(next_token(clear, p)).value_or(0);
  }
  if (const std::size_t at = clear.find("/Encoding"); at != std::string_view::npos) {
    std::size_t p = at + 9;
    const std::string_view t = next_token(clear, p);
    if (t == "StandardEncoding") {
      program.standard_encoding_ = true;
    } else {
      // "dup code /name put" entries up to "readonly def" or "def".
      std::size_t q = p;
      // An entry takes two rounds, one for dup with its code and name and one for put, so 256
      // entries need 512. Other words, such as those of a loop that presets .notdef, are passed
      // over.
      for (int k = 0; k < 4096; ++k) {
        const std::string_view word = next_token(clear, q);
        if (word.empty() || word == "def" || word == "readonly") break;
        if (word != "dup") continue;
        const auto code = as_integer(next_token(clear, q));
        const std::string_view glyph = next_token(clear, q);
        if (code && *code >= 0 && *code < 256 && glyph.size() > 1 && glyph[0] == '/') {
          program.encoding_[static_cast<std::uint8_t>(*code)] = std::string(glyph.substr(1));
        }
      }
    }
  }
  return program;
}

std::string Type1Program::charstring(const Charstring& at, std::size_t limit) const {
  const std::size_t iv = len_iv_ > 0 ? static_cast<std::size_t>(len_iv_) : 0;
  // limit counts the bytes wanted after the lead bytes, so those are added: with a lenIV of 4 and
  // a limit of 80, 84 bytes are decrypted. npos is handled apart because adding to it would wrap.
  const std::size_t plain = limit == std::string::npos ? at.length : std::min(at.length, iv + limit);
  std::string cs = type1_decrypt(std::string_view(private_).substr(at.offset, plain), charstring_key);
  if (len_iv_ >= 0 && cs.size() >= iv) cs.erase(0, iv);
  return cs;
}

std::optional<double> Type1Program::advance(std::string_view name) const {
  const auto it = glyphs_.find(name);
  if (it == glyphs_.end()) return std::nullopt;
  // The first command's sixteen tokens take at most five bytes each.
  const auto first = first_command(charstring(it->second, 16 * 5));
  if (!first) return std::nullopt;
  // The width is the second operand of hsbw but the third of sbw. The result is in thousandths:
  // 1200 units at a matrix scale of 0.0005 give 600.
  const double wx = first->op == op_hsbw ? first->operands[1] : first->operands[2];
  return wx * matrix_scale_ * 1000;
}

std::optional<std::string> Type1Program::encoding_name(std::uint8_t code) const {
  if (standard_encoding_) {
    const std::string_view name = standard_encoding_glyph(code);
    if (name.empty()) return std::nullopt;
    return std::string(name);
  }
  const auto it = encoding_.find(code);
  if (it == encoding_.end()) return std::nullopt;
  return it->second;
}

Type1FontFile Type1Program::write_subset(const std::set<std::string>& keep,
                                         const std::map<std::string, double>& advances) const {
  std::set<std::string> wanted(keep.begin(), keep.end());
  wanted.insert(".notdef");
  // Accented glyphs built with seac need their parts.
  for (const std::string& name : std::set<std::string>(wanted)) {
    const auto it = glyphs_.find(name);
    if (it == glyphs_.end()) continue;
    // This needs the whole charstring, as seac comes after the opening command. The loop walks a
    // copy of wanted, so parts added here are not searched for parts of their own.
    for (const std::uint8_t code : seac_codes(charstring(it->second))) {
      const std::string_view part = standard_encoding_glyph(code);
      if (!part.empty()) wanted.insert(std::string(part));
    }
  }
  std::string charstrings;
  std::size_t count = 0;
  const std::string iv(static_cast<std::size_t>(std::max(0, len_iv_)), '\0');
  // Going by names_ keeps the program's glyph order and passes over wanted names it lacks, so
  // count matches the entries written.
  for (const std::string& name : names_) {
    if (!wanted.contains(name)) continue;
    std::string cs = charstring(glyphs_.at(name));
    if (const auto a = advances.find(name); a != advances.end()) {
      // Undoes the scaling in advance: 600 at a matrix scale of 0.0005 is 600 / 0.5 = 1200 units.
      cs = with_advance(cs, std::llround(a->second / (matrix_scale_ * 1000)));
    }
    const std::string encrypted = type1_encrypt(iv + cs, charstring_key);
    // The length written includes the lead bytes: a charstring of 20 bytes with a lenIV of 4 is
    // announced as 24.
    charstrings += fmt::format("/{} {} {} ", name, encrypted.size(), rd_);
    charstrings += encrypted;
    charstrings += " " + nd_ + "\n";
    ++count;
  }
  std::string priv = "\0\0\0\0";
  // Readers drop these four lead bytes. As the first is zero it encrypts to 0xD9, neither a blank
  // nor a hexadecimal digit, so split_type1_program would read the result as binary.
  priv.assign(4, '\0');
  priv += std::string_view(private_).substr(0, charstrings_begin_);
  priv += fmt::format("/CharStrings {} dict dup begin\n", count);
  priv += charstrings;
  // The text outside the glyph entries is copied as it was, so Subrs keep the numbers by which
  // charstrings call them.
  priv += std::string_view(private_).substr(charstrings_end_);
  const std::string encrypted = type1_encrypt(priv, eexec_key);
  std::string trailer;
  // The customary ending of 512 zeros and cleartomark comes to 8 * 65 + 12 = 532 bytes, which is
  // length3.
  for (int line = 0; line < 8; ++line) trailer += std::string(64, '0') + "\n";
  trailer += "cleartomark\n";
  Type1FontFile file;
  file.length1 = clear_.size();
  file.length2 = encrypted.size();
  file.length3 = trailer.size();
  file.data.reserve(clear_.size() + encrypted.size() + trailer.size());
  file.data.insert(file.data.end(), clear_.begin(), clear_.end());
  file.data.insert(file.data.end(), encrypted.begin(), encrypted.end());
  file.data.insert(file.data.end(), trailer.begin(), trailer.end());
  return file;
}

std::expected<Type1Texts, std::string> type1_program_texts(std::span<const std::uint8_t> bytes,
                                                            const Type1Limits& limits) {
  if (bytes.size() > limits.program_bytes) return std::unexpected("the Type 1 program is too large");
  auto split = split_type1_program(bytes);
  if (!split) return std::unexpected(std::move(split.error()));
  Type1Texts texts{std::move(split->clear), {}, std::move(split->trailer)};
  const std::string_view plain = std::string_view(split->plain).substr(0, split->plain_end);
  if (plain.size() > 4) texts.private_text = std::string(plain.substr(4));
  // The binary data that "n RD " reads (the Subrs and the charstrings,
  // encrypted again) says nothing: blanked, so that a search reads only
  // what the part writes as text.
  std::string& text = texts.private_text;
  // Holds a value only when the token just before was a number, for that is the one RD reads. In
  // "dup 0 15 RD " the 0 gives way to 15, and 15 bytes are blanked.
  std::optional<std::uint64_t> count;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at;
    const std::string_view token = next_token(text, next);
    if (token.empty()) break;
    if (count && (token == "RD" || token == "-|") && next < text.size()) {
      // `next` stands on the single space after RD, so the data starts one further. Blanking in
      // place keeps the length of the text, and with it the positions still to be read.
      const std::size_t from = next + 1;
      const std::size_t to = static_cast<std::size_t>(std::min<std::uint64_t>(text.size(), from + *count));
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())),
                text.begin() + static_cast<std::ptrdiff_t>(to), ' ');
      at = to;
      count.reset();
      continue;
    }
    count.reset();
    if (auto n = as_integer(token); n && *n >= 0) count = static_cast<std::uint64_t>(*n);
    at = next;
  }
  return texts;
}

}  // namespace varnosta::fonts
