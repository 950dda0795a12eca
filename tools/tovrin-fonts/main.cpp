// tovrin-fonts: a developer tool over the interpreter's fonts and CMaps.
// Prints a CMap's sections or one lookup, the fonts of a document as they
// load, and the codes (or the text) that a page's content shows.
#include "base/command_line.hpp"
#include "tovrin-cmap/cmap.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/interpret.hpp"

#include "tovrin-syntax/content_source.hpp"
#include "tovrin-syntax/document.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <base/file_bytes.hpp>
#include <fmt/format.h>
#include <tool_args.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tovrin;

// The exit code of fail() and of a command line that main cannot use.
constexpr int exit_error = 2;
// 17179869184 bytes (16 GiB), the limit for both CMap files and documents. The shift is done on a
// 64-bit value because a 32-bit int cannot be shifted by 34.
constexpr std::uint64_t max_file_bytes = std::uint64_t{1} << 34;

const char* usage_text =
    "usage: tovrin-fonts COMMAND ARGS [--password P]\n"
    "  cmap NAME|FILE [--code HEX LEN]  a CMap's sections, or the lookups of one code\n"
    "  list FILE                        each font resource: kind, program, standard index, approximate\n"
    "  show FILE PAGE [--text]          each code a page shows (resource, code, glyph id, glyph name\n"
    "                                   or cid=N, advance / 1000), or the text the fonts give it\n";

// The command line after parsing. Options are accepted with any command and have no effect where
// the command does not read them: code matters to print_cmap, text to show_page, and password to
// the two commands that open a document.
struct Args {
  std::string command;
  std::vector<std::string> positional;
  std::string password;
  // The character code and its length in bytes, 1 to 4.
  std::optional<std::pair<std::uint32_t, std::uint8_t>> code;
  bool text = false;
};

int fail(const std::string& message) {
  fmt::print(stderr, "{}\n", message);
  return exit_error;
}

using tool_args::parse_number;

// None means the usage text should be shown. The program name, a command and at least one more
// word are needed, hence the 3. Whether a positional argument is among them is left to main.
std::optional<Args> parse_args(int argc, char** argv) {
  if (argc < 3) return std::nullopt;
  Args args;
  args.command = argv[1];
  for (tool_args::Arguments a(argc, argv, 2); !a.done(); a.next()) {
    if (a.option("--password", 1)) {
      args.password = std::string(*a.take());
    } else if (a.option("--code", 2)) {
      // The code is hexadecimal without a prefix and the length is decimal: "--code 8140 2" gives
      // 0x8140 with length 2. A bad value fails the whole parse, whereas --code with fewer than
      // two words after it falls through to the positional arguments.
      const auto code = parse_number<std::uint32_t>(*a.take(), 16);
      const auto length = parse_number(*a.take());
      // The bound of 4 also means the cast to uint8_t below keeps the value.
      if (!code || !length || *length < 1 || *length > 4) return std::nullopt;
      args.code = {{*code, static_cast<std::uint8_t>(*length)}};
    } else if (a.option("--text")) {
      args.text = true;
    } else {
      args.positional.emplace_back(a.current());
    }
  }
  return args;
}

// Two digits for each byte of the code, padded with zeros: value 0x20 with length 2 gives <0020>.
// The padding shows the code's length, which the bare value would lose.
std::string hex(std::uint32_t value, std::uint8_t length) { return fmt::format("<{:0{}x}>", value, 2 * length); }


// Flattens a mapping of one character or of several into one string. Empty stands for no mapping,
// and the callers test for that to print "none" or to try their next source.
std::u32string text_of(const cmap::UnicodeMapping& m) {
  if (const char32_t* c = std::get_if<char32_t>(&m)) return std::u32string(1, *c);
  if (const std::u32string* s = std::get_if<std::u32string>(&m)) return *s;
  return {};
}

// Four digits for each 16-bit unit, run together: 0x0066 and 0x0069 give <00660069>.
std::string units(const std::vector<std::uint16_t>& destination) {
  std::string out = "<";
  for (const std::uint16_t u : destination) out += fmt::format("{:04x}", u);
  return out + ">";
}

