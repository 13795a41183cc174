/*
 * Shows a modal dialog to start and stop the local map service, set its address and port, and copy
 * its URLs. The service lives in the global theWmts, not in the dialog, so it keeps running after
 * the dialog closes. Each start or stop goes through OnStartStop and ends in Refresh, which
 * redraws the whole state from the service.
 */
#include "tileserve/WmtsMgr.h"

#include "tileserve/SrvHttp.h"

#include "opt/RegFile.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

CDlgWmtsMgr::CDlgWmtsMgr(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("地图服务"));
    resize(720, 420);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_address = new QLineEdit(this);
    m_address->setObjectName("address");
    m_port = new QSpinBox(this);
    m_port->setObjectName("port");
    // Leaves out port 0, which Start would accept as a free choice by the system.
    m_port->setRange(1, 65535);
    m_capabilities = new QLineEdit(this);
    m_capabilities->setObjectName("capabilities");
    m_capabilities->setReadOnly(true);
    m_status = new QLabel(this);
    m_status->setObjectName("status");
    form->addRow(QString::fromUtf8("地址:"), m_address);
    form->addRow(QString::fromUtf8("端口:"), m_port);
    form->addRow(QString::fromUtf8("WMTS:"), m_capabilities);
    form->addRow(QString::fromUtf8("状态:"), m_status);
    layout->addLayout(form);
    m_layers = new QTreeWidget(this);
    m_layers->setObjectName("layers");
    m_layers->setRootIsDecorated(false);
    m_layers->setHeaderLabels({QString::fromUtf8("图层"), QString::fromUtf8("编号"), QString::fromUtf8("瓦片地址")});
    m_layers->header()->setStretchLastSection(true);
    layout->addWidget(m_layers, 1);
    auto* buttons = new QHBoxLayout;
    m_startStop = new QPushButton(this);
    m_startStop->setObjectName("startStop");
    auto* copy = new QPushButton(QString::fromUtf8("复制地址"), this);
    copy->setObjectName("copy");
    auto* close = new QPushButton(QString::fromUtf8("关闭"), this);
    buttons->addWidget(m_startStop);
    buttons->addWidget(copy);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_startStop, &QPushButton::clicked, this, [this] { OnStartStop(); });
    connect(copy, &QPushButton::clicked, this, [this] { OnCopy(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // An existing service shows its own values, even those of a failed start; the profile is read
    // only while there is none.
    if (theWmts) {
        m_address->setText(QString::fromUtf8(theWmts->GetAddress().GetString()));
        m_port->setValue(theWmts->GetPort());
    } else {
        // The temporary string from the profile lives until the full expression ends, so its
        // pointer is still valid while fromUtf8 copies the text.
        m_address->setText(QString::fromUtf8(
            theRegFile ? theRegFile->GetString(CSrvHttp::KEY_ADDRESS, CSrvHttp::DEFAULT_ADDRESS).GetString()
                       : CSrvHttp::DEFAULT_ADDRESS));
        m_port->setValue(int(theRegFile ? theRegFile->GetLong(CSrvHttp::KEY_PORT, CSrvHttp::DEFAULT_PORT)
                                        : CSrvHttp::DEFAULT_PORT));
    }
    Refresh();
}

// Address and port can be edited only while stopped, since a change takes effect only through a
// new Start. The list is rebuilt from nothing, so the current row is lost.
void CDlgWmtsMgr::Refresh()
{
    const bool running = theWmts && theWmts->IsRunning();
    m_startStop->setText(QString::fromUtf8(running ? "停止" : "启动"));
    m_address->setEnabled(!running);
    m_port->setEnabled(!running);
    if (running)
        m_status->setText(QString::fromUtf8("正在运行"));
    else if (theWmts && !theWmts->GetError().IsEmpty())
        m_status->setText(QString::fromUtf8(theWmts->GetError().GetString()));
    else
        m_status->setText(QString::fromUtf8("已停止"));
    // Left blank while stopped, as are the tile addresses below; OnCopy relies on that to find
    // nothing to copy.
    m_capabilities->setText(running ? QString::fromUtf8(theWmts->GetCapabilitiesUrl().GetString()) : QString());
    m_layers->clear();
    for (const MAPSERVER_PTR& server : CSrvHttp::GetPublishedLayers()) {
        auto* item = new QTreeWidgetItem(m_layers);
        item->setText(0, QString::fromUtf8(server->GetFullName().GetString()));
        item->setText(1, QString::number(server->id));
        if (running)
            item->setText(2, QString::fromUtf8(theWmts->GetTileTemplate(*server).GetString()));
    }
}

void CDlgWmtsMgr::OnStartStop()
{
    if (theWmts && theWmts->IsRunning()) {
        theWmts->Stop();
    } else {
        // The object is kept after a stop or a failed start, so Refresh can still show its error
        // text.
        if (!theWmts)
            theWmts = new CSrvHttp;
        const QByteArray address = m_address->text().trimmed().toUtf8();
        // The profile is written only after a successful start, so a refused address does not
        // replace the stored one.
        if (theWmts->Start(address.constData(), m_port->value()) && theRegFile) {
            theRegFile->SetString(CSrvHttp::KEY_ADDRESS, address.constData());
            theRegFile->SetLong(CSrvHttp::KEY_PORT, m_port->value());
        }
    }
    Refresh();
}

// The tile address of the current row wins over the capabilities URL. With both empty the
// clipboard keeps its content.
void CDlgWmtsMgr::OnCopy()
{
    QString text = m_capabilities->text();
    if (QTreeWidgetItem* item = m_layers->currentItem(); item && !item->text(2).isEmpty())
        text = item->text(2);
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// Blocks in the dialog's own event loop until it is closed, while the service goes on answering
// from that loop.
int WmtsMgr(QWidget* parent)
{
    CDlgWmtsMgr dialog(parent);
    return dialog.exec();
}
