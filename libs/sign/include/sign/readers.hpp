#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"
#include "sign/listing.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Small readers of signature dictionaries and signature widgets: whether a
// dictionary is a document timestamp or holds a real signature value, the
// bytes of hexadecimal contents, the widgets of a field by name, widget
// visibility and appearance, and arrays of numbers.
namespace varnosta::sign {

// Whether the dictionary is a document timestamp: SubFilter the name
// ETSI.RFC3161 and Type the name Sig or DocTimeStamp, both direct names.
bool read_signature_subfilter(const pdf::CosDictionary& dictionary);

// Whether the Contents entry, resolved, is a string holding at least one
// byte that is not zero: a hexadecimal string by its bytes, a literal one
// read as hexadecimal text (false when it is not).
bool read_signature_contents(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary);

// The bytes that hexadecimal text stands for (ASCII white space ignored, an
// odd last digit padded with 0); none when the text is not hexadecimal.
std::optional<std::string> decode_hex_contents(std::string_view text);
std::optional<std::string> decode_hex_contents(std::span<const std::uint8_t> text);

// A dictionary, or a stream's dictionary, that is a document timestamp and
// has a ByteRange.
bool is_document_timestamp_object(const pdf::CosObject& object);

// Object numbers handed out one at a time; numbers taken are used up.
class ObjectNumberSequence {
 public:
  explicit ObjectNumberSequence(std::vector<std::uint32_t> numbers) : numbers_(std::move(numbers)) {}
  std::optional<std::uint32_t> next() {
    if (position_ >= numbers_.size()) return std::nullopt;
    return numbers_[position_++];
  }

 private:
  std::vector<std::uint32_t> numbers_;
  std::size_t position_ = 0;
};

// The first object of the sequence (at its recorded generation) that is a
// document timestamp object; an object that cannot be loaded is skipped and
// clears `complete`.
std::optional<pdf::CosObjectId> find_document_timestamp_object(ObjectNumberSequence& numbers,
                                                               const pdf::CosDocument& document,
                                                               bool& complete);

// Keyed hash sets of identifiers and object numbers.
struct ObjectNumberHash {
  ObjectNumberHash();
  std::size_t operator()(std::uint32_t number) const noexcept;

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};
using ObjectIdSet = std::unordered_set<pdf::CosObjectId, pdf::CosObjectIdHash>;
using ObjectNumberSet = std::unordered_set<std::uint32_t, ObjectNumberHash>;
template <typename Value>
using ObjectNumberMap = std::unordered_map<std::uint32_t, Value, ObjectNumberHash>;

inline constexpr std::size_t reference_collection_depth_limit = 64;
inline constexpr std::size_t reference_collection_limit = 4'194'304;

// Adds every reference held inside the object to the set, without loading
// anything; false when the nesting passes 64 levels or the set passes
// 4,194,304 identifiers.
bool collect_object_references(const pdf::CosObject& object, std::size_t depth, ObjectIdSet& references);

// Told of every reference the walk below meets: the key of the dictionary
// entry nearest above it (empty for an element of the top array), and
// whether every key on the way down to it is one `passes` accepts.
struct ReferenceHolding {
  bool (*passes)(std::string_view key);
  std::function<void(const pdf::CosObjectId& id, std::string_view key, bool path_passes)> seen;
};

// As above, telling `holding` how each reference is held.
bool collect_object_references(const pdf::CosObject& object, std::size_t depth, ObjectIdSet& references,
                               const ReferenceHolding& holding);

struct NameHash {
  NameHash();
  std::size_t operator()(std::string_view name) const noexcept;

 private:
  std::uint64_t k0_;
  std::uint64_t k1_;
};

// The widgets of the signature fields by name, and for each indirect
// widget the number of distinct fields that list it.
struct SignatureWidgetIndex {
  std::unordered_map<std::string, std::vector<std::vector<SignatureWidget>>, NameHash> names;
  ObjectNumberMap<std::size_t> widget_counts;
};

SignatureWidgetIndex build_signature_widget_index(const pdf::CosDocument& document);
// The widgets of the one field with exactly this name; none when no field
// or more than one has it.
const std::vector<SignatureWidget>* string_map_get_sign(const SignatureWidgetIndex& index, std::string_view name);
// Whether more than one field lists a widget with this number.
bool widget_is_shared(const SignatureWidgetIndex& index, std::uint32_t number);
// Whether the widget can carry a visible appearance: not Hidden or NoView,
// a Rect of four finite numbers wider and higher than 0.5.
bool visible_widget_rect(const pdf::CosDocument& document, const pdf::CosDictionary& widget);
// The reference of the widget's normal appearance stream (AP N as a
// reference); none for anything else.
std::optional<pdf::CosObjectId> normal_appearance_ref(const pdf::CosDocument& document,
                                                      const pdf::CosDictionary& widget);
// The numbers of an array entry, resolved; other elements skipped; none when
// the entry is missing or not an array.
std::optional<std::vector<double>> read_number_array(const pdf::CosDocument& document,
                                                     const pdf::CosDictionary& dictionary, std::string_view key);

}  // namespace varnosta::sign
