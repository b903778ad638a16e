// Qt's own dialogs in the user's language: the real open-file dialog and a real
// message box, opened under the test's zh_CN.UTF-8 locale with the start-up's
// translations, and under English for contrast.
#include "window/FileDialog.h"
#include "window/GuiBindings.h"
#include "platform/MessageBox.h"
#include "window/qt/QtTranslations.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <optional>
#include <ostream>
#include <string>

namespace {

// The timer callbacks fill these fields; a button that is not found leaves its field empty, so the
// comparison fails with an empty text.
struct SeenTexts {
    std::string open, cancel, lookIn, fileName, fileType, ok;  // UTF-8
};

struct TranslationCase {
    std::string name;
    std::optional<QLocale> locale;  // none: the system's, as the program starts
    SeenTexts expected;
};

void PrintTo(const TranslationCase& row, std::ostream* out)
{
    *out << row.name;
}

// When the label is absent, a placeholder naming it is returned, so the failure says which label
// was missing.
std::string LabelText(const QWidget* dialog, const char* objectName)
{
    const auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text().toStdString() : std::string("(no label ") + objectName + ")";
}

// Opens the real file dialog, reads its labels and buttons, and cancels it.
void ReadFileDialog(SeenTexts& seen)
{
    // The zero-delay timer is queued before the modal call and fires inside the dialog's own event
    // loop, once the dialog is the active modal widget. An ASSERT in the lambda only leaves the
    // lambda.
    QTimer::singleShot(0, [&seen] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "the open-file dialog is not up";
        const auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (buttons != nullptr && buttons->button(QDialogButtonBox::Open) != nullptr)
            seen.open = buttons->button(QDialogButtonBox::Open)->text().toStdString();
        if (buttons != nullptr && buttons->button(QDialogButtonBox::Cancel) != nullptr)
            seen.cancel = buttons->button(QDialogButtonBox::Cancel)->text().toStdString();
        seen.lookIn = LabelText(dialog, "lookInLabel");
        seen.fileName = LabelText(dialog, "fileNameLabel");
        seen.fileType = LabelText(dialog, "fileTypeLabel");
        // Rejecting ends the modal call, so GetOpenFileName returns the empty string that the
        // check below expects for a cancel.
        dialog->reject();
    });
    OpenFileRequest request;
    request.filters = {{"Binary file(*.bin)", "*.bin"}};
    EXPECT_EQ(GetOpenFileName(request), "");
}

// Shows a real message box, reads its button, and closes it.
void ReadMessageBox(SeenTexts& seen)
{
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr) << "the message box is not up";
        if (box->button(QMessageBox::Ok) != nullptr)
            seen.ok = box->button(QMessageBox::Ok)->text().toStdString();
        box->accept();
    });
    // The current sink is saved here and restored after the box closes, so the tests that follow
    // keep the sink they had.
    const MessageBoxSink old = SetMessageBoxSink(nullptr);
    InstallGuiMessageBoxes();
    MessageBoxW("读写USB口出错！", nullptr, MB_ICONINFORMATION);
    SetMessageBoxSink(old);
}

class QtDialogsSpeak : public ::testing::TestWithParam<TranslationCase> {};

// The SystemChinese row relies on this locale; when it does not hold, that row's expectations mean
// nothing.
TEST(QtDialogsLocale, TestRunsUnderTheChineseLocale)
{
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("zh_CN"))
        << "run with LANG=zh_CN.UTF-8 (the zh_CN.UTF-8 locale must exist)";
}

TEST_P(QtDialogsSpeak, TheLocaleLanguage)
{
    const TranslationCase& row = GetParam();
    // The optional lets one variable hold a translator built either for the row's locale or,
    // through the default constructor, for the system's. It stays alive through both dialogs.
    std::optional<QtTranslations> translations;
    if (row.locale)
        translations.emplace(*row.locale);
    else
        translations.emplace();
    SeenTexts seen;
    ReadFileDialog(seen);
    ReadMessageBox(seen);
    EXPECT_EQ(seen.open, row.expected.open);
    EXPECT_EQ(seen.cancel, row.expected.cancel);
    EXPECT_EQ(seen.lookIn, row.expected.lookIn);
    EXPECT_EQ(seen.fileName, row.expected.fileName);
    EXPECT_EQ(seen.fileType, row.expected.fileType);
    EXPECT_EQ(seen.ok, row.expected.ok);
}

// The English row passes an explicit locale under the Chinese system locale, so it shows that the
// texts follow the locale given rather than the system's.
INSTANTIATE_TEST_SUITE_P(
    Locales, QtDialogsSpeak,
    ::testing::Values(
        TranslationCase{"SystemChinese", std::nullopt,
                        {"打开(&O)", "取消", "查找范围：", "文件名称(&N)：", "文件类型：", "确定"}},
        TranslationCase{"English", QLocale(QLocale::English, QLocale::UnitedStates),
                        {"&Open", "Cancel", "Look in:", "File &name:", "Files of type:", "OK"}}),
    NameOf{});

}  // namespace
