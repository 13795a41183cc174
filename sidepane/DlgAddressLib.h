#pragma once
// CDlgAddressLib: "本地搜索地址库", every place of the address box's cache
// with its full name and position; a double click moves the active view there.

#include "basekit/DialogEx.h"

class CCmbAddress;
class CLCAddressLib;

class CDlgAddressLib : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 230;

    explicit CDlgAddressLib(CCmbAddress* owner);
    ~CDlgAddressLib() override;

    CLCAddressLib* GetList() const { return m_list; }
    // The first selected row's place to the active view.
    void OnDblclkList();

protected:
    BOOL OnInitDialog() override;

private:
    CCmbAddress* m_pOwner;
    CLCAddressLib* m_list;
};
