// Opening a document from its bytes: the header, the cross-reference chain,
// objects the chain leaves out, the catalog check, the rebuild, security and
// the numbering of new objects.
#include "pdf/open_document.hpp"

#include "base/checked.hpp"
#include "base/utf8.hpp"
#include "document/document_state.hpp"
#include "document/rebuild.hpp"
#include "pdf/security_hooks.hpp"
#include "pdf/xref_chain.hpp"

#include <fmt/format.h>

#include <limits>
#include <set>

namespace varnosta::pdf {
namespace {

using detail::state;

// This number has no successor in 32 bits, so step 9 of the opening drops it from a map and never
// adds one to it.
constexpr std::uint32_t max_number = std::numeric_limits<std::uint32_t>::max();

std::string trim_unicode_space(const std::string& text) {
  // White space as Unicode classes it, for the few characters a
  // three-byte version can hold: ASCII spaces, NEL, NBSP and the U+2000
  // range are all that can occur.
  auto is_space = [](char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
  };
  // Each character keeps the byte it starts at, so that the cut falls between characters. For the
  // bytes "1", space, line feed the starts are 0, 1 and 2; trimming leaves last at 1, the cut ends
  // at chars[1].first = 1, and the result is "1".
  std::vector<std::pair<std::size_t, char32_t>> chars;  // (byte start, char)
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    chars.emplace_back(start, base::decode_utf8_lossy(text, pos));
  }
  std::size_t first = 0;
  while (first < chars.size() && is_space(chars[first].second)) ++first;
  std::size_t last = chars.size();
  while (last > first && is_space(chars[last - 1].second)) --last;
  if (first == last) return {};
  std::size_t begin = chars[first].first;
  std::size_t end = last < chars.size() ? chars[last].first : text.size();
  return text.substr(begin, end - begin);
}

// Every object number the sections list, main then hybrid, pair by pair.
XrefMap flatten(const CosDocument& document) {
  const XrefData& xref = document.xref();
  XrefMap flat;
  if (const auto* map = std::get_if<XrefMapData>(&xref)) {
    if (map->entries) flat = *map->entries;
    return flat;
  }
  const auto& sections = std::get<XrefSections>(xref);
  auto add_numbers = [&](const XrefSection& section) {
    for (std::uint32_t n : section_object_numbers(section)) {
      // The lookup asks the whole xref and not the section at hand, so the entry stored is the one
      // in force, whichever section names the number first. A listed number without an entry in
      // force is left out.
      if (flat.contains(n)) continue;
      if (auto e = find_xref_entry(xref, n, document.bytes())) flat.emplace(n, *e);
    }
  };
  for (const auto& pair : sections.pairs) {
    add_numbers(pair.main);
    if (pair.hybrid) add_numbers(*pair.hybrid);
  }
  return flat;
}

// The first-entry counts of tables that stand where their sections say but
// whose offsets are shifted (object 0 marked in use).
std::set<std::uint64_t> shifted_counts(const CosDocument& document) {
  // A table headed "0 5" names its entries 0 to 4. If the first one reads "0000000015 00000 n", it
  // belongs to object 1 and the last one to object 5, a number the table does not name; the count,
  // 5, is therefore what is collected. A table that fails one of the tests below is passed over
  // without an error.
  std::set<std::uint64_t> counts;
  std::span<const std::uint8_t> bytes = document.bytes();
  for (const ChainLink& link : document.xref_links()) {
    if (link.is_stream) continue;
    std::uint64_t pos = link.offset;
    // Some links count their offset from the header, so the header's own offset is added. The sum
    // saturates instead of wrapping, and the clamp after it keeps the lexer's start within the
    // data.
    if (link.relative_to_header) pos = base::saturating_add(pos, document.header_offset());
    pos = std::min<std::uint64_t>(pos, bytes.size());
    CosLexer lexer(bytes, pos);
    if (!lex_keyword(lexer, "xref")) continue;
    auto first = parse_object(lexer, 0);
    lexer.objects = 0;
    if (!first || first->as_integer() == nullptr || *first->as_integer() != 0) continue;
    auto count = parse_object(lexer, 0);
    if (!count || count->as_integer() == nullptr) continue;
    std::int64_t c = *count->as_integer();
    // The first entry's offset, generation and type letter. The generation is read to get past it
    // and is not tested.
    std::span<const std::uint8_t> tokens[3];
    for (auto& t : tokens) {
      skip_whitespace_and_comments(lexer);
      t = lex_take_while(lexer);
    }
    std::string_view offset_token(reinterpret_cast<const char*>(tokens[0].data()),
                                  tokens[0].size());
    if (!offset_token.empty() && offset_token[0] == '+') offset_token.remove_prefix(1);
    if (offset_token.empty()) continue;
    std::uint64_t offset = 0;
    bool ok = true;
    for (char ch : offset_token) {
      if (ch < '0' || ch > '9') {
        ok = false;
        break;
      }
      // Unchecked, an offset too large for 64 bits would wrap to a smaller number and pass for a
      // usable one.
      auto next = base::checked_mul<std::uint64_t>(offset, 10);
      if (next) next = base::checked_add<std::uint64_t>(*next, static_cast<std::uint64_t>(ch - '0'));
      if (!next) {
        ok = false;
        break;
      }
      offset = *next;
    }
    // The usual entry of object 0 has offset 0, so an offset of 0 is no sign that another object's
    // entry stands first.
    if (!ok || offset == 0) continue;
    if (tokens[2].size() != 1 || tokens[2][0] != 'n') continue;
    if (c < 1 || c > static_cast<std::int64_t>(max_number)) continue;
    counts.insert(static_cast<std::uint64_t>(c));
  }
  return counts;
}

// Adds entries for objects that have a header in the file but none in the chain's data. The
// state's xref and disputed list must be set before the call. Two signs lead to the scan of the
// whole file: object 0 marked in use, or a disputed number without an entry. With neither, the
// function returns early and the file is not scanned here.
void locate_missing_objects(CosDocument& document, std::vector<std::string>& notices) {
  detail::DocumentState& s = state(document);
  std::span<const std::uint8_t> bytes = s.bytes();
  auto zero = find_xref_entry(*s.xref, 0, bytes);
  const bool zero_in_use = zero && std::holds_alternative<XrefInUse>(*zero);
  bool disputed_missing = false;
  for (const auto& [offset, n] : *s.disputed) {
    if (!find_xref_entry(*s.xref, n, bytes)) {
      disputed_missing = true;
      break;
    }
  }
  if (!zero_in_use && !disputed_missing) return;

  std::vector<ObjectHeader> headers = scan_object_headers(bytes);
  auto index = std::make_shared<HeaderIndex>();
  // The headers come in file order, so the last one of a number wins: object 7 at offsets 100 and
  // 900 is indexed at 900. The index must be filled before the next line moves the headers away.
  for (const ObjectHeader& h : headers) (*index)[h.number] = {h.offset, h.generation};
  detail::install_header_scan(document, std::move(headers));

  XrefMap flat = flatten(document);
  std::set<std::uint64_t> shifted;
  if (zero_in_use) shifted = shifted_counts(document);
  std::set<std::uint32_t> disputed_numbers;
  for (const auto& [offset, n] : *s.disputed) disputed_numbers.insert(n);

  std::size_t added = 0;
  for (const auto& [n, where] : *index) {
    // This step adds numbers and never changes an entry the chain already has. A header alone is
    // not enough: the number must also be the count of a shifted table or a disputed number, and
    // other unlisted objects stay unlisted.
    if (n == 0 || flat.contains(n)) continue;
    if (shifted.contains(n) || disputed_numbers.contains(n)) {
      flat.emplace(n, XrefInUse{where.first, where.second});
      ++added;
    }
  }
  if (added > 0) {
    notices.push_back(fmt::format(
        "the cross-reference data leaves out {} objects the file contains; located them by "
        "their object headers",
        added));
    // From here the document has one flat map in place of its sections, which also decides the
    // branch that step 7 takes. When nothing was added, the xref stays as it was.
    s.xref = std::make_shared<const XrefData>(
        XrefMapData{std::make_shared<const XrefMap>(std::move(flat)),
                    std::make_shared<const std::vector<std::string>>()});
  }
  s.header_index = std::move(index);
}

// Runs the security handler on the current trailer, keeping its notices in
// the opening's list.
PdfResult<void> read_security(CosDocument& document, std::vector<std::string>& notices,
                              const SecurityCredentials& credentials) {
  detail::DocumentState& s = state(document);
  const CosObject* encrypt = s.trailer.get("Encrypt");
  if (encrypt == nullptr) return {};
  CosObject value = *encrypt;
  // The handler leaves its notices in the state, but the opening later replaces the state's list
  // with its own. An empty list is put in for the call, what it gathers is copied to the opening's
  // list, and the earlier list is put back, also when the handler fails.
  auto before = s.notices;
  s.notices = std::make_shared<const std::vector<std::string>>();
  auto result = read_security_handler(document, value, credentials);
  for (const std::string& n : *s.notices) notices.push_back(n);
  s.notices = std::move(before);
  return result;
}

bool trailer_leads_to_catalog(const CosDocument& document) {
  auto root = dict_get_reference(document.trailer(), "Root");
  if (!root) return false;
  auto catalog = get_object_by_id(document, root->number, root->generation);
  if (!catalog) return false;
  const CosDictionary* dict = (*catalog)->as_dictionary();
  if (dict == nullptr) return false;
  auto type = dict_get_name(*dict, "Type");
  // A dictionary with /Pages passes even where its /Type is missing or different. Whether /Pages
  // itself leads to a dictionary is left to the caller.
  return (type && *type == "Catalog") || dict->get("Pages") != nullptr;
}

// Whether an object starts after the file's last "%%EOF" (or the file has
// none): the file may end inside it. Most files end at their "%%EOF", found
// from the end at once.
bool object_after_last_eof(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t eof = text.rfind("%%EOF");
  const std::size_t from = eof == std::string_view::npos ? 0 : eof + 5;
  // The space in the pattern keeps "endobj" from counting as the start of an object.
  return text.find(" obj", from) != std::string_view::npos;
}

bool two_startxrefs(std::span<const std::uint8_t> bytes) {
  auto first = find_bytes(bytes, "startxref", 0, bytes.size());
  if (!first) return false;
  // The search resumes 9 bytes on, the length of the word, so the first match is not found twice.
  return find_bytes(bytes, "startxref", *first + 9, bytes.size()).has_value();
}

}  // namespace

