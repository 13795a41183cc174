/*
 * Creates the one 3D application object before the tests run and deletes it after them, and gives
 * the tests frames and a colour comparison. The fixture's device check relies on that creation
 * having come first.
 */
#include "SpherendTestSupport.h"

#include <QTest>

#include <cstdlib>

namespace {
class SceneEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        DirectX::the3dApp = new DirectX::CDXApp;
        DirectX::the3dApp->Create(nullptr);
    }
    void TearDown() override
    {
        delete DirectX::the3dApp;
        DirectX::the3dApp = nullptr;
    }
};
// This initializer registers the environment before main runs the tests. GoogleTest takes
// ownership of the object, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new SceneEnvironment);
} // namespace

QImage Frame(DirectX::CDXWnd& window)
{
    // Only a hidden window is shown and waited for; later calls grab at once, so a test can
    // compare frames of one window.
    if (!window.isVisible()) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    return window.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
}

::testing::AssertionResult Near(QColor got, QColor expected, int tolerance)
{
    // The tolerance applies to each channel separately and includes its limit; alpha is ignored.
    if (std::abs(got.red() - expected.red()) <= tolerance && std::abs(got.green() - expected.green()) <= tolerance &&
        std::abs(got.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.red() << ", " << got.green() << ", " << got.blue()
                                         << ") instead of (" << expected.red() << ", " << expected.green() << ", "
                                         << expected.blue() << ")";
}
