/*
 * Runs a file dialog whose import types and option button depend on the selected filter and the
 * active view. TypeRule works out the choices without touching a widget, and ApplyRules puts them
 * into the controls, once at construction and again at each filter change. OnOption opens the
 * settings for the same filter, and OK stores the chosen type in QSettings for the next dialog.
 */
#include "transfile/FileDialogKmzImport.h"

#include "transfile/DlgImportDxf.h"
#include "transfile/DlgKmz.h"

#include "geodex/Coordinate.h"

#include "basekit/FileFilter.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>

namespace {

QStringList Texts(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

} // namespace

CFileDialogKmzImport::CFileDialogKmzImport(int open, const char* defaultExt, const char* fileName, unsigned long flags,
                                           const char* filter, QWidget* parent)
    : CFileDialogEx(268u, open, defaultExt, fileName, flags, filter, parent)
{
    m_nHelpId = 10108;
    m_strRememberedExt = defaultExt ? defaultExt : "";
    QSettings settings;
    m_nImportType = settings.value("option/kmzim_type", 0).toInt();

    m_combo = new QComboBox(this);
    m_combo->setObjectName("1216");
    m_option = new QPushButton(QString::fromUtf8("选项..."), this);
    m_option->setObjectName("1332");
    AddRow(new QLabel(QString::fromUtf8("打开方式"), this), m_combo);
    AddRow(nullptr, m_option);
    connect(this, &QFileDialog::filterSelected, this, [this] { ApplyRules(); });
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) {
        // Only an existing file with a suffix updates the remembered extension; moving onto a
        // folder keeps the last one. Selecting "track.gpx" remembers "gpx".
        const QFileInfo info(path);
        if (info.isFile() && !info.suffix().isEmpty())
            m_strRememberedExt = info.suffix().toUtf8().constData();
    });
    connect(m_option, &QPushButton::clicked, this, [this] { OnOption(); });
    ApplyRules();
}

// The patterns must match GetCurrentExt exactly, which strips only the leading "*.", hence
// "kml;*.kmz". A stored type of 2 stays 2 for "txt" with its three entries but becomes 0 for
// "gpx", which has two.
CFileDialogKmzImport::TYPE_RULE CFileDialogKmzImport::TypeRule(const CString& pattern, int viewType, int storedType)
{
    TYPE_RULE rule;
    if (pattern == "txt") {
        rule.entries = Texts({"地标", "速度", "方向+长度"});
    } else if (pattern == "kml;*.kmz") {
        if (viewType == VIEW_PD || viewType == VIEW_3DTILE) {
            rule.entries = Texts({"自动", "分解"});
            rule.optionEnabled = true;
        } else if (viewType == VIEW_GEAPP || viewType == VIEW_GEPLUGIN) {
            rule.entries = Texts({"整体"});
        }
    } else if (pattern == "gpx" || pattern == "kps" || pattern == "plt;*.wpt") {
        rule.entries = Texts({"地标", "时间轨迹"});
    } else if (pattern == "dxf;*.dwg") {
        rule.entries = Texts({"自动"});
        rule.optionEnabled = true;
        storedType = 0;
    } else if (pattern == "shp") {
        rule.optionEnabled = true;
    } else if (pattern == "kcd") {
        rule.entries = Texts({"分解", "点", "线"});
    }
    rule.comboEnabled = !rule.entries.isEmpty() && pattern != "shp";
    if (pattern == "kml;*.kmz")
        rule.comboEnabled = true;
    rule.type = storedType >= 0 && storedType < rule.entries.size() ? storedType : 0;
    return rule;
}

// "a/track" with "kml" remembered gives "a/track.kml"; with nothing remembered the path is
// returned unchanged.
CString CFileDialogKmzImport::ChosenPath(const CString& path, const CString& rememberedExt)
{
    CString stem, ext;
    SplitFileExt(path, stem, ext);
    if (!ext.IsEmpty() || rememberedExt.IsEmpty())
        return path;
    return path + "." + rememberedExt;
}

void CFileDialogKmzImport::ApplyRules()
{
    const int view = theActiveView ? int(theActiveView->GetViewType()) : -1;
    const TYPE_RULE rule = TypeRule(GetCurrentExt(), view, m_nImportType);
    m_combo->clear();
    m_combo->addItems(rule.entries);
    m_combo->setEnabled(rule.comboEnabled);
    m_option->setEnabled(rule.optionEnabled);
    // The adjusted type replaces the stored one, so a type reset to 0 by one filter stays 0 after
    // switching back. A choice made in the combo reaches m_nImportType only on OK.
    m_nImportType = rule.type;
    if (!rule.entries.isEmpty())
        m_combo->setCurrentIndex(rule.type);
}

// The tests repeat the patterns for which TypeRule enables the button, so a new kind with options
// needs an entry in both places.
void CFileDialogKmzImport::OnOption()
{
    if (GetCurrentExt() == "kml;*.kmz") {
        CDlgKmzImportOption option(this);
        option.exec();
    } else if (GetCurrentExt() == "shp") {
        CCoordinate::ProjectSelect();
    } else if (GetCurrentExt() == "dxf;*.dwg") {
        CDlgImportDxf option(this);
        option.exec();
    }
}

bool CFileDialogKmzImport::OnFileNameOK()
{
    // An empty combo has index -1; the check keeps that out of the profile and leaves the type
    // ApplyRules set.
    if (m_combo->count() > 0)
        m_nImportType = m_combo->currentIndex();
    QSettings settings;
    settings.setValue("option/kmzim_type", m_nImportType);
    return CFileDialogEx::OnFileNameOK();
}
