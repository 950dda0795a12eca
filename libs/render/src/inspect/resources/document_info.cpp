// Encryption, document information, the Marked flag and page labels.
#include "resources.hpp"

#include "base/utf8.hpp"
#include "pdf/page_labels.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace varnosta::render::detail {

using brenvik::ModelArray;

// Without a usable information dictionary the report is left untouched. Otherwise the six standard
// texts are read through read_text_entry, and string entries under other keys are collected
// separately.
void inspect_information(InspectionContext& context, InspectionReport& report) {
  const ModelObject* value = context.source().trailer().get("Info");
  if (value == nullptr) return;
  auto resolved = context.source().resolve(*value);
  const ModelDictionary* info = DocumentView::dictionary_of(resolved ? *resolved : value);
  if (info == nullptr) return;
  report.title = read_text_entry(context, *info, "Title");
  report.author = read_text_entry(context, *info, "Author");
  report.subject = read_text_entry(context, *info, "Subject");
  report.keywords = read_text_entry(context, *info, "Keywords");
  report.creator = read_text_entry(context, *info, "Creator");
  report.producer = read_text_entry(context, *info, "Producer");
  // Keys listed here never appear among the other entries. That includes the two dates and
  // Trapped, which this function does not store anywhere.
  static constexpr std::array<std::string_view, 9> known = {"Title",   "Author",       "Subject",
                                                            "Keywords", "Creator",     "Producer",
                                                            "CreationDate", "ModDate", "Trapped"};
  std::vector<std::pair<std::string, std::string>> other;
  // The cap of 256 counts the entries kept, not those looked at, so skipped keys and empty texts
  // do not use it up.
  for (std::size_t i = 0; i < info->size() && other.size() < 256; ++i) {
    const std::string_view key = info->key(i);
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    auto entry = context.source().resolve(info->value(i));
    const brenvik::ModelString* s = entry ? (*entry)->as_string() : nullptr;
    if (s == nullptr) continue;
    std::string text(base::trim_white_space(pdf::decode_text_string(s->bytes)));
    if (text.empty()) continue;
    other.emplace_back(base::utf8_lossy(key), std::move(text));
  }
  report.other_info = std::move(other);
}

void inspect_marked(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report) {
  // Set before the lookups so that each early return leaves a definite false.
  report.marked = false;
  const ModelDictionary* mark_info = dictionary_entry(context, catalog, "MarkInfo");
  if (mark_info == nullptr) return;
  const ModelObject* marked = resolved_entry(context, *mark_info, "Marked");
  if (marked != nullptr && marked->as_boolean() != nullptr) report.marked = *marked->as_boolean();
}

