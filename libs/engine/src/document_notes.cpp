/*
 * Merges notes and script output into running lists that outlive a single script run. Document
 * notes stay unique and stop at note_limit, while script entries and console text have limits of
 * their own. The closing line doubles as the mark of a full console: a later merge that finds it
 * at the end adds no more lines.
 */
#include "engine/document_notes.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace varnosta::engine {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

void add_document_notes(std::vector<std::string>& notes, std::span<const std::string> texts) {
  for (const std::string& text : texts) {
    if (contains(notes, text)) continue;
    if (notes.size() >= note_limit) continue;
    notes.push_back(text);
  }
}

void keep_xfa_removal_notes(std::vector<std::string>& notes) {
  constexpr std::string_view prefix = "XFA removed: ";
  std::erase_if(notes, [&](const std::string& note) { return !note.starts_with(prefix); });
}

std::string console_closing_line() {
  return fmt::format(
      "more console lines were left out: the scripts printed more than {} lines or {} bytes",
      console_line_limit, console_byte_limit);
}

void merge_script_output(ScriptLog& log, ScriptLists lists) {
  for (ScriptEntry& entry : lists.entries) {
    if (log.entries.size() >= script_entry_limit) break;
    log.entries.push_back(std::move(entry));
  }

  const std::string closing = console_closing_line();
  if (log.console.empty() || log.console.back() != closing) {
    std::size_t total = 0;
    for (const std::string& line : log.console) total += line.size();
    for (std::string& line : lists.console) {
      // The closing line comes on top of the line limit: with a limit of 100, a line is taken
      // while the log holds at most 99, so the closing line can be the 101st. Line breaks aren't
      // counted in total.
      if (log.console.size() <= console_line_limit - 1 &&
          total + line.size() <= console_byte_limit) {
        total += line.size();
        log.console.push_back(std::move(line));
        continue;
      }
      if (!contains(log.console, closing)) log.console.push_back(closing);
      break;
    }
  }

  for (FieldSlotValue& value : lists.slot_values) log.slot_values.push_back(std::move(value));

  for (std::string& message : lists.messages) {
    // A match uses up its entry in once_messages, so one entry covers one message of this batch.
    auto once = std::find(lists.once_messages.begin(), lists.once_messages.end(), message);
    if (once != lists.once_messages.end()) {
      lists.once_messages.erase(once);
      if (contains(log.once_messages, message)) continue;  // shown before
      // Copied here because the message itself is moved into log.messages below.
      log.once_messages.push_back(message);
    }
    log.messages.push_back(std::move(message));
  }
}

}  // namespace varnosta::engine
