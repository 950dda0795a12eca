// Removing every occurrence of an XMP property: the remover against the
// plain repeated removal and against the remover as it was before it was
// made linear (kept here, unchanged, with the helpers it used), on packets
// shaped to make removals join text into new occurrences.
#include "organize/xmp.hpp"

#include "xmp_hostile_shapes.hpp"

#include "base/utf8.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace organize_test;
using namespace varnosta::organize;

namespace previous {

bool unicode_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

bool space_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  return unicode_space(base::decode_utf8_lossy(text, pos));
}

bool space_before(std::string_view text, std::size_t pos) {
  if (pos == 0) return false;
  std::size_t begin = pos - 1;
  while (begin > 0 && pos - begin < 4 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
    --begin;
  std::size_t at = begin;
  const char32_t c = base::decode_utf8_lossy(text, at);
  return at == pos && unicode_space(c);
}

std::size_t skip_space_back(std::string_view text, std::size_t pos) {
  while (pos > 0 && space_before(text, pos)) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
  }
  return pos;
}

std::size_t skip_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!unicode_space(base::decode_utf8_lossy(text, next))) break;
    pos = next;
  }
  return pos;
}

bool name_ends_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  return text[pos] == '/' || text[pos] == '>' || space_at(text, pos);
}

class PropertyRemover {
 public:
  PropertyRemover(std::string packet, std::string_view property)
      : work_(std::move(packet)), property_(property) {}

  std::string run() {
    for (;;) {
      remove_elements();
      if (!remove_attributes()) break;
    }
    out_.append(work_, read_);
    return std::move(out_);
  }

 private:
  // The scan state before a byte: inside a tag, and the open quote.
  struct ScanState {
    bool in_tag = false;
    char quote = 0;
  };
  static std::uint8_t pack(ScanState s) {
    return static_cast<std::uint8_t>((s.in_tag ? 1 : 0) | (s.quote == '"'    ? 2
                                                           : s.quote == '\'' ? 4
                                                                             : 0));
  }
  static ScanState unpack(std::uint8_t v) {
    return {(v & 1) != 0, (v & 2) ? '"' : (v & 4) ? '\'' : '\0'};
  }
  static ScanState advance(ScanState s, char c) {
    if (!s.in_tag) {
      s.in_tag = c == '<';
    } else if (s.quote != 0) {
      if (c == s.quote) s.quote = 0;
    } else if (c == '"' || c == '\'') {
      s.quote = c;
    } else if (c == '>') {
      s.in_tag = false;
    }
    return s;
  }

  std::string_view rest() const { return std::string_view(work_).substr(read_); }

  // Moves the finished text from `position` on back in front of the rest.
  // Every finished byte was read from `work_`, so the room is there.
  void pull_back(std::size_t position) {
    if (position >= out_.size()) return;
    const std::size_t m = out_.size() - position;
    read_ -= m;
    work_.replace(read_, m, out_, position, m);
    out_.resize(position);
    if (states_.size() > position) states_.resize(position);
  }

  // Every element, each time the first one of the whole text. Nothing
  // before the finished text's last few bytes can start one after a cut.
  void remove_elements() {
    const std::size_t keep = property_.size() + 6;
    for (;;) {
      const auto found = find_xmp_element(rest(), property_);
      if (!found) return;
      out_.append(work_, read_, found->span.begin);
      read_ += found->span.end;
      pull_back(out_.size() - std::min(out_.size(), keep));
    }
  }

  // Whether removing an attribute there could have changed the elements
  // (none was left): a "<" or ">" among the removed bytes, a start or end
  // tag of the property that begins just before the cut, in the text as it
  // was or as it is, or a start tag of it, however far back, that the cut
  // closed with "/>".
  bool cut_may_change_elements(std::string_view removed) const {
    if (removed.find_first_of("<>") != std::string_view::npos) return true;
    if (closes_empty_element()) return true;
    const std::size_t window = property_.size() + 8;
    const std::size_t from = out_.size() - std::min(out_.size(), window);
    const std::string_view tail = std::string_view(out_).substr(from);
    if (tail.find('<') == std::string_view::npos) return false;
    const std::string open = fmt::format("<{}", property_);
    const std::string close = fmt::format("</{}", property_);
    const std::string_view after = rest().substr(0, window);
    for (const std::string& text :
         {std::string(tail).append(removed.substr(0, window)).append(after),
          std::string(tail).append(after)}) {
      for (std::size_t i = text.find('<'); i < tail.size(); i = text.find('<', i + 1)) {
        const std::string_view from_here = std::string_view(text).substr(i);
        if (from_here.starts_with(open) || from_here.starts_with(close)) return true;
      }
    }
    return false;
  }