// Takes its argument as a predefined CMap's name first and as a file path if it is not one, so a
// file that bears a predefined name is not opened by that name. With --code it prints the two
// lookups and stops; otherwise it prints the sections.
int print_cmap(const Args& args) {
  const std::string& what = args.positional[0];
  const cmap::CMapName name = cmap::predefined_cmap_id(what);
  std::optional<cmap::CMap> parsed;
  if (name.predefined()) {
    // When the predefined CMap cannot be had, parsed stays empty and the shared check below
    // reports it, as it does for a file that does not parse.
    if (auto shared = cmap::predefined_cmap(name.index)) parsed = *shared;
  } else {
    auto bytes = base::read_file_bytes(what, max_file_bytes);
    if (!bytes) return fail(fmt::format("cannot read {}: {}", what, bytes.error().message()));
    parsed = cmap::parse_cmap(*bytes, cmap::embedded_cmap_resolver());
  }
  if (!parsed) return fail(fmt::format("{}: not a readable CMap", what));
  const cmap::CMap& c = *parsed;
  if (args.code) {
    const auto [code, length] = *args.code;
    // The CID lookup takes the code's length as well as its value; the Unicode lookup goes by the
    // value alone.
    const cmap::CidLookup cid = cmap::cmap_lookup(c, code, length);
    fmt::print("cid {}\n", cid.found ? std::to_string(cid.cid) : "none");
    const std::u32string text = text_of(cmap::cmap_lookup_unicode(c, code));
    fmt::print("unicode {}\n", text.empty() ? "none" : interpret::utf8_of(text));
    return 0;
  }
  if (c.name) fmt::print("name {}\n", std::string(c.name->begin(), c.name->end()));
  // The enum's value is the index, with no bounds check, so the order here must follow the enum's.
  static constexpr std::string_view modes[] = {"horizontal", "vertical", "not given"};
  fmt::print("wmode {}\n", modes[static_cast<int>(c.writing_mode)]);
  // Names the direct parent and does not walk further up.
  if (c.parent && c.parent->name) fmt::print("usecmap {}\n", std::string(c.parent->name->begin(), c.parent->name->end()));
  for (const auto& r : c.codespace_ranges) fmt::print("codespacerange {} {}\n", hex(r.low, r.length), hex(r.high, r.length));
  // Slot k - 1 holds the ranges of k-byte codes, so k serves both to pick the slot and to set the
  // width hex prints.
  for (std::uint8_t k = 1; k <= 4; ++k) {
    for (const auto& r : c.cid_ranges[k - 1]) fmt::print("cidrange {} {} {}\n", hex(r.first, k), hex(r.last, k), r.cid);
  }
  for (std::uint8_t k = 1; k <= 4; ++k) {
    for (const auto& r : c.notdef_ranges[k - 1]) {
      fmt::print("notdefrange {} {} {}\n", hex(r.first, k), hex(r.last, k), r.cid);
    }
  }
  for (const auto& r : c.bf_ranges) {
    // A length of 0 is printed as two bytes, so a first code of 0x41 appears as <0041>.
    const std::uint8_t k = r.code_length == 0 ? 2 : r.code_length;
    fmt::print("bfrange {} {} {}\n", hex(r.first, k), hex(r.last, k), units(r.destination));
  }
  return 0;
}

// Reads and opens a document. On none, error holds the message for the caller to print; on success
// it is left as it was. Without --password the password passed on is empty.
std::optional<syntax::SyntaxDocument> open_document(const std::string& path, const std::string& password,
                                                    std::string& error) {
  auto bytes = base::read_file_bytes(path, max_file_bytes);
  if (!bytes) {
    error = fmt::format("cannot read {}: {}", path, bytes.error().message());
    return std::nullopt;
  }
  auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  auto doc = syntax::syntax_pdf_open(data, syntax::as_bytes(password));
  if (!doc) {
    error = std::string(syntax::syntax_load_error_name(doc.error()));
    return std::nullopt;
  }
  return std::move(*doc);
}


// Indexed by the enum's value, so a new variant needs its name here at the same place.
std::string_view variant_name(const interpret::Type1Font& t) {
  static constexpr std::string_view variants[] = {"Standard", "Cff", "Type1Program"};
  return variants[static_cast<int>(t.variant)];
}

