#include "mkdata.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <cmath>
#include <tuple>

#include "admin/admintables.h"
#include "catalogue/regext.h"
#include "catalogue/settings.h"
#include "ordering/orderreports.h"
#include "ordering/ordertables.h"
#include "ordering/requisites.h"
#include "platform/paths.h"
#include "reports/templates.h"
#include "search/savedqueries.h"
#include "shell/toolbartable.h"

namespace mkdata {

using platform::Status;

platform::Result<QList<QStringList>> readCsv(const QString& path) {
    using R = platform::Result<QList<QStringList>>;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return R::fail(QStringLiteral("Cannot read ") + path);
    const QString text = QString::fromUtf8(f.readAll());
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == u',') {
            record << field;
            field.clear();
            any = true;
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            if (any || !field.isEmpty()) records << (record << field);
            record.clear();
            field.clear();
            any = false;
        } else {
            field += c;
            any = true;
        }
    }
    if (quoted) return R::fail(path + QStringLiteral(": a quoted field does not end"));
    if (any || !field.isEmpty()) records << (record << field);
    return records;
}

namespace {

// A short click: 40 ms of a fading 1.8 kHz tone, 16-bit mono PCM at 22 050 Hz, in a RIFF
// WAVE file as every sound player reads it.
Status saveClick(const QString& stored, const QString& folder) {
    constexpr int rate = 22050;
    constexpr int samples = rate * 40 / 1000;
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double fade = 1.0 - double(i) / samples;
        const auto v = qint16(9000 * fade * fade * std::sin(2 * M_PI * 1800 * t));
        pcm.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    auto le32 = [](QByteArray& b, quint32 v) {
        for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [](QByteArray& b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    QByteArray wav("RIFF");
    le32(wav, quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    le32(wav, 16);
    le16(wav, 1);  // PCM
    le16(wav, 1);  // mono
    le32(wav, rate);
    le32(wav, rate * 2);
    le16(wav, 2);
    le16(wav, 16);
    wav.append("data");
    le32(wav, quint32(pcm.size()));
    wav.append(pcm);
    const QString file = platform::resolvePath(stored, folder);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return Status::fail(QStringLiteral("Cannot make the folder of ") + file);
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(wav) != wav.size())
        return Status::fail(QStringLiteral("Cannot write ") + file);
    return Status::ok();
}

Status savePicture(const QString& name, int size, const QString& stored, const QString& folder,
                   const char* format = nullptr) {
    QImage img = pictogram(name, size);
    if (img.isNull()) return Status::fail(QStringLiteral("No pictogram named ") + name);
    if (format && (QByteArray(format) == "BMP" || QByteArray(format) == "JPG")) {
        // A bitmap or a photo keeps no transparency: lay the picture on the window's grey.
        QImage flat(img.size(), QImage::Format_RGB32);
        flat.fill(QColor(239, 239, 239));
        QPainter p(&flat);
        p.drawImage(0, 0, img);
        p.end();
        img = flat;
    }
    const QString file = platform::resolvePath(stored, folder);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return Status::fail(QStringLiteral("Cannot make the folder of ") + file);
    if (!img.save(file, format)) return Status::fail(QStringLiteral("Cannot write ") + file);
    return Status::ok();
}

platform::Result<std::vector<shell::ToolbarRow>> toolbarRows(const QString& csv) {
    using R = platform::Result<std::vector<shell::ToolbarRow>>;
    auto records = readCsv(csv);
    if (!records) return R::fail(records.message());
    const QStringList want{"id", "parent", "picture", "method", "tooltip", "type", "showin"};
    if (records->isEmpty() || records->first() != want)
        return R::fail(csv + QStringLiteral(": the header must be ") + want.join(u','));
    std::vector<shell::ToolbarRow> rows;
    for (int i = 1; i < records->size(); ++i) {
        const QStringList& r = (*records)[i];
        if (r.size() != want.size())
            return R::fail(csv +
                           QStringLiteral(": line %1 has %2 fields").arg(i + 1).arg(r.size()));
        bool ok = false;
        const int type = r[5].trimmed().toInt(&ok);
        if (!ok) return R::fail(csv + QStringLiteral(": line %1: type is no number").arg(i + 1));
        rows.push_back({r[0], r[1], r[2], r[3], r[4], type, r[6]});
    }
    return rows;
}

// The order statuses' pictures: a coloured dot each, as PNG bytes.
QList<QByteArray> statusPictures() {
    const QColor colours[] = {QColor(40, 150, 60),   QColor(60, 110, 200), QColor(230, 160, 30),
                              QColor(140, 140, 140), QColor(200, 50, 50),  QColor(160, 80, 180)};
    QList<QByteArray> out;
    for (const QColor& c : colours) {
        QImage img(16, 16, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(c);
        p.setPen(c.darker());
        p.drawEllipse(2, 2, 12, 12);
        p.end();
        QByteArray bytes;
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        out << bytes;
    }
    return out;
}

}  // namespace

Status layOut(const QString& rowsFolder, const QString& programFolder) {
    const QString data = QDir(programFolder).filePath(QStringLiteral("data"));
    if (!QDir().mkpath(data)) return Status::fail(QStringLiteral("Cannot make ") + data);
    QSet<QString> drawn;
    for (const char* table : {"toolbar", "External"}) {
        const QString name = QString::fromLatin1(table);
        auto rows = toolbarRows(QDir(rowsFolder).filePath(name + QStringLiteral(".csv")));
        if (!rows) return rows.status();
        if (Status s =
                shell::writeToolbarTable(QDir(data).filePath(name + QStringLiteral(".dbf")), *rows);
            !s)
            return s;
        for (const shell::ToolbarRow& r : *rows) {
            if (r.parent == QLatin1String("0_") || r.type != 0 || r.picture.isEmpty()) continue;
            if (drawn.contains(r.picture)) continue;
            const QString base = QFileInfo(QString(r.picture).replace(u'\\', u'/')).baseName();
            if (Status s = savePicture(base, 32, r.picture, programFolder); !s) return s;
            drawn.insert(r.picture);
        }
    }
    // The program's settings and the viewer table start with their defaults; once there they
    // are the user's, and a new layout keeps them.
    const QString settings = QDir(data).filePath(QStringLiteral("settings.dbf"));
    if (!QFileInfo::exists(settings))
        if (Status s = catalogue::writeDefaultSettingsTable(settings); !s) return s;
    const QString regext = QDir(data).filePath(QStringLiteral("RegExt.dbf"));
    if (!QFileInfo::exists(regext))
        if (Status s = catalogue::writeRegExt(regext, {}); !s) return s;
    // The saved queries window's tables, with a few queries.
    if (Status s = search::writeShippedQueries(data); !s) return s;
    // The log codes of the activity log, shipped in data/admin.
    if (Status s = admin::writeShippedCodes(QDir(data).filePath(QStringLiteral("admin"))); !s)
        return s;
    // The order tables' templates, which the browser installs into a database.
    if (Status s = ordering::writeOrderTemplates(
            QDir(programFolder).filePath(QStringLiteral("Orders")), statusPictures());
        !s)
        return s;
    if (Status s =
            ordering::writeReportTemplates(QDir(programFolder).filePath(QStringLiteral("Reports")));
        !s)
        return s;
    // The report wizards' templates.
    if (Status s =
            reports::writeWizardTemplates(QDir(programFolder).filePath(QStringLiteral("Reports")));
        !s)
        return s;
    // The order template of the order requisites window.
    if (Status s =
            ordering::writeOrderTemplate(QDir(programFolder).filePath(QStringLiteral("Reports")));
        !s)
        return s;
    // The menu's icons and the main window's pictures.
    if (Status s = savePicture(QStringLiteral("open"), 16, QStringLiteral("picts\\16x16\\Open.ico"),
                               programFolder, "ICO");
        !s)
        return s;
    if (Status s = savePicture(QStringLiteral("cardprint"), 16,
                               QStringLiteral("picts\\16x16\\print.ico"), programFolder, "ICO");
        !s)
        return s;
    if (Status s = savePicture(QStringLiteral("fullscreen"), 16,
                               QStringLiteral("pictures\\fullscreen.bmp"), programFolder, "BMP");
        !s)
        return s;
    // The group picker's click.
    if (Status s = saveClick(QStringLiteral("sounds\\start.wav"), programFolder); !s) return s;
    // The index page's "Показати" and the open dialog's not-found block.
    if (Status s = savePicture(QStringLiteral("apply"), 16, QStringLiteral("pictures\\apply.bmp"),
                               programFolder, "BMP");
        !s)
        return s;
    if (Status s = savePicture(QStringLiteral("info2"), 24,
                               QStringLiteral("picts\\24x24\\info2.ico"), programFolder, "ICO");
        !s)
        return s;
    // The administration windows' buttons.
    static const std::pair<const char*, const char*> adminPictures[] = {
        {"user", "picts\\user.ico"},
        {"edit", "picts\\edit.ico"},
        {"userdell", "picts\\userdell.ico"},
        {"undo", "picts\\undo.ico"},
        {"save", "picts\\save.ico"},
        {"shutdown", "shutdown.ico"},
        {"data", "picts\\data.ico"},
        {"datadel", "picts\\datadel.ico"},
        {"add", "picts\\new.ico"},
        {"delete", "picts\\file_del.ico"},
        {"checkmark", "picts\\checkmark.ico"},
        {"play2", "picts\\play2.ico"},
        {"play", "picts\\play.ico"},
        {"skip forward", "picts\\skip forward.ico"},
        {"fast forward", "picts\\fast forward.ico"},
        {"add", "picts\\file_apply.ico"},
        {"delete", "picts\\delete.ico"},
        {"cardprint", "picts\\print.ico"},
        {"filter", "picts\\filter.ico"},
        {"unfilter", "picts\\unfilter.ico"},
        {"delete", "picts\\clear.ico"},
    };
    for (const auto& [name, stored] : adminPictures)
        if (Status s = savePicture(QString::fromLatin1(name), 32, QString::fromLatin1(stored),
                                   programFolder, "ICO");
            !s)
            return s;
    // The program's icon (every window's), the log-on dialog's icon and picture, the
    // maintenance windows' icon.
    static const std::tuple<int, const char*, const char*> programPictures[] = {
        {48, "Tvessar.ico", "ICO"},
        {16, "PICTURES\\TKST16.ICO", "ICO"},
        {96, "picts\\logi.jpg", "JPG"},
        {48, "picts\\48x48\\apps1.ico", "ICO"},
    };
    for (const auto& [size, stored, format] : programPictures)
        if (Status s = savePicture(QStringLiteral("about"), size, QString::fromLatin1(stored),
                                   programFolder, format);
            !s)
            return s;
    return savePicture(QStringLiteral("about"), 256, QStringLiteral("pictures\\about.png"),
                       programFolder, "PNG");
}

}  // namespace mkdata
