// Precompiled for the test programs of the test build (cmake/kestrune.cmake):
// the libraries' headers and GoogleTest, which every test file reads.
#pragma once

#include "library.hpp"

#include <gtest/gtest.h>