// Also used by describe for a TrueType font that has no embedded program and stands on a standard
// font instead.
std::string standard_part(const interpret::Type1Font& t) {
  return fmt::format("standard {} {}", t.standard, t.approximate ? "approximate" : "exact");
}

// Prints "-" for a font without a program; the null test must come before program is dereferenced.
std::string_view format_name(const interpret::FontBlob& program) {
  if (!program) return "-";
  static constexpr std::string_view formats[] = {"Cff", "Sfnt", "Type1"};
  return formats[static_cast<int>(program->format())];
}

// A collection within the table prints its known name, such as Adobe-Japan1-6 for supplement 6.
// One beyond it is spelled from the registry and ordering it carries.
std::string collection_name(const std::optional<cmap::CidSystemInfo>& info) {
  if (!info) return "none";
  static constexpr std::string_view known[] = {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1",
                                               "Adobe-Identity"};
  const auto c = static_cast<std::size_t>(info->collection);
  if (c < std::size(known)) return fmt::format("{}-{}", known[c], info->supplement);
  return fmt::format("{}-{}-{}", std::string(info->registry.begin(), info->registry.end()),
                     std::string(info->ordering.begin(), info->ordering.end()), info->supplement);
}

// A loaded font's kind and what it is made of.
std::string describe(const interpret::InterpFont& font) {
  // The kind tells which of the font's parts is set. Each case dereferences its own part without a
  // null check, so a case must not reach for another kind's part.
  switch (font.kind) {
    case interpret::FontKind::Type1:
      return fmt::format("Type1 {} {}", variant_name(*font.type1), standard_part(*font.type1));
    case interpret::FontKind::TrueType: {
      const auto& t = *font.truetype;
      // Must come before the embedded line: a font that is not embedded is described through its
      // standard part.
      if (!t.embedded()) return fmt::format("TrueType Standard {}", standard_part(*t.standard));
      return fmt::format("TrueType Embedded flags {} {}", t.flags ? std::to_string(t.flags->bits) : "-",
                         t.no_declared_encoding ? "no_declared_encoding" : "declared_encoding");
    }
    case interpret::FontKind::Type0: {
      const auto& c = *font.cid;
      return fmt::format("Type0 {} cmap {} wmode {} collection {} {} standard_glyph_names {}", format_name(c.program),
                         c.cmap_name.empty() ? "-" : c.cmap_name, c.vertical ? "V" : "H", collection_name(c.collection),
                         c.substituted ? "substituted" : "embedded", c.standard_glyph_names ? "yes" : "no");
    }
    case interpret::FontKind::Type3: {
      const auto& t = *font.type3;
      return fmt::format("Type3 procedures {} {}", t.char_procs.size(), t.widths.widths.empty() ? "no_widths" : "widths");
    }
  }
  // Reached for a kind that none of the cases handles.
  return "-";
}

