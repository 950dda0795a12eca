/*
 * Carries a source PDF's form fields, form defaults and layer settings into a target PDF whose
 * pages and objects are copied separately. Clashing field names are settled first: the old and new
 * name pairs that come out of it then drive the rewriting of scripts and of reset or submit
 * actions. Form entries and layer configuration follow one pattern, in which the target's
 * dictionary is copied, extended from the source, and written back under its own number or through
 * the catalog. The target document is the state these steps share, so each one sees what earlier
 * ones stored. Tree walks are bounded in depth and keep a set of visited ids, because files can
 * hold cycles.
 */
#include "organize/form_merge.hpp"

#include "organize/attachments.hpp"
#include "organize/page_tree.hpp"

#include "cos_access.hpp"

#include "base/siphash.hpp"
#include "forms/field_patch.hpp"
#include "forms/field_scripts.hpp"
#include "forms/form_error.hpp"
#include "forms/notation.hpp"
#include "forms/read_form_fields.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/object_writer.hpp"
#include "pdf/text_string.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <set>
#include <unordered_set>

namespace varnosta::organize {
namespace {

using namespace detail;

// Names come from files: sets and maps of them use a keyed hash.
struct NameHash {
  // A hasher built by default draws its own key, so the iteration order of these containers
  // varies; the code here only inserts and looks up.
  base::SipHasher hasher{base::random_sip_key()};
  std::size_t operator()(const std::string& text) const { return hasher(text); }
};
using NameSet = std::unordered_set<std::string, NameHash>;
using NameCounters = std::unordered_map<std::string, std::uint32_t, NameHash>;

// Errors of the PDF layer pass through here, so the functions below return a single error type.
OrganizeError organize_pdf(pdf::PdfError error) { return OrganizeError::from_pdf(std::move(error)); }

// A root has no parent name and keeps its partial name as it is; "x" below "grp" gives "grp.x".
std::string join_field_name(const std::string& parent, const std::string& partial) {
  if (parent.empty()) return partial;
  return fmt::format("{}.{}", parent, partial);
}

// An empty result stands for a missing T as well as for one that is not a string. The walks take
// such a node, often a bare widget, as adding nothing to the name.
std::string partial_name(const CosDictionary& dict) {
  const CosObject* t = dict.get("T");
  if (t == nullptr) return {};
  const pdf::CosString* s = t->as_string();
  if (s == nullptr) return {};
  return pdf::decode_text_string(s->bytes);
}

// A node without a name passes its parent's name down unchanged, so named nodes beneath it still
// get the right full name.
std::string child_field_name(const std::string& parent, const std::string& partial) {
  return partial.empty() ? parent : join_field_name(parent, partial);
}

// Returns copied ids, so the result stays usable after the held array is gone. Direct kids are
// left out, since they have no id to load or store them under.
std::vector<CosObjectId> kid_references(const pdf::CosDocument& document, const CosDictionary& dict,
                                        const SharedObject& owner) {
  std::vector<CosObjectId> kids;
  const Held held = resolve_entry(document, dict, "Kids", owner);
  if (const CosArray* array = held.array()) {
    for (const CosObject& item : *array) {
      if (const CosObjectId* id = item.as_reference()) kids.push_back(*id);
    }
  }
  return kids;
}

// Gathers the full name of each named node, inner ones included: "grp" with a kid "x" adds both
// "grp" and "grp.x". The caller shares one visited set among its roots, so a tree reached through
// several widgets is read once, and Kids that loop back end there.
void collect_field_names(const pdf::CosDocument& document, CosObjectId id, const std::string& parent,
                         IdSet& visited, int depth, NameSet& names) {
  if (depth > field_depth_limit || already_visited(visited, id)) return;
  const SharedObject object = load(document, id);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return;
  const std::string partial = partial_name(*dict);
  if (!partial.empty()) names.insert(join_field_name(parent, partial));
  const std::string below = child_field_name(parent, partial);
  for (CosObjectId kid : kid_references(document, *dict, object)) {
    collect_field_names(document, kid, below, visited, depth + 1, names);
  }
}

// A change planned during the walk and applied later by rename_clashing_fields. The field partial
// is the new T value alone, while names holds the full old and new names.
struct Renaming {
  CosObjectId id;
  std::string partial;
  RenamedField names;
};

// Lives through all imported roots of one call. The imported names are those from before any
// renaming, and the counters remember, per clashing full name, the next suffix to try.
struct FieldRenameState {
  IdSet visited;
  NameSet imported_names;
  NameCounters counters;
};

// Stays at the maximum where plain addition would wrap to 0; the suffix loops test for that
// maximum to end.
std::uint32_t saturating_next(std::uint32_t n) {
  return n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1;
}

// Plans new names top down and stores nothing. Kids are walked under the name their parent will
// have, so once "grp" becomes "grp-1" its kid is checked as "grp-1.x" and needs no change of its
// own unless that name is taken too.
void rename_field_tree(const pdf::CosDocument& document, CosObjectId id, const std::string& parent,
                       NameSet& existing, FieldRenameState& state, int depth,
                       std::vector<Renaming>& result) {
  if (depth > field_depth_limit || already_visited(state.visited, id)) return;
  const SharedObject object = load(document, id);
  const CosDictionary* dict = object->dictionary_or_stream_dict();
  if (dict == nullptr) return;
  const std::string partial = partial_name(*dict);
  std::string below = parent;
  if (!partial.empty()) {
    const std::string full = join_field_name(parent, partial);
    // Names the import keeps join the existing ones as well, so a second imported field called "a"
    // clashes with the first and becomes "a-1" even when the target had no "a".
    if (!existing.contains(full)) {
      existing.insert(full);
      below = full;
    } else {
      // With "name" and "name-1" taken, an imported "name" tries suffix 1, then gets "name-2", and
      // the counter is left at 3. The next "name" starts from 3 instead of testing the earlier
      // suffixes again.
      auto counter = state.counters.find(full);
      std::uint32_t n = counter == state.counters.end() ? 1 : counter->second;
      std::string candidate = fmt::format("{}-{}", partial, n);
      std::string candidate_full = join_field_name(parent, candidate);
      // Checking the imported names too keeps a new name from landing on an imported field that
      // the walk has yet to reach, which would then have to be renamed in turn.
      while ((existing.contains(candidate_full) || state.imported_names.contains(candidate_full)) &&
             n != std::numeric_limits<std::uint32_t>::max()) {
        n = saturating_next(n);
        candidate = fmt::format("{}-{}", partial, n);
        candidate_full = join_field_name(parent, candidate);
      }
      state.counters[full] = saturating_next(n);
      result.push_back({id, candidate, {full, candidate_full}});
      existing.insert(candidate_full);
      below = candidate_full;
    }
  }
  for (CosObjectId kid : kid_references(document, *dict, object)) {
    rename_field_tree(document, kid, below, existing, state, depth + 1, result);
  }
}

// The topmost field above a widget, through at most 32 Parent links.
CosObjectId topmost_field(const pdf::CosDocument& document, CosObjectId widget) {
  // Starting from the widget means that one without a usable Parent is its own topmost field.
  CosObjectId current = widget;
  IdSet seen{current};
  for (int step = 0; step < field_depth_limit; ++step) {
    const SharedObject object = load(document, current);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) break;
    const std::optional<CosObjectId> parent = pdf::dict_get_reference(*dict, "Parent");
    // The check also records the parent, so a Parent chain that loops stops at the last new node.
    if (!parent || already_visited(seen, *parent)) break;
    // A Parent that does not lead to a dictionary is not climbed to; the node below it counts as
    // the top.
    if (load(document, *parent)->dictionary_or_stream_dict() == nullptr) break;
    current = *parent;
  }
  return current;
}

// Finds fields two ways, through the form's Fields and through the widgets on the pages, so a
// field that Fields fails to list still reserves its name. The result can repeat an id, which the
// caller's visited set absorbs.
OrganizeResult<std::vector<CosObjectId>> existing_roots(const pdf::CosDocument& target) {
  std::vector<CosObjectId> roots;
  if (const std::optional<Catalog> catalog = find_catalog(target)) {
    const Held form = resolve_entry(target, *catalog->dict, "AcroForm", catalog->object);
    if (const CosDictionary* form_dict = form.dict()) {
      const Held fields = resolve_entry(target, *form_dict, "Fields", form.holder);
      if (const CosArray* array = fields.array()) {
        for (const CosObject& item : *array) {
          if (const CosObjectId* id = item.as_reference()) roots.push_back(*id);
        }
      }
    }
  }
  auto pages = list_page_refs(target);
  if (!pages) return std::unexpected(std::move(pages.error()));
  for (const PageEntry& page : *pages) {
    const SharedObject page_object = load(target, page.id);
    const CosDictionary* page_dict = page_object->dictionary_or_stream_dict();
    if (page_dict == nullptr) continue;
    const Held annots = resolve_entry(target, *page_dict, "Annots", page_object);
    const CosArray* array = annots.array();
    if (array == nullptr) continue;
    for (const CosObject& item : *array) {
      const CosObjectId* id = item.as_reference();
      if (id == nullptr) continue;
      const SharedObject annot = load(target, *id);
      const CosDictionary* annot_dict = annot->dictionary_or_stream_dict();
      if (annot_dict == nullptr) continue;
      const Held subtype = resolve_entry(target, *annot_dict, "Subtype", annot);
      // Annots holds links, notes and other annotations as well; only widgets belong to form
      // fields.
      if (!subtype || !subtype->is_name("Widget")) continue;
      roots.push_back(topmost_field(target, *id));
    }
  }
  return roots;
}

// Direct items never match, since they carry no id.
bool holds_reference(const CosArray& array, CosObjectId id) {
  return std::any_of(array.begin(), array.end(), [&](const CosObject& item) {
    const CosObjectId* ref = item.as_reference();
    return ref != nullptr && *ref == id;
  });
}

// The catalog's dictionary entry `key` to edit: an indirect one under its
// number, else a clone of a direct one, else an empty one.
struct EditedEntry {
  // Decides how the edit is written back: with a number the object itself is replaced, without one
  // the caller has to update the catalog.
  std::optional<CosObjectId> indirect;
  CosDictionary dict;
};
EditedEntry edited_catalog_entry(const pdf::CosDocument& target, const Catalog& catalog,
                                 std::string_view key) {
  EditedEntry edited;
  const CosObject* value = catalog.dict->get(key);
  if (value == nullptr) return edited;
  if (const CosObjectId* id = value->as_reference()) {
    // The number is kept even if the object turns out to hold no dictionary; storing then replaces
    // that object with the edited dictionary.
    edited.indirect = *id;
    const SharedObject object = load(target, *id);
    if (const CosDictionary* dict = object->dictionary_or_stream_dict()) edited.dict = *dict;
    return edited;
  }
  if (const CosDictionary* dict = value->as_dictionary()) edited.dict = *dict;
  return edited;
}

// Stores the edited dictionary under its own number, keeping a stream's data.
pdf::PdfResult<void> store_dictionary(pdf::CosDocument& target, CosObjectId id, CosDictionary dict) {
  // Works on a copy of the loaded object, so a stream keeps its data while its dictionary is
  // exchanged, and nothing changes in the document before the store.
  CosObject object = *load(target, id);
  if (pdf::CosStream* stream = object.as_stream()) {
    stream->dict = std::move(dict);
    return store(target, id, std::move(object));
  }
  return store(target, id, CosObject::dictionary(std::move(dict)));
}

// Gives a copy that callers can extend and write back under the same key. A missing entry or one
// that is not an array yields an empty array, and the items keep their references unresolved.
CosArray resolved_array(const pdf::CosDocument& document, const CosDictionary& dict,
                        std::string_view key) {
  const Held held = resolve_entry(document, dict, key);
  if (const CosArray* array = held.array()) return *array;
  return {};
}

// --- Form defaults ---------------------------------------------------------------

// Whether two values, each in its own document, are the same object graph:
// references followed, dictionaries in any key order, streams by their
// stored bytes. Bounded in depth and in the number of values compared; past
// either bound the values count as different, which only costs a rename.
class SameValue {
 public:
  SameValue(const pdf::CosDocument& left, const pdf::CosDocument& right) : left_(left), right_(right) {}

