// Shapefiles: the main, index and attribute files of one input (two 32-bit
// lengths, then the three files' bytes in turn) read by both readers; the
// field dialog is answered with 不选 as it shows.

#include "FuzzSupport.h"

#include "planview/DI_Base.h"
#include "transfile/ShpFile.h"
#include "transfile/ShpFileWAP.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    uint32_t lengths[2] = {0, 0};
    if (size >= 8)
        std::memcpy(lengths, data, 8);
    const size_t body = size >= 8 ? size - 8 : 0;
    const uint8_t* bytes = data + (size >= 8 ? 8 : size);
    const size_t mainSize = body ? lengths[0] % (body + 1) : 0;
    const size_t indexSize = body - mainSize ? lengths[1] % (body - mainSize + 1) : 0;
    fuzz::WriteFile("in.shp", bytes, mainSize);
    fuzz::WriteFile("in.shx", bytes + mainSize, indexSize);
    const std::string dbf = fuzz::WriteFile("in.dbf", bytes + mainSize + indexSize, body - mainSize - indexSize);
    const std::string prefix = dbf.substr(0, dbf.size() - 3);

    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            if (auto* none = dialog->findChild<QPushButton*>("3"))
                none->click();
    });
    answer.start(0);
    {
        CShpFile file;
        file.Open((prefix + "shp").c_str());
        for (CDI_Base* item : file.items)
            delete item;
    }
    for (int level : {0, 2}) {
        CShpFileWAP file;
        file.Open(prefix.c_str(), level);
    }
    return 0;
}
