// Scans the input as PostScript-syntax text, token by token, decoding the
// strings and names and scanning array bodies again.
#include "tovrin-postscript/ps_scanner.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void scan(tovrin::postscript::PsBytes bytes, int depth) {
  using namespace tovrin::postscript;
  PsScanner scanner{bytes};
  std::vector<std::uint8_t> out;
  while (scanner.position < scanner.data.size()) {
    auto token = ps_next_token_advancing(scanner);
    if (!token) continue;
    if (const PsString* s = token->as_string()) (void)ps_decode_string(s->form, s->body, out);
    if (const PsName* n = token->as_name()) (void)ps_decode_name(n->raw);
    if (const PsArray* a = token->as_array(); a != nullptr && depth < 8) scan(a->body, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  scan(tovrin::postscript::PsBytes(data, size), 0);
  return 0;
}
