#include "browser/searchlogic.h"

#include "browser/rowscan.h"
#include "platform/errorlog.h"
#include "platform/text.h"
#include "xbase/workarea.h"

namespace browsing {

namespace {

QString lowTrim(const QString& s) { return platform::toLower(s.trimmed()); }

QString textOf(const xbase::Value& v) { return v.isNull() ? QString() : v.asText(); }

// A text field of the reader's row into buf, trimmed in place (no allocation per row).
void trimmedInto(const xbase::Reader& r, int field, QString& buf) {
    buf.clear();
    (void)r.text(field, buf);
    qsizetype n = buf.size();
    while (n > 0 && buf.at(n - 1).isSpace()) --n;
    buf.truncate(n);
    if (!buf.isEmpty() && buf.front().isSpace()) buf = buf.trimmed();
}

bool selects(const QString& setting, const char* within) {
    // A setting counts by containment in a fixed text, as the settings rows are written.
    return !setting.isEmpty() && QString::fromLatin1(within).contains(setting, Qt::CaseInsensitive);
}

// A new row of a set: blank in every column that takes no null.
std::vector<xbase::Value> blankRow(const xbase::Cursor& c) {
    std::vector<xbase::Value> row(c.fieldCount());
    for (int i = 0; i < c.fieldCount(); ++i)
        if (!c.column(i).nullable) row[i] = xbase::blankValueOf(c.column(i).type);
    return row;
}

}  // namespace

QSet<QString> keysOf(xbase::RecordSet& set, const QString& column) {
    QSet<QString> keys;
    const int col = set.fieldIndex(column);
    if (col < 0) return keys;
    scanRows(set, [&](const RowView& row) {
        keys.insert(textOf(row.value(col)).trimmed());
        return true;
    });
    return keys;
}

void filterById(xbase::Cursor& set, const QSet<QString>& keys, bool keep) {
    const int col = set.fieldIndex(QStringLiteral("id"));
    if (col < 0) return;
    for (uint32_t r = 1; r <= set.recordCount(); ++r)
        if (keys.contains(textOf(set.valueAt(r, col)).trimmed()) != keep)
            platform::ignoreResult(set.setDeletedAt(r, true), "a row of the in-memory result");
    set.pack();
}

// Appends to `to`, by column name and unmarked, the rows of `from` that pick takes and then
// keep (called in the order of `from`) accepts.
static platform::Result<uint32_t> appendUnmarked(
    xbase::RecordSet& from, xbase::Cursor& to, const std::function<bool(const RowView&)>& pick,
    const std::function<bool(const xbase::Value* extra)>& keep = {},
    const std::vector<int>& extra = {}) {
    // By column name; the mark of a new row is 0 whatever the source holds.
    const int mark = to.fieldIndex(QStringLiteral("checked"));
    const int fromMark = from.fieldIndex(QStringLiteral("checked"));
    std::vector<int> sourceOf(to.fieldCount(), -1);
    for (int i = 0; i < to.fieldCount(); ++i)
        if (i != mark) sourceOf[i] = from.fieldIndex(to.field(i).displayName());
    // The columns read: those the target takes, then the ones keep looks at.
    std::vector<int> read;
    std::vector<int> slotOf(to.fieldCount(), -1);
    for (int i = 0; i < to.fieldCount(); ++i)
        if (i != mark && sourceOf[i] >= 0 && sourceOf[i] != fromMark) {
            slotOf[i] = int(read.size());
            read.push_back(sourceOf[i]);
        }
    const size_t own = read.size();
    read.insert(read.end(), extra.begin(), extra.end());
    auto rows = pickRows(from, read, pick);
    if (!rows) return rows.status();
    uint32_t n = 0;
    // One row buffer for all: the columns not taken stay blank, the others are set each row.
    const std::vector<xbase::Value> blank = blankRow(to);
    std::vector<xbase::Value> row = blank;
    for (std::vector<xbase::Value>& values : *rows) {
        if (keep && !keep(values.data() + own)) continue;
        for (int i = 0; i < to.fieldCount(); ++i) {
            if (slotOf[i] < 0) continue;
            xbase::Value& v = values[size_t(slotOf[i])];
            if (auto c = xbase::convertValue(v, to.column(i)))
                row[i] = std::move(*c);
            else
                row[i] = blank[size_t(i)];
        }
        auto added = to.appendRow(row);
        if (!added) return platform::Status::fail(added.message());
        ++n;
    }
    return n;
}

platform::Status combineAdditional(xbase::Cursor& main, xbase::Cursor& add, Combine how) {
    if (how == Combine::And) {
        filterById(main, keysOf(add), true);
        return platform::Status::ok();
    }
    const QSet<QString> have = keysOf(main);
    const int col = add.fieldIndex(QStringLiteral("id"));
    // Rows of the additional result are taken as they stand, marks included.
    std::vector<int> sourceOf(main.fieldCount());
    for (int i = 0; i < main.fieldCount(); ++i)
        sourceOf[i] = add.fieldIndex(main.field(i).displayName());
    QSet<QString> taken = have;
    for (uint32_t r = 1; r <= add.recordCount(); ++r) {
        if (add.deletedAt(r)) continue;
        const QString id = textOf(add.valueAt(r, col)).trimmed();
        if (taken.contains(id)) continue;
        taken.insert(id);
        std::vector<xbase::Value> row = blankRow(main);
        for (int i = 0; i < main.fieldCount(); ++i)
            if (sourceOf[i] >= 0)
                if (auto c = xbase::convertValue(add.valueAt(r, sourceOf[i]), main.column(i)))
                    row[i] = *c;
        auto a = main.appendRow(row);
        if (!a) return platform::Status::fail(a.message());
    }
    return platform::Status::ok();
}

// Appends every row of `from` that its settings show to `to`, by column name and unmarked,
// each value read once by row number and stored converted: no row is copied on the way.
static platform::Status appendFoundRows(const xbase::Cursor& from, xbase::Cursor& to) {
    const int mark = to.fieldIndex(QStringLiteral("checked"));
    const int fromMark = from.fieldIndex(QStringLiteral("checked"));
    std::vector<int> sourceOf(to.fieldCount(), -1);
    std::vector<xbase::ColumnDef> defs(to.fieldCount());
    for (int i = 0; i < to.fieldCount(); ++i) {
        defs[i] = to.column(i);
        if (i == mark) continue;
        sourceOf[i] = from.fieldIndex(to.field(i).displayName());
        if (sourceOf[i] == fromMark) sourceOf[i] = -1;
    }
    const std::vector<xbase::Value> blank = blankRow(to);
    std::vector<xbase::Value> row = blank;
    const bool deleted = from.settings().deletedVisible;
    for (uint32_t r = 1; r <= from.recordCount(); ++r) {
        if (!deleted && from.deletedAt(r)) continue;
        for (int i = 0; i < to.fieldCount(); ++i) {
            if (sourceOf[i] < 0) continue;
            auto c = xbase::convertValue(from.valueAt(r, sourceOf[i]), defs[size_t(i)]);
            row[i] = c ? std::move(*c) : blank[size_t(i)];
        }
        auto added = to.appendRow(row);
        if (!added) return platform::Status::fail(added.message());
    }
    return platform::Status::ok();
}

platform::Status mergeFound(xbase::Cursor& found, xbase::Cursor& result, bool within, bool append) {
    if (within) {
        filterById(found, keysOf(result), true);
        result.zap();
    } else if (append) {
        filterById(found, keysOf(result), false);
    } else {
        result.zap();
    }
    if (auto added = appendFoundRows(found, result); !added) return added;
    result.goTop();
    return platform::Status::ok();
}

std::optional<platform::Result<std::vector<uint32_t>>> documentRecords(xbase::RecordSet& docs,
                                                                       const QString& keyColumn,
                                                                       const QSet<QString>& keys,
                                                                       QSet<QString> skip) {
    using Records = platform::Result<std::vector<uint32_t>>;
    auto* area = dynamic_cast<xbase::WorkArea*>(&docs);
    if (!area) return std::nullopt;
    const int key = area->table().fieldIndex(keyColumn);
    const int id = area->table().fieldIndex(QStringLiteral("id"));
    if (key < 0) return Records::fail(keyColumn + QStringLiteral(": no column"));
    QString keyText, idText;
    // The first row of each id in physical order, which a tag keeps first among equal keys.
    return pickRecords(docs, [&](const xbase::Reader& r) {
        trimmedInto(r, key, keyText);
        if (!keys.contains(keyText)) return false;
        if (id < 0) return true;
        if (id != key)
            trimmedInto(r, id, idText);
        else
            idText = keyText;
        if (skip.contains(idText)) return false;
        skip.insert(idText);
        return true;
    });
}

std::vector<QString> recordIds(xbase::RecordSet& docs, const std::vector<uint32_t>& recnos) {
    std::vector<QString> ids;
    auto* area = dynamic_cast<xbase::WorkArea*>(&docs);
    const int id = area ? area->table().fieldIndex(QStringLiteral("id")) : -1;
    if (id < 0) return ids;
    const xbase::Table& table = area->table();
    const xbase::TableOperation op(table);
    QByteArray record(table.header().recordLength, '\0');
    ids.reserve(recnos.size());
    for (uint32_t r : recnos) {
        QString text;
        if (table.readRecord(r, record.data()).kind == xbase::ErrorKind::None)
            (void)table.decodeText(record.constData(), id, text, r);
        ids.push_back(text.trimmed());
    }
    return ids;
}

platform::Result<uint32_t> appendRecords(xbase::RecordSet& docs,
                                         const std::vector<uint32_t>& recnos, xbase::Cursor& result,
                                         const std::vector<QString>* ids) {
    auto* area = dynamic_cast<xbase::WorkArea*>(&docs);
    if (!area) return platform::Result<uint32_t>::fail(QStringLiteral("Не таблиця документів"));
    const xbase::Table& table = area->table();
    // By column name; the mark of a new row is 0 whatever the table holds.
    const int mark = result.fieldIndex(QStringLiteral("checked"));
    const int fromMark = table.fieldIndex(QStringLiteral("checked"));
    std::vector<int> sourceOf(size_t(result.fieldCount()), -1);
    for (int i = 0; i < result.fieldCount(); ++i) {
        if (i == mark) continue;
        const int from = table.fieldIndex(result.field(i).displayName());
        if (from != fromMark) sourceOf[size_t(i)] = from;
    }
    // Rows appended before from the same table keep their source.
    std::shared_ptr<const xbase::RowSource> source = result.rowSource();
    if (!source || source->table() != &table) source = xbase::tableRows(table);
    const uint32_t first = result.recordCount() + 1;
    auto n = result.appendRecords(std::move(source), recnos, sourceOf);
    const int idCol = result.fieldIndex(QStringLiteral("id"));
    if (n && ids && idCol >= 0 && ids->size() == recnos.size())
        for (size_t i = 0; i < ids->size(); ++i)
            (void)result.setValueAt(first + uint32_t(i), idCol, xbase::Value::text((*ids)[i]));
    return n;
}

platform::Result<uint32_t> appendDocuments(xbase::RecordSet& docs, const QString& keyColumn,
                                           const QSet<QString>& keys, xbase::Cursor& result) {
    if (auto records = documentRecords(docs, keyColumn, keys, keysOf(result))) {
        if (!*records) return records->status();
        return appendRecords(docs, **records, result);
    }
    const int key = docs.fieldIndex(keyColumn);
    const int id = docs.fieldIndex(QStringLiteral("id"));
    if (key < 0) return platform::Result<uint32_t>::fail(keyColumn + QStringLiteral(": no column"));
    QSet<QString> have = keysOf(result);
    // The first row of each id in the order of docs is taken.
    return appendUnmarked(
        docs, result,
        [&](const RowView& row) { return keys.contains(textOf(row.value(key)).trimmed()); },
        [&](const xbase::Value* extra) {
            const QString docId = id < 0 ? QString() : textOf(extra[0]).trimmed();
            if (have.contains(docId)) return false;
            have.insert(docId);
            return true;
        },
        id < 0 ? std::vector<int>{} : std::vector<int>{id});
}

bool textMatches(const QString& text, const QString& t, TextMode mode, bool trimText) {
    const QString c = platform::toLower(trimText ? text.trimmed() : text);
    const QString needle = lowTrim(t);
    switch (mode) {
        case TextMode::Contains:
            // An empty needle is no word to look for.
            return !needle.isEmpty() && c.contains(needle);
        case TextMode::Begins:
            return c.startsWith(needle);
        case TextMode::Equals:
            return c == needle;
    }
    return false;
}

QSet<QString> commentKeys(xbase::RecordSet* shared, xbase::RecordSet* own, const CommentSearch& s) {
    QSet<QString> keys;
    if (shared && selects(s.comments, "All/Shared")) {
        const int miff = shared->fieldIndex(QStringLiteral("miff"));
        std::vector<int> cols;
        for (const char* n : {"mcomment", "mcomment2", "mcomment3"})
            if (int c = shared->fieldIndex(QString::fromLatin1(n)); c >= 0) cols.push_back(c);
        scanRows(*shared, [&](const RowView& row) {
            for (int c : cols)
                if (textMatches(textOf(row.value(c)), s.text, s.mode)) {
                    keys.insert(textOf(row.value(miff)).trimmed());
                    break;
                }
            return true;
        });
    }
    if (own && selects(s.comments, "All/User")) {
        const int miff = own->fieldIndex(QStringLiteral("miff"));
        const int comment = own->fieldIndex(QStringLiteral("mcomment"));
        const int machine = own->fieldIndex(QStringLiteral("machine"));
        const QString me = platform::toLower(s.computer).remove(QLatin1Char('-'));
        scanRows(*own, [&](const RowView& row) {
            if (lowTrim(textOf(row.value(machine))) == me &&
                textMatches(textOf(row.value(comment)), s.text, s.mode))
                keys.insert(textOf(row.value(miff)).trimmed());
            return true;
        });
    }
    return keys;
}

QSet<QString> fileKeys(xbase::RecordSet* main, xbase::RecordSet* amendments, const FileSearch& s,
                       const Decipher& captionClear,
                       const std::function<void(const QString&)>& told) {
    QSet<QString> keys;
    auto scan = [&](xbase::RecordSet& set, const QString& nameColumn, const Decipher& clear) {
        const int iff = set.fieldIndex(QStringLiteral("iff"));
        const int fpdf = set.fieldIndex(QStringLiteral("fpdf"));
        const int name = set.fieldIndex(nameColumn);
        if (iff < 0 || fpdf < 0) return;
        scanRows(set, [&](const RowView& row) {
            const QString f = textOf(row.value(fpdf)).trimmed();
            bool found = false;
            if (s.choice == 1) {
                found = !f.isEmpty();
            } else if (s.choice == 2) {
                found = f.isEmpty();
            } else if (!f.isEmpty()) {
                QString c = name < 0 ? QString() : textOf(row.value(name));
                if (clear) c = clear(c);
                const bool trim = s.mode == TextMode::Equals;
                found =
                    textMatches(f, s.text, s.mode, trim) || textMatches(c, s.text, s.mode, trim);
            }
            if (found) keys.insert(textOf(row.value(iff)).trimmed());
            return true;
        });
    };
    if (main && selects(s.findfiles, "All/Main")) {
        if (told) told(QStringLiteral("Триває пошук основних файлів..."));
        scan(*main, QStringLiteral("caption"), captionClear);
    }
    if (amendments && selects(s.findfiles, "All/Change")) {
        if (told) told(QStringLiteral("Триває пошук змін..."));
        scan(*amendments, QStringLiteral("az"), {});
    }
    return keys;
}

QStringList libraryKeys(xbase::RecordSet& notes, const LibrarySearch& s) {
    QStringList keys;
    const QString t = lowTrim(s.text);
    const bool doc = s.table == 1;
    const bool anyTest = !t.isEmpty() || (doc && s.korDate) ||
                         (!doc && (s.regDate || s.comeDate || s.leaveDate ||
                                   !s.lang.trimmed().isEmpty() || s.origin));
    if (!anyTest) return keys;
    auto dateOf = [&](const char* column) {
        const xbase::Value v = notes.value(QString::fromLatin1(column));
        if (v.isNull()) return QDate();
        return v.kind() == xbase::Value::Kind::DateTime ? v.asDateTime().date() : v.asDate();
    };
    forEachRow(notes, [&] {
        bool ok = true;
        if (doc) {
            if (!t.isEmpty())
                ok = lowTrim(textOf(notes.value(QStringLiteral("commkor")))).contains(t);
            if (ok && s.korDate) ok = dateOf("dateofkor") == *s.korDate;
        } else {
            if (!t.isEmpty())
                ok = lowTrim(textOf(notes.value(QStringLiteral("commekz")))).contains(t);
            if (ok && s.regDate) ok = dateOf("dateofree") == *s.regDate;
            if (ok && s.comeDate) ok = dateOf("dateofcome") == *s.comeDate;
            if (ok && s.leaveDate) ok = dateOf("dateoflive") == *s.leaveDate;
            if (ok && !s.lang.trimmed().isEmpty())
                ok = lowTrim(textOf(notes.value(QStringLiteral("lang")))) ==
                     platform::toLower(s.lang.trimmed().left(2));
            if (ok && s.origin) {
                const xbase::Value o = notes.value(QStringLiteral("origin"));
                ok = !o.isNull() && o.asNumber() == 1;
            }
        }
        if (ok) keys << textOf(notes.value(QStringLiteral("iff"))).trimmed();
        return true;
    });
    return keys;
}

QSet<QString> globalKeys(xbase::RecordSet& main, const std::vector<GlobalField>& fields,
                         const QString& text, const Decipher& clear,
                         const GlobalProgress& progress) {
    QSet<QString> keys;
    const QString t = lowTrim(text);
    if (t.isEmpty()) return keys;
    auto asSearched = [&](const xbase::Value& v, const xbase::Field& f, const GlobalField& g) {
        if (v.isNull() || v.isBlank()) return QString();
        switch (f.type) {
            case xbase::FieldType::Numeric:
            case xbase::FieldType::Float:
            case xbase::FieldType::Integer:
            case xbase::FieldType::Currency:
                return QString::number(qRound64(v.asNumber()));
            case xbase::FieldType::Date:
                return v.asDate().toString(QStringLiteral("dd.MM.yyyy"));
            default:
                break;
        }
        QString s = v.asText();
        const bool textDef =
            g.fieldtype == 1 || g.fieldtype == 2 || g.fieldtype == 6 || g.fieldtype == 5;
        if (g.enciphered && textDef && clear) s = clear(s);
        return lowTrim(s);
    };
    // The fields by the set they are read from, each set read once.
    struct Searched {
        const GlobalField* g;
        int col;
        const xbase::Field* f;
    };
    std::vector<std::pair<xbase::RecordSet*, std::vector<Searched>>> sets;
    for (const GlobalField& g : fields) {
        const QString name = g.name.trimmed().toLower();
        if (name == QLatin1String("iff") || name == QLatin1String("id")) continue;
        xbase::RecordSet* set = nullptr;
        if (g.fieldtype >= 1 && g.fieldtype <= 6 && g.fieldtype != 5)
            set = &main;
        else if (g.fieldtype == 5)
            set = g.child;
        if (!set) continue;
        const int col = set->fieldIndex(g.name.trimmed());
        if (col < 0 || set->fieldIndex(QStringLiteral("iff")) < 0) continue;
        auto at =
            std::find_if(sets.begin(), sets.end(), [&](const auto& e) { return e.first == set; });
        if (at == sets.end()) at = sets.insert(sets.end(), {set, {}});
        at->second.push_back({&g, col, &set->field(col)});
    }
    qint64 total = 0, done = 0;
    for (const auto& [set, searched] : sets) total += set->recordCount();
    bool stopped = false;
    for (const auto& [set, searched] : sets) {
        const int iff = set->fieldIndex(QStringLiteral("iff"));
        QStringList captions;
        for (const Searched& x : searched) captions << x.g->caption;
        auto tell = [&](qint64 row) {
            return !progress || progress(total ? int(100 * (done + row) / total) : 0, captions);
        };
        if (!tell(0)) {
            stopped = true;
            break;
        }
        qint64 row = 0;
        if (auto* area = dynamic_cast<xbase::WorkArea*>(set)) {
            // A table is read in one buffered pass; text fields are decoded and lower-cased
            // into reused buffers, so a row costs no allocation unless it is found.
            const xbase::Table& table = area->table();
            xbase::Reader reader(table, area->settings().deletedVisible);
            QString key, text;
            auto isText = [](const xbase::Field& f) {
                return f.type == xbase::FieldType::Character ||
                       f.type == xbase::FieldType::Varchar || f.type == xbase::FieldType::Memo;
            };
            while (reader.next()) {
                if ((++row & 1023) == 0 && !tell(row)) {
                    stopped = true;
                    break;
                }
                trimmedInto(reader, iff, key);
                // A document found already needs no second look.
                if (keys.contains(key)) continue;
                for (const Searched& x : searched) {
                    bool hit = false;
                    if (isText(*x.f) && !(x.g->enciphered && clear)) {
                        // Untrimmed is the same: the text looked for has no outer blanks.
                        text.clear();
                        (void)reader.text(x.col, text);
                        for (QChar& c : text) c = platform::toLower(c);
                        hit = text.contains(t);
                    } else {
                        auto v = reader.value(x.col);
                        hit = asSearched(v ? *v : xbase::Value(), *x.f, *x.g).contains(t);
                    }
                    if (hit) {
                        keys.insert(key);
                        break;
                    }
                }
            }
            if (stopped) break;
            done += set->recordCount();
            continue;
        }
        scanRows(*set, [&](const RowView& r) {
            if ((++row & 1023) == 0 && !tell(row)) {
                stopped = true;
                return false;
            }
            const QString key = textOf(r.value(iff)).trimmed();
            // A document found already needs no second look.
            if (keys.contains(key)) return true;
            for (const Searched& x : searched)
                if (asSearched(r.value(x.col), *x.f, *x.g).contains(t)) {
                    keys.insert(key);
                    break;
                }
            return true;
        });
        if (stopped) break;
        done += set->recordCount();
    }
    // The percentage goes to its end with the read.
    if (!stopped && progress && !sets.empty()) progress(100, {});
    return keys;
}

std::optional<int> stateColour(const QString& kst, const QString& stand, const QString& colord) {
    const QStringList states = stand.split(QLatin1Char(','));
    const QStringList colours = colord.split(QLatin1Char(','));
    const QString k = lowTrim(kst);
    // Both lists begin with a comma, so their places line up from the first item on.
    for (int i = 1; i + 1 < states.size(); ++i)
        if (lowTrim(states[i]) == k) {
            if (i >= colours.size()) return std::nullopt;
            bool ok = false;
            const int c = colours[i].trimmed().toInt(&ok);
            return ok ? std::optional<int>(c) : std::nullopt;
        }
    return std::nullopt;
}

QString sortRefusedText() {
    return QStringLiteral("Поле складене, або має тип\nMemo або General, сортування неможливе");
}

platform::Result<uint32_t> sortKeepingId(xbase::Cursor& set, const QString& expression,
                                         bool descending,
                                         const xbase::FunctionRegistry* functions) {
    if (expression.contains(QLatin1Char('+')))
        return platform::Result<uint32_t>::fail(sortRefusedText());
    const int plain = set.fieldIndex(expression.trimmed());
    if (plain >= 0) {
        const xbase::FieldType t = set.field(plain).type;
        if (set.field(plain).isMemo() || t == xbase::FieldType::General)
            return platform::Result<uint32_t>::fail(sortRefusedText());
    }
    if (set.recordCount() == 0) return 0u;
    const int idCol = set.fieldIndex(QStringLiteral("id"));
    QString current;
    const bool onRow = !set.bof() && !set.eof();
    if (onRow && idCol >= 0) current = textOf(set.value(idCol)).trimmed();
    auto order =
        xbase::sortedOrder(set, expression, descending, platform::CodePage::Windows1251, functions);
    if (!order) return platform::Result<uint32_t>::fail(order.message());
    // Rows the order leaves out (deleted ones) go to the end and then out of the set.
    const bool hidden = order->size() < set.recordCount();
    if (hidden) {
        std::vector<bool> taken(set.recordCount() + 1, false);
        for (uint32_t r : *order) taken[r] = true;
        for (uint32_t r = 1; r <= set.recordCount(); ++r)
            if (!taken[r]) order->push_back(r);
    }
    // The cursor keeps no index of its own: the rows are laid out again in the new order,
    // which every reader of the set (grid, navigation, copies) then sees alike.
    if (auto st = set.reorder(*order); !st) return platform::Result<uint32_t>::fail(st.message());
    if (hidden) set.pack();
    uint32_t keep = 0;
    if (onRow && idCol >= 0)
        for (uint32_t r = 1; r <= set.recordCount() && !keep; ++r)
            if (textOf(set.valueAt(r, idCol)).trimmed() == current) keep = r;
    if (!keep) keep = 1;
    set.goTo(keep);
    return keep;
}

}  // namespace browsing
