#pragma once

#include <QObject>

// Keeps the text of selected rows readable on the desktop's selection colour: the application's
// palette is given contrast::withReadableSelection() now and again whenever it changes (the
// desktop switching its colours), so every list, table, popup and menu of the program draws its
// selection's text at least 4.5:1 from the highlight. Breeze Dark's #fcfcfc on #3daee9 (2.5:1)
// becomes its dark base colour; a pairing that reads is left alone.
//
// GUI thread; one per application (appstartup::prepareApplication makes it, owned by the
// application object).
class SelectionInk : public QObject
{
  public:
    explicit SelectionInk(QObject *parent = nullptr);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void apply();
};
