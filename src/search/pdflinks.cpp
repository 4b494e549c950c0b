/*
 * Turns stored text into HTML with clickable PDF names, and turns a click on such a name into a
 * started viewer. pdfLinkedHtml makes the anchors, and their href comes back to openPdfLink as the
 * address. That function resolves it with pdfLinkFile, checks the folder and the viewer, and falls
 * back on getpdfprog when the viewer file is absent. PdfViewing carries the state between them:
 * getpdfprog writes the viewer it found there, so the same call can go on with it.
 */
#include "search/pdflinks.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "catalogue/regext.h"
#include "catalogue/settings.h"
#include "platform/errorlog.h"
#include "platform/filerunner.h"
#include "platform/messages.h"

namespace search {

namespace mb = platform::mb;

std::optional<QString> pdfLinkFile(const QString& address, const QString& documentFolder) {
    if (!address.endsWith(QStringLiteral("PDF"), Qt::CaseInsensitive)) return std::nullopt;
    QString name = address;
    // The prefix has to go before the colon test below, which would otherwise refuse each address
    // that carries it.
    name.remove(QStringLiteral("about:blank"));
    const qsizetype at = name.indexOf(QStringLiteral(".pdf"), 0, Qt::CaseInsensitive);
    // Four characters become three: "about:blankPlan.PDF" ends up as "Plan.pd" in the document
    // folder. Only the first match changes, so "a.pdf.pdf" gives "a.pd.pdf", and an address
    // without the dot keeps its name.
    if (at >= 0) name.replace(at, 4, QStringLiteral(".pd"));
    name = QDir::fromNativeSeparators(name.trimmed());
    // A link names a file of the document folder, never one elsewhere.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(u':') ||
        name.split(u'/').contains(QStringLiteral("..")))
        return std::nullopt;
    return QDir(documentFolder).filePath(name);
}

QString pdfLinkedHtml(const QStringList& lines, bool breakEach) {
    // Blanks, quotes and angle brackets end a name, so a match cannot break out of the href
    // attribute it is put into. The word boundary keeps "a.pdfx" from matching, while "a.pdf,"
    // links without its comma.
    static const QRegularExpression pdf(QStringLiteral(R"([^\s'"<>]+\.pdf\b)"),
                                        QRegularExpression::CaseInsensitiveOption);
    // The texts keep their blanks as the stored strings have them.
    QString html = QStringLiteral("<html><body><div style=\"white-space: pre-wrap\">");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        qsizetype from = 0;
        for (auto it = pdf.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            // Matching runs on the raw line and each piece is escaped afterwards, because the
            // capture offsets would no longer fit an already escaped text.
            html += line.mid(from, m.capturedStart() - from).toHtmlEscaped();
            const QString file = m.captured().toHtmlEscaped();
            html += QStringLiteral("<a href=\"") + file + QStringLiteral("\">") + file +
                    QStringLiteral("</a>");
            from = m.capturedEnd();
        }
        html += line.mid(from).toHtmlEscaped();
        // Two lines give two breaks with breakEach and one without it.
        if (breakEach || i + 1 < lines.size()) html += QStringLiteral("<br>");
    }
    return html + QStringLiteral("</div></body></html>");
}

bool getpdfprog(PdfViewing& v) {
    if (!v.launcher) return false;
    const auto app = catalogue::Associations(*v.launcher).getAssociatedApp(QStringLiteral("PDF"));
    if (!app || app->isEmpty() || !QFileInfo(*app).isFile()) return false;
    // Reached only when the associated program exists as a file, so a failed look-up leaves the
    // previous pdfviewer untouched.
    v.pdfviewer = *app;
    if (!v.settingsTable.isEmpty())
        platform::ignoreResult(
            catalogue::storeSetting(v.settingsTable, QStringLiteral("PDFViewer"), *app),
            "the viewer is used for this run; only its remembering failed");
    return true;
}

bool openPdfLink(const QString& address, PdfViewing& v, platform::Messages* messages) {
    const auto file = pdfLinkFile(address, v.documentFolder);
    // Other links end here silently, before the checks that show messages.
    if (!file) return false;
    if (!QFileInfo(v.documentFolder).isDir()) {
        if (messages)
            messages->tell(
                QStringLiteral("Папки \"") + v.documentFolder + QStringLiteral("\" не існує"),
                mb::Ok + mb::IconExclamation, QStringLiteral("Увага!"));
        return false;
    }
    if (!QFileInfo(v.pdfviewer).isFile()) {
        if (!messages) return false;
        const int a = messages->ask(
            QStringLiteral("Файлу \"") + v.pdfviewer +
                QStringLiteral("\" не існує. Цей файл програми необхідний для перегляду PDF.\n"
                               "Визначити автоматично розташування цього файлу?"),
            mb::YesNo + mb::IconQuestion, QStringLiteral("Увага!"));
        if (a != platform::answer::Yes) return false;
        // On success v.pdfviewer has been replaced, so the start below already uses the program
        // just found.
        if (!getpdfprog(v)) {
            messages->tell(
                QStringLiteral("Програму для перегляду PDF файлів не знайдено.\n"
                               "Якщо програма встановлена, вкажіть її назву в настройках програми"),
                mb::Ok + mb::IconExclamation, QStringLiteral("Увага!"));
            return false;
        }
    }
    return v.launcher && v.launcher->start(v.pdfviewer, {*file}, QFileInfo(*file).absolutePath());
}

}  // namespace search
