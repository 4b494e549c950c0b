/*
 * Implements the dialogs for entering document records: a two-page record form, a chooser of
 * designations, a small name-and-date form, a form bound to table fields by configuration, and an
 * editable HTML page. The record form's lists get their entries through replaceable callbacks that
 * open the other choosers and return an empty optional when nothing was chosen. The configured
 * form, ved, maps field captions to control expressions while it is constructed, and its save
 * walks the same map to build a row of the docs table. It is the one dialog here that writes to a
 * table.
 */
#include "editor/prototypes.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "browser/browser.h"
#include "browser/configurationbase.h"
#include "browser/indexlist.h"
#include "catalogue/datetime.h"
#include "editor/pickers.h"
#include "model/configuration.h"
#include "model/fld.h"
#include "model/propertytext.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/uniquename.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace editor {

namespace {

// Takes its own copy, because QString::remove changes the string in place; every underscore goes,
// not just a trailing one.
QString withoutUnderscores(QString s) { return s.remove(u'_'); }

// Auto-default is off so that Enter in a line edit does not click whichever button the dialog
// would otherwise choose.
QPushButton* button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setAutoDefault(false);
    return b;
}

// The buttons close the dialog with no check of the input. Windows that must validate or save
// before closing, such as docswin and ved, build their own row instead.
void okCancel(QDialog* d, QBoxLayout* into, const QString& ok = QStringLiteral("Ok")) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* yes = button(ok, d);
    QPushButton* no = button(QStringLiteral("Cancel"), d);
    row->addWidget(yes);
    row->addWidget(no);
    into->addLayout(row);
    QObject::connect(yes, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(no, &QPushButton::clicked, d, &QDialog::reject);
}

// Null when the browser has no document base or has one that is not a ConfigurationBase;
// dynamic_cast turns both cases into null. Callers must be ready for it.
model::Configuration* configOf(browsing::browser& owner) {
    auto* base = dynamic_cast<browsing::ConfigurationBase*>(owner.oConfig());
    return base ? &base->configuration() : nullptr;
}

}  // namespace

// ---- editwin -------------------------------------------------------------------------------

