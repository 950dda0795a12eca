/*
 * Parses a page's content piece by piece: it hands on each operation that is complete in the
 * inflated bytes, and inflates more when the parser suspends.
 */
#include "tovrin-syntax/content_source.hpp"

#include <algorithm>

namespace tovrin::syntax {

bool parse_content_in_chunks(PageContentSource& source, std::size_t chunk,
                             const std::function<void(const SyntaxOperation&, const SyntaxContentParser&)>& each) {
  std::vector<std::uint8_t> held;
  bool complete = inflate_stream_items(source, held, std::max<std::size_t>(chunk, 1)) == 0;
  for (;;) {
    SyntaxContentParser parser(held, complete);
    for (;;) {
      const SyntaxOperation op = parser.parse_content_ops();
      if (op.kind == SyntaxOpKind::End) break;
      each(op, parser);
    }
    if (!parser.suspended()) return true;
    // The bytes from the resume mark on are an unfinished operation and must stay.
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(std::min(parser.resume_mark(), held.size())));
    // Growing by at least what is held keeps re-reads few.
    const std::size_t more = std::max<std::size_t>({chunk, held.size(), 1});
    if (inflate_stream_items(source, held, more) == 0) complete = true;
    if (held.size() > max_held_content) return false;
  }
}

}  // namespace tovrin::syntax
