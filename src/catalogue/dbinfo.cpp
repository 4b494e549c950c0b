#include "catalogue/dbinfo.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include "catalogue/catalogue.h"
#include "model/htmlescape.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace catalogue {

using platform::Status;

DatabaseInfoView databaseInfo(const QString& folder) {
    DatabaseInfoView view;
    auto info = readInfo(folder);
    if (!info) {
        view.fragment = QStringLiteral(
            "<div style=\"background-image: url('../picts/24x24/info2.ico'); "
            "background-repeat: no-repeat; padding-left: 30px;\">"
            "За вказаним шляхом базу не знайдено!</div>");
        return view;
    }
    view.found = true;
    // The comment is kept HTML and shown as such; the rest is text.
    const QStringList cells = {QStringLiteral("Код бази:"),
                               model::htmlText(info->id),
                               QStringLiteral("Повна назва:"),
                               model::htmlText(info->name),
                               QStringLiteral("Примітка:"),
                               model::sanitizeHtml(info->comment),
                               QStringLiteral("Код останнього оновлення:"),
                               model::htmlText(info->crntupdate)};
    QString html = QStringLiteral("<table width=\"100%\">");
    for (int i = 0; i < cells.size(); ++i) {
        const bool head = i % 2 == 0;
        const QString style =
            i == cells.size() - 1 ? QStringLiteral(" style=\"font-size: 10px\"") : QString();
        html +=
            QStringLiteral("<tr><td class=\"%1\"%2>%3</td></tr>")
                .arg(head ? QStringLiteral("tbHead") : QStringLiteral("tbData"), style, cells[i]);
    }
    view.fragment = html + QStringLiteral("</table>");
    if (!info->crntupdate.isEmpty()) {
        if (auto p = fileIn(folder, protocolFileName(info->crntupdate))) view.protocol = *p;
        if (auto c = fileIn(folder, changeListFileName(info->crntupdate))) view.changeList = *c;
    }
    return view;
}

QString infoPage(const QString& fragment, const QString& htmFolder) {
    QString base = QUrl::fromLocalFile(htmFolder).toString();
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return QStringLiteral(
               "<html><head><base href=\"%1\">"
               "<link rel=\"stylesheet\" type=\"text/css\" href=\"default.css\" media=\"screen\">"
               "<link rel=\"stylesheet\" type=\"text/css\" href=\"print.css\" media=\"print\">"
               "</head><body style=\"padding: 5px\">%2</body></html>")
        .arg(base.toHtmlEscaped(), fragment);
}

Status appendErrorLog(const QString& programFolder, const QString& operation,
                      const QStringList& fields, bool trimFields) {
    QString line = operation;
    for (int i = 0; i < 7; ++i) {
        QString f = i < fields.size() ? fields[i] : QString();
        if (trimFields) f = f.trimmed();
        line += QLatin1Char('\t') + (f.isEmpty() ? QStringLiteral(".NULL.") : f);
    }
    const QString path = platform::resolvePath(QStringLiteral("Errors.log"), programFolder);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return Status::fail(QStringLiteral("Не вдалося відкрити %1").arg(path));
    const QByteArray bytes = platform::encode(line) + QByteArray("\n\r");
    if (file.write(bytes) != bytes.size())
        return Status::fail(QStringLiteral("Не вдалося записати %1").arg(path));
    return Status::ok();
}

}  // namespace catalogue
