/*
 * Reads, checks, edits and writes the page label ranges kept in a PDF's PageLabels number tree.
 * Reading walks the tree under budgets and yields ranges sorted by start page with no start
 * repeated; the editing functions rely on that order. Edits work on this flat list, and
 * write_page_labels validates it in full before it adds objects and points the catalog at a new
 * single-node tree. A range runs until the next one starts, so changing one start also changes the
 * length of the range before it.
 */
#include "organize/page_labels.hpp"

#include "organize/object_remap.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "pdf/page_labels.hpp"
#include "pdf/text_string.hpp"

#include <algorithm>
#include <limits>

namespace varnosta::organize {
namespace {

using namespace detail;

// Held in 64 bits so that comparisons and sums against it are done in 64 bits and can't wrap at
// the 32-bit limit.
constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

OrganizeError labels_error(std::string_view reason) {
  return OrganizeError::with_message(
      std::string("Page labels could not be processed: ").append(reason));
}

template <typename T = void>
OrganizeResult<T> refuse(std::string_view reason) {
  return std::unexpected(labels_error(reason));
}

// A letter's position is the numeric value of its PageLabelStyle. Reading searches this string and
// writing indexes it, so order and enum must change together. NoNumber has no letter and must not
// be used as an index.
constexpr std::string_view style_letters = "DRrAa";

// The reader of one PageLabels tree under its budgets.
struct LabelReader {
  const pdf::CosDocument& document;
  std::uint64_t entries = label_entries_budget;
  std::uint64_t prefixes = label_prefix_budget;
  IdSet visited;
  std::vector<PageLabelRange> ranges;

  OrganizeResult<void> take(std::uint64_t amount) {
    // Compared before subtracting, because the unsigned budget would otherwise wrap to a huge
    // value.
    if (entries < amount) return refuse("the number tree has too many entries");
    entries -= amount;
    return {};
  }

  // Follows a chain of references from a value (the first reference
  // included), without the visited set.
  OrganizeResult<Held> follow(Held value) {
    // The set is new for each call, so two labels may refer to the same object. It only catches a
    // chain that returns to itself, while the counter caps long chains without a loop.
    IdSet chain;
    std::uint64_t followed = 0;
    while (value && value->as_reference() != nullptr) {
      const CosObjectId id = *value->as_reference();
      if (++followed > label_reference_chain_limit || already_visited(chain, id)) {
        return refuse<Held>("a number tree reference is cyclic or too deeply nested");
      }
      SharedObject next = load(document, id);
      // The raw pointer is taken before the move. Held then carries both the owner and the
      // pointer, so the object stays alive while it is in use.
      const CosObject* raw = next.get();
      value = Held{std::move(next), raw};
    }
    return value;
  }

  // Gives an empty Held when the node is no dictionary or lacks the key, so callers must test the
  // result before they dereference it. A direct value shares the node's holder, since it lives
  // inside that object.
  OrganizeResult<Held> entry(const Held& node, std::string_view key) {
    const CosDictionary* dict = node.dict();
    const CosObject* value = dict == nullptr ? nullptr : dict->get(key);
    if (value == nullptr) return Held{};
    return follow(Held{node.holder, value});
  }

