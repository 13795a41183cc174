/*
 * Extends Qt's file dialog with rows of its own, filters given as "text|pattern" pairs, a help
 * button and an auto-open flag remembered per template number. Both constructors go through Init,
 * which sets the dialog up and loads the flag. OnInitDialog runs once, just before the first
 * showing, and accept asks OnFileNameOK, which stores the flag, before Qt finishes. m_filters
 * links each Qt filter text to its original pattern for PatternOf and GetCurrentExt.
 */
#include "transfile/FileDialogEx.h"

#include "basekit/AppHelp.h"
#include "opt/RegFile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>

#include <cstdlib>
#include <string>

namespace {

// Templates with the "open the file afterwards" box (the mosaic export's
// 215 has none: its flag is only remembered).
bool HasAutoOpen(unsigned id)
{
    return id == 216 || id == 286 || id == 267;
}

} // namespace

CFileDialogEx::CFileDialogEx(unsigned templateId, int open, const char* defaultExt, const char* fileName, unsigned long,
                             const char* filter, QWidget* parent)
    : QFileDialog(parent)
{
    Init(templateId, open, defaultExt, fileName, filter);
}

CFileDialogEx::CFileDialogEx(const char* templateName, int open, const char* defaultExt, const char* fileName,
                             unsigned long, const char* filter, QWidget* parent)
    : QFileDialog(parent)
{
    // A name that does not start with a number gives template 0, which gets neither the box nor a
    // help button.
    Init(templateName ? unsigned(std::strtoul(templateName, nullptr, 10)) : 0, open, defaultExt, fileName, filter);
}

CFileDialogEx::~CFileDialogEx() = default;

void CFileDialogEx::Init(unsigned templateId, int open, const char* defaultExt, const char* fileName, const char* filter)
{
    m_nTemplate = templateId;
    m_bOpen = open;
    // A native dialog would have no Qt layout for AddRow to put its rows into.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (defaultExt && *defaultExt)
        setDefaultSuffix(QString::fromUtf8(defaultExt));

    // "text|pattern|text|pattern||" into Qt's "text (*.a *.b)".
    QStringList names;
    const std::string text = filter ? filter : "";
    size_t start = 0;
    while (start < text.size()) {
        const size_t bar = text.find('|', start);
        // An empty label, as the closing "||" produces, or a label without a pattern ends the
        // list.
        if (bar == std::string::npos || bar == start)
            break;
        size_t next = text.find('|', bar + 1);
        if (next == std::string::npos)
            next = text.size();
        std::string label = text.substr(start, bar - start);
        const std::string pattern = text.substr(bar + 1, next - bar - 1);
        // Drops a pattern already shown in the label, since one is appended below: "DXF
        // (*.dxf)|*.dxf" gives "DXF (*.dxf)" and not the pattern twice.
        if (const size_t paren = label.rfind(" ("); paren != std::string::npos && label.back() == ')')
            label.erase(paren);
        QString patterns = QString::fromUtf8(pattern.c_str());
        patterns.replace(';', ' ');
        const QString qt = QString::fromUtf8(label.c_str()) + " (" + patterns + ")";
        names << qt;
        m_filters.emplace_back(qt, CString(pattern));
        start = next + 1;
    }
    if (!names.isEmpty())
        setNameFilters(names);

    CString name = fileName ? fileName : "";
    if (!name.IsEmpty()) {
        const std::string full = name.str();
        const size_t slash = full.find_last_of('/');
        const size_t dot = full.rfind('.');
        const std::string folder = slash == std::string::npos ? std::string() : full.substr(0, slash);
        std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
        // A dot counts only behind the last slash: "/data/map.dxf" splits into "/data" and "map",
        // while "/a.b/map" keeps "map" whole.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            base = full.substr(slash == std::string::npos ? 0 : slash + 1, dot - (slash == std::string::npos ? 0 : slash + 1));
        if (!folder.empty())
            setDirectory(QString::fromUtf8(folder.c_str()));
        m_strInitialName = base.c_str();
        selectFile(QString::fromUtf8(base.c_str()));
    }

    CString key;
    key.Format("FDO%d", int(templateId));
    // Loaded even for templates without the box, so that their flag is written back unchanged on
    // confirmation.
    m_bAutoOpen = theRegFile ? theRegFile->GetBool(key, 0) : 0;
    if (HasAutoOpen(templateId)) {
        m_checkAutoOpen = new QCheckBox(QString::fromUtf8("自动打开"), this);
        m_checkAutoOpen->setObjectName("1224");
        m_checkAutoOpen->setChecked(m_bAutoOpen != 0);
        AddRow(nullptr, m_checkAutoOpen);
    }
    if (templateId != 0) {
        m_help = new QPushButton(QString::fromUtf8("帮助"), this);
        m_help->setObjectName(QString::number(ID_HELP_BUTTON));
        m_help->setFlat(true);
        QPalette red = m_help->palette();
        red.setColor(QPalette::ButtonText, QColor(255, 0, 0));
        m_help->setPalette(red);
        connect(m_help, &QPushButton::clicked, this, [this] { ShowHelp(); });
        AddRow(nullptr, m_help);
    }
}

