// Joining link addresses with the document's base URI, as browsers join
// them: the WHATWG URL Standard's basic parser and serializer, for the two
// schemes a base may have here (http and https), with hosts through IDNA's
// UTS #46 processing.
#include "render/inspect/link_uri.hpp"

#include "base/percent.hpp"
#include "base/utf8.hpp"

#include <unicode/uidna.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace varnosta::render {
namespace {

// Compared with the base after trimming; a longer base makes resolve_link_uri return nothing.
constexpr std::size_t base_length_limit = 8192;

// The pieces of an address in the form serialize writes them. run_parser percent-encodes every
// part but the scheme, host and port while reading, so serialize only has to add the separators.
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;  // serialized
  // Empty when the address has no port or names its scheme's default one.
  std::optional<std::uint16_t> port;
  // Segments without their slashes: {"a", ""} is written "/a/", and a single empty segment is the
  // root "/".
  std::vector<std::string> path;
  // An empty string differs from no value: "?" with nothing after it is still written. The same
  // holds for the fragment.
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a digit that is_ascii_hex accepts. Setting bit 0x20 folds upper case to lower, so 'F'
// (0x46) becomes 'f' (0x66) and gives 15.
int hex_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// Whether the text is a scheme: an ASCII letter, then ASCII letters,
// digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(static_cast<unsigned char>(text[0]))) return false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The percent-encode sets of the URL Standard; each holds the C0 controls
// and every byte above "~" (the bytes of non-ASCII characters).
enum class EncodeSet : std::uint8_t { Fragment, SpecialQuery, Path, Userinfo };

// "%" is in none of the sets, so escapes already present in the text are kept and not encoded
// twice.
bool in_encode_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  const auto query = [c] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
  const auto path = [&] { return query() || c == '?' || c == '`' || c == '{' || c == '}'; };
  switch (set) {
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::SpecialQuery: return query() || c == '\'';
    case EncodeSet::Path: return path();
    case EncodeSet::Userinfo:
      return path() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
             c == '|';
  }
  return true;
}

// Works on single bytes, so a character of several bytes becomes several escapes: the UTF-8 bytes
// C3 A9 come out as "%C3%A9".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char digits[] = "0123456789ABCDEF";
  if (!in_encode_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(digits[c >> 4]);
  out.push_back(digits[c & 15]);
}

// --- Hosts -----------------------------------------------------------------