  // The first value must belong to the left document and the second to the right, because
  // references are resolved accordingly. Swapping them would look up ids in the wrong file.
  bool operator()(const CosObject& a, const CosObject& b, int depth = 0) {
    if (depth > depth_limit || budget_ == 0) return false;
    --budget_;
    const Held x = resolve_held(left_, &a);
    const Held y = resolve_held(right_, &b);
    // If neither side yields a value the two are equal; if only one does, they differ.
    if (!x || !y) return !x && !y;
    // Equal kinds are what allow the right side to be dereferenced below without a check of its
    // own.
    if (x->kind() != y->kind()) return false;
    if (const CosArray* xs = x->as_array()) {
      const CosArray& ys = *y->as_array();
      if (xs->size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs->size(); ++i) {
        if (!(*this)((*xs)[i], ys[i], depth + 1)) return false;
      }
      return true;
    }
    if (const pdf::CosStream* xs = x->as_stream()) {
      const pdf::CosStream& ys = *y->as_stream();
      const auto xb = xs->data.bytes();
      const auto yb = ys.data.bytes();
      // Length is skipped because the bytes themselves have just been compared. The other entries
      // still count, so equal content stored under different filters is different here.
      return std::equal(xb.begin(), xb.end(), yb.begin(), yb.end()) &&
             same_dictionary(xs->dict, ys.dict, depth, "Length");
    }
    if (const CosDictionary* xd = x->as_dictionary()) return same_dictionary(*xd, *y->as_dictionary(), depth, std::nullopt);
    return pdf::object_eq(*x, *y);
  }

 private:
  static constexpr int depth_limit = 32;

  // Looks up each entry of the first dictionary in the second, then compares counts to catch extra
  // keys there: {X} against {X, Y} matches on X but counts 1 against 2. An empty skip matches no
  // key, so nothing is left out.
  bool same_dictionary(const CosDictionary& a, const CosDictionary& b, int depth,
                       std::optional<std::string_view> skip) {
    std::size_t counted = 0;
    for (const pdf::DictEntry& entry : a.entries()) {
      if (entry.key == skip) continue;
      const CosObject* other = b.get(entry.key);
      if (other == nullptr || !(*this)(entry.value, *other, depth + 1)) return false;
      ++counted;
    }
    const std::size_t others = static_cast<std::size_t>(std::count_if(
        b.entries().begin(), b.entries().end(), [&](const pdf::DictEntry& e) { return e.key != skip; }));
    return counted == others;
  }

