// Runs the input as a page's content through the operator loop with the
// null device, whole and in chunks whose size the first byte picks; both
// runs must leave the same state behind.
#include "tovrin-interpret/interpret.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Returns the lines traced while the content runs, which the entry point compares between a whole
// run and a chunked one. A chunk of 0 means a single final buffer; otherwise the buffer starts
// empty, and each round parses it, drops the bytes before the resume mark and appends more. The
// parser is rebuilt every round, while the context and device live through all of them and carry
// the state across.
std::vector<std::string> run(tovrin::syntax::ByteView content, std::size_t chunk) {
  using namespace tovrin;
  auto context = interpret::context_new(interpret::Matrix{1, 0, 0, -1, 0, 792}, interpret::Rect{0, 0, 612, 792},
                                        nullptr, interpret::default_settings(), interpret::create_shared_caches());
  std::vector<std::string> lines;
  context->tracer = [&](const std::string& line) { lines.push_back(line); };
  interpret::NullDevice device;
  std::vector<std::uint8_t> buffer;
  std::size_t offered = 0;
  bool final = chunk == 0;
  if (final) buffer.assign(content.begin(), content.end());
  for (;;) {
    syntax::SyntaxContentParser parser(buffer, final, false);
    interpret::run_content_ops(parser, syntax::SyntaxResources(), *context, device);
    if (final || !parser.suspended()) break;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(std::min(parser.resume_mark(), buffer.size())));
    // The step is at least as long as what was kept, so an operator longer than the chunk doubles
    // the buffer: with a chunk of 5 and 12 bytes kept, 12 more are added.
    const std::size_t n = std::min(std::max(chunk, buffer.size()), content.size() - offered);
    buffer.insert(buffer.end(), content.begin() + static_cast<std::ptrdiff_t>(offered),
                  content.begin() + static_cast<std::ptrdiff_t>(offered + n));
    offered += n;
    // With nothing left to append, one last round parses the remainder as final, which ends the
    // loop.
    if (n == 0) final = true;
  }
  while (context->state_count() > 1 || context->refusal_count() > 0) context->restore(device);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 61;
  const tovrin::syntax::ByteView content(data + 1, size - 1);
  if (run(content, 0) != run(content, chunk)) std::abort();
  return 0;
}
