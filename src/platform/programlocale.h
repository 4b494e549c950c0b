#pragma once
// The program speaks Ukrainian whatever the desktop's language: month and day names of the
// date controls and calendars, and the week starting on Monday.

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace platform {

inline QLocale programLocale() { return QLocale(QLocale::Ukrainian, QLocale::Ukraine); }

// Makes it the default of every control created afterwards (call before the first window).
inline void useProgramLocale() { QLocale::setDefault(programLocale()); }

// Qt's own texts (file, folder and print dialogs, their buttons and edit menus) in Ukrainian,
// from the translations installed with Qt (qtbase_uk). Once per application; false when the
// translations are not there and Qt keeps its English.
inline bool useProgramTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (app->findChild<QTranslator*>(QStringLiteral("qtbase_uk"))) return true;
    auto* qt = new QTranslator(app);
    qt->setObjectName(QStringLiteral("qtbase_uk"));
    if (!qt->load(programLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(qt)) {
        delete qt;
        return false;
    }
    return true;
}

}  // namespace platform
