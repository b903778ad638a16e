// The status line: a progress bar that paints one line of text centred over
// itself, the text in one colour over the filled part and another over the rest.
#pragma once

#include "window/Color.h"
#include "window/DeviceContext.h"
#include "window/ProgressCtrl.h"

#include <cstdint>
#include <string>

enum TextMode : std::uint8_t {
    TextHidden = 0,
    TextOnly = 1,
    TextWithPercent = 2,
};

// Off-screen surface over the paint clip box, in window coordinates; copied to
// the window in one block when it goes out of scope.
class CProgressMemDC : public CDC {
public:
    CProgressMemDC(CDC& target, const CRect& clipBox);
    ~CProgressMemDC() override;

private:
    CDC& m_target;
    CRect m_clipBox;
};

class CTextProgressCtrl : public CProgressCtrl {
public:
    CTextProgressCtrl();
    ~CTextProgressCtrl() override;

    void SetText(const std::string& text);  // UTF-8
    void SetTextMode(std::uint8_t mode);
    int SetPos(int position);
    void SetBarRange(int lower, int upper);
    void SetTrackColor(COLORREF color) { m_trackColor = color; }
    void SetTrackTextColor(COLORREF color) { m_trackTextColor = color; }

    int GetPos() const { return m_position; }
    std::string GetText() const { return m_text; }
    std::uint8_t GetTextMode() const { return m_textMode; }
    COLORREF GetTrackTextColor() const { return m_trackTextColor; }

    // The string painted over the bar for the current text, mode and position.
    std::string PaintedString() const;

protected:
    bool OnEraseBkgnd() override { return true; }
    void OnPaint(CDC& windowDC, const CRect& clipBox) override;
    void OnSize() override { m_lastBarWidth = -1; }

private:
    double Fraction() const;

    int m_position = 0;
    int m_upper = 100;
    int m_lower = 0;
    std::string m_text;
    std::uint8_t m_textMode = TextWithPercent;
    int m_lastBarWidth = -1;
    COLORREF m_barColor;
    COLORREF m_trackColor;
    COLORREF m_trackTextColor;
    COLORREF m_barTextColor;
};
