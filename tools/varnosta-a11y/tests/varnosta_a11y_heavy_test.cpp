// Automatic tagging over the whole corpus and at scale.
#include <gtest/gtest.h>
