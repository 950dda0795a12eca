// Parses the input as a content stream, whole and fed in chunks whose size
// the first byte picks; both readings must give the same operations.
#include "tovrin-syntax/content_parser.hpp"
#include "tovrin-syntax/content_source.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovrin::syntax;
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 61;
  const ByteView content(data + 1, size - 1);
  std::vector<SyntaxOpKind> whole;
  SyntaxContentParser parser(content);
  for (;;) {
    const SyntaxOperation op = parser.parse_content_ops();
    if (op.kind == SyntaxOpKind::End) break;
    whole.push_back(op.kind);
  }
  PageContentSource source;
  ContentPiece piece;
  piece.bytes = SyntaxStreamBytes::borrowed(content);
  source.pieces.push_back(std::move(piece));
  source.budget = max_decoded_content;
  std::vector<SyntaxOpKind> chunked;
  parse_content_in_chunks(source, chunk, [&](const SyntaxOperation& op, const SyntaxContentParser&) {
    chunked.push_back(op.kind);
  });
  if (chunked != whole) std::abort();
  return 0;
}
