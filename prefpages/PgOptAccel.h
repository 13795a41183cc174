#pragma once
// "快捷键": the sixteen shortcuts, changed one at a time or all reset; the
// file is written when the sheet is confirmed.

#include "AccelFile.h"
#include "PropPageEx.h"

class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

class CPgOptAccel : public CPropPageEx, public CAccelFile {
    Q_OBJECT
public:
    static constexpr UINT IDD = 298;
    static constexpr UINT HELP_ID = 10128;
    static constexpr UINT ID_RESET = 57633;
    static constexpr UINT ID_MODIFY = 57634;

    explicit CPgOptAccel(QWidget* parent = nullptr);

    BOOL OnApply() override;
    // ID_RESET or ID_MODIFY; FALSE for other commands.
    BOOL OnCommand(UINT id);
    // The list's pop-up menu: "重置", then "修改" when a row is selected.
    QMenu* MakeContextMenu(QWidget* parent);

    QTreeWidget* GetList() const { return m_list; }
    using CAccelFile::Values;

protected:
    BOOL OnInitDialog() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnModify();
    void OnReset();

    QTreeWidget* m_list;
};
