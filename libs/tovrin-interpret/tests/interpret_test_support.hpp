#pragma once

// Helpers of the interpreter tests: small documents of numbered objects,
// and the objects read back from them.

#include "syntax_test_support.hpp"
#include "tovrin-syntax/typed_access.hpp"
#include "tovrin-syntax/xref.hpp"

#include <map>
#include <string>

namespace tovrin::interpret::testing {

// A stream object's text: the dictionary entries given, the Length of the
// data added.
inline std::string stream_body(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A document holding the objects given (by number, from 5 on) beside a
// one-page tree in objects 1 to 3.
class ObjectFile {
 public:
  explicit ObjectFile(const std::map<int, std::string>& objects) {
    syntax::testing::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add(3, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    for (const auto& [number, body] : objects) b.add(number, body);
    doc_ = syntax::testing::open_text(b.finish_table());
  }

  // Object `number` as it is read (a null object when it cannot be).
  syntax::SyntaxObject object(int number) const {
    if (!doc_.xref) return {};
    return syntax::syntax_resolve_typed<syntax::SyntaxObject>(*doc_.xref, {number, 0},
                                                              syntax::SyntaxContext(doc_.xref))
        .value_or(syntax::SyntaxObject{});
  }
  const syntax::SyntaxDocument& document() const { return doc_; }

 private:
  syntax::SyntaxDocument doc_;
};

}  // namespace tovrin::interpret::testing
