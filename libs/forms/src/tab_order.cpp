/*
 * Numbers the form widgets of a document in tab order, with one counter that runs on from page to
 * page. assign_tab_order copies rectangles and positions into records, splits them by page and
 * lets the page's Tabs entry choose between rows, columns and annotation order. Rows and columns
 * come from a sort along one axis, a grouping, and a sort within the groups along the other axis.
 */
#include "forms/tab_order.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace varnosta::forms {
namespace {

enum class TabMode { Rows, Columns, Annotations };

// A working copy, so mirroring the rect leaves the widget as it is; field and widget are the
// indexes that lead back to it. The rect reads left, bottom, right, top.
struct TabRecord {
  std::array<double, 4> rect{};
  std::uint64_t page = 0;
  std::size_t field = 0;
  std::size_t widget = 0;
  std::uint64_t position = 0;
};

// The IEEE total order as a signed integer.
std::int64_t total_key(double v) {
  // For a negative number the mask flips the 63 bits below the sign, so larger magnitudes give
  // smaller integers; -0.0 becomes -1, just before 0.0. NaN gets a fixed place too, where a plain
  // < would break the ordering std::stable_sort requires.
  std::int64_t bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Any value but R or C, S included, gives annotation order, as does a page without Tabs.
TabMode page_mode(const pdf::CosDocument& document, pdf::CosObjectId page) {
  const pdf::SharedObject object = pdf::get_object(document, page.number, page.generation);
  const pdf::CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return TabMode::Annotations;
  const pdf::CosObject* tabs = dict->get("Tabs");
  if (tabs == nullptr) return TabMode::Annotations;
  const pdf::SharedObject value = pdf::resolve_object(document, *tabs);
  if (value->is_name("R")) return TabMode::Rows;
  if (value->is_name("C")) return TabMode::Columns;
  return TabMode::Annotations;
}

bool right_to_left(const pdf::CosDocument& document) {
  pdf::SharedObject catalog_holder;
  const pdf::CosDictionary* catalog = pdf::resolve_to_dictionary(document, document.trailer().get("Root"), catalog_holder);
  if (catalog == nullptr) return false;
  pdf::SharedObject prefs_holder;
  const pdf::CosDictionary* prefs = pdf::resolve_to_dictionary(document, catalog->get("ViewerPreferences"), prefs_holder);
  if (prefs == nullptr) return false;
  const pdf::CosObject* direction = prefs->get("Direction");
  return direction != nullptr && pdf::resolve_object(document, *direction)->is_name("R2L");
}

// Groups the sorted records: a record joins the last group while its
// distance from the group's first record is below the threshold.
template <typename Distance, typename Threshold>
std::vector<std::vector<TabRecord>> group(const std::vector<TabRecord>& sorted, Distance distance, Threshold threshold) {
  std::vector<std::vector<TabRecord>> groups;
  for (const TabRecord& record : sorted) {
    if (!groups.empty()) {
      // Measuring from the first record keeps a group from drifting: with a threshold of 10, tops
      // 700, 693 and 688 give {700, 693} and {688}, though 688 is just 5 below 693.
      const TabRecord& first = groups.back().front();
      const double d = std::abs(distance(first, record));
      const double raw = threshold(first);
      // The floor of 2 lets flat rectangles group. NaN needs its own test, as std::max(2.0, raw)
      // would return 2 for it.
      if (!std::isnan(raw) && d < std::max(2.0, raw)) {
        groups.back().push_back(record);
        continue;
      }
    }
    groups.push_back({record});
  }
  return groups;
}

}  // namespace

void assign_tab_order(const pdf::CosDocument& document, std::vector<FormField>& fields,
                      std::span<const pdf::CosObjectId> page_order, const AnnotPositionMap& positions) {
  std::vector<TabRecord> records;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    for (std::size_t w = 0; w < fields[f].widgets.size(); ++w) {
      FieldWidget& widget = fields[f].widgets[w];
      widget.tab_index = -1;
      if (!widget.page) continue;
      const auto position = positions.find(widget.id);
      records.push_back({widget.rect, *widget.page, f, w, position == positions.end() ? 0 : position->second});
    }
  }
  if (records.empty()) return;
  if (right_to_left(document)) {
    for (TabRecord& r : records) {
      // Mirroring swaps the edges to keep left below right: 100 to 150 becomes -150 to -100, so
      // ascending order starts at the right of the page.
      const double x1 = r.rect[0];
      r.rect[0] = -r.rect[2];
      r.rect[2] = -x1;
    }
  }
  // Records by page, in record order.
  std::vector<std::vector<TabRecord>> by_page(page_order.size());
  for (const TabRecord& r : records) {
    // A record whose page lies past the end of page_order is dropped here, and its widget keeps
    // the tab_index of -1.
    if (r.page < by_page.size()) by_page[r.page].push_back(r);
  }
  std::int64_t next = 0;
  auto place = [&](const TabRecord& r) { fields[r.field].widgets[r.widget].tab_index = next++; };
  const auto top_desc = [](const TabRecord& a, const TabRecord& b) { return total_key(b.rect[3]) < total_key(a.rect[3]); };
  const auto left_asc = [](const TabRecord& a, const TabRecord& b) { return total_key(a.rect[0]) < total_key(b.rect[0]); };
  for (std::size_t k = 0; k < by_page.size(); ++k) {
    std::vector<TabRecord>& page = by_page[k];
    if (page.empty()) continue;
    const TabMode mode = page_mode(document, page_order[k]);
    if (mode == TabMode::Annotations) {
      std::stable_sort(page.begin(), page.end(), [](const TabRecord& a, const TabRecord& b) { return a.position < b.position; });
      for (const TabRecord& r : page) place(r);
      continue;
    }
    std::vector<std::vector<TabRecord>> groups;
    if (mode == TabMode::Rows) {
      // The sort from top to bottom must come before the grouping, because group compares a record
      // with the last group alone.
      std::stable_sort(page.begin(), page.end(), top_desc);
      groups = group(page, [](const TabRecord& first, const TabRecord& r) { return first.rect[3] - r.rect[3]; },
                     [](const TabRecord& first) { return (first.rect[3] - first.rect[1]) / 2; });
      for (auto& g : groups) std::stable_sort(g.begin(), g.end(), left_asc);
    } else {
      std::stable_sort(page.begin(), page.end(), left_asc);
      groups = group(page, [](const TabRecord& first, const TabRecord& r) { return r.rect[0] - first.rect[0]; },
                     [](const TabRecord& first) { return (first.rect[2] - first.rect[0]) / 2; });
      for (auto& g : groups) std::stable_sort(g.begin(), g.end(), top_desc);
    }
    for (const auto& g : groups) {
      for (const TabRecord& r : g) place(r);
    }
  }
}

}  // namespace varnosta::forms
