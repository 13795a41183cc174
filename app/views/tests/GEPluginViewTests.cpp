#include "app/views/GEPluginView.h"
#include <gtest/gtest.h>
TEST(GEPluginView, Placeholder) { SUCCEED(); }
