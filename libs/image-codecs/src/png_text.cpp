/*
 * Collects the text chunks of a PNG file held in memory and converts their contents to UTF-8. The
 * scan steps from chunk to chunk, checks the CRC of those it wants, splits each into keyword and
 * text, inflates the text where needed and files it by chunk type, with XMP kept apart. Malformed
 * text chunks are skipped without an error. The one error raised is for exceeding the byte budget,
 * which lives in the caller's `left` and so carries over from one call to the next.
 */
#include "png_text.hpp"

#include "base/utf8.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace varnosta::image::png_text {

namespace {

constexpr std::size_t piece = 8192;
constexpr std::string_view xmp_keyword = "XML:com.adobe.xmp";

// The bytes are widened before shifting, as a plain int would overflow at << 24 for a first byte
// of 0x80 or more.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void append_latin1(std::string& out, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      // Latin-1 codes equal the first 256 code points, so two bytes suffice: 0xE9 becomes 0xC3
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
}

// The size append_latin1 will produce, known beforehand so that the budget is charged before the
// text grows.
std::uint64_t latin1_utf8_length(std::span<const std::uint8_t> bytes) {
  std::uint64_t n = bytes.size();
  for (std::uint8_t b : bytes) n += b >= 0x80 ? 1 : 0;
  return n;
}

// Whether the bytes are UTF-8 up to at most an unfinished last sequence.
bool valid_utf8_prefix(std::string_view bytes) {
  // A sequence has at most four bytes, so an unfinished one has at most three. For "a" E2 82,
  // cutting two bytes leaves valid text and E2 is a proper lead byte, so more input may complete
  // it. A stray 80 after valid text is refused.
  for (std::size_t cut = 0; cut < 4 && cut <= bytes.size(); ++cut) {
    if (base::is_valid_utf8(bytes.substr(0, bytes.size() - cut))) {
      if (cut == 0) return true;
      // The cut-off tail must be the start of a longer sequence.
      const auto lead = static_cast<std::uint8_t>(bytes[bytes.size() - cut]);
      return lead >= 0xC2 && lead <= 0xF4;
    }
  }
  return false;
}

// Draws on a counter owned by the caller, which must outlive this object. A charge is taken whole
// or not at all, so the counter cannot wrap below zero.
class Budget {
 public:
  explicit Budget(std::uint64_t& left) : left_(left) {}
  bool charge(std::uint64_t cost) {
    if (cost > left_) return false;
    left_ -= cost;
    return true;
  }
  std::uint64_t left() const { return left_; }

 private:
  std::uint64_t& left_;
};

ImageError budget_error() { return image_error_limit("PNG decoded text metadata exceeds max_alloc"); }

// Inflates a zlib stream in pieces of at most 8192 bytes, handing each piece
// to `take`, which may stop the inflation by answering false. Answers whether
// the stream inflated completely.
template <class Take>
bool inflate_pieces(std::span<const std::uint8_t> compressed, Take take) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::uint8_t out[piece];
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  bool complete = false;
  while (true) {
    z.next_out = out;
    z.avail_out = piece;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = piece - z.avail_out;
    // The output is handed over before the return code is examined, because the call that ends the
    // stream may also deliver its last bytes.
    if (produced > 0 && !take(std::span<const std::uint8_t>(out, produced))) break;
    if (rc == Z_STREAM_END) {
      complete = true;
      break;
    }
    // Input that runs out before the end of the stream leaves `complete` false.
    if (rc != Z_OK || (produced == 0 && z.avail_in == 0)) break;
  }
  inflateEnd(&z);
  return complete;
}

// The keyword is a UTF-8 copy, but `text` is a view into the file's bytes, still compressed if so
// flagged, and must not outlive them.
struct Parsed {
  std::string keyword;
  bool compressed = false;
  bool utf8 = false;  // iTXt
  std::span<const std::uint8_t> text;
};

std::optional<Parsed> parse_png_text_chunk(ChunkType type, std::span<const std::uint8_t> data) {
  const auto zero = std::find(data.begin(), data.end(), 0);
  const std::size_t keyword_length = static_cast<std::size_t>(zero - data.begin());
  if (zero == data.end() || keyword_length < 1 || keyword_length > 79) return std::nullopt;
  Parsed p;
  append_latin1(p.keyword, data.first(keyword_length));
  std::span<const std::uint8_t> rest = data.subspan(keyword_length + 1);
  switch (type) {
    case ChunkType::Text: p.text = rest; return p;
    case ChunkType::CompressedText:
      // The byte after the keyword is the compression method; 0, deflate, is the only one
      // accepted.
      if (rest.empty() || rest[0] != 0) return std::nullopt;
      p.compressed = true;
      p.text = rest.subspan(1);
      return p;
    case ChunkType::InternationalText: {
      // Compression flag, then method. The method is checked only when the flag is set.
      if (rest.size() < 2 || rest[0] > 1) return std::nullopt;
      p.compressed = rest[0] == 1;
      if (p.compressed && rest[1] != 0) return std::nullopt;
      p.utf8 = true;
      rest = rest.subspan(2);
      // The language tag and the translated keyword each end with a zero. Both are checked, then
      // left out of the result.
      const auto language_end = std::find(rest.begin(), rest.end(), 0);
      if (language_end == rest.end()) return std::nullopt;
      if (std::any_of(rest.begin(), language_end, [](std::uint8_t b) { return b >= 0x80; })) return std::nullopt;
      rest = rest.subspan(static_cast<std::size_t>(language_end - rest.begin()) + 1);
      const auto translated_end = std::find(rest.begin(), rest.end(), 0);
      if (translated_end == rest.end()) return std::nullopt;
      const std::string_view translated(reinterpret_cast<const char*>(rest.data()),
                                        static_cast<std::size_t>(translated_end - rest.begin()));
      if (!base::is_valid_utf8(translated)) return std::nullopt;
      p.text = rest.subspan(translated.size() + 1);
      return p;
    }
  }
  return std::nullopt;
}