  // Whether the cut joined a "/" to the ">" after it, and a start tag of
  // the property opens after the finished text's last ">": that tag now
  // ends with "/>", an empty element, however long it is.
  bool closes_empty_element() const {
    if (out_.empty() || out_.back() != '/' || !rest().starts_with('>')) return false;
    const std::string_view text(out_);
    const std::size_t last_end = text.rfind('>');
    const std::string open = fmt::format("<{}", property_);
    for (std::size_t at = last_end == std::string_view::npos ? 0 : last_end + 1;
         (at = text.find(open, at)) != std::string_view::npos; ++at) {
      if (name_ends_at(text, at + open.size())) return true;
    }
    return false;
  }

  // After the name at a position: white space, "=", white space and a
  // quote; the position of the quote.
  static std::optional<std::size_t> value_quote(std::string_view text, std::size_t after_name) {
    std::size_t at = skip_space(text, after_name);
    if (at >= text.size() || text[at] != '=') return std::nullopt;
    at = skip_space(text, at + 1);
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
    return at;
  }

  enum class Found : std::uint8_t { Removed, None, Stop };

  // Reads on from the end of the finished text in `state` up to the first
  // attribute, and removes it.
  Found remove_next_attribute(ScanState& state) {
    for (;;) {
      const std::string_view text = rest();
      if (text.empty()) return Found::None;
      if (state.in_tag && state.quote == 0 && text.starts_with(property_) &&
          space_before(std::string_view(out_), out_.size())) {
        if (const auto quote = value_quote(text, property_.size())) {
          const std::size_t close = text.find(text[*quote], *quote + 1);
          if (close == std::string_view::npos) return Found::Stop;
          return cut(close + 1);
        }
      }
      states_.push_back(pack(state));
      state = advance(state, text.front());
      out_.push_back(text.front());
      ++read_;
    }
  }

  // Cuts the attribute that starts at the end of the finished text (after
  // the white space before it) and ends `length` bytes into the rest.
  Found cut(std::size_t length) {
    const std::size_t begin = skip_space_back(out_, out_.size());
    removed_.assign(out_, begin, std::string::npos);
    removed_.append(work_, read_, length);
    out_.resize(begin);
    states_.resize(begin);
    read_ += length;
    return Found::Removed;
  }

  // Where a character that the finished text ends in the middle of begins
  // (the end when it ends with a whole one).
  static std::size_t unfinished_character_start(std::string_view text) {
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 3 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
      --lead;
    }
    if (lead == 0) return text.size();
    const auto byte = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return text.size() - (lead - 1) < length ? lead - 1 : text.size();
  }

  // A new attribute that a cut made from the bytes before it: the name
  // straddling the cut, or ending at it, or before it with white space, "="
  // or a character that the cut joined to the rest between. The earliest
  // start, or nothing.
  std::optional<std::size_t> attribute_across_cut() const {
    const std::size_t s = out_.size();
    std::vector<std::size_t> starts;
    for (std::size_t k = 1; k <= property_.size() && k <= s; ++k) starts.push_back(s - k);
    // The name ending before the cut, with what may follow it there: the
    // first bytes of a character that the rest completes (white space
    // perhaps), white space, and "=" with white space.
    const std::string_view text(out_);
    auto name_ending_at = [&](std::size_t end) {
      if (end >= property_.size() && end < s) starts.push_back(end - property_.size());
    };
    const std::size_t open_char = unfinished_character_start(text);
    name_ending_at(open_char);
    const std::size_t before_space = skip_space_back(text, open_char);
    name_ending_at(before_space);
    if (before_space > 0 && out_[before_space - 1] == '=') {
      name_ending_at(skip_space_back(text, before_space - 1));
    }
    std::sort(starts.begin(), starts.end());
    for (std::size_t j : starts) {
      const ScanState state = unpack(states_[j]);
      if (!state.in_tag || state.quote != 0 || !space_before(std::string_view(out_), j)) continue;
      // The text from j on: the finished tail, then the rest.
      std::string joined = out_.substr(j);
      const std::size_t reach = property_.size() + 64;
      joined.append(rest().substr(0, reach));
      if (!joined.starts_with(property_)) continue;
      if (value_quote(joined, property_.size())) return j;
      // A long run of white space after the cut: look at the whole rest.
      if (joined.size() >= s - j + reach) {
        std::string whole = out_.substr(j);
        whole.append(rest());
        if (value_quote(whole, property_.size())) return j;
      }
    }
    return std::nullopt;
  }

  // Attributes one after another until none is left (false) or a cut may
  // have made an element (true: the elements go first again).
  bool remove_attributes() {
    pull_back(0);
    ScanState state;
    for (;;) {
      const Found found = remove_next_attribute(state);
      if (found != Found::Removed) return false;
      if (cut_may_change_elements(removed_)) {
        out_.append(work_, read_);
        work_ = std::move(out_);
        out_.clear();
        states_.clear();
        read_ = 0;
        return true;
      }
      // The state at the cut is the one before the removed white space.
      state = ScanState{true, 0};
      if (const std::optional<std::size_t> j = attribute_across_cut()) {
        state = unpack(states_[*j]);
        pull_back(*j);
      }
    }
  }

  std::string out_;
  std::vector<std::uint8_t> states_;  // the scan state before each byte of out_
  std::string work_;
  std::size_t read_ = 0;
  std::string_view property_;
  std::string removed_;
};

