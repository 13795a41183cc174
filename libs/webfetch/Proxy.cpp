/*
 * Keeps the proxy entries, the position of the current one and an in-use flag, and hands out the
 * current entry by value. A new list, from the file, the dialog or a caller, replaces the old one
 * through SetProxies. The lock guards the list and the position, and is let go before the list
 * file is read or written and before the dialog opens.
 */
#include "webfetch/Proxy.h"

#include "basekit/AtomicFile.h"
#include "opt/Option.h"

#include <QFile>
#include <QInputDialog>
#include <QTextStream>

#include <string>

CProxy theProxy;

CProxy::CProxy() = default;
CProxy::~CProxy() = default;

CString CProxy::ListPath() const
{
    // Without options there is no path; the callers then skip the file and work on the list in
    // memory.
    if (!theOption)
        return CString();
    return theOption->m_strExePath + "proxy.txt";
}

BOOL CProxy::Load(const char* path)
{
    QFile file(QString::fromUtf8(path));
    // A file that cannot be opened returns before SetProxies, so the list in memory survives.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return FALSE;
    std::vector<CString> list;
    while (!file.atEnd()) {
        CString line(file.readLine().constData());
        line.Trim();
        if (!line.IsEmpty() && line[0] != '#')
            list.push_back(line);
    }
    SetProxies(list);
    return TRUE;
}

BOOL CProxy::Save(const char* path) const
{
    std::string text;
    {
        // The text is gathered under the lock and written after it, so a slow disk does not hold
        // up GetCurrentProxy.
        CSingleLock lock(&m_cs, TRUE);
        for (const CString& p : m_list) {
            text += p.GetString();
            text += '\n';
        }
    }
    return FileBufferWriteAtomic(path, text.data(), text.size());
}

void CProxy::SetProxies(const std::vector<CString>& list)
{
    CSingleLock lock(&m_cs, TRUE);
    m_list = list;
    // The old position could lie beyond the end of a shorter list.
    m_nCurrent = 0;
}

int CProxy::OptionSet(QWidget* parent)
{
    const CString path = ListPath();
    // Reads the file again first, so changes made to it by hand appear in the dialog and are not
    // overwritten unseen.
    if (!path.IsEmpty())
        Load(path);
    QString text;
    {
        CSingleLock lock(&m_cs, TRUE);
        for (const CString& p : m_list)
            text += QString::fromUtf8(p.GetString()) + "\n";
    }
    bool ok = false;
    const QString edited = QInputDialog::getMultiLineText(parent, QString::fromUtf8("代理服务器"),
                                                          QString::fromUtf8("每行一个代理(主机:端口):"), text, &ok);
    if (!ok)
        return 0;
    std::vector<CString> list;
    for (QString line : edited.split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            list.push_back(CString(line.toUtf8().constData()));
    }
    SetProxies(list);
    if (!path.IsEmpty())
        Save(path);
    return 1;
}

int CProxy::SwitchUsed()
{
    CSingleLock lock(&m_cs, TRUE);
    m_bUsed = !m_bUsed;
    if (m_bUsed && m_list.empty()) {
        // Load locks m_cs itself through SetProxies. If it finds no entries the flag stays on, and
        // GetCurrentProxy returns an empty entry.
        lock.Unlock();
        const CString path = ListPath();
        if (!path.IsEmpty())
            Load(path);
    }
    return m_bUsed;
}

int CProxy::ChangeProxy()
{
    CSingleLock lock(&m_cs, TRUE);
    if (m_list.empty())
        return 0;
    // Wraps round: with three entries the position goes 0, 1, 2, 0. The empty test above also
    // keeps the divisor from being zero.
    m_nCurrent = (m_nCurrent + 1) % int(m_list.size());
    return 1;
}

int CProxy::GetProxyCount() const
{
    CSingleLock lock(&m_cs, TRUE);
    return int(m_list.size());
}

CString CProxy::GetCurrentProxy() const
{
    CSingleLock lock(&m_cs, TRUE);
    if (!m_bUsed || m_list.empty())
        return CString();
    return m_list[size_t(m_nCurrent) % m_list.size()];
}
