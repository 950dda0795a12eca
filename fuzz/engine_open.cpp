// Opens the input for editing in a session, as the dispatcher does, and
// commits an empty batch and a scan edit, which read the document back.
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnosta::engine;
  auto bytes = std::make_shared<const varnosta::pdf::ByteBuffer>(data, data + size);
  EngineSession session = session_new();
  set_scripts_off(session, true);
  session.clock = [] { return std::uint64_t{1700000000}; };
  auto id = open_for_editing(session, "fuzz.pdf", bytes);
  if (!id) return 0;
  (void)apply_batch_with_history(session, *id, RunBatch{"fuzz", {}});
  (void)apply_batch_with_history(session, *id, EnhanceScannedFile{});
  return 0;
}
