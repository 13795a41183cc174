#pragma once
// An option page whose controls exchange with fields of theOption by a
// table: check boxes, combo indexes, integer and text edits. The controls
// are made from the table and named by their ids.

#include "PropPageEx.h"

#include "win/String.h"

#include <vector>

class COption;

struct OPTION_EXCHANGE {
    enum KIND { CHECK, INDEX, INT, TEXT, FLOAT, UINT_ };
    UINT id;
    const char* label;
    KIND kind;
    int& (*field)(COption&);         // CHECK, INDEX, INT, UINT_
    CString& (*text)(COption&);      // TEXT
    std::vector<const char*> items;  // INDEX: the combo's list
    int lower = 0, upper = 0;        // INT: enforced when lower < upper
    float& (*real)(COption&) = nullptr; // FLOAT
};

class COptionPage : public CPropPageEx {
    Q_OBJECT
public:
    COptionPage(UINT templateId, UINT helpId, const QString& caption, std::vector<OPTION_EXCHANGE> table,
                QWidget* parent = nullptr);

    const std::vector<OPTION_EXCHANGE>& Table() const { return m_table; }

    // Controls from theOption (FALSE) or theOption from the controls (TRUE);
    // a refused value shows the range message, leaves theOption as it was
    // and gives FALSE.
    BOOL UpdateData(BOOL save);

    // The exchanged fields of an options record, and their restoration.
    struct VALUES {
        std::vector<int> numbers;
        std::vector<CString> texts;
        std::vector<float> reals;
    };
    VALUES Capture(COption& option) const;
    void Restore(COption& option, const VALUES& values) const;

protected:
    BOOL OnInitDialog() override;
    // Where the page's own widgets go after the table's rows.
    class QFormLayout* Form() const { return m_form; }

private:
    std::vector<OPTION_EXCHANGE> m_table;
    std::vector<QWidget*> m_controls;
    QFormLayout* m_form;
};
