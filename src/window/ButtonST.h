// The flat owner-drawn push button of our button kit. Subclassing takes over
// the drawing of a dialog's existing push button; the button keeps behaving as
// a push button, so its clicks still reach the dialog as commands.
#pragma once

#include "Color.h"

#include <QObject>
#include <QPointer>

class CDialog;
#include <QPushButton>

class CButtonST : public QObject {
    Q_OBJECT
public:
    CButtonST() = default;
    ~CButtonST() override;

    // Takes over button id of the dialog; false when there is no such push button.
    bool SubclassDlgItem(int id, CDialog* parent);

    void SetActiveTextColor(COLORREF color);    // pointer over it, or pressed
    void SetInactiveTextColor(COLORREF color);  // otherwise

    QPushButton* GetSafeHwnd() const { return m_button.data(); }
    bool IsHot() const { return m_hot; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DrawItem();

    QPointer<QPushButton> m_button;
    COLORREF m_activeText = RGB(0, 0, 0);
    COLORREF m_inactiveText = RGB(0, 0, 0);
    bool m_hot = false;  // the pointer is over the button
};
