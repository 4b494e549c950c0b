#include "browser/resultsets.h"

#include <QSet>

#include "platform/errorlog.h"
#include "platform/text.h"

namespace browsing {

QString recordWordEnding(qint64 n) {
    if (n < 0) n = -n;
    if (n >= 10 && (n / 10) % 10 == 1) return QStringLiteral("ів");
    switch (n % 10) {
        case 1:
            return QString();
        case 2:
        case 3:
        case 4:
            return QStringLiteral("и");
        default:
            return QStringLiteral("ів");
    }
}

QString getrecordcount(qint64 n) {
    return QStringLiteral("Знайдено %1 запис").arg(n) + recordWordEnding(n);
}

NavStatus navStatus(xbase::RecordSet& set) {
    NavStatus s{false, false};
    if (set.eof()) {
        s.endFile = true;
        set.goBottom();
    } else {
        set.skip(1);
        if (set.eof()) s.endFile = true;
        set.skip(-1);
    }
    if (set.bof() || set.eof()) {
        s.topFile = true;
    } else {
        set.skip(-1);
        if (set.bof())
            s.topFile = true;
        else
            set.skip(1);
    }
    if (s.topFile) set.goTop();
    return s;
}

int markColumn(const xbase::RecordSet& set) { return set.fieldIndex(QStringLiteral("checked")); }

bool isMarked(const xbase::RecordSet& set) {
    const int c = markColumn(set);
    if (c < 0 || set.bof() || set.eof()) return false;
    const xbase::Value v = set.value(c);
    return v.isLogical() ? v.asLogical() : v.asNumber() == 1;
}

platform::Status setMark(xbase::RecordSet& set, bool on) {
    const int c = markColumn(set);
    if (c < 0) return platform::Status::fail(QStringLiteral("Немає колонки відмітки."));
    const bool logical = set.field(c).type == xbase::FieldType::Logical;
    return set.replace(c, logical ? xbase::Value::logical(on) : xbase::Value::number(on ? 1 : 0));
}

int markedCount(xbase::RecordSet& set) {
    int n = 0;
    xbase::forEachRow(set, [&] {
        if (isMarked(set)) ++n;
        return true;
    });
    return n;
}

namespace {

QString trimmedText(const xbase::RecordSet& set, const QString& field) {
    return set.value(field).asText().trimmed();
}

}  // namespace

bool makeselection(xbase::RecordSet& source, xbase::RecordSet& target, QString prompt,
                   const SelectionEnv& env) {
    using namespace platform;
    if (prompt.isEmpty()) prompt = QStringLiteral("Додати до вибраного ");
    auto shown = [&](const QString& caption) {
        return env.shownCaption ? env.shownCaption(caption) : caption;
    };
    if (source.eof() || source.recordCount() == 0) {
        if (env.messages)
            env.messages->tell(QStringLiteral("Перелік порожній!"), mb::IconExclamation,
                               QStringLiteral(""));
        return false;
    }
    const uint32_t current = source.currentRecno();
    const QString currentCaption = shown(trimmedText(source, QStringLiteral("caption"))).trimmed();
    QStringList markedCaptions;
    int count = 0;
    xbase::forEachRow(source, [&] {
        if (isMarked(source)) {
            ++count;
            if (count <= 5)
                markedCaptions << shown(trimmedText(source, QStringLiteral("caption"))).trimmed();
        }
        return true;
    });
    source.goTo(current);

    QString text;
    QString title = QStringLiteral("");
    if (count == 0)
        text = prompt + currentCaption;
    else if (count <= 5)
        text = prompt + u'\n' + markedCaptions.join(u'\n');
    else {
        text = prompt + QString::number(count) + QStringLiteral(" запис") +
               recordWordEnding(count) + u'?';
        title = QStringLiteral("Вибране");
    }
    const int answer =
        env.messages ? env.messages->ask(text, mb::YesNo + mb::IconQuestion, title) : answer::Yes;
    if (std::abs(answer) != answer::Yes) return false;
    if (count == 0) platform::ignoreResult(setMark(source, true), "a mark in the in-memory result");

    QSet<QString> held;
    xbase::forEachRow(target, [&] {
        held.insert(trimmedText(target, QStringLiteral("id")));
        return true;
    });
    xbase::forEachRow(source, [&] {
        if (!isMarked(source)) return true;
        const QString id = trimmedText(source, QStringLiteral("id"));
        if (!held.contains(id)) {
            held.insert(id);
            if (target.appendBlank()) {
                platform::ignoreResult(
                    target.replace(QStringLiteral("id"), source.value(QStringLiteral("id"))),
                    "a row of the in-memory result");
                platform::ignoreResult(target.replace(QStringLiteral("caption"),
                                                      source.value(QStringLiteral("caption"))),
                                       "a row of the in-memory result");
                platform::ignoreResult(target.replace(QStringLiteral("nameua"),
                                                      source.value(QStringLiteral("nameua"))),
                                       "a row of the in-memory result");
                for (const QString& f : env.alsoCopy)
                    if (target.fieldIndex(f) >= 0 && source.fieldIndex(f) >= 0)
                        platform::ignoreResult(target.replace(f, source.value(f)),
                                               "a row of the in-memory result");
                if (env.fillExtras) env.fillExtras(target, id);
            }
        }
        platform::ignoreResult(setMark(source, false), "a mark in the in-memory result");
        return true;
    });
    source.goTo(current);
    return true;
}

std::vector<xbase::ColumnDef> printColumns(const xbase::RecordSet& documents) {
    std::vector<xbase::ColumnDef> cols;
    for (const char* name : {"id", "caption", "nameua"}) {
        const int i = documents.fieldIndex(QString::fromLatin1(name));
        xbase::ColumnDef c{QString::fromLatin1(name), xbase::FieldType::Character, 240};
        if (i >= 0) {
            const xbase::Field& f = documents.field(i);
            c.type = f.isMemo() ? xbase::FieldType::Memo : f.type;
            c.width = f.isMemo() ? 0 : f.length;
            c.decimals = f.decimals;
        }
        cols.push_back(c);
    }
    cols.push_back({QStringLiteral("checked"), xbase::FieldType::Numeric, 1});
    return cols;
}

}  // namespace browsing
