// The dialog base over Qt: a QDialog built from the template, its controls as
// Qt widgets, timers as QTimers; commands and close requests go to the map.
#include "window/Dialog.h"

#include "window/DialogTemplate.h"
#include "QtTypes.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <map>

// Both maps and the window are held through QPointer, so an entry reads as null once Qt has
// deleted the widget or timer, rather than dangling. Items are keyed by control id and timers by
// the caller's timer id.
struct CDialog::Windows {
    QPointer<QDialog> window;
    std::map<int, QPointer<QWidget>> items;
    std::map<std::uintptr_t, QPointer<QTimer>> timers;
};

// The window behind a CDialog: hands every command and close request to the
// owner's message map instead of acting on it itself.
class CDialog::Window : public QDialog {
public:
    // With no parent the dialog is a top-level window, and flags come from the template (frameless
    // for popups).
    Window(CDialog* owner, Qt::WindowFlags flags) : QDialog(nullptr, flags), m_owner(owner) {}

    // QDialog calls accept() and reject() itself, for example on Enter or Escape. Here they only
    // send IDOK or IDCANCEL to the owner, so the dialog stays open until EndDialog calls done().
    void accept() override { m_owner->OnCmdMsg(IDOK); }
    void reject() override { m_owner->OnCmdMsg(IDCANCEL); }  // Escape

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // A close request is a cancel command; whether the dialog ends is the
        // handler's business, not the window's.
        event->ignore();
        m_owner->OnCmdMsg(IDCANCEL);
    }

private:
    CDialog* m_owner;
};

namespace {

// Creates the Qt widget for one template control as a child of window, so each widget is deleted
// with the window. Kinds without a case here give nullptr.
QWidget* MakeItem(const DialogControlTemplate& c, QWidget* window)
{
    const QString text = QString::fromStdString(c.text);
    switch (c.kind) {
    case DialogControlTemplate::Kind::DefPushButton:
    case DialogControlTemplate::Kind::PushButton: {
        auto* button = new QPushButton(text, window);
        // An auto-default button in a QDialog becomes the default while it has the focus, so Enter
        // presses the focused button. The next line makes the DefPushButton the default the rest
        // of the time.
        button->setAutoDefault(true);
        button->setDefault(c.kind == DialogControlTemplate::Kind::DefPushButton);
        return button;
    }
    case DialogControlTemplate::Kind::Progress: {
        auto* bar = new QProgressBar(window);
        bar->setTextVisible(false);
        return bar;
    }
    case DialogControlTemplate::Kind::CenteredStatic: {
        auto* label = new QLabel(text, window);
        label->setTextFormat(Qt::PlainText);  // file names shown here are never markup
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setWordWrap(true);
        return label;
    }
    }
    return nullptr;
}

}  // namespace

// No window is made here. Create or DoModal builds it on first use, and later calls reuse it.
CDialog::CDialog(int templateId) : m_templateId(templateId), m_wnd(std::make_unique<Windows>()) {}

CDialog::~CDialog()
{
    // If Qt has already deleted the window, data() is null and this delete does nothing. Otherwise
    // the child widgets and timers go with it.
    delete m_wnd->window.data();
}

