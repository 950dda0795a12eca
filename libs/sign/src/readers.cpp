/*
 * Reads signature data out of PDF objects: the signature dictionary's type and contents, the
 * references that an object holds, and the widgets that show signature fields. Values that may be
 * indirect are resolved through the document first, and the resolved object is held while pointers
 * into it are used. The widget index is built once from the field list and then answers lookups by
 * field name and by object number.
 */
#include "sign/readers.hpp"

#include "base/siphash.hpp"

#include <cmath>

namespace varnosta::sign {

using pdf::CosDictionary;
using pdf::CosObject;
using pdf::SharedObject;

// Each default-constructed hash draws its own random key, so iteration order differs between
// containers and must not be relied on.
ObjectNumberHash::ObjectNumberHash() {
  const base::SipKey key = base::random_sip_key();
  k0_ = key.k0;
  k1_ = key.k1;
}

std::size_t ObjectNumberHash::operator()(std::uint32_t number) const noexcept {
  std::uint8_t bytes[4];
  // The bytes are laid out lowest first whatever the machine's own byte order.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  return static_cast<std::size_t>(base::siphash13(base::SipKey{k0_, k1_}, bytes));
}

NameHash::NameHash() {
  const base::SipKey key = base::random_sip_key();
  k0_ = key.k0;
  k1_ = key.k1;
}

std::size_t NameHash::operator()(std::string_view name) const noexcept {
  return base::SipHasher{base::SipKey{k0_, k1_}}(name);
}

// Accepts just the RFC 3161 timestamp subfilter, and requires a Type beside it; a missing Type
// fails.
bool read_signature_subfilter(const CosDictionary& dictionary) {
  const CosObject* sub = dictionary.get("SubFilter");
  if (sub == nullptr || !sub->is_name("ETSI.RFC3161")) return false;
  const CosObject* type = dictionary.get("Type");
  return type != nullptr && (type->is_name("Sig") || type->is_name("DocTimeStamp"));
}

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool is_hex_space(unsigned char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

}  // namespace

// Digits are paired across white space, and any other character fails the whole text. Empty text
// gives an empty string, not none.
std::optional<std::string> decode_hex_contents(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  int high = -1;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_hex_space(c)) continue;
    const int v = hex_value(c);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>((high << 4) | v));
      high = -1;
    }
  }
  // A lone last digit counts as if followed by 0, as PDF hex strings define it: "ABC" gives the
  // bytes AB C0.
  if (high >= 0) out.push_back(static_cast<char>(high << 4));
  return out;
}