std::vector<std::string_view> split_dots(std::string_view text) {
  // The result has at least one part, even for empty text, so callers may use back(). "a." gives
  // "a" and an empty part.
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

// An IPv4 number: decimal, octal after a leading 0, hexadecimal after 0x.
// Values past 2^32 saturate; the caller refuses them anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    // "0x" with nothing after it is accepted and counts as zero, because the loop below then has
    // no digits to refuse.
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix) {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    // The cap of 2^40 leaves room for the next multiplication by at most 16, so a long run of
    // digits cannot wrap around to a small, valid-looking number.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Decides whether parse_host must read the host as IPv4. Only the last part matters: "a.1" ends in
// a number, so it goes to parse_ipv4 and is refused there.
bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  // One trailing dot is ignored, so "1.2.3.4." is judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool digits = !last.empty();
  for (char c : last) digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
  // Plain digits count even where ipv4_number fails: "09" is not valid octal, yet it must reach
  // parse_ipv4 and be refused instead of passing as a domain name.
  return digits || ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The limit is 256 to the power of the bytes left: 2^32 for a single number, 2^8 when there are
  // four.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  // The leading numbers take the top bytes in order: the first is shifted by 24 bits, the second
  // by 16, the third by 8.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Reads the text between the brackets into eight 16-bit pieces, then writes them back in the
// shortest form, with brackets. "0:0:0:0:0:0:0:1" comes out as "[::1]".
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // Index of the first piece after "::"; it also records that "::" was seen, since a second one is
  // refused.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Gives -1 past the end, so the code can look ahead without separate length checks.
  const auto at = [&](std::size_t i) { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    // A "::" takes up one piece by itself, which stays zero.
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four digits form a piece; a fifth is then neither ":" nor the end and is refused
    // below.
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hexadecimal were the first decimal number of an embedded IPv4
      // address, so they are read again.
      p -= length;
      // The four decimal numbers fill two pieces, so they may start at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> part;
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (!is_ascii_digit(at(p))) return std::nullopt;
        while (is_ascii_digit(at(p))) {
          const auto digit = static_cast<unsigned>(at(p) - '0');
          if (!part) {
            part = digit;
          } else if (*part == 0) {
            // A second digit after a leading zero is refused: "0" is fine, "01" is not.
            return std::nullopt;
          } else {
            part = *part * 10 + digit;
          }
          if (*part > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share a piece: 192 and 168 give 192 * 256 + 168, which is 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the very end is refused. In "1::" another colon follows, which the next
      // round takes as the compression.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // The pieces read after "::" move to the end of the address and zeros take their place. For
    // "1::2", piece is 3 and compress is 2, so one swap moves the 2 from index 2 to index 7.
    std::size_t swaps = piece - *compress;
    for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
      std::swap(address[piece], address[*compress + swaps - 1]);
    }
  } else if (piece != 8) {
    // Without "::" all eight pieces must be present.
    return std::nullopt;
  }

  // The first longest run of two or more zero pieces is written "::".
  std::optional<std::size_t> run_start;
  // Starting at 1 keeps a lone zero piece from being compressed, and the strict comparison below
  // keeps the first of several equal runs.
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > run_length) {
      run_start = i;
      run_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (run_start && i == *run_start) {
      // Past the start, the piece before has already written one colon, so one more completes the
      // "::".
      out += i == 0 ? "::" : ":";
      i += run_length - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (address[i] >> shift) & 15u;
      // Leading zeros are dropped, but the last digit is written even when it is zero, so a zero
      // piece reads "0".
      if (nibble != 0 || started || shift == 0) {
        out.push_back(digits[nibble]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  return out + "]";
}

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

const UIDNA* uts46() {
  // Nontransitional processing with the bidi and joiner checks and without
  // the STD3 rules, as the URL Standard's domain-to-ASCII asks.
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    // A failed open is kept as null for the rest of the process; domain_to_ascii then refuses the
    // hosts that need ICU.
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// Gives the lower-case ASCII form of a domain. ICU is needed only for non-ASCII text or for a
// label that starts with "xn--", whose encoded content has to be checked.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  bool ace = false;
  for (std::string_view label : split_dots(domain)) {
    ace = ace || (label.size() >= 4 && base::eq_ignore_ascii_case(label.substr(0, 4), "xn--"));
  }
  if (ascii && !ace) return base::ascii_lower(domain);

  const UIDNA* idna = uts46();
  // The size bound keeps the buffer below, twice the input plus 16, within the 32-bit lengths ICU
  // takes.
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  // Hyphen placement and DNS lengths are not checked (CheckHyphens and
  // VerifyDnsLength are off); every other error refuses the host.
  constexpr std::uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                    UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the length it needs, so one retry with a buffer of that size is
    // enough.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// These bytes would be read as separators or escapes in the finished address. They are looked for
// after the ASCII conversion, because the mapping can produce them and runs without the STD3
// rules.
bool is_forbidden_domain_byte(unsigned char c) {
  static constexpr std::string_view forbidden = " #/:<>?@[\\]^|%";
  return c <= 0x1f || c == 0x7f || forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Picks the kind of host: brackets mean IPv6, a numeric last part means IPv4, and the rest is a
// domain.
std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Escapes are decoded before the domain is mapped, so "%41" and "a" give the same host. The
  // decoded bytes may be anything, hence the UTF-8 check that follows.
  const std::string domain = base::percent_decode(input);
  if (!base::is_valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  // A host that ends in a number is never kept as a domain: if parse_ipv4 refuses it, the whole
  // host is refused.
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// --- The parser --------------------------------------------------------------

bool is_single_dot(std::string_view s) { return s == "." || base::eq_ignore_ascii_case(s, "%2e"); }

// The escaped spellings count as dots too; otherwise "%2e%2e" would stay in the path as an
// ordinary segment.
bool is_double_dot(std::string_view s) {
  return s == ".." || base::eq_ignore_ascii_case(s, ".%2e") || base::eq_ignore_ascii_case(s, "%2e.") ||
         base::eq_ignore_ascii_case(s, "%2e%2e");
}

std::uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

// Relative is the start for a link and AuthorityIgnoreSlashes for a base. RelativeSlash is reached
// only from Relative, so these two states are the only ones that read the base.
enum class State : std::uint8_t {
  Relative,
  RelativeSlash,
  AuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  PathStart,
  Path,
  Query,
  Fragment,
};

// Runs the state machine over the input (no scheme left in it) from the
// given state; the base is the URL a relative input is joined with.
std::optional<Url> run_parser(std::string_view input, State state, Url url, const Url* base) {
  // Signed, because the pointer is briefly -1 when a state steps back from the first byte.
  const auto size = static_cast<std::ptrdiff_t>(input.size());
  constexpr int eof = -1;
  // Holds the text of the unfinished part: user info, host, port or path segment. A state must
  // leave it empty for the next one.
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  // "?" starts the query and "#" the fragment.
  const auto starts_query_or_fragment = [&](int c) {
    if (c == '?') {
      url.query = std::string();
      state = State::Query;
    } else if (c == '#') {
      url.fragment = std::string();
      state = State::Fragment;
    }
    return c == '?' || c == '#';
  };
  // Needs a base, so it may be called only in the two relative states; the base itself is parsed
  // with a null one.
  const auto copy_authority = [&] {
    url.username = base->username;
    url.password = base->password;
    url.host = base->host;
    url.port = base->port;
  };
  // A state that does not use up the current byte steps back with --pointer, which lets the next
  // state see the same byte.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c = pointer < size ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)]) : eof;
    const bool ends_authority = c == eof || c == '/' || c == '?' || c == '#' || c == '\\';
    switch (state) {
      case State::Relative:
        if (c == '/' || c == '\\') {
          state = State::RelativeSlash;
          break;
        }
        copy_authority();
        url.path = base->path;
        url.query = base->query;
        // "?x" keeps the base's whole path and "#x" its query as well. Other text drops the query
        // and the last segment: "c" joined with the path "/a/b" gives "/a/c".
        if (!starts_query_or_fragment(c) && c != eof) {
          url.query.reset();
          if (!url.path.empty()) url.path.pop_back();
          state = State::Path;
          --pointer;
        }
        break;
      case State::RelativeSlash:
        if (c == '/' || c == '\\') {
          state = State::AuthorityIgnoreSlashes;
        } else {
          // One leading slash keeps the base's host but none of its path, while two slashes start
          // a new authority with its own host.
          copy_authority();
          state = State::Path;
          --pointer;
        }
        break;
      case State::AuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --pointer;
        }
        break;
      case State::Authority:
        if (c == '@') {
          // An earlier "@" turned out to belong to the user info, so it goes back in escaped:
          // "a@b@h" gives the user name "a%40b" and the host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first colon separates the name from the password; later ones are encoded
            // into the password.
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                           EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (ends_authority) {
          // User info must be followed by a host, so "u@/" is refused.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // The buffered text was a host, not user info, so it is read again in the Host state.
          // For "h/" the pointer goes from 1 to -1, and the loop's increment brings it to 0, the
          // "h".
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::Host:
        // A colon inside brackets is part of an IPv6 address and does not start the port.
        if ((c == ':' && !inside_brackets) || ends_authority) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          if (c == ':') {
            state = State::Port;
          } else {
            state = State::PathStart;
            --pointer;
          }
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (ends_authority) {
          // An empty port, as in "h:/", is accepted and leaves the port unset.
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char digit : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(digit - '0');
              // Checked after each digit, so a long number cannot overflow; leading zeros do no
              // harm.
              if (port > 65535) return std::nullopt;
            }
            // The default port is dropped, so "h:443" and "h" give the same address under https.
            url.port = port == default_port(url.scheme) ? std::nullopt
                                                         : std::optional(static_cast<std::uint16_t>(port));
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return std::nullopt;
        }
        break;
      case State::PathStart:
        state = State::Path;
        if (c != '/' && c != '\\') --pointer;
        break;
      case State::Path:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const bool slash = c == '/' || c == '\\';
          // ".." removes the segment before it, or nothing at the root. When no slash follows, an
          // empty segment is added to keep the trailing slash: "/a/b/.." becomes "/a/".
          if (is_double_dot(buffer)) {
            if (!url.path.empty()) url.path.pop_back();
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            url.path.push_back(std::move(buffer));
          }
          // A moved-from string has no specified content, so it must be cleared before the next
          // segment.
          buffer.clear();
          starts_query_or_fragment(c);
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;
      case State::Query:
        if (c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (c != eof) {
          // The query has a value here, because the lambda that enters this state sets it first.
          // The fragment is set in the same way before its own state.
          append_encoded(*url.query, static_cast<unsigned char>(c), EncodeSet::SpecialQuery);
        }
        break;
      case State::Fragment:
        if (c != eof) append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // Tested after the state has run, so the end of input is handled like a byte. A state that
    // stepped back at the end is below size again, and the next state gets to see the end as well.
    if (pointer >= size) break;
  }
  return url;
}

// Expects parts that are already encoded and escapes nothing itself.
std::string serialize(const Url& url) {
  std::string out = url.scheme + "://";
  if (!url.username.empty() || !url.password.empty()) {
    out += url.username;
    if (!url.password.empty()) out += ":" + url.password;
    out += "@";
  }
  out += url.host;
  if (url.port) out.append(":").append(std::to_string(*url.port));
  for (const std::string& segment : url.path) out.append("/").append(segment);
  if (url.query) out += "?" + *url.query;
  if (url.fragment) out += "#" + *url.fragment;
  return out;
}

// Whether the text holds a control character (below U+0020, or U+007F to
// U+009F) or white space other than U+0020; ill-formed UTF-8 counts too.
bool has_disallowed_character(std::string_view text) {
  if (!base::is_valid_utf8(text)) return true;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c != 0x20 && base::is_white_space(c))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> resolve_link_uri(const std::optional<std::string>& base, std::string_view uri) {
  if (!base) return std::nullopt;
  const std::string_view base_text = base::trim_white_space(*base);
  uri = base::trim_white_space(uri);
  if (base_text.size() > base_length_limit || uri.empty()) return std::nullopt;
  // A link with a scheme is already absolute. In "a/b:c" the text before the colon is not a
  // scheme, so that link is still joined.
  if (const std::size_t colon = uri.find(':'); colon != std::string_view::npos && is_scheme(uri.substr(0, colon))) {
    return std::nullopt;
  }
  const std::size_t authority = base_text.find("://");
  // The parser would skip extra slashes and take the host from the path, so a base with nothing or
  // another slash after "://" is refused here first.
  if (authority == std::string_view::npos || authority + 3 >= base_text.size() ||
      base_text[authority + 3] == '/' || base_text[authority + 3] == '\\') {
    return std::nullopt;
  }
  if (has_disallowed_character(base_text) || has_disallowed_character(uri)) return std::nullopt;

  const std::size_t colon = base_text.find(':');
  if (!is_scheme(base_text.substr(0, colon))) return std::nullopt;
  Url start;
  start.scheme = base::ascii_lower(base_text.substr(0, colon));
  if (start.scheme != "http" && start.scheme != "https") return std::nullopt;
  // Parsing starts after the colon, and the state skips the slashes. The scheme is set beforehand
  // because the Port state needs it to find the default port.
  auto parsed_base = run_parser(base_text.substr(colon + 1), State::AuthorityIgnoreSlashes, start, nullptr);
  if (!parsed_base || parsed_base->host.empty()) return std::nullopt;

  Url relative;
  // The scheme must be carried over by hand; the relative states copy only the authority, path and
  // query.
  relative.scheme = parsed_base->scheme;
  auto joined = run_parser(uri, State::Relative, std::move(relative), &*parsed_base);
  if (!joined || joined->host.empty()) return std::nullopt;
  return serialize(*joined);
}

}  // namespace varnosta::render
