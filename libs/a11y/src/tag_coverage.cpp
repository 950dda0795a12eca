/*
 * Works out how much of the text that a page or form shows is covered by tags. A walk over the
 * parsed operators keeps a stack of marks for the open marked-content sequences and sorts each
 * text-showing operator into artifact, tagged or untagged. A form painted outside an artifact is
 * walked in turn, starting from the mark in force where it is painted and sharing the same
 * counters and budget. Content that can't be decoded or exceeds a limit clears complete, while the
 * rest is still counted.
 */
#include "a11y/tag_coverage.hpp"

#include "a11y/artifact_rewrite.hpp"
#include "content/content_operation.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/object_helpers.hpp"
#include "pdf/stream_decode.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace varnosta::a11y {
namespace {

using pdf::CosDictionary;
using pdf::CosObject;

// What the open marked-content sequences make of content shown now.
struct Mark {
  bool artifact = false;
  bool tagged = false;
  // The MCID when it is one of the page's own.
  std::optional<std::int64_t> page_mcid;
};

// The string is the last operand, since the double-quote operator puts two numbers ahead of it. A
// TJ array counts once one of its strings has bytes: [(A) -120 (B)] shows text, [() -120] doesn't.
bool shows_text(const content::ContentOperation& op) {
  if (op.operands.empty()) return false;
  const CosObject& last = op.operands.back();
  if (op.op == "TJ") {
    const pdf::CosArray* items = last.as_array();
    if (items == nullptr) return false;
    for (const CosObject& item : *items) {
      if (const auto* s = item.as_string(); s != nullptr && !s->bytes.empty()) return true;
    }
    return false;
  }
  const auto* s = last.as_string();
  return s != nullptr && !s->bytes.empty();
}

struct Coverage {
  const pdf::CosDocument& document;
  CoverageBudget& budget;
  std::vector<pdf::CosObjectId> open_forms;
  // Counts the paints of the whole walk and never goes down, unlike open_forms, so forms that
  // paint others many times over stay bounded even at a small depth.
  std::size_t forms_painted = 0;
  ContentCoverage out;

  // `in_form`: the content is a form's; `own_mcids`: the form has its own
  // StructParents, so that its MCIDs name content of its own.
  void walk(const pdf::ByteBuffer& bytes, const CosDictionary& resources, Mark base, bool in_form,
            bool own_mcids) {
    const content::ParsedContent parsed = content::parse_content(bytes, {}, budget.operations_left);
    // The counter is unsigned and shared with nested forms, so the subtraction is clamped at zero.
    budget.operations_left -=
        std::min<std::uint64_t>(budget.operations_left, parsed.operations.size());
    if (parsed.truncated) out.complete = false;
    const CosDictionary properties =
        pdf::read_resolved_dict_entry(document, resources, "Properties");
    std::optional<CosDictionary> xobjects;
    // The base mark stays at the bottom, so back() is valid even after a stray EMC.
    std::vector<Mark> marks{base};
    for (const content::ContentOperation& op : parsed.operations) {
      const std::string_view name = op.op;
      const Mark current = marks.back();
      if (name == "BMC" || name == "BDC") {
        Mark next = current;
        const auto* tag = op.operands.empty() ? nullptr : op.operands.front().as_name();
        if (tag != nullptr && tag->bytes == "Artifact") next.artifact = true;
        // Numbers in a form without StructParents are ignored, and its text keeps the mark it was
        // painted under. Painted inside page content with MCID 3, such text counts for 3.
        if (name == "BDC" && op.operands.size() >= 2 && (!in_form || own_mcids)) {
          if (const auto mcid = marked_content_mcid(document, properties, op.operands[1])) {
            next.tagged = true;
            // In a form with its own numbers the text is tagged, but the page MCID inherited from
            // outside no longer applies.
            next.page_mcid = in_form ? std::nullopt : std::optional(*mcid);
          }
        }
        marks.push_back(next);
      } else if (name == "EMC") {
        if (marks.size() > 1) marks.pop_back();
      } else if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
        // An artifact outranks an MCID, whichever of the two encloses the other.
        if (current.artifact || !shows_text(op)) continue;
        if (current.tagged) {
          if (current.page_mcid) out.text_mcids.insert(*current.page_mcid);
        } else {
          ++out.untagged_shows;
          if (in_form) ++out.untagged_in_forms;
        }
      } else if (name == "Do" && !current.artifact) {
        const auto* xobject = op.operands.empty() ? nullptr : op.operands.back().as_name();
        if (xobject == nullptr) continue;
        if (!xobjects) xobjects = pdf::read_resolved_dict_entry(document, resources, "XObject");
        paint(xobjects->get(xobject->bytes), resources, current);
      }
    }
  }

  void paint(const CosObject* entry, const CosDictionary& resources, Mark mark) {
    if (entry == nullptr) return;
    const pdf::CosObjectId* id = entry->as_reference();
    // A form already open in this chain would recurse without end. Skipping it leaves complete as
    // it was.
    if (id != nullptr && std::find(open_forms.begin(), open_forms.end(), *id) != open_forms.end())
      return;
    const pdf::SharedObject resolved = pdf::resolve_object(document, *entry);
    const pdf::CosStream* form = resolved ? resolved->as_stream() : nullptr;
    if (form == nullptr || pdf::dict_get_name(form->dict, "Subtype") != "Form") return;
    if (open_forms.size() >= coverage_form_depth_limit ||
        forms_painted >= coverage_form_paint_limit) {
      out.complete = false;
      return;
    }
    ++forms_painted;
    if (id != nullptr) open_forms.push_back(*id);
    walk_form(*form, resources, mark);
    if (id != nullptr) open_forms.pop_back();
  }

  void walk_form(const pdf::CosStream& form, const CosDictionary& resources, Mark mark) {
    auto decoded = pdf::decode_stream_budgeted(budget.decode, document, form);
    if (!decoded) {
      out.complete = false;
      return;
    }
    const CosDictionary own = pdf::read_resolved_dict_entry(document, form.dict, "Resources");
    // A form without resources of its own takes those of what paints it.
    const CosDictionary& used = form.dict.get("Resources") != nullptr ? own : resources;
    walk(*decoded, used, mark, true, form.dict.get("StructParents") != nullptr);
  }
};

}  // namespace

ContentCoverage page_content_coverage(const pdf::CosDocument& document, const CosDictionary& page,
                                      CoverageBudget& budget) {
  Coverage coverage{document, budget};
  const CosDictionary resources = pdf::read_resolved_dict_entry(document, page, "Resources");
  pdf::ByteBuffer buffer;
  if (const CosObject* contents = page.get("Contents")) {
    for (auto& decoded : pdf::decode_contents(budget.decode, document, *contents)) {
      if (!decoded) {
        coverage.out.complete = false;
        continue;
      }
      buffer.insert(buffer.end(), decoded->data.begin(), decoded->data.end());
      // The space keeps tokens apart at the join: a stream ending in 12 and one starting with 0 Td
      // would otherwise read as 120 Td.
      buffer.push_back(' ');
    }
  }
  coverage.walk(buffer, resources, Mark{}, false, false);
  return std::move(coverage.out);
}

// Walks the form as if painted under no mark and with no resources to fall back on. Since all of
// its text lies in a form, text_mcids stays empty and untagged_shows equals untagged_in_forms.
ContentCoverage form_content_coverage(const pdf::CosDocument& document, const pdf::CosStream& form,
                                      CoverageBudget& budget) {
  Coverage coverage{document, budget};
  coverage.walk_form(form, CosDictionary{}, Mark{});
  return std::move(coverage.out);
}

}  // namespace varnosta::a11y
