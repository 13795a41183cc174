#pragma once
// The snapshot mosaic's tests: a temporary folder, the options, a fake
// plug-in on a bridge, and the messages a run shows.

#include "app/views/GPMosaicExport.h"

#include "FakeGEPlugin.h"

#include "basekit/ShellOpen.h"
#include "opt/Option.h"
#include "testing/Testing.h"
#include "win/MessageBox.h"

#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace ts = testing_support;

// A temporary folder, the options, a fake plug-in on a bridge, and the
// messages the run shows.
class Rig {
public:
    explicit Rig(const char* name) : m_prev(theOption)
    {
        root = ts::MakeTempFolder(name);
        fs::create_directories(root / "temp");
        fs::create_directories(root / "out");
        option.m_strTempPath = ((root / "temp").string() + "/").c_str();
        option.m_bLog = 0;
        theOption = &option;
        fake = std::make_shared<FakeGEPlugin>();
        fake->com = &bridge;
        bridge.AttachPlugin(fake);
        m_prevBox = SetMessageBoxAnswerer([this](const MessageBoxRequest& r) {
            messages.push_back(r.text.GetString());
            return IDOK;
        });
        m_prevShell = SetShellOpener([](const QUrl&) { return true; });
    }
    ~Rig()
    {
        SetShellOpener(m_prevShell);
        SetMessageBoxAnswerer(m_prevBox);
        theOption = m_prev;
    }
    GP_MOSAIC_PARAMS Params(const char* file, double seLng, double seLat)
    {
        GP_MOSAIC_PARAMS p;
        p.strPath = (root / "out" / file).string().c_str();
        p.nw = {0, 0};
        p.se = {seLng, seLat};
        p.fAltitude = 1000;
        // The snapshot area is 40 x 30 pixels.
        p.renderSize = CSize(40 + 88, 30 + 163);
        return p;
    }
    std::string Temp(const char* name) const { return (root / "temp" / name).string(); }

    fs::path root;
    COption option;
    CGEPluginCom bridge;
    std::shared_ptr<FakeGEPlugin> fake;
    std::vector<std::string> messages;

private:
    COption* m_prev;
    MessageBoxAnswerer m_prevBox;
    SHELL_OPENER m_prevShell;
};

// The cells' colours where the joined picture should have them.
inline void ExpectCells(const QImage& image, int columns, int rows)
{
    ASSERT_EQ(image.width(), 40 * columns);
    ASSERT_EQ(image.height(), 30 * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            EXPECT_EQ(image.pixel(c * 40 + 20, r * 30 + 15) | 0xff000000u,
                      FakeGEPlugin::CellColour(c * 1.0, -r * 0.75, 1.0, 0.75) | 0xff000000u)
                << c << "," << r;
            EXPECT_EQ(image.pixel(c * 40, r * 30) | 0xff000000u, qRgb(255, 255, 255)) << c << "," << r;
        }
}

