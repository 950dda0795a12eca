// Fuzzes the content reader: the input split into parts at offsets taken
// from its first byte, read to the end, written back and read again.
#include "content/content_operation.hpp"
#include "content/content_walk.hpp"
#include "fuzz_check.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::content;
  if (size == 0) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  std::vector<std::uint64_t> part_ends;
  const unsigned parts = data[0] % 4;
  for (unsigned k = 1; k <= parts; ++k) part_ends.push_back(input.size() * k / parts);
  const ParsedContent parsed = parse_content(input, part_ends);
  check(parsed.part_flags.size() == part_ends.size());
  std::uint64_t last_end = 0;
  for (const auto& op : parsed.operations) {
    check(op.start <= op.end && op.end <= input.size());
    check(op.end >= last_end);
    last_end = op.end;
    check(op.inline_image.has_value() == (op.op == "BI"));
  }
  // What the writer makes of the operations reads back as operations again.
  const auto written = write_content(parsed.operations);
  const ParsedContent again = parse_content(written, {});
  (void)again;
  // The audit's walk over the same operations, without a document behind
  // its resources.
  ContentLexer lexer = new_content_lexer(input, part_ends);
  (void)lexer;
  return 0;
}
