#pragma once

#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <functional>
#include <set>
#include <vector>

// Optional content as the document's default view shows it: the groups
// that view turns off, and whether a membership (a group, or a membership
// dictionary with its policy or visibility expression) hides what it marks.
// Every walk is bounded by a depth and a step count.
namespace varnosta::content {

// Whether a group is off, by its object id.
using GroupIsOff = std::function<bool(const pdf::CosObjectId&)>;

// The groups that the default view turns off: those its OFF list names, or
// all those its ON list leaves out when its base state is OFF, then those
// that a View usage application turns off by their view state.
std::vector<pdf::CosObjectId> hidden_optional_content_groups(const pdf::CosDocument& document);

// The object ids of a group list: a reference to one group, to an array of
// them, or a direct array.
std::vector<pdf::CosObjectId> optional_content_group_list(const pdf::CosDocument& document,
                                                          const pdf::CosObject* value);

// Whether the membership hides what it marks. A group hides when it is off.
// A membership dictionary hides when its visibility expression comes out
// hidden, or cannot be evaluated while one of its groups is off or the
// expression names something that may be; without an expression, by its
// policy over its groups (AnyOn when absent; an unknown policy hides when
// any group is off). Anything else hides nothing.
bool optional_content_hides(const pdf::CosDocument& document, const GroupIsOff& off,
                            const pdf::CosObject& membership);

// The groups that are off among those a visibility expression names, added
// to `out`; false when the expression is malformed or too deep to tell.
bool hidden_groups_named(const pdf::CosDocument& document, const GroupIsOff& off, const pdf::CosObject& expression,
                         std::set<pdf::CosObjectId>& out);

// The membership dictionary's Type is OCMD.
bool is_membership_dictionary(const pdf::CosDocument& document, const pdf::CosDictionary& dict);

}  // namespace varnosta::content
