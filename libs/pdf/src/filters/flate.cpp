#include "pdf/flate.hpp"

#include "base/checked.hpp"
#include "stream-codecs/predictor.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

namespace varnosta::pdf {

namespace {

using codecs::CodecResult;
using codecs::StreamCodecError;
using codecs::StreamCodecErrorKind;

constexpr std::string_view filter_name = "FlateDecode";

// Owns a zlib inflater for raw deflate data.
class RawInflater {
 public:
  RawInflater() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
  ~RawInflater() {
    if (ok_) inflateEnd(&stream_);
  }
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// Owns a zlib deflater.
class Deflater {
 public:
  Deflater() { ok_ = deflateInit(&stream_, 6) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

CodecResult corrupt(codecs::Bytes partial, std::string message) {
  return CodecResult::failure(std::move(partial),
                              StreamCodecError::corrupt(filter_name, std::move(message)));
}

CodecResult inflater_error(codecs::Bytes partial, const z_stream& z) {
  std::string message = "deflate decompression error";
  if (z.msg != nullptr && *z.msg != '\0') {
    message += ": ";
    message += z.msg;
  }
  return corrupt(std::move(partial), std::move(message));
}

// A valid zlib header: deflate, a window of at most 32 KiB, check bits right.
bool is_zlib_header(std::span<const std::uint8_t> input) {
  if (input.size() < 2) return false;
  const unsigned cmf = input[0];
  const unsigned flg = input[1];
  return (cmf & 0x0F) == 8 && (cmf & 0x80) == 0 && (cmf * 256 + flg) % 31 == 0;
}

// Where the data ends when it stops right after a flush: a sync or full
// flush leaves an empty stored block on a byte boundary (00 00 FF FF), and
// some writers (Acrobat among them) stop there without a last block. White
// space after the mark is not deflate data (a /Length that counted the end
// of line). The end of the mark, or none when the data does not end so.
std::optional<std::uint64_t> flush_mark_end(std::span<const std::uint8_t> input) {
  static constexpr std::string_view white = " \t\r\n\f";
  std::size_t end = input.size();
  while (end > 0 && white.find(static_cast<char>(input[end - 1])) != std::string_view::npos) --end;
  static constexpr std::uint8_t mark[] = {0x00, 0x00, 0xFF, 0xFF};
  if (end <= sizeof mark ||
      !std::ranges::equal(input.subspan(end - sizeof mark, sizeof mark), mark))
    return std::nullopt;
  return end;
}

// zlib's data_type when the inflater stands between two blocks, on a byte
// boundary, the last block not yet begun.
constexpr int between_blocks = 128;

}  // namespace

CodecResult inflate_raw(std::span<const std::uint8_t> input, std::uint64_t cap) {
  RawInflater inflater;
  codecs::Bytes out;
  if (!inflater.ok()) return corrupt(std::move(out), "deflate decompression error");
  z_stream& z = inflater.stream();

  const std::uint64_t n = input.size();
  const std::uint64_t most = base::saturating_add<std::uint64_t>(cap, 1);
  std::uint64_t used = 0;      // bytes of `out` that hold output
  std::uint64_t capacity = 0;  // bytes of `out` that the inflater may fill
  std::uint64_t in_pos = 0;
  // Data that ends at a flush mark is fed up to the mark first: when the
  // inflater then stands between blocks, everything written was read, and
  // the data is whole, unless the white space after the mark inflates to
  // something (it can, and other readers would show it). Otherwise the rest
  // follows as any other data.
  const std::optional<std::uint64_t> flush_end = flush_mark_end(input);
  std::uint64_t fed = flush_end.value_or(n);
  std::optional<std::uint64_t> whole_at;  // the output at the mark, when whole there

  while (true) {
    if (used == capacity) {
      if (capacity > cap) return CodecResult::failure({}, StreamCodecError::output_limit(cap));
      const std::uint64_t step =
          std::max({std::uint64_t{4096}, capacity, base::saturating_mul<std::uint64_t>(n, 2)});
      const std::uint64_t grow = std::min(most - capacity, step);
      capacity += grow;
      out.resize(static_cast<std::size_t>(capacity));
    }
    const std::uint64_t in_left = fed - in_pos;
    const std::uint64_t out_left = capacity - used;
    const auto avail_in = static_cast<uInt>(std::min<std::uint64_t>(in_left, UINT_MAX));
    const auto avail_out = static_cast<uInt>(std::min<std::uint64_t>(out_left, UINT_MAX));
    // zlib does not write through next_in; the cast only meets its API.
    z.next_in = const_cast<Bytef*>(input.data() + in_pos);
    z.avail_in = avail_in;
    z.next_out = out.data() + used;
    z.avail_out = avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::uint64_t consumed = avail_in - z.avail_in;
    const std::uint64_t produced = avail_out - z.avail_out;
    in_pos += consumed;
    used += produced;

    if (used > cap) return CodecResult::failure({}, StreamCodecError::output_limit(cap));
    if (rc == Z_STREAM_END) {
      out.resize(static_cast<std::size_t>(used));
      return CodecResult::success(std::move(out));
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      out.resize(static_cast<std::size_t>(used));
      if (whole_at == used) return CodecResult::success(std::move(out));
      return inflater_error(std::move(out), z);
    }
    // Checked after every round: a further call would leave the boundary
    // to look for the next block.
    if (!whole_at && in_pos == flush_end && z.data_type == between_blocks) {
      if (fed == n) {
        out.resize(static_cast<std::size_t>(used));
        return CodecResult::success(std::move(out));
      }
      whole_at = used;
    }
    const bool full = used == capacity;
    const bool progress = consumed > 0 || produced > 0;
    if (!full && !(progress && in_pos < fed)) {
      if (fed < n) {
        fed = n;
        continue;
      }
      out.resize(static_cast<std::size_t>(used));
      if (whole_at == used) return CodecResult::success(std::move(out));
      return corrupt(std::move(out), "unexpected end of deflate data");
    }
  }
}

FlateStepResult decode_flate_step(std::span<const std::uint8_t> input, std::uint64_t cap,
                                  const codecs::CodecParameters& parameters, std::uint64_t pre,
                                  std::uint64_t room, std::uint64_t limit,
                                  std::optional<std::uint64_t> row_hint) {
  FlateStepResult step;
  if (is_zlib_header(input)) {
    if ((input[1] & 0x20) != 0) {
      step.result = corrupt({}, "zlib preset dictionary is not allowed in PDF");
    } else {
      step.result = inflate_raw(input.subspan(2), cap);
      if (!step.result.ok() && step.result.error->is(StreamCodecErrorKind::Corrupt) &&
          step.result.data.empty()) {
        // The header may have been a coincidence: raw deflate data whose first
        // two bytes happen to pass the header check.
        step.retried = true;
        const std::uint64_t twice = base::saturating_mul<std::uint64_t>(pre, 2);
        if (room >= twice) {
          CodecResult again = inflate_raw(input, std::min(room - twice, limit));
          if (again.ok() || !again.error->is(StreamCodecErrorKind::Corrupt)) {
            step.result = std::move(again);
          }
        } else {
          step.result = CodecResult::failure({}, StreamCodecError::budget());
        }
      }
    }
  } else {
    step.result = inflate_raw(input, cap);
  }
  step.result =
      codecs::predict_codec_output(std::move(step.result), parameters, filter_name, row_hint);
  return step;
}

std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  Deflater deflater;
  if (!deflater.ok()) return out;
  z_stream& z = deflater.stream();
  out.resize(data.size() / 2 + 64);
  std::uint64_t in_pos = 0;
  std::uint64_t used = 0;
  while (true) {
    if (used == out.size()) out.resize(out.size() * 2);
    const std::uint64_t in_left = data.size() - in_pos;
    const auto avail_in = static_cast<uInt>(std::min<std::uint64_t>(in_left, UINT_MAX));
    const auto avail_out = static_cast<uInt>(std::min<std::uint64_t>(out.size() - used, UINT_MAX));
    z.next_in = const_cast<Bytef*>(data.data() + in_pos);
    z.avail_in = avail_in;
    z.next_out = out.data() + used;
    z.avail_out = avail_out;
    const bool last = in_left == avail_in;
    const int rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    in_pos += avail_in - z.avail_in;
    used += avail_out - z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      used = 0;
      break;
    }
  }
  out.resize(static_cast<std::size_t>(used));
  // The output is usually kept as a stream's data: the room that the
  // doubling left over goes.
  out.shrink_to_fit();
  return out;
}

}  // namespace varnosta::pdf
