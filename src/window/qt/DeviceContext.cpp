// The device context over QPainter: a window's painter lent for one paint
// event, or a painter of our own on a QPixmap for an off-screen bitmap.
#include "window/DeviceContext.h"

#include "QtDeviceContext.h"
#include "QtTypes.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

#include <optional>

struct CDC::Surface {
    QPainter* lent = nullptr;        // a window's painter, for the paint event
    std::optional<QPixmap> bitmap;   // an off-screen DC's pixels
    QPainter own;                    // drawing on bitmap
    QPoint origin;
    std::optional<QFont> font;
    std::optional<QRect> clip;       // in logical coordinates

    // The painter to draw with. An off-screen painter ended by a copy begins
    // again with the DC's state.
    QPainter* Painter()
    {
        if (lent != nullptr)
            return lent;
        if (!bitmap)
            return nullptr;
        if (!own.isActive()) {
            own.begin(&*bitmap);
            own.setTransform(QTransform::fromTranslate(-origin.x(), -origin.y()));
            if (font)
                own.setFont(*font);
            if (clip)
                own.setClipRect(*clip);
        }
        return &own;
    }
};

namespace {

std::unique_ptr<CDC::Surface> LendPainter(QPainter& painter)
{
    auto surface = std::make_unique<CDC::Surface>();
    surface->lent = &painter;
    return surface;
}

}  // namespace

CPaintDC::CPaintDC(QPainter& painter) : CDC(LendPainter(painter)) {}

CDC::CDC() = default;

CDC::CDC(std::unique_ptr<Surface> surface) : m_surface(std::move(surface)) {}

CDC::~CDC() = default;

bool CDC::CreateCompatibleDC(CDC*, const CSize& size)
{
    m_surface = std::make_unique<Surface>();
    m_textColor = RGB(0, 0, 0);
    // A bitmap has at least one pixel: an empty one cannot be painted on.
    m_surface->bitmap.emplace(QSize(size.cx, size.cy).expandedTo(QSize(1, 1)));
    return m_surface->Painter() != nullptr;
}

void CDC::SetWindowOrg(int x, int y)
{
    if (m_surface == nullptr)
        return;
    m_surface->origin = QPoint(x, y);
    if (QPainter* p = m_surface->Painter())
        p->setTransform(QTransform::fromTranslate(-x, -y));
}

void CDC::SelectFontOf(HWND window)
{
    QWidget* widget = WidgetOf(window);
    if (m_surface == nullptr || widget == nullptr)
        return;
    m_surface->font = widget->font();
    if (QPainter* p = m_surface->Painter())
        p->setFont(widget->font());
}

void CDC::FillSolidRect(const CRect& rect, COLORREF color)
{
    if (QPainter* p = m_surface ? m_surface->Painter() : nullptr)
        p->fillRect(ToQRect(rect), ToQColor(color));
}

void CDC::Draw3dRect(const CRect& r, COLORREF topLeft, COLORREF bottomRight)
{
    QPainter* p = m_surface ? m_surface->Painter() : nullptr;
    if (p == nullptr || r.IsRectEmpty())
        return;
    const int w = r.Width(), h = r.Height();
    p->fillRect(QRect(r.left, r.top, w - 1, 1), ToQColor(topLeft));
    p->fillRect(QRect(r.left, r.top, 1, h - 1), ToQColor(topLeft));
    p->fillRect(QRect(r.right - 1, r.top, 1, h), ToQColor(bottomRight));
    p->fillRect(QRect(r.left, r.bottom - 1, w, 1), ToQColor(bottomRight));
}

void CDC::DrawText(const std::string& text, const CRect& rect, unsigned format)
{
    QPainter* p = m_surface ? m_surface->Painter() : nullptr;
    if (p == nullptr)
        return;
    int flags = Qt::TextShowMnemonic;
    flags |= (format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    if (format & DT_SINGLELINE)
        flags |= Qt::TextSingleLine;
    p->setPen(ToQColor(m_textColor));
    p->drawText(ToQRect(rect), flags, QString::fromStdString(text));
}

void CDC::SelectClipRect(const CRect& rect)
{
    if (m_surface == nullptr)
        return;
    m_surface->clip = ToQRect(rect);
    if (QPainter* p = m_surface->Painter())
        p->setClipRect(*m_surface->clip);
}

void CDC::RemoveClip()
{
    if (m_surface == nullptr)
        return;
    m_surface->clip.reset();
    if (QPainter* p = m_surface->Painter())
        p->setClipping(false);
}

bool CDC::BitBlt(int x, int y, int width, int height, CDC* source, int xSrc, int ySrc)
{
    Surface* from = source != nullptr ? source->m_surface.get() : nullptr;
    QPainter* p = m_surface ? m_surface->Painter() : nullptr;
    if (p == nullptr || from == nullptr || !from->bitmap)
        return false;
    // The bitmap's picture is complete: its painter lets go before it is read.
    if (from->own.isActive())
        from->own.end();
    const QRect pixels(xSrc - from->origin.x(), ySrc - from->origin.y(), width, height);
    p->drawPixmap(QPoint(x, y), *from->bitmap, pixels);
    return true;
}
