#pragma once

#include <QWidget>

namespace Gdiplus {
class Image;
}

// The picture display: draws the caller's image (which the caller keeps)
// stretched over a faint checkerboard.
class CStcPictue : public QWidget {
    Q_OBJECT
public:
    explicit CStcPictue(QWidget* parent = nullptr);

    void SetImage(Gdiplus::Image* image);
    Gdiplus::Image* GetImage() const { return m_pImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Gdiplus::Image* m_pImage = nullptr;
};
