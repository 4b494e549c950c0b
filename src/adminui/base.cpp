#include "adminui/base.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/gui/controls.h"
#include "xbase/recordset.h"
#include "xbase/table.h"

namespace adminui {

bool vcbaseform::temppath(const QString& path) {
    const QString p = QDir::fromNativeSeparators(path);
    const QStringList parts = p.split(u'/');
    if (p.count(u'/') > 1) {
        // The parent is listed with its folders; the last name must be among them exactly.
        const QString name = parts.value(parts.size() - 2);
        const QString parent = p.left(p.lastIndexOf(u'/', p.size() - 2) + 1);
        return QDir(parent)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)
            .contains(name);
    }
    return !QDir(p).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

vcprchid::vcprchid(xbase::RecordSet& set, QWidget* parent, const QString& programFolder)
    : vcbaseform(parent, programFolder), set_(set) {
    setObjectName(QStringLiteral("vcprchid"));
    setWindowTitle(QStringLiteral("Перейти на..."));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Перейти на запис :"), this));
    box_ = new QLineEdit(this);
    box_->setObjectName(QStringLiteral("txtNumber"));
    row->addWidget(box_);
    v->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* go = new QPushButton(QStringLiteral("Перейти"), this);
    go->setObjectName(QStringLiteral("cmdGo"));
    auto* close = new QPushButton(QStringLiteral("Вихід"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    buttons->addWidget(go);
    buttons->addWidget(close);
    v->addLayout(buttons);
    connect(go, &QPushButton::clicked, this, [this] {
        this->go();
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void vcprchid::go() {
    const int n = box_->text().trimmed().toInt();
    if (!set_.goTop()) return;
    if (n > 1) set_.skip(n - 1);
}

bool poshuk(xbase::RecordSet& set, const std::vector<SearchField>& fields) {
    struct Condition {
        int field;
        xbase::FieldType type;
        QString text;
        double number = 0;
        QDate date{};
        bool logical = false;
    };
    std::vector<Condition> conditions;
    for (const SearchField& f : fields) {
        const int i = set.fieldIndex(f.field);
        if (i < 0) continue;
        const QString v = f.value.trimmed();
        const xbase::FieldType type = set.field(i).type;
        Condition c{i, type, v};
        switch (type) {
            case xbase::FieldType::Character:
            case xbase::FieldType::Memo:
            case xbase::FieldType::Varchar:
                if (v.isEmpty()) continue;
                break;
            case xbase::FieldType::Date:
            case xbase::FieldType::DateTime:
                c.date = QDate::fromString(v, QStringLiteral("dd.MM.yyyy"));
                if (!c.date.isValid()) continue;
                break;
            case xbase::FieldType::Logical:
                // Only a false value makes a condition.
                if (!(v == QLatin1String(".F.") ||
                      v.compare(QLatin1String("F"), Qt::CaseInsensitive) == 0))
                    continue;
                break;
            default:
                c.number = v.toDouble();
                if (c.number == 0) continue;
                break;
        }
        conditions.push_back(c);
    }
    if (conditions.empty()) return false;
    const uint32_t start = set.currentRecno();
    auto meets = [&] {
        for (const Condition& c : conditions) {
            const xbase::Value v = set.value(c.field);
            switch (c.type) {
                case xbase::FieldType::Character:
                case xbase::FieldType::Memo:
                case xbase::FieldType::Varchar:
                    if (!v.asText().contains(c.text)) return false;
                    break;
                case xbase::FieldType::Date:
                    if (v.asDate() != c.date) return false;
                    break;
                case xbase::FieldType::DateTime:
                    if (v.asDateTime().date() != c.date) return false;
                    break;
                case xbase::FieldType::Logical:
                    if (v.asLogical()) return false;
                    break;
                default:
                    if (v.asNumber() != c.number) return false;
                    break;
            }
        }
        return true;
    };
    for (; !set.eof(); set.skip(1))
        if (meets()) return true;
    set.goTo(start);
    return false;
}

vcformposhuk::vcformposhuk(QStringList& posh, const QStringList& captions, QWidget* parent,
                           const QString& programFolder)
    : vcbaseform(parent, programFolder), posh_(posh) {
    setObjectName(QStringLiteral("vcformposhuk"));
    setWindowTitle(QStringLiteral("Пошук"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* v = new QVBoxLayout(this);
    for (int i = 0; i < captions.size(); ++i) {
        v->addWidget(new QLabel(captions[i], this));
        auto* b = new QLineEdit(posh.value(i), this);
        b->setObjectName(QStringLiteral("txtPosh%1").arg(i + 1));
        boxes_.push_back(b);
        v->addWidget(b);
    }
    auto* row = new QHBoxLayout;
    auto* search = new QPushButton(QStringLiteral("Пошук"), this);
    search->setObjectName(QStringLiteral("cmdSearch"));
    auto* close = new QPushButton(QStringLiteral("Вихід"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    row->addWidget(search);
    row->addWidget(close);
    v->addLayout(row);
    connect(search, &QPushButton::clicked, this, [this] {
        keep();
        accept();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Wider, never taller.
    setMaximumHeight(sizeHint().height());
}

void vcformposhuk::keep() {
    posh_.clear();
    for (QLineEdit* b : boxes_) posh_ << b->text();
}

vcdovpaninstrument::vcdovpaninstrument(QWidget* parent, const QString& programFolder)
    : QWidget(parent) {
    setObjectName(QStringLiteral("Vcdovpaninstrument1"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    static const std::pair<const char*, const char*> names[] = {
        {"cmdTop", "Перший запис"},
        {"cmdPref", "Попередній запис"},
        {"cmdNext", "Наступний запис"},
        {"cmdEnd", "Останній запис"},
        {"cmdJump", "Перейти на запис"},
        {"Vccombutton1", "Пошук (F3)"},
        {"Vccombutton3", "Вибірка (F7)"},
        {"Vccombutton4", "Друк (F9)"},
        {"Vccombutton5", "Довідка"},
        {"Vccombutton6", "Зберегти вигляд"},
        {"cmdEdit", "Редагувати (F4)"},
        {"cmdSave", "Зберегти"},
        {"cmdUndo", "Відмінити"},
        {"cmdAdd", "Додати копію (F5)"},
        {"cmdAddP", "Додати запис (Shift+F5)"},
        {"cmdDel", "Видалити (F8)"},
        {"cmdclose", "Вихід"},
    };
    for (const auto& [name, tip] : names) {
        auto* b = new platform::vcbutton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setPicture(programFolder, QString(), QString::fromUtf8(tip));
        row->addWidget(b);
        buttons_.emplace_back(QString::fromLatin1(name), b);
    }
    buttonon();
}

QToolButton* vcdovpaninstrument::button(const QString& name) const {
    for (const auto& [n, b] : buttons_)
        if (n == name) return b;
    return nullptr;
}

void vcdovpaninstrument::buttonon() {
    editing_ = false;
    for (const auto& [n, b] : buttons_) {
        if (n == QLatin1String("cmdDel")) continue;  // neither state changes it
        if (n == QLatin1String("cmdEdit")) {
            b->setVisible(true);
            b->setEnabled(true);
        } else if (n == QLatin1String("cmdSave") || n == QLatin1String("cmdUndo")) {
            b->setVisible(false);
            b->setEnabled(false);
        } else {
            b->setEnabled(true);
        }
    }
}

void vcdovpaninstrument::buttonof() {
    editing_ = true;
    for (const auto& [n, b] : buttons_) {
        if (n == QLatin1String("cmdDel")) continue;
        if (n == QLatin1String("cmdEdit")) {
            b->setVisible(false);
            b->setEnabled(false);
        } else if (n == QLatin1String("cmdSave") || n == QLatin1String("cmdUndo")) {
            b->setVisible(true);
            b->setEnabled(true);
        } else {
            b->setEnabled(n == QLatin1String("Vccombutton5"));  // help stays
        }
    }
}

void vcdovpaninstrument::renew(xbase::RecordSet& set) {
    // At the top or the end when no step that way is left.
    const uint32_t at = set.currentRecno();
    topfile = !set.skip(-1);
    set.goTo(at);
    EndFile = !set.skip(1);
    set.goTo(at);
    if (!editing_) {
        button(QStringLiteral("cmdTop"))->setEnabled(!topfile);
        button(QStringLiteral("cmdPref"))->setEnabled(!topfile);
        button(QStringLiteral("cmdEnd"))->setEnabled(!EndFile);
        button(QStringLiteral("cmdNext"))->setEnabled(!EndFile);
    }
}

void vcdovpaninstrument::moveTop(xbase::RecordSet& set) {
    set.goTop();
    renew(set);
}

void vcdovpaninstrument::movePrevious(xbase::RecordSet& set) {
    if (!topfile) set.skip(-1);
    renew(set);
}

void vcdovpaninstrument::moveNext(xbase::RecordSet& set) {
    if (!EndFile) set.skip(1);
    renew(set);
}

void vcdovpaninstrument::moveEnd(xbase::RecordSet& set) {
    set.goBottom();
    renew(set);
}

namespace {

QString padded(int value, int width) {
    if (value < 0) return u'-' + QString::number(-value).rightJustified(width - 1, u'0');
    return QString::number(value).rightJustified(width, u'0');
}

}  // namespace

QString layoutString(const QRect& g, const QTableView* grid) {
    QString s =
        padded(g.left(), 5) + padded(g.width(), 4) + padded(g.height(), 4) + padded(g.top(), 5);
    if (!grid || !grid->model()) return s;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        const int width = grid->isColumnHidden(c) ? 0 : grid->columnWidth(c);
        s += u'C' + padded(c + 1, 2) + padded(grid->horizontalHeader()->visualIndex(c) + 1, 2) +
             (width == 0 ? u'F' : u'T') + padded(width, 4);
    }
    return s;
}

bool applyLayout(const QString& layout, QWidget* window, QTableView* grid) {
    if (layout.size() < 18) return false;
    bool ok[4];
    const int left = layout.mid(0, 5).toInt(&ok[0]);
    const int width = layout.mid(5, 4).toInt(&ok[1]);
    const int height = layout.mid(9, 4).toInt(&ok[2]);
    const int top = layout.mid(13, 5).toInt(&ok[3]);
    if (!(ok[0] && ok[1] && ok[2] && ok[3])) return false;
    if (window) window->setGeometry(left, top, width, height);
    if (!grid || !grid->model()) return true;
    for (int at = 18; at + 10 <= layout.size(); at += 10) {
        const QString g = layout.mid(at, 10);
        if (g[0] != u'C') return false;
        const int column = g.mid(1, 2).toInt() - 1;
        const int order = g.mid(3, 2).toInt() - 1;
        const bool enabled = g[5] == u'T';
        const int w = g.mid(6, 4).toInt();
        if (column < 0 || column >= grid->model()->columnCount()) continue;
        QHeaderView* h = grid->horizontalHeader();
        if (order >= 0 && order < h->count()) h->moveSection(h->visualIndex(column), order);
        grid->setColumnHidden(column, !enabled);
        if (enabled) grid->setColumnWidth(column, w);
    }
    return true;
}

namespace {

xbase::TableSpec layoutSpec() {
    xbase::TableSpec s;
    s.fields = {{QStringLiteral("name_frm"), xbase::FieldType::Character, 42},
                {QStringLiteral("userini"), xbase::FieldType::Memo, 4}};
    return s;
}

}  // namespace

platform::Status iniclose(const QString& tablePath, const QString& windowName, QWidget* window,
                          const QTableView* grid) {
    if (!QFileInfo::exists(tablePath))
        if (auto made = xbase::Table::create(tablePath, layoutSpec()); !made) return made.status();
    auto t = xbase::Table::open(tablePath, xbase::OpenMode::Shared);
    if (!t) return t.status();
    const QString name = windowName.toLower();
    const QString layout = layoutString(window ? window->geometry() : QRect(), grid);
    xbase::Reader rd(**t);
    while (rd.next())
        if (rd.value(QStringLiteral("name_frm"))->asText().trimmed().toLower() == name)
            return (*t)->replace(rd.recno(), QStringLiteral("userini"), xbase::Value::text(layout));
    auto added = (*t)->append({{QStringLiteral("name_frm"), xbase::Value::text(name)},
                               {QStringLiteral("userini"), xbase::Value::text(layout)}});
    return added ? platform::Status::ok() : added.status();
}

bool iniuser(const QString& tablePath, const QString& windowName, QWidget* window,
             QTableView* grid) {
    auto t = xbase::Table::open(tablePath, xbase::OpenMode::Shared);
    if (!t) return false;
    const QString name = windowName.toLower();
    xbase::Reader rd(**t);
    while (rd.next())
        if (rd.value(QStringLiteral("name_frm"))->asText().trimmed().toLower() == name)
            return applyLayout(rd.value(QStringLiteral("userini"))->asText().trimmed(), window,
                               grid);
    return false;
}

}  // namespace adminui
