#pragma once
// The image viewer (dialog 226 "图像浏览"): a resizable dialog that shows one
// image file stretched over its whole client area.

#include "win/Types.h"

#include <QDialog>

#include <memory>

namespace Gdiplus {
class Image;
}

class CDlgImageDisp : public QDialog {
    Q_OBJECT
public:
    static constexpr UINT IDD = 226;

    // Loads the image from the path (none when it does not load).
    explicit CDlgImageDisp(const char* path, QWidget* parent = nullptr);
    ~CDlgImageDisp() override;

    Gdiplus::Image* GetImage() const { return m_pImage.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<Gdiplus::Image> m_pImage;
};

// Shows the image file in the viewer, modally.
void ImageDisp(const char* path);
