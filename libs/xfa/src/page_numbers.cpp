/*
 * Works out from layoutReady scripts which fields show a page number and which a page count, and
 * gathers the names of embeds used in rich text. For the first task, a walk over the template
 * hands each script to a classifier, which strips comments and string contents, finds assignments
 * to the field's own value, cuts out each right-hand side and looks for layout calls in it. The
 * second task is a separate walk of the same tree. Both walks append to the caller's container and
 * stop at a fixed depth.
 */
#include "derived_tables.hpp"

#include "base/utf8.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace varnosta::xfa::detail {
namespace {

char32_t decode_at(std::string_view s, std::size_t& pos) { return base::decode_utf8_lossy(s, pos); }

// The character that ends just before `end`, and where it begins.
char32_t decode_before(std::string_view s, std::size_t end, std::size_t& start) {
  start = end;
  while (start > 0) {
    --start;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the loop steps back until it meets
    // a byte that starts one. Callers pass an end above 0.
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  std::size_t p = start;
  return decode_at(s, p);
}

bool is_alnum_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  const auto type = u_charType(static_cast<UChar32>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Counting '_' and '$' as word characters makes names such as my_layout or page$ differ from
// layout and page.
bool is_word_char(char32_t c) { return is_alnum_char(c) || c == '_' || c == '$'; }

bool is_blank_char(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Works by whole characters, so a multi-byte space such as U+00A0 is removed completely and no
// stray byte is left.
std::string_view trim_end_blanks(std::string_view s) {
  while (!s.empty()) {
    std::size_t start = 0;
    if (!is_blank_char(decode_before(s, s.size(), start))) break;
    s = s.substr(0, start);
  }
  return s;
}

std::string_view trim_start_blanks(std::string_view s) {
  while (!s.empty()) {
    std::size_t p = 0;
    if (!is_blank_char(decode_at(s, p))) break;
    s.remove_prefix(p);
  }
  return s;
}

// Reduces a script to text that can be searched without hitting comments or strings. Each string
// literal shrinks to a single quote mark: this.rawValue = "a;b" + 1 becomes this.rawValue = " + 1,
// so the semicolon inside can't end the expression.
std::string normalise(std::string_view text, bool formcalc) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    // The line break itself is kept, since right_hand_side and the statement check in
    // classify_page_number_script depend on it. In FormCalc a semicolon starts a comment too.
    if ((c == '/' && i + 1 < n && text[i + 1] == '/') || (formcalc && c == ';')) {
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (!formcalc && c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      // The space keeps the words on both sides of a block comment from running together.
      out += ' ';
      continue;
    }
    if (c == '"' || (!formcalc && (c == '\'' || c == '`'))) {
      ++i;
      while (i < n) {
        // A backslash at the very end can push i past n, which the loop conditions allow for.
        if (!formcalc && text[i] == '\\') {
          i += 2;
          continue;
        }
        if (text[i] == c) {
          // FormCalc writes a quote inside a string by doubling it, so "a""b" is one literal.
          if (formcalc && i + 1 < n && text[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      out += '"';
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// Expects start to be within text and returns the expression from there, looking at no more than
// 4096 bytes. Line breaks and semicolons inside brackets don't end it. The level can drop below
// zero when the enclosing block closes, hence the tests for <= 0.
std::string right_hand_side(std::string_view text, std::size_t start, bool formcalc) {
  std::size_t window = std::min<std::size_t>(4096, text.size() - start);
  // Shortens the window until it no longer cuts a UTF-8 character in two.
  while (window > 0 && start + window < text.size() &&
         (static_cast<unsigned char>(text[start + window]) & 0xC0) == 0x80) {
    --window;
  }
  const std::string_view w = text.substr(start, window);
  int level = 0;
  static constexpr std::string_view continuation = "+-*/%=,(&|?:.<>!";
  for (std::size_t i = 0; i < w.size(); ++i) {
    const char c = w[i];
    if (c == '(' || c == '[' || c == '{') {
      ++level;
    } else if (c == ')' || c == ']' || c == '}') {
      --level;
    } else if (level <= 0 && c == '\n') {
      const std::string_view before = trim_end_blanks(w.substr(0, i));
      // An expression goes on after a line that is still blank or ends in an operator: "a +\n b\n
      // c" yields "a +\n b".
      if (!before.empty() && continuation.find(before.back()) == std::string_view::npos) {
        return std::string(w.substr(0, i));
      }
    } else if (level <= 0 && !formcalc && c == ';') {
      return std::string(w.substr(0, i));
    }
  }
  return std::string(w);
}

}  // namespace

// Accepts xfa.layout.page (this), with blanks allowed around the dot and before the bracket.
// Searching for page skips pageCount( because a word character follows the match, and
// mylayout.page( fails because one precedes layout.
bool is_layout_call(std::string_view e, std::string_view name) {
  std::size_t from = 0;
  while (from <= e.size()) {
    const std::size_t at = e.find(name, from);
    if (at == std::string_view::npos) return false;
    // Going on one byte after the match lets a rejected hit be followed by a later good one.
    from = at + 1;
    const std::size_t after = at + name.size();
    if (after < e.size()) {
      std::size_t p = after;
      if (is_word_char(decode_at(e, p))) continue;
    }
    if (!trim_start_blanks(e.substr(after)).starts_with('(')) continue;
    const std::string_view before = trim_end_blanks(e.substr(0, at));
    if (!before.ends_with('.')) continue;
    const std::string_view object = trim_end_blanks(before.substr(0, before.size() - 1));
    if (!object.ends_with("layout")) continue;
    const std::size_t object_start = object.size() - 6;
    if (object_start > 0) {
      std::size_t s = 0;
      if (is_word_char(decode_before(object, object_start, s))) continue;
    }
    return true;
  }
  return false;
}

// Returns 1 for a page or sheet count, 0 for a page number and 2 for neither. Counts are tested
// over all the assignments first, so a script that shows page(this) + "/" + pageCount() from
// layout is a 1.
std::uint8_t classify_page_number_script(std::string_view script, bool formcalc) {
  const std::string text = normalise(script, formcalc);
  std::vector<std::string> sides;
  const std::vector<std::string_view> targets =
      formcalc ? std::vector<std::string_view>{"this.rawValue", "$.rawValue", "$"}
               : std::vector<std::string_view>{"this.rawValue"};
  for (std::string_view target : targets) {
    std::size_t from = 0;
    for (int seen = 0; seen < 256; ++seen) {
      const std::size_t at = text.find(target, from);
      if (at == std::string::npos) break;
      from = at + 1;
      std::string_view before = std::string_view(text).substr(0, at);
      while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
      if (!before.empty()) {
        const char b = before.back();
        // The target has to begin a statement, so reading the value, as in x = this.rawValue,
        // doesn't count.
        if (b != '\n' && b != '\r' && b != ';' && b != '{' && b != '}') continue;
      }
      std::size_t after = at + target.size();
      if (after < text.size()) {
        std::size_t p = after;
        const char32_t c = decode_at(text, p);
        // Rejects longer names, and makes the bare "$" target pass over "$.rawValue", which has
        // its own turn.
        if (is_word_char(c) || c == '.') continue;
      }
      const std::string_view rest = trim_start_blanks(std::string_view(text).substr(after));
      if (!rest.starts_with('=') || (rest.size() > 1 && rest[1] == '=')) continue;
      // rest is a suffix of text, so the difference in size is its offset, and 1 more steps over
      // the equals sign.
      const std::size_t rhs_start = text.size() - rest.size() + 1;
      std::string side = right_hand_side(text, rhs_start, formcalc);
      // FormCalc sides are lowered here, so the names they are compared with below must be in
      // lower case.
      if (formcalc) {
        std::transform(side.begin(), side.end(), side.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      }
      sides.push_back(std::move(side));
    }
  }
  const std::string_view count = formcalc ? "pagecount" : "pageCount";
  const std::string_view sheet_count = formcalc ? "sheetcount" : "sheetCount";
  const std::string_view abs_page = formcalc ? "abspage" : "absPage";
  for (const std::string& s : sides) {
    if (is_layout_call(s, count) || is_layout_call(s, sheet_count)) return 1;
  }
  for (const std::string& s : sides) {
    if (is_layout_call(s, "page") || is_layout_call(s, abs_page)) return 0;
    std::string compact;
    std::size_t p = 0;
    while (p < s.size()) {
      const std::size_t start = p;
      const char32_t c = decode_at(s, p);
      if (!is_blank_char(c)) compact.append(s, start, p - start);
    }
    if (compact.find("layout.sheet(this)+1") != std::string::npos ||
        compact.find("layout.sheet($)+1") != std::string::npos) {
      return 0;
    }
  }
  return 2;
}

void collect_page_number_fields(const std::vector<TemplateItem>& items,
                                std::vector<std::pair<std::string, std::uint8_t>>& out, std::uint32_t depth) {
  if (depth > 64) return;
  for (const TemplateItem& item : items) {
    if (const ContainerNode* c = item.subform()) {
      collect_page_number_fields(c->children, out, depth + 1);
      if (c->page_areas) {
        for (const PageArea& p : *c->page_areas) collect_page_number_fields(p.children, out, depth + 1);
      }
    } else if (const AreaNode* a = item.area()) {
      collect_page_number_fields(a->children, out, depth + 1);
    } else if (const FieldNode* f = item.field()) {
      for (const EventScript& e : f->events) {
        if (e.activity != "layoutReady") continue;
        const std::uint8_t kind = classify_page_number_script(e.script, e.is_formcalc);
        if (kind == 2) continue;
        // The first script that classifies settles the field, and a field without an id adds
        // nothing.
        if (f->properties.id) out.emplace_back(*f->properties.id, kind);
        break;
      }
    }
  }
}

namespace {

// Only rich text can hold embeds, so other kinds of value add nothing. The set merges repeated
// names.
void add_embeds(const TemplateValue& value, std::set<std::string>& out) {
  if (const auto* rich = std::get_if<std::vector<RichParagraph>>(&value)) {
    for (const RichParagraph& p : *rich) {
      for (const RichRun& r : p.runs) {
        if (r.embed) out.insert(*r.embed);
      }
    }
  }
}

void collect_field_embed_names(const FieldNode& f, std::set<std::string>& out) {
  add_embeds(f.value, out);
  if (f.caption) add_embeds(f.caption->value, out);
}

}  // namespace

// Also goes through page areas, captions and the fields of exclusion groups. Anything deeper than
// 64 levels is left out.
void collect_embed_names(const std::vector<TemplateItem>& items, std::set<std::string>& out,
                         std::uint32_t depth) {
  if (depth > 64) return;
  for (const TemplateItem& item : items) {
    if (const ContainerNode* c = item.subform()) {
      collect_embed_names(c->children, out, depth + 1);
      if (c->page_areas) {
        for (const PageArea& p : *c->page_areas) collect_embed_names(p.children, out, depth + 1);
      }
    } else if (const AreaNode* a = item.area()) {
      collect_embed_names(a->children, out, depth + 1);
    } else if (const FieldNode* f = item.field()) {
      collect_field_embed_names(*f, out);
    } else if (const DrawNode* d = item.draw()) {
      add_embeds(d->value, out);
    } else if (const ExclGroupNode* g = item.excl_group()) {
      for (const FieldNode& gf : g->fields) collect_field_embed_names(gf, out);
    }
  }
}

}  // namespace varnosta::xfa::detail