PdfResult<CosDocument> open_document(SharedBuffer source, SecurityCredentials credentials,
                                     std::uint64_t decode_limit) {
  // A null source is treated as an empty file, so the span below has a buffer to view.
  if (!source) source = std::make_shared<const ByteBuffer>();
  std::span<const std::uint8_t> bytes(*source);
  std::vector<std::string> notices;

  // 1. The header.
  std::string version;
  std::uint64_t header_offset = 0;
  // Bytes may stand before the header; their number becomes the header offset. With "%PDF-1.7" at
  // byte 10, the offset is 10, the version is read from bytes 15 to 18 (end excluded), and it is
  // "1.7". A file that ends sooner gives a shorter version.
  if (auto p = find_bytes(bytes, "%PDF-", 0, 1024)) {
    header_offset = *p;
    std::uint64_t from = *p + 5;
    std::uint64_t to = std::min<std::uint64_t>(from + 3, bytes.size());
    std::string raw(reinterpret_cast<const char*>(bytes.data() + from), to - from);
    version = trim_unicode_space(base::utf8_lossy(raw));
  } else if (find_bytes(bytes, " obj", 0, 4096)) {
    version = "1.4";
    notices.push_back("the %PDF- header is missing; reading the file as PDF 1.4");
  } else {
    return std::unexpected(PdfError::not_pdf());
  }

  // 2. The record.
  CosDocument document;
  detail::DocumentState& s = state(document);
  s.source = source;
  // A caller can lower the decode limit but not raise it above the maximum.
  s.decode_limit = std::min(decode_limit, max_decode_limit);
  s.version = std::move(version);
  s.header_offset = header_offset;

  // 3. The chain.
  bool rebuild = false;
  auto chain = read_xref_chain(document.xref_source(), notices);
  if (chain) {
    s.trailer = std::move(chain->trailer);
    s.xref_links = std::make_shared<const std::vector<ChainLink>>(std::move(chain->links));
    s.xref = std::make_shared<const XrefData>(std::move(chain->data));
    s.disputed = std::make_shared<const std::vector<std::pair<std::uint64_t, std::uint32_t>>>(
        std::move(chain->disputed));
    // 4. Objects the chain leaves out.
    locate_missing_objects(document, notices);
  } else {
    notices.push_back(fmt::format(
        "cross-reference data unreadable ({}); rebuilding from object headers",
        chain.error().text()));
    rebuild = true;
  }

  // 5. The first catalog check.
  bool security_read = false;
  if (!rebuild) {
    // Security comes before the catalog check because the catalog may lie in an encrypted object
    // stream. A failure ends the opening and does not lead to a rebuild. The credentials are lent
    // here, not moved, since step 8 needs them again after a rebuild.
    if (s.trailer.get("Encrypt") != nullptr) {
      auto secured = read_security(document, notices, credentials);
      if (!secured) return std::unexpected(secured.error());
      security_read = true;
    }
    if (trailer_leads_to_catalog(document)) {
      // One link in the chain but two "startxref" words in the file point to a revision the chain
      // does not reach. The words are counted only when /Pages does not resolve to a dictionary,
      // so a file whose page tree root can be read keeps its own cross-reference data.
      if (s.xref_links->size() == 1) {
        auto root = dict_get_reference(s.trailer, "Root");
        auto catalog = get_object_by_id(document, root->number, root->generation);
        if (catalog && (*catalog)->as_dictionary() != nullptr) {
          const CosObject* pages = (*catalog)->as_dictionary()->get("Pages");
          bool pages_ok = pages != nullptr && resolve_object(document, *pages)->as_dictionary();
          if (!pages_ok && two_startxrefs(bytes)) {
            notices.push_back(
                "the file's last update has no /Prev link to its earlier revisions, so their "
                "objects (the page tree among them) are unreachable through the cross-reference "
                "chain; rebuilding from object headers");
            s.rebuilt_for_missing_prev = true;
            rebuild = true;
          }
        }
      }
    } else {
      // Data without entries is rebuilt too, but without this notice.
      if (has_entries(*s.xref)) {
        notices.push_back(
            "cross-reference data does not lead to a valid catalog; rebuilding from object "
            "headers");
      }
      rebuild = true;
    }
  }

  // 6. The rebuild.
  if (rebuild) {
    auto rebuilt = detail::rebuild_from_object_headers(document, notices);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    // The rebuild has set a new trailer, so security read from the old one no longer counts and
    // step 8 has to read it.
    security_read = false;
  }

  // 7. Generation checks, and entries that place their object where no
  // header of it stands (the loader looks for those by their headers).
  std::set<std::uint32_t> misplaced;
  if (const auto* map = std::get_if<XrefMapData>(&*s.xref)) {
    if (map->notices) notices.insert(notices.end(), map->notices->begin(), map->notices->end());
    // A rebuilt map took its offsets from the headers themselves, so there is nothing to compare.
    // Entries for members of object streams have no offset and are passed over.
    if (!rebuild && map->entries) {
      for (const auto& [n, e] : *map->entries) {
        const auto* in_use = std::get_if<XrefInUse>(&e);
        if (in_use != nullptr && n != 0 &&
            !read_object_header(bytes, s.header_offset, n, in_use->offset)) {
          misplaced.insert(n);
        }
      }
    }
  } else {
    const auto& sections = std::get<XrefSections>(*s.xref);
    std::set<std::uint32_t> reported;
    // Once this is false, generations are no longer compared, but the loop goes on because
    // misplaced entries are still being collected.
    bool active = true;
    auto check = [&](const XrefSection& section) {
      for (std::uint32_t n : section_object_numbers(section)) {
        auto e = section_entry(section, n, bytes);
        if (!e) continue;
        const auto* in_use = std::get_if<XrefInUse>(&*e);
        if (in_use == nullptr) continue;
        const auto header = read_object_header(bytes, s.header_offset, n, in_use->offset);
        if (!header) {
          if (n != 0) misplaced.insert(n);
          continue;
        }
        if (!active || header->second == in_use->generation) continue;
        if (!note_generation_disagreement(bytes, s.header_offset, n, *e, reported, notices)) {
          active = false;
        }
      }
    };
    for (const auto& pair : sections.pairs) {
      check(pair.main);
      if (pair.hybrid) check(*pair.hybrid);
    }
    // Only the entry in force counts: an older section's entry for an
    // object that a newer one moved is never read.
    std::erase_if(misplaced, [&](std::uint32_t n) {
      const auto e = find_xref_entry(*s.xref, n, bytes);
      const auto* in_use = e ? std::get_if<XrefInUse>(&*e) : nullptr;
      return in_use == nullptr ||
             read_object_header(bytes, s.header_offset, n, in_use->offset).has_value();
    });
  }
  if (!misplaced.empty()) {
    notices.push_back(fmt::format(
        "the cross-reference data places {} objects where they are not; they are read from their "
        "object headers elsewhere in the file",
        misplaced.size()));
  }
  // A file cut inside its last object whose cross-reference data stands
  // before the cut (early in the file) is read by that data; what is left
  // of the object is told as the rebuild tells it.
  if (!rebuild && object_after_last_eof(bytes)) {
    if (std::optional<std::string> cut = detail::cut_last_object_notice(document)) {
      notices.push_back(std::move(*cut));
    }
  }
  // This replaces the state's whole list, so what was gathered locally must be complete by now.
  // Later notices go straight to the state.
  s.notices = std::make_shared<const std::vector<std::string>>(std::move(notices));

  // 8. Security, from the trailer now in force.
  if (!security_read && s.trailer.get("Encrypt") != nullptr) {
    CosObject value = *s.trailer.get("Encrypt");
    auto secured = read_security_handler(document, value, std::move(credentials));
    if (!secured) return std::unexpected(secured.error());
  }

  // 9. Exhausted numbers and the numbering of new objects.
  if (const auto* map = std::get_if<XrefMapData>(&*s.xref)) {
    // This must come before the highest number is taken, or 4294967295 would be the highest and
    // leave no number after it. The map is shared and constant, so a trimmed copy takes its place.
    if (map->entries && map->entries->contains(max_number)) {
      auto trimmed = std::make_shared<XrefMap>(*map->entries);
      trimmed->erase(max_number);
      s.xref = std::make_shared<const XrefData>(XrefMapData{trimmed, map->notices});
      add_document_notice(document, "skipped exhausted xref object number 4294967295");
    }
  }
  std::int64_t size_value = dict_get_integer(s.trailer, "Size").value_or(0);
  // A missing or negative /Size counts as 0, and one too large for 32 bits becomes 4294967295.
  std::uint32_t size = base::clamp_to<std::uint32_t>(std::max<std::int64_t>(size_value, 0));
  if (size == max_number) {
    add_document_notice(document, "exhausted trailer /Size; new objects use unused object numbers");
  }
  std::uint32_t highest = max_object_number(*s.xref);
  // Adding one to the largest number would wrap to 0, hence the case of its own. The larger of
  // this and /Size is the next number: highest 12 with /Size 10 gives 13, highest 9 with /Size 20
  // gives 20.
  std::uint32_t after = highest == max_number ? max_number : highest + 1;
  s.next_object_number = std::max(after, size);
  return document;
}

CosDocument new_document() {
  CosDocument document;
  detail::DocumentState& s = state(document);
  s.version = "1.7";
  s.decode_limit = max_decode_limit;
  CosDictionary pages;
  dict_set(pages, "Type", CosObject::name("Pages"));
  dict_set(pages, "Kids", CosObject::array({}));
  dict_set(pages, "Count", CosObject::integer(0));
  // The page tree is added first because the catalog refers to it by the number returned here; the
  // trailer's /Root follows last for the same reason.
  std::uint32_t pages_number = add_dictionary(document, std::move(pages));
  CosDictionary catalog;
  dict_set(catalog, "Type", CosObject::name("Catalog"));
  dict_set(catalog, "Pages", CosObject::reference(pages_number, 0));
  std::uint32_t catalog_number = add_dictionary(document, std::move(catalog));
  dict_set(s.trailer, "Root", CosObject::reference(catalog_number, 0));
  return document;
}

}  // namespace varnosta::pdf