  OrganizeResult<void> walk(Held node, std::uint64_t depth) {
    if (auto taken = take(1); !taken) return taken;
    if (depth > label_tree_depth_limit) return refuse("the number tree is too deep");
    // Referenced nodes are remembered for the whole walk, so a node reached from two parents is
    // refused just like a cycle. Direct nodes have no id to remember; depth and the entry budget
    // limit those.
    if (const CosObjectId* id = node->as_reference()) {
      if (already_visited(visited, *id)) {
        return refuse("the number tree repeats a node or contains a cycle");
      }
      SharedObject loaded = load(document, *id);
      const CosObject* raw = loaded.get();
      auto followed = follow(Held{std::move(loaded), raw});
      if (!followed) return std::unexpected(std::move(followed.error()));
      node = std::move(*followed);
    }
    if (node.dict() == nullptr) return {};
    auto nums = entry(node, "Nums");
    if (!nums) return std::unexpected(std::move(nums.error()));
    if (const CosArray* pairs = nums->array()) {
      // Charges one unit per pair, rounded up: 5 elements cost 5 - 2 = 3. The loop below reads two
      // pairs of those and ignores the last key, which has no value.
      if (auto taken = take(pairs->size() - pairs->size() / 2); !taken) return taken;
      for (std::size_t i = 0; i + 1 < pairs->size(); i += 2) {
        const std::optional<std::int64_t> key = pdf::object_as_integer((*pairs)[i]);
        // Negative or non-integer keys and values that aren't dictionaries are passed over, so one
        // bad pair doesn't lose the other labels. Broken reference chains and exceeded limits do
        // end the read.
        if (!key || *key < 0) continue;
        auto value = follow(Held{nums->holder, &(*pairs)[i + 1]});
        if (!value) return std::unexpected(std::move(value.error()));
        if (value->dict() == nullptr) continue;
        if (auto read = read_label(*value, static_cast<std::uint64_t>(*key)); !read) return read;
      }
    }
    auto kids = entry(node, "Kids");
    if (!kids) return std::unexpected(std::move(kids.error()));
    if (const CosArray* list = kids->array()) {
      if (auto taken = take(list->size()); !taken) return taken;
      // A node at the depth limit may carry an empty Kids array but no children.
      if (!list->empty() && depth == label_tree_depth_limit) {
        return refuse("the number tree is too deep");
      }
      for (const CosObject& kid : *list) {
        if (auto walked = walk(Held{kids->holder, &kid}, depth + 1); !walked) return walked;
      }
    }
    return {};
  }