editwin::editwin(browsing::browser& owner, platform::Messages* messages,
                 const std::optional<QString>& id, QWidget* parent)
    : QDialog(parent), owner_(owner), messages_(messages) {
    setObjectName(QStringLiteral("editwin"));
    setWindowTitle(id ? QStringLiteral("EditWin") : QStringLiteral("NewRec"));
    auto* lay = new QVBoxLayout(this);
    pages = new QTabWidget(this);
    lay->addWidget(pages, 1);

    // A list with its add and delete buttons.
    using Pick = std::function<std::optional<QString>()> editwin::*;
    // The callback is passed as a pointer to the member, not as a copy of the function. The pick
    // functions are assigned further down, after the lists are built, and a copy taken now would
    // be empty. Reading the member at each click also lets a callback replaced later take effect;
    // an empty one makes the button do nothing.
    auto listBox = [this](QWidget* page, QFormLayout* form, const QString& label, Pick pick) {
        auto* list = new QListWidget(page);
        auto* row = new QHBoxLayout;
        row->addWidget(list, 1);
        auto* buttons = new QVBoxLayout;
        QPushButton* add = button(QStringLiteral("+"), page);
        QPushButton* del = button(QStringLiteral("-"), page);
        buttons->addWidget(add);
        buttons->addWidget(del);
        buttons->addStretch(1);
        row->addLayout(buttons);
        form->addRow(label, row);
        connect(add, &QPushButton::clicked, this, [this, list, pick] {
            if (this->*pick) addTo(list, (this->*pick)());
        });
        connect(del, &QPushButton::clicked, this, [list] { removeSelected(list); });
        return list;
    };
    auto* description = new QWidget(pages);
    auto* form = new QFormLayout(description);
    caption = new QLineEdit(description);
    nameua = new QLineEdit(description);
    form->addRow(QStringLiteral("Позначення"), caption);
    form->addRow(QStringLiteral("Назва"), nameua);
    knd = listBox(description, form, QStringLiteral("Код КНД"), &editwin::pickGroup);
    dateIn = new catalogue::datetime(description);
    form->addRow(QStringLiteral("Дата надання чинності"), dateIn);
    status = new QComboBox(description);
    status->addItems({QStringLiteral("чинний"), QStringLiteral("чинний в Україні"),
                      QStringLiteral("замінений "), QStringLiteral("замінений в Україні"),
                      QStringLiteral("скасований"), QStringLiteral("скасований в Україні"),
                      QStringLiteral("прийнятий МДР "), QStringLiteral("ще не введений в дію")});
    form->addRow(QStringLiteral("Статус НД"), status);
    pagesCount = new QLineEdit(description);
    form->addRow(QStringLiteral("Кількість сторінок"), pagesCount);
    replaces =
        listBox(description, form, QStringLiteral("Замінює документи"), &editwin::pickDesignation);
    replacedBy = listBox(description, form, QStringLiteral("Документи, що замінюють"),
                         &editwin::pickDesignation);
    pages->addTab(description, QStringLiteral("Опис НД"));
    auto* amendments = new QWidget(pages);
    auto* form2 = new QFormLayout(amendments);
    changes = listBox(amendments, form2, QStringLiteral("Зміни"), &editwin::pickChange);
    corrections = listBox(amendments, form2, QStringLiteral("Поправки"), &editwin::pickChange);
    pages->addTab(amendments, QStringLiteral("Зміни та поправки"));
    okCancel(this, lay);

    // The outcome of exec can be ignored, because groupwin fills result only when the choice is
    // confirmed. No key is passed, so the tree opens with its root alone and grows as nodes are
    // clicked. Without a configuration the program folder is empty.
    pickGroup = [this]() -> std::optional<QString> {
        groupwin w([this](const QString& key, QTreeWidget* tree) { owner_.filltree(key, tree); },
                   std::nullopt, configOf(owner_) ? configOf(owner_)->programFolder() : QString(),
                   this);
        w.exec();
        return w.result;
    };
    // As with the group, a cancelled docswin leaves answer empty, so the return value of exec is
    // not needed.
    pickDesignation = [this]() -> std::optional<QString> {
        docswin w(owner_, messages_, this);
        w.exec();
        return w.answer;
    };
    // Here exec must be checked: editchangewin::answer composes its text from the fields at any
    // time, so a cancelled window would still yield a string.
    pickChange = [this]() -> std::optional<QString> {
        editchangewin w(this);
        if (w.exec() != QDialog::Accepted) return std::nullopt;
        return w.answer();
    };

    // The id decides only whether the form is titled and filled as an existing record. The values
    // come from the record the main cursor stands on, so the cursor must be on the right record
    // before the window is built. Without a cursor or a document base the fields stay empty.
    if (id) {
        xbase::RecordSet* main = owner.session().context()
                                     ? owner.session().context()->find(QStringLiteral("main"))
                                     : nullptr;
        browsing::DocumentBase* base = owner.oConfig();
        if (main && base) {
            // Trims before decrypting, so the padding of a fixed-width column does not reach the
            // decryption.
            auto shown = [&](const char* column) {
                const QString v = main->value(QString::fromLatin1(column)).asText().trimmed();
                return base->isCrypted(QString::fromLatin1(column)) ? base->decrypt(v) : v;
            };
            caption->setText(shown("caption"));
            nameua->setText(shown("nameua"));
            // One column holds several group codes separated by semicolons: "1.2; 1.3;" gives two
            // list entries, "1.2" and "1.3", and the empty piece after the last semicolon is
            // skipped.
            for (const QString& part : main->value(QStringLiteral("parent")).asText().split(u';'))
                if (!part.trimmed().isEmpty()) knd->addItem(part.trimmed());
        }
    }
    resize(620, 560);
}

// An empty optional means the picker was cancelled and adds nothing. Group keys arrive with a
// trailing underscore, so "1.2_" is listed as "1.2". Duplicates are not filtered out.
void editwin::addTo(QListWidget* list, const std::optional<QString>& answer) {
    if (answer) list->addItem(withoutUnderscores(*answer));
}