  const pdf::CosDocument& left_;
  const pdf::CosDocument& right_;
  // Shared by all comparisons made with one object and never refilled. Once it is used up, each
  // later comparison answers "different".
  std::uint32_t budget_ = 65536;
};

// The default resources' names that arrive under new names, per category.
using ResourceRenames = std::map<std::string, std::string, std::less<>>;

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0';
}
// Returns -1 for anything but a hex digit, by which decoded_name knows to leave the number sign as
// plain text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name token's bytes with its #xx escapes decoded.
std::string decoded_name(std::string_view token) {
  // Takes the token without its slash. "F#31" becomes "F1", as 3 * 16 + 1 is 49, the code of "1";
  // "F#3" lacks a second digit and stays as written.
  std::string out;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '#' && i + 2 < token.size()) {
      const int high = hex_value(token[i + 1]);
      const int low = hex_value(token[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(token[i]);
  }
  return out;
}

// Goes through the object writer, so the result has its leading slash and any escapes the name
// needs, and can stand in for a whole name token.
std::string name_token(const std::string& name) {
  pdf::ByteBuffer bytes;
  pdf::write_object(CosObject::name(name), bytes);
  return {bytes.begin(), bytes.end()};
}

// A default appearance string with the font operand of every Tf that names
// a renamed font replaced; the rest of the string is kept byte for byte.
std::string renamed_appearance(std::string_view da, const ResourceRenames& fonts) {
  // Tokens are offsets into the input, not copies, so the text between replaced names can be
  // carried over exactly, spacing and comments included.
  struct Token {
    std::size_t begin;
    std::size_t end;
    bool name;
  };
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < da.size()) {
    const char c = da[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '%') {
      while (i < da.size() && da[i] != '\n' && da[i] != '\r') ++i;
    } else if (c == '(') {
      // A whole string is one token, with nested parentheses counted, so a "Tf" or a slash inside
      // it is not taken for an operator or a name.
      const std::size_t begin = i++;
      int open = 1;
      while (i < da.size() && open > 0) {
        if (da[i] == '\\') {
          // Skips the escaped byte, so an escaped parenthesis does not change the nesting. A
          // backslash at the very end moves i beyond the input, which is why the token's end is
          // clamped.
          i += 2;
          continue;
        }
        if (da[i] == '(') ++open;
        if (da[i] == ')') --open;
        ++i;
      }
      tokens.push_back({begin, std::min(i, da.size()), false});
    } else if (c == '<') {
      const std::size_t begin = i;
      while (i < da.size() && da[i] != '>') ++i;
      // The increment takes in the closing bracket; when there is none it steps past the end, and
      // the clamp brings it back.
      tokens.push_back({begin, std::min(++i, da.size()), false});
    } else if (c == '/') {
      const std::size_t begin = i++;
      while (i < da.size() && !is_space(da[i]) && !is_delimiter(da[i])) ++i;
      tokens.push_back({begin, i, true});
    } else if (is_delimiter(c)) {
      // A stray closing bracket has to be consumed here: the branch below stops at delimiters
      // without moving, so the loop would never end.
      tokens.push_back({i, i + 1, false});
      ++i;
    } else {
      const std::size_t begin = i;
      while (i < da.size() && !is_space(da[i]) && !is_delimiter(da[i])) ++i;
      tokens.push_back({begin, i, false});
    }
  }
  std::string out;
  std::size_t copied = 0;
  // Tf takes a font and a size, so the font is two tokens back and the search can start at the
  // third token. With Helv renamed to Helv_1, "/Helv 12 Tf 0 g" becomes "/Helv_1 12 Tf 0 g".
  for (std::size_t k = 2; k < tokens.size(); ++k) {
    const Token& op = tokens[k];
    if (op.name || da.substr(op.begin, op.end - op.begin) != "Tf") continue;
    const Token& font = tokens[k - 2];
    if (!font.name) continue;
    // The leading slash is cut off and escapes are decoded, because the map is keyed by the
    // resource dictionary's plain names.
    const auto renamed = fonts.find(decoded_name(da.substr(font.begin + 1, font.end - font.begin - 1)));
    if (renamed == fonts.end()) continue;
    out.append(da.substr(copied, font.begin - copied));
    out.append(name_token(renamed->second));
    copied = font.end;
  }
  // A replacement sets this to the end of a name token, which is at least 1, so 0 means that
  // nothing was replaced.
  if (copied == 0) return std::string(da);
  out.append(da.substr(copied));
  return out;
}

// Returns the raw bytes without text decoding, as a default appearance is content syntax rather
// than readable text. An entry that is missing or not a string gives no value.
std::optional<std::string> string_entry(const pdf::CosDocument& document, const CosDictionary& dict,
                                        std::string_view key) {
  const Held value = resolve_entry(document, dict, key);
  if (!value || value->as_string() == nullptr) return std::nullopt;
  return value->as_string()->bytes;
}

