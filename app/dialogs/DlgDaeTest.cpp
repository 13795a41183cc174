/*
 * Loads one model file and shows it as a DAE record tree and as two node trees with previews, one
 * set for Direct3D and one for OpenGL. LoadModel parses the file through m_pTreeDae, takes a node
 * tree for each renderer from it and gives these to the widgets, while the dialog keeps ownership.
 * ShowRenderer only switches which set is visible, so changing the renderer loads nothing.
 * Selecting an item in a tree, or clicking its empty area, updates the shared text box.
 */
#include "app/dialogs/DlgDaeTest.h"

#include "3d/OglNode.h"
#include "3d/OglStcModel.h"
#include "3d/OglTreNode.h"
#include "3d/TreCtrlDAE.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "scenecore/3DNode.h"
#include "scenecore/StcModel.h"
#include "scenecore/TreNode.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The setting that names the model test file.
constexpr const char* kModelTestFile = "ModelTestFile";

} // namespace

CDlgDaeTest::CDlgDaeTest(QWidget* parent)
    : QDialog(parent), m_pTreeDae(new CTreCtrlDAE(this)), m_pTreeD3D(new DirectX::CTreNode(this)),
      m_pStcD3D(new DirectX::CStcModel(this)), m_pTreeOgl(new COglTreNode(this)), m_pStcOgl(new COglStcModel(this)),
      m_pInfo(new QPlainTextEdit(this)), m_pRenderer(new QComboBox(this))
{
    setWindowTitle(QStringLiteral("模型测试"));
    m_pTreeDae->setObjectName("1454");
    m_pTreeD3D->setObjectName("1455");
    m_pStcD3D->setObjectName("1462");
    m_pTreeOgl->setObjectName("1456");
    m_pStcOgl->setObjectName("1463");
    m_pInfo->setObjectName("1461");
    m_pRenderer->setObjectName("1216");
    m_pInfo->setReadOnly(true);
    m_pRenderer->addItems({QStringLiteral("Direct3D"), QStringLiteral("OpenGL")});
    auto* reload = new QPushButton(QStringLiteral("重新加载"), this);
    reload->setObjectName("1024");
    for (QWidget* preview : {static_cast<QWidget*>(m_pStcD3D), static_cast<QWidget*>(m_pStcOgl)})
        preview->setMinimumSize(320, 240);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_pTreeDae, 0, 0, 2, 1);
    // The trees of both renderers share this cell, and the previews share the next one;
    // ShowRenderer keeps one of each visible.
    grid->addWidget(m_pTreeD3D, 0, 1);
    grid->addWidget(m_pTreeOgl, 0, 1);
    grid->addWidget(m_pStcD3D, 0, 2);
    grid->addWidget(m_pStcOgl, 0, 2);
    grid->addWidget(m_pInfo, 1, 1, 1, 2);
    auto* row = new QHBoxLayout;
    row->addWidget(m_pRenderer);
    row->addStretch();
    row->addWidget(reload);
    grid->addLayout(row, 2, 0, 1, 3);
    grid->setColumnStretch(2, 1);

    for (QTreeWidget* tree : {static_cast<QTreeWidget*>(m_pTreeDae), static_cast<QTreeWidget*>(m_pTreeD3D),
                              static_cast<QTreeWidget*>(m_pTreeOgl)}) {
        connect(tree, &QTreeWidget::currentItemChanged, this, [this, tree] { OnSelChanged(tree); });
        // Mouse presses in an item view arrive at its viewport, so the filter is installed there
        // and not on the tree.
        tree->viewport()->installEventFilter(this);
    }
    connect(reload, &QPushButton::clicked, this, [this] { LoadModel(); });
    connect(m_pRenderer, &QComboBox::currentIndexChanged, this, [this](int index) { ShowRenderer(index); });

    // Loading comes last, when the widgets it fills and the connections are in place.
    LoadModel();
    ShowRenderer(m_pRenderer->currentIndex());
}

// The node members are destroyed after this body but before QWidget deletes the child widgets.
// Without the resets, the previews and trees would outlive the nodes they point at.
CDlgDaeTest::~CDlgDaeTest()
{
    // The previews and trees point at the nodes: they let go first.
    m_pStcD3D->SetModel(nullptr);
    m_pStcOgl->SetModel(nullptr);
    m_pTreeD3D->SetNode(nullptr);
    m_pTreeOgl->SetNode(nullptr);
}

