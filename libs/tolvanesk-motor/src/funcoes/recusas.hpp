#pragma once

#include <string>

namespace tolvanesk::motor {

// A refusal's message with the engine's sentences about a page tree (none,
// damaged, cut off, a numbering that failed) put in Portuguese, the rest as
// it was: the dispatcher answers every refusal through it. The sentences are
// avisos.cpp's, which tells the notes of a rebuilt tree with them.
std::string page_tree_recusa(std::string message);

}  // namespace tolvanesk::motor
