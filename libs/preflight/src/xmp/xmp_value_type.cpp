/*
 * Holds the predefined XMP schemas as compile-time tables and answers two questions from them:
 * which value type a property has, and how that type is spelled as text. Small constexpr builders
 * assemble simple kinds into containers, structures and choices, and these descriptors link to one
 * another by pointer, so each piece has to be defined before the one that uses it. A caller
 * normally goes from lookup_predefined_property to a property's type, then passes a structure's
 * field list to find_field_def to go one level deeper. The tables are constants built before any
 * run-time code, so lookups share no mutable state and need no set-up call.
 */
#include "preflight/xmp/xmp_value_type.hpp"

#include <iterator>

namespace varnosta::preflight::xmp {
namespace {

// Keeps the address of item rather than a copy, so the argument must be an object with static
// storage, such as k_Text. Passing a temporary would not compile when the result initializes a
// constexpr variable, because the stored pointer would refer to an object that is already gone.
constexpr XmpValueType container(XmpKind kind, const XmpValueType& item) {
  // Only the members relevant to this kind are assigned below. The rest keep the defaults from
  // XmpValueType, which constant evaluation relies on: a constexpr object may not contain
  // uninitialized members.
  XmpValueType t;
  t.kind = kind;
  t.item = &item;
  return t;
}

// Takes the field array by reference so that N is deduced from it and the stored count cannot
// drift from the array. Four rows in s_Thumbnail_fields, for instance, give field_count 4. The
// name and the fields are referenced, not copied, so both must outlive the descriptor; string
// literals and namespace-scope arrays do.
template <std::size_t N>
constexpr XmpValueType structure(std::string_view name, const XmpFieldDef (&fields)[N]) {
  XmpValueType t;
  t.kind = XmpKind::Structure;
  t.name = name;
  t.fields = fields;
  t.field_count = N;
  return t;
}

// Describes a value that may take one of several types. As with structure, the array length is
// deduced and the array itself is only referenced, so it has to be a named namespace-scope
// constant. The order of the alternatives matters for output, since append_type_name prints them
// in sequence.
template <std::size_t N>
constexpr XmpValueType choice(const XmpValueType (&alternatives)[N]) {
  XmpValueType t;
  t.kind = XmpKind::Choice;
  t.alternatives = alternatives;
  t.alternative_count = N;
  return t;
}

// These shared leaf descriptors are what containers point at and what field and property rows are
// initialized from. They must stay ahead of the tables, since a constexpr initializer can only
// read constants that are already defined.
constexpr XmpValueType k_Text = simple_type(XmpKind::Text);
constexpr XmpValueType k_GUID = simple_type(XmpKind::GUID);
constexpr XmpValueType k_Integer = simple_type(XmpKind::Integer);
constexpr XmpValueType k_Real = simple_type(XmpKind::Real);
constexpr XmpValueType k_Boolean = simple_type(XmpKind::Boolean);
constexpr XmpValueType k_Date = simple_type(XmpKind::Date);
constexpr XmpValueType k_Rational = simple_type(XmpKind::Rational);
constexpr XmpValueType k_GPSCoordinate = simple_type(XmpKind::GPSCoordinate);
// A language alternative is treated as a kind of its own, not as an Alt container around Text. It
// therefore has no item to descend into, and its printed name is "Lang Alt" instead of "alt Text".
constexpr XmpValueType k_LangAlt = simple_type(XmpKind::LangAlt);
// Stands for a structure whose fields are not listed, unlike the Structure kind, which carries a
// name and a field table. It prints as "struct" and is used here only through bag_k_AnyStruct, for
// the Pantry property.
constexpr XmpValueType k_AnyStruct = simple_type(XmpKind::AnyStruct);

// The 24 named structure types, each after the types its fields use.
constexpr XmpFieldDef s_Thumbnail_fields[] = {
    {"http://ns.adobe.com/xap/1.0/g/img/", "format", k_Text},
    {"http://ns.adobe.com/xap/1.0/g/img/", "height", k_Integer},
    {"http://ns.adobe.com/xap/1.0/g/img/", "width", k_Integer},
    {"http://ns.adobe.com/xap/1.0/g/img/", "image", k_Text},
};
constexpr XmpValueType s_Thumbnail = structure("Thumbnail", s_Thumbnail_fields);
// Container constants are named after the container kind and the item they point to. They are
// defined once and reused: this one serves alternatePaths here, childFontFiles in Font, and
// top-level properties such as creator and PlateNames. It prints as "seq Text".
constexpr XmpValueType seq_k_Text = container(XmpKind::Seq, k_Text);
// Each field row carries its own namespace because a structure's fields usually live in a
// different namespace from the property that holds the structure. DerivedFrom is found under the
// xmpMM namespace, but its documentID field only matches under the ResourceRef one.
constexpr XmpFieldDef s_ResourceRef_fields[] = {
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "alternatePaths", seq_k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "documentID", k_GUID},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "filePath", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "fromPart", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "instanceID", k_GUID},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "lastModifyDate", k_Date},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "manager", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "managerVariant", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "manageTo", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "manageUI", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "maskMarkers", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "partMapping", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "renditionClass", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "renditionParams", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "toPart", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "versionID", k_Text},
};
constexpr XmpValueType s_ResourceRef = structure("ResourceRef", s_ResourceRef_fields);
constexpr XmpFieldDef s_ResourceEvent_fields[] = {
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "action", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "changed", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "instanceID", k_GUID},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "parameters", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "softwareAgent", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "when", k_Date},
};
constexpr XmpValueType s_ResourceEvent = structure("ResourceEvent", s_ResourceEvent_fields);
// The event field nests a complete structure, so s_ResourceEvent has to be defined above. Reaching
// a nested value takes two field searches: first "event" in these rows, then for example "when" in
// the ResourceEvent rows, which gives Date.
constexpr XmpFieldDef s_Version_fields[] = {
    {"http://ns.adobe.com/xap/1.0/sType/Version#", "comments", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Version#", "event", s_ResourceEvent},
    {"http://ns.adobe.com/xap/1.0/sType/Version#", "modifier", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Version#", "modifyDate", k_Date},
    {"http://ns.adobe.com/xap/1.0/sType/Version#", "version", k_Text},
};
constexpr XmpValueType s_Version = structure("Version", s_Version_fields);
constexpr XmpFieldDef s_Job_fields[] = {
    {"http://ns.adobe.com/xap/1.0/sType/Job#", "id", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Job#", "name", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Job#", "url", k_Text},
};
constexpr XmpValueType s_Job = structure("Job", s_Job_fields);
// One structure lists the components of several colour notations side by side, along with mode,
// swatchName and type. The table only gives the type of each field; it does not record which
// fields belong together or which must be present. Note the mix of numeric types: L is Real while
// A and B are Integer.
constexpr XmpFieldDef s_Colorant_fields[] = {
    {"http://ns.adobe.com/xap/1.0/g/", "A", k_Integer},
    {"http://ns.adobe.com/xap/1.0/g/", "B", k_Integer},
    {"http://ns.adobe.com/xap/1.0/g/", "L", k_Real},
    {"http://ns.adobe.com/xap/1.0/g/", "black", k_Real},
    {"http://ns.adobe.com/xap/1.0/g/", "cyan", k_Real},
    {"http://ns.adobe.com/xap/1.0/g/", "magenta", k_Real},
    {"http://ns.adobe.com/xap/1.0/g/", "yellow", k_Real},
    {"http://ns.adobe.com/xap/1.0/g/", "blue", k_Integer},
    {"http://ns.adobe.com/xap/1.0/g/", "green", k_Integer},
    {"http://ns.adobe.com/xap/1.0/g/", "red", k_Integer},
    {"http://ns.adobe.com/xap/1.0/g/", "mode", k_Text},
    {"http://ns.adobe.com/xap/1.0/g/", "swatchName", k_Text},
    {"http://ns.adobe.com/xap/1.0/g/", "type", k_Text},
};
constexpr XmpValueType s_Colorant = structure("Colorant", s_Colorant_fields);
constexpr XmpFieldDef s_Font_fields[] = {
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "childFontFiles", seq_k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "composite", k_Boolean},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "fontFace", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "fontFamily", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "fontFileName", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "fontName", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "fontType", k_Text},
    {"http://ns.adobe.com/xap/1.0/sType/Font#", "versionString", k_Text},
};
constexpr XmpValueType s_Font = structure("Font", s_Font_fields);
// Used by two schemas, for MaxPageSize in xmpTPg and videoFrameSize in xmpDM. The fields keep the
// Dimensions namespace in both cases, so a search that used the enclosing schema's namespace would
// find nothing.
constexpr XmpFieldDef s_Dimensions_fields[] = {
    {"http://ns.adobe.com/xap/1.0/sType/Dimensions#", "h", k_Real},
    {"http://ns.adobe.com/xap/1.0/sType/Dimensions#", "w", k_Real},
    {"http://ns.adobe.com/xap/1.0/sType/Dimensions#", "unit", k_Text},
};
constexpr XmpValueType s_Dimensions = structure("Dimensions", s_Dimensions_fields);
constexpr XmpFieldDef s_Timecode_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "timeFormat", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "timeValue", k_Text},
};
constexpr XmpValueType s_Timecode = structure("Timecode", s_Timecode_fields);
// The namespace here is the same one the xmpDM schema uses for its properties, but the two sets of
// names stay separate. "scale" is found only by searching these rows with find_field_def; asking
// lookup_predefined_property for it gives an empty result.
constexpr XmpFieldDef s_Time_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "scale", k_Rational},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "value", k_Integer},
};
constexpr XmpValueType s_Time = structure("Time", s_Time_fields);
// The elements are copies of the two descriptors, yet the copy of s_Time still points at
// s_Time_fields, so a caller that picks this alternative can go on to look up "scale" and "value".
// Text stands first, which makes the printed name "Text or Time".
constexpr XmpValueType text_or_time_alternatives[] = {k_Text, s_Time};
constexpr XmpValueType k_text_or_time = choice(text_or_time_alternatives);
constexpr XmpFieldDef s_BeatSpliceStretch_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "riseInDecibel", k_Real},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "riseInTimeDuration", s_Time},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "useFileBeatsMarker", k_Boolean},
};
constexpr XmpValueType s_BeatSpliceStretch = structure("BeatSpliceStretch", s_BeatSpliceStretch_fields);
constexpr XmpFieldDef s_Media_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "duration", s_Time},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "managed", k_Boolean},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "path", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "startTime", s_Time},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "track", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "webStatement", k_Text},
};
constexpr XmpValueType s_Media = structure("Media", s_Media_fields);
// "value" is Text in this structure but Integer in Time, under the same namespace. A namespace and
// a name therefore do not identify a field on their own; the search has to be limited to the rows
// of the structure at hand.
constexpr XmpFieldDef s_CuePointParam_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "key", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "value", k_Text},
};
constexpr XmpValueType s_CuePointParam = structure("CuePointParam", s_CuePointParam_fields);
constexpr XmpValueType seq_s_CuePointParam = container(XmpKind::Seq, s_CuePointParam);
// The same field name can be looser here than elsewhere: duration and startTime accept Text or
// Time in a marker, whereas Media's duration and startTime, and the top-level xmpDM duration,
// accept only Time. Keep k_text_or_time for the marker rows.
constexpr XmpFieldDef s_Marker_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "comment", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "cuePointParams", seq_s_CuePointParam},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "cuePointType", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "duration", k_text_or_time},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "location", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "name", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "probability", k_Real},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "speaker", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "startTime", k_text_or_time},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "target", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "type", k_Text},
};
constexpr XmpValueType s_Marker = structure("Marker", s_Marker_fields);
constexpr XmpFieldDef s_ProjectLink_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "path", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "type", k_Text},
};
constexpr XmpValueType s_ProjectLink = structure("ProjectLink", s_ProjectLink_fields);
constexpr XmpFieldDef s_ResampleStretch_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "quality", k_Text},
};
constexpr XmpValueType s_ResampleStretch = structure("ResampleStretch", s_ResampleStretch_fields);
constexpr XmpFieldDef s_TimeScaleStretch_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "frameOverlappingPercentage", k_Real},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "frameSize", k_Real},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "quality", k_Text},
};
constexpr XmpValueType s_TimeScaleStretch = structure("TimeScaleStretch", s_TimeScaleStretch_fields);
// Defined at this point, and not with the later containers, because s_Track_fields below needs it.
// The xmpDM markers property uses the same constant.
constexpr XmpValueType seq_s_Marker = container(XmpKind::Seq, s_Marker);
// The deepest nesting in the media tables starts here. Tracks is a bag of Track, its markers field
// a seq of Marker, and cuePointParams inside that a seq of CuePointParam, whose key is Text. At
// each container a caller has to step through item before searching the next field list.
constexpr XmpFieldDef s_Track_fields[] = {
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "frameRate", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "markers", seq_s_Marker},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "trackName", k_Text},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "trackType", k_Text},
};
constexpr XmpValueType s_Track = structure("Track", s_Track_fields);
// The namespace matches the photoshop schema, but AncestorID is a field and not a property of that
// schema. It is reached by finding DocumentAncestors first, then stepping from the bag to this
// structure.
constexpr XmpFieldDef s_Ancestor_fields[] = {
    {"http://ns.adobe.com/photoshop/1.0/", "AncestorID", k_Text},
};
constexpr XmpValueType s_Ancestor = structure("Ancestor", s_Ancestor_fields);
constexpr XmpFieldDef s_Layer_fields[] = {
    {"http://ns.adobe.com/photoshop/1.0/", "LayerName", k_Text},
    {"http://ns.adobe.com/photoshop/1.0/", "LayerText", k_Text},
};
constexpr XmpValueType s_Layer = structure("Layer", s_Layer_fields);
constexpr XmpValueType seq_k_Rational = container(XmpKind::Seq, k_Rational);
constexpr XmpFieldDef s_OECF_SFR_fields[] = {
    {"http://ns.adobe.com/exif/1.0/", "Columns", k_Integer},
    {"http://ns.adobe.com/exif/1.0/", "Rows", k_Integer},
    {"http://ns.adobe.com/exif/1.0/", "Names", seq_k_Text},
    {"http://ns.adobe.com/exif/1.0/", "Values", seq_k_Rational},
};
// The printed name contains a slash and so differs from the identifier. Two exif properties, OECF
// and SpatialFrequencyResponse, share this one descriptor, and both are reported as "OECF/SFR".
constexpr XmpValueType s_OECF_SFR = structure("OECF/SFR", s_OECF_SFR_fields);
constexpr XmpFieldDef s_Flash_fields[] = {
    {"http://ns.adobe.com/exif/1.0/", "Fired", k_Boolean},
    {"http://ns.adobe.com/exif/1.0/", "Return", k_Integer},
    {"http://ns.adobe.com/exif/1.0/", "Mode", k_Integer},
    {"http://ns.adobe.com/exif/1.0/", "Function", k_Boolean},
    {"http://ns.adobe.com/exif/1.0/", "RedEyeMode", k_Boolean},
};
constexpr XmpValueType s_Flash = structure("Flash", s_Flash_fields);
constexpr XmpValueType seq_k_Integer = container(XmpKind::Seq, k_Integer);
// Columns, Rows and Values have the same namespace and names as in the OECF/SFR rows, but Values
// is a seq of Integer here and a seq of Rational there. Merging the two field tables would change
// the type accepted for one of them.
constexpr XmpFieldDef s_CFAPattern_fields[] = {
    {"http://ns.adobe.com/exif/1.0/", "Columns", k_Integer},
    {"http://ns.adobe.com/exif/1.0/", "Rows", k_Integer},
    {"http://ns.adobe.com/exif/1.0/", "Values", seq_k_Integer},
};
constexpr XmpValueType s_CFAPattern = structure("CFAPattern", s_CFAPattern_fields);
constexpr XmpFieldDef s_DeviceSettings_fields[] = {
    {"http://ns.adobe.com/exif/1.0/", "Columns", k_Integer},
    {"http://ns.adobe.com/exif/1.0/", "Rows", k_Integer},
    {"http://ns.adobe.com/exif/1.0/", "Settings", seq_k_Text},
};
constexpr XmpValueType s_DeviceSettings = structure("DeviceSettings", s_DeviceSettings_fields);
// From here on the containers are needed only by property tables, so they can follow all the
// structures. Seq, Bag and Alt are distinct kinds, so a property that expects a bag of Text is
// described differently from one that expects a seq of Text, even though the item is the same.
constexpr XmpValueType bag_k_Text = container(XmpKind::Bag, k_Text);
constexpr XmpValueType seq_k_Date = container(XmpKind::Seq, k_Date);
constexpr XmpValueType alt_s_Thumbnail = container(XmpKind::Alt, s_Thumbnail);
constexpr XmpValueType seq_s_ResourceEvent = container(XmpKind::Seq, s_ResourceEvent);
constexpr XmpValueType bag_s_ResourceRef = container(XmpKind::Bag, s_ResourceRef);
constexpr XmpValueType bag_k_AnyStruct = container(XmpKind::Bag, k_AnyStruct);
constexpr XmpValueType seq_s_Version = container(XmpKind::Seq, s_Version);
constexpr XmpValueType bag_s_Job = container(XmpKind::Bag, s_Job);
constexpr XmpValueType seq_s_Colorant = container(XmpKind::Seq, s_Colorant);
constexpr XmpValueType bag_s_Font = container(XmpKind::Bag, s_Font);
constexpr XmpValueType bag_s_Media = container(XmpKind::Bag, s_Media);
constexpr XmpValueType bag_s_Track = container(XmpKind::Bag, s_Track);
constexpr XmpValueType bag_s_Ancestor = container(XmpKind::Bag, s_Ancestor);
constexpr XmpValueType seq_s_Layer = container(XmpKind::Seq, s_Layer);