// Every font resource of a resource chain and of the forms below it.
void list_fonts(const interpret::InterpContext& context, const syntax::SyntaxResources& resources,
                const std::string& where, std::set<syntax::ObjectId>& seen, int depth) {
  std::set<std::string> listed;  // a name found again higher up is hidden by the first
  // Goes from the innermost level outwards, the order in which a content stream's font names are
  // looked up.
  for (const syntax::SyntaxResourceLevel* level = resources.level(); level; level = level->parent.get()) {
    for (const auto& key : syntax::syntax_dict_keys(level->fonts)) {
      // The name is recorded before its entry is checked, so an entry that is not a dictionary
      // still hides the same name further up.
      if (!listed.insert(std::string(key.text())).second) continue;
      const auto dict = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(level->fonts, key.text());
      if (!dict) continue;
      const interpret::FontSlot slot = interpret::load_font_slot(context, *dict);
      std::string line = fmt::format("{} /{} ", where, key.text());
      // A font reached by reference shows its object number, which lets the same font be
      // recognised under different names or pages; one written in place has none.
      if (const auto id = syntax::syntax_dict_get_ref_entry(level->fonts, key.text())) {
        line += fmt::format("obj {} {} ", id->number, id->generation);
      } else {
        line += "direct ";
      }
      // A null font counts as absent whatever the state says, since describe below dereferences
      // it.
      if (slot.state == interpret::FontSlotState::Absent || !slot.font) {
        line += "absent";
      } else if (slot.state == interpret::FontSlotState::Fallback) {
        line += "fallback";
      } else {
        line += describe(*slot.font);
      }
      fmt::print("{}\n", line);
    }
    // Skips this level's forms but goes on to its parents, whose fonts still have to be listed.
    if (depth >= 8) continue;
    for (const auto& key : syntax::syntax_dict_keys(level->x_objects)) {
      const auto form = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(level->x_objects, key.text());
      if (!form) continue;
      // Each form object once: forms naming each other cannot multiply the walk.
      if (const auto id = syntax::syntax_dict_get_ref_entry(level->x_objects, key.text())) {
        // The set is shared by the whole document, so a form used on pages 1 and 2 is listed under
        // page 1. A form without an object id cannot be recorded and is held by the depth limit
        // alone.
        if (!seen.insert(*id).second) continue;
      }
      const auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(form->dict, "Subtype");
      // Images live in the same dictionary and have no fonts to list.
      if (!subtype || subtype->text() != "Form") continue;
      const auto own = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(form->dict, "Resources");
      if (!own) continue;
      // The form's resources get an empty parent, not the page's chain; with the page's chain, the
      // page's fonts would be listed again under each form.
      list_fonts(context, syntax::resources_with_parent(own, syntax::SyntaxResources()),
                 where + fmt::format(" /{}", key.text()), seen, depth + 1);
    }
  }
}

// The fonts of a form stream's own resources.
void list_form_fonts(const interpret::InterpContext& context, const syntax::SyntaxStream& form, const std::string& where,
                     std::set<syntax::ObjectId>& seen) {
  const auto own = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(form.dict, "Resources");
  // Starts at depth 1, as the appearance stream is already one step below the page. The stream
  // itself is not put in seen; the forms it names are.
  if (own) list_fonts(context, syntax::resources_with_parent(own, syntax::SyntaxResources()), where, seen, 1);
}

// The fonts of the appearance streams of a page's annotations.
void list_annotation_fonts(const interpret::InterpContext& context, const syntax::SyntaxPage& page,
                           const std::string& where, std::set<syntax::ObjectId>& seen) {
  const auto annots = syntax::syntax_dict_get_typed<syntax::SyntaxArray>(page.dict, "Annots");
  if (!annots) return;
  syntax::SyntaxArrayIter iter(*annots);
  // Looks at no more than 10000 entries, which bounds the work on a very long array.
  for (int n = 0; n < 10000 && !iter.at_end(); ++n) {
    const auto annot = syntax::syntax_array_next_typed<syntax::SyntaxObject>(iter);
    // An entry that cannot be read ends the loop, while one that is not a dictionary is passed
    // over below.
    if (!annot) break;
    const auto* dict = annot->as_dict();
    if (!dict) continue;
    const auto ap = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(*dict, "AP");
    if (!ap) continue;
    // The normal, rollover and down appearances. Each is either one stream or a dictionary of
    // streams keyed by state, such as the on and off of a check box, so both shapes are tried.
    for (const char* key : {"N", "R", "D"}) {
      if (const auto stream = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*ap, key)) {
        list_form_fonts(context, *stream, where + " annot", seen);
      } else if (const auto states = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(*ap, key)) {
        for (const auto& state : syntax::syntax_dict_keys(*states)) {
          if (const auto s = syntax::syntax_dict_get_typed<syntax::SyntaxStream>(*states, state.text())) {
            list_form_fonts(context, *s, where + " annot", seen);
          }
        }
      }
    }
  }
}

int list_document(const Args& args) {
  std::string error;
  auto doc = open_document(args.positional[0], args.password, error);
  if (!doc) return fail(error);
  // One set of caches serves the whole document, while each page gets a context of its own built
  // on them.
  auto caches = interpret::create_shared_caches();
  // Declared outside the loop so that it carries over from page to page and from page content to
  // annotations.
  std::set<syntax::ObjectId> seen;  // forms already listed
  for (std::size_t i = 0; i < doc->pages.size(); ++i) {
    auto context = interpret::page_context(doc->pages[i], doc->xref, interpret::default_settings(), caches);
    list_fonts(*context, doc->pages[i].resources, fmt::format("page {}", i + 1), seen, 0);
    list_annotation_fonts(*context, doc->pages[i], fmt::format("page {}", i + 1), seen);
  }
  return 0;
}

