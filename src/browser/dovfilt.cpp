#include "browser/dovfilt.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>

#include <QCloseEvent>

#include "browser/documentbase.h"
#include "browser/ownhandles.h"
#include "browser/searchlogic.h"
#include "platform/errorlog.h"
#include "platform/longwork.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "search/filtertemplates.h"
#include "search/infodov.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/workarea.h"

namespace browsing {

namespace {
constexpr int kNotice = platform::mb::Ok + platform::mb::IconExclamation;

// The prompts' frame: the label, the input beside nothing else, the pair of buttons below.
void layPrompt(platform::baseform& d, const QString& title, const QString& label, QWidget* input,
               platform::ok_undo* buttons) {
    d.setWindowTitle(title);
    d.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* lay = new QVBoxLayout(&d);
    lay->addWidget(new QLabel(label, &d));
    lay->addWidget(input);
    lay->addWidget(buttons);
    // Without the pictures the buttons still say what they do.
    if (buttons->cmd_ok()->icon().isNull())
        buttons->cmd_ok()->setText(buttons->cmd_ok()->toolTip());
    if (buttons->cmd_undo()->icon().isNull())
        buttons->cmd_undo()->setText(buttons->cmd_undo()->toolTip());
    input->setFocus();
}
}  // namespace

NewTemplatePrompt::NewTemplatePrompt(QWidget* parent) : baseform(parent) {
    setObjectName(QStringLiteral("newtemplate"));
    tname = new QLineEdit(this);
    tname->setObjectName(QStringLiteral("tname"));
    tname->setMaxLength(search::FilterTemplates::kNameWidth);
    tname->setMinimumWidth(300);
    buttons = new platform::ok_undo(this);
    buttons->setOnConfirm([this] { templatename = tname->text().trimmed(); });
    connect(tname, &QLineEdit::returnPressed, buttons->cmd_ok(), &QToolButton::click);
    layPrompt(*this, QStringLiteral("Створення нового шаблону"), QStringLiteral("Введіть назву:"),
              tname, buttons);
}

DeleteTemplatePrompt::DeleteTemplatePrompt(const QString& folder, QWidget* parent)
    : baseform(parent) {
    setObjectName(QStringLiteral("deletetemplate"));
    tname = new QComboBox(this);
    tname->setObjectName(QStringLiteral("tname"));
    tname->setMinimumWidth(300);
    if (auto list = search::FilterTemplates(folder).list())
        for (const auto& t : *list) tname->addItem(t.tname.trimmed());
    buttons = new platform::ok_undo(this);
    buttons->cmd_ok()->setIcon(picture(QStringLiteral("picts\\24x24\\delete.ico")));
    buttons->cmd_ok()->setToolTip(QStringLiteral("Видалити"));
    buttons->setOnConfirm([this] { templatename = tname->currentText().trimmed(); });
    layPrompt(*this, QStringLiteral("Видалення шаблону"), QStringLiteral("Виберіть шаблон:"), tname,
              buttons);
}

QString newtemplate(QWidget* parent) {
    NewTemplatePrompt d(parent);
    d.exec();
    return d.templatename;
}

QString deletetemplate(const QString& folder, QWidget* parent) {
    DeleteTemplatePrompt d(folder, parent);
    d.exec();
    return d.templatename;
}

dov_filt::dov_filt(DocumentBase& base, platform::Messages* messages, QString& dov_str,
                   QString computer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      base_(base),
      messages_(messages),
      dov_str_(dov_str),
      computer_(std::move(computer)) {
    setWindowTitle(QStringLiteral("Вибірка"));
    setModal(true);
    newtemplate = [this] { return browsing::newtemplate(this); };
    deletetemplate = [this](const QString& folder) {
        return browsing::deletetemplate(folder, this);
    };
    pickValue = [this](const search::SelectionField& f) { return pickFromColumn(f); };
    gridrest = [this](int mode, const QString& key) {
        if (mode == 12) createfilter();
        if (mode == 13) deletefilter();
        if (mode == 14) setfilter(key);
    };
}

// A running search is cancelled and waited for (LongWork's own end).
dov_filt::~dov_filt() = default;

bool dov_filt::Init(const QString& folder, int maxHeight) {
    folder_ = folder;
    if (!folder_.endsWith(u'/') && !folder_.endsWith(u'\\')) folder_ += u'/';
    result_ = false;
    auto defs =
        model::FieldDefinitions::read(QDir(folder_).filePath(QStringLiteral("db2settings.dbf")));
    if (!defs) {
        tell(defs.message(), QStringLiteral("Помилка"));
        return false;
    }
    fields_ = search::selectionFields(*defs);

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    c5 = new QPushButton(QStringLiteral("Так"), this);
    c6 = new QPushButton(QStringLiteral("Відміна"), this);
    top->addStretch(1);
    top->addWidget(c5);
    top->addWidget(c6);
    outer->addLayout(top);
    auto* area = new QScrollArea(this);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    for (const search::SelectionField& f : fields_) {
        Row r;
        const int row = f.n - 1;
        r.l = new QLabel(f.nameua, page);
        grid->addWidget(r.l, row, 0);
        r.b = new QLineEdit(page);
        r.b->setObjectName(QStringLiteral("b") + QString::number(f.n));
        switch (f.fieldtype) {
            case 1:
            case 2:
            case 5:
                r.b->setMinimumWidth(360);
                grid->addWidget(r.b, row, 1, 1, 3);
                break;
            case 3:
            case 4:
                r.d = new QLineEdit(page);
                r.d->setObjectName(QStringLiteral("d") + QString::number(f.n));
                if (f.fieldtype == 4) {
                    r.b->setInputMask(QStringLiteral("99.99.9999;_"));
                    r.d->setInputMask(QStringLiteral("99.99.9999;_"));
                    r.b->clear();
                    r.d->clear();
                }
                grid->addWidget(r.b, row, 1);
                grid->addWidget(new QLabel(QStringLiteral("—"), page), row, 2);
                grid->addWidget(r.d, row, 3);
                break;
            case 6: {
                r.b->setReadOnly(true);
                grid->addWidget(r.b, row, 1, 1, 2);
                r.e = new QToolButton(page);
                r.e->setText(QStringLiteral("..."));
                grid->addWidget(r.e, row, 3, Qt::AlignLeft);
                const search::SelectionField field = f;
                QLineEdit* box = r.b;
                connect(r.e, &QToolButton::clicked, this, [this, field, box] {
                    const QString v = pickValue ? pickValue(field) : QString();
                    if (!v.isEmpty()) box->setText(v);
                });
                break;
            }
            default:
                r.b->setMaximumWidth(80);
                grid->addWidget(r.b, row, 1);
                break;
        }
        rows_.push_back(r);
    }
    area->setWidget(page);
    outer->addWidget(area, 1);
    auto* bottom = new QHBoxLayout;
    c1 = new QPushButton(QStringLiteral("Так"), this);
    c2 = new QPushButton(QStringLiteral("Відміна"), this);
    c3 = new QPushButton(QStringLiteral("Очистити"), this);
    c7 = new QPushButton(QStringLiteral("Шаблони"), this);
    opAll = new QRadioButton(QStringLiteral("І"), this);
    opAny = new QRadioButton(QStringLiteral("АБО"), this);
    opAll->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{c1, c2, c3, c7, opAll, opAny})
        bottom->addWidget(w);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    if (auto gif = platform::resolveExisting(QStringLiteral("picts\\progbar.gif"),
                                             platform::RunContext::programFolder())) {
        auto* movie = new QMovie(*gif, QByteArray(), Image1);
        Image1->setMovie(movie);
    } else {
        Image1->setText(QStringLiteral("Пошук..."));
    }
    Image1->hide();
    bottom->addWidget(Image1);
    cancelRun = new QPushButton(QStringLiteral("Скасувати"), this);
    cancelRun->setObjectName(QStringLiteral("cancelRun"));
    cancelRun->hide();
    bottom->addWidget(cancelRun);
    state = new QLabel(this);
    state->setObjectName(QStringLiteral("state"));
    bottom->addWidget(state);
    connect(cancelRun, &QPushButton::clicked, this, &dov_filt::reject);
    outer->addLayout(bottom);
    for (QPushButton* ok : {c1, c5}) connect(ok, &QPushButton::clicked, this, [this] { ok_1(); });
    for (QPushButton* no : {c2, c6}) connect(no, &QPushButton::clicked, this, &QDialog::reject);
    connect(c3, &QPushButton::clicked, this, &dov_filt::clearBoxes);
    connect(c7, &QPushButton::clicked, this, [this] { showmenu(); });

    // The boxes are shown whole side by side: the page's own width, with room for the
    // vertical scroll bar of a long list; the area scrolls only downwards.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setMinimumWidth(page->sizeHint().width() + area->verticalScrollBar()->sizeHint().width() +
                          2 * area->frameWidth());
    adjustSize();
    const int whole = height() - area->height() + page->sizeHint().height();
    const bool cut = maxHeight > 0 && whole > maxHeight;
    c5->setVisible(cut);
    c6->setVisible(cut);
    resize(width(), cut ? maxHeight : whole);
    if (!rows_.empty()) rows_.front().b->setFocus();
    return true;
}