// The text of a parsed chunk as UTF-8, charged to the budget; nothing when
// the chunk is dropped.
std::expected<std::optional<std::string>, ImageError> append_png_text(const Parsed& p, Budget& budget) {
  std::string text;
  if (!p.utf8) {
    // tEXt and zTXt are charged as they go: the keyword first, then each piece at its UTF-8
    // length. Nothing is given back if the stream later proves broken.
    if (!budget.charge(p.keyword.size())) return std::unexpected(budget_error());
    bool over = false;
    auto take = [&](std::span<const std::uint8_t> bytes) {
      if (!budget.charge(latin1_utf8_length(bytes))) {
        over = true;
        return false;
      }
      append_latin1(text, bytes);
      return true;
    };
    if (p.compressed) {
      const bool complete = inflate_pieces(p.text, take);
      if (over) return std::unexpected(budget_error());
      if (!complete) return std::optional<std::string>();
    } else {
      for (std::size_t at = 0; at < p.text.size(); at += piece) {
        take(p.text.subspan(at, std::min(piece, p.text.size() - at)));
        if (over) return std::unexpected(budget_error());
      }
    }
    return std::optional<std::string>(std::move(text));
  }
  // iTXt: the budget is settled when the chunk ends, so that text which is
  // not UTF-8 is dropped rather than refused.
  const std::uint64_t allowed = budget.left() >= p.keyword.size() ? budget.left() - p.keyword.size() : 0;
  bool over = false;
  auto take = [&](std::span<const std::uint8_t> bytes) {
    // The piece is added before the limit is tested, so the text can exceed `allowed` by at most
    // one piece.
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.size() > allowed) {
      over = true;
      return false;
    }
    // Stops inflating as soon as the text cannot be UTF-8. A character split between two pieces is
    // let through.
    return valid_utf8_prefix(text);
  };
  bool complete = true;
  if (p.compressed) {
    complete = inflate_pieces(p.text, take);
  } else {
    for (std::size_t at = 0; at < p.text.size() && !over; at += piece) {
      if (!take(p.text.subspan(at, std::min(piece, p.text.size() - at)))) break;
    }
  }
  if (over) {
    // Invalid text is dropped here even though it also ran over the limit.
    if (!valid_utf8_prefix(text)) return std::optional<std::string>();
    return std::unexpected(budget_error());
  }
  if (!base::is_valid_utf8(text)) return std::optional<std::string>();
  if (!complete) {
    // What was inflated before the stream failed still counts.
    if (!budget.charge(text.size())) return std::unexpected(budget_error());
    return std::optional<std::string>();
  }
  // This can fail even though the limit was not hit above: with 3 bytes left, a 5-byte keyword and
  // empty text, `allowed` is 0 and nothing exceeds it, yet the charge of 5 is refused.
  if (!budget.charge(p.keyword.size() + text.size())) return std::unexpected(budget_error());
  return std::optional<std::string>(std::move(text));
}

}  // namespace

// On an error, entries already added stay in `lists` and the budget they used stays spent.
std::expected<void, ImageError> scan_text_chunks(std::span<const std::uint8_t> file, std::size_t from,
                                                 std::size_t end, std::uint64_t& left, TextLists& lists) {
  Budget budget(left);
  end = std::min(end, file.size());
  std::size_t pos = from;
  // Testing pos <= end first keeps the unsigned subtraction from wrapping when `from` lies beyond
  // the end.
  while (pos <= end && end - pos >= 8) {
    const std::uint32_t length = be32(file.data() + pos);
    if ((length & 0x80000000U) != 0) break;
    const std::uint8_t* type_bytes = file.data() + pos + 4;
    // Length, type and CRC take four bytes each. A chunk that does not fit ends the scan, since
    // the start of the next one cannot be known. With 5 data bytes at position 33, the next chunk
    // starts at 50.
    if (std::uint64_t{length} + 12 > end - pos) break;
    const std::string_view type(reinterpret_cast<const char*>(type_bytes), 4);
    if (type == "IEND") break;
    const auto data = file.subspan(pos + 8, length);
    const std::size_t next = pos + 12 + length;
    std::optional<ChunkType> kind;
    if (type == "tEXt") kind = ChunkType::Text;
    if (type == "zTXt") kind = ChunkType::CompressedText;
    if (type == "iTXt") kind = ChunkType::InternationalText;
    // Advanced before the checks below, so that each `continue` moves on to the next chunk.
    pos = next;
    if (!kind) continue;
    uLong crc = crc32(0, type_bytes, 4);
    for (std::size_t at = 0; at < data.size(); at += piece) {
      crc = crc32(crc, data.data() + at, static_cast<uInt>(std::min(piece, data.size() - at)));
    }
    if (crc != be32(file.data() + next - 4)) continue;
    const auto parsed = parse_png_text_chunk(*kind, data);
    if (!parsed) continue;
    auto text = append_png_text(*parsed, budget);
    if (!text) return std::unexpected(text.error());
    if (!*text) continue;
    // The keyword alone decides, whichever of the three chunk types carried it. A later XMP text
    // replaces an earlier one, while other repeated keywords are all kept in file order.
    if (parsed->keyword == xmp_keyword) {
      lists.xmp = std::move(**text);
      continue;
    }
    auto& list = *kind == ChunkType::Text             ? lists.text
                 : *kind == ChunkType::CompressedText ? lists.compressed
                                                      : lists.international;
    list.emplace_back(parsed->keyword, std::move(**text));
  }
  return {};
}

}  // namespace varnosta::image::png_text