  OrganizeResult<void> read_label(const Held& label, std::uint64_t start) {
    const CosDictionary& dict = *label.dict();
    std::string prefix;
    auto p = entry(label, "P");
    if (!p) return std::unexpected(std::move(p.error()));
    if (*p) {
      if (const pdf::CosString* s = (*p)->as_string()) {
        // The raw length is tested before decoding to bound the work. The decoded text needs its
        // own test, as its UTF-8 size can differ from the raw size.
        if (s->bytes.size() > label_raw_prefix_limit) return refuse("a raw prefix exceeds 2050 bytes");
        prefix = pdf::decode_text_string(s->bytes);
        if (prefix.size() > label_text_limit) {
          return refuse("a decoded prefix exceeds 1024 UTF-8 bytes");
        }
      }
    }
    if (prefix.size() > prefixes) return refuse("decoded prefixes exceed 4 MiB in total");
    prefixes -= prefix.size();
    // Stays NoNumber when S is missing, longer than one character or not a known letter.
    PageLabelStyle style = PageLabelStyle::NoNumber;
    if (const auto s = pdf::dict_get_name(dict, "S"); s && s->size() == 1) {
      if (const std::size_t at = style_letters.find((*s)[0]); at != std::string_view::npos) {
        style = static_cast<PageLabelStyle>(at);
      }
    }
    std::uint64_t first = 1;
    if (const auto st = pdf::dict_get_integer(dict, "St"); st && *st > 1) {
      first = static_cast<std::uint64_t>(*st);
    }
    // Without a numeral the first number is never displayed, so it is clamped; with one, clamping
    // would change the label, so the range is refused.
    if (first > u32_max) {
      if (style != PageLabelStyle::NoNumber) {
        return refuse("a first number exceeds the supported integer range");
      }
      first = u32_max;
    }
    ranges.push_back(PageLabelRange{std::move(prefix), start, static_cast<std::uint32_t>(first), style});
    return {};
  }
};

std::size_t decimal_digits(std::uint64_t n) {
  std::size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

std::uint64_t roman_length(std::uint64_t n) {
  static constexpr std::uint64_t digit_length[] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 2};
  // Each thousand adds one M, and the table gives the numeral length of each lower digit. 1994
  // gives 1 + 2 + 2 + 2 = 7, the length of MCMXCIV.
  return n / 1000 + digit_length[(n / 100) % 10] + digit_length[(n / 10) % 10] + digit_length[n % 10];
}

// The longest Roman numeral from lo to hi: the numbers of the first and of
// the last thousand the run touches are walked; each whole thousand k
// between them is at its longest at k * 1000 + 888.
std::uint64_t max_roman_length(std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t best = 0;
  const std::uint64_t lo_k = lo / 1000;
  const std::uint64_t hi_k = hi / 1000;
  const std::uint64_t first_end = lo_k == hi_k ? hi : lo_k * 1000 + 999;
  for (std::uint64_t n = lo; n <= first_end; ++n) best = std::max(best, roman_length(n));
  if (hi_k > lo_k) {
    for (std::uint64_t n = hi_k * 1000; n <= hi; ++n) best = std::max(best, roman_length(n));
    // hi_k - 1 is the highest thousand lying wholly between the ends, and 888 takes 12 letters.
    // For 1500 to 4200 that is 3888 with 3 + 12 = 15. At most two thousand numbers are walked
    // however long the run is.
    if (hi_k - lo_k >= 2) best = std::max(best, (hi_k - 1) + 12);
  }
  return best;
}

// Leaves out what read_label assumes by default: no S means no number, no P an empty prefix and no
// St a first number of 1.
CosDictionary label_dictionary(const PageLabelRange& range) {
  CosDictionary dict;
  if (range.style != PageLabelStyle::NoNumber) {
    pdf::dict_set(dict, "S",
                  CosObject::name(std::string(1, style_letters[static_cast<std::size_t>(range.style)])));
  }
  if (!range.prefix.empty()) {
    pdf::dict_set(dict, "P",
                  CosObject(std::in_place_type<pdf::CosString>, pdf::encode_text_string(range.prefix)));
  }
  if (range.first != 1) pdf::dict_set(dict, "St", CosObject::integer(range.first));
  return dict;
}

OrganizeResult<void> from_pdf(pdf::PdfResult<void> result) {
  if (!result) return std::unexpected(OrganizeError::from_pdf(std::move(result.error())));
  return {};
}

}  // namespace

OrganizeResult<std::vector<PageLabelRange>> read_page_labels(const pdf::CosDocument& document) {
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return std::vector<PageLabelRange>{};
  const CosObject* labels = catalog->dict->get("PageLabels");
  if (labels == nullptr) return std::vector<PageLabelRange>{};
  LabelReader reader{document};
  if (auto walked = reader.walk(Held{catalog->object, labels}, 0); !walked) {
    return std::unexpected(std::move(walked.error()));
  }
  std::vector<PageLabelRange>& ranges = reader.ranges;
  // The sort must be stable: ranges with equal starts keep their reading order, and the loop below
  // depends on that to let the later one win.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const PageLabelRange& a, const PageLabelRange& b) { return a.start < b.start; });
  // Of several ranges with one start, the one read last stays.
  std::vector<PageLabelRange> unique;
  for (PageLabelRange& range : ranges) {
    if (!unique.empty() && unique.back().start == range.start) {
      unique.back() = std::move(range);
    } else {
      unique.push_back(std::move(range));
    }
  }
  return unique;
}

OrganizeResult<std::uint32_t> page_number_in_range(const PageLabelRange& range, std::uint64_t page) {
  // Numberless ranges don't count up, so their first number is passed on unchanged to a range
  // split off from them.
  if (range.style == PageLabelStyle::NoNumber) return range.first;
  // The first test keeps the subtraction from wrapping, the second keeps the sum small enough for
  // 64 bits. With start 4 and first 10, page 7 gets 10 + 3 = 13.
  if (page < range.start || page - range.start > u32_max) return refuse<std::uint32_t>("a page number is too large");
  const std::uint64_t number = std::uint64_t{range.first} + (page - range.start);
  if (number > u32_max) return refuse<std::uint32_t>("a page number overflows");
  return static_cast<std::uint32_t>(number);
}

OrganizeResult<std::string> label_for_page(const PageLabelRange& range, std::uint64_t page) {
  if (range.prefix.size() > label_text_limit) return refuse<std::string>("a prefix exceeds 1024 UTF-8 bytes");
  auto number = page_number_in_range(range, page);
  if (!number) return std::unexpected(std::move(number.error()));
  // Can't wrap, as the prefix was checked above. The letter and Roman helpers receive this limit,
  // since their numerals can grow very long for large numbers.
  const std::uint64_t room = label_text_limit - range.prefix.size();
  std::optional<std::string> numeral;
  switch (range.style) {
    case PageLabelStyle::Decimal:
      numeral = std::to_string(*number);
      break;
    case PageLabelStyle::UpperLetters:
    case PageLabelStyle::LowerLetters:
      numeral = pdf::page_label_letters(*number, room);
      break;
    case PageLabelStyle::UpperRoman:
    case PageLabelStyle::LowerRoman:
      numeral = pdf::page_label_text(*number, room);
      break;
    case PageLabelStyle::NoNumber:
      numeral = std::string();
      break;
  }
  if (!numeral || numeral->size() > room) return refuse<std::string>("a label exceeds 1024 UTF-8 bytes");
  if (range.style == PageLabelStyle::UpperRoman || range.style == PageLabelStyle::UpperLetters) {
    for (char& c : *numeral) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return range.prefix + *numeral;
}

// Finds the longest label of each range by arithmetic instead of building every label. The ranges
// must be sorted by start, because each one is taken to end just before the next. Numberless
// ranges and those starting past the last page are skipped, so callers check those prefixes
// separately.
OrganizeResult<void> check_label_lengths(std::span<const PageLabelRange> ranges,
                                         std::uint64_t page_count) {
  if (page_count == 0) return {};
  const std::uint64_t last = page_count - 1;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const PageLabelRange& range = ranges[i];
    if (range.start > last || range.style == PageLabelStyle::NoNumber) continue;
    std::uint64_t end = last;
    if (i + 1 < ranges.size() && ranges[i + 1].start > 0) end = std::min(end, ranges[i + 1].start - 1);
    // True when the next range has the same start, which leaves this one no pages.
    if (end < range.start) continue;
    const std::uint64_t span = end - range.start;
    // Saturates instead of wrapping. A range with start 0 and first 5 that ends on page 9 has 5 +
    // 9 = 14 as its largest number.
    const std::uint64_t largest =
        span > std::numeric_limits<std::uint64_t>::max() - range.first ? std::numeric_limits<std::uint64_t>::max()
                                                                        : range.first + span;
    if (range.prefix.size() > label_text_limit) return refuse("a prefix exceeds 1024 UTF-8 bytes");
    const std::uint64_t clamped = std::min(largest, u32_max);
    std::uint64_t length = 0;
    switch (range.style) {
      case PageLabelStyle::Decimal:
        length = decimal_digits(clamped);
        break;
      case PageLabelStyle::UpperLetters:
      case PageLabelStyle::LowerLetters:
        // Letters repeat after each 26 numbers: 26 needs one letter, 27 two and 53 three.
        length = clamped == 0 ? 1 : (clamped - 1) / 26 + 1;
        break;
      case PageLabelStyle::UpperRoman:
      case PageLabelStyle::LowerRoman:
        // Length doesn't grow steadily here, as VIII is longer than X, so the whole run matters
        // and not just its largest number.
        length = max_roman_length(std::min<std::uint64_t>(range.first, clamped), clamped);
        break;
      case PageLabelStyle::NoNumber:
        break;
    }
    if (range.prefix.size() + length > label_text_limit) return refuse("a label exceeds 1024 UTF-8 bytes");
    if (largest > u32_max) return refuse("a page number overflows");
  }
  return {};
}

// Tests a range as if it ran to the last page. The call to label_for_page covers what
// check_label_lengths skips: a numberless prefix, or a start past the end.
bool range_labels_fit(const PageLabelRange& range, std::uint64_t page_count) {
  return label_for_page(range, range.start).has_value() &&
         check_label_lengths(std::span(&range, 1), page_count).has_value();
}

// Appends a range unless it merely continues the last one, so callers must push in order of start.
// After a decimal range with start 0 and first 1, one with the same prefix, start 5 and first 6
// adds nothing, since 1 + 5 = 6. The caller owns the prefix budget, which is charged only for
// ranges that are kept.
OrganizeResult<void> push_label_range(std::vector<PageLabelRange>& list, std::uint64_t& prefix_budget,
                                      const PageLabelRange& range) {
  if (!list.empty()) {
    const PageLabelRange& last = list.back();
    if (last.style == range.style && last.prefix == range.prefix) {
      if (range.style == PageLabelStyle::NoNumber) {
        if (range.first == last.first) return {};
      } else if (range.start >= last.start && range.start - last.start <= u32_max) {
        const std::uint64_t continued = std::uint64_t{last.first} + (range.start - last.start);
        if (continued <= u32_max && continued == range.first) return {};
      }
    }
  }
  if (list.size() >= label_ranges_limit) return refuse("the number tree has too many entries");
  if (range.prefix.size() > prefix_budget) return refuse("decoded prefixes exceed 4 MiB in total");
  prefix_budget -= range.prefix.size();
  list.push_back(range);
  return {};
}

OrganizeResult<void> write_page_labels(pdf::CosDocument& document,
                                       std::span<const PageLabelRange> ranges) {
  auto root = page_tree_root(document);
  if (!root) return std::unexpected(std::move(root.error()));
  const std::optional<Catalog> catalog = find_catalog(document);
  if (!catalog) return std::unexpected(OrganizeError::no_page_tree());
  // No ranges means no labels: the key is removed, and a document without one is left untouched.
  if (ranges.empty()) {
    if (catalog->dict->get("PageLabels") == nullptr) return {};
    return from_pdf(rewrite_key(document, catalog->id, "PageLabels", std::nullopt));
  }
  if (ranges.size() > label_ranges_limit) return refuse("the number tree has too many entries");
  std::uint64_t budget = label_prefix_budget;
  for (const PageLabelRange& range : ranges) {
    // Starts are written as signed 64-bit integers, so they must stay below 2^63. A first number
    // of 0 would be read back as 1.
    if (range.first == 0 || range.start >= (std::uint64_t{1} << 63)) {
      return refuse("range starts and first numbers must be valid positive PDF integers");
    }
    if (auto label = label_for_page(range, range.start); !label) {
      return std::unexpected(std::move(label.error()));
    }
    if (range.prefix.size() > budget) return refuse("decoded prefixes exceed 4 MiB in total");
    budget -= range.prefix.size();
  }
  std::vector<PageLabelRange> sorted(ranges.begin(), ranges.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PageLabelRange& a, const PageLabelRange& b) { return a.start < b.start; });
  // After sorting, equal starts are neighbours, so comparing adjacent ranges finds every
  // duplicate.
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i].start == sorted[i - 1].start) return refuse("range start pages must be unique");
  }
  auto count = page_count(document);
  if (!count) return std::unexpected(std::move(count.error()));
  if (auto checked = check_label_lengths(sorted, *count); !checked) return checked;
  // From here on the document changes, so the checks on the ranges have to stay above. The catalog
  // key is rewritten last, once the tree it refers to is complete.
  CosArray nums;
  nums.reserve(sorted.size() * 2);
  for (const PageLabelRange& range : sorted) {
    const std::uint32_t label = insert_new_object(document, CosObject::dictionary(label_dictionary(range)));
    nums.push_back(CosObject::integer(static_cast<std::int64_t>(range.start)));
    nums.push_back(CosObject::reference(label, 0));
  }
  CosDictionary tree;
  pdf::dict_set(tree, "Nums", CosObject::array(std::move(nums)));
  const std::uint32_t tree_number = insert_new_object(document, CosObject::dictionary(std::move(tree)));
  return from_pdf(rewrite_key(document, catalog->id, "PageLabels", CosObject::reference(tree_number, 0)));
}

