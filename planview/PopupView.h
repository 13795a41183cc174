#pragma once
// The preview of item pop-up pages in the HTML window, on the web engine
// (built into the web library, reached through WebParts()).

class CPageView;
class QWidget;

CPageView* NewPopupView(QWidget* parent);
