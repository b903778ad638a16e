// The status line: a progress bar that paints one line of text centred over
// itself, the text in one colour over the filled part and another over the rest.
#pragma once

#include "Color.h"
#include "ProgressCtrl.h"

#include <QPainter>
#include <QPixmap>
#include <QString>

#include <cstdint>

enum TextMode : std::uint8_t {
    TextHidden = 0,
    TextOnly = 1,
    TextWithPercent = 2,
};

// Off-screen surface over the paint clip box, in window coordinates; copied to
// the window in one block when it goes out of scope.
class CProgressMemDC {
public:
    CProgressMemDC(QPainter& target, const QRect& clipBox);
    ~CProgressMemDC();
    CProgressMemDC(const CProgressMemDC&) = delete;
    CProgressMemDC& operator=(const CProgressMemDC&) = delete;

    QPainter& dc() { return m_painter; }

private:
    QPainter& m_target;
    QRect m_clipBox;
    QPixmap m_bitmap;
    QPainter m_painter;
};

class CTextProgressCtrl : public CProgressCtrl {
public:
    CTextProgressCtrl();
    ~CTextProgressCtrl() override;

    void SetText(const QString& text);
    void SetTextMode(std::uint8_t mode);
    int SetPos(int position);
    void SetBarRange(int lower, int upper);
    void SetTrackColor(COLORREF color) { m_trackColor = color; }
    void SetTrackTextColor(COLORREF color) { m_trackTextColor = color; }

    int GetPos() const { return m_position; }
    QString GetText() const { return m_text; }
    std::uint8_t GetTextMode() const { return m_textMode; }
    COLORREF GetTrackTextColor() const { return m_trackTextColor; }

    // The string painted over the bar for the current text, mode and position.
    QString PaintedString() const;

protected:
    bool OnEraseBkgnd() override { return true; }
    void OnPaint(QPainter& windowPainter, const QRect& clipBox) override;
    void OnSize() override { m_lastBarWidth = -1; }

private:
    double Fraction() const;

    int m_position = 0;
    int m_upper = 100;
    int m_lower = 0;
    QString m_text;
    std::uint8_t m_textMode = TextWithPercent;
    int m_lastBarWidth = -1;
    COLORREF m_barColor;
    COLORREF m_trackColor;
    COLORREF m_trackTextColor;
    COLORREF m_barTextColor;
};