// Walks content with the text state's font: Tf, q and Q, the show
// operators and forms.
class ShowWalker {
 public:
  // Keeps a reference to the context, so the context must outlive the walker.
  ShowWalker(const interpret::InterpContext& context, bool text) : context_(context), text_(text) {}

  void walk(syntax::PageContentSource source, const syntax::SyntaxResources& resources, int depth) {
    // Each walk has its own stack, seeded from state_: empty for a page, and for a form the state
    // at its Do. A form's q and Q therefore cannot touch the saved states of the content that
    // draws it.
    std::vector<State> stack{state_};
    syntax::parse_content_in_chunks(source, 1 << 16, [&](const syntax::SyntaxOperation& op,
                                                         const syntax::SyntaxContentParser&) {
      using K = syntax::SyntaxOpKind;
      // Taken anew for each operation, because a push may move the stack's elements and a pop
      // removes the last.
      State& s = stack.back();
      switch (op.kind) {
        case K::q: stack.push_back(s); break;
        case K::Q:
          // The bottom state stays, so a Q without its q is ignored and back() is valid for the
          // next operation.
          if (stack.size() > 1) stack.pop_back();
          break;
        case K::Tf:
          // The size operand is not used: the advances printed are those of the font before
          // scaling.
          if (op.operands.size() >= 1 && op.operands[0].as_name()) select(s, resources, op.name(0));
          break;
        case K::Tj:
        case K::quote:
          if (!op.operands.empty() && op.operands.back().as_string()) show(s, op.operands.back().as_string()->bytes.bytes());
          break;
        case K::double_quote:
          // The string comes third here, after the word and character spacing.
          if (op.operands.size() >= 3 && op.operands[2].as_string()) show(s, op.operands[2].as_string()->bytes.bytes());
          break;
        case K::TJ:
          // The array mixes strings with position adjustments; the numbers are skipped. Each
          // string is shown by its own call, so with --text a word split over two strings comes
          // out on two lines.
          if (!op.operands.empty() && op.operands[0].as_array()) {
            syntax::SyntaxArrayIter iter(*op.operands[0].as_array());
            while (!iter.at_end()) {
              auto e = syntax::syntax_array_next_typed<syntax::SyntaxObject>(iter);
              if (!e) break;
              if (const auto* str = e->as_string()) show(s, str->bytes.bytes());
            }
          }
          break;
        case K::Do:
          // The page is depth 0, so forms nest at most 16 deep. This is what ends a form that
          // draws itself, as no set of visited forms is kept here: a form drawn twice must show
          // its codes twice.
          if (depth < 16 && !op.operands.empty() && op.operands[0].as_name()) form(s, resources, op.name(0), depth);
          break;
        default:
          break;
      }
    });
  }

 private:
  struct State {
    interpret::FontHandle font;
    std::string resource;
  };

  // Sets the font for the strings that follow. The first level that has the name wins, and a name
  // found nowhere gets the fallback font. The resource name is kept either way, so the output
  // shows what the content asked for.
  void select(State& s, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name) {
    s.resource = std::string(name.text());
    for (const syntax::SyntaxResourceLevel* level = resources.level(); level; level = level->parent.get()) {
      if (auto dict = syntax::resources_level_lookup_dict(level->fonts, name)) {
        s.font = interpret::load_font_slot(context_, *dict).font;
        return;
      }
    }
    s.font = interpret::fallback_font(context_).font;
  }