std::string remove_everywhere(std::string packet, std::string_view property) {
  if (property.empty()) return remove_xmp_property_by_repetition(std::move(packet), property);
  return PropertyRemover(std::move(packet), property).run();
}

}  // namespace previous

// The shapes that made the previous remover start again, with the text
// they leave.
TEST(XmpRemoval, HostileShapes) {
  for (const HostileShape& shape : hostile_shapes(300)) {
    SCOPED_TRACE(shape.name);
    for (std::size_t times : {1, 2, 3, 40}) {
      const std::string packet = shape.packet(times);
      const std::string expected = shape.after(times);
      EXPECT_EQ(remove_xmp_property_by_repetition(packet, "pdfaid:part"), expected) << times;
      EXPECT_EQ(remove_xmp_property_everywhere(packet, "pdfaid:part"), expected) << times;
    }
  }
}

// Packets where a removal takes away text that an attribute before it was
// looked for in, and later ones build it again with other bytes at the same
// places: what was learnt of the first text must not be used for the second.
TEST(XmpRemoval, TextBuiltAgainWhereItWasRemoved) {
  const struct {
    const char* name;
    std::string packet;
    std::string after;
  } cases[] = {
      {"a name and \"=\" one byte later",
       "<a pdfaid:part    = pdfaid:part=\"1\"\"v\"  pdfaid:part   = pdfaid:part=\"1\"\"w\">",
       "<a>"},
      {"the same with other text kept",
       "<a b='c' pdfaid:part    = pdfaid:part=\"1\"\"v\"  pdfaid:part   = "
       "pdfaid:part=\"1\"\"w\"/>t",
       "<a b='c'/>t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_xmp_property_by_repetition(c.packet, "pdfaid:part"), c.after);
    EXPECT_EQ(remove_xmp_property_everywhere(c.packet, "pdfaid:part"), c.after);
  }
}

// Random packets from pieces that removals join into new occurrences, and
// pieces of the hostile shapes, long enough for the remembered searches to
// be used and overwritten: the same text as the previous remover and, where
// it is cheap, as repeated removal.
TEST(XmpRemoval, MatchesThePreviousRemover) {
  const struct {
    std::string_view property;
    std::vector<std::string> pieces;
  } sets[] = {
      {"pdfaid:part",
       {"<pdfaid:part/>",
        "<pdfaid:part>1</pdfaid:part>",
        "<pdfaid:pa",
        "rt/>",
        "</pdfaid:part>",
        " pdfaid:part='1'",
        " pdfaid:part=\"2\"",
        "pdfaid:part",
        "=",
        " ",
        "<x",
        ">",
        "'",
        "\"",
        "a",
        "<pdfaid:part ",
        "rt='3'",
        "</pdfaid:pa",
        "\xe2\x80\xa8",
        "\xe2",
        "\x80\xa8",
        "\xc2",
        "\xa0",
        "/",
        "        ",
        "<pdfaid:part/ ",
        "</pdfaid:part ",
        "<pdfaid:part pdfaid:part=\"1\">",
        "x=\"<pdfaid:part>\"",
        " pdfaid:part=\"a>b\"",
        " pdfaid:part='<'"}},
      {"a",
       {"<a/>", "<a>", "</a>", " a='1'", " a=\"", "a", "=", " ", "<", ">", "'", "\"", "/",
        "\xe2\x80\xa8", "<a "}},
  };
  std::mt19937 random(2027);
  std::size_t changed = 0;
  for (const auto& set : sets) {
    for (int round = 0; round < 3000; ++round) {
      std::string packet;
      const int n = 1 + static_cast<int>(random() % (round % 3 == 0 ? 200 : 24));
      for (int i = 0; i < n; ++i) packet += set.pieces[random() % set.pieces.size()];
      const std::string fast = remove_xmp_property_everywhere(packet, set.property);
      ASSERT_EQ(fast, previous::remove_everywhere(packet, set.property))
          << set.property << ": " << packet;
      if (packet.size() <= 400) {
        ASSERT_EQ(fast, remove_xmp_property_by_repetition(packet, set.property))
            << set.property << ": " << packet;
      }
      changed += fast != packet;
    }
  }
  // Most packets changed, so the comparison covered the removals.
  EXPECT_GT(changed, 4000u);
}

// Names other than plain ones (white space, quotes, "<", ">", "/" or "="
// in them) are removed by plain repetition.
TEST(XmpRemoval, OtherNamesByRepetition) {
  const std::string packet = "<a b=c='1' x=\"2\"><b=c>t</b=c><x<y/>";
  for (std::string_view property : {"b=c", "x<y", "a b", "\"", ""}) {
    SCOPED_TRACE(property);
    EXPECT_EQ(remove_xmp_property_everywhere(packet, property),
              remove_xmp_property_by_repetition(packet, property));
  }
}

}  // namespace
