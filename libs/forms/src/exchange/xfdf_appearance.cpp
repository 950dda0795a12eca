// The appearance an XFDF comment carries: Base64 text of a small XML
// document that spells out PDF objects, read under its limits into a tree,
// then stored as objects of the document.
#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "forms/button_appearance.hpp"
#include "forms/exchange/xfdf.hpp"
#include "forms/exchange/xml_depth.hpp"
#include "xml/xml_document_reader.hpp"
#include "xml/xml_error.hpp"
#include "xml/xml_read_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace varnosta::forms {

namespace {

// Ceiling on the decoded bytes of one appearance. The caller's remaining budget can lower it,
// since read_appearance_payload takes the smaller of the two.
constexpr std::uint64_t payload_allowance = std::uint64_t{16} << 20;
// Counts elements passed to read across the whole tree, the root included. DATA children of
// dictionaries and streams are skipped before read and cost nothing.
constexpr std::uint64_t payload_values = 100000;
// The root is read at level 0, so a value at level 64 is accepted and one at level 65 is refused.
// The limit bounds the recursion of read and entries, and later that of store_appearance on the
// same tree.
constexpr std::size_t payload_depth = 64;

// The division yields whole MiB, rounded down: an allowance of 16777216 bytes reads as 16.
std::string larger_than(std::uint64_t allowance) {
  return fmt::format("the appearance is larger than {} MiB", allowance / 1048576);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The first attribute whose whole name matches, ignoring ASCII case.
std::optional<std::string_view> attribute(const xml::XmlElement& element, std::string_view name) {
  for (const xml::XmlAttribute& a : element.attributes) {
    if (base::eq_ignore_ascii_case(a.name, name)) return a.value;
  }
  return std::nullopt;
}

// std::from_chars takes a leading minus but no plus, so the plus is stripped by hand. "+7" gives
// 7, while "+-7" is refused rather than read as -7. Trailing characters and values outside 64 bits
// give nullopt, as does empty text; callers trim white space first.
std::optional<std::int64_t> parse_int64(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Turns one XML element tree into an AppearanceValue tree. read and entries call each other and
// draw on the same remaining counter, so the value limit covers the whole payload, not each
// branch; a new payload needs a new reader.
struct PayloadReader {
  std::uint64_t remaining = payload_values;

  // Collects the keyed children of a DICT or STREAM. keys[i] belongs to values[i], so both vectors
  // must grow together. Repeated keys are all kept, in document order, and the first failing child
  // ends the read with its message.
  std::expected<AppearanceEntries, std::string> entries(const xml::XmlElement& element, const std::string& kind,
                                                        std::size_t level) {
    AppearanceEntries out;
    for (const xml::XmlNode& node : element.children) {
      const xml::XmlElement* child = node.element();
      // DATA carries a stream's bytes and has no KEY, so it is passed over here; the STREAM branch
      // of read looks it up separately.
      if (child == nullptr || base::eq_ignore_ascii_case(xml::xml_local_name(child->name), "DATA")) continue;
      const std::optional<std::string_view> key = attribute(*child, "KEY");
      if (!key) return std::unexpected(fmt::format("an entry of {} has no KEY", kind));
      auto value = read(*child, level + 1);
      if (!value) return std::unexpected(value.error());
      out.keys.push_back(decode_name_escapes(*key));
      out.values.push_back(std::move(*value));
    }
    return out;
  }

  std::expected<AppearanceValue, std::string> read(const xml::XmlElement& element, std::size_t level) {
    // Both limits are tested before anything is built or any child visited, so an oversized tree
    // stops at the first element past a limit.
    if (level > payload_depth) return std::unexpected(fmt::format("the appearance nests objects more than {} deep", payload_depth));
    if (remaining == 0) return std::unexpected(fmt::format("the appearance holds more than {} values", payload_values));
    --remaining;
    const std::string kind = ascii_upper(xml::xml_local_name(element.name));
    const std::optional<std::string_view> val = attribute(element, "VAL");
    // Checking these five kinds in one place is what lets their branches dereference val without
    // testing it again.
    const bool needs_val = kind == "BOOL" || kind == "INT" || kind == "FIXED" || kind == "NAME" || kind == "STRING";
    if (needs_val && !val) return std::unexpected(fmt::format("{} has no VAL", kind));
    if (kind == "NULL") return AppearanceValue{AppearanceNull{}};
    if (kind == "BOOL") {
      // White space around VAL is tolerated, but the words themselves are case-sensitive: " true "
      // passes and "TRUE" does not, although element and attribute names ignore case.
      const std::string_view t = base::trim_white_space(*val);
      if (t != "true" && t != "false") return std::unexpected(std::string("BOOL is neither true nor false"));
      return AppearanceValue{t == "true"};
    }
    if (kind == "INT") {
      const std::optional<std::int64_t> n = parse_int64(base::trim_white_space(*val));
      if (!n) return std::unexpected(std::string("INT is not an integer"));
      return AppearanceValue{*n};
    }
    if (kind == "FIXED") {
      const std::string_view t = base::trim_white_space(*val);
      const std::optional<double> n = parse_xfdf_number(t);
      // The words inf and nan are not the decimal notation.
      if (!n || !std::isfinite(*n)) return std::unexpected(std::string("FIXED is not a number"));
      return AppearanceValue{*n};
    }
    if (kind == "NAME") return AppearanceValue{AppearanceName{decode_name_escapes(*val)}};
    if (kind == "STRING") {
      const std::optional<std::string_view> encoding = attribute(element, "ENCODING");
      // Only the word hex, in either case, changes how VAL is read; with another ENCODING or none,
      // the text is stored as it stands, untrimmed.
      if (encoding && base::eq_ignore_ascii_case(*encoding, "hex")) {
        std::optional<std::string> bytes = decode_hex_text(*val);
        if (!bytes) return std::unexpected(std::string("STRING is not hexadecimal"));
        return AppearanceValue{std::move(*bytes)};
      }
      return AppearanceValue{std::string(*val)};
    }
    if (kind == "DICT") {
      auto dict = entries(element, kind, level);
      if (!dict) return std::unexpected(dict.error());
      return AppearanceValue{std::move(*dict)};
    }
    if (kind == "ARRAY") {
      std::vector<AppearanceValue> items;
      // Array items need no KEY, and DATA is not skipped here: inside an ARRAY it reaches read and
      // fails as an unknown element.
      for (const xml::XmlNode& node : element.children) {
        const xml::XmlElement* child = node.element();
        if (child == nullptr) continue;
        auto item = read(*child, level + 1);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      return AppearanceValue{std::move(items)};
    }
    if (kind == "STREAM") {
      auto dict = entries(element, kind, level);
      if (!dict) return std::unexpected(dict.error());
      const xml::XmlElement* data = nullptr;
      for (const xml::XmlNode& node : element.children) {
        const xml::XmlElement* child = node.element();
        if (child != nullptr && base::eq_ignore_ascii_case(xml::xml_local_name(child->name), "DATA")) {
          data = child;
          break;
        }
      }
      // The search above stops at the first DATA child, so later ones are ignored. An empty DATA
      // element still counts as present; only its absence is an error.
      if (data == nullptr) return std::unexpected(std::string("a stream has no DATA"));
      AppearanceStream stream{std::move(*dict), element_text(*data)};
      // A missing ENCODING means ascii, where the element's text becomes the stream bytes
      // unchanged. Hex text is decoded in place, and other encodings are refused instead of being
      // stored as wrong bytes.
      const std::string encoding = base::ascii_lower(attribute(*data, "ENCODING").value_or("ascii"));
      if (encoding == "hex") {
        std::optional<std::string> bytes = decode_hex_text(stream.data);
        if (!bytes) return std::unexpected(std::string("stream data is not hexadecimal"));
        stream.data = std::move(*bytes);
      } else if (encoding != "ascii") {
        return std::unexpected(fmt::format("unknown stream encoding {}", encoding));
      }
      const std::optional<std::string_view> mode = attribute(*data, "MODE");
      const bool filtered = mode && base::eq_ignore_ascii_case(*mode, "filtered");
      // Length is dropped in every mode, because the count written in the XML need not match the
      // bytes now held: hex text "48 65 6C" is eight characters but three bytes. In filtered mode
      // the filter keys go as well; left in, they would tell a PDF reader to decode data that is
      // already decoded. Keys are compared after their name escapes were decoded, so an escaped
      // spelling is caught too.
      AppearanceEntries kept;
      for (std::size_t i = 0; i < stream.dictionary.keys.size(); ++i) {
        const std::string& key = stream.dictionary.keys[i];
        if (key == "Length" || (filtered && (key == "Filter" || key == "DecodeParms" || key == "FFilter" ||
                                             key == "FDecodeParms"))) {
          continue;
        }
        kept.keys.push_back(key);
        // Each value is moved out of the old dictionary, which is spent after the loop and
        // replaced by kept.
        kept.values.push_back(std::move(stream.dictionary.values[i]));
      }
      stream.dictionary = std::move(kept);
      return AppearanceValue{std::move(stream)};
    }
    return std::unexpected(fmt::format("unknown appearance element {}", kind));
  }
};

// Entries whose stored value is null are left out, since PDF treats a null dictionary value as an
// absent entry. Streams among the values become objects of the document on the way, through
// store_appearance.
pdf::CosDictionary store_entries(const AppearanceEntries& entries, pdf::CosDocument& document) {
  pdf::CosDictionary out;
  for (std::size_t i = 0; i < entries.keys.size(); ++i) {
    pdf::CosObject stored = store_appearance(entries.values[i], document);
    if (!stored.is_null()) pdf::dict_set(out, entries.keys[i], std::move(stored));
  }
  return out;
}

}  // namespace

// White space is removed before pairing, so digits may be split anywhere: "4 8 6\n5" becomes
// "4865" and gives the bytes 0x48 0x65. An odd number of digits is refused rather than padded, and
// empty text gives an empty string.
std::optional<std::string> decode_hex_text(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') digits.push_back(c);
  }
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data() + i, digits.data() + i + 2, value, 16);
    // The end pointer must be tested as well as the error: for "4g" the parse succeeds on "4"
    // alone and stops one character early.
    if (error != std::errc() || end != digits.data() + i + 2) return std::nullopt;
    out.push_back(static_cast<char>(value));
  }
  return out;
}