// Deleting a QListWidgetItem also takes it out of its list, so no separate removal is needed.
void editwin::removeSelected(QListWidget* list) {
    if (QListWidgetItem* i = list->currentItem()) delete i;
}

// ---- docswin -------------------------------------------------------------------------------

docswin::docswin(browsing::browser& owner, platform::Messages* messages, QWidget* parent)
    : QDialog(parent), messages_(messages) {
    setObjectName(QStringLiteral("docswin"));
    setWindowTitle(QStringLiteral("Позначення документа"));
    auto* lay = new QVBoxLayout(this);
    Text1 = new QLineEdit(this);
    Grid1 = new QTableWidget(this);
    Grid1->setColumnCount(1);
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->horizontalHeader()->setStretchLastSection(true);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    lay->addWidget(Text1);
    lay->addWidget(Grid1, 1);
    // All entries are fetched before count is read, since the grid is sized once and not extended
    // later. Without an index list the grid stays empty.
    if (browsing::IndexList* c1 = owner.C1()) {
        c1->fetchAll();
        Grid1->setRowCount(c1->count());
        for (int r = 0; r < c1->count(); ++r)
            Grid1->setItem(r, 0, new QTableWidgetItem(c1->textAt(r).trimmed()));
    }
    // Selects the first row that begins with the typed text, ignoring case and outer spaces; an
    // empty text matches the first row. The grid is blocked, or its handler would replace the few
    // letters typed with the whole designation and make further typing impossible. Without a match
    // the current row stays.
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString want = text.trimmed().toUpper();
        for (int r = 0; r < Grid1->rowCount(); ++r)
            if (Grid1->item(r, 0)->text().trimmed().toUpper().startsWith(want)) {
                const QSignalBlocker block(Grid1);
                Grid1->setCurrentCell(r, 0);
                return;
            }
    });
    // Text1 is blocked so that copying the row does not start the prefix search. With "AB 10"
    // listed above "AB 1", choosing the second would put "AB 1" in the field, and the search would
    // jump back to "AB 10".
    connect(Grid1, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row < 0) return;
        const QSignalBlocker block(Text1);
        Text1->setText(Grid1->item(row, 0)->text().trimmed());
    });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* choose = button(QStringLiteral("Вибрати"), this);
    QPushButton* cancel = button(QStringLiteral("Скасувати"), this);
    row->addWidget(choose);
    row->addWidget(cancel);
    lay->addLayout(row);
    connect(choose, &QPushButton::clicked, this, &docswin::choose);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 480);
}

// Needs the whole designation, not just a prefix: typing "AB" may highlight "AB 10", yet it is
// refused unless some row is exactly "AB" apart from case and outer spaces. The answer keeps the
// text as it stands in the field. On failure the window stays open.
void docswin::choose() {
    const QString text = Text1->text().trimmed();
    for (int r = 0; r < Grid1->rowCount(); ++r)
        if (Grid1->item(r, 0)->text().trimmed().compare(text, Qt::CaseInsensitive) == 0) {
            answer = text;
            accept();
            return;
        }
    if (messages_)
        messages_->tell(QStringLiteral("Документу з позначченням ") + Text1->text() +
                            QStringLiteral(" не знайдено."),
                        platform::mb::Ok + platform::mb::IconInformation, windowTitle());
}

// ---- editchangewin -------------------------------------------------------------------------

