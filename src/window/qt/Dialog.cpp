#include "Dialog.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

// The window behind a CDialog: hands every command and close request to the
// owner's message map instead of acting on it itself.
class CDialog::Window : public QDialog {
public:
    Window(CDialog* owner, Qt::WindowFlags flags) : QDialog(nullptr, flags), m_owner(owner) {}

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

const MessageMapEntry CDialog::s_messageEntries[] = {
    MessageMapEntry::Command(IDOK, &CDialog::OnOK),
    MessageMapEntry::Command(IDCANCEL, &CDialog::OnCancel),
    MessageMapEntry::End(),
};
const MessageMap CDialog::s_messageMap = {nullptr, CDialog::s_messageEntries};

CDialog::CDialog(int templateId) : m_templateId(templateId) {}

CDialog::~CDialog()
{
    delete m_window.data();
}

const MessageMap* CDialog::GetMessageMap() const
{
    return &s_messageMap;
}

bool CDialog::BuildWindow()
{
    std::optional<DialogTemplate> t = LoadDialogTemplate(m_templateId);
    if (!t)
        return false;

    Qt::WindowFlags flags = Qt::Dialog;
    if (t->popup)
        flags |= Qt::FramelessWindowHint;
    auto* window = new Window(this, flags);
    m_window = window;

    const QString face = QString::fromStdString(t->fontFace);
    QFont font(face, t->fontPoints);
    // The template's face rarely exists here; the CJK face carries the texts.
    font.setFamilies({face, QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
    window->setFont(font);
    QFontMetrics metrics(font);
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    m_baseY = metrics.height();
    window->setFixedSize(MapDialogRect(QRect(0, 0, t->size.cx, t->size.cy)).size());

    QWidget* previous = nullptr;
    for (const DialogControlTemplate& c : t->controls) {
        QWidget* item = nullptr;
        switch (c.kind) {
        case DialogControlTemplate::Kind::DefPushButton:
        case DialogControlTemplate::Kind::PushButton: {
            auto* button = new QPushButton(QString::fromStdString(c.text), window);
            button->setAutoDefault(true);
            button->setDefault(c.kind == DialogControlTemplate::Kind::DefPushButton);
            const int id = c.id;
            QObject::connect(button, &QPushButton::clicked, window, [this, id] { OnCmdMsg(id); });
            item = button;
            break;
        }
        case DialogControlTemplate::Kind::Progress: {
            auto* bar = new QProgressBar(window);
            bar->setTextVisible(false);
            item = bar;
            break;
        }
        case DialogControlTemplate::Kind::CenteredStatic: {
            auto* label = new QLabel(QString::fromStdString(c.text), window);
            label->setTextFormat(Qt::PlainText);  // file names shown here are never markup
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setWordWrap(true);
            item = label;
            break;
        }
        }
        item->setGeometry(MapDialogRect(QRect(c.rect.left, c.rect.top, c.rect.Width(), c.rect.Height())));
        item->setEnabled(!c.disabled);
        item->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::NoFocus);
        item->setVisible(c.visible);
        if (c.tabStop && previous != nullptr)
            QWidget::setTabOrder(previous, item);
        if (c.tabStop)
            previous = item;
        m_items[c.id] = item;
    }
    return true;
}

bool CDialog::Create()
{
    if (m_window == nullptr && !BuildWindow())
        return false;
    m_window->show();
    OnInitDialog();
    return true;
}

int CDialog::DoModal()
{
    if (m_window == nullptr && !BuildWindow())
        return -1;
    OnInitDialog();
    return m_window->exec();
}

QDialog* CDialog::GetSafeHwnd() const
{
    return m_window.data();
}

QWidget* CDialog::GetDlgItem(int id) const
{
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second.data();
}

void CDialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget* item = GetDlgItem(id))
        item->setEnabled(enable);
}

bool CDialog::IsDlgItemEnabled(int id) const
{
    QWidget* item = GetDlgItem(id);
    return item != nullptr && item->isEnabled();
}

void CDialog::SetDlgItemText(int id, const QString& text)
{
    QWidget* item = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(item))
        label->setText(text);
    else if (auto* button = qobject_cast<QPushButton*>(item))
        button->setText(text);
}

QString CDialog::GetDlgItemText(int id) const
{
    QWidget* item = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(item))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(item))
        return button->text();
    return {};
}

void CDialog::SetWindowText(const QString& title)
{
    if (m_window != nullptr)
        m_window->setWindowTitle(title);
}

void CDialog::GotoDlgCtrl(int id)
{
    if (QWidget* item = GetDlgItem(id))
        item->setFocus(Qt::OtherFocusReason);
}

std::uintptr_t CDialog::SetTimer(std::uintptr_t id, int periodMs)
{
    if (m_window == nullptr)
        return 0;
    KillTimer(id);
    auto* timer = new QTimer(m_window);
    QObject::connect(timer, &QTimer::timeout, m_window, [this, id] { OnTimerMsg(id); });
    timer->start(periodMs);
    m_timers[id] = timer;
    return id;
}

void CDialog::KillTimer(std::uintptr_t id)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    delete it->second.data();
    m_timers.erase(it);
}

void CDialog::EndDialog(int result)
{
    if (m_window != nullptr)
        m_window->QDialog::done(result);
}

bool CDialog::OnCmdMsg(int commandId)
{
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (const MessageMapEntry* e = map->entries; e->kind != MessageMapEntry::Kind::End; ++e) {
            if (e->kind == MessageMapEntry::Kind::Command && e->id == commandId) {
                (this->*(e->onCommand))();
                return true;
            }
        }
    }
    return false;
}

bool CDialog::OnTimerMsg(std::uintptr_t timerId)
{
    for (const MessageMap* map = GetMessageMap(); map != nullptr; map = map->base) {
        for (const MessageMapEntry* e = map->entries; e->kind != MessageMapEntry::Kind::End; ++e) {
            if (e->kind == MessageMapEntry::Kind::Timer) {
                (this->*(e->onTimer))(timerId);
                return true;
            }
        }
    }
    OnTimer(timerId);
    return false;
}

QRect CDialog::MapDialogRect(const QRect& du) const
{
    auto x = [this](int v) { return (v * m_baseX + 2) / 4; };
    auto y = [this](int v) { return (v * m_baseY + 4) / 8; };
    return QRect(x(du.x()), y(du.y()), x(du.width()), y(du.height()));
}

bool CDialog::OnInitDialog()
{
    return true;
}

void CDialog::OnOK()
{
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialog::OnTimer(std::uintptr_t)
{
    // Default processing: nothing to do for a timer nobody handles.
}