std::vector<search::SelectionBoxes> dov_filt::boxes() const {
    std::vector<search::SelectionBoxes> out;
    for (const Row& r : rows_) {
        search::SelectionBoxes bx;
        bx.b = r.b->text();
        if (r.d) bx.d = r.d->text();
        out.push_back(bx);
    }
    return out;
}

void dov_filt::clearBoxes() {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (fields_[i].fieldtype < 1 || fields_[i].fieldtype > 6) continue;
        rows_[i].b->clear();
        if (rows_[i].d) rows_[i].d->clear();
    }
    if (!rows_.empty()) rows_.front().b->setFocus();
}

bool dov_filt::ok_1() {
    if (work_ && work_->running()) return false;
    auto sel = search::buildSelection(fields_, boxes(), opAny->isChecked());
    if (!sel) {
        tell(sel.message(), QStringLiteral("Помилка"));
        return false;
    }
    if (sel->empty()) {
        reject();
        return false;
    }
    xbase::DataContext& ctx = base_.context();
    xbase::RecordSet* main = ctx.find(QStringLiteral("main"));
    if (!main || !ctx.cursor(QStringLiteral("SearchResult"))) {
        tell(QStringLiteral("Не відкрито таблицю документів."), QStringLiteral("Помилка"));
        result_ = false;
        reject();
        return false;
    }
    // The worker reads through handles of its own: the documents in the window's order and
    // the child tables the list tests need, opened here for this search only.
    auto job = std::make_shared<SelectionJob>();
    auto own = ownWorkArea(base_.database(), *main);
    if (!own) {
        tell(own.message(), QStringLiteral("Помилка"));
        return false;
    }
    job->main = std::move(*own);
    for (const auto& c : sel->childTests) {
        auto& slot = job->children[c.table.toLower()];
        if (!slot)
            if (auto t = ownTable(base_.database(), c.table)) slot = std::move(*t);
    }
    job->sel = std::move(*sel);
    showRunning(true);
    const xbase::FunctionRegistry* functions = &ctx.functions();
    if (!work_) {
        work_ = std::make_unique<platform::LongWork>();
        for (QWidget* w : std::initializer_list<QWidget*>{c1, c3, c5, c7, opAll, opAny})
            work_->disableWhileRunning(w);
    }
    // The percentage read so far, shown at most one queued call at a time.
    auto shown = std::make_shared<platform::Coalesced<int>>(
        work_.get(), [this](const int& p) { state->setText(QStringLiteral("%1 %").arg(p)); });
    work_->start(
        [job, functions, shown, step = onStep](platform::WorkContext& c) {
            auto child = [&](const QString& name) -> xbase::RecordSet* {
                auto at = job->children.find(name.toLower());
                return at == job->children.end() ? nullptr : at->second.get();
            };
            auto found = search::runSelection(job->sel, *job->main, child, functions, [&](int p) {
                if (step) step(p);
                shown->set(p);
                return !c.cancelled();
            });
            if (!found) {
                job->records = found.status();
                return;
            }
            if (c.cancelled() || found->isEmpty()) return;
            if (auto r = documentRecords(*job->main, QStringLiteral("id"), *found))
                job->records = std::move(*r);
            if (job->records && !c.cancelled()) job->ids = recordIds(*job->main, *job->records);
        },
        [this, job](bool cancelled) { applySelection(*job, cancelled); });
    return true;
}

