#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The static XMP vocabulary of the PDF/A checks: the value-type model, the
// 13 predefined schemas and the structure types they use.
namespace varnosta::preflight::xmp {

// The kinds, numbered by their tags in the tables; None is no kind (a
// lookup that found nothing).
enum class XmpKind : std::uint8_t {
  Text = 0,
  GUID = 1,
  Integer = 2,
  Real = 3,
  Boolean = 4,
  Date = 5,
  Rational = 6,
  GPSCoordinate = 7,
  LangAlt = 8,
  Seq = 9,
  Bag = 10,
  Alt = 11,
  Structure = 12,
  AnyStruct = 13,
  Choice = 14,
  None = 15,
};

struct XmpFieldDef;

// An expected type. Seq, Bag and Alt carry their item type; Structure its
// name and fields; Choice its alternatives, tried in order. The payloads
// point into static tables.
struct XmpValueType {
  XmpKind kind = XmpKind::None;
  const XmpValueType* item = nullptr;
  std::string_view name;
  const XmpFieldDef* fields = nullptr;
  std::size_t field_count = 0;
  const XmpValueType* alternatives = nullptr;
  std::size_t alternative_count = 0;
};

// A type with no payload: the simple kinds.
constexpr XmpValueType simple_type(XmpKind kind) {
  XmpValueType t;
  t.kind = kind;
  return t;
}

struct XmpFieldDef {
  std::string_view ns;
  std::string_view name;
  XmpValueType type;
};

struct PredefinedProperty {
  std::string_view name;
  XmpValueType type;
};

struct PredefinedSchema {
  std::string_view ns;
  std::string_view prefix;
  const PredefinedProperty* properties = nullptr;
  std::size_t property_count = 0;
};

struct PredefinedLookup {
  const PredefinedSchema* schema = nullptr;  // nullptr with kind None
  XmpValueType type;
};

// "Text", "seq Date", "Lang Alt", "Text or Time", ...
std::string xmp_type_name(const XmpValueType& type);

// The first schema with this namespace, and in it the first property with
// this name; kind None when either is missing.
PredefinedLookup lookup_predefined_property(std::string_view ns, std::string_view local);

// The field's type, kind None when no field has this namespace and name.
XmpValueType find_field_def(const XmpFieldDef* fields, std::size_t count, std::string_view ns,
                            std::string_view local);

// The tables themselves, for their tests.
struct PredefinedTables {
  const PredefinedSchema* schemas = nullptr;
  std::size_t schema_count = 0;
  const XmpValueType* const* structures = nullptr;
  std::size_t structure_count = 0;
};
PredefinedTables predefined_tables_for_testing();

}  // namespace varnosta::preflight::xmp
