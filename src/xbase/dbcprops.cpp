#include "xbase/dbcprops.h"

#include <QFile>
#include <QFileInfo>

#include "platform/paths.h"

namespace xbase {

namespace {

quint32 readLe(const char* p, int width) {
    quint32 v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | quint8(p[i]);
    return v;
}

quint32 readBe32(const char* p) {
    return quint32(quint8(p[0])) << 24 | quint32(quint8(p[1])) << 16 | quint32(quint8(p[2])) << 8 |
           quint32(quint8(p[3]));
}

void appendLe(QByteArray& out, quint32 v, int width) {
    for (int i = 0; i < width; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}

QString brokenMessage() { return QStringLiteral("Пошкоджені властивості об'єкта контейнера"); }

}  // namespace

platform::Result<DbcProperties> DbcProperties::parse(const QByteArray& blob) {
    DbcProperties props;
    const char* p = blob.constData();
    const qsizetype size = blob.size();
    qsizetype at = 0;
    while (at < size) {
        if (size - at < 6) return platform::Result<DbcProperties>::fail(brokenMessage());
        const quint32 length = readLe(p + at, 4);
        const quint16 idWidth = quint16(readLe(p + at + 4, 2));
        if (idWidth < 1 || idWidth > 4 || length < quint32(6 + idWidth) ||
            length > quint64(size - at))
            return platform::Result<DbcProperties>::fail(brokenMessage());
        DbcProperty prop;
        prop.idWidth = idWidth;
        prop.id = readLe(p + at + 6, idWidth);
        prop.value = blob.mid(at + 6 + idWidth, length - 6 - idWidth);
        props.entries_.append(prop);
        at += length;
    }
    return props;
}

QByteArray DbcProperties::toBlob() const {
    QByteArray out;
    for (const DbcProperty& prop : entries_) {
        appendLe(out, quint32(6 + prop.idWidth + prop.value.size()), 4);
        appendLe(out, prop.idWidth, 2);
        appendLe(out, prop.id, prop.idWidth);
        out.append(prop.value);
    }
    return out;
}

bool DbcProperties::has(quint32 id) const { return value(id).has_value(); }

std::optional<QByteArray> DbcProperties::value(quint32 id) const {
    for (const DbcProperty& prop : entries_)
        if (prop.id == id) return prop.value;
    return std::nullopt;
}

std::optional<QString> DbcProperties::text(quint32 id, platform::CodePage cp) const {
    const auto raw = value(id);
    if (!raw) return std::nullopt;
    const qsizetype end = raw->indexOf('\0');
    return platform::decode(end < 0 ? *raw : raw->left(end), cp);
}

void DbcProperties::set(quint32 id, const QByteArray& raw) {
    for (DbcProperty& prop : entries_) {
        if (prop.id == id) {
            prop.value = raw;
            return;
        }
    }
    DbcProperty prop;
    prop.id = id;
    prop.value = raw;
    // Ids that do not fit one byte get the width they need.
    prop.idWidth = id <= 0xFF ? 1 : id <= 0xFFFF ? 2 : 4;
    entries_.append(prop);
}

void DbcProperties::setText(quint32 id, const QString& text, platform::CodePage cp) {
    set(id, platform::encode(text, cp) + QByteArray(1, '\0'));
}

bool DbcProperties::remove(quint32 id) {
    return entries_.removeIf([id](const DbcProperty& prop) { return prop.id == id; }) > 0;
}

QByteArray databasePropertyBlob() {
    DbcProperties props;
    // Version 10, stored most significant byte first as real containers have it.
    props.set(dbcprop::Version, QByteArray("\x00\x00\x00\x0a", 4));
    return props.toBlob();
}

QByteArray tablePropertyBlob(const QString& path, const QString& primaryKey,
                             platform::CodePage cp) {
    DbcProperties props;
    props.set(dbcprop::ObjectClass, QByteArray(1, '\x01'));
    props.setText(dbcprop::Path, path, cp);
    if (!primaryKey.isEmpty()) props.setText(dbcprop::PrimaryKey, primaryKey, cp);
    return props.toBlob();
}

QByteArray fieldPropertyBlob(const QString& defaultValue, platform::CodePage cp) {
    DbcProperties props;
    if (!defaultValue.isEmpty()) props.setText(dbcprop::DefaultValue, defaultValue, cp);
    return props.toBlob();
}

platform::Result<DbcContents> readDbcRows(const QString& dbcPath) {
    using R = platform::Result<DbcContents>;
    QFile dbf(dbcPath);
    if (!dbf.open(QIODevice::ReadOnly))
        return R::fail(QStringLiteral("Не вдалося відкрити контейнер %1").arg(dbcPath));
    const QByteArray data = dbf.readAll();
    const QString broken = QStringLiteral("Пошкоджений контейнер %1").arg(dbcPath);
    if (data.size() < 33) return R::fail(broken);
    const char* p = data.constData();
    const quint32 count = readLe(p + 4, 4);
    const quint32 headerLength = readLe(p + 8, 2);
    const quint32 recordLength = readLe(p + 10, 2);
    if (recordLength < 1 || headerLength > quint32(data.size())) return R::fail(broken);

    struct Column {
        int offset = -1;
        int length = 0;
        char type = 0;
    };
    Column objectId, parentId, objectType, objectName, property;
    // Offsets are summed from the lengths: not every writer fills in the stored ones.
    int offset = 1;
    for (quint32 at = 32; at + 32 <= headerLength && p[at] != '\x0d'; at += 32) {
        QByteArray name(p + at, 11);
        name.truncate(name.indexOf('\0') < 0 ? 11 : name.indexOf('\0'));
        const Column c{offset, quint8(p[at + 16]), p[at + 11]};
        offset += c.length;
        if (quint32(offset) > recordLength) return R::fail(broken);
        const QByteArray upper = name.toUpper();
        if (upper == "OBJECTID") objectId = c;
        if (upper == "PARENTID") parentId = c;
        if (upper == "OBJECTTYPE") objectType = c;
        if (upper == "OBJECTNAME") objectName = c;
        if (upper == "PROPERTY") property = c;
    }
    if (objectId.type != 'I' || objectId.length != 4 || parentId.type != 'I' ||
        parentId.length != 4 || objectType.offset < 0 || objectName.offset < 0 ||
        property.type != 'M' || (property.length != 4 && property.length != 10))
        return R::fail(broken);

    // The memo file beside it, as <name>.dct in any letter case.
    const QFileInfo info(dbcPath);
    const auto memoPath =
        platform::resolveExisting(info.completeBaseName() + QStringLiteral(".dct"), info.path());
    QByteArray memo;
    quint32 blockSize = 0;
    if (memoPath) {
        QFile f(*memoPath);
        if (!f.open(QIODevice::ReadOnly))
            return R::fail(QStringLiteral("Не вдалося відкрити %1").arg(*memoPath));
        memo = f.readAll();
        if (memo.size() >= 8) blockSize = quint32(quint8(memo[6])) << 8 | quint8(memo[7]);
    }

    DbcContents result;
    result.codePage = platform::codePageFromDbfMark(quint8(p[29]));
    for (quint32 i = 0; i < count; ++i) {
        const qint64 at = qint64(headerLength) + qint64(i) * recordLength;
        if (at + recordLength > data.size()) return R::fail(broken);
        const char* r = p + at;
        DbcRow row;
        row.recno = i + 1;
        row.deleted = r[0] == '*';
        row.objectId = qint32(readLe(r + objectId.offset, 4));
        row.parentId = qint32(readLe(r + parentId.offset, 4));
        row.objectType = platform::decode(
            QByteArray(r + objectType.offset, objectType.length).trimmed(), result.codePage);
        row.objectName = platform::decode(
            QByteArray(r + objectName.offset, objectName.length).trimmed(), result.codePage);
        const quint32 block = property.length == 4
                                  ? readLe(r + property.offset, 4)
                                  : QByteArray(r + property.offset, 10).trimmed().toUInt();
        if (block != 0) {
            const qint64 start = qint64(block) * blockSize;
            if (blockSize == 0 || start + 8 > memo.size())
                return R::fail(QStringLiteral("Пошкоджений файл %1")
                                   .arg(memoPath
                                            ? *memoPath
                                            : info.completeBaseName() + QStringLiteral(".dct")));
            const quint32 length = readBe32(memo.constData() + start + 4);
            if (start + 8 + length > memo.size())
                return R::fail(QStringLiteral("Пошкоджений файл %1").arg(*memoPath));
            row.property = memo.mid(start + 8, length);
        }
        result.rows.append(row);
    }
    return result;
}

QList<DbcTable> dbcTables(const DbcContents& dbc) {
    QList<DbcTable> tables;
    for (const DbcRow& row : dbc.rows) {
        if (row.deleted || !platform::equalsNoCase(row.objectType, QStringLiteral("Table")))
            continue;
        DbcTable t;
        t.objectId = row.objectId;
        t.name = row.objectName;
        if (const auto props = DbcProperties::parse(row.property))
            t.path = props->tablePath(dbc.codePage).value_or(QString());
        tables.append(t);
    }
    return tables;
}

QStringList dbcFieldLongNames(const DbcContents& dbc, qint32 tableObjectId) {
    QStringList names;
    for (const DbcRow& row : dbc.rows)
        if (!row.deleted && row.parentId == tableObjectId &&
            platform::equalsNoCase(row.objectType, QStringLiteral("Field")))
            names.append(row.objectName);
    return names;
}

platform::Result<QList<std::pair<QString, QString>>> pairLongFieldNames(
    const QStringList& shortNames, const QStringList& longNames) {
    if (shortNames.size() != longNames.size())
        return platform::Result<QList<std::pair<QString, QString>>>::fail(
            QStringLiteral("Опис полів таблиці в контейнері не відповідає таблиці"));
    QList<std::pair<QString, QString>> pairs;
    for (qsizetype i = 0; i < shortNames.size(); ++i) pairs.append({shortNames[i], longNames[i]});
    return pairs;
}

}  // namespace xbase
