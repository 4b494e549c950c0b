/*
 * Turns the language of Qt's input method into a two-letter code.
 */
#include "kernel/keyboard.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QLocale>

namespace kernel {

QString keyboardLanguage() {
    const QInputMethod* im = QGuiApplication::inputMethod();
    // With no input method the language is AnyLanguage, which matches no case and so gives "Xx",
    // as German would.
    const QLocale::Language lang = im ? im->locale().language() : QLocale::AnyLanguage;
    switch (lang) {
        case QLocale::Russian:
            return QStringLiteral("Ru");
        case QLocale::English:
            return QStringLiteral("En");
        case QLocale::Ukrainian:
            return QStringLiteral("Ua");
        default:
            return QStringLiteral("Xx");
    }
}

}  // namespace kernel
