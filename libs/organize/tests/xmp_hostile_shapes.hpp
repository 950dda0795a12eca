#pragma once

// Packets where each removal of pdfaid:part joins text into what a removal
// before it could not see: a head, a unit repeated and a tail, with the
// text that removing every occurrence leaves.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace organize_test {

inline std::string repeated(std::string_view unit, std::size_t times) {
  std::string text;
  text.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += unit;
  return text;
}

struct HostileShape {
  std::string name;
  std::string head;
  std::string unit;
  std::string tail;
  std::function<std::string(std::size_t times)> after;

  std::string packet(std::size_t times) const { return head + repeated(unit, times) + tail; }
};

// `run`: the length of the white space runs that some shapes hold.
inline std::vector<HostileShape> hostile_shapes(std::size_t run) {
  const std::string spaces(run, ' ');
  return {
      {"start tags that a removed attribute leaves open", "", "<pdfaid:part pdfaid:part=\"1\">", "",
       [](std::size_t n) { return repeated("<pdfaid:part>", n); }},
      {"empty elements that a removed attribute closes", "", "<pdfaid:part/ pdfaid:part=\"1\">", "",
       [](std::size_t) { return std::string(); }},
      {"end tags that a removed attribute closes", "",
       "<pdfaid:part>x</pdfaid:part pdfaid:part=\"1\">", "",
       [](std::size_t) { return std::string(); }},
      {"start tags joined across a removed attribute", "", "<pdfaid:pa pdfaid:part=\"1\"rt/>", "",
       [](std::size_t) { return std::string(); }},
      {"elements after a start tag that a removal ends", "<pdfaid:part pdfaid:part=\"1\"x>",
       "<pdfaid:part/>", " t", [](std::size_t) { return std::string("<pdfaid:partx> t"); }},
      {"a name with long white space and \"=\" before the removals",
       "<a pdfaid:part" + spaces + "=", " pdfaid:part=\"1\"", ">",
       [spaces](std::size_t) { return "<a pdfaid:part" + spaces + "=>"; }},
      {"names with white space after each removal", "",
       "<a pdfaid:part pdfaid:part=\"1\"" + std::string(90, ' ') + "x>", "",
       [](std::size_t n) { return repeated("<a pdfaid:part" + std::string(90, ' ') + "x>", n); }},
      {"a name with long white space before a split character", "<a pdfaid:part" + spaces + "\xe2",
       " pdfaid:part=\"1\"", "\x80\xa8>",
       [spaces](std::size_t) { return "<a pdfaid:part" + spaces + "\xe2\x80\xa8>"; }},
  };
}

}  // namespace organize_test
