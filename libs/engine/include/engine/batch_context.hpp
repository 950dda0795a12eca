#pragma once

#include "engine/document_script_state.hpp"
#include "engine/script_log.hpp"
#include "pdf/object.hpp"
#include "redact/apply.hpp"
#include "redact/redaction_mark.hpp"
#include "xfa/xfa_form.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace varnosta::annot {
class AnnotationDeletions;
struct NewCommentRun;
}

namespace varnosta::engine {

// Fills the buffer with secure random bytes; an error text when it cannot.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

// The operating system's random source.
RandomSource os_random_source();

// The record of a form-script run of one batch.
struct ScriptRun {
  ScriptLists lists;
  SharedScriptState state;
  // The run has used its shared state (a failed batch must undo that).
  bool used_state = false;
  bool scripts_off = false;
  std::optional<std::vector<std::string>> calculation_order;
};

// What a PrepareGroupedText leaves as the batch's output.
struct GroupedText {
  std::string text;
  std::uint64_t prepared = 0;
  std::uint64_t repaired = 0;
  friend bool operator==(const GroupedText&, const GroupedText&) = default;
};

// What an application of redaction marks leaves for the change summary:
// three counts, one further value and a flag byte (2 means none).
struct ChangeCounters {
  std::array<std::uint64_t, 3> counts{};
  std::uint64_t further = 0;
  std::uint8_t flag = 2;
  friend bool operator==(const ChangeCounters&, const ChangeCounters&) = default;
};

// A redaction mark that the batch applied, with its page's object.
struct AppliedRedactionMark {
  pdf::CosObjectId page;
  redact::RedactionMark mark;
};

// A local calendar date.
struct LocalDate {
  std::int64_t year = 1970;
  std::uint32_t month = 1;
  std::uint32_t day = 1;
  friend bool operator==(const LocalDate&, const LocalDate&) = default;
};

// The state of one batch, lent to the runner and to the steps after it.
struct BatchContext {
  ScriptLists script_lists;
  std::vector<std::string> notices;
  std::vector<std::pair<std::string, std::string>> imported_names;
  std::vector<pdf::CosObjectId> redaction_objects;
  std::vector<AppliedRedactionMark> applied_marks;
  // The redaction marks made without an appearance for an application
  // later in the batch that has not applied them yet.
  std::vector<pdf::CosObjectId> marks_to_apply;
  // The report of the batch's last application of marks.
  std::optional<redact::RedactionReport> redaction_report;
  std::optional<ScriptRun> script_run;
  std::optional<std::string> modification_date;
  std::optional<GroupedText> grouped_text;
  RandomSource random_source;
  std::shared_ptr<const xfa::XfaForm> xfa_form;
  std::uint64_t page_count = 0;
  // The document's pages in order, listed by the first of a run of added
  // comments for the rest of it; reset by every other edit.
  std::optional<std::vector<pdf::CosObjectId>> comment_page_ids;
  // What the same run keeps from one comment to the next; reset with it.
  std::shared_ptr<annot::NewCommentRun> comment_run;
  // What a run of comment and link deletions one after another reads over
  // the whole file, read by the first of them for the rest of it; reset by
  // every other edit and by a deletion that fails.
  std::shared_ptr<annot::AnnotationDeletions> annotation_deletions;
  bool skip_field_scripts = false;
  LocalDate today;
  std::uint64_t seed = 0;
  std::uint64_t counter = 0;
  std::array<std::uint32_t, 3> xfa_writer{};
  std::uint32_t time_factor = 1;
  ChangeCounters change_counters;
  std::array<bool, 2> summary_flags{};
  // The name of the field that the batch's last property patch left.
  std::optional<std::string> patched_field_name;
  // The stop flag of the document's script state, which the batch's script
  // host answers from.
  std::shared_ptr<const std::atomic<bool>> script_stop;
  bool timed_out = false;
  bool script_stopped = false;
  bool scripts_off = false;
};

}  // namespace varnosta::engine