  // Splits a string into codes by the font's own rules, then prints a line for each code, or
  // gathers their text into one line.
  void show(State& s, std::span<const std::uint8_t> string) {
    // The font is null when no Tf came first or when loading gave none. The fallback is stored in
    // the state, so later strings use it too.
    if (!s.font) s.font = interpret::fallback_font(context_).font;
    if (!s.font) return;
    std::string line;
    for (std::size_t at = 0; at < string.size();) {
      const auto [code, length] = interpret::next_char_code(*s.font, string, at);
      // A length of 0 still moves on by one byte; without that the loop would not end.
      at += std::max<std::uint32_t>(length, 1);
      if (text_) {
        line += text_of_code(*s.font, code);
        continue;
      }
      const std::uint32_t glyph = interpret::font_code_to_glyph(*s.font, code);
      // Advances come in thousandths of the text unit, so 500 prints as 0.500.
      fmt::print("{} {} {} {} {:.3f}\n", s.resource, code, glyph, name_column(*s.font, code, glyph),
                 advance_of(*s.font, code, context_.shared_limits()) / 1000);
    }
    if (text_ && !line.empty()) fmt::print("{}\n", line);
  }

  // The glyph name (Type 1, TrueType, Type 3) or the CID (Type 0).
  static std::string name_column(const interpret::InterpFont& font, std::uint32_t code, std::uint32_t glyph) {
    using interpret::FontKind;
    std::optional<std::string> name;
    switch (font.kind) {
      case FontKind::Type1: name = interpret::type1_glyph_name(font, code); break;
      case FontKind::TrueType:
        if (font.truetype->embedded()) {
          // Simple fonts have one-byte codes in PDF, hence the cast.
          name = interpret::truetype_glyph_name(*font.truetype, static_cast<std::uint8_t>(code));
        } else {
          name = interpret::standard_glyph_name(*font.truetype->standard, static_cast<std::uint8_t>(code));
        }
        break;
      // Returns from within the case, since a CID is printed in place of a glyph name.
      case FontKind::Type0: {
        const auto cid = interpret::cid_of_code(*font.cid, code);
        return cid ? fmt::format("cid={}", *cid) : "-";
      }
      case FontKind::Type3: name = interpret::glyph_name_of_id(*font.type3, glyph); break;
    }
    return name.value_or("-");
  }

  static double advance_of(const interpret::InterpFont& font, std::uint32_t code,
                           const std::shared_ptr<interpret::RunLimits>& limits) {
    // Vertical writing moves along y, so the second part of the pair is the advance wanted.
    if (font.kind == interpret::FontKind::Type0 && font.cid->vertical) {
      return interpret::cid_glyph_advance(*font.cid, code).second;
    }
    return interpret::glyph_width(font, code, limits);
  }

  // Type 0: ToUnicode by code (or the collection's map by CID), else the
  // collection's map by CID.
  static std::string cid_text(const interpret::CidFont& font, std::uint32_t code) {
    const auto cid = interpret::cid_of_code(font, code);
    if (font.to_unicode) {
      // The key depends on how the map is indexed: by CID it is the code's CID, or 0 when the code
      // has none, and otherwise the code itself. An empty result falls through to the collection's
      // map.
      const std::u32string t = text_of(cmap::cmap_lookup_unicode(*font.to_unicode, font.unicode_by_cid ? cid.value_or(0) : code));
      if (!t.empty()) return interpret::utf8_of(t);
    }
    // That map is keyed by CID, so it is of no use for a code without one.
    if (const cmap::CMap* collection = interpret::force_collection_unicode(font); collection && cid) {
      const std::u32string t = text_of(cmap::cmap_lookup_unicode(*collection, *cid));
      if (!t.empty()) return interpret::utf8_of(t);
    }
    return {};
  }

