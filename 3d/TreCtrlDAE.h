#pragma once
// CTreCtrlDAE: a tree control that reads a COLLADA file and lists its
// records by kind; each record's item carries the record.

#include "3d/FileDAE.h"

#include <QTreeWidget>

class CTreCtrlDAE : public QTreeWidget, public CFileDAE {
public:
    explicit CTreCtrlDAE(QWidget* parent = nullptr);
    // Reads the file and lists what was read (also the records read before
    // a failure); Open's result.
    int Load(const char* path);
    // The record of an item; null for a group or no item.
    static FD_ELEMENT* Record(const QTreeWidgetItem* item);

private:
    void InsertNode(FD_NODE* node, QTreeWidgetItem* parent);
};
