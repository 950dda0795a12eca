/*
 * Splits the content of an object stream into member spans and parses those spans into indirect
 * objects. model_objstm_members validates the header, reads its number and offset pairs and gives
 * each wanted member a byte range; model_parse_members then takes these ranges and returns results
 * keyed by object id. Parsing draws on one atomic budget shared by callers: each member reserves a
 * part before it is parsed and gives back what is left. Members are parsed on the pool only if the
 * budget covers every reservation up front, otherwise one after another in the given order.
 */
#include "brenvik/model_parser.hpp"
#include "brenvik/model_reader.hpp"

#include <base/checked.hpp>
#include <base/data_pool.hpp>
#include <base/utf8.hpp>

#include <algorithm>
#include <limits>
#include <string>

namespace brenvik {

namespace {

// The failure text of a UTF-8 check, or nothing when the bytes are valid:
// "invalid utf-8 sequence of N bytes from index P" for a bad sequence,
// "incomplete utf-8 byte sequence from index P" for one cut off at the end.
std::optional<std::string> utf8_failure(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char first = at(i);
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const auto invalid = [&](std::size_t n) {
      return "invalid utf-8 sequence of " + std::to_string(n) + " bytes from index " +
             std::to_string(start);
    };
    const auto incomplete = [&] {
      return "incomplete utf-8 byte sequence from index " + std::to_string(start);
    };
    std::size_t width = 0;
    // C0 and C1 could only start overlong forms, and F5 and above would exceed U+10FFFF, so these
    // fall through to the one-byte failure together with stray continuation bytes.
    if (first >= 0xC2 && first <= 0xDF) {
      width = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      width = 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
      width = 4;
    } else {
      return invalid(1);
    }
    if (i + 1 >= bytes.size()) return incomplete();
    const unsigned char second = at(i + 1);
    bool second_ok = continuation(second);
    // The second byte carries the range limits: after E0 and F0 it shuts out overlong forms, after
    // ED the surrogates, after F4 anything above U+10FFFF. Later bytes need only be continuations.
    if (width == 3) {
      second_ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                  (first >= 0xE1 && first <= 0xEC && continuation(second)) ||
                  (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                  (first >= 0xEE && continuation(second));
    } else if (width == 4) {
      second_ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                  (first >= 0xF1 && first <= 0xF3 && continuation(second)) ||
                  (first == 0xF4 && second >= 0x80 && second <= 0x8F);
    }
    if (!second_ok) return invalid(1);
    for (std::size_t k = 2; k < width; ++k) {
      // Running out of bytes and meeting a wrong byte are told apart here: E2 82 at the end of the
      // header is incomplete, while E2 82 41 is an invalid sequence of 2 bytes.
      if (i + k >= bytes.size()) return incomplete();
      if (!continuation(at(i + k))) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

// Unicode white space, at which the header splits.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// An optional "+" and decimal digits that fit in 32 bits.
std::optional<std::uint32_t> header_token(std::string_view token) {
  // One sign is dropped, so "+7" reads as 7 while "+", "++7" and "-7" give nothing.
  if (token.starts_with('+')) token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps are checked, so 4294967295 is accepted and 4294967296 gives nothing instead of
    // wrapping to 0.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint32_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

bool is_member_space(std::uint8_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// The first byte of a member's object: after TAB, LF, FF, CR and SPACE and
// after comments, which writers put before members (qpdf's QDF form does)
// and which count as white space wherever it may stand.
std::uint64_t skip_member_space(std::span<const std::uint8_t> content, std::uint64_t at,
                                std::uint64_t end) {
  while (at < end) {
    const std::uint8_t c = content[static_cast<std::size_t>(at)];
    if (is_member_space(c)) {
      ++at;
    } else if (c == '%') {
      // Stops on the line end, which the outer loop then skips as white space. A comment with no
      // line end runs to `end`, which leaves the member empty.
      while (at < end && content[static_cast<std::size_t>(at)] != '\n' &&
             content[static_cast<std::size_t>(at)] != '\r') {
        ++at;
      }
    } else {
      break;
    }
  }
  return at;
}

// With `end` below `start` this gives a huge length, so callers cap it before use and
// model_parse_member checks the order of the two ends itself.
std::uint64_t span_length(const ObjectStreamMember& m) { return m.end - m.start; }  // wraps

}  // namespace

// An unreadable token keeps its place as an empty entry, because the caller pairs tokens by
// position: "5 0 x 9 7 20" loses only its middle pair, where dropping "x" would shift every later
// number.
std::vector<std::optional<std::uint32_t>> model_objstm_header_numbers(std::string_view header) {
  std::vector<std::optional<std::uint32_t>> numbers;
  std::size_t pos = 0;
  std::size_t token_start = std::string_view::npos;
  while (pos < header.size() && numbers.size() < model_objstm_max_tokens) {
    const std::size_t here = pos;
    const char32_t c = base::decode_utf8_lossy(header, pos);
    if (is_unicode_space(c)) {
      if (token_start != std::string_view::npos) {
        numbers.push_back(header_token(header.substr(token_start, here - token_start)));
        token_start = std::string_view::npos;
      }
    } else if (token_start == std::string_view::npos) {
      token_start = here;
    }
  }
  // A token that runs to the end of the header has no space after it to close it, so it is added
  // here, still within the token limit.
  if (token_start != std::string_view::npos && numbers.size() < model_objstm_max_tokens) {
    numbers.push_back(header_token(header.substr(token_start, pos - token_start)));
  }
  return numbers;
}

std::expected<std::vector<ObjectStreamMember>, ModelError> model_objstm_members(
    const ModelDictionary& dictionary, std::span<const std::uint8_t> content,
    const std::function<bool(std::uint32_t)>& wanted) {
  // Empty content is a valid stream without members, and is answered before First or N is looked
  // at.
  if (content.empty()) return std::vector<ObjectStreamMember>{};
  auto first_value = model_dict_get(dictionary, "First");
  if (!first_value) return std::unexpected(std::move(first_value.error()));
  const std::int64_t* first = (*first_value)->as_integer();
  if (!first) return std::unexpected(model_wrong_kind("Integer", **first_value));
  if (*first < 0) {
    return std::unexpected(ModelError::number_cast("out of range integral type conversion attempted"));
  }
  // First may equal the content size: the header then fills the content, and each pair is dropped
  // below because its start lies at or past the end.
  if (static_cast<std::uint64_t>(*first) > content.size()) {
    return std::unexpected(ModelError::bad_offset(static_cast<std::uint64_t>(*first)));
  }
  const std::string_view header = model_chars(content).substr(0, static_cast<std::size_t>(*first));
  if (auto failure = utf8_failure(header)) return std::unexpected(ModelError::bad_object_stream(*failure));
  const auto numbers = model_objstm_header_numbers(header);
  auto n = model_dict_get(dictionary, "N");
  if (!n) return std::unexpected(std::move(n.error()));
  // N must be present and an Integer, but its value does not limit the pairs; their count comes
  // from the header tokens.
  if (!(*n)->as_integer()) return std::unexpected(model_wrong_kind("Integer", **n));

  // The counting pairs, in pair order.
  struct Pair {
    std::uint64_t start;
    std::uint32_t number;
    std::size_t k;
  };
  std::vector<Pair> pairs;
  const auto base_offset = static_cast<std::uint64_t>(*first);
  // Steps by whole pairs, so an odd last token is ignored. `k` in Pair counts only the pairs kept,
  // which lets it index `owned` and `owns`.
  for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
    if (!numbers[k] || !numbers[k + 1]) continue;
    const std::uint64_t start = base_offset + *numbers[k + 1];
    if (start >= content.size()) continue;
    pairs.push_back({start, *numbers[k], pairs.size()});
  }
  // Each distinct start belongs to its first pair; its span ends at the
  // next larger start.
  std::vector<Pair> by_start = pairs;
  // Stability keeps pairs with equal starts in header order, so the first of each group is the
  // owner. With First 20, 50 bytes of content and pairs 5 0, 6 10, 7 10, the starts are 20, 30,
  // 30: object 5 gets 20 to 30, object 6 gets 30 to 50 and object 7 gets nothing.
  std::stable_sort(by_start.begin(), by_start.end(),
                   [](const Pair& a, const Pair& b) { return a.start < b.start; });
  std::vector<ObjectStreamMember> owned(pairs.size());
  std::vector<bool> owns(pairs.size(), false);
  for (std::size_t j = 0; j < by_start.size();) {
    std::size_t next = j + 1;
    while (next < by_start.size() && by_start[next].start == by_start[j].start) ++next;
    const std::uint64_t end = next < by_start.size() ? by_start[next].start : content.size();
    owns[by_start[j].k] = true;
    owned[by_start[j].k] = {by_start[j].start, by_start[j].number, end};
    j = next;
  }
  std::vector<ObjectStreamMember> jobs;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    // The filter is asked only now, after the spans are fixed, so an unwanted member still ends
    // the span of the one before it. Going by `k` returns the jobs in header order, not offset
    // order.
    if (!owns[k] || !wanted(owned[k].number)) continue;
    ObjectStreamMember job = owned[k];
    job.start = skip_member_space(content, job.start, job.end);
    if (job.start < job.end) jobs.push_back(job);
  }
  return jobs;
}

std::optional<IndirectObject> model_parse_member(const ObjectStreamMember& member,
                                                 std::span<const std::uint8_t> content,
                                                 std::atomic<std::uint64_t>& budget) {
  const std::uint64_t span = span_length(member);
  std::uint64_t available = budget.load();
  std::uint64_t reserved = 0;
  std::uint64_t wanted = 0;
  // A failed exchange reloads `available`, so both amounts are worked out again from the current
  // budget; the subtraction cannot go below zero because `reserved` never exceeds it.
  do {
    wanted = std::min(span, available);
    reserved = std::min(wanted, model_member_reservation);
  } while (!budget.compare_exchange_weak(available, available - reserved));
  // Either the span is empty or the budget is used up; nothing was reserved, so nothing needs to
  // go back.
  if (wanted == 0) return std::nullopt;
  // Must come before the substr below, whose length would wrap for reversed ends. The reservation
  // was already taken and is returned in full.
  if (member.end < member.start || member.end > content.size()) {
    budget.fetch_add(reserved);
    return std::nullopt;
  }
  ModelParseContext context;
  context.budget = reserved;
  context.depth = model_parse_depth;
  const std::string_view text = model_chars(content).substr(
      static_cast<std::size_t>(member.start), static_cast<std::size_t>(member.end - member.start));
  auto item = model_parse_item(text, context);
  // Returned before the result is checked, so that a failed parse also gives back its unused part.
  budget.fetch_add(context.budget);
  if (!item) return std::nullopt;
  // Members of an object stream have generation 0 by definition; the header stores no generation.
  return IndirectObject{ObjectId{member.number, 0}, std::move(item->value)};
}

MemberResults model_parse_members_sequential(std::span<const ObjectStreamMember> members,
                                             std::span<const std::uint8_t> content,
                                             std::atomic<std::uint64_t>& budget) {
  MemberResults results;
  for (const ObjectStreamMember& member : members) {
    if (auto parsed = model_parse_member(member, content, budget)) {
      // When two members carry the same number, the later one replaces the earlier.
      results.insert_or_assign(parsed->first, std::move(parsed->second));
    }
  }
  return results;
}

MemberResults model_parse_members_parallel(std::span<const ObjectStreamMember> members,
                                           std::span<const std::uint8_t> content,
                                           std::atomic<std::uint64_t>& reservation,
                                           base::DataPool& pool) {
  auto parsed = base::parallel_map(pool, members, [&](const ObjectStreamMember& member) {
    return model_parse_member(member, content, reservation);
  });
  // Merged after the map has returned, so the workers never touch the result map and it needs no
  // lock.
  MemberResults results;
  for (auto& result : parsed) {
    if (result) results.insert_or_assign(result->first, std::move(result->second));
  }
  return results;
}

MemberResults model_parse_members(std::span<const ObjectStreamMember> members,
                                  std::span<const std::uint8_t> content,
                                  std::atomic<std::uint64_t>& budget, base::DataPool& pool) {
  std::uint64_t total = 0;
  for (const ObjectStreamMember& member : members) {
    // The same cap as in model_parse_member, so `total` is the most that all members together can
    // reserve.
    total = base::saturating_add(total, std::min(span_length(member), model_member_reservation));
  }
  std::uint64_t available = budget.load();
  std::uint64_t taken = 0;
  do {
    taken = std::min(total, available);
  } while (!budget.compare_exchange_weak(available, available - taken));
  // With the full total set aside, no member can find the reservation drained by the others,
  // whichever runs first. Take two members of 100 and 300 bytes, both under the cap: a budget of
  // 400 or more runs them in parallel, while 350 falls through to the sequential path.
  if (taken == total) {
    std::atomic<std::uint64_t> reservation{taken};
    MemberResults results = model_parse_members_parallel(members, content, reservation, pool);
    budget.fetch_add(reservation.load());
    return results;
  }
  // The partial amount goes back first, since the sequential path reserves from `budget` itself
  // and would otherwise find it empty.
  budget.fetch_add(taken);
  return model_parse_members_sequential(members, content, budget);
}

}  // namespace brenvik
