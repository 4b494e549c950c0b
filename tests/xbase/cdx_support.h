/*
 * Gives the index tests readers that do not depend on the code under test. MiniDbf decodes a
 * table's header and records by itself, and Perl's XBase::Index lists a tag's entries through a
 * child process. expectPerlReadsAsWeDo puts both sides into the same "recno hexkey" lines and
 * compares them in stored order. The process helpers report failure through a flag or result and
 * hand back the error text, so a test can print it.
 */
#pragma once
// Helpers for the index tests: a few lines that decode fixed-width DBF records, and
// running the Perl peer.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <ostream>
#include <utility>
#include <vector>

#include "xbase/cdx.h"

namespace cdxtest {

struct MiniDbf {
    struct Field {
        QString name;
        char type;
        int offset, length;
    };
    std::vector<Field> fields;
    std::vector<QByteArray> records;  // each with its delete flag first

    // Reads the record count at byte 4, the header length at 8 and the record length at 10, then
    // 32-byte field descriptors up to the '\r'. Two fields give 32 + 2 * 32 + 1 = 97 header bytes.
    // It appends to both vectors, so load into a fresh object.
    bool load(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray d = f.readAll();
        if (d.size() < 32) return false;
        const quint32 count = qFromLittleEndian<quint32>(d.constData() + 4);
        const int header = qFromLittleEndian<quint16>(d.constData() + 8);
        const int reclen = qFromLittleEndian<quint16>(d.constData() + 10);
        for (int p = 32; p + 32 <= header && d[p] != '\r'; p += 32) {
            Field fl;
            // A name fills at most 11 bytes and is cut at the first NUL.
            fl.name = QString::fromLatin1(d.constData() + p, qstrnlen(d.constData() + p, 11));
            fl.type = d[p + 11];
            fl.offset = int(qFromLittleEndian<quint32>(d.constData() + p + 12));
            fl.length = quint8(d[p + 16]);
            fields.push_back(fl);
        }
        for (quint32 i = 0; i < count; ++i)
            records.push_back(d.mid(header + qsizetype(i) * reclen, reclen));
        return true;
    }
    const Field* field(const QString& name) const {
        for (const Field& f : fields)
            if (f.name.compare(name, Qt::CaseInsensitive) == 0) return &f;
        return nullptr;
    }
    // rec counts from 0, so record number 1 is index 0. The offset is applied to the record with
    // its delete flag, and an unknown field gives an empty array.
    QByteArray raw(size_t rec, const QString& name) const {
        const Field* f = field(name);
        return f ? records[rec].mid(f->offset, f->length) : QByteArray();
    }
    // For four-byte binary fields: raw() must deliver at least four bytes.
    qint32 integer(size_t rec, const QString& name) const {
        return qFromLittleEndian<qint32>(raw(rec, name).constData());
    }
    bool deleted(size_t rec) const { return records[rec][0] == '*'; }
};

// Runs perl with a script and arguments; stdout, or an empty list with ok=false.
inline QStringList runPerl(const QString& script, const QStringList& args, bool* ok) {
    // On failure the list holds one element, the text of stderr, which callers print. A perl that
    // cannot be started also ends as ok=false.
    QProcess p;
    p.start(QStringLiteral("perl"), QStringList{QStringLiteral("-e"), script} + args);
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    const QString out = QString::fromLatin1(p.readAllStandardOutput());
    if (!*ok) return {QString::fromLatin1(p.readAllStandardError())};
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether the Perl peer's index module is installed.
inline bool havePerlXBase() {
    bool ok = false;
    runPerl(QStringLiteral("use XBase::Index;"), {}, &ok);
    return ok;
}

// The Perl peer's reading of a tag: "recno hexkey" per entry, in stored order.
inline QStringList perlTag(const QString& cdx, const QString& tag, const QString& type, bool* ok) {
    // Keys are printed in hex, so binary bytes cannot break the lines.
    const QString script = QStringLiteral(R"(
use XBase::Index;
my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1], type => $ARGV[2]) or die XBase::Index->errstr;
$i->prepare_select;
while (my @r = $i->fetch) { print "$r[1] ", unpack('H*', $r[0]), "\n"; }
)");
    return runPerl(script, {cdx, tag, type}, ok);
}

// Entries as perlTag() prints them: the peer cuts the fill from key ends.
inline QStringList asPeerLines(const std::vector<xbase::CdxEntry>& entries, char fill) {
    QStringList out;
    for (const xbase::CdxEntry& e : entries) {
        // With a blank as fill, the key "AB  " of record 7 becomes "7 4142".
        QByteArray k = e.key;
        while (!k.isEmpty() && k.back() == fill) k.chop(1);
        out << QString::number(e.recno) + QLatin1Char(' ') + QString::fromLatin1(k.toHex());
    }
    return out;
}

// Perl's XBase::Index reads each tag (name, whether its keys are numbers) as our reader does.
inline void expectPerlReadsAsWeDo(const QString& cdx,
                                  const std::vector<std::pair<const char*, bool>>& tags) {
    auto f = xbase::CdxFile::open(cdx);
    ASSERT_TRUE(f) << f.status().message().toStdString();
    for (const auto& [tag, numeric] : tags) {
        SCOPED_TRACE(tag);
        bool ok = false;
        const QStringList peer = perlTag(cdx, QLatin1String(tag), numeric ? "num" : "char", &ok);
        ASSERT_TRUE(ok) << peer.join('\n').toStdString();
        auto stored = (*f)->storedEntries(QLatin1String(tag));
        ASSERT_TRUE(stored) << stored.message().toStdString();
        // Numeric keys are trimmed of zero bytes, character keys of blanks.
        const QStringList ours = asPeerLines(*stored, numeric ? '\0' : ' ');
        EXPECT_EQ(peer.join('\n').toStdString(), ours.join('\n').toStdString());
    }
}

// err is written only on failure, so the caller's text stays as it was after a good run.
inline bool runPython(const QString& script, const QStringList& args, QString* err) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    const bool ok =
        p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) *err = QString::fromUtf8(p.readAllStandardError());
    return ok;
}

}  // namespace cdxtest

namespace xbase {
// Must stand in namespace xbase: GoogleTest finds PrintTo by argument-dependent lookup on
// CdxEntry.
inline void PrintTo(const CdxEntry& e, std::ostream* os) {
    *os << "{" << e.key.toHex().toStdString() << " '" << e.key.toStdString() << "', " << e.recno
        << "}";
}
}  // namespace xbase