std::optional<std::string> decode_hex_contents(std::span<const std::uint8_t> text) {
  return decode_hex_contents(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// Tells whether there are contents at all, without parsing them: one byte other than zero is
// enough, so an empty or zero-filled string counts as none.
bool read_signature_contents(const pdf::CosDocument& document, const CosDictionary& dictionary) {
  const CosObject* contents = dictionary.get("Contents");
  if (contents == nullptr) return false;
  const SharedObject value = pdf::resolve_object(document, *contents);
  const pdf::CosString* s = value->as_string();
  if (s == nullptr) return false;
  std::optional<std::string> bytes;
  // A string written in hex is used as it is stored; a literal one is taken as hex digits and must
  // decode.
  if (s->hex) {
    bytes = s->bytes;
  } else {
    bytes = decode_hex_contents(std::string_view(s->bytes));
    if (!bytes) return false;
  }
  for (const char c : *bytes) {
    if (c != '\0') return true;
  }
  return false;
}

bool is_document_timestamp_object(const CosObject& object) {
  const CosDictionary* dict = object.dictionary_or_stream_dict();
  return dict != nullptr && read_signature_subfilter(*dict) && dict->get("ByteRange") != nullptr;
}

// Returns the first match in the order of the sequence. The complete flag is only ever cleared, so
// the caller must set it beforehand; no result with a cleared flag means that some object could
// not be loaded, not that there is no timestamp.
std::optional<pdf::CosObjectId> find_document_timestamp_object(ObjectNumberSequence& numbers,
                                                               const pdf::CosDocument& document,
                                                               bool& complete) {
  while (const auto number = numbers.next()) {
    const std::uint16_t generation = pdf::object_generation(document, *number);
    auto loaded = pdf::get_object_by_id(document, *number, generation);
    if (!loaded) {
      complete = false;
      continue;
    }
    if (is_document_timestamp_object(**loaded)) return pdf::CosObjectId{*number, generation};
  }
  return std::nullopt;
}

namespace {

bool collect_references(const CosObject& object, std::size_t depth, ObjectIdSet& references,
                        const ReferenceHolding* holding) {
  // An explicit stack, so that hostile nesting costs no native stack: each
  // value with its depth, the key above it and whether the keys on the way
  // down passed.
  struct Item {
    const CosObject* value;
    std::size_t depth;
    std::string_view key;
    bool passes;
  };
  std::vector<Item> stack{{&object, depth, {}, true}};
  while (!stack.empty()) {
    // Copied before the pop, since the pushes below may reallocate the stack.
    const Item item = stack.back();
    stack.pop_back();
    // Stopping here or at the count limit leaves the set partly filled, so a false result must not
    // be used as a full list.
    if (item.depth > reference_collection_depth_limit) return false;
    if (const pdf::CosArray* array = item.value->as_array()) {
      // Pushed in reverse, so that the elements are popped in document order. They inherit the key
      // and the flag of the array itself.
      for (auto it = array->rbegin(); it != array->rend(); ++it) {
        stack.push_back({&*it, item.depth + 1, item.key, item.passes});
      }
    } else if (const CosDictionary* dict = item.value->dictionary_or_stream_dict()) {
      for (auto it = dict->entries().rbegin(); it != dict->entries().rend(); ++it) {
        // One failing key spoils everything below it: under keys A and B a reference passes only
        // if both do. Without a holding the flag is unused.
        const bool passes = holding != nullptr && item.passes && holding->passes(it->key);
        stack.push_back({&it->value, item.depth + 1, it->key, passes});
      }
    } else if (const pdf::CosObjectId* id = item.value->as_reference()) {
      // References are recorded but not followed. A repeated one does not count towards the limit,
      // yet is still reported to the holding.
      references.insert(*id);
      if (references.size() > reference_collection_limit) return false;
      if (holding != nullptr) holding->seen(*id, item.key, item.passes);
    }
  }
  return true;
}

}  // namespace

bool collect_object_references(const CosObject& object, std::size_t depth, ObjectIdSet& references) {
  return collect_references(object, depth, references, nullptr);
}

bool collect_object_references(const CosObject& object, std::size_t depth, ObjectIdSet& references,
                               const ReferenceHolding& holding) {
  return collect_references(object, depth, references, &holding);
}

SignatureWidgetIndex build_signature_widget_index(const pdf::CosDocument& document) {
  SignatureWidgetIndex index;
  for (SignatureField& field : list_signature_fields(document).fields) {
    // Started afresh for each field, so that a widget listed twice in one field counts once and
    // the total is the number of fields that hold it.
    ObjectNumberSet counted;
    for (const SignatureWidget& widget : field.widgets) {
      if (widget.indirect && counted.insert(widget.object_id.number).second) {
        ++index.widget_counts[widget.object_id.number];
      }
    }
    // The widgets are moved out last, after the loop above has read them. Fields with equal names
    // are kept side by side.
    index.names[field.name].push_back(std::move(field.widgets));
  }
  return index;
}

// A name that is missing or borne by several fields gives null, as neither leads to one field. The
// pointer goes into the index and is valid while that entry stays unchanged.
const std::vector<SignatureWidget>* string_map_get_sign(const SignatureWidgetIndex& index, std::string_view name) {
  const auto found = index.names.find(std::string(name));
  if (found == index.names.end() || found->second.size() != 1) return nullptr;
  return &found->second.front();
}

bool widget_is_shared(const SignatureWidgetIndex& index, std::uint32_t number) {
  const auto found = index.widget_counts.find(number);
  return found != index.widget_counts.end() && found->second > 1;
}

// Elements that are not numbers are left out, so the result can be shorter than the array: [0 0
// null 10] gives three numbers. Callers must check the size.
std::optional<std::vector<double>> read_number_array(const pdf::CosDocument& document,
                                                     const CosDictionary& dictionary, std::string_view key) {
  const CosObject* value = dictionary.get(key);
  if (value == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *value);
  const pdf::CosArray* array = resolved->as_array();
  if (array == nullptr) return std::nullopt;
  std::vector<double> numbers;
  for (const CosObject& element : *array) {
    const SharedObject item = pdf::resolve_object(document, element);
    if (const std::int64_t* i = item->as_integer()) {
      numbers.push_back(static_cast<double>(*i));
    } else if (const double* r = item->as_real()) {
      numbers.push_back(*r);
    }
  }
  return numbers;
}

bool visible_widget_rect(const pdf::CosDocument& document, const CosDictionary& widget) {
  if (const CosObject* flags = widget.get("F")) {
    const SharedObject resolved = pdf::resolve_object(document, *flags);
    if (const auto f = pdf::object_as_integer(*resolved)) {
      // The PDF annotation flags Hidden (2) and NoView (32). Flags that are absent or not an
      // integer hide nothing.
      if ((*f & 2) != 0 || (*f & 32) != 0) return false;
    }
  }
  const auto rect = read_number_array(document, widget, "Rect");
  if (!rect || rect->size() != 4) return false;
  for (const double v : *rect) {
    // An infinite corner would otherwise pass the size test below.
    if (!std::isfinite(v)) return false;
  }
  // The corners may come in any order, hence the absolute differences. [100 200 100 300] has no
  // width and is not visible.
  return std::fabs((*rect)[0] - (*rect)[2]) > 0.5 && std::fabs((*rect)[1] - (*rect)[3]) > 0.5;
}

// The reference itself is wanted, so N is not resolved; an appearance written directly in the
// dictionary gives none.
std::optional<pdf::CosObjectId> normal_appearance_ref(const pdf::CosDocument& document, const CosDictionary& widget) {
  const CosObject* appearance = widget.get("AP");
  if (appearance == nullptr) return std::nullopt;
  const SharedObject resolved = pdf::resolve_object(document, *appearance);
  const CosDictionary* dict = resolved->dictionary_or_stream_dict();
  if (dict == nullptr) return std::nullopt;
  const CosObject* normal = dict->get("N");
  if (normal == nullptr) return std::nullopt;
  if (const pdf::CosObjectId* id = normal->as_reference()) return *id;
  return std::nullopt;
}

}  // namespace varnosta::sign
