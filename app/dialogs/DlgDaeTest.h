#pragma once
// CDlgDaeTest: the model test dialog: reads the model test file into the
// COLLADA tree, builds the Direct3D and the OpenGL node trees from it, and
// shows either renderer's node tree and preview; the selected entry of any
// tree describes itself below.

#include "win/String.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QPlainTextEdit;
class QTreeWidget;
class CTreCtrlDAE;
class COglTreNode;
class COglStcModel;
class COglNode;
namespace DirectX {
class C3DNode;
class CTreNode;
class CStcModel;
} // namespace DirectX

class CDlgDaeTest : public QDialog {
public:
    explicit CDlgDaeTest(QWidget* parent = nullptr);
    ~CDlgDaeTest() override;

    // The model test file: a setting, by default the model shipped with the
    // program.
    static CString ModelTestFile();
    // Reads the file (the setting's when empty). A file that cannot be read
    // leaves the node trees and previews empty and says so below.
    void LoadModel(const CString& path = CString());
    // 0 Direct3D, 1 OpenGL; other values change nothing.
    void ShowRenderer(int renderer);

    CTreCtrlDAE* m_pTreeDae;
    DirectX::CTreNode* m_pTreeD3D;
    DirectX::CStcModel* m_pStcD3D;
    COglTreNode* m_pTreeOgl;
    COglStcModel* m_pStcOgl;
    QPlainTextEdit* m_pInfo;
    QComboBox* m_pRenderer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetInfo(const CString& text);
    void OnSelChanged(QTreeWidget* tree);

    std::unique_ptr<DirectX::C3DNode> m_pNodeD3D;
    std::unique_ptr<COglNode> m_pNodeOgl;
};