void dov_filt::showRunning(bool on) {
    c7->setVisible(!on);
    opAll->setVisible(!on);
    opAny->setVisible(!on);
    Image1->setVisible(on);
    if (Image1->movie()) on ? Image1->movie()->start() : Image1->movie()->stop();
    cancelRun->setVisible(on);
    cancelRun->setEnabled(on);
    if (on) state->clear();
}

void dov_filt::applySelection(SelectionJob& job, bool cancelled) {
    // A search that ends the dialog leaves its picture up to the last.
    cancelRun->hide();
    if (cancelled || !job.records) showRunning(false);
    if (cancelled) {
        // Nothing was written: SearchResult holds what it held.
        result_ = false;
        state->setText(QStringLiteral("Вибірку скасовано."));
        return;
    }
    xbase::DataContext& ctx = base_.context();
    xbase::RecordSet* main = ctx.find(QStringLiteral("main"));
    xbase::Cursor* res = ctx.cursor(QStringLiteral("SearchResult"));
    if (!job.records || !main || !res) {
        tell(
            job.records ? QStringLiteral("Не відкрито таблицю документів.") : job.records.message(),
            QStringLiteral("Помилка"));
        result_ = false;
        reject();
        return;
    }
    result_ = true;
    dov_str_ += job.sel.dov_str;
    res->zap();
    if (!job.records->empty())
        platform::ignoreResult(appendRecords(*main, *job.records, *res, &job.ids),
                               "the result holds the documents appended before the failure");
    res->goTop();
    accept();
}

