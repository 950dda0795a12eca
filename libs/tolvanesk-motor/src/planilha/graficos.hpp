#pragma once

#include "edit/export_page_object.hpp"

#include <vector>

// Charts drawn on a page as vector art, told by what they draw: a plot
// area of evenly spaced gridlines with no text between them, or a frame
// with a numbered axis along one of its sides. The short texts around such
// a plot (its title, its axis numbers and titles, its categories, its
// legend, the labels over its bars) are the chart's labels, not text of the
// page: the table export keeps them out of its tables and of its text
// sheet.
namespace tolvanesk::motor::planilha {

// One flag per text item of the page, in its order: true for a chart label.
std::vector<bool> chart_label_items(const varnosta::edit::ExportPageObject& page);

}  // namespace tolvanesk::motor::planilha
