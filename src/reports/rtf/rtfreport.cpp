/*
 * Builds an RTF document by filling a template with records from xbase tables. The template header
 * is copied with its font charsets replaced, then the body is cut at bracketed elements into
 * numbered rows, each tagged with a band and a data source. Rows are split into sections, and for
 * each section in turn the source is opened, its fields are prepared and its bands are printed by
 * moving through the records. A faulty element is noted and the run goes on, while a thrown Stop
 * abandons the document. Output is buffered and reaches its final file name only on commit.
 */
#include "reports/rtf/rtfreport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "reports/rtf/rtftemplate.h"
#include "xbase/datacontext.h"
#include "xbase/expr.h"
#include "xbase/recordset.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

namespace rtf {

// Arguments are positional and a missing one leaves the RtfRun default, except the mode, which
// falls back to kModeTemplateFolder. A mode that is present but not a number becomes 0, because
// toInt gives 0 on failure.
RtfRun rtfRunFromArguments(const QStringList& args) {
    RtfRun run;
    if (args.size() > 0) run.action = args[0];
    if (args.size() > 1) run.templatePath = args[1].trimmed();
    run.mode = args.size() > 2 ? args[2].trimmed().toInt() : kModeTemplateFolder;
    if (args.size() > 3 && !args[3].isEmpty()) run.caption = args[3];
    if (args.size() > 4) {
        bool ok = false;
        // Unlike the mode, a charset that does not parse is ignored: "204" sets 204, while "abc"
        // leaves the default standing.
        const int cs = args[4].trimmed().toInt(&ok);
        if (ok) run.charset = cs;
    }
    if (args.size() > 5) run.outputName = args[5];
    return run;
}

namespace {

const QString kNotice = QStringLiteral("Повідомлення");
const int kNoticeType = platform::mb::Ok | platform::mb::IconExclamation;
const int kStopType = platform::mb::Ok | platform::mb::IconError;

// How a field element's value is found, fixed when its section is prepared.
enum class Source { None, Field, Today, Now, Compiled, Total };

// A row of the element list.
struct Row {
    // The element's number in template order. Text that follows element 3 is kept in row 3, and
    // rows_ stays sorted by this number.
    int id = 0;
    QString razdel;      // band; empty while the row has none
    QString defaTable;   // the data source as declared, lower case
    QString element;     // the element's text, for reports
    bool field = false;  // a field element (or "_page_"), not a marker or text
    bool page = false;
    FieldElement parts;
    // Prepared.
    bool prepared = false;
    Source source = Source::None;
    // Meaningful only while source is Source::Field; the index belongs to the data source open
    // when the row was prepared.
    int fieldIndex = -1;
    std::optional<xbase::Expression> expr, style, colour;
    QString ftable;
    // Type letter that selects the default format and is handed to formatValue. It is 0 while no
    // type has been found.
    char ptype = 0;
    int psize = 0;
    int psize1 = 0;
    int total = -1;  // index into the totals
    // Template text that follows the element, written unchanged after its value each time the row
    // prints.
    QByteArray beetwText;
};

// A running sum or count. It outlives single records and is put back to zero when a footer field
// prints.
struct Total {
    // Number of the owning element, compared with the number of a printing footer field: footer
    // field 12 clears totals 8 and 12 but leaves total 13 running.
    int id = 0;
    bool count = false;
    // An index rather than a pointer, naming the row whose value is added. It holds because rows_
    // no longer changes once the sections are built.
    int row = -1;
    double value = 0;
};

// A contiguous stretch of rows_, from first to last inclusive, printed from one data source.
struct Section {
    int first = 0;  // row indexes
    int last = 0;
    QString source;
};

// Thrown to give up the whole document; render() catches it, removes the output and returns the
// message as the failure.
struct Stop {
    QString message;
};

// Names in expressions: fields of the data source, then named values; "m." names a named
// value, another alias a table the caller has open.
class Scope : public xbase::RecordSource {
  public:
    // Borrowed from the engine, which points it at the current source in openSource(); null before
    // the first section opens.
    xbase::RecordSet* data = nullptr;
    const RtfEnvironment* env = nullptr;

    xbase::Value fieldValue(int slot) const override {
        return data ? data->value(slot) : xbase::Value();
    }
    std::optional<xbase::Value> field(const QString& alias, const QString& name) const override {
        // "_rtfdata" means the current data source even when that is a table the caller opened
        // under another alias, so expressions can use one name for both cases.
        if (alias.isEmpty() || (data && (!alias.compare(data->alias(), Qt::CaseInsensitive) ||
                                         !alias.compare(u"_rtfdata", Qt::CaseInsensitive)))) {
            if (data) {
                const int i = data->fieldIndex(name);
                if (i >= 0) return data->value(i);
            }
            // A name qualified with the source's own alias must be a field of it; only an
            // unqualified name goes on to the named values.
            if (!alias.isEmpty()) return std::nullopt;
            return named(name);
        }
        if (!alias.compare(u"m", Qt::CaseInsensitive)) return named(name);
        if (env->data) {
            if (xbase::RecordSet* set = env->data->find(alias)) {
                const int i = set->fieldIndex(name);
                if (i >= 0) return set->value(i);
            }
        }
        return std::nullopt;
    }
    int recno() const override { return data ? data->recno() : 0; }
    bool deleted() const override { return data && data->deleted(); }

