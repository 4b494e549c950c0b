#include "editor/edithtml.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/docwin.h"
#include "catalogue/datetime.h"
#include "editor/classfld.h"
#include "model/htmlescape.h"
#include "platform/errorlog.h"
#include "platform/gui/htmlview.h"
#include "platform/paths.h"

namespace editor {

namespace {

constexpr int kPanelHeight = 133;

// A text as a script literal.
QString js(const QString& s) {
    const QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(a.mid(1, a.size() - 2));
}

}  // namespace

// White space is trimmed once, then leading entities go six characters at a time in either letter
// case, so " &NBSP;&nbsp;abc " gives "abc". Blanks that follow the last removed entity stay, and
// so do entities at the end.
QString edithtml::trimmedForEditor(const QString& html) {
    QString t = html.trimmed();
    while (t.startsWith(QStringLiteral("&nbsp;"), Qt::CaseInsensitive)) t.remove(0, 6);
    return t;
}

// The root is kept by reference and must outlive the window. The services are moved into s_, so
// the body reads s_ and not the parameter. build() has to come before the showFile calls, because
// it creates the views and connects their pageReady signals.
edithtml::edithtml(classFld& root, EditorServices services, QWidget* parent)
    : QDialog(parent), root_(root), s_(std::move(services)) {
    setObjectName(QStringLiteral("edithtml"));
    setEnabled(false);
    setWindowTitle(root_.FldCaption);
    build();
    // tryReady turns away a disabled window, so this has to come before the pages begin to load.
    setEnabled(true);
    resize(760, 560);
    const QString page = platform::resolvePath(QStringLiteral("htm/Docs.htm"), s_.programFolder);
    // Without the page the window stays empty.
    if (QFileInfo::exists(page)) {
        platform::ignoreResult(browserCntr->showFile(page),
                               "without the page the window stays empty");
        platform::ignoreResult(List1->showFile(page), "without the page the window stays empty");
    }
    platform::ignoreResult(refView->showFile(page), "without the page the window stays empty");
}

edithtml::~edithtml() = default;

void edithtml::build() {
    layout_ = new QVBoxLayout(this);
    FldEditor = new QWidget(this);
    FldEditor->setObjectName(QStringLiteral("FldEditor"));
    FldEditor->setFixedHeight(kPanelHeight);
    auto* panel = new QVBoxLayout(FldEditor);
    panel->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    caption = new QLabel(FldEditor);
    caption->setWordWrap(true);
    caption->setObjectName(QStringLiteral("caption"));
    auto tool = [this](const QString& text, const char* name, auto act) {
        auto* b = new QToolButton(FldEditor);
        b->setText(text);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QToolButton::clicked, this, act);
        return b;
    };
    // These letters last only until showToggle() below sets the arrows; that call needs all three
    // buttons to exist.
    prevButton = tool(QStringLiteral("5"), "prevButton", [this] { prevField(); });
    nextButton = tool(QStringLiteral("6"), "nextButton", [this] { nextField(); });
    collapseButton = tool(QStringLiteral("s"), "collapseButton", [this] { toggleCollapse(); });
    prevButton->setToolTip(QStringLiteral("Попереднє поле"));
    nextButton->setToolTip(QStringLiteral("Наступне поле"));
    showToggle();
    prevButton->setEnabled(false);
    nextButton->setEnabled(false);
    head->addWidget(caption, 1);
    head->addWidget(prevButton);
    head->addWidget(nextButton);
    head->addWidget(collapseButton);
    panel->addLayout(head);