namespace {

// The reason is placed in the middle of a notice sentence, so it is worded as a clause without a
// final full stop.
struct LabelSkip {
  std::string reason;
};

constexpr std::string_view missing_reason = "a number tree reference is missing or cyclic";
// 4 MiB, applied twice and separately: to the sum of the decoded prefixes and to the sum of the
// finished labels.
constexpr std::uint64_t label_text_limit = 4194304;

// The first value is the number shown on the range's start page. Without a style the pages carry
// the prefix alone.
struct LabelRange {
  std::string prefix;
  std::int64_t first = 1;
  std::optional<std::string> style;
};

// The label ranges by start page, or the reason the labels are skipped.
std::expected<std::map<std::uint64_t, const ModelDictionary*>, LabelSkip> walk_number_tree(
    InspectionContext& context, const ModelObject& root_value, std::vector<std::string>& warnings) {
  // Unlike the name tree walk, this one gives up on structural damage: a broken reference, a
  // repeated node or an exceeded limit rejects all labels, because a lost range would leave its
  // pages numbered by the range before it. A root that resolves to something other than a
  // dictionary just yields no ranges.
  auto root = context.source().resolve(root_value);
  if (!root) return std::unexpected(LabelSkip{std::string(missing_reason)});
  std::map<std::uint64_t, const ModelDictionary*> ranges;
  const ModelDictionary* root_dict = DocumentView::dictionary_of(*root);
  if (root_dict == nullptr) return ranges;
  struct Pending {
    const ModelDictionary* node;
    std::uint64_t depth;
  };
  std::vector<Pending> stack{{root_dict, 0}};
  std::set<const ModelDictionary*> visited;
  // One allowance for the whole tree. A node costs 1, a Nums array one per pair and a Kids array
  // one per item. It is signed so that a large array can push it below zero and be noticed.
  std::int64_t budget = 200000;
  const auto skip = [](std::string_view reason) { return std::unexpected(LabelSkip{std::string(reason)}); };
  while (!stack.empty()) {
    const Pending entry = stack.back();
    stack.pop_back();
    if (budget <= 0) return skip("the number tree has too many entries");
    if (entry.depth > 32) return skip("the number tree is too deep");
    if (!visited.insert(entry.node).second) return skip("the number tree repeats a node or contains a cycle");
    budget -= 1;
    if (const ModelObject* nums_value = entry.node->get("Nums")) {
      auto nums = context.source().resolve(*nums_value);
      if (!nums) return skip(missing_reason);
      if (const ModelArray* items = (*nums)->as_array()) {
        const auto n = static_cast<std::int64_t>(items->size());
        // Half the item count, rounded up: 5 items cost 5 - 2 = 3, although the fifth has no value
        // and is not read.
        budget -= n - n / 2;
        if (budget < 0) return skip("the number tree has too many entries");
        for (std::size_t i = 0; i + 1 < items->size(); i += 2) {
          auto key = context.source().resolve((*items)[i]);
          if (!key) return skip(missing_reason);
          auto value = context.source().resolve((*items)[i + 1]);
          if (!value) return skip(missing_reason);
          const std::int64_t* start = (*key)->as_integer();
          const ModelDictionary* dict = DocumentView::dictionary_of(*value);
          // Pairs with the wrong types or a negative page are ignored, whereas a reference that
          // cannot be resolved has already ended the walk.
          if (start == nullptr || dict == nullptr || *start < 0) continue;
          const auto page = static_cast<std::uint64_t>(*start);
          auto [it, inserted] = ranges.insert_or_assign(page, dict);
          // Keys are zero-based page indexes; the message adds 1 to show the page number a reader
          // expects.
          if (!inserted) warnings.push_back(fmt::format("a range starts on page {} twice; the later one is used", page + 1));
        }
      }
    }
    if (const ModelObject* kids_value = entry.node->get("Kids")) {
      auto kids = context.source().resolve(*kids_value);
      if (!kids) return skip(missing_reason);
      if (const ModelArray* items = (*kids)->as_array()) {
        const auto n = static_cast<std::int64_t>(items->size());
        budget -= n;
        if (budget < 0) return skip("the number tree has too many entries");
        const std::int64_t room = std::max<std::int64_t>(0, 200000 - static_cast<std::int64_t>(stack.size()));
        if (n > room) return skip("the number tree has too many pending nodes");
        // Kids of this node would sit at depth 33, so the tree is refused before they are
        // resolved.
        if (entry.depth == 32 && n != 0) return skip("the number tree is too deep");
        for (const ModelObject& kid : *items) {
          auto resolved = context.source().resolve(kid);
          if (!resolved) return skip(missing_reason);
          if (const ModelDictionary* d = DocumentView::dictionary_of(*resolved)) stack.push_back({d, entry.depth + 1});
        }
      }
    }
  }
  return ranges;
}

// A single prefix over a limit rejects the labels of the whole document, not just its own range.
// The result keeps the start pages as keys, which the later lookup by page depends on.
std::expected<std::map<std::uint64_t, LabelRange>, LabelSkip> read_ranges(
    InspectionContext& context, const std::map<std::uint64_t, const ModelDictionary*>& dicts) {
  std::map<std::uint64_t, LabelRange> ranges;
  std::uint64_t prefix_total = 0;
  for (const auto& [start, dict] : dicts) {
    LabelRange range;
    if (const ModelObject* st = resolved_entry(context, *dict, "St"); st && st->as_integer()) {
      // Numbering starts at 1 or higher: a stored 0 or negative value is raised to 1.
      range.first = std::max<std::int64_t>(1, *st->as_integer());
    }
    std::string prefix;
    if (const ModelObject* p = resolved_entry(context, *dict, "P")) {
      if (const brenvik::ModelString* s = p->as_string()) {
        // The stored size is tested before decoding, so an oversized prefix is never decoded. The
        // decoded size has its own limit below.
        if (s->bytes.size() > 2050) return std::unexpected(LabelSkip{"a raw prefix exceeds 2050 bytes"});
        prefix = pdf::decode_text_string(s->bytes);
      } else if (const brenvik::ModelName* n = p->as_name()) {
        if (n->bytes.size() > 2050) return std::unexpected(LabelSkip{"a raw prefix exceeds 2050 bytes"});
        prefix = base::utf8_lossy(n->bytes);
      }
    }
    // Only NULs are removed, because spaces in a prefix such as "Part " belong to the label.
    range.prefix = trim_nul(prefix);
    if (range.prefix.size() > 1024) return std::unexpected(LabelSkip{"a decoded prefix exceeds 1024 UTF-8 bytes"});
    prefix_total += range.prefix.size();
    if (prefix_total > label_text_limit) return std::unexpected(LabelSkip{"decoded prefixes exceed 4 MiB in total"});
    if (const ModelObject* s = resolved_entry(context, *dict, "S"); s && s->as_name()) range.style = s->as_name()->bytes;
    ranges.emplace(start, std::move(range));
  }
  return ranges;
}

std::string ascii_upper(std::string text) {
  // Changes ASCII letters only and does not depend on the locale.
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// Labels are first computed in full and written to the pages only on success. On failure the
// report gains one notice, the collected warnings are dropped and no page is changed. The pages
// must already be in the report, since their count drives the loop.
void inspect_page_labels(InspectionContext& context, const ModelDictionary& catalog, InspectionReport& report) {
  const ModelObject* root = catalog.get("PageLabels");
  if (root == nullptr) return;
  std::vector<std::string> warnings;
  // A range can fail on many pages with the same message, which should reach the report once.
  const auto add_warning_once = [&](std::string text) {
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(std::move(text));
  };
  auto run = [&]() -> std::expected<std::vector<std::pair<std::size_t, std::string>>, LabelSkip> {
    auto dicts = walk_number_tree(context, *root, warnings);
    if (!dicts) return std::unexpected(std::move(dicts.error()));
    auto ranges = read_ranges(context, *dicts);
    if (!ranges) return std::unexpected(std::move(ranges.error()));
    std::vector<std::pair<std::size_t, std::string>> labels;
    std::uint64_t label_total = 0;
    for (std::size_t p = 0; p < report.pages.size(); ++p) {
      // Finds the last range that starts at or before this page. With starts 0 and 4, page index 5
      // uses 4 and index 3 uses 0. If the first range starts at 4, index 2 has no range and gets
      // no label.
      auto it = ranges->upper_bound(p);
      if (it == ranges->begin()) continue;
      --it;
      const std::uint64_t start = it->first;
      const LabelRange& range = it->second;
      std::string numeric;
      if (range.style && range.style->size() == 1) {
        const auto first = static_cast<std::uint64_t>(range.first);
        const std::uint64_t offset = p - start;
        // Compared by subtraction so that the test itself cannot wrap around. A range starting at
        // index 4 with first number 5 gives index 6 the number 5 + 2 = 7.
        if (first > UINT64_MAX - offset) return std::unexpected(LabelSkip{"a page number overflows"});
        const std::uint64_t n = first + offset;
        const std::uint64_t room = pdf::page_label_text_limit - range.prefix.size();
        std::optional<std::string> text;
        switch ((*range.style)[0]) {
          case 'D': {
            std::string digits = std::to_string(n);
            if (digits.size() <= room) text = std::move(digits);
            break;
          }
          case 'R':
            if (auto t = pdf::page_label_text(n, room)) text = ascii_upper(std::move(*t));
            break;
          case 'r': text = pdf::page_label_text(n, room); break;
          case 'A':
            if (auto t = pdf::page_label_letters(n, room)) text = ascii_upper(std::move(*t));
            break;
          case 'a': text = pdf::page_label_letters(n, room); break;
          // An unknown style letter gives an empty number, leaving the prefix alone. That differs
          // from nullopt, which means the number did not fit in the remaining room.
          default: text = std::string(); break;
        }
        if (!text) {
          add_warning_once(fmt::format(
              "labels from page {} exceed {} UTF-8 bytes; those pages show their physical page numbers", start + 1,
              pdf::page_label_text_limit));
          // Only this page goes without a label; the loop carries on with the others.
          continue;
        }
        numeric = std::move(*text);
      }
      std::string label = range.prefix + numeric;
      // With neither prefix nor number the page's label is left unset rather than stored as empty
      // text.
      if (label.empty()) continue;
      label_total += label.size();
      if (label_total > label_text_limit) return std::unexpected(LabelSkip{"custom labels exceed 4 MiB in total"});
      labels.emplace_back(p, std::move(label));
    }
    return labels;
  };
  auto labels = run();
  if (!labels) {
    report.notices.push_back(
        fmt::format("Page labels were skipped: {}; using physical page numbers.", labels.error().reason));
    return;
  }
  for (auto& [page, label] : *labels) report.pages[page].label = std::move(label);
  for (const std::string& warning : warnings) report.notices.push_back(fmt::format("Page labels: {}.", warning));
}

}  // namespace varnosta::render::detail
