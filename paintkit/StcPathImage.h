#pragma once
// The image-file picker: the image of a file stretched over a faint
// checkerboard; a click offers a file dialog at the last chosen file
// (application profile "Recent"/"PthImage") and a confirmed choice is loaded,
// remembered and posted to the parent as WM_USER + 4 with the control id.

#include "win/String.h"
#include "win/Types.h"

#include <QWidget>

#include <memory>

namespace Gdiplus {
class Image;
}

class CStcPathImage : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* PROFILE_SECTION = "Recent";
    static constexpr const char* PROFILE_ENTRY = "PthImage";
    static constexpr const char* DEFAULT_EXTENSION = "jpg";
    static constexpr const char* FILE_FILTER =
        "图像文件 (*.bmp,*.gif,*.ico,*.jpg,*.png,*.tif)|*.bmp;*.gif;*.ico;*.jpg;*.png;*.tif||";

    explicit CStcPathImage(QWidget* parent = nullptr, UINT id = 0);
    ~CStcPathImage() override;

    // Takes the path and loads its image (none when it does not load).
    void Load(const char* path);
    Gdiplus::Image* GetImage() const { return m_pImage.get(); }
    UINT GetDlgCtrlID() const { return m_nID; }
    void SetDlgCtrlID(UINT id);

    void OnClicked();
    // The file dialog's filter in Qt's form, made from FILE_FILTER.
    static QString QtFileFilter();

    CString m_strPath;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UINT m_nID;
    std::unique_ptr<Gdiplus::Image> m_pImage;
};

// Paints an image picker's face: white, the checkerboard in white and black at
// alpha 30, the image stretched over the whole area.
void PaintPickerImage(QWidget* control, Gdiplus::Image* image);

// The application's own profile (section/entry strings), as the program's
// registry key keeps them.
CString GetAppProfileString(const char* section, const char* entry, const char* defaultValue = "");
void WriteAppProfileString(const char* section, const char* entry, const char* value);
