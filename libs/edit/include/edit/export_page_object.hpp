#pragma once

// One page as the office and table exports read it.
namespace varnosta::edit {

// The page's displayed size in points. Its text runs, images and ruled
// lines come with the extraction of page objects, which this build lacks:
// until then a record carries the size alone.
struct ExportPageObject {
  double width = 0;
  double height = 0;
};

}  // namespace varnosta::edit