  private:
    std::optional<xbase::Value> named(const QString& name) const {
        if (env->namedValue) return env->namedValue(name);
        return std::nullopt;
    }
};

bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// "if(c;a;b)" as the conditional: each "if(" that ends no longer name, and the first two
// semicolons for each of them.
QString conditionalsToIif(const QString& expr) {
    // An expression that already contains "iif" anywhere is taken as written, so the two notations
    // are not mixed within one expression.
    if (expr.contains(QLatin1String("iif"), Qt::CaseInsensitive)) return expr;
    QString out;
    int ifs = 0;
    for (int i = 0; i < expr.size(); ++i) {
        // The check of the preceding character leaves a longer name that merely ends in "if("
        // alone. For example "if(qty>0;1;2)" becomes "iif(qty>0,1,2)".
        if (expr.mid(i, 3).compare(u"if(", Qt::CaseInsensitive) == 0 &&
            (i == 0 || !isIdentChar(expr[i - 1]))) {
            out += QStringLiteral("iif(");
            i += 2;
            ++ifs;
            continue;
        }
        out += expr[i];
    }
    // Two separators per conditional: with two nested "if(" the first four semicolons turn into
    // commas and a fifth would stay.
    int semicolons = 2 * ifs;
    for (int i = 0; i < out.size() && semicolons > 0; ++i) {
        if (out[i] == u';') {
            out[i] = u',';
            --semicolons;
        }
    }
    return out;
}

// Tells a calculation from a bare name: "price" is looked up directly as a field, "price*2" has to
// be compiled.
bool isCompound(const QString& e) {
    for (QChar c : e)
        if (c == u'+' || c == u'-' || c == u'*' || c == u'/' || c == u'(') return true;
    return false;
}

// Walks the expression tree depth first. Names with an alias are left out because prepare() looks
// the collected names up in the current source; a name used twice is listed twice.
void collectFields(const xbase::ExprNode& node, QStringList& names) {
    if (node.kind == xbase::ExprNode::Kind::Field && node.alias.isEmpty()) names << node.name;
    for (const auto& a : node.args)
        if (a) collectFields(*a, names);
}

// Gives evaluated values the same kind of letter that table fields get from typeLetter(), so both
// can fill Row::ptype. Kinds without a letter give 0.
char typeOfValue(const xbase::Value& v) {
    switch (v.kind()) {
        case xbase::Value::Kind::Text:
            return 'C';
        case xbase::Value::Kind::Number:
            return 'N';
        case xbase::Value::Kind::Date:
            return 'D';
        case xbase::Value::Kind::DateTime:
            return 'T';
        case xbase::Value::Kind::Logical:
            return 'L';
        default:
            return 0;
    }
}

// Renders one run. Parsing fills rows_, then sections_; after that only the prepared parts of the
// rows, the totals and the position in the data change.
class Engine {
  public:
    Engine(const RtfRun& run, const RtfEnvironment& env) : run_(run), env_(env) {
        scope_.env = &env_;
        // The caller may supply its own clock; otherwise the platform's current one provides
        // today's date and the time.
        clock_ = env.clock ? env.clock : &platform::Clock::current();
        if (env.data) settings_ = env.data->settings();
    }

    RtfResult render();

  private:
    // Output.
    void write(const QByteArray& bytes) {
        out_.append(bytes);
        // Output goes to the file in blocks of at least 65536 bytes, so the tail stays in out_
        // until render() calls flush() before the commit.
        if (out_.size() >= (1 << 16)) flush();
    }
    // A short write throws Stop, and since write() may flush, output has to be produced inside the
    // try block of render().
    void flush() {
        if (out_.isEmpty()) return;
        if (file_->write(out_) != out_.size())
            throw Stop{QStringLiteral("Помилка запису у вихідний файл!")};
        out_.clear();
    }
    void notice(const QString& text) {
        if (env_.messages) env_.messages->tell(text, kNoticeType, kNotice);
    }
    void stopBox(const QString& text) {
        if (env_.messages) env_.messages->tell(text, kStopType, run_.caption);
    }
    // Keeps the first problem per element number. An expression that fails on 1000 records
    // therefore adds one line to the report, not 1000.
    void problem(Row& row, const QString& why) {
        if (reported_.contains(row.id)) return;
        reported_.insert(row.id);
        result_.problems << QStringLiteral("[%1]: %2").arg(row.element, why);
    }

    // Parsing.
    QByteArray copyHeader(const QByteArray& data);
    void parseBody(const QByteArray& body);
    void addText(int id, const QByteArray& text);
    Row& rowAt(int id);
    void addMarkerRow(const QString& band, const QString& element);
    void giveBand(const QString& band);
    void buildSections();

    // Rendering.
    void openSource(const Section& s);
    void prepare(const Section& s);
    void printSection(const Section& s);
    int detailClose(int first, const Section& s) const;
    void printDetail(int first, const Section& s, const std::vector<xbase::Value>* run);
    int printGroup(int first, const Section& s);
    bool holds(const std::vector<xbase::Value>& values) const;
    std::vector<xbase::Value> currentValues() const;
    void printRow(Row& row);
    void printField(Row& row);
    void advanceTotals();
    std::optional<xbase::Value> evaluate(Row& row, const xbase::Expression& e);

    RtfRun run_;
    // Held by reference, so the caller's environment has to outlive the engine.
    const RtfEnvironment& env_;
    platform::Clock* clock_;
    xbase::ExprSettings settings_;
    RtfResult result_;
    QString workFolder_;
    std::unique_ptr<QSaveFile> file_;
    QByteArray out_;

