#pragma once

// How every reader of a page tree in this system takes one object that a
// Kids array names: the renderer's walk and the page list of the page
// operations read the same pages from the same tree.
//
// A dictionary (or a stream's dictionary) that has Kids and whose Type is
// not /Page is an inner node, with or without a Type: qpdf, MuPDF and
// poppler all descend into a Kids-holding node without /Type. Every other
// dictionary is a page: one typed /Page whatever it also holds (MuPDF and
// poppler draw it as a page), and one without Kids whatever its Type (qpdf
// and poppler show a /Type /Pages node without Kids as a page). The root
// named by the catalog is an inner node also when it is typed /Pages and
// has no Kids (a tree without pages).
//
// What is no dictionary (a null, a number, a reference to a missing object
// or to one of another kind) holds no page: it is passed over and the
// entries after it are read on; readers that give it a place give it a
// blank one.
namespace varnosta::pdf {

constexpr bool is_page_tree_inner_node(bool has_kids, bool typed_page) {
  return has_kids && !typed_page;
}

}  // namespace varnosta::pdf