    ToolBar1 = new QToolBar(FldEditor);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    const QString pictures = s_.programFolder + QStringLiteral("/pictures/");
    // The order of this table is bound to the switch in format(): entry i calls format(i + 1), so
    // "B" at index 5 arrives as button 6. Moving an entry without its case would make a button
    // apply another format.
    struct Btn {
        const char* picture;
        const char* text;
        const char* tip;
    } formats[] = {{"mark.bmp", "Фон", "Колір фону"},
                   {"fontcolor.bmp", "Колір", "Колір тексту"},
                   {"sup.bmp", "x²", "Верхній індекс"},
                   {"sub.bmp", "x₂", "Нижній індекс"},
                   {nullptr, "F", "Шрифт"},
                   {nullptr, "B", "Жирний"},
                   {nullptr, "I", "Курсив"},
                   {nullptr, "U", "Підкреслений"}};
    for (int i = 0; i < 8; ++i) {
        QAction* a = ToolBar1->addAction(QString::fromUtf8(formats[i].text), this,
                                         [this, i] { format(i + 1); });
        a->setToolTip(QString::fromUtf8(formats[i].tip));
        a->setObjectName(QStringLiteral("format%1").arg(i + 1));
        if (formats[i].picture) {
            // The icon is optional: if the picture isn't found, the action keeps its text alone.
            const QString file =
                platform::resolvePath(QString::fromLatin1(formats[i].picture), pictures);
            if (QFileInfo::exists(file)) a->setIcon(QIcon(file));
        }
    }
    ToolBar5 = new QToolBar(FldEditor);
    ToolBar5->setObjectName(QStringLiteral("ToolBar5"));
    struct ListBtn {
        const char* picture;
        const char* text;
        void (edithtml::*act)();
    } lists[] = {{"editfile.bmp", "Змінити", &edithtml::editItem},
                 {"newfile.bmp", "Додати", &edithtml::newItem},
                 {"remfile.bmp", "Видалити", &edithtml::deleteItem}};
    for (const ListBtn& b : lists) {
        QAction* a = ToolBar5->addAction(QString::fromUtf8(b.text), this,
                                         [this, act = b.act] { (this->*act)(); });
        // The object name is the picture's name up to the first dot, such as "editfile", so
        // renaming a picture here also renames the action.
        a->setObjectName(QString::fromLatin1(b.picture).section(u'.', 0, 0));
        const QString file = platform::resolvePath(QString::fromLatin1(b.picture), pictures);
        if (QFileInfo::exists(file)) a->setIcon(QIcon(file));
    }
    auto* bars = new QHBoxLayout;
    bars->addWidget(ToolBar1);
    bars->addWidget(ToolBar5);
    bars->addStretch(1);
    panel->addLayout(bars);
    ToolBar1->hide();
    ToolBar5->hide();

    pages = new QStackedWidget(FldEditor);
    // Page i lies at stack index i - 1, and the numbers 4, 5 and 6 equal the FldType values that
    // rowchange sends there. Pages 2, 3 and 7 are blank widgets that keep this numbering intact.
    for (int i = 1; i <= 7; ++i) {
        QWidget* w = nullptr;
        switch (i) {
            case 1:
                Edit1 = new QTextEdit(pages);
                Edit1->setObjectName(QStringLiteral("Edit1"));
                Edit1->setAcceptRichText(true);
                Edit1->document()->setDefaultFont(QFont(QStringLiteral("Arial"), 9));
                Edit1->installEventFilter(this);
                w = Edit1;
                break;
            case 4: {
                w = new QWidget(pages);
                auto* l = new QVBoxLayout(w);
                l->setContentsMargins(0, 0, 0, 0);
                datePicker = new catalogue::datetime(w);
                datePicker->setObjectName(QStringLiteral("datePicker"));
                datePicker->setMinimumWidth(220);
                datePicker->installEventFilter(this);
                l->addWidget(datePicker, 0, Qt::AlignLeft | Qt::AlignTop);
                l->addStretch(1);
                break;
            }
            case 5:
                List1 = new platform::HtmlView(pages);
                List1->setObjectName(QStringLiteral("List1"));
                List1->installEventFilter(this);
                w = List1;
                break;
            case 6: {
                w = new QWidget(pages);
                auto* l = new QHBoxLayout(w);
                refView = new platform::HtmlView(w);
                refButton = new QPushButton(QStringLiteral("Вибрати"), w);
                refButton->setObjectName(QStringLiteral("refButton"));
                connect(refButton, &QPushButton::clicked, this, [this] { chooseReference(); });
                l->addWidget(refView, 1);
                l->addWidget(refButton, 0, Qt::AlignTop);
                break;
            }
            default:
                w = new QWidget(pages);
        }
        pages->addWidget(w);
    }
    pages->setCurrentIndex(2);  // page 3: no row
    panel->addWidget(pages, 1);
    layout_->addWidget(FldEditor);

    browserCntr = new platform::HtmlView(this);
    browserCntr->setObjectName(QStringLiteral("browserCntr"));
    // The filter passes these events on unchanged; it acts only on loss of focus by Edit1 and
    // datePicker.
    browserCntr->installEventFilter(this);
    layout_->addWidget(browserCntr, 1);

