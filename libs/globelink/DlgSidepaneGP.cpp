/*
 * Builds a settings page of four combo boxes and a status line, and translates between control ids
 * and combos. A user's choice goes out as SettingChanged, while SelectItem and GetSelectedItem set
 * and read a combo from outside. OnUpdateStatus switches all four combos together.
 */
#include "globelink/DlgSidepaneGP.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

CDlgSidepaneGP::CDlgSidepaneGP(QWidget* parent) : CDialogEx(IDD, parent)
{
    // Makes the page an ordinary child widget instead of a window of its own.
    setWindowFlags(Qt::Widget);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The order must follow the ids, since Combo finds a box by id - IDC_MODE: 1227 - 1225 = 2 is
    // the flying speed.
    const struct {
        UINT id;
        const char* label;
        QStringList items;
    } rows[] = {
        {IDC_MODE, "模式", {QStringLiteral("地球"), QStringLiteral("天空")}},
        {IDC_NAVIGATION, "导航条", {QStringLiteral("隐藏"), QStringLiteral("显示"), QStringLiteral("自动")}},
        {IDC_FLY_SPEED, "飞行速度", {}},
        {IDC_EXAGGERATION, "地形夸张", {}},
    };
    for (int i = 0; i < 4; ++i) {
        auto* combo = new QComboBox(this);
        combo->setObjectName(ControlName(rows[i].id));
        QStringList items = rows[i].items;
        // The speeds 0 to 5 and the exaggerations 1 to 3, each in ten steps.
        if (rows[i].id == IDC_FLY_SPEED)
            for (int k = 0; k <= 10; ++k)
                items << QString::number(k * 0.5, 'f', 1);
        if (rows[i].id == IDC_EXAGGERATION)
            for (int k = 0; k <= 10; ++k)
                items << QString::number(1.0 + k * 0.2, 'f', 1);
        combo->addItems(items);
        const UINT id = rows[i].id;
        // activated fires only for the user's choices, so SelectItem does not send SettingChanged
        // back to its caller. The id is captured by value because the loop variables are gone by
        // then.
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, id](int item) { emit SettingChanged(id, item); });
        form->addRow(QString::fromUtf8(rows[i].label), combo);
        m_combos[i] = combo;
    }
    layout->addLayout(form);
    m_version = new QLabel(this);
    m_version->setObjectName(ControlName(IDC_VERSION));
    m_version->setWordWrap(true);
    layout->addWidget(m_version);
    layout->addStretch(1);
    // Has to come last, as it uses the combos and the version label created above.
    OnUpdateStatus(FALSE);
}

CString CDlgSidepaneGP::Caption(const char* planetName)
{
    return CString(planetName ? planetName : "") + CAPTION_SUFFIX;
}

QComboBox* CDlgSidepaneGP::Combo(UINT id) const
{
    // The range check guards the array index; any other id gives null, which callers treat as
    // nothing to do or -1.
    return id >= IDC_MODE && id <= IDC_EXAGGERATION ? m_combos[id - IDC_MODE] : nullptr;
}

void CDlgSidepaneGP::OnUpdateStatus(BOOL ready)
{
    for (QComboBox* combo : m_combos)
        combo->setEnabled(ready);
    // When ready is set the label keeps its old text, so SetVersionText has to follow to replace
    // the message.
    if (!ready)
        m_version->setText(QString::fromUtf8(MSG_NO_PLUGIN));
}

void CDlgSidepaneGP::SetVersionText(const char* version)
{
    CString text;
    text.Format(VERSION_FORMAT, version ? version : "");
    m_version->setText(QString::fromUtf8(text.GetString()));
}

void CDlgSidepaneGP::SelectItem(UINT id, int item)
{
    if (QComboBox* combo = Combo(id))
        combo->setCurrentIndex(item >= 0 && item < combo->count() ? item : -1);
}

int CDlgSidepaneGP::GetSelectedItem(UINT id) const
{
    const QComboBox* combo = Combo(id);
    // -1 means either an unknown id or a combo with nothing selected.
    return combo ? combo->currentIndex() : -1;
}
