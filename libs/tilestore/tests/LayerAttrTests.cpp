// A layer's display state: edited in the attribute dialog, kept with the
// catalogue across a restart, and applied when the engine draws the layer.

#include "tilestore/DlgLayerAttr.h"
#include "tilestore/MapLayer.h"

#include "gdiplus/Gdiplus.h"
#include "layerhub/LayerMgr.h"
#include "testing/Testing.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// Neither layer lists any effects, so whatever is not set later must load as the defaults. A
// starts shown and B hidden.
const char* kCatalogue = "{\"companies\": [\"c\"], \"layers\": ["
                         "{\"id\": 1, \"index\": 1, \"name\": \"A\", \"company\": 0, \"kind\": 0, \"coord\": 1, \"shown\": 1,"
                         " \"url\": \"http://127.0.0.1:9/{z}/{x}/{y}.png\"},"
                         "{\"id\": 2, \"index\": 2, \"name\": \"B\", \"company\": 0, \"kind\": 0, \"coord\": 1, \"shown\": 0,"
                         " \"url\": \"http://127.0.0.1:9/{z}/{x}/{y}.png\"}]}";

// Gives a value to each field that ExpectSame compares, with two different key colours so that a
// swap would show. 2.25 is exact in binary, so writing it as text loses nothing. A new field in
// the state needs a line in both helpers to be covered.
CLayerState Edited()
{
    CLayerState s;
    s.m_nValue1 = 1;
    s.m_nValue2 = 1;
    s.m_bColorKey = 1;
    s.m_colorKeyLow = Gdiplus::Color(0xFF102030);
    s.m_colorKeyHigh = Gdiplus::Color(0xFF405060);
    s.m_bGamma = 1;
    s.m_fGamma = 2.25f;
    s.m_bGrey = 1;
    s.m_bOpacity = 1;
    s.m_nOpacity = 99;
    s.m_bInverse = 1;
    s.m_bRaised = 1;
    return s;
}

// Uses EXPECT rather than ASSERT, so one run reports every field that differs. Colours are
// compared through their packed number.
void ExpectSame(const CLayerState& a, const CLayerState& b)
{
    EXPECT_EQ(a.m_nValue1, b.m_nValue1);
    EXPECT_EQ(a.m_nValue2, b.m_nValue2);
    EXPECT_EQ(a.m_bColorKey, b.m_bColorKey);
    EXPECT_EQ(a.m_colorKeyLow.GetValue(), b.m_colorKeyLow.GetValue());
    EXPECT_EQ(a.m_colorKeyHigh.GetValue(), b.m_colorKeyHigh.GetValue());
    EXPECT_EQ(a.m_bGamma, b.m_bGamma);
    EXPECT_FLOAT_EQ(a.m_fGamma, b.m_fGamma);
    EXPECT_EQ(a.m_bGrey, b.m_bGrey);
    EXPECT_EQ(a.m_bOpacity, b.m_bOpacity);
    EXPECT_EQ(a.m_nOpacity, b.m_nOpacity);
    EXPECT_EQ(a.m_bInverse, b.m_bInverse);
    EXPECT_EQ(a.m_bRaised, b.m_bRaised);
}

} // namespace

TEST(LayerAttr, StateKeptWithTheCatalogueAcrossARestart)
{
    const auto folder = testing_support::MakeTempFolder("layerattr");
    const std::string path = (folder / "layers.json").string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(path) << kCatalogue;
    {
        CLayerMgr mgr;
        ASSERT_EQ(mgr.LoadLayers(path.c_str()), 2);
        CLayerState state = Edited();
        state.m_nValue1 = 0; // the shown flag goes with the record
        // The argument is the position in the list, not the id: 0 is the layer with id 1. With two
        // layers, 2 is one past the end and is refused below.
        ASSERT_TRUE(mgr.SetLayerState(0, state));
        ASSERT_TRUE(mgr.SaveLayers());
        EXPECT_FALSE(mgr.SetLayerState(2, state));
    }
    // A new manager stands for the restart: the first is already destroyed, so the state can only
    // come from the saved file.
    CLayerMgr again;
    ASSERT_EQ(again.LoadLayers(path.c_str()), 2);
    CLayerState expected = Edited();
    expected.m_nValue1 = 0;
    ExpectSame(again.GetLayerState(0), expected);
    // A was switched off by the edit, overriding the 1 in the catalogue, and B was hidden from the
    // start, so no layer is left enabled.
    EXPECT_TRUE(again.GetEnableLayers().empty());
    ExpectSame(again.GetLayerState(1), CLayerState());
}

