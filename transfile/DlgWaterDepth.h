#pragma once
// CDlgWaterDepth (dialog 328, "水深数据设置"): builds a water-depth
// collection from source texts, orders, loads and saves it, and makes it the
// one the 3D views show ("Water.sph" in the cache folder). The collection it
// edits is itself.

#include "basekit/DialogEx.h"
#include "transfile/WaterDepth.h"

#include <vector>

class CListCtrlEx;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CDlgWaterDepth : public CDialogEx, public CWaterDepth {
public:
    static constexpr UINT IDD = 328;

    explicit CDlgWaterDepth(QWidget* parent = nullptr);
    ~CDlgWaterDepth() override;

    BOOL OnCommand(UINT id) override;

    // The work behind the buttons that ask for files first.
    void AddSourceFiles(const std::vector<CString>& paths); // 添加
    void LoadFile(const char* path);                       // 加载
    void SaveFile(const char* path);                       // 保存
    void SetAsSource();                                    // 设置为数据源

private:
    void AddSource(const char* path);
    void AddRow(DEPTH_SET* set);
    void RebuildList();
    void Move(int step);
    // The collection in the list's order, top to bottom.
    void TakeListOrder();
    // The a= and b= fields; FALSE (after telling the user) when one is not a number.
    BOOL TakeFields();
    void ShowFields();

    CListCtrlEx* m_list = nullptr;
    QLineEdit* m_editScale = nullptr;
    QLineEdit* m_editOffset = nullptr;
    QLineEdit* m_editInterval = nullptr;
    QCheckBox* m_checkAutoLoad = nullptr;
};