// Returns the value tree, or a message the caller can show as a warning. remaining is a budget
// shared by successive calls; it is lowered once the Base64 decodes within the allowance, so a
// payload that later proves to be bad XML has still used its share.
std::variant<AppearanceValue, std::string> read_appearance_payload(const xml::XmlElement& appearance,
                                                                   std::uint64_t& remaining) {
  const std::uint64_t allowance = std::min(payload_allowance, remaining);
  const std::string text = element_text(appearance);
  std::string kept;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8_lossy(text, pos);
    if (base::is_white_space(c)) continue;
    // An early stop that keeps a huge text from being copied whole. Four Base64 characters give
    // three bytes, so with an allowance of 3, four kept characters pass (3 > 3 is false) and a
    // further character after eight is refused (6 > 3). The exact test follows after decoding.
    if (kept.size() / 4 * 3 > allowance) return larger_than(allowance);
    kept.append(text, start, pos - start);
  }
  auto decoded = base::base64_decode_exact(kept);
  if (!decoded) return fmt::format("the appearance is not base 64: {}", decoded.error());
  if (decoded->size() > allowance) return larger_than(allowance);
  remaining -= decoded->size();
  std::string_view xml_text(reinterpret_cast<const char*>(decoded->data()), decoded->size());
  if (!base::is_valid_utf8(xml_text)) return std::string("the appearance is not UTF-8 text");
  while (xml_text.starts_with("\xEF\xBB\xBF")) xml_text.remove_prefix(3);
  // Depth is checked on the raw text before parsing, so a document refused for its nesting never
  // reaches the tree reader.
  if (auto deep = check_xml_depth(xml_text); !deep) return fmt_exchange_error(deep.error());
  auto root = xml::read_xml_document(xml_text, xml::XmlReadOptions::for_form_data());
  if (!root) return fmt::format("the appearance is not XML: {}", xml::fmt_xml_error(root.error()));
  if (!base::eq_ignore_ascii_case(xml::xml_local_name(root->name), "DICT")) {
    return std::string("the appearance is not a dictionary");
  }
  PayloadReader reader;
  auto value = reader.read(*root, 0);
  if (!value) return std::move(value.error());
  const auto* entries = std::get_if<AppearanceEntries>(&value->value);
  bool has_normal = false;
  for (std::size_t i = 0; entries != nullptr && i < entries->keys.size(); ++i) {
    // N must itself be a stream. A payload whose N is a dictionary of further streams is refused,
    // as is one with no N at all.
    has_normal = has_normal ||
                 (entries->keys[i] == "N" && std::holds_alternative<AppearanceStream>(entries->values[i].value));
  }
  if (!has_normal) return std::string("the appearance has no normal appearance stream");
  return std::move(*value);
}

