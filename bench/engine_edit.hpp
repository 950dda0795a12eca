// What the edit benches share on the engine side: a file's bytes, and one
// edit run through an engine session of this process as a user's "open,
// edit, save" would.
#pragma once

#include "base/file_bytes.hpp"
#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace bench {

// Opens the bytes, runs the one edit and writes the committed bytes to `out`.
inline bool engine_edit(const std::shared_ptr<const varnosta::pdf::ByteBuffer>& bytes,
                        varnosta::engine::EditAction action, const std::string& out) {
  namespace engine = varnosta::engine;
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, "in.pdf", bytes);
  if (!id) return false;
  if (!engine::apply_batch_with_history(session, *id, std::move(action))) return false;
  auto document = engine::find_document(session, *id);
  if (!document) return false;
  const auto& written = (*document)->committed_bytes;
  std::FILE* f = std::fopen(out.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(written->data(), 1, written->size(), f) == written->size();
  return std::fclose(f) == 0 && ok;
}

// Runs one edit through a fresh session on `bytes`, as the timed round of a
// bench: the size of the committed file, or 0 with `failure` set to why.
inline std::size_t engine_edit_size(const std::shared_ptr<const varnosta::pdf::ByteBuffer>& bytes,
                                    varnosta::engine::EditAction action, std::string& failure) {
  namespace engine = varnosta::engine;
  engine::EngineSession session = engine::session_new();
  engine::set_scripts_off(session, true);
  auto id = engine::open_for_editing(session, "pages.pdf", bytes);
  if (!id) {
    failure = "the file could not be opened";
    return 0;
  }
  auto applied = engine::apply_batch_with_history(session, *id, std::move(action));
  if (!applied) {
    failure = applied.error().text();
    return 0;
  }
  return (*engine::find_document(session, *id))->committed_bytes->size();
}

// The whole file as the engine takes it, or null when it cannot be read.
inline std::shared_ptr<const varnosta::pdf::ByteBuffer> file_bytes(const std::string& path) {
  auto bytes = base::read_file_bytes(path, std::uint64_t{1} << 32);
  if (!bytes) return nullptr;
  return std::make_shared<const varnosta::pdf::ByteBuffer>(std::move(*bytes));
}

}  // namespace bench