OrganizeResult<void> shift_labels_for_inserted_pages(pdf::CosDocument& document,
                                                     std::uint64_t position, std::uint64_t count) {
  auto ranges = read_page_labels(document);
  // Labels that can't be read are left as they are and don't make the call fail.
  if (!ranges || ranges->empty() || count == 0) return {};
  bool moved = false;
  for (PageLabelRange& range : *ranges) {
    // A range at 0 stays, so it also covers pages inserted at the front. With position 3 and count
    // 2, starts 0, 3 and 5 become 0, 5 and 7, and the new pages continue the range at 0.
    if (range.start == 0 || range.start < position) continue;
    range.start += count;
    moved = true;
  }
  if (!moved) return {};
  return write_page_labels(document, *ranges);
}

// Relabels the zero-based pages first_page to last_page, both included, and keeps the labels of
// the pages around them. With ten pages numbered from 1, relabelling pages 2 to 4 leaves the range
// at 0, puts the new one at 2 and starts a third at 5 with first number 6, which page 5 had
// before.
OrganizeResult<void> set_page_labels(pdf::CosDocument& document, std::uint64_t first_page,
                                     std::uint64_t last_page, PageLabelStyle style,
                                     const std::string& prefix, std::uint32_t first_number) {
  if (prefix.size() > label_text_limit) return refuse("a prefix exceeds 1024 UTF-8 bytes");
  auto count = page_count(document);
  if (!count) return std::unexpected(std::move(count.error()));
  if (last_page >= *count) return std::unexpected(OrganizeError::page_not_found(last_page));
  if (last_page < first_page) return std::unexpected(OrganizeError::page_not_found(first_page));
  auto old = read_page_labels(document);
  if (!old) return std::unexpected(std::move(old.error()));
  // Gives pages before the first stored range something to belong to, so the search for a covering
  // range below can't come up empty.
  if (old->empty() || old->front().start != 0) old->insert(old->begin(), default_label_range);

  std::vector<PageLabelRange> wanted;
  for (const PageLabelRange& range : *old) {
    if (range.start < first_page) wanted.push_back(range);
  }
  wanted.push_back(PageLabelRange{prefix, first_page, first_number == 0 ? 1u : first_number, style});
  const std::uint64_t after = last_page + 1;
  if (after < *count) {
    const PageLabelRange* covering = nullptr;
    for (const PageLabelRange& range : *old) {
      // The list ascends, so the last match is the range in force on that page. It may begin
      // inside the relabelled span or exactly at after; the copy loop below takes only later
      // starts, so no start is added twice.
      if (range.start <= after) covering = &range;
    }
    // The default range at 0 always covers.
    auto number = page_number_in_range(*covering, after);
    if (!number) return std::unexpected(std::move(number.error()));
    wanted.push_back(PageLabelRange{covering->prefix, after, *number, covering->style});
    for (const PageLabelRange& range : *old) {
      if (range.start > after) wanted.push_back(range);
    }
  }
  // Pushing the pieces through push_label_range joins neighbours that turn out to continue each
  // other, for example when the new labels equal the old ones.
  std::vector<PageLabelRange> result;
  std::uint64_t budget = label_prefix_budget;
  for (const PageLabelRange& range : wanted) {
    if (auto pushed = push_label_range(result, budget, range); !pushed) return pushed;
  }
  // A lone default range says the same as no labels, so the empty list makes write_page_labels
  // drop the key.
  if (result.size() == 1 && result.front() == default_label_range) result.clear();
  return write_page_labels(document, result);
}

}  // namespace varnosta::organize
