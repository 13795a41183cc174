// The test programs' precompiled header: the program's, and gtest.
#pragma once

#include "KelvarPch.h"

#include <gtest/gtest.h>