editchangewin::editchangewin(QWidget* parent, bool newRecord) : QDialog(parent) {
    setObjectName(QStringLiteral("editchangewin"));
    setWindowTitle(newRecord ? QStringLiteral("NewRec") : QStringLiteral("EditChangeWin"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    name = new QLineEdit(this);
    published = new catalogue::datetime(this);
    // An invalid QVariant is the empty date, which answer relies on to leave the date out when
    // none was entered.
    published->setValue(QVariant());
    form->addRow(QStringLiteral("Назва"), name);
    form->addRow(QStringLiteral("Дата публікації"), published);
    lay->addLayout(form);
    okCancel(this, lay);
}

// Joins the trimmed name and the date: "Зміна 1" with 5 March 2020 gives "Зміна 1 від 05.03.2020",
// and without a date just "Зміна 1".
QString editchangewin::answer() const {
    QString out = name->text().trimmed();
    const QVariant d = published->value();
    if (d.isValid())
        out += QStringLiteral(" від ") + d.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    return out;
}

// ---- ved -----------------------------------------------------------------------------------

ved::ved(browsing::browser& owner, platform::Messages* messages, QWidget* parent)
    : QDialog(parent), owner_(owner), messages_(messages) {
    setObjectName(QStringLiteral("ved"));
    setWindowTitle(QStringLiteral("Ved"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The object names matter: control finds the widgets by them, so renaming one breaks the field
    // definitions that refer to it.
    auto text = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    auto date = [this](const char* name) {
        auto* d = new catalogue::datetime(this);
        d->setObjectName(QString::fromLatin1(name));
        d->setValue(QVariant());
        return d;
    };
    auto withDots = [this](QWidget* w) {
        auto* row = new QHBoxLayout;
        row->addWidget(w, 1);
        row->addWidget(button(QStringLiteral("..."), this));
        return row;
    };
    form->addRow(QStringLiteral("Джерело пропозиції:"), withDots(text("Text1")));
    form->addRow(QStringLiteral("Виконавець:"), withDots(text("Text2")));
    form->addRow(QStringLiteral("Планова дата"), date("datetime1"));
    form->addRow(QStringLiteral("Фактична дата"), date("datetime2"));
    form->addRow(QStringLiteral("Примітки та зауваження:"), text("Text3"));
    form->addRow(QStringLiteral("Компонент системи, рішення, реалізація:"), text("Text4"));
    lay->addLayout(form);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = button(QStringLiteral("Ок"), this);
    QPushButton* apply = button(QStringLiteral("Apply"), this);
    QPushButton* cancel = button(QStringLiteral("Cancel"), this);
    row->addWidget(ok);
    row->addWidget(apply);
    row->addWidget(cancel);
    lay->addLayout(row);
    // The window closes only when the row was appended; after a failure it stays open with the
    // input intact.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (save()) accept();
    });
    connect(apply, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The controls the field definitions name, filled from the current document.
    model::Configuration* config = configOf(owner);
    xbase::RecordSet* main = owner.session().context()
                                 ? owner.session().context()->find(QStringLiteral("main"))
                                 : nullptr;
    // Without a configuration Fields stays empty, and save gives up for the same reason. This part
    // must follow the creation of the controls, because control searches the window's existing
    // children.
    if (!config) return;
    for (const auto& d : config->members()) {
        if (d->tblname.compare(QStringLiteral("docs"), Qt::CaseInsensitive) != 0) continue;
        const QString expression = d->getvalstring(QStringLiteral("EditControl"));
        if (expression.isEmpty()) continue;
        QByteArray property;
        QObject* c = control(expression, &property);
        if (!c) continue;
        // Recorded before the cursor is tested, so a form opened with no current document starts
        // blank but can still be saved.
        Fields.insert(d->fldcaption, expression);
        if (!main) continue;
        const xbase::Value v = main->value(d->fldcaption);
        // A date control receives either a valid date or an invalid QVariant that clears it. Other
        // controls receive trimmed text, decrypted first when the field is enciphered; save
        // enciphers it again on the way back.
        if (qobject_cast<catalogue::datetime*>(c))
            c->setProperty(property,
                           v.isDate() && v.asDate().isValid() ? QVariant(v.asDate()) : QVariant());
        else
            c->setProperty(property, d->isEnciphered() ? config->decrypt(v.asText().trimmed())
                                                       : v.asText().trimmed());
    }
}

// Traced for "ThisForm.Text1.Value": the leading ThisForm is dropped whatever its case, leaving
// "Text1" and "Value", and the answer is the line edit Text1 with the property "text". Exactly two
// parts must remain, so a longer path or a bare name gives null. On null, property is left as the
// caller passed it.
QObject* ved::control(const QString& expression, QByteArray* property) const {
    // "ThisForm.Text1.Value": a control of this window by name and one of its properties.
    QStringList parts = expression.trimmed().split(u'.');
    if (!parts.isEmpty() &&
        parts.front().compare(QStringLiteral("ThisForm"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    if (parts.size() != 2) return nullptr;
    QObject* c = nullptr;
    for (QObject* o : findChildren<QObject*>())
        if (o->objectName().compare(parts[0], Qt::CaseInsensitive) == 0) c = o;
    if (!c) return nullptr;
    // Qt property names are case-sensitive while the expressions are not. "Value" becomes "text"
    // for a line edit and "Value" for other controls; further names are lowered, so "Enabled"
    // turns into "enabled".
    const QString name = parts[1].toLower();
    if (qobject_cast<QLineEdit*>(c))
        *property = name == u"value" ? QByteArray("text") : name.toLatin1();
    else
        *property = name == u"value" ? QByteArray("Value") : name.toLatin1();
    return c;
}

// Builds one row from the controls listed in Fields and appends it to docs under a newly generated
// key; no existing record is looked up or changed. Returns true only when the append succeeded,
// which is what Ok waits for. A missing configuration returns false without a message, while a
// failure to open the table or to append is reported if there is a message service.
bool ved::save() {
    model::Configuration* config = configOf(owner_);
    if (!config) return false;
    auto t = config->edb().openTable(QStringLiteral("docs"));
    if (!t) {
        if (messages_)
            messages_->tell(t.message(), platform::mb::Ok + platform::mb::IconError,
                            QStringLiteral("Помилка"));
        return false;
    }
    // The reference points into what t holds, so t has to stay alive until the append is done.
    xbase::Table& table = **t;
    xbase::FieldValues row;
    const QString key = platform::uniqueName(config->clock());
    if (table.fieldIndex(QStringLiteral("iff")) >= 0)
        row.push_back({QStringLiteral("iff"), xbase::Value::text(key)});
    for (auto it = Fields.cbegin(); it != Fields.cend(); ++it) {
        const int i = table.fieldIndex(it.key());
        QByteArray property;
        QObject* c = control(it.value(), &property);
        // A field definition may name a column this table lacks; such an entry is skipped and the
        // rest of the row is still saved.
        if (i < 0 || !c) continue;
        const xbase::Field& f = table.field(i);
        const QVariant v = c->property(property);
        // The type the control returns decides: a QDate becomes a date, any other valid value
        // becomes text, and an invalid one, such as an empty date, becomes null.
        xbase::Value value = v.typeId() == QMetaType::QDate ? xbase::Value::date(v.toDate())
                             : v.isValid()                  ? xbase::Value::text(v.toString())
                                                            : xbase::Value();
        // Enciphering comes before the conversion below, so it is the enciphered text that is
        // fitted to the column's type and length. Dates and nulls pass unchanged. The
        // configuration knows the member by table and caption together, for example "docs_"
        // followed by the caption.
        if (value.isText() &&
            model::isEnciphered(config->member(QStringLiteral("docs_") + it.key())
                                    ? config->member(QStringLiteral("docs_") + it.key())->fldprop()
                                    : QString()))
            value = xbase::Value::text(config->Encrypt(value.asText()));
        // A null goes in as it is, without conversion. Other values are converted to the column's
        // type, length and decimals, and one that cannot be converted leaves its column out of the
        // row.
        auto converted =
            value.isNull()
                ? std::optional<xbase::Value>(value)
                : xbase::convertValue(value, xbase::ColumnDef{f.name, f.type, f.length, f.decimals},
                                      config->context().settings());
        if (!converted) continue;
        row.push_back({f.name, *converted});
    }
    auto appended = table.append(row);
    if (!appended && messages_)
        messages_->tell(appended.message(), platform::mb::Ok + platform::mb::IconError,
                        QStringLiteral("Помилка"));
    return bool(appended);
}

// ---- textform ------------------------------------------------------------------------------

textform::textform(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("textform"));
    auto* lay = new QVBoxLayout(this);
    view = new platform::HtmlView(this);
    lay->addWidget(view);
    // Connected before showBlank, so that the signal for the blank page is not missed. Design mode
    // is switched on after each pageReady, which keeps pages loaded later editable too.
    connect(view, &platform::HtmlView::pageReady, this, [this] { view->setDesignMode(true); });
    view->showBlank();
    resize(640, 480);
}

}  // namespace editor