bool dov_filt::running() const { return work_ && work_->running(); }

void dov_filt::waitForSearch() {
    if (work_) work_->waitForFinished();
}

void dov_filt::reject() {
    // During a run "Відміна", "Скасувати" and Esc stop it; the dialog stays until it ended.
    if (running()) {
        work_->cancel();
        cancelRun->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void dov_filt::closeEvent(QCloseEvent* e) {
    if (running()) {
        reject();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

QMenu* dov_filt::showmenu(bool exec) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose, exec);
    // A chosen row runs its command once the menu is done with the click: the command opens
    // prompts and runs the search, whose event processing deletes the closed menu, and the
    // menu still works on itself after the action's signal returns.
    auto add = [this, menu](const QString& text, int mode, const QString& key) {
        QAction* a = menu->addAction(text);
        connect(
            a, &QAction::triggered, this,
            [this, mode, key] {
                if (gridrest) gridrest(mode, key);
            },
            Qt::QueuedConnection);
    };
    add(QStringLiteral("Створити"), 12, QString());
    add(QStringLiteral("Видалити"), 13, QString());
    menu->addSeparator();
    if (auto list = search::FilterTemplates(folder_).list())
        for (const search::FilterTemplate& t : *list) add(t.tname, 14, t.tkey);
    if (exec) menu->popup(c7->mapToGlobal(QPoint(0, c7->height())));
    return menu;
}

void dov_filt::createfilter() {
    const QString name = newtemplate ? newtemplate() : QString();
    if (name.isEmpty()) return;
    std::vector<search::FilterValue> values;
    for (size_t i = 0; i < rows_.size(); ++i) {
        search::FilterValue v;
        v.tfieldname = fields_[i].name;
        v.label = fields_[i].nameua;
        v.tvalue1 = rows_[i].b->text().trimmed();
        if (fields_[i].hasRange() && rows_[i].d) v.tvalue2 = rows_[i].d->text().trimmed();
        values.push_back(v);
    }
    auto st = search::FilterTemplates(folder_).create(name, computer_, values);
    if (!st) tell(st.message(), QStringLiteral("Попередження"));
}

void dov_filt::deletefilter() {
    const QString name = deletetemplate ? deletetemplate(folder_) : QString();
    if (name.isEmpty()) return;
    search::FilterTemplates t(folder_);
    auto list = t.list();
    bool known = false;
    if (list)
        for (const auto& x : *list)
            known = known || x.tname.trimmed().toLower() == name.trimmed().toLower();
    if (!known) return;
    if (t.remove(name))
        tell(QStringLiteral("Видалено шаблон <") + name + QStringLiteral(">."),
             QStringLiteral("Повідомлення"));
    else
        tell(QStringLiteral("Шаблон <") + name + QStringLiteral("> видалити не вдалося."),
             QStringLiteral("Попередження"));
}

void dov_filt::setfilter(const QString& tkey) {
    auto values = search::FilterTemplates(folder_).values(tkey);
    if (!values) {
        tell(values.message(), QStringLiteral("Попередження"));
        return;
    }
    for (size_t i = 0; i < rows_.size(); ++i)
        for (const search::FilterValue& v : *values) {
            if (v.tfieldname != fields_[i].name) continue;
            rows_[i].b->setText(v.tvalue1);
            if (fields_[i].hasRange() && rows_[i].d) rows_[i].d->setText(v.tvalue2);
            break;
        }
    ok_1();
}

QString dov_filt::pickFromColumn(const search::SelectionField& f) {
    // A reference field picks from its reference book, its key first, as the documents hold
    // it; the book's window searches, filters and exports as everywhere.
    if (!f.refTable.trimmed().isEmpty() && base_.database().hasTable(f.refTable.trimmed())) {
        QStringList columns;
        if (!f.keyFieldName.isEmpty()) columns << f.keyFieldName;
        for (const QString& c : f.refFields)
            if (!columns.contains(c, Qt::CaseInsensitive)) columns << c;
        QString zn;
        search::infodov w(messages_, &zn, this);
        w.setObjectName(QStringLiteral("refpicker"));
        if (w.openBooks(folder_) &&
            w.showTable(f.refTable.trimmed(), columns, search::DovShow{!columns.isEmpty(), true})) {
            w.Combo1->hide();
            w.setWindowTitle(f.nameua);
            w.resize(720, 460);
            w.exec();
            return zn;
        }
    }
    // Otherwise the values offered are those the documents hold in the field.
    xbase::RecordSet* main = base_.context().find(QStringLiteral("main"));
    if (!main) return {};
    const int col = main->fieldIndex(f.name);
    if (col < 0) return {};
    QSet<QString> seen;
    QStringList items;
    const uint32_t at = main->currentRecno();
    for (bool ok = main->goTop(); ok && !main->eof(); ok = main->skip(1)) {
        const xbase::Value v = main->value(col);
        const QString s = v.isText() ? v.asText().trimmed() : QString();
        if (!s.isEmpty() && !seen.contains(s)) {
            seen.insert(s);
            items << s;
        }
    }
    main->goTo(at);
    items.sort(Qt::CaseInsensitive);
    bool ok = false;
    const QString v = QInputDialog::getItem(this, f.nameua, f.nameua, items, 0, false, &ok);
    return ok ? v : QString();
}

void dov_filt::tell(const QString& text, const QString& title) {
    if (messages_) messages_->tell(text, kNotice, title);
}

}  // namespace browsing