// The 13 predefined schemas (300 properties), in table order.
constexpr PredefinedProperty dc_properties[] = {
    {"contributor", bag_k_Text},
    {"language", bag_k_Text},
    {"publisher", bag_k_Text},
    {"relation", bag_k_Text},
    {"subject", bag_k_Text},
    {"type", bag_k_Text},
    {"coverage", k_Text},
    {"format", k_Text},
    {"identifier", k_Text},
    {"source", k_Text},
    {"creator", seq_k_Text},
    {"date", seq_k_Date},
    {"description", k_LangAlt},
    {"rights", k_LangAlt},
    {"title", k_LangAlt},
};
// Names are compared exactly, including case: "Identifier" exists in this schema as a bag of Text,
// while the dc schema has "identifier" as plain Text. Neither spelling matches in the other table.
constexpr PredefinedProperty xmp_properties[] = {
    {"Advisory", bag_k_Text},
    {"Identifier", bag_k_Text},
    {"BaseURL", k_Text},
    {"CreatorTool", k_Text},
    {"Label", k_Text},
    {"Nickname", k_Text},
    {"CreateDate", k_Date},
    {"MetadataDate", k_Date},
    {"ModifyDate", k_Date},
    {"Rating", k_Real},
    {"Thumbnails", alt_s_Thumbnail},
};
constexpr PredefinedProperty xmpRights_properties[] = {
    {"Certificate", k_Text},
    {"WebStatement", k_Text},
    {"Marked", k_Boolean},
    {"Owner", bag_k_Text},
    {"UsageTerms", k_LangAlt},
};
// History is a seq of ResourceEvent here, whereas the photoshop schema has a History property of
// type Text. This is why lookups select the schema by namespace first and never search by property
// name alone.
constexpr PredefinedProperty xmpMM_properties[] = {
    {"DerivedFrom", s_ResourceRef},
    {"ManagedFrom", s_ResourceRef},
    {"RenditionOf", s_ResourceRef},
    {"DocumentID", k_GUID},
    {"InstanceID", k_GUID},
    {"OriginalDocumentID", k_GUID},
    {"History", seq_s_ResourceEvent},
    {"Ingredients", bag_s_ResourceRef},
    {"Manager", k_Text},
    {"ManageTo", k_Text},
    {"ManageUI", k_Text},
    {"ManagerVariant", k_Text},
    {"RenditionClass", k_Text},
    {"RenditionParams", k_Text},
    {"VersionID", k_Text},
    {"LastURL", k_Text},
    {"Pantry", bag_k_AnyStruct},
    {"Versions", seq_s_Version},
    {"SaveID", k_Integer},
};
// A table with a single row still has to be an array, because the schema row takes its length with
// std::size.
constexpr PredefinedProperty xmpBJ_properties[] = {
    {"JobRef", bag_s_Job},
};
constexpr PredefinedProperty xmpTPg_properties[] = {
    {"Colorants", seq_s_Colorant},
    {"Fonts", bag_s_Font},
    {"MaxPageSize", s_Dimensions},
    {"NPages", k_Integer},
    {"PlateNames", seq_k_Text},
};
// Rows are mostly grouped by value type and not sorted by name. The lookup scans from the front
// and does not depend on order, so a new property may go anywhere, but a repeated name would be
// hidden by its first occurrence.
constexpr PredefinedProperty xmpDM_properties[] = {
    {"absPeakAudioFilePath", k_Text},
    {"album", k_Text},
    {"altTapeName", k_Text},
    {"artist", k_Text},
    {"audioChannelType", k_Text},
    {"audioCompressor", k_Text},
    {"audioSampleType", k_Text},
    {"cameraAngle", k_Text},
    {"cameraLabel", k_Text},
    {"cameraModel", k_Text},
    {"cameraMove", k_Text},
    {"client", k_Text},
    {"comment", k_Text},
    {"composer", k_Text},
    {"copyright", k_Text},
    {"director", k_Text},
    {"directorPhotography", k_Text},
    {"engineer", k_Text},
    {"genre", k_Text},
    {"instrument", k_Text},
    {"key", k_Text},
    {"logComment", k_Text},
    {"projectName", k_Text},
    {"pullDown", k_Text},
    {"relativePeakAudioFilePath", k_Text},
    {"scaleType", k_Text},
    {"scene", k_Text},
    {"shotDay", k_Text},
    {"shotLocation", k_Text},
    {"shotName", k_Text},
    {"shotNumber", k_Text},
    {"shotSize", k_Text},
    {"speakerPlacement", k_Text},
    {"stretchMode", k_Text},
    {"tapeName", k_Text},
    {"timeSignature", k_Text},
    {"videoAlphaMode", k_Text},
    {"videoColorSpace", k_Text},
    {"videoCompressor", k_Text},
    {"videoFieldOrder", k_Text},
    {"videoFrameRate", k_Text},
    {"videoPixelDepth", k_Text},
    {"lyrics", k_Text},
    {"discNumber", k_Text},
    {"altTimecode", s_Timecode},
    {"startTimecode", s_Timecode},
    {"audioModDate", k_Date},
    {"metadataModDate", k_Date},
    {"releaseDate", k_Date},
    {"shotDate", k_Date},
    {"videoModDate", k_Date},
    {"audioSampleRate", k_Integer},
    {"takeNumber", k_Integer},
    {"trackNumber", k_Integer},
    {"beatSpliceParams", s_BeatSpliceStretch},
    {"contributedMedia", bag_s_Media},
    {"duration", s_Time},
    {"introTime", s_Time},
    {"outCue", s_Time},
    {"relativeTimestamp", s_Time},
    {"fileDataRate", k_Rational},
    {"videoPixelAspectRatio", k_Rational},
    {"good", k_Boolean},
    {"loop", k_Boolean},
    {"videoAlphaUnityIsTransparent", k_Boolean},
    {"partOfCompilation", k_Boolean},
    {"numberOfBeats", k_Real},
    {"tempo", k_Real},
    {"markers", seq_s_Marker},
    {"projectRef", s_ProjectLink},
    {"resampleParams", s_ResampleStretch},
    {"timeScaleParams", s_TimeScaleStretch},
    {"Tracks", bag_s_Track},
    {"videoAlphaPremultipleColor", s_Colorant},
    {"videoFrameSize", s_Dimensions},
};
constexpr PredefinedProperty pdf_properties[] = {
    {"Keywords", k_Text},
    {"PDFVersion", k_Text},
    {"Producer", k_Text},
    {"Trapped", k_Boolean},
};
constexpr PredefinedProperty photoshop_properties[] = {
    {"AuthorsPosition", k_Text},
    {"CaptionWriter", k_Text},
    {"Category", k_Text},
    {"City", k_Text},
    {"Country", k_Text},
    {"Credit", k_Text},
    {"Headline", k_Text},
    {"History", k_Text},
    {"ICCProfile", k_Text},
    {"Instructions", k_Text},
    {"Source", k_Text},
    {"State", k_Text},
    {"TransmissionReference", k_Text},
    {"ColorMode", k_Integer},
    {"Urgency", k_Integer},
    {"DateCreated", k_Date},
    {"DocumentAncestors", bag_s_Ancestor},
    {"SupplementalCategories", bag_k_Text},
    {"TextLayers", seq_s_Layer},
};
// WhiteBalance is Text in this schema but Integer in exif, so copying rows between the two tables
// can silently change a type. "Version" is likewise an ordinary Text property and has no
// connection to the Version structure.
constexpr PredefinedProperty crs_properties[] = {
    {"AutoBrightness", k_Boolean},
    {"AutoContrast", k_Boolean},
    {"AutoExposure", k_Boolean},
    {"AutoShadows", k_Boolean},
    {"HasCrop", k_Boolean},
    {"HasSettings", k_Boolean},
    {"BlueHue", k_Integer},
    {"BlueSaturation", k_Integer},
    {"Brightness", k_Integer},
    {"ChromaticAberrationB", k_Integer},
    {"ChromaticAberrationR", k_Integer},
    {"ColorNoiseReduction", k_Integer},
    {"Contrast", k_Integer},
    {"CropUnits", k_Integer},
    {"GreenHue", k_Integer},
    {"GreenSaturation", k_Integer},
    {"LuminanceSmoothing", k_Integer},
    {"RedHue", k_Integer},
    {"RedSaturation", k_Integer},
    {"Saturation", k_Integer},
    {"Shadows", k_Integer},
    {"ShadowTint", k_Integer},
    {"Sharpness", k_Integer},
    {"Temperature", k_Integer},
    {"Tint", k_Integer},
    {"VignetteAmount", k_Integer},
    {"VignetteMidpoint", k_Integer},
    {"CameraProfile", k_Text},
    {"RawFileName", k_Text},
    {"ToneCurveName", k_Text},
    {"Version", k_Text},
    {"WhiteBalance", k_Text},
    {"CropTop", k_Real},
    {"CropLeft", k_Real},
    {"CropBottom", k_Real},
    {"CropRight", k_Real},
    {"CropAngle", k_Real},
    {"CropWidth", k_Real},
    {"CropHeight", k_Real},
    {"Exposure", k_Real},
    {"ToneCurve", seq_k_Text},
};
// Cardinality is part of the type: XResolution is one Rational, while WhitePoint is a seq of
// Rational and BitsPerSample a seq of Integer. Using the bare item type for such a row would
// describe a single value instead of a list.
constexpr PredefinedProperty tiff_properties[] = {
    {"ImageWidth", k_Integer},
    {"ImageLength", k_Integer},
    {"Compression", k_Integer},
    {"PhotometricInterpretation", k_Integer},
    {"Orientation", k_Integer},
    {"SamplesPerPixel", k_Integer},
    {"PlanarConfiguration", k_Integer},
    {"YCbCrPositioning", k_Integer},
    {"ResolutionUnit", k_Integer},
    {"BitsPerSample", seq_k_Integer},
    {"YCbCrSubSampling", seq_k_Integer},
    {"TransferFunction", seq_k_Integer},
    {"XResolution", k_Rational},
    {"YResolution", k_Rational},
    {"WhitePoint", seq_k_Rational},
    {"PrimaryChromaticities", seq_k_Rational},
    {"YCbCrCoefficients", seq_k_Rational},
    {"ReferenceBlackWhite", seq_k_Rational},
    {"DateTime", k_Date},
    {"ImageDescription", k_LangAlt},
    {"Copyright", k_LangAlt},
    {"Make", k_Text},
    {"Model", k_Text},
    {"Software", k_Text},
    {"Artist", k_Text},
};
// Properties with named components, such as Flash and CFAPattern, refer to structures, whose
// fields are in this same namespace. "Fired" is therefore not a row here; it is found by taking
// the type of Flash and searching its fields.
constexpr PredefinedProperty exif_properties[] = {
    {"ExifVersion", k_Text},
    {"FlashpixVersion", k_Text},
    {"RelatedSoundFile", k_Text},
    {"SpectralSensitivity", k_Text},
    {"ImageUniqueID", k_Text},
    {"GPSVersionID", k_Text},
    {"GPSSatellites", k_Text},
    {"GPSStatus", k_Text},
    {"GPSMeasureMode", k_Text},
    {"GPSSpeedRef", k_Text},
    {"GPSTrackRef", k_Text},
    {"GPSImgDirectionRef", k_Text},
    {"GPSMapDatum", k_Text},
    {"GPSDestBearingRef", k_Text},
    {"GPSDestDistanceRef", k_Text},
    {"GPSProcessingMethod", k_Text},
    {"GPSAreaInformation", k_Text},
    {"ColorSpace", k_Integer},
    {"PixelXDimension", k_Integer},
    {"PixelYDimension", k_Integer},
    {"ExposureProgram", k_Integer},
    {"MeteringMode", k_Integer},
    {"LightSource", k_Integer},
    {"FocalPlaneResolutionUnit", k_Integer},
    {"SensingMethod", k_Integer},
    {"FileSource", k_Integer},
    {"SceneType", k_Integer},
    {"CustomRendered", k_Integer},
    {"ExposureMode", k_Integer},
    {"WhiteBalance", k_Integer},
    {"FocalLengthIn35mmFilm", k_Integer},
    {"SceneCaptureType", k_Integer},
    {"GainControl", k_Integer},
    {"Contrast", k_Integer},
    {"Saturation", k_Integer},
    {"Sharpness", k_Integer},
    {"SubjectDistanceRange", k_Integer},
    {"GPSAltitudeRef", k_Integer},
    {"GPSDifferential", k_Integer},
    {"ComponentsConfiguration", seq_k_Integer},
    {"ISOSpeedRatings", seq_k_Integer},
    {"SubjectArea", seq_k_Integer},
    {"SubjectLocation", seq_k_Integer},
    {"CompressedBitsPerPixel", k_Rational},
    {"ExposureTime", k_Rational},
    {"FNumber", k_Rational},
    {"ShutterSpeedValue", k_Rational},
    {"ApertureValue", k_Rational},
    {"BrightnessValue", k_Rational},
    {"ExposureBiasValue", k_Rational},
    {"MaxApertureValue", k_Rational},
    {"SubjectDistance", k_Rational},
    {"FocalLength", k_Rational},
    {"FlashEnergy", k_Rational},
    {"FocalPlaneXResolution", k_Rational},
    {"FocalPlaneYResolution", k_Rational},
    {"ExposureIndex", k_Rational},
    {"DigitalZoomRatio", k_Rational},
    {"GPSAltitude", k_Rational},
    {"GPSDOP", k_Rational},
    {"GPSSpeed", k_Rational},
    {"GPSTrack", k_Rational},
    {"GPSImgDirection", k_Rational},
    {"GPSDestBearing", k_Rational},
    {"GPSDestDistance", k_Rational},
    {"UserComment", k_LangAlt},
    {"DateTimeOriginal", k_Date},
    {"DateTimeDigitized", k_Date},
    {"GPSTimeStamp", k_Date},
    {"OECF", s_OECF_SFR},
    {"SpatialFrequencyResponse", s_OECF_SFR},
    {"Flash", s_Flash},
    {"CFAPattern", s_CFAPattern},
    {"DeviceSettingDescription", s_DeviceSettings},
    {"GPSLatitude", k_GPSCoordinate},
    {"GPSLongitude", k_GPSCoordinate},
    {"GPSDestLatitude", k_GPSCoordinate},
    {"GPSDestLongitude", k_GPSCoordinate},
};
constexpr PredefinedProperty aux_properties[] = {
    {"Lens", k_Text},
    {"SerialNumber", k_Text},
};
// Each row ties a namespace to its property array, with the count taken from the array itself so
// that adding a property needs no second edit. Namespaces must stay unique, because the lookup
// stops at the first row that matches. The second member is a prefix label that the lookup does
// not compare, so documents may bind another prefix to the same namespace.
constexpr PredefinedSchema schemas[] = {
    {"http://purl.org/dc/elements/1.1/", "dc", dc_properties, std::size(dc_properties)},
    {"http://ns.adobe.com/xap/1.0/", "xmp", xmp_properties, std::size(xmp_properties)},
    {"http://ns.adobe.com/xap/1.0/rights/", "xmpRights", xmpRights_properties, std::size(xmpRights_properties)},
    {"http://ns.adobe.com/xap/1.0/mm/", "xmpMM", xmpMM_properties, std::size(xmpMM_properties)},
    {"http://ns.adobe.com/xap/1.0/bj/", "xmpBJ", xmpBJ_properties, std::size(xmpBJ_properties)},
    {"http://ns.adobe.com/xap/1.0/t/pg/", "xmpTPg", xmpTPg_properties, std::size(xmpTPg_properties)},
    {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "xmpDM", xmpDM_properties, std::size(xmpDM_properties)},
    {"http://ns.adobe.com/pdf/1.3/", "pdf", pdf_properties, std::size(pdf_properties)},
    {"http://ns.adobe.com/photoshop/1.0/", "photoshop", photoshop_properties, std::size(photoshop_properties)},
    {"http://ns.adobe.com/camera-raw-settings/1.0/", "crs", crs_properties, std::size(crs_properties)},
    {"http://ns.adobe.com/tiff/1.0/", "tiff", tiff_properties, std::size(tiff_properties)},
    {"http://ns.adobe.com/exif/1.0/", "exif", exif_properties, std::size(exif_properties)},
    {"http://ns.adobe.com/exif/1.0/aux/", "aux", aux_properties, std::size(aux_properties)},
};
// Lists the addresses of the structure descriptors, so no descriptor is duplicated. Property
// lookups do not go through this list; they reach a structure by way of the property's type. Only
// predefined_tables_for_testing reads it here, and its order need not follow the order of
// definition.
constexpr const XmpValueType* structures[] = {
    &s_Thumbnail,
    &s_ResourceRef,
    &s_ResourceEvent,
    &s_Version,
    &s_Job,
    &s_Colorant,
    &s_Font,
    &s_Dimensions,
    &s_Timecode,
    &s_BeatSpliceStretch,
    &s_Time,
    &s_Media,
    &s_Marker,
    &s_CuePointParam,
    &s_ProjectLink,
    &s_ResampleStretch,
    &s_TimeScaleStretch,
    &s_Track,
    &s_Ancestor,
    &s_Layer,
    &s_OECF_SFR,
    &s_Flash,
    &s_CFAPattern,
    &s_DeviceSettings,
};

