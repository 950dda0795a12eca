#pragma once

// Sessions opened on test documents.

#include "engine/apply_batch.hpp"
#include "engine/engine_session.hpp"
#include "engine/open_for_editing.hpp"
#include "engine/session_document.hpp"
#include "pdf_fixtures.hpp"

#include <gtest/gtest.h>

namespace engine_test {

namespace engine = varnosta::engine;

// A session as both callers make it: scripts off, one document opened.
struct OpenedSession {
  engine::EngineSession session = engine::session_new();
  std::uint64_t id = 0;
  engine::SessionDocument& document() { return *engine::find_document(session, id).value(); }
};

inline OpenedSession open_bytes(const pdf::SharedBuffer& bytes, const std::string& name = "test.pdf") {
  OpenedSession s;
  engine::set_scripts_off(s.session, true);
  auto opened = engine::open_for_editing(s.session, name, bytes);
  EXPECT_TRUE(opened.has_value()) << (opened ? "" : ::brenvik::open_error_text(opened.error()));
  if (opened) s.id = *opened;
  return s;
}

}  // namespace engine_test
