#include "brenvik/model_filters.hpp"

#include "filters/filter_steps.hpp"

#include <brotli/decode.h>
#include <stream-codecs/lzw.hpp>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>

namespace brenvik {

namespace filters {

namespace {

// The most bytes handed to zlib or brotli in one call.
constexpr std::size_t chunk_limit = std::size_t{1} << 30;
// Output grows by at least this much.
constexpr std::size_t min_growth = 64 * 1024;

// Room for the next decoder call: at least some free capacity, never more
// than `stop` bytes in all.
std::size_t make_room(ModelBytes& out, std::uint64_t stop) {
  if (out.capacity() == out.size()) {
    const std::uint64_t wanted = std::max<std::uint64_t>(out.capacity() * 2, out.size() + min_growth);
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, stop)));
  }
  const std::uint64_t room = std::min<std::uint64_t>(out.capacity() - out.size(), stop - out.size());
  return static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk_limit));
}

struct InflateEnd {
  void operator()(z_stream* z) const {
    inflateEnd(z);
    delete z;
  }
};

// One inflate pass; `failed` tells whether it ended on a decoding error.
ModelBytes inflate_pass(Input input, std::uint64_t stop, int window_bits, std::size_t capacity,
                        bool& failed) {
  failed = false;
  ModelBytes out;
  out.reserve(capacity);
  std::unique_ptr<z_stream, InflateEnd> z(new z_stream{});
  if (inflateInit2(z.get(), window_bits) != Z_OK) {
    z.release();
    failed = true;
    return out;
  }
  std::size_t fed = 0;
  while (out.size() < stop) {
    if (z->avail_in == 0 && fed < input.size()) {
      const std::size_t n = std::min(input.size() - fed, chunk_limit);
      z->next_in = const_cast<Bytef*>(input.data() + fed);
      z->avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const std::size_t room = make_room(out, stop);
    const std::size_t old = out.size();
    out.resize(old + room);
    z->next_out = out.data() + old;
    z->avail_out = static_cast<uInt>(room);
    const int status = ::inflate(z.get(), Z_NO_FLUSH);
    out.resize(old + (room - z->avail_out));
    if (status == Z_STREAM_END) break;
    if (status == Z_OK) continue;
    if (status == Z_BUF_ERROR) break;  // the input ended inside the data
    failed = true;
    break;
  }
  return out;
}

}  // namespace

std::uint64_t stop_after(std::optional<std::uint64_t> limit) {
  if (!limit || *limit == std::numeric_limits<std::uint64_t>::max()) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return *limit + 1;
}

std::size_t initial_capacity(std::size_t input_size, std::optional<std::uint64_t> limit) {
  const std::uint64_t twice = std::uint64_t{input_size} * 2;
  return static_cast<std::size_t>(std::min(twice, stop_after(limit)));
}

ModelBytes inflate(Input input, std::optional<std::uint64_t> limit) {
  if (input.empty()) return {};
  const std::uint64_t stop = stop_after(limit);
  const std::size_t capacity = initial_capacity(input.size(), limit);
  bool failed = false;
  ModelBytes out = inflate_pass(input, stop, MAX_WBITS, capacity, failed);
  if (failed && out.empty() && input.size() > 2) {
    // A damaged zlib header over intact deflate data.
    out = inflate_pass(input.subspan(2), stop, -MAX_WBITS, capacity, failed);
  }
  return out;
}

StepResult lzw(Input input, std::optional<std::uint64_t> limit, bool early_change) {
  varnosta::codecs::CodecParameters parameters;
  parameters.predictor = 1;
  parameters.early_change = early_change ? 1 : 0;
  varnosta::codecs::CodecResult result =
      varnosta::codecs::decode_lzw(input, stop_after(limit), parameters);
  // The decoder stops when its output would pass limit + 1 bytes: the
  // output is then over the limit. Every other fault keeps what was decoded.
  if (limit && result.error &&
      result.error->kind == varnosta::codecs::StreamCodecErrorKind::OutputLimit) {
    return std::unexpected(ModelError::output_limit(*limit));
  }
  return std::move(result.data);
}

StepResult brotli(Input input, std::optional<std::uint64_t> limit) {
  const std::uint64_t stop = stop_after(limit);
  ModelBytes out;
  out.reserve(initial_capacity(input.size(), limit));
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  // Every decoder failure, corrupt or truncated input, reads the same.
  const auto failure = [] {
    return std::unexpected(ModelError::bad_stream("Brotli decompression failed: Invalid Data"));
  };
  if (!state) return failure();
  std::size_t available_in = input.size();
  const std::uint8_t* next_in = input.data();
  while (out.size() < stop) {
    const std::size_t room = make_room(out, stop);
    const std::size_t old = out.size();
    out.resize(old + room);
    std::size_t available_out = room;
    std::uint8_t* next_out = out.data() + old;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.resize(old + (room - available_out));
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return failure();  // corrupt, or the input ended inside the stream
  }
  return out;  // stopped past the limit; the chain reports it
}

}  // namespace filters

namespace {

// The decode parameters: /DecodeParms when it is a Dictionary itself.
const ModelDictionary* decode_parameters(const ModelStream& stream) {
  const ModelObject* value = stream.dictionary.get("DecodeParms");
  return value ? value->as_dictionary() : nullptr;
}

bool early_change(const ModelDictionary* parameters) {
  if (!parameters) return true;
  const ModelObject* value = parameters->get("EarlyChange");
  const std::int64_t* v = value ? value->as_integer() : nullptr;
  return v == nullptr || *v != 0;
}

}  // namespace

std::expected<ModelBytes, ModelError> model_decode_stream(const ModelStream& stream,
                                                          std::optional<std::uint64_t> limit) {
  const ModelDictionary* parameters = decode_parameters(stream);
  auto names = model_stream_filters(stream);
  if (!names) {
    if (limit && stream.content.size() > *limit) return std::unexpected(ModelError::output_limit(*limit));
    return stream.content;
  }
  const auto over_limit = [&](const ModelBytes& bytes) { return limit && bytes.size() > *limit; };

  ModelBytes current;
  bool first = true;
  for (const std::string& name : *names) {
    const filters::Input input = first ? filters::Input(stream.content) : filters::Input(current);
    ModelBytes output;
    if (name == "FlateDecode" || name == "LZWDecode") {
      if (name == "FlateDecode") {
        output = filters::inflate(input, limit);
      } else {
        auto decoded = filters::lzw(input, limit, early_change(parameters));
        if (!decoded) return std::unexpected(std::move(decoded.error()));
        output = std::move(*decoded);
      }
      if (over_limit(output)) return std::unexpected(ModelError::output_limit(*limit));
      auto predicted = model_apply_predictor(std::move(output), parameters);
      if (!predicted) return std::unexpected(std::move(predicted.error()));
      output = std::move(*predicted);
    } else {
      filters::StepResult step;
      if (name == "ASCII85Decode") {
        step = filters::ascii85(input, limit);
      } else if (name == "ASCIIHexDecode") {
        step = filters::ascii_hex(input, limit);
      } else if (name == "RunLengthDecode") {
        step = filters::run_length(input, limit);
      } else if (name == "BrotliDecode") {
        step = filters::brotli(input, limit);
      } else {
        return std::unexpected(ModelError::feature_missing("decompression algorithms"));
      }
      if (!step) return std::unexpected(std::move(step.error()));
      output = std::move(*step);
    }
    if (over_limit(output)) return std::unexpected(ModelError::output_limit(*limit));
    current = std::move(output);
    first = false;
  }
  return current;
}

}  // namespace brenvik
