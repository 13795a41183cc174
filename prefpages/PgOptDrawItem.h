#pragma once
// "图元": the drawing items' switch, playback and time display, and the
// default attributes of each kind of item.

#include "OptionPage.h"

class QComboBox;

class CPgOptDrawItem : public COptionPage {
    Q_OBJECT
public:
    static constexpr UINT IDD = 271;
    static constexpr UINT HELP_ID = 10126;

    explicit CPgOptDrawItem(QWidget* parent = nullptr);
    static std::vector<OPTION_EXCHANGE> ExchangeTable();

    void OnDefault(); // button 3

protected:
    BOOL OnInitDialog() override;

private:
    QComboBox* m_kinds; // 1328, the item kind as item data
};
