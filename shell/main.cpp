// The desktop program: everything happens in the shell's run.
#include "tolvanesk-shell/aplicacao.hpp"

int main(int argc, char** argv) { return tolvanesk::shell::run(argc, argv); }