    auto* closing = new QHBoxLayout;
    closing->addStretch(1);
    okButton = new QPushButton(QStringLiteral("Ok"), this);
    applyButton = new QPushButton(QStringLiteral("Застосувати"), this);
    saveNewButton = new QPushButton(QStringLiteral("Зберегти як новий..."), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* b : {okButton, applyButton, saveNewButton, cancelButton}) {
        // Keeps Enter pressed in a field from triggering one of the closing buttons as an
        // automatic default.
        b->setAutoDefault(false);
        closing->addWidget(b);
    }
    connect(okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(saveNewButton, &QPushButton::clicked, this, [this] { saveAsNew(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { reject(); });
    layout_->addLayout(closing);

    connect(browserCntr, &platform::HtmlView::vessarLinkClicked, this, &edithtml::onRecordLink);
    connect(List1, &platform::HtmlView::vessarLinkClicked, this, &edithtml::onListLink);
    // The two pages may finish in either order, so each handler stores its own result and then
    // calls tryReady; the later one finds both flags set.
    connect(browserCntr, &platform::HtmlView::pageReady, this, [this] {
        recordLoaded_ = browserCntr->loadSucceeded();
        tryReady();
    });
    connect(List1, &platform::HtmlView::pageReady, this, [this] {
        listLoaded_ = List1->loadSucceeded();
        tryReady();
    });
}

// Runs the first display once, when both pages are loaded and the window is enabled. The record
// page must also hold an EventsObject element and report "complete"; if the element is missing the
// script answers false, which fails the comparison.
void edithtml::tryReady() {
    if (ready_ || !recordLoaded_ || !listLoaded_ || !isEnabled()) return;
    browserCntr->runScript(
        QStringLiteral("!!document.getElementById('EventsObject') && document.readyState"),
        whileAlive([this](const QVariant& state) {
            // ready_ is tested again because the script answers later: two probes can be under
            // way, and the second answer must not fill the page anew.
            if (ready_ || state.toString() != QLatin1String("complete")) return;
            ready_ = true;
            List1->runScript(
                QStringLiteral("document.body.style.background='beige';"
                               "document.body.style.fontFamily='Arial';"
                               "document.body.style.fontSize='9pt';"));
            root_.FldShowType = 0;
            // recordShown goes out from the callback, after ready_ is already set, so code that
            // needs the rows on the page should wait for the signal.
            browserCntr->setElementHtml(QStringLiteral("TableContainer"), root_.FldHtmlValue(),
                                        whileAlive([this](bool) { emit recordShown(); }));
            // A blank page with both toolbars hidden stands here until a row is chosen.
            showPage(2);
        }));
}

// The record is the first item of the root, and its members are the rows. An empty root gives
// nullptr, which rowCount turns into 0 and rowMember into nullptr.
classFld* edithtml::item() const {
    return root_.items.empty() ? nullptr : root_.items.front().get();
}

int edithtml::rowCount() const { return item() ? int(item()->members.size()) : 0; }

// Out-of-range rows, including the -1 that stands for no row, give nullptr. Callers rely on this
// and test only the pointer.
classFld* edithtml::rowMember(int row) const {
    classFld* i = item();
    if (!i || row < 0 || row >= int(i->members.size())) return nullptr;
    return i->members[size_t(row)].get();
}

int edithtml::activePage() const { return pages->currentIndex() + 1; }

// Takes the page number from 1 and keeps the toolbars in step: formatting with page 1, list
// commands with page 5. Setting the stack's index directly would leave the wrong toolbar showing.
void edithtml::showPage(int page) {
    pages->setCurrentIndex(page - 1);
    ToolBar1->setVisible(page == 1);
    ToolBar5->setVisible(page == 5);
}

// Formatted HTML kept in cells_ comes before the member's own HTML, because the member stores only
// plain text and would lose the formatting. A row that doesn't exist gives an empty string.
QString edithtml::cellHtml(int row) const {
    if (cells_.contains(row)) return cells_.value(row);
    classFld* m = rowMember(row);
    return m ? m->FldHtmlValue() : QString();
}

// Changes the page only, not the member. The value sits in the row's second cell, and a missing
// table or row is passed over in the script. The HTML is filled in by the last arg() call, so a
// "%1" inside a value isn't taken for a placeholder.
void edithtml::setCell(int row, const QString& html) {
    browserCntr->runScript(QStringLiteral("(function(){var t=document.getElementById('List');"
                                          "if(t&&t.rows[%1])t.rows[%1].cells[1].innerHTML=%2;})()")
                               .arg(row)
                               .arg(js(html)));
}

void edithtml::onRecordLink(const QString& link) {
    static const QString change = QStringLiteral("vessar://rowchange/");
    if (link.startsWith(change)) {
        rowchange(link.mid(change.size()).toInt());
    } else if (link == QLatin1String("vessar://event/ondblclick")) {
        rowdblclick();
    }
}

void edithtml::onListLink(const QString& link) {
    static const QString change = QStringLiteral("vessar://listitemchange/");
    if (link.startsWith(change)) {
        listitemchange(link.mid(change.size()).toInt());
    } else if (link == QLatin1String("vessar://event/ondblclick")) {
        listitemdblclick();
    }
}

// Selects through the page's own SelectItem and leaves row_ alone; row_ changes only when
// rowchange runs. Code that calls this must not expect the new row to be current on return.
void edithtml::pressRow(int row) {
    browserCntr->runScript(
        QStringLiteral(
            "(function(){var "
            "t=document.getElementById('List');if(t&&t.rows[%1])SelectItem(t.rows[%1]);})()")
            .arg(row));
}

// Finds the item by its ListIndex attribute and not by its position in the table, and does nothing
// if no element carries that number.
void edithtml::pressListItem(int n) {
    List1->runScript(
        QStringLiteral("(function(){var t=document.getElementById('List');"
                       "var e=t&&t.querySelector('[ListIndex=\"%1\"]');if(e)SelectItem(e);})()")
            .arg(n));
}

// Makes a row current and opens its value in the matching widget. A row without a member is
// ignored and leaves the present one in place.
void edithtml::rowchange(int row) {
    classFld* m = rowMember(row);
    if (!m) return;
    // Must come before anything below: writeBack needs the old loadedRow_, the old page and the
    // old widget content. Later, it would store one row's text in another or lose it.
    writeBack();
    row_ = row;
    editedfield = m;
    caption->setText(m->FldCaption);
    setUpdatesEnabled(false);
    switch (m->FldType) {
        case 4: {
            loadedRow_ = row;
            datePicker->setDay(1);
            datePicker->setCustomFormat(QStringLiteral("dd MMMM yyyyр."));
            if (m->FldValue.isDate() && m->FldValue.asDate().isValid()) {
                datePicker->setValue(m->FldValue.asDate());
            } else {
                datePicker->setValue(QDate::currentDate());
                // The empty value goes in last, after today's date, since writeBack takes an
                // invalid picker value to mean no date. A member that had no date and still has
                // none is then not marked modified.
                datePicker->setValue(QVariant());
            }
            showPage(4);
            break;
        }
        case 5:
            // List and reference rows hold no value in a widget, so -1 makes writeBack skip them.
            loadedRow_ = -1;
            listItem_ = 0;
            showList(*m);
            showPage(5);
            break;
        case 6:
            loadedRow_ = -1;
            showPage(6);
            break;
        default:
            loadedRow_ = row;
            // A cell that holds no formatting of the editor's opens as the value's own text,
            // so that line breaks and blanks survive the way through the editor.
            formatted_ = cells_.contains(row);
            if (formatted_)
                Edit1->setHtml(trimmedForEditor(cellHtml(row)));
            else
                Edit1->setPlainText(
                    QString(m->valueText()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            showPage(1);
    }
    setUpdatesEnabled(true);
    prevButton->setEnabled(row > 0);
    nextButton->setEnabled(row < rowCount() - 1);
    emit rowChanged(row);
}

// Stores the widget's value in the member it was loaded from. It runs on loss of focus, on a
// change of row and on closing, so it may run several times for one edit; comparing with the
// stored value first keeps repeated calls from marking an unchanged member. The page and the
// member's type must agree, or nothing is written.
void edithtml::writeBack() {
    classFld* m = rowMember(loadedRow_);
    if (!m) return;
    if (activePage() == 1 && m->FldType != 4) {
        QString html = Edit1->toHtml();
        // toHtml() returns a whole document, and a cell takes only what is inside the body: <body
        // style="x">abc</body> is cut to abc. Without a closing tag the rest of the text is taken.
        const qsizetype open = html.indexOf(QStringLiteral("<body"));
        if (open >= 0) {
            const qsizetype start = html.indexOf(u'>', open) + 1;
            const qsizetype end = html.lastIndexOf(QStringLiteral("</body>"));
            html = html.mid(start, end > start ? end - start : -1);
        }
        QString text = Edit1->toPlainText();
        const QString cell = model::sanitizeHtml(html.trimmed());
        QString old = m->valueText();
        const bool crlf = old.contains(QStringLiteral("\r\n"));
        old.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Both sides are compared with "\n" breaks, so a stored "a\r\nb" equals an untouched
        // "a\nb" from the editor. A change of formatting alone leaves the texts equal and sets no
        // mark.
        if (text != old) {
            // Lines keep the breaks the stored text used.
            if (crlf) text.replace(u'\n', QStringLiteral("\r\n"));
            m->FldValue = xbase::Value::text(text);
            m->Modified = true;
        }
        // The formatting shows in the record view; the value is the plain text.
        if (formatted_ && !text.isEmpty())
            cells_[loadedRow_] = cell;
        else
            cells_.remove(loadedRow_);
        setCell(loadedRow_, cellHtml(loadedRow_));
    } else if (activePage() == 4 && m->FldType == 4) {
        const QVariant picked = datePicker->value();
        const bool was = m->FldValue.isDate() && m->FldValue.asDate().isValid();
        const bool now = picked.isValid() && picked.toDate().isValid();
        // A change means that a date appeared, went away or became another day. Two absent dates
        // are equal, and the dates are compared only when both exist.
        if (was != now || (was && m->FldValue.asDate() != picked.toDate())) {
            m->FldValue = now ? xbase::Value::date(picked.toDate()) : xbase::Value();
            m->Modified = true;
            setCell(loadedRow_, m->FldHtmlValue());
        }
    }
}

// The focus moves 10 ms later from the event loop, not inside the link's signal, and the page is
// looked up at that moment. The timer is bound to this window and lapses if the window goes first.
void edithtml::rowdblclick() {
    QTimer::singleShot(10, this, [this] {
        if (activePage() == 5)
            List1->setFocus();
        else if (activePage() == 1)
            Edit1->setFocus();
    });
}

void edithtml::listitemchange(int n) { listItem_ = n; }

void edithtml::listitemdblclick() {
    if (listItem_ < 1) return;
    List1->runScript(
        QStringLiteral(
            "(function(){var t=document.getElementById('List');"
            "var e=t&&t.querySelector('[ListIndex=\"%1\"]');return e?e.innerHTML:'';})()")
            .arg(listItem_),
        whileAlive([this](const QVariant& html) {
            // setParent hands the viewer to this window, so it goes when the editor does, while
            // Qt::Window keeps it a window of its own. setParent also hides a widget, so show()
            // has to follow it.
            auto* w = new browsing::docwin(nullptr, html.toString(),
                                           s_.programFolder + QStringLiteral("/htm/"), s_.messages);
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->setParent(this, Qt::Window);
            w->show();
        }));
}

// ProcessEvents is off only while the HTML is made and then gets its former value back, which need
// not be true. Once the HTML is in the page, its first element is given the id "List", which the
// scripts of pressListItem and listitemdblclick look for; listShown follows that step.
void edithtml::showList(classFld& list) {
    const bool events = list.ProcessEvents;
    list.ProcessEvents = false;
    const QString html = list.FldHtmlValue();
    list.ProcessEvents = events;
    List1->setElementHtml(
        QStringLiteral("TableContainer"), html, whileAlive([this](bool) {
            List1->runScript(
                QStringLiteral("(function(){var c=document.getElementById('TableContainer');"
                               "var e=c.firstElementChild;if(e)e.id='List';})()"),
                whileAlive([this](const QVariant&) { emit listShown(); }));
        }));
}

// Called after each change to the items: marks the list, redraws its cell and builds the panel
// again. The cell is addressed by row_ because loadedRow_ is -1 for lists. The selection is
// cleared, as an old index may now mean another item or none.
void edithtml::listChanged(classFld& list) {
    list.Modified = true;
    const bool events = list.ProcessEvents;
    list.ProcessEvents = false;
    setCell(row_, list.FldHtmlValue());
    list.ProcessEvents = events;
    listItem_ = 0;
    showList(list);
}

// Runs another editor with the node as its root and returns when that closes. The result of exec()
// isn't used: callers look at the node's Modified mark, which ok and saveAsNew set on the root
// when a member changed. onNested has to come before exec(), which blocks.
void edithtml::openNested(classFld& node) {
    node.Name = QStringLiteral("docs");
    node.FldType = -1;
    node.FldShowType = 0;
    node.ProcessEvents = true;
    edithtml nested(node, s_, this);
    if (s_.onNested) s_.onNested(nested);
    nested.exec();
}

// Edits a copy, so cancelling the nested window leaves the list as it was. Only a modified copy
// replaces the item.
void edithtml::editItem() {
    classFld* list = editedfield;
    if (!list || list->FldType != 5 || listItem_ < 1 || listItem_ > int(list->items.size())) return;
    // The index is held across the nested event loop, so a later change of listItem_ can't
    // redirect the replacement.
    const int n = listItem_;
    auto copy = list->CopyObject(n);
    openNested(*copy);
    if (!copy->Modified || copy->items.empty()) return;
    // Read before the slot is overwritten below. The new item counts as new if the nested editor
    // closed through saveAsNew or if the old item was already new; otherwise an item added earlier
    // would lose its mark on a second edit.
    const bool wasNew = list->items[size_t(n - 1)]->isNew;
    std::unique_ptr<classFld> replacing = std::move(copy->items.front());
    replacing->isNew = copy->isNew || wasNew;
    list->items[size_t(n - 1)] = std::move(replacing);
    listChanged(*list);
}

// The node borrows the list's configuration before CreateEmpty is called, and the finished item is
// moved out of the node before the node goes out of scope. If CreateEmpty fails or nothing was
// modified, the list stays unchanged.
void edithtml::newItem() {
    classFld* list = editedfield;
    if (!list || list->FldType != 5 || !list->ConfigObject) return;
    classFld node;
    node.config = list->config;
    node.ConfigObject = list->ConfigObject;
    if (!node.CreateEmpty()) return;
    openNested(node);
    if (!node.Modified || node.items.empty()) return;
    node.items.front()->isNew = true;
    list->items.push_back(std::move(node.items.front()));
    listChanged(*list);
}

void edithtml::deleteItem() {
    classFld* list = editedfield;
    if (!list || list->FldType != 5 || listItem_ < 1 || listItem_ > int(list->items.size())) return;
    list->removeItem(listItem_);
    listChanged(*list);
}

void edithtml::chooseReference() {
    classFld* m = editedfield;
    if (!m || m->FldType != 6 || !s_.pickReference) return;
    // The cell is redrawn only when the picker reports that the member took a row.
    if (s_.pickReference(*m, this)) setCell(row_, m->FldHtmlValue());
}

// Each case fills only the properties it changes, and merging leaves the rest of the selection's
// format as it is.
void edithtml::format(int button) {
    // Tells writeBack to keep the HTML in cells_. It is set before a dialog opens, because the
    // dialog can take the focus from the editor and so bring on a writeBack.
    formatted_ = true;
    QTextCharFormat f;
    switch (button) {
        case 1:
        case 2: {
            // The lambda is called on the spot and is the fallback when no chooser was supplied.
            // An empty result means cancelled, and no colour is merged.
            const auto colour =
                s_.chooseColor ? s_.chooseColor(this) : [this]() -> std::optional<QColor> {
                const QColor c = QColorDialog::getColor(Qt::black, this);
                return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
            }();
            if (!colour) break;
            if (button == 1)
                f.setBackground(*colour);
            else
                f.setForeground(*colour);
            Edit1->mergeCurrentCharFormat(f);
            break;
        }
        case 3:
        case 4: {
            const auto want =
                button == 3 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript;
            // A second press returns to normal, while pressing superscript on subscript text
            // switches straight to superscript.
            f.setVerticalAlignment(Edit1->currentCharFormat().verticalAlignment() == want
                                       ? QTextCharFormat::AlignNormal
                                       : want);
            Edit1->mergeCurrentCharFormat(f);
            break;
        }
        case 5: {
            const auto font =
                s_.chooseFont ? s_.chooseFont(this) : [this]() -> std::optional<QFont> {
                bool ok = false;
                const QFont chosen = QFontDialog::getFont(&ok, Edit1->currentFont(), this);
                return ok ? std::optional<QFont>(chosen) : std::nullopt;
            }();
            if (!font) break;
            // The chosen size is not applied.
            f.setFontFamilies({font->family()});
            // Bold and italic are only added; a chosen font without them leaves those already in
            // the text.
            if (font->bold()) f.setFontWeight(QFont::Bold);
            if (font->italic()) f.setFontItalic(true);
            Edit1->mergeCurrentCharFormat(f);
            break;
        }
        case 6:
            // Weights below Bold, such as DemiBold, go up to Bold; Bold and heavier go to Normal.
            f.setFontWeight(Edit1->fontWeight() >= QFont::Bold ? QFont::Normal : QFont::Bold);
            Edit1->mergeCurrentCharFormat(f);
            break;
        case 7:
            f.setFontItalic(!Edit1->fontItalic());
            Edit1->mergeCurrentCharFormat(f);
            break;
        case 8:
            f.setFontUnderline(!Edit1->fontUnderline());
            Edit1->mergeCurrentCharFormat(f);
            break;
        default:
            break;
    }
    Edit1->setFocus();
}

void edithtml::prevField() {
    if (row_ > 0) pressRow(row_ - 1);
}

// Before the first row row_ is -1, and the first test keeps this from selecting row 0. With 3
// rows, row 2 is the last and nothing happens there.
void edithtml::nextField() {
    if (row_ >= 0 && row_ < rowCount() - 1) pressRow(row_ + 1);
}

// Hides the record view and lets the panel fill the window, or undoes both. setFixedHeight sets
// the minimum and the maximum height, so both limits must be lifted before the stretch factor can
// have an effect.
void edithtml::toggleCollapse() {
    if (!collapsed_) {
        browserCntr->hide();
        FldEditor->setMinimumHeight(0);
        FldEditor->setMaximumHeight(QWIDGETSIZE_MAX);
        layout_->setStretchFactor(FldEditor, 1);
        collapsed_ = true;
    } else {
        collapsed_ = false;
        layout_->setStretchFactor(FldEditor, 0);
        FldEditor->setFixedHeight(kPanelHeight);
        browserCntr->show();
    }
    showToggle();
    // Puts the pointer at the middle of the button, ready for the click that toggles back.
    QCursor::setPos(collapseButton->mapToGlobal(collapseButton->rect().center()));
}

void edithtml::showToggle() {
    // The captions of the symbol font ("5", "6", "s", "r") drawn as the arrows they stand for.
    prevButton->setText(QStringLiteral("▲"));
    nextButton->setText(QStringLiteral("▼"));
    collapseButton->setText(collapsed_ ? QStringLiteral("⊞") : QStringLiteral("⊟"));
    collapseButton->setToolTip(collapsed_ ? QStringLiteral("Показати запис")
                                          : QStringLiteral("Сховати запис"));
}

// Looks at the record's direct members only. Changes inside a list count because listChanged marks
// the list member itself.
bool edithtml::anyModified() const {
    classFld* i = item();
    if (!i) return false;
    for (const auto& m : i->members)
        if (m->Modified) return true;
    return false;
}

void edithtml::ok() {
    // Comes first so that text still in the editor is stored and counted by anyModified, even if
    // the editor never lost the focus. item() can't be null on the next line, since anyModified is
    // false without a record.
    writeBack();
    if (anyModified()) root_.Modified = item()->Modified = true;
    accept();
}

// Unlike ok, this marks the root as new even when no member changed, and leaves the record's own
// Modified alone.
void edithtml::saveAsNew() {
    writeBack();
    if (anyModified()) root_.Modified = true;
    root_.isNew = true;
    accept();
}

// Rejecting doesn't undo anything: values already written back stay in the members with their
// marks, so a caller that wants to drop them must discard the tree, as editItem does with its
// copy.
void edithtml::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool edithtml::eventFilter(QObject* o, QEvent* e) {
    // The value is written back as the editor loses the focus.
    if (e->type() == QEvent::FocusOut && (o == Edit1 || o == datePicker)) writeBack();
    // The event goes on to its widget, which still needs it to handle the loss of focus itself.
    return QDialog::eventFilter(o, e);
}

bool editRecord(classFld& root, const EditorServices& services, QWidget* parent) {
    edithtml w(root, services, parent);
    return w.exec() == QDialog::Accepted;
}

}  // namespace editor
