// The table commands: structure, dump, copy, check, reindex, tags.
#include <QFileInfo>

#include "command.h"
#include "platform/paths.h"
#include "xbase/fieldcodec.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

using namespace xbase;

namespace xbtool {
namespace {

QString kindName(ErrorKind k) {
    switch (k) {
        case ErrorKind::None:
            return QStringLiteral("ok");
        case ErrorKind::Io:
            return QStringLiteral("io");
        case ErrorKind::NotATable:
            return QStringLiteral("not-a-table");
        case ErrorKind::Unsupported:
            return QStringLiteral("unsupported");
        case ErrorKind::Truncated:
            return QStringLiteral("truncated");
        case ErrorKind::BadStructure:
            return QStringLiteral("bad-structure");
        case ErrorKind::CountMismatch:
            return QStringLiteral("count-mismatch");
        case ErrorKind::MemoMissing:
            return QStringLiteral("memo-missing");
        case ErrorKind::BadMemo:
            return QStringLiteral("bad-memo");
        case ErrorKind::BadIndex:
            return QStringLiteral("bad-index");
        case ErrorKind::BadValue:
            return QStringLiteral("bad-value");
        case ErrorKind::NumericOverflow:
            return QStringLiteral("numeric-overflow");
        case ErrorKind::NoSuchField:
            return QStringLiteral("no-such-field");
        case ErrorKind::NoSuchRecord:
            return QStringLiteral("no-such-record");
        case ErrorKind::NotAllowed:
            return QStringLiteral("not-allowed");
        case ErrorKind::Locked:
            return QStringLiteral("locked");
        case ErrorKind::IndexMissing:
            return QStringLiteral("index-missing");
        case ErrorKind::IndexBehind:
            return QStringLiteral("index-behind");
        case ErrorKind::UnknownCodePage:
            return QStringLiteral("unknown-code-page");
    }
    return QString();
}

std::unique_ptr<Table> openOrSay(const QString& path, Io& io, OpenMode mode = OpenMode::ReadOnly,
                                 const OpenOptions& o = {}) {
    auto t = Table::open(path, mode, o);
    if (!t) {
        io.err << kindName(t.kind()) << ": " << t.message() << '\n';
        return nullptr;
    }
    for (const Problem& w : (*t)->header().warnings)
        io.err << "warning: " << kindName(w.kind) << ": " << w.message << '\n';
    return std::move(*t);
}

int structure(const QStringList& args, Io& io) {
    if (args.size() != 1) return 2;
    // The header of a table the other commands refuse is what one wants to see then.
    OpenOptions o;
    o.allowCountMismatch = true;
    o.allowMissingMemo = true;
    o.withoutIndex = true;
    auto t = openOrSay(args[0], io, OpenMode::ReadOnly, o);
    if (!t) return 1;
    if (t->countMismatch() || (t->header().hasMemoFields() && !t->memo()))
        for (const Problem& p : t->check())
            if (p.kind == ErrorKind::CountMismatch || p.kind == ErrorKind::MemoMissing)
                io.err << "warning: " << kindName(p.kind) << ": " << p.message << '\n';
    const Header& h = t->header();
    io.out << "Table: " << t->path() << '\n'
           << "Type: 0x" << QString::number(h.typeByte, 16).rightJustified(2, QLatin1Char('0'))
           << " (" << formatName(t->format()) << ")\n"
           << "Records: " << t->recordCount() << '\n'
           << "Header length: " << h.headerLength << '\n'
           << "Record length: " << h.recordLength << '\n'
           << "Code page mark: 0x"
           << QString::number(h.codePageMark, 16).rightJustified(2, QLatin1Char('0')) << '\n'
           << "Table flags: 0x"
           << QString::number(h.tableFlags, 16).rightJustified(2, QLatin1Char('0')) << '\n'
           << "Last update: " << h.lastUpdate.toString(Qt::ISODate) << '\n'
           << "Container: " << t->backlink() << '\n';
    if (t->memo())
        io.out << "Memo file: " << t->memo()->path() << " (block size " << t->memo()->blockSize()
               << ", next free block " << t->memo()->nextFree() << ")\n";
    io.out << "Fields:\n";
    io.out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                  .arg(QStringLiteral("Name"), -11)
                  .arg(QStringLiteral("Type"), -4)
                  .arg(QStringLiteral("Len"), 4)
                  .arg(QStringLiteral("Dec"), 4)
                  .arg(QStringLiteral("Offset"), 6)
                  .arg(QStringLiteral("Flags"));
    for (const Field& f : h.fields) {
        QStringList flags;
        if (f.isSystem()) flags << QStringLiteral("system");
        if (f.isNullable()) flags << QStringLiteral("null");
        if (f.isBinary()) flags << QStringLiteral("binary");
        if (f.isAutoIncrement())
            flags << QStringLiteral("autoinc next %1 step %2").arg(f.autoNext).arg(f.autoStep);
        io.out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                      .arg(f.name, -11)
                      .arg(QString(QChar::fromLatin1(char(f.type))), -4)
                      .arg(f.length, 4)
                      .arg(f.decimals, 4)
                      .arg(f.offset, 6)
                      .arg(flags.join(QStringLiteral(", ")));
    }
    return 0;
}

QString csvField(const QString& s) {
    bool quote = s == QLatin1String("\\N");
    for (const QChar c : s)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\n') ||
            c == QLatin1Char('\r')) {
            quote = true;
            break;
        }
    if (quote) {
        QString q = s;
        q.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return QLatin1Char('"') + q + QLatin1Char('"');
    }
    return s;
}

QString csvValue(const Field& f, const Value& v) {
    // A blank field is empty, unlike NULL.
    if (v.isBlank()) return QString();
    switch (v.kind()) {
        case Value::Kind::Null:
            return QStringLiteral("\\N");
        case Value::Kind::Text: {
            QString s = v.asText();
            if (f.type == FieldType::Character)
                while (s.endsWith(QLatin1Char(' '))) s.chop(1);
            return csvField(s);
        }
        case Value::Kind::Number:
            switch (f.type) {
                case FieldType::Numeric:
                case FieldType::Float:
                    return QString::number(v.asNumber(), 'f', f.decimals);
                case FieldType::Integer:
                    return QString::number(qint64(v.asNumber()));
                case FieldType::Currency:
                    return QString::number(v.asNumber(), 'f', 4);
                default:
                    return QString::number(v.asNumber(), 'g', 17);
            }
        case Value::Kind::Date:
            return v.asDate().toString(Qt::ISODate);
        case Value::Kind::DateTime: {
            const QDateTime t = v.asDateTime();
            if (!t.isValid()) return QString();
            return t.toString(t.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                              : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        }
        case Value::Kind::Logical:
            return v.asLogical() ? QStringLiteral("T") : QStringLiteral("F");
        case Value::Kind::Binary:
            return QString::fromLatin1(v.asBinary().toHex());
    }
    return QString();
}

// Numbers and dates whose stored digits are what csvValue() would write, appended as they
// stand; false for anything else (csvValue() then writes it from its value).
bool plainCell(const Field& f, const char* bytes, QString& line) {
    if (f.type == FieldType::Date && f.length == 8) {
        bool blank = true, digits = true;
        for (int i = 0; i < 8; ++i) {
            blank = blank && bytes[i] == ' ';
            digits = digits && bytes[i] >= '0' && bytes[i] <= '9';
        }
        if (blank) return true;
        if (!digits) return false;
        auto num = [&](int at, int n) {
            int v = 0;
            for (int i = 0; i < n; ++i) v = v * 10 + (bytes[at + i] - '0');
            return v;
        };
        const int y = num(0, 4);
        if (y < 1 || !QDate(y, num(4, 2), num(6, 2)).isValid()) return false;
        line += QLatin1String(bytes, 4);
        line += QLatin1Char('-');
        line += QLatin1String(bytes + 4, 2);
        line += QLatin1Char('-');
        line += QLatin1String(bytes + 6, 2);
        return true;
    }
    if (f.type != FieldType::Numeric && f.type != FieldType::Float) return false;
    int a = 0, b = f.length;
    while (a < b && bytes[a] == ' ') ++a;
    while (b > a && bytes[b - 1] == ' ') --b;
    if (a == b) return true;  // blank
    // [-]digits[.decimals digits], no leading zero, not a negative zero.
    int i = a;
    const bool negative = bytes[i] == '-';
    if (negative) ++i;
    const int intStart = i;
    bool nonZero = false;
    for (; i < b && bytes[i] >= '0' && bytes[i] <= '9'; ++i) nonZero = nonZero || bytes[i] != '0';
    const int intDigits = i - intStart;
    if (intDigits == 0 || intDigits > 15 || (intDigits > 1 && bytes[intStart] == '0')) return false;
    if (f.decimals > 0) {
        if (i >= b || bytes[i] != '.') return false;
        ++i;
        int d = 0;
        for (; i < b && bytes[i] >= '0' && bytes[i] <= '9'; ++i, ++d)
            nonZero = nonZero || bytes[i] != '0';
        if (d != f.decimals) return false;
    }
    if (i != b || (negative && !nonZero)) return false;
    line += QLatin1String(bytes + a, b - a);
    return true;
}

int dump(const QStringList& argsIn, Io& io) {
    QStringList args = argsIn;
    const bool withDeleted = args.removeAll(QStringLiteral("--deleted")) > 0;
    QString order;
    const qsizetype o = args.indexOf(QStringLiteral("--order"));
    if (o >= 0) {
        if (o + 1 >= args.size()) return 2;
        order = args[o + 1];
        args.remove(o, 2);
    }
    if (args.size() != 1) return 2;
    auto t = openOrSay(args[0], io);
    if (!t) return 1;
    QStringList head;
    if (withDeleted) head << QStringLiteral("_DELETED");
    for (const Field& f : t->fields()) head << csvField(f.displayName());
    io.out << head.join(QLatin1Char(',')) << "\r\n";
    int rc = 0;
    const Table* tp = t.get();  // the work area below takes over the table
    // One line per record, built in reused strings: character fields go straight from the
    // record's bytes into text, the others through their values.
    QString line, text;  // lines go out in large pieces
    auto row = [&](const char* raw, uint32_t recno) {
        if (withDeleted) line += raw[0] == '*' ? QLatin1String("T,") : QLatin1String("F,");
        for (int i = 0; i < tp->fieldCount(); ++i) {
            if (i > 0) line += QLatin1Char(',');
            const Field& f = tp->field(i);
            if (f.nullBit < 0 && plainCell(f, raw + f.offset, line)) continue;
            const bool memoText = f.type == FieldType::Memo && !f.isBinary();
            if ((f.type == FieldType::Character || memoText) && f.nullBit < 0 && !f.isBinary()) {
                const Problem p = tp->decodeText(raw, i, text, recno);
                if (p.kind == ErrorKind::None) {
                    qsizetype n = text.size();
                    if (!memoText)
                        while (n > 0 && text.at(n - 1) == QLatin1Char(' ')) --n;
                    text.truncate(n);
                    line += csvField(text);
                    continue;
                }
            }
            // Bytes that are no value of their type fail the dump, naming record and field,
            // rather than coming out as NULL or blank.
            const QString bad =
                undecodableMessage(tp->path(), recno, f, raw, tp->header().nullFlags());
            if (!bad.isEmpty()) {
                io.err << kindName(ErrorKind::BadValue) << ": " << bad << '\n';
                rc = 1;
                continue;
            }
            auto v = tp->decode(raw, i, recno);
            if (!v) {
                io.err << kindName(v.kind()) << ": " << v.message() << '\n';
                rc = 1;
                continue;
            }
            line += csvValue(f, *v);
        }
        line += QLatin1String("\r\n");
        if (line.size() > (1 << 18)) {
            io.out << line;
            line.truncate(0);  // keeps its buffer
        }
    };
    if (!order.isEmpty()) {
        WorkArea w(std::move(t));
        ExprSettings st;
        st.deletedVisible = withDeleted;
        w.setSettings(st);
        platform::Status s = w.setOrder(order);
        if (!s) {
            io.err << (w.indexDamaged() ? kindName(ErrorKind::BadIndex)
                                        : QStringLiteral("no-such-tag"))
                   << ": " << s.message() << '\n';
            return 1;
        }
        QByteArray rec(tp->header().recordLength, Qt::Uninitialized);
        for (bool ok = w.goTop(); ok; ok = w.skip()) {
            const uint32_t r = w.currentRecno();
            const Problem p = tp->readRecord(r, rec.data());
            if (p.kind != ErrorKind::None) {
                io.err << kindName(p.kind) << ": " << p.message << '\n';
                rc = 1;
                continue;
            }
            row(rec.constData(), r);
        }
        io.out << line;
        if (!w.error().isOk()) {
            io.err << (w.indexDamaged() ? kindName(ErrorKind::BadIndex) : QStringLiteral("index"))
                   << ": " << w.error().message() << '\n';
            rc = 1;
        }
        return rc;
    }
    Reader rd(*t, withDeleted);
    while (rd.next()) row(rd.raw(), rd.recno());
    io.out << line;
    if (rd.problem().kind != ErrorKind::None) {
        io.err << kindName(rd.problem().kind) << ": " << rd.problem().message << '\n';
        rc = 1;
    }
    return rc;
}

// One line per tag: name, key expression, FOR expression, then the flags.
int tags(const QStringList& args, Io& io) {
    if (args.size() != 1) return 2;
    auto t = openOrSay(args[0], io);
    if (!t) return 1;
    if (!t->index()) {
        if (!t->indexProblem().isEmpty()) {
            io.err << "index: " << t->indexProblem() << '\n';
            return 1;
        }
        return 0;
    }
    for (const TableIndex::Tag& tag : t->index()->tags()) {
        QStringList flags;
        if (tag.info.unique) flags << QStringLiteral("unique");
        if (tag.info.candidate) flags << QStringLiteral("candidate");
        if (tag.info.descending) flags << QStringLiteral("descending");
        if (!tag.info.isMachine()) flags << QStringLiteral("collate=") + tag.info.collation;
        io.out << tag.info.name << '\t' << tag.info.keyExpression << '\t'
               << (tag.info.forExpression.isEmpty() ? QStringLiteral("-") : tag.info.forExpression)
               << '\t' << (flags.isEmpty() ? QStringLiteral("-") : flags.join(QLatin1Char(',')))
               << '\n';
    }
    return 0;
}

int copy(const QStringList& args, Io& io) {
    if (args.size() != 2) return 2;
    auto t = openOrSay(args[0], io);
    if (!t) return 1;
    platform::Status s = t->copyTo(platform::resolvePath(args[1]));
    if (!s) {
        io.err << kindName(t->lastProblem().kind) << ": " << s.message() << '\n';
        return 1;
    }
    return 0;
}

int check(const QStringList& args, Io& io) {
    if (args.size() != 1) return 2;
    OpenOptions o;
    o.allowMissingMemo = true;
    o.allowCountMismatch = true;  // check reports it with the rest
    auto t = openOrSay(args[0], io, OpenMode::ReadOnly, o);
    if (!t) return 1;
    const auto problems = t->check();
    for (const Problem& p : problems) io.out << kindName(p.kind) << ": " << p.message << '\n';
    if (problems.empty()) io.out << "ok: " << t->path() << '\n';
    return problems.empty() ? 0 : 1;
}

// Rebuilds the structural index from the definitions of its own tags.
int reindex(const QStringList& args, Io& io) {
    if (args.size() != 1) return 2;
    auto t = openOrSay(args[0], io, OpenMode::Exclusive);
    if (!t) return 1;
    QStringList converted;
    if (t->index())
        for (const TableIndex::Tag& tag : t->index()->tags())
            if (!tag.info.isMachine())
                converted << tag.info.name + QLatin1Char(' ') + tag.info.collation;
    platform::Status s = t->reindex();
    if (!s) {
        io.err << kindName(t->lastProblem().kind) << ": " << s.message() << '\n';
        return 1;
    }
    for (const QString& c : converted) io.out << "tag " << c << " is now in MACHINE order\n";
    io.out << "reindexed: " << t->index()->path() << " (" << t->index()->tagCount() << " tags)\n";
    return 0;
}

Register structureCmd({QStringLiteral("structure"), QStringLiteral("TABLE"),
                       QStringLiteral("the header and the fields"), structure});
Register dumpCmd({QStringLiteral("dump"), QStringLiteral("TABLE [--deleted] [--order TAG]"),
                  QStringLiteral("the rows as UTF-8 CSV, NULL as \\N; deleted rows with --deleted; "
                                 "in a tag's order with --order"),
                  dump});
Register tagsCmd({QStringLiteral("tags"), QStringLiteral("TABLE"),
                  QStringLiteral("the tags of the structural index: name, key, FOR (or -), flags"),
                  tags});
Register copyCmd({QStringLiteral("copy"), QStringLiteral("TABLE OUT"),
                  QStringLiteral("a free table with the memos, without deleted rows"), copy});
Register checkCmd({QStringLiteral("check"), QStringLiteral("TABLE"),
                   QStringLiteral("looks for damage, the structural index's tags checked against "
                                  "the rows; exit status 1 when there is some"),
                   check});
Register reindexCmd({QStringLiteral("reindex"), QStringLiteral("TABLE"),
                     QStringLiteral("rebuilds the structural index from its tags' definitions"),
                     reindex});

}  // namespace
}  // namespace xbtool
