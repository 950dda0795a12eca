#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Splitting field scripts into tokens and comments, well enough that names
// inside strings, comments, regular expressions and template literals are
// never taken for code. Nothing here runs a script.
namespace varnosta::forms {

enum class ScriptTokenKind : std::uint8_t { Identifier, Punct, StringLiteral, Other };

struct ScriptToken {
  std::size_t start = 0;  // byte offsets into the script, end exclusive
  std::size_t end = 0;
  ScriptTokenKind kind = ScriptTokenKind::Other;
  char punct = 0;      // the character of a Punct token
  std::string value;   // the decoded value of a StringLiteral
  friend bool operator==(const ScriptToken&, const ScriptToken&) = default;
};

// The text of a comment without its delimiters.
struct CommentSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const CommentSpan&, const CommentSpan&) = default;
};

struct ScriptLexResult {
  std::vector<ScriptToken> tokens;
  std::vector<CommentSpan> comments;
};

// Never fails: where the text can't be lexed further the result holds what
// was found up to there.
ScriptLexResult tokenize_script(std::string_view text);

// The decoded value of the string literal whose opening quote is at `quote`,
// and the position after its closing quote; none when it does not end
// properly.
std::optional<std::pair<std::string, std::size_t>> read_script_string(std::string_view text,
                                                                      std::size_t quote);

// `text` as an ASCII double-quoted string literal.
std::string quote_script_string(std::string_view text);

// The token's text.
inline std::string_view token_text(std::string_view script, const ScriptToken& token) {
  return script.substr(token.start, token.end - token.start);
}

}  // namespace varnosta::forms