void CFileDialogEx::showEvent(QShowEvent* event)
{
    // A dialog can be shown again after being hidden; the flag keeps its setup to the first time.
    // The help button is decided after OnInitDialog, so a topic set there still counts.
    if (!m_initDone) {
        m_initDone = true;
        OnInitDialog();
        // Offered only when the program has help and the dialog a topic.
        if (m_help)
            m_help->setVisible(m_nHelpId != 0 && HasAppHelp());
    }
    QFileDialog::showEvent(event);
}

bool CFileDialogEx::ShowHelp() const
{
    return AppWinHelp(m_nHelpId, HELP_CONTEXT_COMMAND);
}

void CFileDialogEx::keyPressEvent(QKeyEvent* event)
{
    // Plain F1 only; with a modifier the key goes on to Qt. Accepting the event stops it from
    // travelling to the parent widget.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier) {
        // Without a topic the request is ignored.
        ShowHelp();
        event->accept();
        return;
    }
    QFileDialog::keyPressEvent(event);
}

// Appends below the rows already in the grid, the label in column 0 when there is one and the
// field in column 1. If the layout is not a grid nothing is placed.
void CFileDialogEx::AddRow(QWidget* label, QWidget* field)
{
    auto* grid = qobject_cast<QGridLayout*>(layout());
    if (!grid)
        return;
    const int row = grid->rowCount();
    if (label)
        grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
}

// Compares the full Qt text; of equal texts the first one wins, and an unknown one gives an empty
// string.
CString CFileDialogEx::PatternOf(const QString& qtFilter) const
{
    for (const auto& [qt, pattern] : m_filters)
        if (qt == qtFilter)
            return pattern;
    return CString();
}

// "*.dxf" gives "dxf" and "*.*" gives "*"; a pattern that starts otherwise comes back as it is.
CString CFileDialogEx::GetCurrentExt() const
{
    CString pattern = PatternOf(selectedNameFilter());
    if (pattern.Left(2) == "*.")
        pattern = pattern.Mid(2);
    return pattern;
}

CString CFileDialogEx::GetPathName() const
{
    const QStringList files = selectedFiles();
    return files.isEmpty() ? CString() : CString(files.first().toUtf8().constData());
}

// Without the box the flag keeps the value Init loaded. Overrides should end with this version, as
// it does the storing.
bool CFileDialogEx::OnFileNameOK()
{
    if (m_checkAutoOpen)
        m_bAutoOpen = m_checkAutoOpen->isChecked() ? 1 : 0;
    if (theRegFile) {
        CString key;
        key.Format("FDO%d", int(m_nTemplate));
        theRegFile->SetBool(key, m_bAutoOpen);
    }
    return true;
}

// A false from OnFileNameOK keeps the dialog open. Qt's own accept can still keep it open too, for
// instance when overwriting is declined, so OnFileNameOK may run more than once and must bear
// repetition.
void CFileDialogEx::accept()
{
    if (OnFileNameOK())
        QFileDialog::accept();
}
