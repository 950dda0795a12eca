/*
 * Checks the limits and filters on what a document remembers: its notes and the output of its
 * scripts. Each test merges a batch into a list or log that may already hold something, then looks
 * at what was kept. The log carries state between merges, so several tests merge twice to see that
 * a limit or a once-only message still holds.
 */
#include "engine/document_notes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta::engine;

TEST(DocumentNotes, AtMostFiftyAndNoneTwice) {
  std::vector<std::string> notes;
  std::vector<std::string> sixty;
  for (int i = 0; i < 60; ++i) sixty.push_back("note " + std::to_string(i));
  add_document_notes(notes, sixty);
  ASSERT_EQ(notes.size(), 50u);
  EXPECT_EQ(notes.front(), "note 0");
  EXPECT_EQ(notes.back(), "note 49");
  // "a" is already there and is dropped, "c" is appended, and the second "a" is dropped too; the
  // old order stays.
  std::vector<std::string> small = {"a", "b"};
  const std::vector<std::string> again = {"a", "c", "a"};
  add_document_notes(small, again);
  EXPECT_EQ(small, (std::vector<std::string>{"a", "b", "c"}));
}

// The bare "XFA removed:" goes as well: the prefix needs text after it.
TEST(DocumentNotes, KeepOnlyXfaRemovalNotes) {
  std::vector<std::string> notes = {"XFA removed: the packets", "Imported XFA data: 3 node(s)",
                                    "XFA removed:", "XFA removed: more"};
  keep_xfa_removal_notes(notes);
  EXPECT_EQ(notes, (std::vector<std::string>{"XFA removed: the packets", "XFA removed: more"}));
}

// 10000 lines are kept plus one closing line, hence 10001. Once closed, the console takes neither
// "later" nor a second closing line.
TEST(ScriptLog, ConsoleLimits) {
  ScriptLog log;
  ScriptLists batch;
  for (int i = 0; i < 12000; ++i) batch.console.push_back("line " + std::to_string(i));
  merge_script_output(log, batch);
  ASSERT_EQ(log.console.size(), 10001u);
  EXPECT_EQ(log.console[9999], "line 9999");
  EXPECT_EQ(log.console.back(),
            "more console lines were left out: the scripts printed more than 10000 lines or "
            "1048576 bytes");
  ScriptLists next;
  next.console = {"later"};
  merge_script_output(log, next);
  EXPECT_EQ(log.console.size(), 10001u);
}

// 1048570 + 6 = 1048576 bytes exactly reaches the limit and still fits; "7" would pass it and is
// replaced by the closing line.
TEST(ScriptLog, ConsoleByteLimit) {
  ScriptLog log;
  ScriptLists batch;
  batch.console = {std::string(1048570, 'x'), "123456", "7"};
  merge_script_output(log, batch);
  ASSERT_EQ(log.console.size(), 3u);
  EXPECT_EQ(log.console[1], "123456");
  EXPECT_EQ(log.console[2], console_closing_line());
}

// 999 + 5 entries stop at 1000. "Unused" was announced as once-only but not shown, so the log
// doesn't record it.
TEST(ScriptLog, EntriesAndMessages) {
  ScriptLog log;
  log.entries.resize(999);
  ScriptLists batch;
  batch.entries.resize(5);
  batch.slot_values = {{"a", "1"}, {"b", "2"}};
  batch.messages = {"Once", "Plain", "Once"};
  batch.once_messages = {"Once", "Unused"};
  merge_script_output(log, batch);
  EXPECT_EQ(log.entries.size(), 1000u);
  EXPECT_EQ(log.slot_values.size(), 2u);
  // The second "Once" is no longer among the new once-only messages, so it
  // is an ordinary message.
  EXPECT_EQ(log.messages, (std::vector<std::string>{"Once", "Plain", "Once"}));
  EXPECT_EQ(log.once_messages, (std::vector<std::string>{"Once"}));
  ScriptLists next;
  next.messages = {"Once"};
  next.once_messages = {"Once"};
  merge_script_output(log, next);
  EXPECT_EQ(log.messages.size(), 3u);  // shown once per document
}

}  // namespace
