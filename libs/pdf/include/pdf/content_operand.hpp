#pragma once

#include "pdf/parser.hpp"

namespace varnosta::pdf {

// One operand of a content stream at the lexer's position. Content streams
// hold no indirect references, so "1 0 R" reads as two numbers, leaving the
// R to be read as an operator; otherwise as parse_object at top level.
PdfResult<CosObject> parse_content_operand(CosLexer& lexer);

}  // namespace varnosta::pdf