  // Tries the sources in order and stops at the first that gives text: the font's ToUnicode map,
  // then the glyph's own text for an embedded TrueType font, then the Unicode value of the glyph's
  // name. A code that none of them knows gives an empty string and leaves no mark in the line.
  // Type 0 fonts go by cid_text instead.
  static std::string text_of_code(const interpret::InterpFont& font, std::uint32_t code) {
    if (font.kind == interpret::FontKind::Type0) return cid_text(*font.cid, code);
    if (const cmap::CMap* to_unicode = interpret::font_to_unicode(font)) {
      const std::u32string t = text_of(cmap::cmap_lookup_unicode(*to_unicode, code));
      if (!t.empty()) return interpret::utf8_of(t);
    }
    std::optional<std::string> name;
    if (font.kind == interpret::FontKind::TrueType) {
      if (font.truetype->embedded()) {
        const std::uint32_t glyph = interpret::truetype_code_to_gid(*font.truetype, static_cast<std::uint8_t>(code));
        // Glyph 0 is the missing glyph, whose text would say nothing about this code, so the name
        // is tried instead.
        if (auto text = interpret::glyph_text(font, glyph); text && glyph != 0) return *text;
        name = interpret::truetype_glyph_name(*font.truetype, static_cast<std::uint8_t>(code));
      } else {
        name = interpret::standard_glyph_name(*font.truetype->standard, static_cast<std::uint8_t>(code));
      }
    } else if (font.kind == interpret::FontKind::Type3) {
      name = interpret::glyph_name_of_id(*font.type3, interpret::type3_code_to_glyph(*font.type3, static_cast<std::uint8_t>(code)));
    } else {
      name = interpret::type1_glyph_name(font, code);
    }
    if (!name) return {};
    const interpret::GlyphText t = interpret::glyph_name_to_unicode(*name);
    if (const char32_t* c = std::get_if<char32_t>(&t)) return interpret::utf8_of(std::u32string(1, *c));
    if (const std::u32string* str = std::get_if<std::u32string>(&t)) return interpret::utf8_of(*str);
    return {};
  }

  // Walks a form's content as part of the content that draws it. The form starts with the font in
  // force at the Do, and a Tf inside it does not reach back to the caller.
  void form(State& s, const syntax::SyntaxResources& resources, const syntax::SyntaxName& name, int depth) {
    const auto stream = syntax::resources_find_stream(resources, name);
    if (!stream) return;
    const auto subtype = syntax::syntax_dict_get_typed<syntax::SyntaxName>(stream->dict, "Subtype");
    if (!subtype || subtype->text() != "Form") return;
    const auto own = syntax::syntax_dict_get_typed<syntax::SyntaxDict>(stream->dict, "Resources");
    // The caller's resources become the parent, so a name missing from the form's own is looked up
    // there. A form without resources uses the caller's as they are.
    const syntax::SyntaxResources inner = own ? syntax::resources_with_parent(own, resources) : resources;
    // walk seeds its stack from state_, so state_ is lent to the form and then put back. Without
    // the restore, a second form drawn by the same content would still be given its own state, but
    // the walker's starting state would have changed.
    const State saved = state_;
    state_ = s;
    walk(syntax::page_content_pieces({*stream}, false), inner, depth + 1);
    state_ = saved;
  }

  const interpret::InterpContext& context_;
  bool text_;
  State state_;
};

int show_page(const Args& args) {
  // main has made sure of one positional argument; the page number is a second one that this
  // command alone needs.
  if (args.positional.size() < 2) return fail(usage_text);
  std::string error;
  auto doc = open_document(args.positional[0], args.password, error);
  if (!doc) return fail(error);
  const auto n = parse_number(args.positional[1]);
  // Pages count from 1, so page 1 is pages[0]. Zero must be refused here, because the unsigned
  // subtraction below would wrap.
  if (!n || *n == 0 || *n > doc->pages.size()) return fail("no such page");
  const syntax::SyntaxPage& page = doc->pages[*n - 1];
  auto context = interpret::page_context(page, doc->xref, interpret::default_settings(), interpret::create_shared_caches());
  ShowWalker walker(*context, args.text);
  walker.walk(syntax::page_contents_bytes(page), page.resources, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Names the same options and value counts as parse_args: one value for --password, two for
  // --code, none for --text. A change to either belongs in the other as well.
  if (auto answer = base::answer_usage(argc, argv, usage_text,
                                       {{"--password", 1}, {"--code", 2}, {"--text"}}))
    return *answer;
  auto args = parse_args(argc, argv);
  // Each command reads positional[0] without a check of its own, so this test has to stand before
  // they are called.
  if (!args || args->positional.empty()) {
    std::fputs(usage_text, stderr);
    return exit_error;
  }
  if (args->command == "cmap") return print_cmap(*args);
  if (args->command == "list") return list_document(*args);
  if (args->command == "show") return show_page(*args);
  std::fputs(usage_text, stderr);
  return exit_error;
}
