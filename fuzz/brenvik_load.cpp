// Fuzzes the structure model's loader as brenvik-load drives it: the first
// byte chooses a lenient load, a strict one, or one with a password; then
// the contents of the first streams are decoded under a small limit and the
// resources and fonts of every page dictionary are gathered. Limits are
// tight so that each input runs quickly.
#include <brenvik/load_document.hpp>
#include <brenvik/model_object.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uint64_t decode_limit = 1 << 20;
constexpr std::size_t decoded_streams = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t mode = data[0] % 3;
  brenvik::ModelLoadOptions options;
  options.buffer = std::span(data + 1, size - 1);
  options.strict = mode == 1;
  options.decode_limit = decode_limit;
  if (mode == 2) {
    static constexpr std::uint8_t password[] = {'u', 's', 'e', 'r'};
    options.password = base::SecureBytes(password);
  }
  auto document = brenvik::load_document(std::move(options));
  if (!document) {
    if (document.error().message().empty()) std::abort();
    return 0;
  }
  if (document->max_id < (document->objects.empty() ? 0 : document->objects.rbegin()->first.number)) {
    std::abort();
  }
  std::size_t decoded = 0;
  for (const auto& [id, object] : document->objects) {
    const brenvik::ModelStream* stream = object.as_stream();
    if (!stream) continue;
    auto content = brenvik::model_stream_content_limited(*stream, decode_limit);
    if (content && content->size() > decode_limit) std::abort();
    if (++decoded == decoded_streams) break;
  }
  for (const auto& [id, object] : document->objects) {
    const brenvik::ModelDictionary* page = object.as_dictionary();
    if (!page || !brenvik::model_dict_has_type(*page, "Page")) continue;
    std::vector<brenvik::ObjectId> resources;
    brenvik::ObjectIdSet visited;
    (void)brenvik::model_page_resources(*page, resources, document->objects, visited);
    brenvik::ModelFontMap fonts;
    for (const brenvik::ObjectId r : resources) {
      if (auto d = brenvik::model_get_dictionary(document->objects, r)) {
        brenvik::model_page_fonts(**d, fonts, document->objects);
      }
    }
  }
  return 0;
}
