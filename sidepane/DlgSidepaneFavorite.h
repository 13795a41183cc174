#pragma once
// CDlgSidepaneFavorite: the side-bar page "地标收藏". It holds the
// favourites tree and, once a 3D-city layer was shown, the 3D-city tree, and
// shows one of the two.

#include <QWidget>

class CTCFavorite;
class CTC3dCity;

class CDlgSidepaneFavorite : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "地标收藏";
    static constexpr int IDD = 314;
    static constexpr unsigned HELP_ID = 10026;

    // folder: where the favourites file lives (the program folder when null).
    explicit CDlgSidepaneFavorite(QWidget* parent = nullptr, const char* folder = nullptr);
    ~CDlgSidepaneFavorite() override;

    // 1: the 3D-city tree (made on first use) in place of the favourites;
    // 0: the favourites again.
    Q_INVOKABLE void Select3D(int show);

    // The page's end: the favourites tree asks to save, the 3D-city tree
    // writes its centres; both trees go. The destructor runs it once.
    void OnDestroy();

    CTCFavorite* m_pFavorite = nullptr;
    CTC3dCity* m_pCity = nullptr; // null until first needed

protected:
    void resizeEvent(QResizeEvent* event) override;
};
