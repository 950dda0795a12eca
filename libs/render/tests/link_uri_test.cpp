// Joining link addresses with a document's base URI: the cases that stay as
// written, and joins beside Node's `new URL(uri, base).href`.
#include "render/inspect/link_uri.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>

namespace {

using varnosta::render::resolve_link_uri;

struct Case {
  std::optional<std::string> base;
  std::string uri;
  std::optional<std::string> joined;
};

TEST(LinkUri, AddressesThatStayAsWritten) {
  const std::string long_base = "https://example.org/" + std::string(8192, 'a');
  const std::vector<Case> cases = {
      {std::nullopt, "page2.html", std::nullopt},
      {long_base, "page2.html", std::nullopt},                   // base past 8192 bytes
      {"https://example.org/", "", std::nullopt},
      {"https://example.org/", " \n ", std::nullopt},          // blank once trimmed
      {"https://example.org/", "mailto:someone@example.org", std::nullopt},
      {"https://example.org/", "HTTP://other.example/", std::nullopt},
      {"https://example.org/", "a+b-c.d:rest", std::nullopt},  // any scheme makes it absolute
      {"file:///docs/", "page2.html", std::nullopt},
      {"ftp://example.org/docs/", "page2.html", std::nullopt},
      {"https:///example.org/", "page2.html", std::nullopt},   // "/" right after "://"
      {"https:\\\\example.org/", "page2.html", std::nullopt},  // no "://"
      {"https://\\example.org/", "page2.html", std::nullopt},
      {"https://example.org/", "page\t2.html", std::nullopt},
      {"https://example.org/", "page\u00852.html", std::nullopt},   // a C1 control
      {"https://example.org/", "page\u00a02.html", std::nullopt},   // white space other than U+0020
      {"https://example.org/", "page\u20282.html", std::nullopt},
      {"https://exa\rmple.org/", "page2.html", std::nullopt},
      {"https://example.org/", "page\xff.html", std::nullopt},      // ill-formed UTF-8
      {"https://", "page2.html", std::nullopt},
      {"https://example.org/", "//exa%zzmple.org/", std::nullopt},  // the host does not parse
      {"https://example.org/", "//:443/", std::nullopt},
      {"https://example.org/", "//example.org:65536/", std::nullopt},
      // Joined; the texts are trimmed of Unicode white space first.
      {"https://example.org/docs/", "page2.html", "https://example.org/docs/page2.html"},
      {"\u3000https://example.org/docs/index.html ", " page2.html\n", "https://example.org/docs/page2.html"},
      {"HTTPS://Example.ORG:443/a/b", "../c?q#f", "https://example.org/c?q#f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_link_uri(c.base, c.uri), c.joined) << (c.base ? c.base->substr(0, 60) : "(none)") << " + "
                                                         << c.uri;
  }
}

// Joins each pair and compares with what Node's URL parser gives (null
// where it throws); the number of pairs joined.
std::size_t expect_joins_as_node(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::optional<std::string>> ours;
  nlohmann::json table = nlohmann::json::array();
  for (const auto& [base, uri] : pairs) {
    ours.push_back(resolve_link_uri(base, uri));
    table.push_back({base, uri});
  }
  base_testing::TempDir dir("link-uri");
  const auto path = dir / "pairs.json";
  std::ofstream(path) << table.dump();
  const auto node = base_testing::run_command(
      "node -e 'const t = JSON.parse(require(\"fs\").readFileSync(process.argv[1], \"utf8\"));"
      "console.log(JSON.stringify(t.map(([b, u]) => { try { return new URL(u, b).href; } catch { return null; } })))'"
      " " + base_testing::shell_quote(path.string()),
      120, base_testing::ErrorOutput::inherited);
  EXPECT_EQ(node.status, 0);
  if (node.status != 0) return 0;
  const auto theirs = nlohmann::json::parse(node.output);
  EXPECT_EQ(theirs.size(), pairs.size());
  std::size_t joined = 0;
  for (std::size_t i = 0; i < pairs.size() && i < theirs.size(); ++i) {
    const std::optional<std::string> expected =
        theirs[i].is_string() ? std::optional(theirs[i].get<std::string>()) : std::nullopt;
    EXPECT_EQ(ours[i], expected) << pairs[i].first << " + " << pairs[i].second;
    if (ours[i]) ++joined;
  }
  return joined;
}

// Joins that pass the checks above, each beside what Node's URL parser
// gives (null where it throws).
TEST(LinkUri, JoinsAsNodeDoes) {
  TOLVANESK_REQUIRE_PROGRAM("node");
  const std::vector<std::pair<std::string, std::string>> pairs = {
      // Relative paths.
      {"https://example.org/docs/index.html", "page2.html"},
      {"https://example.org/docs/index.html", "/top.html"},
      {"https://example.org/docs/index.html?x=1#frag", "?y=2"},
      {"https://example.org/docs/index.html?x=1#frag", "#other"},
      {"https://example.org/docs/index.html?x=1#frag", "sub/"},
      {"https://example.org", "page2.html"},
      {"http://example.org/a/b/c", "//other.example/path"},
      {"http://example.org/a/b/c", "///other.example/path"},
      {"https://user:secret@example.org/a/", "b"},
      {"https://example.org/a/", "//user:p%40ss@other.example/"},
      {"https://example.org/a/", "//us er:pa:ss@other.example/"},
      {"https://example.org/a/", "//a@b@other.example/"},
      {"https://example.org/a/", "//@other.example/"},
      // Dot segments, also percent-encoded.
      {"https://example.org/a/b/c/d", "../../x"},
      {"https://example.org/a/b/c/d", "../../../../../x"},
      {"https://example.org/a/b/c/d", "./x/./y/."},
      {"https://example.org/a/b/c/d", "x/.."},
      {"https://example.org/a/b/c/d", "%2e%2E/%2e/x"},
      {"https://example.org/a/b/c/d", ".%2e/.../x"},
      {"https://example.org/a/b/", "."},
      {"https://example.org/a/b/", ".."},
      // Spaces and other bytes that are percent-encoded.
      {"https://example.org/docs/", "my file.html"},
      {"https://example.org/docs/", "a b?c d#e f"},
      {"https://example.org/docs/", "q?a='b'&c=\"d\"<e>`f`{g}^h|i"},
      {"https://example.org/docs/", "p\"<>`{}^|%zz%41#\"<>`{}"},
      {"https://example.org/docs/", "caf\u00e9/\u00fcber?\u00e9#\u00e9"},
      {"https://example.org/docs/", "\U0001F600.html"},
      // Backslashes count as slashes.
      {"https://example.org/a/b", "..\\c\\d"},
      {"https://example.org/a/b", "\\\\other.example\\x"},
      {"https://example.org/a/b", "\\x"},
      {"http:\\\\x/a://b", "c"},
      // Hosts: IDN, case, percent-encoding, numbers.
      {"https://example.org/", "//b\u00fccher.example/"},
      {"https://example.org/", "//B\u00dcCHER.example/"},
      {"https://example.org/", "//xn--bcher-kva.example/"},
      {"https://example.org/", "//xn--/"},
      {"https://example.org/", "//\u0441\u0430\u0439\u0442.\u0440\u0444/"},
      {"https://example.org/", "//\u4f8b\u3048.\u30c6\u30b9\u30c8/"},
      {"https://example.org/", "//\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25\u3002com/"},
      {"https://example.org/", "//fa\u00df.example/"},
      {"https://example.org/", "//a\u200db.example/"},
      {"https://example.org/", "//\u05d0\u05d1.example/"},
      {"https://example.org/", "//soft\u00adhyphen.example/"},
      {"https://example.org/", "//EXAMPLE.com./"},
      {"https://example.org/", "//a..b/"},
      {"https://example.org/", "//-a-.example/"},
      {"https://example.org/", "//ab--cd.example/"},
      {"https://example.org/", "//a_b.example/"},
      {"https://example.org/", "//%41%42.example/"},
      {"https://example.org/", "//a%2Fb/"},
      {"https://example.org/", "//a%00b/"},
      {"https://example.org/", "//a<b/"},
      {"https://example.org/", "//a^b/"},
      {"https://example.org/", "//%C3%BC.example/"},
      {"https://example.org/", "//%ff.example/"},
      {"https://example.org/", "//" + std::string(300, 'a') + ".example/"},
      {"https://example.org/", "//192.168.0.1/"},
      {"https://example.org/", "//0x7f.1/"},
      {"https://example.org/", "//0300.0250.0.1/"},
      {"https://example.org/", "//3232235521/"},
      {"https://example.org/", "//1.2.3.4.5/"},
      {"https://example.org/", "//1.2.3.09/"},
      {"https://example.org/", "//1.2.3.256/"},
      {"https://example.org/", "//1.2.65536/"},
      {"https://example.org/", "//4294967296/"},
      {"https://example.org/", "//1.2.3.4./"},
      {"https://example.org/", "//0x/"},
      {"https://example.org/", "//foo.0x10/"},
      {"https://example.org/", "//foo.09/"},
      {"https://example.org/", "//[::1]/"},
      {"https://example.org/", "//[1:0:0:2::3:0]/"},
      {"https://example.org/", "//[0:0:0:0:0:0:0:0]/"},
      {"https://example.org/", "//[1:2:3:4:5:6:7:8]/"},
      {"https://example.org/", "//[::ffff:192.168.0.1]/"},
      {"https://example.org/", "//[1:2:3:4:5:6:1.2.3.4]/"},
      {"https://example.org/", "//[1::2::3]/"},
      {"https://example.org/", "//[1:2:3:4:5:6:7:8:9]/"},
      {"https://example.org/", "//[::1.2.3]/"},
      {"https://example.org/", "//[::01.2.3.4]/"},
      {"https://example.org/", "//[12345::]/"},
      {"https://example.org/", "//[::1/"},
      {"https://example.org/", "//[::1]x/"},
      {"https://example.org/", "//[ABCD::EF]:8080/"},
      // Default and other ports.
      {"https://example.org:443/a", "b"},
      {"http://example.org:80/a", "b"},
      {"http://example.org:8080/a", "b"},
      {"https://example.org/", "//other.example:443/x"},
      {"https://example.org/", "//other.example:0080/x"},
      {"http://example.org/", "//other.example:080/x"},
      {"https://example.org/", "//other.example:/x"},
      {"https://example.org/", "//other.example:65535/x"},
      {"https://example.org/", "//other.example:12a/x"},
      {"https://example.org:8443/", "?q"},
      // Bases that parse otherwise, or not at all.
      {"http://example.org?x", "y"},
      {"http://example.org#x", "y"},
      {"https://exa mple.org/", "x"},
      {"https://example.org:99999/", "x"},
      {"https://a@/", "x"},
  };
  const std::size_t joined = expect_joins_as_node(pairs);
  EXPECT_GE(joined, 60u) << "too few of the pairs were joined to compare";
}

// Addresses put together from pieces that each state of the parser reacts
// to, in a fixed pseudo-random order, against a few bases.
TEST(LinkUri, GeneratedJoinsAsNodeDoes) {
  TOLVANESK_REQUIRE_PROGRAM("node");
  static const std::vector<std::string> pieces = {
      "/", "\\", "//", "..", ".", "%2e", "%2E.", "?", "#", "@", ":", "a", "B", "\u00e9", " ", "%41", "%",
      "[", "]", "::1", "0x7f", "1.2", "255", "09", "xn--", "xn--bcher-kva", "\u00fc", "\"", "<", "`", "{",
      "^", "|", "'", "80", "443", "8080", "\u3002", "\uff21", "-", "_", "%2F", "%00", "\u200d", "\U0001F600"};
  static const std::vector<std::string> bases = {"https://example.org/a/b/c?q=1#f", "http://u:p@Example.COM:8080/",
                                                 "https://[::1]/x/", "http://192.168.0.1/a;b/"};
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&state](std::size_t n) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<std::size_t>(state % n);
  };
  // Only addresses that are relative and not blank are joined; the
  // others stay as written (above) where Node would join them.
  const auto relative = [](const std::string& uri) {
    if (uri.find_first_not_of(' ') == std::string::npos) return false;
    const std::size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(uri[0]))) return true;
    return uri.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") < colon;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  while (pairs.size() < 3000) {
    std::string uri;
    for (std::size_t k = 0, n = 1 + next(8); k < n; ++k) uri += pieces[next(pieces.size())];
    const std::string& base = bases[next(bases.size())];
    if (relative(uri)) pairs.emplace_back(base, uri);
  }
  EXPECT_GE(expect_joins_as_node(pairs), 1500u) << "too few of the pairs were joined to compare";
}

}  // namespace