// Rewrites the DA strings in the copied field trees that name a renamed font.
OrganizeResult<void> rename_fonts_in_fields(pdf::CosDocument& target, std::span<const CosObjectId> roots,
                                            const ResourceRenames& fonts) {
  IdSet visited;
  std::vector<std::pair<CosObjectId, int>> pending;
  // Roots, and kids further down, are pushed in reverse so that the stack hands them out in their
  // listed order.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) pending.emplace_back(*it, 0);
  while (!pending.empty()) {
    const auto [id, depth] = pending.back();
    pending.pop_back();
    if (depth > field_depth_limit || already_visited(visited, id)) continue;
    const SharedObject object = load(target, id);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    const std::vector<CosObjectId> kids = kid_references(target, *dict, object);
    for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) pending.emplace_back(*kid, depth + 1);
    const CosObject* da = dict->get("DA");
    const pdf::CosString* text = da != nullptr ? da->as_string() : nullptr;
    if (text == nullptr) continue;
    std::string changed = renamed_appearance(text->bytes, fonts);
    // Fields that name no renamed font are not stored again, so their objects stay untouched.
    if (changed == text->bytes) continue;
    auto owned = owned_dictionary_object(target, id);
    if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
    // The old string's hex flag goes along, so a string written in hex stays so.
    pdf::dict_set(*owned->dict(), "DA", CosObject::string(std::move(changed), text->hex));
    if (auto stored = store(target, id, std::move(owned->object)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
  }
  return {};
}

// Sets `key` on every root that has no value of its own.
OrganizeResult<void> set_on_roots(pdf::CosDocument& target, std::span<const CosObjectId> roots,
                                  std::string_view key, const CosObject& value) {
  // Only the roots are given the value; DA and Q are inheritable, so the fields below pick it up
  // unless they have their own.
  for (CosObjectId root : roots) {
    const SharedObject object = load(target, root);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    // A root's own value outranks any form default and must not be overwritten.
    if (dict == nullptr || dict->get(key) != nullptr) continue;
    auto owned = owned_dictionary_object(target, root);
    if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
    pdf::dict_set(*owned->dict(), std::string(key), value);
    if (auto stored = store(target, root, std::move(owned->object)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
  }
  return {};
}

}  // namespace

// Must run while the imported trees are neither in the target's Fields nor reachable from its
// pages; otherwise their own names count as existing and they would clash with themselves. Returns
// the full names before and after, for example "name" and "name-1", which the script functions
// take as input.
OrganizeResult<std::vector<RenamedField>> rename_clashing_fields(
    pdf::CosDocument& target, std::span<const CosObjectId> imported_roots) {
  auto roots = existing_roots(target);
  if (!roots) return std::unexpected(std::move(roots.error()));
  NameSet existing;
  IdSet visited;
  for (CosObjectId root : *roots) collect_field_names(target, root, {}, visited, 0, existing);

  // The state begins with an empty visited set and the names are collected with a separate one;
  // sharing a single set would make the renaming walk skip every node.
  FieldRenameState state;
  IdSet imported_visited;
  for (CosObjectId root : imported_roots) {
    collect_field_names(target, root, {}, imported_visited, 0, state.imported_names);
  }
  std::vector<Renaming> renamings;
  for (CosObjectId root : imported_roots) {
    rename_field_tree(target, root, {}, existing, state, 0, renamings);
  }
  std::vector<RenamedField> result;
  // Applied only after all names are settled. Just the renamed node's T is rewritten, since fields
  // below it get their new full names through it.
  for (Renaming& renaming : renamings) {
    auto owned = owned_dictionary_object(target, renaming.id);
    if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
    pdf::dict_set_string(*owned->dict(), "T", pdf::encode_text_string(renaming.partial));
    if (auto stored = store(target, renaming.id, std::move(owned->object)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
    result.push_back(std::move(renaming.names));
  }
  return result;
}

// Expects the renaming to be stored already, because fields are matched by their new full names.
// The ids in others are further objects that may hold actions, such as pages, and their actions
// are handled like those of the imported fields.
OrganizeResult<void> rename_in_imported_scripts(pdf::CosDocument& target, std::span<const CosObjectId> roots,
                                                std::span<const RenamedField> renamed,
                                                std::span<const CosObjectId> others) {
  if (renamed.empty() || roots.empty()) return {};
  // The objects of the imported trees: only their fields' scripts follow.
  IdSet imported;
  // The order of this walk does not matter, as it only fills the set of ids.
  std::vector<std::pair<CosObjectId, int>> pending;
  for (CosObjectId root : roots) pending.emplace_back(root, 0);
  while (!pending.empty()) {
    const auto [id, depth] = pending.back();
    pending.pop_back();
    if (depth > field_depth_limit || already_visited(imported, id)) continue;
    const SharedObject object = load(target, id);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    if (dict == nullptr) continue;
    for (CosObjectId kid : kid_references(target, *dict, object)) pending.emplace_back(kid, depth + 1);
  }
  std::vector<forms::FormField> fields;
  for (forms::FormField& field : forms::read_form_fields(target).fields) {
    if (imported.contains(field.id)) fields.push_back(std::move(field));
  }
  if (fields.empty()) return {};
  // A renamed field above others renames them too: "grp.x" follows "grp".
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const RenamedField& names : renamed) {
    pairs.emplace_back(names.old_name, names.new_name);
    const std::string below = names.new_name + ".";
    for (const forms::FormField& field : fields) {
      if (field.full_name.starts_with(below)) {
        // For "grp" renamed to "grp-1", the field "grp-1.x" yields the rest ".x" and so the pair
        // "grp.x" and "grp-1.x".
        pairs.emplace_back(names.old_name + field.full_name.substr(names.new_name.size()), field.full_name);
      }
    }
  }
  // The new names are taken by no imported field under its old name, so
  // one rename never feeds the next.
  for (const auto& [old_name, new_name] : pairs) {
    if (auto done = forms::rename_in_calculate_scripts(target, fields, old_name, new_name); !done) {
      return std::unexpected(OrganizeError::with_message(forms::fmt_form_error(done.error())));
    }
  }
  // The other scripts of the imported fields and their widgets (formats,
  // keystrokes, checks, a button's action) and the fields a button resets
  // or submits by name name the renamed fields by their new names too:
  // each belongs to its own copy alone.
  pdf::DecodeBudget budget = pdf::new_decode_budget(forms::form_read_decode_budget, pdf::default_decode_budget_streams);
  // Several holders can refer to one action object; remembering its id keeps it from being edited
  // again for each of them.
  IdSet done_actions;
  // Gives the new text, or nothing when the action has no script or no name in it changed, so
  // callers can tell whether there is anything to write.
  auto renamed_script = [&](const CosObject& action) -> std::optional<std::string> {
    std::optional<std::string> script = forms::action_javascript_text(target, action, budget);
    if (!script) return std::nullopt;
    // Only the renamings of names the script gives are tried.
    std::set<std::string, std::less<>> named;
    for (const forms::ScriptFieldRef& reference : forms::collect_calculate_references(*script)) {
      for (std::string& name : forms::names_of_reference(reference)) named.insert(std::move(name));
    }
    bool changed = false;
    for (const auto& [old_name, new_name] : pairs) {
      if (!named.contains(old_name)) continue;
      if (std::optional<std::string> renamed_text = forms::rename_field_in_script(*script, old_name, new_name)) {
        script = std::move(renamed_text);
        changed = true;
      }
    }
    if (!changed) return std::nullopt;
    return script;
  };
  // An action (a dictionary) given the new names: in its script, or in the
  // field names a reset or a submission lists; whether it changed.
  std::map<std::string, std::string, std::less<>> new_names(pairs.begin(), pairs.end());
  // Changes the action in memory and leaves storing to the caller, because a direct action has to
  // be stored together with its holder.
  auto edit_action = [&](CosObject& action) -> bool {
    CosDictionary* dict = action.as_dictionary();
    if (dict == nullptr) return false;
    if (std::optional<std::string> script = renamed_script(action)) {
      // The new script goes into the action as a string, also where the old one was kept elsewhere
      // as a stream; that stream is left alone, so other actions using it keep their text.
      pdf::dict_set(*dict, "JS", CosObject(pdf::encode_text_string(*script)));
      return true;
    }
    const CosObject* kind = dict->get("S");
    // Among actions without a changed script, only these two kinds have their Fields searched for
    // names.
    if (kind == nullptr || !(kind->is_name("ResetForm") || kind->is_name("SubmitForm"))) return false;
    CosObject* listed = dict->get_mut("Fields");
    CosArray* names = listed != nullptr ? listed->as_array() : nullptr;
    if (names == nullptr) return false;
    bool changed = false;
    for (CosObject& item : *names) {
      const pdf::CosString* name = item.as_string();
      // Items that are references point at the field object itself, so a new name does not affect
      // them.
      if (name == nullptr) continue;
      // The map was built from the pairs in order and keeps the first pair of an old name, so
      // where two fields shared that name the first new name is used here.
      const auto found = new_names.find(pdf::decode_text_string(name->bytes));
      if (found == new_names.end()) continue;
      item = CosObject(pdf::encode_text_string(found->second));
      changed = true;
    }
    return changed;
  };
  // An action held by reference is rewritten in its own object (once);
  // a direct one in place; whether the holder changed.
  auto rewrite_action = [&](CosObject& action) -> OrganizeResult<bool> {
    if (const CosObjectId* id = action.as_reference()) {
      if (already_visited(done_actions, *id)) return false;
      auto owned = owned_dictionary_object(target, *id);
      // An action that cannot be read as a dictionary is left as it is rather than failing the
      // merge.
      if (!owned) return false;
      if (!edit_action(owned->object)) return false;
      if (auto stored = store(target, *id, std::move(owned->object)); !stored) {
        return std::unexpected(organize_pdf(std::move(stored.error())));
      }
      // False even after a successful edit: the holder still has the same reference and need not
      // be stored.
      return false;
    }
    return edit_action(action);
  };
  // Joining both into one set means that an object listed in each is processed once.
  IdSet holders = imported;
  holders.insert(others.begin(), others.end());
  for (const CosObjectId id : holders) {
    const SharedObject object = load(target, id);
    const CosDictionary* dict = object->dictionary_or_stream_dict();
    // Objects without actions are passed over before a copy is made of them.
    if (dict == nullptr || (dict->get("A") == nullptr && dict->get("AA") == nullptr)) continue;
    // A page's /C is its closing; a field's, its calculation.
    const CosObject* type = dict->get("Type");
    // Tells the two meanings of the event C apart, which decides below whether it is skipped.
    const bool page = type != nullptr && type->is_name("Page");
    auto owned = owned_dictionary_object(target, id);
    if (!owned) return std::unexpected(organize_pdf(std::move(owned.error())));
    bool changed = false;
    if (CosObject* action = owned->dict()->get_mut("A")) {
      auto rewritten = rewrite_action(*action);
      if (!rewritten) return std::unexpected(std::move(rewritten.error()));
      changed = *rewritten;
    }
    if (CosObject* events = owned->dict()->get_mut("AA")) {
      // Events held in an object of their own are rewritten there.
      CosObject* holder = events;
      // Declared outside the branch that fills it, because holder points into it until the events
      // are stored.
      OwnedObject held_events;
      const CosObjectId* events_id = events->as_reference();
      // Events that are no dictionary (a missing or wrong object) name no
      // field: there is nothing of them to follow.
      bool events_read = true;
      if (events_id != nullptr) {
        auto loaded = owned_dictionary_object(target, *events_id);
        if (loaded) {
          held_events = std::move(*loaded);
          holder = &held_events.object;
        } else {
          events_read = false;
        }
      }
      bool events_changed = false;
      if (CosDictionary* list = events_read ? holder->as_dictionary() : nullptr) {
        // The keys are copied first, so the loop does not run over the entries while their values
        // are being edited.
        std::vector<std::string> keys;
        for (const pdf::DictEntry& entry : list->entries()) keys.push_back(entry.key);
        for (const std::string& key : keys) {
          // Calculations were followed above, with their field lists.
          if (key == "C" && !page) continue;
          auto rewritten = rewrite_action(*list->get_mut(key));
          if (!rewritten) return std::unexpected(std::move(rewritten.error()));
          events_changed = *rewritten || events_changed;
        }
      }
      // Events with an object of their own are stored there and leave the holder unchanged; direct
      // events only mark the holder, which is stored once at the end together with its A action.
      if (events_changed && events_id != nullptr) {
        if (auto stored = store(target, *events_id, std::move(held_events.object)); !stored) {
          return std::unexpected(organize_pdf(std::move(stored.error())));
        }
      } else if (events_changed) {
        changed = true;
      }
    }
    if (!changed) continue;
    if (auto stored = store(target, id, std::move(owned->object)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
  }
  return {};
}

// Only reports and rewrites nothing. It looks for the old names in the source's document-level
// scripts and returns the ones used there, so a caller can tell which renamed fields those scripts
// still mean.
std::vector<std::string> renamed_fields_in_document_scripts(const pdf::CosDocument& source,
                                                            std::span<const RenamedField> renamed) {
  if (renamed.empty()) return {};
  const std::vector<NameTreeEntry> scripts = read_document_scripts(source);
  if (scripts.empty()) return {};
  std::vector<bool> named(renamed.size(), false);
  pdf::DecodeBudget budget = pdf::new_decode_budget(forms::form_read_decode_budget, pdf::default_decode_budget_streams);
  for (const NameTreeEntry& entry : scripts) {
    const std::optional<std::string> script = forms::action_javascript_text(source, entry.value, budget);
    if (!script) continue;
    for (const forms::ScriptFieldRef& reference : forms::collect_calculate_references(*script)) {
      for (const std::string& name : forms::names_of_reference(reference)) {
        for (std::size_t i = 0; i < renamed.size(); ++i) {
          const std::string& old_name = renamed[i].old_name;
          // A script that names a field below a renamed one counts too. The dot is required: "grp"
          // is matched by "grp.x" but not by "grp2".
          if (name == old_name || (name.starts_with(old_name) && name.size() > old_name.size() &&
                                   name[old_name.size()] == '.')) {
            named[i] = true;
          }
        }
      }
    }
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < renamed.size(); ++i) {
    // Two fields may have been renamed from the same old name, so repeats are dropped; the order
    // follows the renamings.
    if (named[i] && std::find(out.begin(), out.end(), renamed[i].old_name) == out.end()) {
      out.push_back(renamed[i].old_name);
    }
  }
  return out;
}

// Makes the copied trees part of the target's form by listing their roots in Fields, and creates
// the form when the target has none. No roots means that the form is not touched at all.
OrganizeResult<void> append_form_fields(pdf::CosDocument& target, std::span<const CosObjectId> roots) {
  if (roots.empty()) return {};
  const std::optional<Catalog> catalog = find_catalog(target);
  if (!catalog) return std::unexpected(OrganizeError::no_page_tree());
  EditedEntry form = edited_catalog_entry(target, *catalog, "AcroForm");
  CosArray fields = resolved_array(target, form.dict, "Fields");
  IdSet listed;
  for (const CosObject& item : fields) {
    if (const CosObjectId* id = item.as_reference()) listed.insert(*id);
  }
  for (CosObjectId root : roots) {
    // Also records the root, so one that appears twice among the roots, or is already listed, ends
    // up in Fields just once.
    if (already_visited(listed, root)) continue;
    fields.push_back(CosObject::reference(root.number, root.generation));
  }
  pdf::dict_set(form.dict, "Fields", CosObject::array(std::move(fields)));
  if (form.indirect) {
    if (auto stored = store_dictionary(target, *form.indirect, std::move(form.dict)); !stored) {
      return std::unexpected(organize_pdf(std::move(stored.error())));
    }
    return {};
  }
  // A direct or missing form becomes an object of its own and the catalog is pointed at it; a
  // later edit then finds it by number.
  const std::uint32_t number = pdf::add_dictionary(target, std::move(form.dict));
  auto rewritten = rewrite_key(target, catalog->id, "AcroForm", CosObject::reference(number, 0));
  if (!rewritten) return std::unexpected(organize_pdf(std::move(rewritten.error())));
  return {};
}

// The roots are ids in the target, while copied_objects leads from source ids to their copies. DA
// and Q go into the form when it serves no other fields and onto the roots otherwise; resources,
// flags and calculation order are merged into the form in both cases. A source without a form
// leaves nothing to do, whereas a target without a catalog is an error.
OrganizeResult<void> merge_form_defaults(pdf::CosDocument& target, const pdf::CosDocument& source,
                                         std::span<const CosObjectId> roots,
                                         const ObjectIdMap& copied_objects) {
  if (roots.empty()) return {};
  const std::optional<Catalog> source_catalog = find_catalog(source);
  if (!source_catalog) return {};
  const Held source_form = resolve_entry(source, *source_catalog->dict, "AcroForm", source_catalog->object);
  const CosDictionary* from = source_form.dict();
  if (from == nullptr) return {};
  const std::optional<Catalog> catalog = find_catalog(target);
  if (!catalog) return std::unexpected(OrganizeError::no_page_tree());
  EditedEntry form = edited_catalog_entry(target, *catalog, "AcroForm");

  // The form's own defaults already serve fields of other documents: the
  // source's then go onto its copied fields instead.
  const IdSet own(roots.begin(), roots.end());
  bool others = false;
  for (const CosObject& item : resolved_array(target, form.dict, "Fields")) {
    const CosObjectId* id = item.as_reference();
    // A direct item has no id to compare, so it counts as a field of another document.
    if (id == nullptr || !own.contains(*id)) {
      others = true;
      break;
    }
  }

  ResourceRenames fonts;
  const Held source_resources = resolve_entry(source, *from, "DR", source_form.holder);
  if (const CosDictionary* dr = source_resources.dict()) {
    CosDictionary resources;
    if (const Held held = resolve_entry(target, form.dict, "DR"); const CosDictionary* d = held.dict()) {
      resources = *d;
    }
    // The remap begins with the copies already made, so default resources and copied pages share
    // one mapping from source to target objects.
    ObjectRemap remap(source);
    remap.object_map = copied_objects;
    // The target is the left document, so the target's value has to come first in each comparison.
    SameValue same(target, source);
    for (const pdf::DictEntry& category : dr->entries()) {
      const Held names = resolve_held(source, &category.value, source_resources.holder);
      const CosDictionary* from_names = names ? names->as_dictionary() : nullptr;
      if (from_names == nullptr) {
        // A category that is no dictionary of names (an old ProcSet): the
        // first form's stays.
        if (resources.get(category.key) != nullptr) continue;
        auto copied = copy_page_objects(remap, target, category.value);
        if (!copied) return std::unexpected(std::move(copied.error()));
        pdf::dict_set(resources, category.key, std::move(*copied));
        continue;
      }
      CosDictionary into;
      if (const Held held = resolve_entry(target, resources, category.key);
          held && held->as_dictionary() != nullptr) {
        // Starts from the target's names, which keep both their names and their values; the
        // source's are only added beside them.
        into = *held->as_dictionary();
      }
      ResourceRenames renamed;
      for (const pdf::DictEntry& entry : from_names->entries()) {
        std::string name = entry.key;
        if (const CosObject* existing = into.get(name)) {
          // The same resource under the same name serves both documents, so nothing is copied or
          // renamed.
          if (same(*existing, entry.value)) continue;
          // When both have a different "Helv", the source's becomes "Helv_1", or "Helv_2" if
          // either side already uses "Helv_1". Checking the source's names as well keeps the new
          // name off an entry that is still to come.
          std::uint32_t n = 1;
          do {
            name = fmt::format("{}_{}", entry.key, n);
            n = saturating_next(n);
          } while ((into.get(name) != nullptr || from_names->get(name) != nullptr) &&
                   n != std::numeric_limits<std::uint32_t>::max());
          renamed.emplace(entry.key, name);
        }
        auto copied = copy_page_objects(remap, target, entry.value);
        if (!copied) return std::unexpected(std::move(copied.error()));
        pdf::dict_set(into, name, std::move(*copied));
      }
      // Only font renames are kept, because the DA strings rewritten further down refer to fonts
      // through Tf.
      if (category.key == "Font") fonts = std::move(renamed);
      pdf::dict_set(resources, category.key, CosObject::dictionary(std::move(into)));
    }
    pdf::dict_set(form.dict, "DR", CosObject::dictionary(std::move(resources)));
  }

  std::vector<std::pair<std::string_view, CosObject>> on_roots;
  std::optional<std::string> appearance = string_entry(source, *from, "DA");
  if (appearance) {
    // Renaming comes before the comparison. Two equal strings "/Helv 0 Tf 0 g" differ once the
    // source's font is Helv_1, and the copied fields then need their own DA to reach the right
    // font.
    appearance = renamed_appearance(*appearance, fonts);
    if (appearance != string_entry(target, form.dict, "DA")) {
      CosObject value = CosObject::string(*appearance);
      if (others) {
        on_roots.emplace_back("DA", std::move(value));
      } else {
        pdf::dict_set(form.dict, "DA", std::move(value));
      }
    }
  }
  // A missing Q counts as 0, the standard's default. A source without Q merged into a target with
  // 2 therefore still writes 0 for its fields, which would otherwise take on the target's 2.
  const std::int64_t source_q = integer_of(resolve_entry(source, *from, "Q", source_form.holder).value).value_or(0);
  const std::int64_t target_q = integer_of(resolve_entry(target, form.dict, "Q").value).value_or(0);
  if (source_q != target_q) {
    if (others) {
      on_roots.emplace_back("Q", CosObject::integer(source_q));
    } else {
      pdf::dict_set(form.dict, "Q", CosObject::integer(source_q));
    }
  }
  const Held redraw = resolve_entry(source, *from, "NeedAppearances", source_form.holder);
  // Only true is carried over; a source that says false does not clear the target's own setting.
  if (redraw && redraw->as_boolean() != nullptr && *redraw->as_boolean()) {
    pdf::dict_set(form.dict, "NeedAppearances", CosObject::boolean(true));
  }
  // The source's calculated fields that came over keep their turn, after
  // the target's own; a field left behind has nothing to calculate here.
  const CosArray source_order = resolved_array(source, *from, "CO");
  if (!source_order.empty()) {
    CosArray order = resolved_array(target, form.dict, "CO");
    bool grown = false;
    for (const CosObject& item : source_order) {
      const CosObjectId* id = item.as_reference();
      if (id == nullptr) continue;
      const auto copy = copied_objects.find(*id);
      if (copy == copied_objects.end()) continue;
      // A field that was its own widget may arrive as a field above its
      // widget's copy: the order names the field.
      CosObjectId field = copy->second;
      // A copy with neither T nor FT is a bare widget, so the entry goes to its Parent if it has
      // one.
      if (const CosDictionary* dict = load(target, field)->dictionary_or_stream_dict();
          dict != nullptr && dict->get("T") == nullptr && dict->get("FT") == nullptr) {
        if (const std::optional<CosObjectId> parent = pdf::dict_get_reference(*dict, "Parent")) field = *parent;
      }
      // Checked after the step up to the parent, since two source entries can lead to the same
      // field.
      if (holds_reference(order, field)) continue;
      order.push_back(CosObject::reference(field.number, field.generation));
      grown = true;
    }
    if (grown) pdf::dict_set(form.dict, "CO", CosObject::array(std::move(order)));
  }
  // Copied signature fields keep the form saying that it holds signatures.
  const std::int64_t source_flags =
      integer_of(resolve_entry(source, *from, "SigFlags", source_form.holder).value).value_or(0) & 1;
  const std::int64_t target_flags = integer_of(resolve_entry(target, form.dict, "SigFlags").value).value_or(0);
  // Only the lowest source bit is taken and the target's bits all stay: source 3 with target 2
  // gives 3, source 3 with target 0 gives 1.
  if ((source_flags & ~target_flags) != 0) {
    pdf::dict_set(form.dict, "SigFlags", CosObject::integer(target_flags | source_flags));
  }

  pdf::PdfResult<void> stored =
      form.indirect ? store_dictionary(target, *form.indirect, std::move(form.dict))
                    : rewrite_key(target, catalog->id, "AcroForm", CosObject::dictionary(std::move(form.dict)));
  if (!stored) return std::unexpected(organize_pdf(std::move(stored.error())));
  // This concerns DA strings the copied fields carry themselves; the default meant for the roots
  // already has its new font names.
  if (!fonts.empty()) {
    if (auto renamed = rename_fonts_in_fields(target, roots, fonts); !renamed) return renamed;
  }
  for (const auto& [key, value] : on_roots) {
    if (auto set = set_on_roots(target, roots, key, value); !set) return set;
  }
  return {};
}

// Orders of layers are followed this many arrays deep, over this many
// items at most; past either, the groups not yet placed follow in turn.
constexpr int order_depth_limit = 32;
constexpr std::size_t order_item_limit = 1u << 16;

// Pairs lead from a source group to its copy in the target. The source's default configuration is
// read first, then the groups are added with their state and name, and after that the arrangement,
// choice sets, usage entries and locks are translated to the copies. All of it is collected in
// local arrays and written back at the end; only changed names are stored along the way.
OrganizeResult<void> merge_optional_content(
    pdf::CosDocument& target, const pdf::CosDocument& source,
    std::span<const std::pair<CosObjectId, CosObjectId>> pairs) {
  if (pairs.empty()) return {};
  CosArray source_on;
  CosArray source_off;
  CosArray source_locked;
  std::vector<CosArray> source_radio_groups;
  // Keeps a missing Order apart from an empty one: without any, all added groups are listed in
  // turn, while an empty one lists none of them.
  std::optional<CosArray> source_order;
  std::vector<CosDictionary> source_usage;
  bool base_off = false;
  if (const std::optional<Catalog> source_catalog = find_catalog(source)) {
    const Held properties = resolve_entry(source, *source_catalog->dict, "OCProperties",
                                          source_catalog->object);
    if (const CosDictionary* props = properties.dict()) {
      const Held config = resolve_entry(source, *props, "D", properties.holder);
      if (const CosDictionary* d = config.dict()) {
        source_on = resolved_array(source, *d, "ON");
        source_off = resolved_array(source, *d, "OFF");
        source_locked = resolved_array(source, *d, "Locked");
        if (d->get("Order") != nullptr) source_order = resolved_array(source, *d, "Order");
        for (const CosObject& item : resolved_array(source, *d, "AS")) {
          const Held usage = resolve_held(source, &item, config.holder);
          const CosDictionary* dict = usage.dict();
          if (dict == nullptr) continue;
          // The event and categories as values of their own, the groups
          // as the source lists them.
          CosDictionary read;
          if (const Held event = resolve_entry(source, *dict, "Event", usage.holder); event && event->as_name()) {
            pdf::dict_set(read, "Event", *event);
          }
          // A missing list is stored as an empty array, so the later steps can dereference
          // Category and OCGs without checking.
          pdf::dict_set(read, "Category", CosObject::array(resolved_array(source, *dict, "Category")));
          pdf::dict_set(read, "OCGs", CosObject::array(resolved_array(source, *dict, "OCGs")));
          // An entry without an event name has nothing its state could follow and is dropped.
          if (read.get("Event") != nullptr) source_usage.push_back(std::move(read));
        }
        for (const CosObject& item : resolved_array(source, *d, "RBGroups")) {
          const Held members = resolve_held(source, &item, config.holder);
          if (const CosArray* array = members.array()) source_radio_groups.push_back(*array);
        }
        const Held base = resolve_entry(source, *d, "BaseState", config.holder);
        base_off = base && base->is_name("OFF");
      }
    }
  }
  const std::optional<Catalog> catalog = find_catalog(target);
  if (!catalog) return std::unexpected(OrganizeError::no_page_tree());
  EditedEntry properties = edited_catalog_entry(target, *catalog, "OCProperties");
  CosArray groups = resolved_array(target, properties.dict, "OCGs");
  CosDictionary config;
  {
    const Held d = resolve_entry(target, properties.dict, "D");
    if (const CosDictionary* dict = d.dict()) config = *dict;
  }
  CosArray on = resolved_array(target, config, "ON");
  CosArray off = resolved_array(target, config, "OFF");
  CosArray order = resolved_array(target, config, "Order");
  CosArray locked = resolved_array(target, config, "Locked");
  CosArray radio_groups = resolved_array(target, config, "RBGroups");
  CosArray usage = resolved_array(target, config, "AS");
  // The copies this call adds, by their source group.
  ObjectIdMap added;
  // The names the target's groups already have. Some readers switch groups
  // by name, and heed only the first group of a name: a copied group named
  // as one of the target's would show what was hidden (or hide what was
  // shown), so it takes a name of its own, "{} ({})".
  auto group_name = [&](const CosObject& item) -> std::optional<std::string> {
    // Reads from the target, so it sees a copy's current name, including one this call has already
    // changed.
    const Held group = resolve_held(target, &item);
    const CosDictionary* dict = group.dict();
    if (dict == nullptr) return std::nullopt;
    const Held name = resolve_entry(target, *dict, "Name", group.holder);
    if (!name || name->as_string() == nullptr) return std::nullopt;
    return pdf::decode_text_string(name->as_string()->bytes);
  };
  std::set<std::string, std::less<>> taken;
  for (const CosObject& item : groups) {
    if (std::optional<std::string> name = group_name(item)) taken.insert(std::move(*name));
  }
  // The names of this input's layers, and those kept as they are.
  std::set<std::string, std::less<>> source_names;
  std::set<std::string, std::less<>> kept_names;
  // Has to finish before the next loop, which renames copies; names read afterwards would no
  // longer be the input's own.
  for (const auto& [source_id, copy] : pairs) {
    if (std::optional<std::string> name = group_name(CosObject::reference(copy.number, copy.generation))) {
      source_names.insert(std::move(*name));
    }
  }
  for (const auto& [source_id, copy] : pairs) {
    const CosObject reference = CosObject::reference(copy.number, copy.generation);
    if (std::any_of(groups.begin(), groups.end(),
                    [&](const CosObject& item) { return pdf::object_eq(item, reference); })) {
      // A group the target already lists keeps its state, name and place. It is not counted as
      // added either, so the steps below pass it over.
      continue;
    }
    groups.push_back(reference);
    added.emplace(source_id, copy);
    // OFF wins over everything; otherwise a base state of OFF hides each group that ON does not
    // list. The outcome is written explicitly to one of the two lists, so it does not hang on the
    // target's own base state.
    const bool is_off =
        holds_reference(source_off, source_id) || (base_off && !holds_reference(source_on, source_id));
    (is_off ? off : on).push_back(reference);
    const std::optional<std::string> name = group_name(reference);
    if (!name) continue;
    // Names this input's layers share among themselves stay as the input
    // has them; a name an earlier one took is given a new one that neither
    // the earlier nor this input's layers have.
    if (!taken.contains(*name)) {
      // Goes into the kept names and not the taken ones, so a second layer of this input with the
      // same name also stays as it is.
      kept_names.insert(*name);
      continue;
    }
    std::string renamed;
    // If the target has "Text" and the input has two of them, the first becomes "Text (2)" and the
    // second "Text (3)", because each new name is then taken as well.
    std::uint32_t n = 2;
    do {
      renamed = fmt::format("{} ({})", *name, n);
      n = saturating_next(n);
    } while ((taken.contains(renamed) || kept_names.contains(renamed) || source_names.contains(renamed)) &&
             n != std::numeric_limits<std::uint32_t>::max());
    taken.insert(renamed);
    if (auto set = rewrite_key(target, copy, "Name", CosObject(pdf::encode_text_string(renamed))); !set) {
      return std::unexpected(organize_pdf(std::move(set.error())));
    }
  }
  // Layers the input shows as a set of choices (turning one on turns the
  // others off) stay one, and those it locks stay locked: the copies of a
  // group's members that came over, in the input's order.
  auto copies_of = [&](const CosArray& members) {
    // Translates through the added groups only, so members that did not come over fall away, as do
    // those the target listed before.
    CosArray copies;
    IdSet seen;
    for (const CosObject& item : members) {
      const CosObjectId* id = item.as_reference();
      const auto copy = id != nullptr ? added.find(*id) : added.end();
      if (copy == added.end() || already_visited(seen, copy->second)) continue;
      copies.push_back(CosObject::reference(copy->second.number, copy->second.generation));
    }
    return copies;
  };
  // The layers panel shows the input's groups as the input arranged them:
  // nested under others, under a label, or not at all for a group its
  // order leaves out. Without an order of its own, they follow in turn.
  IdSet placed;
  // The arrays on the current way down. An id is removed on return, so an array may be used in two
  // places but is not entered from within itself.
  IdSet path;
  bool too_deep = false;
  // One count for all levels together, which bounds the work even where the same arrays are
  // reached along many paths.
  std::size_t budget = order_item_limit;
  // Builds the target's version of one Order array and calls itself for nested ones. Groups become
  // references to their copies, while groups that were not added are dropped.
  std::function<CosArray(const CosArray&, int)> arranged = [&](const CosArray& items, int depth) {
    CosArray out;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (budget == 0) {
        too_deep = true;
        break;
      }
      --budget;
      const CosObject& item = items[i];
      const CosObjectId* id = item.as_reference();
      if (const auto copy = id != nullptr ? added.find(*id) : added.end(); copy != added.end()) {
        // The first place a group appears in wins; later mentions are left out.
        if (!already_visited(placed, copy->second)) {
          out.push_back(CosObject::reference(copy->second.number, copy->second.generation));
        }
        continue;
      }
      const Held nested = resolve_held(source, &item);
      if (const CosArray* kids = nested.array()) {
        if (depth >= order_depth_limit) {
          too_deep = true;
          continue;
        }
        // An array that holds itself is followed once.
        if (id != nullptr && already_visited(path, *id)) continue;
        CosArray inner = arranged(*kids, depth + 1);
        if (id != nullptr) path.erase(*id);
        const bool labelled = !kids->empty() && (*kids)[0].as_string() != nullptr;
        // A nested array without any added group is dropped, and so is one where only the label is
        // left: a label "Plans" with no surviving layer would be an empty heading.
        if (inner.empty() || (labelled && inner.size() == 1)) continue;
        out.push_back(CosObject::array(std::move(inner)));
      } else if (i == 0 && depth > 0 && item.as_string() != nullptr) {
        // A string is a label only as the first item of a nested array; anywhere else it is
        // dropped.
        out.push_back(item);
      }
    }
    return out;
  };
  if (source_order) {
    for (CosObject& item : arranged(*source_order, 0)) order.push_back(std::move(item));
  }
  // After a complete reading, a group missing from the source's order is left out on purpose and
  // stays out. If a bound was hit that cannot be told, so all unplaced groups are appended.
  if (!source_order || too_deep) {
    for (const auto& [source_id, copy] : pairs) {
      if (added.contains(source_id) && !already_visited(placed, copy)) {
        order.push_back(CosObject::reference(copy.number, copy.generation));
      }
    }
  }
  for (const CosArray& members : source_radio_groups) {
    CosArray copies = copies_of(members);
    // A choice needs at least two members; a set with a single surviving copy no longer turns
    // anything else off.
    if (copies.size() > 1) radio_groups.push_back(CosObject::array(std::move(copies)));
  }
  // Groups whose state follows the use (shown on screen, printed, exported)
  // keep following it: each copy joins the target's entry of the same event
  // and categories, or one of its own.
  for (const CosDictionary& read : source_usage) {
    CosArray copies = copies_of(*read.get("OCGs")->as_array());
    if (copies.empty()) continue;
    CosDictionary* joined = nullptr;
    for (CosObject& item : usage) {
      CosDictionary* dict = item.as_dictionary();
      // Entries that are not direct dictionaries are passed over, and the copies then get an entry
      // of their own.
      if (dict == nullptr) continue;
      const CosObject* event = dict->get("Event");
      const CosObject* category = dict->get("Category");
      if (event != nullptr && category != nullptr && pdf::object_eq(*event, *read.get("Event")) &&
          pdf::object_eq(*category, *read.get("Category"))) {
        joined = dict;
        break;
      }
    }
    // A matching entry whose OCGs is not a direct array cannot be extended in place and falls
    // through to a new entry.
    if (joined != nullptr && joined->get("OCGs") != nullptr && joined->get("OCGs")->as_array() != nullptr) {
      CosArray* groups_of = joined->get_mut("OCGs")->as_array();
      for (CosObject& copy : copies) groups_of->push_back(std::move(copy));
      continue;
    }
    CosDictionary entry = read;
    // The source's list must be replaced, since its ids mean nothing in the target.
    pdf::dict_set(entry, "OCGs", CosObject::array(std::move(copies)));
    usage.push_back(CosObject::dictionary(std::move(entry)));
  }
  // The copies are new to the target: none is locked there yet.
  for (CosObject& item : copies_of(source_locked)) locked.push_back(std::move(item));
  pdf::dict_set(properties.dict, "OCGs", CosObject::array(std::move(groups)));
  pdf::dict_set(config, "ON", CosObject::array(std::move(on)));
  pdf::dict_set(config, "OFF", CosObject::array(std::move(off)));
  pdf::dict_set(config, "Order", CosObject::array(std::move(order)));
  // The optional lists are written only when they have content, so a target without them does not
  // gain empty ones; ON, OFF and Order are always written.
  if (!radio_groups.empty()) pdf::dict_set(config, "RBGroups", CosObject::array(std::move(radio_groups)));
  if (!locked.empty()) pdf::dict_set(config, "Locked", CosObject::array(std::move(locked)));
  if (!usage.empty()) pdf::dict_set(config, "AS", CosObject::array(std::move(usage)));
  // Comes after all the lists are set, because the configuration is moved into the properties
  // here. It ends up as a direct dictionary even if the target held it by reference.
  pdf::dict_set(properties.dict, "D", CosObject::dictionary(std::move(config)));
  pdf::PdfResult<void> stored =
      properties.indirect
          ? store_dictionary(target, *properties.indirect, std::move(properties.dict))
          : rewrite_key(target, catalog->id, "OCProperties",
                        CosObject::dictionary(std::move(properties.dict)));
  if (!stored) return std::unexpected(organize_pdf(std::move(stored.error())));
  return {};
}

}  // namespace varnosta::organize
