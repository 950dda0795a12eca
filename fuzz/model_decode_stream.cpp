// Fuzzes the model's filter chain: the input up to its first NUL byte is the
// stream dictionary in PDF syntax (filters and decode parameters), the rest
// is the stream's content. Output is bounded by a small limit.
#include <brenvik/model_filters.hpp>
#include <brenvik/model_parser.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

constexpr std::uint64_t limit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t split = all.find('\0');
  const std::string_view head = all.substr(0, split);
  auto dictionary = brenvik::model_parse_top_dictionary(head);
  brenvik::ModelStream stream;
  if (dictionary) stream.dictionary = std::move(dictionary->value);
  if (split != std::string_view::npos) {
    const std::string_view body = all.substr(split + 1);
    stream.content.assign(body.begin(), body.end());
  }
  auto decoded = brenvik::model_decode_stream(stream, limit);
  if (decoded && decoded->size() > limit) std::abort();
  auto limited = brenvik::model_stream_content_limited(stream, limit);
  if (limited && limited->size() > limit) std::abort();
  if (decoded.has_value() != limited.has_value() && !stream.dictionary.get("Filter")) std::abort();
  return 0;
}
