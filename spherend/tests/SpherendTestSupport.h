#pragma once
// The 3D application object for the spherend tests, and frame helpers.

#include "scenecore/DXApp.h"
#include "scenecore/DXWnd.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

// Shows the window at its size and gives the frame it draws.
QImage Frame(DirectX::CDXWnd& window);
::testing::AssertionResult Near(QColor got, QColor expected, int tolerance = 3);

class SpherendTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context"; }
};
