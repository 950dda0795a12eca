// Fuzzes the object parser: direct objects, indirect objects at offset 0
// (copied and viewed stream data, with and without the "endstream" index,
// bounded by a body end) and object stream headers over the input.
#include "pdf/object.hpp"
#include "pdf/parser.hpp"
#include "pdf/text_string.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <span>

namespace {

using namespace varnosta::pdf;

// Checks the invariants that must hold for every part of a parsed object.
void check_tree(const CosObject& object) {
  if (const auto* s = object.as_string()) {
    const std::string text = decode_text_string(s->bytes);
    check(text_string_eq(s->bytes, text));
    check(decode_text_string(encode_text_string(text).bytes) == text);
  }
  if (const auto* d = object.dictionary_or_stream_dict()) {
    for (const auto& entry : d->entries()) {
      check(d->get(entry.key) == &entry.value);
      check_tree(entry.value);
    }
  }
  if (const auto* a = object.as_array()) {
    for (const auto& item : *a) check_tree(item);
  }
  if (const auto* st = object.as_stream()) {
    check(dict_get_integer(st->dict, "Length") ==
          static_cast<std::int64_t>(st->data.bytes().size()));
  }
}

// Copies, compares and walks the object the way the writers and the
// document layer do.
void exercise(const CosObject& object) {
  check_tree(object);
  const CosObject copy = clone_object(object);
  check(object_eq(copy, object));
  std::deque<CosObjectId> refs;
  collect_references(object, refs);
  RenumberMap map;
  for (const auto& id : refs) map.emplace(id, id.number / 2);
  (void)renumber_references(object, map);
  (void)object_as_integer(object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 262144) return 0;
  const std::span<const std::uint8_t> input(data, size);

  // A run of direct objects, as a content stream reader goes.
  CosLexer lexer(input);
  for (int i = 0; i < 64 && !lexer.at_end(); ++i) {
    lexer.objects = 0;
    const std::uint64_t before = lexer.pos;
    auto object = parse_object(lexer);
    check(lexer.pos <= input.size());
    if (object) {
      exercise(*object);
    } else if (lexer.pos == before) {
      ++lexer.pos;
    }
  }

  // Indirect lengths resolve to something taken from the object id, which
  // may be negative, wrong or beyond the data.
  const LengthResolver resolver = [size](std::uint32_t number, std::uint16_t generation)
      -> std::optional<std::int64_t> {
    if (number % 3 == 0) return std::nullopt;
    return static_cast<std::int64_t>((number + generation) % (size + 16)) - 4;
  };
  auto source = std::make_shared<const ByteBuffer>(input.begin(), input.end());
  const SharedBuffer shared = source;
  const EndstreamOffsets endstreams = endstream_offsets(input);
  for (const auto at : endstreams.offsets) check(at + 9 <= size);

  const auto copied = parse_indirect_object(input, nullptr, 0, resolver, nullptr);
  const auto viewed = parse_indirect_object(*source, &shared, 0, resolver, &endstreams);
  check(copied.has_value() == viewed.has_value());
  if (copied) {
    check(copied->id == viewed->id);
    check(object_eq(copied->object, viewed->object));
    exercise(copied->object);
    exercise(viewed->object);
  } else {
    check(copied.error() == viewed.error());
  }
  (void)parse_indirect_object(*source, &shared, 0, {}, &endstreams, size / 2);
  (void)parse_indirect_object(input, nullptr, 0, {}, nullptr, size / 3);

  // The input as the decoded data of an object stream.
  CosDictionary dict;
  dict_set(dict, "N", CosObject::integer(size > 0 ? data[0] % 32 : 0));
  dict_set(dict, "First", CosObject::integer(size > 1 ? data[1] % 64 : 0));
  const ObjectStreamIndex index = read_object_stream_header(dict, shared);
  for (const auto& entry : index.entries) {
    if (entry) check(entry->second < size);
  }
  return 0;
}
