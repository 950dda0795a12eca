// varnosta-cos: a developer tool over the object layer.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("varnosta-cos: no commands yet\n", stderr);
  return 2;
}