// Returns false, leaving no window, when the template for m_templateId cannot be loaded or parsed.
bool CDialog::BuildWindow()
{
    std::optional<DialogTemplate> t = LoadDialogTemplate(m_templateId);
    if (!t)
        return false;

    Qt::WindowFlags flags = Qt::Dialog;
    if (t->popup)
        flags |= Qt::FramelessWindowHint;
    auto* window = new Window(this, flags);
    m_wnd->window = window;

    const QString face = QString::fromStdString(t->fontFace);
    QFont font(face, t->fontPoints);
    // The template's face rarely exists here; the CJK face carries the texts.
    font.setFamilies({face, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    window->setFont(font);
    QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // This rounds the average character width: if the alphabet spans 312 px, 312/26 = 12 and
    // (12+1)/2 = 6. The base units are set here, before the template size and control rects below
    // are mapped.
    m_baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    m_baseY = metrics.height();
    // The window gets the template's mapped size and cannot be resized.
    window->setFixedSize(ToQRect(MapDialogRect(CRect(0, 0, t->size.cx, t->size.cy))).size());

    // Tab order follows template order over tab-stop controls only: each one is chained after the
    // previous tab stop.
    QWidget* previous = nullptr;
    for (const DialogControlTemplate& c : t->controls) {
        QWidget* item = MakeItem(c, window);
        if (auto* button = qobject_cast<QPushButton*>(item)) {
            const int id = c.id;
            // The window is the connection's context, so clicks stop reaching OnCmdMsg once the
            // window is deleted.
            QObject::connect(button, &QPushButton::clicked, window, [this, id] { OnCmdMsg(id); });
        }
        item->setGeometry(ToQRect(MapDialogRect(c.rect)));
        item->setEnabled(!c.disabled);
        item->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::NoFocus);
        item->setVisible(c.visible);
        if (c.tabStop && previous != nullptr)
            QWidget::setTabOrder(previous, item);
        if (c.tabStop)
            previous = item;
        // With a duplicate id the later control replaces the earlier one in the map, and
        // GetDlgItem no longer finds the earlier widget.
        m_wnd->items[c.id] = item;
    }
    return true;
}

// Modeless: the window is shown first and OnInitDialog runs after it is on screen. Returns false
// only if the window cannot be built.
bool CDialog::Create()
{
    if (m_wnd->window == nullptr && !BuildWindow())
        return false;
    m_wnd->window->show();
    OnInitDialog();
    return true;
}

// Modal: OnInitDialog runs before exec(), which blocks until EndDialog calls done(). Its result
// becomes the return value. Returns -1 when the window cannot be built.
int CDialog::DoModal()
{
    if (m_wnd->window == nullptr && !BuildWindow())
        return -1;
    OnInitDialog();
    return m_wnd->window->exec();
}

HWND CDialog::GetSafeHwnd() const
{
    return HwndOf(m_wnd->window.data());
}

// Returns null for an unknown id, or for a control whose widget Qt has already deleted.
HWND CDialog::GetDlgItem(int id) const
{
    auto it = m_wnd->items.find(id);
    return it == m_wnd->items.end() ? nullptr : HwndOf(it->second.data());
}

// The geometry is relative to the dialog's client area. An unknown id gives an empty CRect.
CRect CDialog::GetDlgItemRect(int id) const
{
    QWidget* item = WidgetOf(GetDlgItem(id));
    return item != nullptr ? ToCRect(item->geometry()) : CRect();
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget* item = WidgetOf(GetDlgItem(id)))
        item->setEnabled(enable);
}

bool CDialog::IsDlgItemEnabled(int id) const
{
    QWidget* item = WidgetOf(GetDlgItem(id));
    return item != nullptr && item->isEnabled();
}

// Only labels and push buttons take text. For any other control, such as the progress bar, or for
// an unknown id, the call does nothing.
void CDialog::SetDlgItemText(int id, const std::string& text)
{
    QWidget* item = WidgetOf(GetDlgItem(id));
    if (auto* label = qobject_cast<QLabel*>(item))
        label->setText(QString::fromStdString(text));
    else if (auto* button = qobject_cast<QPushButton*>(item))
        button->setText(QString::fromStdString(text));
}

// Returns an empty string for controls that are neither labels nor push buttons, and for unknown
// ids.
std::string CDialog::GetDlgItemText(int id) const
{
    QWidget* item = WidgetOf(GetDlgItem(id));
    if (auto* label = qobject_cast<QLabel*>(item))
        return label->text().toStdString();
    if (auto* button = qobject_cast<QPushButton*>(item))
        return button->text().toStdString();
    return {};
}

void CDialog::SetWindowText(const std::string& title)
{
    if (m_wnd->window != nullptr)
        m_wnd->window->setWindowTitle(QString::fromStdString(title));
}

void CDialog::GotoDlgCtrl(int id)
{
    if (QWidget* item = WidgetOf(GetDlgItem(id)))
        item->setFocus(Qt::OtherFocusReason);
}

// Returns 0 and starts nothing before the window exists. An existing timer with the same id is
// replaced, not doubled. The QTimer repeats every periodMs and is owned by the window.
std::uintptr_t CDialog::SetTimer(std::uintptr_t id, int periodMs)
{
    QDialog* window = m_wnd->window.data();
    if (window == nullptr)
        return 0;
    KillTimer(id);
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [this, id] { OnTimerMsg(id); });
    timer->start(periodMs);
    m_wnd->timers[id] = timer;
    return id;
}

void CDialog::KillTimer(std::uintptr_t id)
{
    auto it = m_wnd->timers.find(id);
    if (it == m_wnd->timers.end())
        return;
    // If the window has already deleted the timer, data() is null and only the map entry is
    // removed.
    delete it->second.data();
    m_wnd->timers.erase(it);
}

void CDialog::EndDialog(int result)
{
    if (m_wnd->window != nullptr)
        m_wnd->window->QDialog::done(result);
}