TEST(LayerAttr, DialogEditsTheRecordOnOkOnly)
{
    CLayerState state;
    {
        CDlgLayerAttr dialog(state);
        // Controls are found by the object name made from their id. findChild gives null if the
        // name or the widget type does not match, so changing a control's type in the dialog means
        // changing it here too.
        dialog.findChild<QCheckBox*>(ControlName(CDlgLayerAttr::IDC_GREY))->setChecked(true);
        dialog.findChild<QCheckBox*>(ControlName(CDlgLayerAttr::IDC_OPACITY))->setChecked(true);
        dialog.findChild<QSpinBox*>(ControlName(CDlgLayerAttr::IDC_OPACITY_VALUE))->setValue(77);
        // Eight hex digits, alpha first: FF, then red 01, green 02 and blue 03.
        dialog.findChild<QLineEdit*>(ControlName(CDlgLayerAttr::IDC_KEY_LOW))->setText("FF010203");
        // All three letters are hex digits, so a plain hex parse would accept them as 0xBAD; the
        // dialog has to ask for more than valid digits.
        dialog.findChild<QLineEdit*>(ControlName(CDlgLayerAttr::IDC_KEY_HIGH))->setText("bad");
        dialog.findChild<QCheckBox*>(ControlName(CDlgLayerAttr::IDC_SHOWN))->setChecked(true);
        dialog.OnCommand(IDOK);
        const CLayerState& got = dialog.GetState();
        EXPECT_EQ(got.m_bGrey, 1);
        EXPECT_EQ(got.m_bOpacity, 1);
        EXPECT_EQ(got.m_nOpacity, 77);
        EXPECT_EQ(got.m_colorKeyLow.GetValue(), 0xFF010203u);
        EXPECT_EQ(got.m_colorKeyHigh.GetValue(), state.m_colorKeyHigh.GetValue()) << "a bad colour keeps the old one";
        EXPECT_EQ(got.m_nValue1, 1);
        // A control nobody touched must leave its field as it was.
        EXPECT_EQ(got.m_bInverse, 0);
    }
    // Starts from the same state as the first dialog. Ending with grey at 0 therefore needs two
    // things: Cancel drops the tick, and the earlier OK changed only that dialog's own record, not
    // the caller's.
    CDlgLayerAttr cancelled(state);
    cancelled.findChild<QCheckBox*>(ControlName(CDlgLayerAttr::IDC_GREY))->setChecked(true);
    cancelled.OnCommand(IDCANCEL);
    EXPECT_EQ(cancelled.GetState().m_bGrey, 0);
}

TEST(LayerAttr, LayerDrawnWithItsGreyAndOpacity)
{
    // The layer image holds two tiles of plain colours.
    CMapLayer layer(nullptr, nullptr);
    layer.m_pImage = new Gdiplus::Bitmap(512, 256, Gdiplus::PixelFormat32bppARGB);
    // Pixels() gives a reference, so setPixel below writes straight into the layer's bitmap.
    QImage& pixels = layer.m_pImage->Pixels();
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x)
            pixels.setPixel(x, y, x < 256 ? qRgb(200, 60, 20) : qRgb(10, 120, 240));
    layer.m_state.m_bGrey = 1;
    layer.m_state.m_bOpacity = 1;
    layer.m_state.m_nOpacity = 100;
    // Each run gets a fresh opaque yellow ground, so both pictures start out identical.
    auto background = [] {
        auto bitmap = std::make_unique<Gdiplus::Bitmap>(512, 256, Gdiplus::PixelFormat32bppARGB);
        bitmap->Pixels().fill(qRgb(255, 255, 0));
        return bitmap;
    };
    auto drawn = background();
    {
        Gdiplus::Graphics g(drawn.get());
        layer.DrawLayer(&g, 512, 256);
    }
    // The same effects applied by paintkit to the tiles themselves.
    auto expected = background();
    {
        Gdiplus::Graphics g(expected.get());
        Gdiplus::ImageAttributes attributes;
        CImageEffect effects;
        effects.m_bGrey = 1;
        effects.m_bOpacity = 1;
        effects.m_nOpacity = 100;
        effects.GetImageAttributes(attributes);
        // Source and target are both 512 x 256, so nothing is scaled and the pixels can be
        // compared exactly.
        g.DrawImage(layer.m_pImage, Gdiplus::Rect(0, 0, 512, 256), 0, 0, 512, 256, Gdiplus::UnitPixel, &attributes);
    }
    // One point in the left tile, one in the right, and the very last pixel, which would catch a
    // picture drawn one row or column short.
    for (QPoint p : {QPoint(10, 10), QPoint(300, 100), QPoint(511, 255)})
        EXPECT_EQ(drawn->Pixels().pixel(p), expected->Pixels().pixel(p)) << p.x() << ", " << p.y();
    // Grey over yellow at partial opacity: not the tile's colour, not the ground.
    const QRgb mixed = drawn->Pixels().pixel(10, 10);
    // The comparison above would also pass if neither picture had been drawn on; these checks rule
    // that out, and the last one shows that the two tiles stay distinct after greying.
    EXPECT_NE(mixed, qRgb(200, 60, 20));
    EXPECT_NE(mixed, qRgb(255, 255, 0));
    EXPECT_NE(drawn->Pixels().pixel(10, 10), drawn->Pixels().pixel(300, 10));
}