// Stops the build when a row is added or dropped without a deliberate change to the expected
// number. A fourteenth schema means raising 13 to 14. Properties inside a schema are not counted
// by this check.
static_assert(std::size(schemas) == 13);
// Counts the entries of the list, not the structure definitions. A new structure has to be added
// to the list by hand and this number raised with it.
static_assert(std::size(structures) == 24);

// Appends to out instead of returning a string, so that nested types build one result without
// temporary strings. Recursion follows container items and choice alternatives and ends at a
// simple kind or a structure. For seq_s_Marker it writes "seq " and then "Marker". A descriptor
// that contained itself through item would never finish; the tables avoid this because each refers
// only to earlier constants.
void append_type_name(std::string& out, const XmpValueType& type) {
  // There is no default label, so compilers that warn about unhandled enumerators can point here
  // when XmpKind grows. Without a case, a new kind would add nothing to the name.
  switch (type.kind) {
    case XmpKind::Text: out += "Text"; return;
    case XmpKind::GUID: out += "GUID"; return;
    case XmpKind::Integer: out += "Integer"; return;
    case XmpKind::Real: out += "Real"; return;
    case XmpKind::Boolean: out += "Boolean"; return;
    case XmpKind::Date: out += "Date"; return;
    case XmpKind::Rational: out += "Rational"; return;
    case XmpKind::GPSCoordinate: out += "GPSCoordinate"; return;
    case XmpKind::LangAlt: out += "Lang Alt"; return;
    case XmpKind::Seq:
    case XmpKind::Bag:
    case XmpKind::Alt:
      out += type.kind == XmpKind::Seq ? "seq " : type.kind == XmpKind::Bag ? "bag " : "alt ";
      // The check covers a container descriptor that was given no item; only the container word
      // and its trailing space are then written.
      if (type.item != nullptr) append_type_name(out, *type.item);
      return;
    // Prints the name and does not descend into the fields, so Version stays "Version" although it
    // contains a ResourceEvent.
    case XmpKind::Structure: out += type.name; return;
    case XmpKind::AnyStruct: out += "struct"; return;
    case XmpKind::Choice:
      for (std::size_t i = 0; i < type.alternative_count; ++i) {
        // The separator goes before every alternative except the first, which avoids a trailing "
        // or ". With Text and Time the result is "Text or Time"; with no alternatives nothing is
        // written.
        if (i > 0) out += " or ";
        append_type_name(out, type.alternatives[i]);
      }
      return;
    // An empty descriptor adds nothing, so xmp_type_name returns an empty string for it.
    case XmpKind::None: return;
  }
}

}  // namespace

