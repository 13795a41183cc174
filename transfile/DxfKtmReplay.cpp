/*
 * Reads the whole temporary file and parses it before the drawing is opened, so a damaged file
 * leaves the drawing untouched. The images are then added one by one, and the drawing is saved and
 * closed even if some were refused. The temporary file is removed only when every image was taken
 * and the drawing reports a saved path; the other ways out return 0 and leave it in place.
 */
#include "transfile/DxfKtmReplay.h"

#include "transfile/DXFOle.h"

#include "win/Archive.h"
#include "win/Exception.h"
#include "win/File.h"
#include "win/MessageBox.h"

#include <QFile>

namespace {

// The least bytes a record takes: a one-byte string length and three doubles.
constexpr size_t kMinRecord = 1 + 3 * sizeof(double);

} // namespace

bool ReadDxfKtm(const std::vector<BYTE>& bytes, std::vector<DXF_KTM_IMAGE>& out)
{
    out.clear();
    if (bytes.size() < 4)
        return false;
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    try {
        int32_t count = 0;
        ar >> count;
        // Checked before the loop so that a damaged count cannot drive it. A record takes at least
        // 25 bytes, so a file of 54 bytes can hold (54 - 4) / 25 = 2 records, and a count of 3 is
        // refused.
        if (count < 0 || size_t(count) > (bytes.size() - 4) / kMinRecord)
            return false;
        for (int32_t i = 0; i < count; ++i) {
            DXF_KTM_IMAGE image;
            image.path = ar.ReadArchiveString();
            ar >> image.place;
            out.push_back(image);
        }
    } catch (const CException&) {
        // Records read before the cut are dropped, so a caller never gets part of the list.
        out.clear();
        return false;
    }
    return true;
}

int ReplayDxfKtm(const char* path)
{
    const CString temp = path ? path : "";
    CString message;
    QFile file(QString::fromUtf8(temp.GetString()));
    if (!file.open(QIODevice::ReadOnly)) {
        message.Format("无法读取文件: %s", temp.GetString());
        AfxMessageBox(message);
        return 0;
    }
    const QByteArray data = file.readAll();
    file.close();
    std::vector<DXF_KTM_IMAGE> images;
    if (!ReadDxfKtm(std::vector<BYTE>(data.begin(), data.end()), images)) {
        message.Format("导出临时文件已损坏，未作处理: %s", temp.GetString());
        AfxMessageBox(message);
        return 0;
    }
    CDXFOle drawing;
    // Cuts the four characters of ".ktm": "a.dxf.ktm" opens "a.dxf".
    if (!drawing.Open(temp.Left(temp.GetLength() - 4), 1))
        return 0;
    CString failed;
    for (const DXF_KTM_IMAGE& image : images)
        if (!drawing.AddImage(image.path, image.place.x, image.place.y, 0, image.place.z))
            failed += "\n" + image.path;
    drawing.Save();
    drawing.Close();
    if (!failed.IsEmpty()) {
        message.Format("以下图像无法加入，导出临时文件已保留: %s%s", temp.GetString(), failed.GetString());
        AfxMessageBox(message);
        return 0;
    }
    if (drawing.SavedPath().IsEmpty())
        return 0;
    QFile::remove(QString::fromUtf8(temp.GetString()));
    return 1;
}
