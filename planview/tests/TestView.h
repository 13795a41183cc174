#pragma once
// CTestView: a map view without a window for the tests of planview and of the
// item kinds. It records what is added (and owns it, as a view does), keeps a
// plain Web Mercator pixel conversion around its centre and answers the
// pure operations.

#include "planview/ChildView.h"

#include <memory>
#include <vector>

class CTestView : public CChildView {
public:
    explicit CTestView(VIEW_TYPE type = VIEW_PD);
    ~CTestView() override;

    VIEW_TYPE GetViewType() override { return m_type; }
    const char* GetViewName() override { return "TestView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(m_type); }

    void AddDrawItem(CDI_Base* item, int locate, int checkSame) override;
    int AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int checkSame) override;
    void GetPosByCrood(std::vector<CVec2Temp<double>>& in, std::vector<Gdiplus::PointF>& out) override;
    void GetPosByCrood(CVec2Temp<double>& in, Gdiplus::PointF& out) override;
    void GetCroodByPos(CVec2Temp<double>& out, CPoint& in) override;
    void GetViewBound(CVec2Temp<double>& lt, CVec2Temp<double>& br) override;
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
    void Locate(CVec3Temp<double> centre, int record) override;

    struct Added {
        CDI_Base* item;
        int locate;
        int checkSame;
    };
    std::vector<Added> m_added;                     // every call, in order
    std::vector<std::unique_ptr<CDI_Base>> m_items; // what the view holds
    int m_nMultiCalls = 0;
    int m_nLocates = 0;

private:
    VIEW_TYPE m_type;
};