CString CDlgDaeTest::ModelTestFile()
{
    // Without theOption the path is relative, "models/test.dae". With it, m_strExePath must end
    // with a separator, as none is added.
    const CString shipped = (theOption ? theOption->m_strExePath : CString()) + "models/test.dae";
    return theRegFile ? theRegFile->GetString(kModelTestFile, shipped) : shipped;
}

void CDlgDaeTest::LoadModel(const CString& path)
{
    // An empty path stands for the configured test file.
    const CString file = path.IsEmpty() ? ModelTestFile() : path;
    SetInfo(CString());
    std::unique_ptr<DirectX::C3DNode> nodeD3D;
    std::unique_ptr<COglNode> nodeOgl;
    if (m_pTreeDae->Load(file)) {
        // The pointer type picks the GetNode overload, so each renderer gets its own node tree.
        // The unique_ptr takes ownership of the raw pointer right away.
        DirectX::C3DNode* d3d = nullptr;
        m_pTreeDae->GetNode(d3d);
        nodeD3D.reset(d3d);
        COglNode* ogl = nullptr;
        m_pTreeDae->GetNode(ogl);
        nodeOgl.reset(ogl);
    } else {
        // On failure both node pointers stay null, so the code below empties the previews and
        // trees and frees the previous model.
        CString text;
        text.Format("无法读取模型文件 %s", file.GetString());
        if (!m_pTreeDae->GetError().IsEmpty())
            text.AppendFormat("\r\n%s", m_pTreeDae->GetError().GetString());
        SetInfo(text);
    }
    // The new trees are shown before the old ones go.
    m_pStcD3D->SetModel(nodeD3D.get());
    m_pTreeD3D->SetNode(nodeD3D.get());
    m_pStcOgl->SetModel(nodeOgl.get());
    m_pTreeOgl->SetNode(nodeOgl.get());
    // The move assignment frees the old nodes, so it has to follow the SetModel and SetNode calls.
    // Moving a unique_ptr leaves the node's address as it is, so the pointers just handed out
    // remain valid.
    m_pNodeD3D = std::move(nodeD3D);
    m_pNodeOgl = std::move(nodeOgl);
}

void CDlgDaeTest::ShowRenderer(int renderer)
{
    // The values follow the order of the combo box, 0 for Direct3D and 1 for OpenGL. Others are
    // ignored, such as the -1 that a combo box reports when it has no current item.
    if (renderer != 0 && renderer != 1)
        return;
    m_pStcD3D->setVisible(renderer == 0);
    m_pTreeD3D->setVisible(renderer == 0);
    m_pStcOgl->setVisible(renderer == 1);
    m_pTreeOgl->setVisible(renderer == 1);
}

void CDlgDaeTest::SetInfo(const CString& text)
{
    CString shown = text;
    // Texts may join their lines with "\r\n", as LoadModel does for its error; the box is given
    // plain "\n".
    shown.Replace("\r\n", "\n");
    m_pInfo->setPlainText(QString::fromUtf8(shown.GetString()));
}

void CDlgDaeTest::OnSelChanged(QTreeWidget* tree)
{
    const QTreeWidgetItem* item = tree->currentItem();
    // The tree decides which lookup fits the item. When the lookup yields null the text stays
    // empty, and the box is cleared.
    CString text;
    if (tree == m_pTreeDae) {
        if (const CFileDAE::FD_ELEMENT* record = CTreCtrlDAE::Record(item))
            record->GetInfo(text);
    } else if (tree == m_pTreeD3D) {
        if (const DirectX::C3DNode* node = DirectX::CTreNode::Node(item))
            node->GetInfo(text);
    } else if (const COglNode* node = COglTreNode::Node(item)) {
        node->GetInfo(text);
    }
    SetInfo(text);
}

bool CDlgDaeTest::eventFilter(QObject* watched, QEvent* event)
{
    // A click on a tree's empty area selects nothing there: the text goes.
    if (event->type() == QEvent::MouseButtonPress)
        for (QTreeWidget* tree : {static_cast<QTreeWidget*>(m_pTreeDae), static_cast<QTreeWidget*>(m_pTreeD3D),
                                  static_cast<QTreeWidget*>(m_pTreeOgl)})
            if (watched == tree->viewport() &&
                !tree->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                tree->clearSelection();
                tree->setCurrentItem(nullptr);
                // Clearing the current item emits a change only if there was one. The box may be
                // showing text from another tree while this one has no current item, so it is
                // cleared here as well.
                SetInfo(CString());
            }
    // The press is passed on, so the tree still handles the click itself.
    return QDialog::eventFilter(watched, event);
}
