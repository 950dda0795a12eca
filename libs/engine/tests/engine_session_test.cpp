/*
 * Checks session behaviour that needs no look at saved PDF output: the starting state, how ids are
 * handed out, the clock and seed helpers, the reset of script state, and the texts of errors.
 * Tests that edit a document open it through open_bytes or open_for_editing with scripts off, then
 * address it by session and id. The script state hangs on a shared pointer, so a test can keep a
 * handle to the record from before a batch and compare it with the one the document holds
 * afterwards.
 */
#include "engine/engine_session.hpp"

#include "engine/apply_batch.hpp"
#include "engine/document_script_state.hpp"
#include "engine/open_for_editing.hpp"
#include "engine_fixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace engine_test;
using namespace varnosta::engine;
namespace brenvik = ::brenvik;

TEST(EngineSession, NewSession) {
  EngineSession session = session_new();
  EXPECT_TRUE(session.documents.empty());
  EXPECT_EQ(session.document_counter, 0u);
  EXPECT_FALSE(session.clock);
  EXPECT_FALSE(session.utc_offset);
  EXPECT_FALSE(session.script_time_factor);
  EXPECT_FALSE(session.scripts_off);
  EXPECT_FALSE(session.scripts_start_stopped);
  // This stops the test on a null pointer, because the next line dereferences it. The labels below
  // are guarded the same way.
  ASSERT_TRUE(session.no_fields);
  EXPECT_TRUE(session.no_fields->empty());
  ASSERT_TRUE(session.validity_labels);
  // The position carries the meaning: 0 is valid, 1 unknown, 2 invalid. Reordering the texts would
  // pair a verdict with the wrong label.
  EXPECT_EQ(session.validity_labels->texts[0], "Signature valid");
  EXPECT_EQ(session.validity_labels->texts[1], "Validity unknown");
  EXPECT_EQ(session.validity_labels->texts[2], "Signature invalid");
  set_scripts_off(session, true);
  EXPECT_TRUE(session.scripts_off);
}

TEST(EngineSession, OpenIdsInOrderWithAFailedOpenBetween) {
  EngineSession session = session_new();
  set_scripts_off(session, true);
  auto first = open_for_editing(session, "a.pdf", shared(simple_document(1).build()));
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1u);
  // A failed open uses up no id: the first document gets 1, this one fails, and the next gets 2,
  // not 3.
  auto failed = open_for_editing(session, "junk.pdf", shared("this is not a PDF at all"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, brenvik::OpenErrorKind::NotReadable);
  EXPECT_EQ(brenvik::open_error_text(failed.error()),
            "the file is not a readable PDF: no readable page tree or cross-reference data was found");
  auto second = open_for_editing(session, "b.pdf", shared(simple_document(2).build()));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 2u);
  EXPECT_EQ(session.documents.size(), 2u);
  EXPECT_EQ(find_document(session, 2).value()->name, "b.pdf");
  // Ids start at 1, so 0 names no document. OpenedSession also starts with id 0, so a failed
  // open_bytes leaves an id that finds nothing.
  auto none = find_document(session, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no such document");
  auto batch = apply_batch_with_history(session, 7, RemoveSecurity{});
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().kind, EngineErrorKind::NoSuchDocument);
}

TEST(EngineSession, ClockAndTime) {
  const auto now = now_or_clock(nullptr);
  ASSERT_TRUE(now);
  // A null clock falls back to the real time in seconds since 1970. The bound rules out a zero or
  // a count since the program started.
  EXPECT_GT(*now, 1600000000u);
  // A clock that is given is believed even when it returns 0; zero is a time here, not a sign that
  // the clock is missing.
  EXPECT_EQ(now_or_clock([] { return std::uint64_t{0}; }), 0u);
  EXPECT_EQ(local_date_of(0, 0), (LocalDate{1970, 1, 1}));
  // 365 days after the epoch is midnight on 1 January 1971 in UTC. The offset of -3600 seconds is
  // added before the date is taken, which gives 23:00 on the day before.
  EXPECT_EQ(local_date_of(86400 * 365, -3600), (LocalDate{1970, 12, 31}));
  EXPECT_EQ(local_date_of(1709164800, 0), (LocalDate{2024, 2, 29}));
  // The seed follows the document id, its change counter and the time.
  EXPECT_NE(batch_seed(1, 0, std::nullopt, 0), batch_seed(2, 0, std::nullopt, 0));
  EXPECT_NE(batch_seed(1, 0, std::nullopt, 0), batch_seed(1, 1, std::nullopt, 0));
  // With a zero counter and no time, only the document id is mixed in: id 1 is shifted up by 48
  // bits and XORed with the constant. Pinning the exact value keeps seeds the same from run to
  // run.
  EXPECT_EQ(batch_seed(1, 0, std::nullopt, 0), 0x9E3779B97F4A7C15ULL ^ (1ULL << 48));
}

