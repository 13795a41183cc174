#pragma once
// CDlgCityList (dialog 211, "Vov城市列表"): a list of cities in a tree, each
// item with its display name and id. Nothing in the program opens it; it is
// kept with the 3D-city tree it belongs to.

#include "win/String.h"
#include "win/Types.h"

#include <QDialog>

#include <memory>
#include <vector>

class CTreeCtrlEx;
class QTreeWidgetItem;

class CDlgCityList : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 211;
    static constexpr int IDC_TREE = 1534;

    struct CITY_RECORD {
        CString name;
        CString id;
    };

    explicit CDlgCityList(QWidget* parent = nullptr);
    ~CDlgCityList() override;

    // Adds a city under parent (null: the top); the tree shows its name.
    QTreeWidgetItem* AddCity(const char* name, const char* id, QTreeWidgetItem* parent = nullptr);
    // The id of the selected city; nothing further happens.
    CString OnDblclk() const;
    int GetRecordCount() const;

    CTreeCtrlEx* m_tree;

private:
    void FreeRecords(QTreeWidgetItem* item);
};
