#pragma once

#include "xfa_commands.hpp"

#include "pdf/document.hpp"

// The objects that the form's scripts see, and the scripts.
namespace varnosta::xfa_tool {

// One JSON document: "objects", the tree of the template's root (a subform
// per instance, with kind, label, path, value, presence, access, min, max,
// instanceIndex, numeric, repeatable, formatPicture and children);
// "pageAreas", the objects of each page area under its own path; "scripts",
// every script to run in collection order (path, activity, script,
// formCalc, message); "truncated". The truncation sentence and the
// loader's warnings go to standard error.
Listing objects_listing(const pdf::CosDocument& document);

}  // namespace varnosta::xfa_tool
