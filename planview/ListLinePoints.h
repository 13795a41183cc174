#pragma once
// CListLinePoints: the vertices of one polyline (index, longitude, latitude,
// altitude) with locating, deleting, copying and pasting a vertex and the
// removal of repeated vertices.

#include "basekit/ListCtrlEx.h"
#include "numerix/Vec.h"

#include <memory>

class CDILines;
class QMenu;

class CListLinePoints : public CListCtrlEx {
    Q_OBJECT
public:
    static constexpr UINT ID_EDIT_CLEAR = 57632;
    static constexpr UINT ID_LOCATE = 57601;
    static constexpr UINT ID_DELETE_SAME = 57633;
    static constexpr UINT ID_EDIT_COPY = 57634;
    static constexpr UINT ID_EDIT_PASTE = 57637;
    static constexpr const char* PROFILE_SECTION = "recent";
    static constexpr const char* PROFILE_ENTRY = "view_selected_pt";

    explicit CListLinePoints(QWidget* parent = nullptr);
    ~CListLinePoints() override;

    void SetPoints(CDILines* line);
    void OnViewSelectPoint();
    void OnCommand(UINT id);
    // The row's context menu as it would pop up (row -1: on no row); the
    // caller owns it.
    QMenu* BuildContextMenu(int row);

    void OnEditClear();
    void OnLocate();
    void OnDeleteSamePoints();
    void OnEditCopy();
    void OnEditPaste();

    CString OnGetItemText(LPARAM data, int column) override;

    int m_bViewSelected;
    CDILines* m_pLine = nullptr;
    std::unique_ptr<CVec2Temp<double>> m_pCopied;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    int FirstSelected() const;
    void Renumber();
    void AfterVertexChange();
    void OnItemchanged();
    bool m_bAltitudeColumn = true;
};
