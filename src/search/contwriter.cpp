#include "search/contwriter.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "search/wordsplit.h"
#include "xbase/cdxwriter.h"
#include "xbase/dbfheader.h"
#include "xbase/table.h"

namespace search {

using platform::Result;
using platform::Status;

namespace {

constexpr qsizetype kFlushAt = 1 << 20;

QByteArray fixed(const QString& text, int width) {
    QByteArray b = platform::encode(text, platform::CodePage::Windows1251).left(width);
    if (b.size() < width) b.append(width - b.size(), ' ');
    return b;
}

}  // namespace

Result<std::unique_ptr<ContWriter>> ContWriter::create(const QString& dbfPath) {
    using R = Result<std::unique_ptr<ContWriter>>;
    if (QFileInfo::exists(dbfPath))
        return R::fail(QStringLiteral("%1: файл уже існує").arg(dbfPath));
    std::unique_ptr<ContWriter> w(new ContWriter);
    w->dbfPath_ = dbfPath;
    {
        xbase::TableSpec spec;
        spec.fields = {{QStringLiteral("rowid"), xbase::FieldType::Character, kRowIdWidth},
                       {QStringLiteral("word"), xbase::FieldType::Character, kWordWidth}};
        auto t = xbase::Table::create(dbfPath, spec);
        if (!t) return R::fail(t.message());
        w->headerLength_ = (*t)->header().headerLength;
        w->recordLength_ = (*t)->header().recordLength;
    }
    w->file_.setFileName(dbfPath);
    if (!w->file_.open(QIODevice::ReadWrite) || !w->file_.resize(w->headerLength_) ||
        !w->file_.seek(w->headerLength_)) {
        const QString why = w->file_.errorString();
        w->discard();
        return R::fail(QStringLiteral("%1: %2").arg(dbfPath, why));
    }
    return w;
}

ContWriter::~ContWriter() = default;

QString ContWriter::cdxPath() const {
    QFileInfo fi(dbfPath_);
    return fi.path() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".cdx");
}

Status ContWriter::savecontext(const QString& text, const QString& rowid) {
    const QStringList words = splitWords(text);
    if (words.isEmpty()) return Status::ok();
    // One key for all the row's words: the copies share it.
    const QByteArray id = fixed(rowid, kRowIdWidth);
    const quint32 idKey = rowids_.add(id);
    for (const QString& w : words) {
        if (rows_ == 0xFFFFFFFFu)
            return Status::fail(QStringLiteral("%1: таблиця повна").arg(dbfPath_));
        const QByteArray word = fixed(w, kWordWidth);
        ++rows_;
        buffer_.append(' ');
        buffer_.append(id);
        buffer_.append(word);
        rowids_.rows.push_back(idKey);
        words_.rows.push_back(words_.add(word));
    }
    return buffer_.size() >= kFlushAt ? flush() : Status::ok();
}

Status ContWriter::flush() {
    if (buffer_.isEmpty()) return Status::ok();
    if (file_.write(buffer_) != buffer_.size())
        return Status::fail(QStringLiteral("%1: %2").arg(dbfPath_, file_.errorString()));
    buffer_.clear();
    return Status::ok();
}

Status ContWriter::finish() {
    buffer_.append('\x1A');
    if (Status s = flush(); !s) return s;
    char count[4];
    xbase::writeLE32(count, rows_);
    char flags = 0;
    bool ok = file_.seek(28) && file_.read(&flags, 1) == 1;
    flags = char(quint8(flags) | xbase::TableHasCdx);
    ok = ok && file_.seek(4) && file_.write(count, 4) == 4 && file_.seek(28) &&
         file_.write(&flags, 1) == 1 && file_.flush();
    if (!ok) return Status::fail(QStringLiteral("%1: %2").arg(dbfPath_, file_.errorString()));
    file_.close();

    std::vector<xbase::CdxTagSpec> tags(2);
    tags[0].name = QStringLiteral("rowid");
    tags[0].keyExpression = QStringLiteral("rowid");
    tags[0].keyLength = kRowIdWidth;
    tags[0].entries = rowids_.sortedEntries();
    rowids_ = Keys();
    tags[1].name = QStringLiteral("word");
    tags[1].keyExpression = QStringLiteral("word");
    tags[1].keyLength = kWordWidth;
    tags[1].entries = words_.sortedEntries();
    words_ = Keys();
    return xbase::writeCdxFile(cdxPath(), std::move(tags));
}

quint32 ContWriter::Keys::add(const QByteArray& key) {
    auto it = index.constFind(key);
    if (it != index.constEnd()) return it.value();
    const auto n = quint32(keys.size());
    index.insert(key, n);
    keys.push_back(key);
    return n;
}

std::vector<xbase::CdxEntry> ContWriter::Keys::sortedEntries() const {
    // The distinct keys in byte order, then the rows counted into their places: rows of one
    // key keep their record order, as the tag wants them.
    std::vector<quint32> order(keys.size());
    for (quint32 i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        return std::memcmp(keys[a].constData(), keys[b].constData(), size_t(keys[a].size())) < 0;
    });
    std::vector<quint32> place(keys.size() + 1, 0);
    std::vector<quint32> rank(keys.size());
    for (quint32 i = 0; i < order.size(); ++i) rank[order[i]] = i;
    for (quint32 k : rows) ++place[rank[k] + 1];
    for (size_t i = 1; i < place.size(); ++i) place[i] += place[i - 1];
    std::vector<xbase::CdxEntry> entries(rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        entries[place[rank[rows[r]]]++] = {keys[rows[r]], quint32(r + 1)};
    return entries;
}

void ContWriter::discard() {
    file_.close();
    QFile::remove(dbfPath_);
    QFile::remove(cdxPath());
}

}  // namespace search