// Converts a value tree by visiting its variant; arrays recurse here and dictionaries through
// store_entries. Calling it changes the document whenever the tree holds a stream, even if the
// returned object is then discarded.
pdf::CosObject store_appearance(const AppearanceValue& value, pdf::CosDocument& document) {
  using pdf::CosObject;
  return std::visit(
      [&](const auto& v) -> CosObject {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, AppearanceNull>) return CosObject::null();
        else if constexpr (std::is_same_v<T, bool>) return CosObject::boolean(v);
        else if constexpr (std::is_same_v<T, std::int64_t>) return CosObject::integer(v);
        else if constexpr (std::is_same_v<T, double>) return CosObject::real(v);
        else if constexpr (std::is_same_v<T, std::string>) return CosObject::string(v);
        else if constexpr (std::is_same_v<T, AppearanceName>) return CosObject::name(v.bytes);
        else if constexpr (std::is_same_v<T, std::vector<AppearanceValue>>) {
          pdf::CosArray items;
          items.reserve(v.size());
          // Nulls stay in arrays, unlike in dictionaries, because dropping one would shift the
          // position of every item after it.
          for (const AppearanceValue& item : v) items.push_back(store_appearance(item, document));
          return CosObject::array(std::move(items));
        } else if constexpr (std::is_same_v<T, AppearanceEntries>) {
          return CosObject::dictionary(store_entries(v, document));
        } else {
          // PDF requires streams to be indirect objects, so the stream is added to the document
          // and only a reference goes back to the parent. Its dictionary is stored first, which
          // means streams nested in it are added before it.
          pdf::CosStream stream = pdf::new_stream(store_entries(v.dictionary, document),
                                                  pdf::ByteBuffer(v.data.begin(), v.data.end()));
          const pdf::CosObjectId id = pdf::add_new_object(document, CosObject::stream(std::move(stream)));
          return CosObject::reference(id.number, id.generation);
        }
      },
      value.value);
}

}  // namespace varnosta::forms
