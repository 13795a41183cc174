/*
 * Shows the drawing item switches from an exchange table and adds by hand a row that the table
 * does not cover: a list of item kinds with a button. The list is filled when the page is first
 * shown, and the button passes the chosen kind to CDI_Base::OnSetDefault. That choice is not
 * stored in COption by this page.
 */
#include "PgOptDrawItem.h"

#include "basekit/DialogEx.h"
#include "opt/Option.h"
#include "planview/DI_Base.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

#define INT_FIELD(expr) [](COption& o) -> int& { return o.expr; }

std::vector<OPTION_EXCHANGE> CPgOptDrawItem::ExchangeTable()
{
    using E = OPTION_EXCHANGE;
    return {
        {1114, "图元有效", E::CHECK, INT_FIELD(m_DrawItem.m_bEnabled)},
        {1256, "驱动间隔", E::UINT_, INT_FIELD(m_DrawItem.m_nRunInterval)},
        {1255, "时间显示", E::INDEX, INT_FIELD(m_DrawItem.m_nTimeDisplay), nullptr,
         {"不显示", "秒", "分", "时", "日", "月", "天"}},
        {1115, "选中阴影", E::CHECK, INT_FIELD(m_DrawItem.m_bSelectShadow)},
    };
}

CPgOptDrawItem::CPgOptDrawItem(QWidget* parent) : COptionPage(IDD, HELP_ID, "图元", ExchangeTable(), parent)
{
    auto* group = new QGroupBox("图元缺省参数设置", this);
    m_kinds = new QComboBox(group);
    m_kinds->setObjectName(ControlName(1328));
    auto* button = new QPushButton(":::", group);
    button->setObjectName(ControlName(3));
    auto* row = new QHBoxLayout(group);
    row->addWidget(m_kinds, 1);
    row->addWidget(button);
    Form()->addRow(group);
    connect(button, &QPushButton::clicked, this, &CPgOptDrawItem::OnDefault);
}

BOOL CPgOptDrawItem::OnInitDialog()
{
    m_kinds->clear();
    // Each kind travels as item data beside its text, so OnDefault does not depend on the order of
    // the list: picking the second entry yields DI_LINES whatever number that enumerator has.
    const std::pair<const char*, DI_TYPE> kinds[] = {
        {"文字", DI_TEXT}, {"折线", DI_LINES}, {"不规则区域", DI_POLYGON}, {"标注", DI_MARKER}, {"图片", DI_PICTURE}};
    for (const auto& [text, type] : kinds)
        m_kinds->addItem(QString::fromUtf8(text), int(type));
    m_kinds->setCurrentIndex(0);
    return COptionPage::OnInitDialog();
}

void CPgOptDrawItem::OnDefault()
{
    // The index is -1 while the list is empty, as it is before OnInitDialog; the item data would
    // then read as 0 and pass for a kind nobody chose.
    if (m_kinds->currentIndex() < 0)
        return;
    CDI_Base::OnSetDefault(DI_TYPE(m_kinds->currentData().toInt()));
}