    std::vector<Row> rows_;
    std::vector<Section> sections_;
    std::vector<Total> totals_;
    int sectionTotals_ = 0;  // totals of the sections before the current one
    QSet<int> reported_;

    // Parse state.
    int num_ = 0;
    // Band given to rows as they are created. It is empty after a closing marker, which leaves the
    // following rows waiting for giveBand().
    QString band_ = QStringLiteral("header");
    QString source_;

    // The current data source.
    std::unique_ptr<xbase::RecordSet> own_;
    // Points either into own_ or at a record set of the caller; it is not released through this
    // pointer.
    xbase::RecordSet* data_ = nullptr;
    Scope scope_;
    // The group stack: field indexes of the groups being printed, outermost first.
    std::vector<int> stack_;
};

// Writes the header and returns what follows it. The header runs through the first "\pard", or
// over the whole template when there is none, in which case the returned body is empty.
QByteArray Engine::copyHeader(const QByteArray& data) {
    const int pard = int(data.indexOf("\\pard"));
    const int pardEnd = pard < 0 ? int(data.size()) : pard + 5;
    QByteArray header;
    const int fonttbl = int(data.indexOf("\\fonttbl{"));
    int end = pardEnd;
    // The font table counts only if its opening, nine characters long, lies within the header.
    if (fonttbl >= 0 && fonttbl + 9 <= pardEnd) {
        int q = fonttbl + 9;
        header = data.left(q);
        const QByteArray charset = QByteArray::number(run_.charset);
        // Up to three font entries get the run's charset: with charset 204, "\fcharset0 Arial;}"
        // is written as "\fcharset204 Arial;}". Later entries are copied as they are.
        for (int k = 0; k < 3 && q < data.size(); ++k) {
            // A table of fewer fonts ends before the third entry: reading on to the next ";}"
            // would take the body for a font.
            int open = q;
            while (open < data.size() &&
                   (data[open] == ' ' || data[open] == '\r' || data[open] == '\n'))
                ++open;
            // The first entry is exempt because q already stands just past its opening brace,
            // which was copied together with "\fonttbl{".
            if (k > 0 && (open >= data.size() || data[open] != '{')) break;
            int e = int(data.indexOf(";}", q));
            e = e < 0 ? int(data.size()) : e + 2;
            QByteArray entry = data.mid(q, e - q);
            const int cs = int(entry.indexOf("\\fcharset"));
            if (cs >= 0) {
                int d = cs + 9;
                int digits = d;
                while (digits < entry.size() && isdigit(uchar(entry[digits]))) ++digits;
                // Replaces just the digits, whatever their number, so the entry may change length.
                // That is why the search goes on in data from e and not in the edited entry.
                entry.replace(d, digits - d, charset);
            }
            header += entry;
            q = e;
        }
        // The entries may reach past the first "\pard"; taking the larger end keeps bytes already
        // written from being returned again as body.
        end = std::max(q, pardEnd);
        header += data.mid(q, end - q);
    } else {
        header = data.left(end);
    }
    write(header);
    return data.mid(end);
}

// Finds the row with this number or creates it with the band and source current now. The search
// runs from the end, where recent rows are, and stops at the first smaller number. The returned
// reference is valid only until the next row is inserted.
Row& Engine::rowAt(int id) {
    for (int i = int(rows_.size()) - 1; i >= 0 && rows_[i].id >= id; --i)
        if (rows_[i].id == id) return rows_[i];
    Row r;
    r.id = id;
    r.razdel = band_;
    r.defaTable = source_;
    // Rows keep template order even when an earlier number gets its text late.
    auto at = std::find_if(rows_.begin(), rows_.end(), [&](const Row& x) { return x.id > id; });
    return *rows_.insert(at, std::move(r));
}

void Engine::addText(int id, const QByteArray& text) {
    if (text.isEmpty()) return;
    // Text ahead of the first row belongs to no band, so it goes straight to the output and
    // appears once.
    if (rows_.empty()) {
        write(text);
        return;
    }
    rowAt(id).beetwText += text;
}

// Bands are settled backwards: rows after a closing marker wait until the next marker names them.
// Fields between "detal>" and a group's closing marker thus become that group's footer.
void Engine::giveBand(const QString& band) {
    for (Row& r : rows_)
        if (r.razdel.isEmpty()) r.razdel = band;
}

// num_ is higher than the number of any existing row when this is called, so appending keeps rows_
// in order.
void Engine::addMarkerRow(const QString& band, const QString& element) {
    Row r;
    r.id = num_;
    r.razdel = band.left(10);
    r.defaTable = source_;
    r.element = element;
    rows_.push_back(std::move(r));
}

void Engine::parseBody(const QByteArray& source) {
    // Works on a copy because opening markers cut their paragraph end out of the text still to be
    // read.
    QByteArray body = source;
    int n = int(body.size());
    int i = 0;
    int markerAt = 0, markerEnd = 0;  // the marker's text, for reports
    // The rest of a marker's paragraph, up to and including "\par ", line breaks dropped.
    auto paragraph = [&]() {
        QByteArray text;
        while (i < n) {
            const char c = body[i++];
            if (c == '\r' || c == '\n') continue;
            text.append(c);
            // Tested after every kept character, so a "\par " that the template breaks across
            // lines is still recognised. If none follows, the rest of the body is taken.
            if (text.endsWith("\\par ")) {
                text.chop(5);
                break;
            }
        }
        // The rest of a closing marker's line is copied as it stands, elements and all: say so.
        if (text.contains('['))
            result_.problems << QStringLiteral(
                                    "[%1]: решта рядка виводиться як текст, разом з "
                                    "елементами; завершіть рядок після маркера")
                                    .arg(
                                        platform::decode(body.mid(markerAt, markerEnd - markerAt)));
        return text;
    };
    // After an opening marker the band (or the section's header) begins at once: the rest of
    // the marker's paragraph is read as template, elements and all, only its "\par " dropped.
    auto dropParagraphEnd = [&]() {
        static const QByteArray par("\\par ");
        std::vector<int> at;
        // Collects the positions of the five characters of the next "\par ", which need not be
        // adjacent since line breaks between them are passed over. "\pard" does not match, because
        // the fifth character must be a space.
        for (int k = i; k < n && at.size() < size_t(par.size()); ++k) {
            const char c = body[k];
            if (c == '\r' || c == '\n') continue;
            if (c == par[qsizetype(at.size())]) {
                at.push_back(k);
            } else {
                // Start again, this character possibly opening "\par ".
                at.clear();
                if (c == par[0]) at.push_back(k);
            }
        }
        if (at.size() != size_t(par.size())) return;
        // Removed from the back so that the positions still to be removed stay correct; n has to
        // be refreshed afterwards because the loops use it as their limit.
        for (auto it = at.rbegin(); it != at.rend(); ++it) body.remove(*it, 1);
        n = int(body.size());
    };
    while (i < n) {
        int next = int(body.indexOf('[', i));
        if (next < 0) next = n;
        // Runs before num_ is raised, so the text joins the element it follows.
        if (next > i) addText(num_, body.mid(i, next - i));
        i = next;
        if (i >= n) break;
        ++num_;
        int close = int(body.indexOf(']', i + 1));
        // An element without its closing bracket takes in the rest of the body.
        if (close < 0) close = n;
        const CleanElement el = cleanElement(body.mid(i + 1, close - i - 1));
        markerAt = i + 1;
        markerEnd = close;
        i = std::min(close + 1, n);
        // What cleaning moves out of the brackets goes to the previous number and is therefore
        // written before this element's value.
        addText(num_ - 1, el.moved);

        const Marker m = classifyElement(el.text, source_);
        const QString shown = el.text.trimmed();
        // A band marker's row takes the rest of its line; after a closing one the rows that
        // follow wait for the next marker to give them their band.
        auto marker = [&](const QString& band, bool closes) {
            // The band is set first, then the marker gets its own row, then the waiting rows take
            // the band.
            band_ = band.left(10);
            addMarkerRow(band_, shown);
            giveBand(band_);
            if (closes) {
                // rows_.back() is the marker row just appended. Nothing may insert a row between
                // the two steps.
                rows_.back().beetwText += paragraph();
                band_.clear();
                // Gives the text after the marker a row of its own: after closing marker 7 the
                // text goes to row 8 and the next element is number 9. Sharing number 7 would tie
                // that text to the marker's band.
                ++num_;
            } else {
                dropParagraphEnd();
            }
        };
        switch (m.kind) {
            case ElementKind::Declaration: {
                // A declaration makes no row. It changes the source for rows created from here on
                // and returns to the header band, which later marks the start of a new section.
                source_ = m.name.left(50);
                band_ = QStringLiteral("header");
                giveBand(band_);
                dropParagraphEnd();
                break;
            }
            case ElementKind::SectionEnd:
                // Rows created before a source was declared take the one known at the end marker.
                for (Row& r : rows_)
                    if (r.defaTable.isEmpty()) r.defaTable = source_;
                marker(QStringLiteral("end"), true);
                break;
            case ElementKind::DetailOpen:
            case ElementKind::GroupOpen:
                marker(m.name, false);
                break;
            case ElementKind::DetailClose:
            case ElementKind::GroupClose:
                marker(m.name, true);
                break;
            case ElementKind::Page:
            case ElementKind::Field: {
                // The row may not exist yet, and then takes the current band, empty after a
                // closing marker. The reference stays good here because nothing below inserts
                // rows.
                Row& r = rowAt(num_);
                r.field = true;
                r.page = m.kind == ElementKind::Page;
                r.element = shown;
                r.parts = parseFieldElement(el.text);
                if (r.page) r.beetwText += paragraph();
                break;
            }
        }
    }
}

// Rows still waiting when the template ends are printed once with the "end" band.
void Engine::buildSections() {
    for (Row& r : rows_)
        if (r.razdel.isEmpty()) r.razdel = QStringLiteral("end");
    for (int i = 0; i < int(rows_.size()); ++i) {
        // A section starts where header rows begin after rows of another band. For header, detal,
        // detal>, end, header, detal the sections are rows 0 to 3 and rows 4 to 5.
        const bool starts =
            i == 0 || (rows_[i].razdel == u"header" && rows_[i - 1].razdel != u"header");
        if (starts) sections_.push_back({i, i, QString()});
        sections_.back().last = i;
    }
    // The source declared for a section's rows: the one that was current at its last row
    // (rows standing between sections keep the source of the section before).
    for (Section& s : sections_) s.source = rows_[s.last].defaTable;
}

// Makes the section's source current for both data_ and the expression scope. A source starting
// with "alias:" is borrowed from the caller, and its position is left as found, so printing begins
// at its current record; a table file is opened here and starts at the top.
void Engine::openSource(const Section& s) {
    if (s.source.isEmpty()) throw Stop{QStringLiteral("Не знайдено імені файлу даних, чи аліасу!")};
    if (!s.source.startsWith(u"alias:")) {
        own_.reset();
        data_ = nullptr;
        auto path = platform::resolveExisting(s.source, workFolder_);
        if (!path) throw Stop{QStringLiteral("Помилка відкриття шаблону звіту!")};
        auto table = xbase::Table::open(*path, xbase::OpenMode::Shared);
        if (!table) {
            // These boxes name the table and the cause; the Stop below them still brings the
            // general notice from render().
            const xbase::ErrorKind kind = table.problem().kind;
            const QString shown = QDir::toNativeSeparators(*path);
            if (kind == xbase::ErrorKind::NotATable || kind == xbase::ErrorKind::Truncated ||
                kind == xbase::ErrorKind::BadStructure || kind == xbase::ErrorKind::Unsupported)
                stopBox(
                    QStringLiteral("Открываемый файл: \n%1\n не является таблицой!").arg(shown));
            else if (kind == xbase::ErrorKind::MemoMissing || kind == xbase::ErrorKind::BadMemo)
                stopBox(QStringLiteral("Не найден или испорчен мемо-файл для \n%1").arg(shown));
            throw Stop{QStringLiteral("Помилка відкриття шаблону звіту!")};
        }
        auto area = std::make_unique<xbase::WorkArea>(std::move(*table));
        area->setAlias(QStringLiteral("_rtfdata"));
        area->setSettings(settings_);
        area->goTop();
        own_ = std::move(area);
        data_ = own_.get();
    } else {
        const QString alias = s.source.mid(6).trimmed();
        xbase::RecordSet* set = env_.data ? env_.data->find(alias) : nullptr;
        if (!set) throw Stop{QStringLiteral("Не найдены данные! Alias: ") + alias};
        data_ = set;
    }
    scope_.data = data_;
}

// Turns a failed evaluation into a problem of the row and an empty result, so one bad expression
// does not end the document.
std::optional<xbase::Value> Engine::evaluate(Row& row, const xbase::Expression& e) {
    auto v = e.evaluate(scope_, settings_);
    if (!v) {
        problem(row, v.message());
        return std::nullopt;
    }
    return *v;
}

// Decides once per section how each field gets its value, type and width. It needs data_ to be
// open, since names are looked up in it and some expressions are tried on the current record.
void Engine::prepare(const Section& s) {
    // Taken before totals are added, so advanceTotals() can skip those of earlier sections while
    // their indexes stay valid.
    sectionTotals_ = int(totals_.size());
    const xbase::FunctionRegistry* functions = env_.data ? &env_.data->functions() : nullptr;
    // Starts at row 0 and not at s.first: fields declared on the same source in earlier sections
    // are prepared again too, with fresh totals.
    for (int i = 0; i <= s.last; ++i) {
        Row& r = rows_[i];
        if (!r.field || r.page || r.defaTable != s.source) continue;
        const FieldElement& p = r.parts;
        if (p.expr.isEmpty() && p.specf.isEmpty()) continue;
        r.prepared = true;
        r.source = Source::None;
        r.ptype = 0;
        const QString e = p.expr;
        const QString lower = e.toLower();
        auto compile = [&](const QString& text) -> std::optional<xbase::Expression> {
            // The conditional notation is rewritten first, because the compiler is given commas
            // and "iif". Style and colour expressions pass through here as well.
            auto c = xbase::Expression::compile(conditionalsToIif(text), nullptr, functions);
            if (!c) {
                problem(r, c.message());
                return std::nullopt;
            }
            return std::move(*c);
        };
        // "_date_" and "_time_" have their special meaning only when the element carries nothing
        // else. With a format added they are looked up as field names, whereas date() and
        // datetime() accept one.
        const bool whole =
            p.format.isEmpty() && p.specf.isEmpty() && p.style.isEmpty() && p.colour.isEmpty();
        if (whole && (lower == u"_date_" || lower == u"_time_")) {
            r.source = lower == u"_date_" ? Source::Today : Source::Now;
            r.ptype = lower == u"_date_" ? 'D' : 'T';
        } else if (lower == u"date()" || lower == u"datetime()") {
            r.source = lower == u"date()" ? Source::Today : Source::Now;
            r.ptype = lower == u"date()" ? 'D' : 'T';
        } else if (!e.isEmpty() && !isCompound(e) && !e.contains(u'.')) {
            // A bare name skips the compiler. If the field is missing, the source stays None and
            // the element prints no value, though the text after it is still written.
            const int f = data_->fieldIndex(e);
            if (f < 0) {
                problem(r, QStringLiteral("немає поля %1 у %2").arg(e, s.source));
            } else {
                const xbase::Field& fd = data_->field(f);
                r.source = Source::Field;
                r.fieldIndex = f;
                r.ftable = fd.name;
                r.ptype = typeLetter(fd.type);
                r.psize = fd.length;
                r.psize1 = fd.decimals;
            }
        } else if (!e.isEmpty()) {
            if ((r.expr = compile(e))) {
                r.source = Source::Compiled;
                int last = -1;
                // A calculation takes its type and width from the field that stands last in the
                // table, not last in the expression. If qty is field 2 and price is field 5, both
                // "qty*price" and "price*qty" use the length and decimals of price.
                if (isCompound(e)) {
                    QStringList names;
                    collectFields(*r.expr->tree(), names);
                    for (const QString& name : names)
                        last = std::max(last, data_->fieldIndex(name));
                }
                if (last >= 0) {
                    const xbase::Field& fd = data_->field(last);
                    r.ftable = fd.name;
                    r.ptype = typeLetter(fd.type);
                    r.psize = fd.length;
                    r.psize1 = fd.decimals;
                } else if (auto v = evaluate(r, *r.expr)) {
                    // With no field to go by, the type comes from a trial on the current record,
                    // with width 254 for text, 15 otherwise, and two decimals for numbers.
                    r.ptype = typeOfValue(*v);
                    r.psize = r.ptype == 'C' ? 254 : 15;
                    r.psize1 = r.ptype == 'N' ? 2 : 0;
                }
            }
        }
        if (!p.style.isEmpty()) r.style = compile(p.style);
        if (!p.colour.isEmpty()) r.colour = compile(p.colour);
        if (!p.specf.isEmpty()) {
            if (p.specf != u"sum" && p.specf != u"cnt") {
                problem(r, QStringLiteral("невідома функція %1").arg(p.specf));
                r.source = Source::None;
                continue;
            }
            // A sum without a usable value gets no total and prints empty. A count goes on, since
            // it counts records and needs no value.
            if (p.specf == u"sum" && r.source == Source::None) continue;
            const bool count = p.specf == u"cnt";
            r.total = int(totals_.size());
            totals_.push_back({r.id, count, i, 0});
            // A total replaces the type of the field it is built on: counts are whole numbers of
            // width 11, sums have width 15 and two decimals.
            r.ptype = count ? 'I' : 'N';
            r.psize = count ? 11 : 15;
            r.psize1 = count ? 0 : 2;
        }
        // Numbers without decimals are treated as integers, which changes the default format
        // chosen for them in printField().
        if (r.ptype == 'N' && r.psize1 == 0) r.ptype = 'I';
    }
}

// The values follow the order of stack_, and holds() relies on this when it compares them by
// position.
std::vector<xbase::Value> Engine::currentValues() const {
    std::vector<xbase::Value> values;
    values.reserve(stack_.size());
    for (int f : stack_) values.push_back(data_->value(f));
    return values;
}

// Whether the current record still has the values of the groups on the stack.
bool Engine::holds(const std::vector<xbase::Value>& values) const {
    if (data_->eof()) return false;
    // Compares up to the shorter of the two lists. A snapshot taken before a group was pushed thus
    // tests the outer groups alone, and an empty snapshot holds until the end of the data.
    for (size_t k = 0; k < values.size() && k < stack_.size(); ++k) {
        const xbase::Field& f = data_->field(stack_[k]);
        const xbase::Value now = data_->value(stack_[k]);
        const xbase::Value& was = values[k];
        switch (typeLetter(f.type)) {
            case 'C':
            case 'M': {
                // Trailing spaces are padding and must not split a group, so "Kyiv" and "Kyiv  "
                // count as equal.
                QString a = now.asText(), b = was.asText();
                while (a.endsWith(u' ')) a.chop(1);
                while (b.endsWith(u' ')) b.chop(1);
                if (a != b) return false;
                break;
            }
            case 'N':
            case 'Y':
            case 'B':
                // Compared in the form given by the field's length and decimals rather than as raw
                // floating point values.
                if (fixedNumber(now.asNumber(), f.length, f.decimals) !=
                    fixedNumber(was.asNumber(), f.length, f.decimals))
                    return false;
                break;
            case 'I':
                if (now.asNumber() != was.asNumber()) return false;
                break;
            case 'D':
                if (now.asDate() != was.asDate()) return false;
                break;
            default:
                if (now != was) return false;
        }
    }
    return true;
}

// Called once per detail record before its rows are printed, so a total shown inside the detail
// band already includes the current record.
void Engine::advanceTotals() {
    for (size_t t = sectionTotals_; t < totals_.size(); ++t) {
        Total& total = totals_[t];
        if (total.count) {
            total.value += 1;
            continue;
        }
        Row& r = rows_[total.row];
        xbase::Value v;
        if (r.source == Source::Field)
            v = data_->value(r.fieldIndex);
        else if (r.source == Source::Compiled)
            v = evaluate(r, *r.expr).value_or(xbase::Value());
        // A null adds nothing and is not reported; another value that is not a number is reported
        // and leaves the sum as it was.
        if (v.isNumber())
            total.value += v.asNumber();
        else if (!v.isNull())
            problem(r, QStringLiteral("значення не є числом"));
    }
}

// Writes one value in the row's format. The reset at the end comes after the value is written, so
// a footer shows its total before clearing it.
void Engine::printField(Row& r) {
    if (r.page) {
        write("\\page ");
        return;
    }
    if (!r.prepared) {
        problem(r, QStringLiteral("стоїть поза розділом свого джерела даних"));
        return;
    }
    std::optional<xbase::Value> value;
    // A sum or count prints its accumulated value; the row's own expression has already been used
    // by advanceTotals().
    if (r.total >= 0) {
        const Total& t = totals_[r.total];
        value = xbase::Value::number(t.value);
    } else {
        switch (r.source) {
            case Source::Field:
                value = data_->value(r.fieldIndex);
                break;
            case Source::Today:
                value = xbase::Value::date(clock_->now().date());
                break;
            case Source::Now:
                value = xbase::Value::dateTime(clock_->now());
                break;
            case Source::Compiled:
                value = evaluate(r, *r.expr);
                break;
            default:
                break;
        }
    }
    if (value) {
        const QString format =
            r.parts.format.isEmpty() ? defaultFormat(r.ptype, r.psize1) : r.parts.format;
        const QString text =
            formatValue(*value, format, {r.ptype, r.psize, r.psize1, settings_.dateSeparator()});
        // Formatting words are gathered here and, if there are any, enclosed with the text in
        // braces so they end with the value. Style "bi" and colour 2 give "{\b\i\cf2 text}".
        QByteArray words;
        if (r.style) {
            if (auto s = evaluate(r, *r.style)) {
                const QString letters = s->asText();
                if (letters.contains(u'b')) words += "\\b";
                if (letters.contains(u'i')) words += "\\i";
                if (letters.contains(u'u')) words += "\\ul";
            }
        }
        if (r.colour) {
            if (auto c = evaluate(r, *r.colour)) {
                const int n = int(c->asNumber());
                // Colour 0 adds no word, so the text keeps the colour of its surroundings.
                if (n != 0) words += "\\cf" + QByteArray::number(n);
            }
        }
        const QByteArray body = rtfText(text, r.ptype == 'M');
        if (words.isEmpty())
            write(body);
        else
            write('{' + words + ' ' + body + '}');
    }
    // A field of a footer restarts every sum and count that stands at or before it.
    if (r.razdel.contains(u'>') && !totals_.empty())
        for (Total& t : totals_)
            if (t.id <= r.id) t.value = 0;
}

// Marker rows have no value and contribute just the text that follows them.
void Engine::printRow(Row& r) {
    if (r.field) printField(r);
    write(r.beetwText);
}

// Returns the row index of the closing marker, or one past the section when there is none;
// printDetail() tests for that value.
int Engine::detailClose(int first, const Section& s) const {
    for (int j = first; j <= s.last; ++j)
        if (rows_[j].razdel.startsWith(u"detal>")) return j;
    return s.last + 1;
}

// Prints the rows before the closing marker once per record, while the given group values hold or,
// with a null run, to the end of the data. It leaves the position on the first record that was not
// printed.
void Engine::printDetail(int first, const Section& s, const std::vector<xbase::Value>* run) {
    const int close = detailClose(first, s);
    // Without its closing marker the band would take the rest of the section, the
    // document's closing brace included, once per record: a stop, as for a group.
    if (close > s.last) {
        stopBox(QStringLiteral("Не найден конец группы detal"));
        throw Stop{QStringLiteral("Не найден конец группы detal")};
    }
    while (run ? holds(*run) : !data_->eof()) {
        if (!totals_.empty()) advanceTotals();
        for (int j = first; j < close; ++j) printRow(rows_[j]);
        data_->skip(1);
    }
}

// Prints a group and the bands nested in it, and returns the index of its last row, so callers
// continue one after it. The band's name is the field grouped on. Only neighbouring records are
// compared, so the data must be ordered by the group fields or a value that returns later starts a
// new group.
int Engine::printGroup(int first, const Section& s) {
    const QString name = rows_[first].razdel;
    const QString closing = name + u'>';
    // The group ends at its own closing marker; without one every later row would count as
    // the group's, so its absence is a stop even when the group has rows.
    int last = first;
    // Footer rows share the closing band with the marker itself, so the last match is wanted, not
    // the first.
    for (int j = first; j <= s.last; ++j)
        if (rows_[j].razdel == closing) last = j;
    if (last == first) {
        stopBox(QStringLiteral("Не найден конец группы ") + name);
        throw Stop{QStringLiteral("Не найден конец группы ") + name};
    }
    const int field = data_->fieldIndex(name);
    // Without the field there is nothing to group by: the problem is noted and the group's rows
    // are skipped, returning before stack_ is changed.
    if (field < 0) {
        problem(rows_[first], QStringLiteral("немає поля %1 у %2 для групи").arg(name, s.source));
        return last;
    }
    // Taken before this group's field is pushed, so the outer loop runs for as long as the
    // enclosing groups stay the same.
    const std::vector<xbase::Value> enclosing = currentValues();
    stack_.push_back(field);
    while (holds(enclosing)) {
        const std::vector<xbase::Value> run = currentValues();
        while (holds(run)) {
            for (int j = first; j <= last;) {
                Row& r = rows_[j];
                if (r.razdel == u"detal") {
                    printDetail(j, s, &run);
                    // Steps back onto the group's last record for the footer. If records 1 to 3
                    // form the group, the detail stops on 4, the footer prints from 3, and the
                    // skip at the end of the pass returns to 4.
                    data_->skip(-1);
                    j = detailClose(j, s);
                } else if (r.razdel == name || r.razdel == u"detal>" || r.razdel == closing) {
                    printRow(r);
                    ++j;
                } else {
                    // Another band name here is an inner group. Once printed, it too stands past
                    // its last record, hence the same step back.
                    j = printGroup(j, s) + 1;
                    data_->skip(-1);
                }
            }
            if (!data_->eof()) data_->skip(1);
        }
    }
    // Has to match the push above, or the enclosing groups would go on comparing this field.
    stack_.pop_back();
    return last;
}

// Prints the header rows once, then goes through the remaining bands in template order. Nothing
// rewinds the data between bands, so after a detail band outside a group later bands find the
// source at its end.
void Engine::printSection(const Section& s) {
    int i = s.first;
    while (i <= s.last && rows_[i].razdel == u"header") printRow(rows_[i++]);
    while (i <= s.last) {
        const QString& band = rows_[i].razdel;
        if (band == u"detal") {
            printDetail(i, s, nullptr);
            // Goes on at the closing marker's row, which the next pass prints once for the text it
            // carries.
            i = detailClose(i, s);
        } else if (band == u"end" || band == u"detal>" || band == u"header") {
            printRow(rows_[i++]);
        } else {
            i = printGroup(i, s) + 1;
        }
    }
}

RtfResult Engine::render() {
    const QString tpl = run_.templatePath;
    auto tplPath = platform::resolveExisting(tpl, env_.currentFolder);
    // This action opens the template itself on the desktop and makes no document. Without a
    // launcher the result is not ok.
    if (run_.action.trimmed().toLower().startsWith(u"rundial")) {
        if (!tplPath) {
            notice(QStringLiteral("Незнайдено файл шаблону!"));
            result_.failure = QStringLiteral("Незнайдено файл шаблону!");
            return result_;
        }
        result_.ok = env_.launcher && env_.launcher->openWithDesktop(*tplPath);
        result_.opened = result_.ok;
        return result_;
    }

    // Both kinds of slash are accepted. The template's folder becomes the work folder only if the
    // mode asks for it and the path names a folder; otherwise the current folder is used for
    // relative table and output names.
    const int sep = std::max(int(tpl.lastIndexOf(u'\\')), int(tpl.lastIndexOf(u'/')));
    if ((run_.mode & kModeTemplateFolder) && sep >= 0)
        workFolder_ = tplPath ? QFileInfo(*tplPath).absolutePath()
                              : platform::resolvePath(tpl.left(sep), env_.currentFolder);
    else
        workFolder_ = env_.currentFolder.isEmpty() ? QDir::currentPath() : env_.currentFolder;

    if (env_.raiseWindow && !run_.caption.isEmpty()) env_.raiseWindow(run_.caption);
    QFile in(tplPath ? *tplPath : QString());
    if (!tplPath || !in.open(QIODevice::ReadOnly)) {
        notice(QStringLiteral("Незнайдено файл шаблону!"));
        result_.failure = QStringLiteral("Незнайдено файл шаблону!");
        return result_;
    }
    const QByteArray data = in.readAll();
    in.close();

    const QString docPath = platform::resolvePath(run_.outputName, workFolder_);
    // QSaveFile writes to a temporary file, so an existing document stays untouched until commit()
    // replaces it.
    file_ = std::make_unique<QSaveFile>(docPath);
    if (run_.outputName.trimmed().isEmpty() || !file_->open(QIODevice::WriteOnly)) {
        notice(QStringLiteral("Помилка створення вихідного файлу!"));
        result_.failure = QStringLiteral("Помилка створення вихідного файлу!");
        return result_;
    }
    // Set ahead of the work and cleared again if a Stop is caught.
    result_.document = docPath;

    try {
        const QByteArray body = copyHeader(data);
        if (body.isEmpty()) {
            // Nothing after the header: the document is the header alone, and is not opened.
            flush();
            if (!file_->commit()) throw Stop{QStringLiteral("Помилка запису у вихідний файл!")};
            result_.ok = true;
            return result_;
        }
        parseBody(body);
        // A body that produced no rows, such as plain text without elements, has no source to
        // print from.
        if (rows_.empty()) throw Stop{QStringLiteral("Не знайдено імені файлу даних, чи аліасу!")};
        buildSections();
        // The order matters: prepare() looks fields up in the source just opened, and printing
        // relies on the prepared rows.
        for (const Section& s : sections_) {
            openSource(s);
            prepare(s);
            printSection(s);
        }
        flush();
        if (!file_->commit()) throw Stop{QStringLiteral("Помилка запису у вихідний файл!")};
    } catch (const Stop& stop) {
        // Messages with this beginning were already shown by stopBox() in printDetail() or
        // printGroup(). Their wording must keep this prefix, or the user would see them twice.
        if (!stop.message.startsWith(u"Не найден конец группы")) notice(stop.message);
        // The pending output is discarded and its object released before the file under the final
        // name is deleted.
        file_->cancelWriting();
        file_.reset();
        QFile::remove(docPath);  // no document after a failure, not even an earlier one
        result_.failure = stop.message;
        result_.document.clear();
        own_.reset();
        return result_;
    }
    // Closes the engine's own table before the document is opened on the desktop.
    own_.reset();
    result_.ok = true;
    // Problems with single elements do not make the run fail; they are listed in one notice after
    // the document has been saved.
    if (!result_.problems.isEmpty())
        notice(QStringLiteral("Не всі елементи шаблону виведено:\n") +
               result_.problems.join(u'\n'));
    if (!(run_.mode & kModeDoNotOpen) && env_.launcher)
        result_.opened = env_.launcher->openWithDesktop(docPath);
    return result_;
}

}  // namespace

// Uses a new engine for each call, so totals, rows and reported problems do not carry over from
// one run to the next.
RtfResult rtfeport(const RtfRun& run, const RtfEnvironment& env) {
    Engine engine(run, env);
    return engine.render();
}

}  // namespace rtf