TEST(EngineSession, ScriptStateReset) {
  // The old record gets values a fresh one does not have, so anything the reset forgot to clear
  // would show.
  DocumentScriptState old = DocumentScriptState::fresh_record();
  old.runs = 5;
  old.events = 2;
  old.fresh = false;
  old.used = true;
  old.field_identities = {65536};
  old.stop->store(true);
  // The link does not own its target. The anchor keeps the target alive, so an unexpired link in
  // the new record proves that the reset carried it over.
  auto anchor = std::make_shared<int>(1);
  old.link = std::shared_ptr<const void>(anchor);
  const auto shared_part = old.shared;
  DocumentScriptState next = reset_script_state(old);
  // The worker is handed on: the old record is marked as taken from, and the new one is not.
  EXPECT_TRUE(old.worker.taken);
  EXPECT_FALSE(next.worker.taken);
  EXPECT_EQ(next.shared, shared_part);
  EXPECT_FALSE(next.link.expired());
  EXPECT_EQ(next.runs, 0u);
  EXPECT_EQ(next.events, 0u);
  EXPECT_TRUE(next.fresh);
  EXPECT_FALSE(next.used);
  EXPECT_TRUE(next.field_identities.empty());
  EXPECT_FALSE(next.stop->load());
  // The new record needs a stop flag of its own. The old flag stays raised for whoever still holds
  // it, and must not stop work under the new record.
  EXPECT_NE(next.stop, old.stop);
  EXPECT_NE(next.cell, old.cell);
}

TEST(EngineSession, PoisonedStateRefusesTheBatch) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SharedScriptState held = s.document().state;
  // A holder that leaves by an exception poisons the lock.
  try {
    auto lock = held->lock();
    ASSERT_TRUE(lock);
    throw std::runtime_error("worker failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(held->poisoned());
  // Scripts are off in this session, yet the batch still needs the script state and is refused
  // when its lock is poisoned.
  auto batch = apply_batch_with_history(s.session, s.id, EnhanceScannedFile{});
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().kind, EngineErrorKind::Refused);
  EXPECT_EQ(batch.error().text(), "script runtime unavailable");
  // The refresh leaves a poisoned record as it is.
  refresh_document_state(s.document().state);
  EXPECT_EQ(s.document().state, held);
}

TEST(EngineSession, StopFlagGivesAFreshStateBeforeTheBatch) {
  OpenedSession s = open_bytes(shared(simple_document(1).build()));
  SharedScriptState before = s.document().state;
  (*before->lock())->stop->store(true);
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, EnhanceScannedFile{}));
  EXPECT_NE(s.document().state, before);
  // The taken worker shows that the new state came from a reset of the old record. The handle kept
  // in `before` lets the test look at that record after the document has let go of it.
  EXPECT_TRUE((*before->lock())->worker.taken);
}

TEST(EngineSession, ErrorTexts) {
  struct Case {
    EngineError error;
    const char* text;
  };
  HistoryLabel label = plain_history_label("Delete pages");
  // Page errors are built from indexes that start at 0 but speak of pages from 1, so
  // page_not_found(2) reads "page 3". A detail without a second part is shown without a colon.
  const Case cases[] = {
      {EngineError::no_such_document(), "no such document"},
      {EngineError::not_editable("bad xref"), "this document can't be edited: bad xref"},
      {EngineError::unavailable("x is not available in this build"), "x is not available in this build"},
      {EngineError::failed("it failed"), "it failed"},
      {EngineError::detail("in.txt", "no face"), "in.txt: no face"},
      {EngineError::detail("alone"), "alone"},
      {EngineError::write_failed("disk"), "the edited document could not be written: disk"},
      {EngineError::reopen_failed("parse"), "the edited document could not be reopened: parse"},
      {EngineError::could_not_use("a.pdf: reason"), "couldn't use a.pdf: reason"},
      {EngineError::signed_document(label),
       "Delete pages isn't possible in a signed document: it would rewrite the file and "
       "invalidate the signatures"},
      {EngineError::refused("there is nothing to remove"), "there is nothing to remove"},
      {EngineError::organize(varnosta::organize::OrganizeError::last_page()),
       "a document must keep at least one page"},
      {EngineError::organize(varnosta::organize::OrganizeError::page_not_found(2)),
       "page 3 does not exist"},
      {EngineError::edit(varnosta::edit::EditError::missing_page(0)), "page 1 does not exist"},
      {EngineError::annotation(varnosta::annot::AnnotationError::model_too_large(300000000, 268435456)),
       "the 3D model is 300000000 bytes; the largest accepted is 268435456"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine_error_message(c.error), c.text);
}

}  // namespace