// Starts from an empty string and lets append_type_name fill it. The result is an owned copy,
// independent of the descriptor, for example "bag ResourceRef" for the Ingredients property.
std::string xmp_type_name(const XmpValueType& type) {
  std::string out;
  append_type_name(out, type);
  return out;
}

// Finds a property in two steps: an exact match on the namespace picks the schema, then an exact
// match on the local name picks the row. With the xmpMM namespace and "History" it skips three
// schemas, stops at the fourth and returns that schema together with "seq ResourceEvent". The
// schema pointer refers to a constant table and stays valid for the whole program.
PredefinedLookup lookup_predefined_property(std::string_view ns, std::string_view local) {
  for (const PredefinedSchema& schema : schemas) {
    // The whole string has to be equal. That matters because some namespaces begin with another
    // one: the aux namespace extends the exif one, and the xmp namespace is the start of the
    // xmpRights one. A prefix test would choose the wrong table.
    if (schema.ns != ns) continue;
    for (std::size_t i = 0; i < schema.property_count; ++i) {
      if (schema.properties[i].name == local) return {&schema, schema.properties[i].type};
    }
    // Once the namespace has matched, no later schema can match, so the search ends here. A known
    // namespace with an unknown name thus gives the same empty result as an unknown namespace, and
    // callers cannot tell the two apart from the return value.
    return {};
  }
  return {};
}

// Searches one structure's fields by namespace and name, typically with the fields and field_count
// of a Structure descriptor. Only this level is examined; nested structures need another call. The
// descriptor is returned by value, but its pointers still lead to the original item, field and
// alternative tables, so those must remain alive.
XmpValueType find_field_def(const XmpFieldDef* fields, std::size_t count, std::string_view ns,
                            std::string_view local) {
  // With a count of zero the loop never touches fields, so a descriptor without a field list can
  // be passed. For larger counts fields must point to at least that many rows. The first match
  // wins if a pair occurs twice.
  for (std::size_t i = 0; i < count; ++i) {
    if (fields[i].ns == ns && fields[i].name == local) return fields[i].type;
  }
  // A missing field is reported as a default-constructed descriptor and not as an error, so the
  // caller has to check for it before using the type.
  return {};
}

// Exposes the tables themselves with their lengths, without copying, because their unnamed
// namespace hides them from other translation units. The order of the members is schemas, schema
// count, structures, structure count. The pointers refer to constants and never expire.
PredefinedTables predefined_tables_for_testing() {
  return {schemas, std::size(schemas), structures, std::size(structures)};
}

}  // namespace varnosta::preflight::xmp
