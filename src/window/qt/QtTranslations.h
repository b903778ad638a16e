// Qt's own texts (the file dialog's labels and buttons, the message boxes'
// buttons) in the user's language, so they read like the dialog around them.
#pragma once

#include <QLocale>
#include <QTranslator>

// Loads the translations Qt installs for `locale` and keeps them installed in
// the running application while the object lives. Without a translation for
// the locale Qt's texts stay English.
class QtTranslations {
public:
    explicit QtTranslations(const QLocale& locale = QLocale::system());
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

private:
    QTranslator m_translator;
    bool m_installed = false;
};
