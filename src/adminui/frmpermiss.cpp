/*
 * Edits users with their databases and groups, and shows the groups' side of the same data. data_
 * holds the data; the grid models read it through callbacks that use the current indices u_ and d_
 * on the user page, g_ and d2_ on the group page. Choosing a row sets an index, refreshes what
 * depends on it and goes one level down: showUser() to showBase(), showGroup() to showGroupBase().
 * idadd_ or idedit_ marks an open edit, ended by cmdSave() or cmdCancel(). filling_ is raised
 * while the code itself moves rows or fills boxes, so that handlers stand back. load() must
 * succeed before use.
 */
#include "adminui/frmpermiss.h"

#include <QAbstractItemView>

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "admin/admin.h"
#include "admin/admintables.h"
#include "admin/rightslist.h"
#include "adminui/frmacces.h"
#include "adminui/frmotdel.h"
#include "adminui/passdialogs.h"
#include "platform/gui/controls.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/table.h"

namespace adminui {

using platform::FunctionModel;
using platform::vcgrid;
namespace mb = platform::mb;

namespace {

// Answers one role at a time, as a view asks for them. A flag of 1 shows as active in green and
// any other value as blocked in red; roles not handled here get an empty value.
QVariant accessCell(int flag, int role) {
    if (role == Qt::DisplayRole)
        return flag == 1 ? QStringLiteral("Активна") : QStringLiteral("Заблоковано");
    if (role == Qt::ForegroundRole) return QColor(flag == 1 ? Qt::darkGreen : Qt::red);
    if (role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        return f;
    }
    return QVariant();
}

QVariant mark(bool on) { return on ? Qt::Checked : Qt::Unchecked; }

// The caption of the active tab in bold blue, the others regular black.
void markActiveTab(QTabWidget* tabs) {
    for (int i = 0; i < tabs->count(); ++i)
        tabs->tabBar()->setTabTextColor(
            i, i == tabs->currentIndex() ? QColor(0, 0, 255) : QColor(0, 0, 0));
    QFont f = tabs->tabBar()->font();
    f.setBold(true);
    tabs->tabBar()->setFont(f);
}

// A missing field gives an empty text, and the trimming lets stored values be compared directly
// with codes and logins.
QString textOf(const xbase::Reader& rd, const QString& field) {
    auto v = rd.value(field);
    return v ? v->asText().trimmed() : QString();
}

void fitColumns(vcgrid* grid);

// The name of the department with the code, when the departments table has one.
std::optional<QString> departmentNamed(const QString& adminFolder, const QString& code) {
    // The table is opened anew for each lookup, so a department just added in the directory is
    // found. An empty optional means that the table did not open or has no such code; a record
    // with a blank name still gives an empty text.
    auto t = admin::openShared(admin::tableFile(adminFolder, admin::kDepartment));
    if (!t) return std::nullopt;
    xbase::Reader rd(**t);
    while (rd.next())
        if (textOf(rd, QStringLiteral("no")) == code) return textOf(rd, QStringLiteral("name"));
    return std::nullopt;
}

}  // namespace

// Builds the widgets only; load() reads the data and fills them. data_ has to exist before
// build(), because the models' callbacks go to it as soon as a grid asks them for rows.
frmpermiss::frmpermiss(platform::RunContext& ctx, admin::admin& administration, PermissHooks hooks,
                       QWidget* parent)
    : baseform(parent, ctx.dirstart),
      ctx_(ctx),
      admin_(administration),
      hooks_(std::move(hooks)),
      data_(std::make_unique<PermissData>(ctx, &administration)) {
    setObjectName(QStringLiteral("frmpermiss"));
    setWindowTitle(QStringLiteral("Адміністрування"));
    setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    build();
    resize(1100, 700);
}

frmpermiss::~frmpermiss() {
    // The views ask their models while they go down with the window, and the models read
    // this window: they let go of them first.
    for (QAbstractItemView* v : findChildren<QAbstractItemView*>()) v->setModel(nullptr);
}

// Gives null for a name that buildCard() did not register. The callers here use the result
// untested, so a box renamed there must be renamed in setState(), fillCard() and cardEdited() too.
platform::vctextb* frmpermiss::field(const QString& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? nullptr : it->second;
}

// Without a messages object the answer comes from presetResult() for the same type of question, so
// callers act on it as on a real one.
int frmpermiss::ask(const QString& text, int type, const QString& title, int timeoutMs) {
    return ctx_.messages ? ctx_.messages->ask(text, type, title, timeoutMs)
                         : mb::presetResult(type);
}

void frmpermiss::build() {
    auto* v = new QVBoxLayout(this);
    buildHead(v);
    buildButtons(v);
    auto* split = new QSplitter(this);
    v->addWidget(split, 1);
    buildLists(split);

    right_ = new QStackedWidget(split);
    userPages_ = new QTabWidget(right_);
    userPages_->setObjectName(QStringLiteral("pgfUser"));
    userPages_->addTab(buildCard(), QStringLiteral("Про користувача"));
    userPages_->addTab(buildBasesPage(), QStringLiteral("Бази Даних"));
    // Connected after both pages are in, so adding them does not call it. Index 1 is the databases
    // page, whose group list is brought up to date for d_ each time it is opened.
    connect(userPages_, &QTabWidget::currentChanged, this, [this](int i) {
        markActiveTab(userPages_);
        if (i == 1 && !filling_) showBase(d_);
    });
    right_->addWidget(userPages_);
    buildGroupPage();
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);

    // Rows are connected last, when the grids, headings and card boxes exist: showUser() and the
    // other handlers touch widgets from several of the build steps.
    connectRows();
    markActiveTab(left_);
    markActiveTab(userPages_);
}

void frmpermiss::buildHead(QVBoxLayout* v) {
    auto* head = new QHBoxLayout;
    headCaption_ = new QLabel(QStringLiteral("Користувач:"), this);
    headCaption_->setObjectName(QStringLiteral("lblCaption"));
    headName_ = new QLabel(this);
    headName_->setObjectName(QStringLiteral("lblName"));
    QFont hf = headName_->font();
    hf.setBold(true);
    hf.setPointSize(hf.pointSize() + 2);
    headCaption_->setFont(hf);
    headName_->setFont(hf);
    head->addWidget(headCaption_);
    head->addWidget(headName_);
    head->addStretch();
    v->addLayout(head);
}

void frmpermiss::buildButtons(QVBoxLayout* v) {
    auto* bar = new QHBoxLayout;
    auto button = [&](const char* name, const char* picture, const QString& tip) {
        auto* b = new platform::vcbutton(this, name, ctx_.dirstart, picture, tip);
        bar->addWidget(b);
        return b;
    };
    new_ = button("cmdNew", "picts\\user.ico", QStringLiteral("Новий користувач"));
    edit_ = button("cmdEdit", "picts\\edit.ico", QStringLiteral("Редагувати запис"));
    del_ = button("cmdDelete", "picts\\userdell.ico", QStringLiteral("Видалити користувача"));
    undo_ = button("cmdUndo", "picts\\undo.ico", QStringLiteral("Відмінити зміни"));
    save_ = button("cmdSave", "picts\\save.ico", QStringLiteral("Зберегти зміни"));
    bar->addStretch();
    exit_ = button("cmdExit", "shutdown.ico", QStringLiteral("Вихід"));
    v->addLayout(bar);
    connect(new_, &QToolButton::clicked, this, &frmpermiss::cmdNew);
    connect(edit_, &QToolButton::clicked, this, &frmpermiss::cmdEdit);
    connect(del_, &QToolButton::clicked, this, &frmpermiss::cmdDelete);
    connect(undo_, &QToolButton::clicked, this, &frmpermiss::cmdCancel);
    connect(save_, &QToolButton::clicked, this, [this] { cmdSave(); });
    connect(exit_, &QToolButton::clicked, this, &frmpermiss::cmdExit);
}

void frmpermiss::buildLists(QSplitter* split) {
    left_ = new QTabWidget(split);
    left_->setObjectName(QStringLiteral("pgfLeft"));
    users_ = new vcgrid(left_);
    users_->setObjectName(QStringLiteral("grdUsers"));
    // The callbacks read data_ at the moment of asking, so a change in the number of users shows
    // only after refresh() on this model.
    usersModel_ = new FunctionModel(
        {QStringLiteral("Користувач")}, [this] { return data_->userCount(); },
        [this](int r, int, int role) -> QVariant {
            if (role == Qt::DisplayRole) return data_->user(r).Login;
            return QVariant();
        },
        this);
    users_->setModel(usersModel_);
    users_->horizontalHeader()->hide();
    left_->addTab(users_, QStringLiteral("Користувач"));
    groups_ = new vcgrid(left_);
    groups_->setObjectName(QStringLiteral("grdGroups"));
    groupsModel_ = new FunctionModel(
        {QStringLiteral("Група"), QString()}, [this] { return data_->groupCount(); },
        [this](int r, int c, int role) -> QVariant {
            if (role == Qt::DisplayRole && c == 0) return data_->group(r).name;
            return QVariant();
        },
        this);
    groups_->setModel(groupsModel_);
    groups_->horizontalHeader()->hide();
    groups_->horizontalHeader()->setStretchLastSection(false);
    // The name column takes the free width, which keeps the button column beside it at 32.
    groups_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    groups_->setColumnWidth(1, 32);
    groups_->setButtonColumn(1, [this](int row) { openRights(QStringLiteral("tmpAcces2"), row); });
    left_->addTab(groups_, QStringLiteral("Група"));
    // chooseUserPage() and chooseGroupPage() set the tab themselves with filling_ raised; the test
    // keeps that from calling them a second time.
    connect(left_, &QTabWidget::currentChanged, this, [this](int i) {
        markActiveTab(left_);
        if (filling_) return;
        if (i == 0)
            chooseUserPage();
        else
            chooseGroupPage();
    });
}

// The card.
QWidget* frmpermiss::buildCard() {
    auto* card = new QWidget(userPages_);
    auto* form = new QFormLayout(card);
    // Makes a box and files it in fields_ under its object name. That one name is the key for
    // field() and the text cardEdited() compares, so it must be unique on the card. textEdited is
    // raised by typing but not by setText(), so filling the card does not count as an edit.
    auto box = [&](const char* name) {
        auto* b = new platform::vctextb(card);
        b->setObjectName(QString::fromLatin1(name));
        fields_[QString::fromLatin1(name)] = b;
        connect(b, &QLineEdit::textEdited, this, &frmpermiss::cardEdited);
        return b;
    };
    form->addRow(QStringLiteral("Прізвище, Імя, Побатькові"), box("PIB"));
    form->addRow(QStringLiteral("Посада"), box("Posada"));
    auto* dept = new QHBoxLayout;
    platform::vctextb* code = box("Pidrozd");
    code->setMaxLength(4);
    code->setFixedWidth(70);
    dept->addWidget(code);
    deptName_ = new QLabel(card);
    deptName_->setObjectName(QStringLiteral("lblDepartment"));
    deptName_->setFrameShape(QFrame::StyledPanel);
    dept->addWidget(deptName_, 1);
    deptButton_ = new QToolButton(card);
    deptButton_->setObjectName(QStringLiteral("cmdDepartment"));
    deptButton_->setText(QStringLiteral("..."));
    deptButton_->setToolTip(QStringLiteral("Довідник підрозділів"));
    dept->addWidget(deptButton_);
    form->addRow(QStringLiteral("Підрозділ"), dept);
    // The department is taken when its box is left, not letter by letter, since a half-typed code
    // would not be found. cardEdited() therefore has no branch for it.
    connect(code, &QLineEdit::editingFinished, this, &frmpermiss::departmentLeft);
    connect(deptButton_, &QToolButton::clicked, this, &frmpermiss::departmentPicked);
    // Up to eleven digits, or nothing, are accepted; one validator serves both number boxes.
    auto digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,11}")), this);
    box("Phone")->setValidator(digits);
    box("Fax")->setValidator(digits);
    form->addRow(QStringLiteral("Телефон"), field(QStringLiteral("Phone")));
    form->addRow(QStringLiteral("Факс"), field(QStringLiteral("Fax")));
    form->addRow(QStringLiteral("E@mail"), box("Email"));
    platform::vctextb* ip = box("KodRM");
    ip->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,3}(\\.\\d{0,3}){0,3}")), this));
    form->addRow(QStringLiteral("ІР адреса"), ip);
    platform::vctextb* pw = box("Password");
    pw->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Пароль"), pw);
    platform::vctextb* login = box("Login");
    login->setMaxLength(20);
    form->addRow(QStringLiteral("Користувач"), login);
    connect(login, &QLineEdit::editingFinished, this, &frmpermiss::loginLeft);
    return card;
}

// The user's databases with their groups.
QWidget* frmpermiss::buildBasesPage() {
    auto* basesPage = new QWidget(userPages_);
    auto* bv = new QVBoxLayout(basesPage);
    auto* bh = new QHBoxLayout;
    baseHeading_ = new QLabel(basesPage);
    baseHeading_->setObjectName(QStringLiteral("lblBase"));
    bh->addWidget(baseHeading_, 1);
    addData_ = new platform::vcbutton(basesPage);
    addData_->setObjectName(QStringLiteral("cmdAddData"));
    addData_->setPicture(ctx_.dirstart, QStringLiteral("picts\\data.ico"),
                         QStringLiteral("Додати базу даних"));
    connect(addData_, &QToolButton::clicked, this, &frmpermiss::cmdAddData);
    bh->addWidget(addData_);
    bv->addLayout(bh);
    bases_ = new vcgrid(basesPage);
    bases_->setObjectName(QStringLiteral("grdBases"));
    // There are no rows until a user is chosen. Columns 0 and 4 answer roles other than the
    // display text, so they are handled before the general role test; column 2 gets no text
    // because it carries the rights button.
    basesModel_ = new FunctionModel(
        {QString(), QStringLiteral("Назва"), QStringLiteral("Права доступу"),
         QStringLiteral("Шлях до бази"), QStringLiteral("Доступ")},
        [this] { return u_ >= 0 ? data_->baseCount() : 0; },
        [this](int r, int c, int role) -> QVariant {
            // Gives an empty cell for a row the data does not have, so a request made before the
            // next refresh() cannot index past the end.
            if (u_ < 0 || r >= data_->baseCount()) return QVariant();
            const BaseRow& b = data_->base(r);
            if (c == 0)
                return role == Qt::CheckStateRole ? mark(data_->dataMark(u_, r)) : QVariant();
            if (c == 4) return accessCell(b.flag, role);
            if (role != Qt::DisplayRole) return QVariant();
            if (c == 1) return b.name;
            if (c == 3) return b.dbpath;
            return QVariant();
        },
        this);
    bases_->setModel(basesModel_);
    bases_->setMarkColumn(0);
    bases_->setButtonColumn(2, [this](int row) { openRights(QStringLiteral("tmp_DAcces"), row); });
    // The predicate reports whether an edit is open, and baseMark() receives the changed mark.
    bases_->setGuard(
        ctx_.messages, [this] { return idadd_ || idedit_; },
        [this](int row, bool on) { baseMark(row, on); });
    bv->addWidget(bases_, 2);
    userGroups_ = new vcgrid(basesPage);
    userGroups_->setObjectName(QStringLiteral("grdUserGroups"));
    // Needs both a user and a database, as a group mark belongs to the two together. The list
    // shows the whole set of groups, and the check box tells which of them the user has in
    // database d_.
    userGroupsModel_ = new FunctionModel(
        {QString(), QStringLiteral("Назва"), QStringLiteral("Права доступу")},
        [this] { return u_ >= 0 && d_ >= 0 ? data_->groupCount() : 0; },
        [this](int r, int c, int role) -> QVariant {
            if (u_ < 0 || d_ < 0) return QVariant();
            if (c == 0)
                return role == Qt::CheckStateRole ? mark(data_->groupMark(u_, d_, r)) : QVariant();
            if (c == 1 && role == Qt::DisplayRole) return data_->group(r).name;
            return QVariant();
        },
        this);
    userGroups_->setModel(userGroupsModel_);
    userGroups_->setMarkColumn(0);
    userGroups_->horizontalHeader()->setStretchLastSection(false);
    userGroups_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    userGroups_->setColumnWidth(0, 28);
    userGroups_->setColumnWidth(2, 110);
    userGroups_->setButtonColumn(2,
                                 [this](int row) { openRights(QStringLiteral("tmpAcces"), row); });
    userGroups_->setGuard(
        ctx_.messages, [this] { return idadd_ || idedit_; },
        [this](int row, bool on) { groupMark(row, on); });
    bv->addWidget(userGroups_, 1);
    return basesPage;
}

// The group page.
void frmpermiss::buildGroupPage() {
    groupPages_ = new QTabWidget(right_);
    groupPages_->setObjectName(QStringLiteral("pgfGroup"));
    auto* gpage = new QWidget(groupPages_);
    auto* gv = new QVBoxLayout(gpage);
    groupBaseHeading_ = new QLabel(gpage);
    groupBaseHeading_->setObjectName(QStringLiteral("lblGroupBase"));
    gv->addWidget(groupBaseHeading_);
    groupBases_ = new vcgrid(gpage);
    groupBases_->setObjectName(QStringLiteral("grdGroupBases"));
    // The same databases as on the user page, but the check box comes from data2Mark() for group
    // g_, and the columns differ: the access state is column 3 here.
    groupBasesModel_ = new FunctionModel(
        {QString(), QStringLiteral("Назва"), QStringLiteral("Шлях до бази"),
         QStringLiteral("Доступ")},
        [this] { return g_ >= 0 ? data_->baseCount() : 0; },
        [this](int r, int c, int role) -> QVariant {
            if (g_ < 0 || r >= data_->baseCount()) return QVariant();
            const BaseRow& b = data_->base(r);
            if (c == 0)
                return role == Qt::CheckStateRole ? mark(data_->data2Mark(g_, r)) : QVariant();
            if (c == 3) return accessCell(b.flag, role);
            if (role != Qt::DisplayRole) return QVariant();
            return c == 1 ? b.name : b.dbpath;
        },
        this);
    groupBases_->setModel(groupBasesModel_);
    groupBases_->setMarkColumn(0);
    // The predicate is constantly false and the handler empty, so no method of this window
    // receives mark changes from this grid. The members grid below is set up in the same way.
    groupBases_->setGuard(ctx_.messages, [] { return false; }, {});
    gv->addWidget(groupBases_, 2);
    members_ = new vcgrid(gpage);
    members_->setObjectName(QStringLiteral("grdMembers"));
    // Only users for whom onGroupPage() holds get a row, so a row number here is not a user index.
    // The count and the search below must use the same test, or rows would turn up blank or be
    // lost.
    membersModel_ = new FunctionModel(
        {QString(), QStringLiteral("Назва")},
        [this] {
            int n = 0;
            for (int u = 0; u < data_->userCount(); ++u) n += data_->onGroupPage(u);
            return g_ >= 0 && d2_ >= 0 ? n : 0;
        },
        [this](int r, int c, int role) -> QVariant {
            int u = -1;
            // Finds the r-th user on the page. If users 0, 2 and 3 are on it and r is 1, seen
            // becomes 0 at user 0, user 1 is passed over, and seen becomes 1 at user 2, so u is 2.
            for (int i = 0, seen = -1; i < data_->userCount(); ++i)
                if (data_->onGroupPage(i) && ++seen == r) {
                    u = i;
                    break;
                }
            if (u < 0 || g_ < 0 || d2_ < 0) return QVariant();
            if (c == 0)
                return role == Qt::CheckStateRole ? mark(data_->person2Mark(g_, d2_, u))
                                                  : QVariant();
            if (role == Qt::DisplayRole) return data_->user(u).Login;
            return QVariant();
        },
        this);
    members_->setModel(membersModel_);
    members_->setMarkColumn(0);
    members_->setColumnWidth(0, 28);
    members_->setGuard(ctx_.messages, [] { return false; }, {});
    gv->addWidget(members_, 1);
    groupPages_->addTab(gpage, QStringLiteral("Бази Даних"));
    right_->addWidget(groupPages_);
}

void frmpermiss::connectRows() {
    connect(users_, &vcgrid::rowChanged, this, [this](int r) {
        if (filling_) return;
        // Coming back to the row being edited is not a change of user and asks nothing.
        if ((idadd_ || idedit_) && r != u_) {
            // The edit is settled before another user becomes current.
            const QString target =
                r >= 0 && r < data_->userCount() ? data_->user(r).iff : QString();
            const int answer =
                ask(QStringLiteral("Зберегти зміни?"), mb::YesNo + mb::IconInformation,
                    QStringLiteral("Повідомлення!!!"), 15000);
            if (answer == platform::answer::Yes) {
                if (!cmdSave()) {
                    // The save failed, so the grid goes back to the user still being edited.
                    // filling_ keeps this handler from asking the same question again.
                    filling_ = true;
                    users_->setCurrentRow(u_);
                    filling_ = false;
                    return;
                }
            } else {
                cmdCancel();
            }
            // If the key is no longer found, the window stays on the user that the save or cancel
            // left current.
            const int now = data_->userIndex(target);
            showUser(now >= 0 ? now : u_);
            return;
        }
        showUser(r);
    });
    connect(bases_, &vcgrid::rowChanged, this, [this](int r) {
        if (!filling_) showBase(r);
    });
    connect(userGroups_, &vcgrid::rowChanged, this, [this](int r) { ug_ = r; });
    connect(groups_, &vcgrid::rowChanged, this, [this](int r) {
        if (!filling_) showGroup(r);
    });
    connect(groupBases_, &vcgrid::rowChanged, this, [this](int r) {
        if (!filling_) showGroupBase(r);
    });
}

// Returns false, after telling the reason, when the data cannot be opened, and leaves the window
// unfilled. The models are refreshed before showUser() so that row 0 exists when it is selected;
// with no users, -1 blanks the card.
bool frmpermiss::load() {
    if (platform::Status s = data_->open(); !s) {
        ask(s.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"), 0);
        return false;
    }
    refreshAll();
    setState(false);
    showUser(data_->userCount() > 0 ? 0 : -1);
    users_->setFocus();
    return true;
}

namespace {
// The database lists size their columns to their contents; the marks keep to their box.
void fitColumns(vcgrid* grid) {
    // Fitting changes the mark and button columns too, so their fixed widths are set again
    // afterwards. The button column is negative in a grid without one, as in the group page's
    // database list.
    grid->resizeColumnsToContents();
    grid->setColumnWidth(grid->markColumn(), 28);
    if (grid->buttonColumn() >= 0) grid->setColumnWidth(grid->buttonColumn(), 110);
}
}  // namespace

// Refreshing can move the current rows, and the row handlers would then run against old indices;
// filling_ holds them off. The details are not redrawn here, so callers go on to showUser().
void frmpermiss::refreshAll() {
    filling_ = true;
    for (FunctionModel* m : {usersModel_, groupsModel_, basesModel_, userGroupsModel_,
                             groupBasesModel_, membersModel_})
        m->refresh();
    fitColumns(bases_);
    fitColumns(groupBases_);
    filling_ = false;
}

// Reads page_ and idadd_ besides its argument, so both must be set before the call. The three
// commands that start an action show only on the user page outside an edit, and undo and save take
// their place during one.
void frmpermiss::setState(bool editing) {
    const bool userPage = page_ == 1;
    new_->setVisible(!editing && userPage);
    edit_->setVisible(!editing && userPage);
    del_->setVisible(!editing && userPage);
    undo_->setVisible(editing);
    save_->setVisible(editing);
    new_->setEnabled(!editing);
    edit_->setEnabled(!editing);
    del_->setEnabled(!editing);
    undo_->setEnabled(editing);
    save_->setEnabled(editing);
    for (const char* f : {"PIB", "Posada", "Pidrozd", "Phone", "Fax", "Email", "KodRM"})
        field(QString::fromLatin1(f))->setReadOnly(!editing);
    field(QStringLiteral("Password"))->setReadOnly(!editing);
    field(QStringLiteral("Password"))->setEnabled(editing);
    // The login can be typed only for a new user; for an existing one it stays closed even during
    // an edit.
    field(QStringLiteral("Login"))->setReadOnly(!(editing && idadd_));
    field(QStringLiteral("Login"))->setEnabled(editing && idadd_);
    // During an edit the tab that is not current is disabled, so the edit cannot be left by
    // switching lists. With the user list in front, tab 0 stays enabled and tab 1 does not.
    left_->setTabEnabled(0, !editing || left_->currentIndex() == 0);
    left_->setTabEnabled(1, !editing || left_->currentIndex() == 1);
}

void frmpermiss::fillCard() {
    filling_ = true;
    // With no user chosen an empty card is used, which blanks the boxes through the same lines.
    const PersonCard c = u_ >= 0 ? data_->user(u_) : PersonCard();
    field(QStringLiteral("PIB"))->setText(c.PIB);
    field(QStringLiteral("Posada"))->setText(c.Posada);
    field(QStringLiteral("Pidrozd"))->setText(c.Pidrozd);
    field(QStringLiteral("Phone"))->setText(c.Phone);
    field(QStringLiteral("Fax"))->setText(c.Fax);
    field(QStringLiteral("Email"))->setText(c.Email);
    field(QStringLiteral("KodRM"))->setText(c.KodRM);
    field(QStringLiteral("Login"))->setText(c.Login);
    // The stored password is never shown.
    field(QStringLiteral("Password"))->clear();
    // A code that the departments table lacks shows an empty name without a message; the check
    // with a message belongs to typing, not to display.
    deptName_->setText(c.Pidrozd.isEmpty()
                           ? QString()
                           : departmentNamed(data_->folder(), c.Pidrozd).value_or(QString()));
    filling_ = false;
}

// Carries each keystroke into the card in data_, so cmdSave() finds the values already there. The
// box is recognised by sender(), so this works only as a slot; a direct call finds no sender and
// does nothing.
void frmpermiss::cardEdited() {
    if (filling_ || u_ < 0 || !(idadd_ || idedit_)) return;
    auto* box = qobject_cast<platform::vctextb*>(sender());
    if (!box) return;
    PersonCard& c = data_->card(u_);
    const QString name = box->objectName();
    const QString t = box->text().trimmed();
    if (name == QLatin1String("PIB"))
        c.PIB = t;
    else if (name == QLatin1String("Posada"))
        c.Posada = t;
    else if (name == QLatin1String("Phone"))
        c.Phone = t;
    else if (name == QLatin1String("Fax"))
        c.Fax = t;
    else if (name == QLatin1String("Email"))
        c.Email = t;
    else if (name == QLatin1String("KodRM"))
        c.KodRM = t;
    else if (name == QLatin1String("Login") && idadd_)
        c.Login = t;
    else if (name == QLatin1String("Password")) {
        // The password stays out of the card: it is kept as typed until cmdSave() has it
        // confirmed. pwChanged_ records that the box was touched, even if it was emptied again.
        typedPassword_ = box->text();
        pwChanged_ = true;
    }
}

// Makes user u current, or blanks the page for -1. u_ is set first because fillCard() and the grid
// callbacks read it.
void frmpermiss::showUser(int u) {
    u_ = u;
    headCaption_->setText(QStringLiteral("Користувач:"));
    headName_->setText(u >= 0 ? data_->user(u).Login : QString());
    fillCard();
    // fillCard() has lowered the flag on its way out, so it is raised again for the row change and
    // the refresh.
    filling_ = true;
    if (users_->currentRow() != u) users_->setCurrentRow(u);
    basesModel_->refresh();
    fitColumns(bases_);
    filling_ = false;
    // Each change of user starts on the first database. A caller that wants to keep the old one
    // must save d_ beforehand, as cmdSave() does.
    showBase(u >= 0 && data_->baseCount() > 0 ? 0 : -1);
}

// Sets the database for the user page and refreshes the group marks that depend on it; -1 leaves
// the heading without a name and the group list empty.
void frmpermiss::showBase(int d) {
    d_ = d;
    baseHeading_->setText(QStringLiteral("База даних: ") +
                          (d >= 0 ? data_->base(d).name : QString()));
    filling_ = true;
    if (bases_->currentRow() != d) bases_->setCurrentRow(d);
    userGroupsModel_->refresh();
    filling_ = false;
    ug_ = -1;
}

// The group page's counterpart of showUser(): g_ is set before the refresh, since the mark
// callback reads it, and the first database follows.
void frmpermiss::showGroup(int g) {
    g_ = g;
    headCaption_->setText(QStringLiteral("Група:"));
    headName_->setText(g >= 0 ? data_->group(g).name : QString());
    filling_ = true;
    if (groups_->currentRow() != g) groups_->setCurrentRow(g);
    groupBasesModel_->refresh();
    fitColumns(groupBases_);
    filling_ = false;
    showGroupBase(g >= 0 && data_->baseCount() > 0 ? 0 : -1);
}

// Uses d2_ and not d_, so looking at databases on the group page does not disturb the choice on
// the user page.
void frmpermiss::showGroupBase(int d) {
    d2_ = d;
    groupBaseHeading_->setText(QStringLiteral("База даних: ") +
                               (d >= 0 ? data_->base(d).name : QString()));
    filling_ = true;
    if (groupBases_->currentRow() != d) groupBases_->setCurrentRow(d);
    membersModel_->refresh();
    filling_ = false;
}

void frmpermiss::chooseUserPage() {
    // page_ comes before setState(), which decides by it whether the user commands are visible.
    page_ = 1;
    new_->setToolTip(QStringLiteral("Створити нового користувача"));
    del_->setToolTip(QStringLiteral("Видалити користувача"));
    right_->setCurrentWidget(userPages_);
    setState(idadd_ || idedit_);
    filling_ = true;
    if (left_->currentIndex() != 0) left_->setCurrentIndex(0);
    filling_ = false;
    // Returns to the user shown before the group page was opened, or to the first one if none was
    // chosen.
    showUser(u_ >= 0 ? u_ : (data_->userCount() > 0 ? 0 : -1));
    users_->setFocus();
}

void frmpermiss::chooseGroupPage() {
    page_ = 2;
    right_->setCurrentWidget(groupPages_);
    setState(false);
    filling_ = true;
    if (left_->currentIndex() != 1) left_->setCurrentIndex(1);
    filling_ = false;
    // Unlike the user page, the group page starts again on its first group each time it is opened.
    showGroup(data_->groupCount() > 0 ? 0 : -1);
    groups_->setFocus();
}

// The login "admin" may change marks without further checks. Others need a record in the
// connections table that joins their own id to database d_, and without a chosen database the
// answer is no. A table that cannot be opened also means no.
bool frmpermiss::mayChangeMarks() const {
    if (ctx_.username == QLatin1String("admin")) return true;
    if (d_ < 0) return false;
    const QString key = data_->base(d_).key.trimmed();
    auto t = admin::openShared(admin::tableFile(data_->folder(), admin::kConnect));
    if (!t) return false;
    xbase::Reader rd(**t);
    while (rd.next()) {
        if (textOf(rd, QStringLiteral("Iff_kor")) != ctx_.iduser.trimmed() ||
            textOf(rd, QStringLiteral("Iff_base")) != key)
            continue;
        const QString groups = textOf(rd, QStringLiteral("Iff_group"));
        // The first record for this user and database decides, even if its answer is no; later
        // ones are not looked at.
        return admin::IsInCondition(QStringLiteral("1"), groups) ||
               admin::IsInCondition(QStringLiteral("2"), groups) ||
               admin::IsInCondition(QStringLiteral("1"), textOf(rd, QStringLiteral("Iff_right")));
    }
    return false;
}

// Without the permission the method returns before touching data_.
void frmpermiss::baseMark(int row, bool on) {
    if (u_ < 0 || !mayChangeMarks()) return;
    data_->setDataMark(u_, row, on);
    // Taking the database away also clears its group marks, so no group stays marked under an
    // unmarked database. Giving it back does not restore them.
    if (!on)
        for (int g = 0; g < data_->groupCount(); ++g) data_->setGroupMark(u_, row, g, false);
    basesModel_->refresh();
    // The current row is put back with filling_ raised, so the row handler does not run
    // showBase(); the group marks are refreshed directly instead.
    filling_ = true;
    bases_->setCurrentRow(d_);
    filling_ = false;
    userGroupsModel_->refresh();
}

void frmpermiss::groupMark(int row, bool on) {
    if (u_ < 0 || d_ < 0 || !mayChangeMarks()) return;
    data_->setGroupMark(u_, d_, row, on);
    // For the administrator, or a user with the ADMIN right on this database, the database mark
    // follows the group marks. For others only the group mark changes.
    if (ctx_.username == QLatin1String("admin") ||
        admin_.verefy_user(QStringLiteral("ADMIN"), data_->base(d_).id)) {
        if (on) {
            data_->setDataMark(u_, d_, true);
        } else {
            // The database keeps its mark while one group is left: with groups 0 and 2 marked,
            // clearing 0 leaves any true because of 2, and clearing 2 then makes it false and
            // unmarks the database.
            bool any = false;
            for (int g = 0; g < data_->groupCount(); ++g) any = any || data_->groupMark(u_, d_, g);
            data_->setDataMark(u_, d_, any);
        }
    }
    userGroupsModel_->refresh();
    filling_ = true;
    userGroups_->setCurrentRow(row);
    basesModel_->refresh();
    bases_->setCurrentRow(d_);
    filling_ = false;
}

// The alias decides what row means. For "tmpAcces2" it is a group and no user is needed; for
// "tmp_DAcces" it is a database of user u_; otherwise it is a group of user u_ within database d_.
// The dialog gets -1 for the indices that have no part in the case.
void frmpermiss::openRights(const QString& alias, int row) {
    if (alias == QLatin1String("tmpAcces2")) {
        if (row < 0 || row >= data_->groupCount()) return;
        const GroupRow& g = data_->group(row);
        frmacces d(*data_, alias, g.name, -1, row, -1, QString(), g.name, g.flag1, 2, ctx_.messages,
                   this, ctx_.dirstart);
        d.exec();
        return;
    }
    if (u_ < 0) return;
    const QString login = data_->user(u_).Login;
    if (alias == QLatin1String("tmp_DAcces")) {
        if (row < 0 || row >= data_->baseCount()) return;
        frmacces d(*data_, alias, login, u_, -1, row, data_->base(row).name, QString(), QString(),
                   1, ctx_.messages, this, ctx_.dirstart);
        d.exec();
    } else {
        if (row < 0 || row >= data_->groupCount() || d_ < 0) return;
        const GroupRow& g = data_->group(row);
        frmacces d(*data_, alias, login, u_, row, d_, data_->base(d_).name, g.name, g.flag1, 1,
                   ctx_.messages, this, ctx_.dirstart);
        d.exec();
    }
    userGroupsModel_->refresh();
}

void frmpermiss::departmentLeft() {
    if (filling_ || u_ < 0 || !(idadd_ || idedit_)) return;
    platform::vctextb* box = field(QStringLiteral("Pidrozd"));
    // A user who has no department may leave the box empty; without this test the empty text would
    // be looked up as "0000".
    if (box->text().trimmed().isEmpty() && data_->user(u_).Pidrozd.isEmpty()) return;
    const QString code = departmentCode(box->text());
    // The code is accepted only if the table has it: "7" is looked up as "0007", and the padded
    // form goes into both the card and the box.
    if (const auto name = departmentNamed(data_->folder(), code)) {
        data_->card(u_).Pidrozd = code;
        filling_ = true;
        box->setText(code);
        deptName_->setText(*name);
        filling_ = false;
        return;
    }
    // An unknown code is removed from the box and the directory opens so that one can be picked.
    filling_ = true;
    box->clear();
    filling_ = false;
    departmentPicked();
}

void frmpermiss::departmentPicked() {
    if (u_ < 0 || !(idadd_ || idedit_)) return;
    const QString path = admin::tableFile(data_->folder(), admin::kDepartment);
    // The hook, when set, answers in place of the directory window and gets the same table path
    // and current code.
    const std::optional<QString> code =
        hooks_.departments
            ? hooks_.departments(path, data_->user(u_).Pidrozd)
            : frmotdel::choose(path, data_->user(u_).Pidrozd, ctx_.messages, this, ctx_.dirstart);
    // Closing the directory without a choice leaves the department in the card unchanged.
    if (!code) return;
    // The name is read from the table again after the directory closes, since rows can be edited
    // there; a code not found is not taken over.
    if (const auto name = departmentNamed(data_->folder(), *code)) {
        data_->card(u_).Pidrozd = *code;
        filling_ = true;
        field(QStringLiteral("Pidrozd"))->setText(*code);
        deptName_->setText(*name);
        filling_ = false;
    }
}

// Runs when the login box is left and again from cmdSave(). It works only for a new user, whose
// login can still be typed. The comparison is exact, so logins that differ in letter case count as
// different.
void frmpermiss::loginLeft() {
    if (filling_ || u_ < 0 || !idadd_) return;
    const QString login = field(QStringLiteral("Login"))->text().trimmed();
    if (login.isEmpty()) return;
    for (int u = 0; u < data_->userCount(); ++u) {
        if (u == u_ || data_->user(u).Login != login) continue;
        ask(QStringLiteral("Користувач з таким іменем вже існує"), mb::Ok,
            QStringLiteral("Повідомлення"), 15000);
        // The duplicate is cleared from the card as well as from the box, because cardEdited() has
        // already stored it there.
        data_->card(u_).Login.clear();
        filling_ = true;
        field(QStringLiteral("Login"))->clear();
        filling_ = false;
        field(QStringLiteral("Login"))->setFocus();
        return;
    }
    data_->card(u_).Login = login;
}

void frmpermiss::cmdNew() {
    if (page_ != 1 || idadd_ || idedit_) return;
    if (!data_->fcheck()) {
        ask(QStringLiteral("Не має ні одної активної бази!!!"), mb::Ok + mb::IconInformation,
            QStringLiteral("Повідомлення!"), 15000);
        return;
    }
    // idadd_ is set before setState(), which opens the login box only when it is set. The password
    // typed in an earlier edit is dropped at the same point.
    idadd_ = true;
    pwChanged_ = false;
    typedPassword_.clear();
    const int u = data_->addUser();
    // The list must know the new row before showUser() can select it.
    usersModel_->refresh();
    showUser(u);
    userPages_->setCurrentIndex(0);
    deptName_->clear();
    setState(true);
    field(QStringLiteral("Login"))->setFocus();
}

void frmpermiss::cmdEdit() {
    if (page_ != 1 || idadd_ || idedit_ || u_ < 0) return;
    if (!data_->fcheck()) {
        ask(QStringLiteral("Не має ні одної активної бази!!!"), mb::Ok + mb::IconInformation,
            QStringLiteral("Повідомлення!"), 15000);
        return;
    }
    idedit_ = true;
    pwChanged_ = false;
    typedPassword_.clear();
    // Typing goes straight into the card, so a copy taken now is the only way back; cmdCancel()
    // hands it to cancelUser().
    snapshot_ = data_->user(u_);
    setState(true);
}

void frmpermiss::cmdDelete() {
    if (page_ != 1 || idadd_ || idedit_ || u_ < 0) return;
    if (!data_->fcheck()) {
        ask(QStringLiteral("Не має ні одної активної бази!!!"), mb::Ok + mb::IconInformation,
            QStringLiteral("Повідомлення!"), 15000);
        return;
    }
    const PersonCard c = data_->user(u_);
    QString machine;
    // Looks for the first connected computer with this login, to name it in the warning and the
    // question. If the registry cannot be opened, the user counts as not connected.
    if (auto t = admin::openShared(admin::tableFile(data_->folder(), admin::kMonitor))) {
        xbase::Reader rd(**t);
        while (rd.next())
            if (textOf(rd, QStringLiteral("login")) == c.Login) {
                machine = textOf(rd, QStringLiteral("Nmash"));
                break;
            }
    }
    QString who = QStringLiteral("користувача \"") + c.Login + QStringLiteral("\" - ") + c.PIB;
    bool connected = false;
    if (auto t = admin::openShared(admin::tableFile(data_->folder(), admin::kMonitor))) {
        xbase::Reader rd(**t);
        while (rd.next())
            if (textOf(rd, QStringLiteral("login")) == c.Login) connected = true;
    }
    // A connected user is only warned about: the question still follows and deletion remains
    // possible.
    if (connected) {
        ask(QStringLiteral("КОРИСТУВАЧ ") + machine + u'-' + c.Login +
                QStringLiteral("  підключений до системи !!!"),
            mb::Ok + mb::IconExclamation, QStringLiteral("ПОПЕРЕДЖЕННЯ!!!"), 15000);
        who = QStringLiteral("користувача ") + machine + u'-' + c.Login;
    }
    const int answer = ask(QStringLiteral("Ви справді хочете видалити \n") + who + u'?',
                           mb::YesNo + mb::IconError, QStringLiteral("Видалення"), 15000);
    if (answer == platform::answer::Yes) {
        // The login "admin" is refused even after Yes, and nothing is deleted.
        if (c.Login == QLatin1String("admin")) {
            ask(QStringLiteral("Користувача з логіном 'admin' не можна видаляти!!!"),
                mb::Ok + mb::IconError, QStringLiteral("Попередження"), 10000);
        } else if (platform::Status s = data_->deleteUser(u_); !s) {
            ask(s.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"), 0);
        }
    }
    usersModel_->refresh();
    // Keeps the same position, which now holds the following user. After deleting the last of
    // five, u_ is 4 and the count 4, so row 3 is shown; with no users left the result is -1.
    showUser(std::min(u_, data_->userCount() - 1));
    users_->setFocus();
}

// Returns true only when the data is stored. After false from a failed check or write the edit is
// still open, and the row handler and settle() rely on that to stay where they are.
bool frmpermiss::cmdSave() {
    if (!(idadd_ || idedit_) || u_ < 0) return false;
    // Boxes still being typed in hand their text over first.
    loginLeft();
    // loginLeft() empties a login that is already taken, so this test stops a duplicate as well as
    // a blank.
    if (data_->user(u_).Login.trimmed().isEmpty()) {
        ask(QStringLiteral("Логін не може бути пустим!!!"), mb::Ok + mb::IconQuestion,
            QStringLiteral("Повідомлення!!!"), 15000);
        userPages_->setCurrentIndex(0);
        field(QStringLiteral("Login"))->setFocus();
        return false;
    }
    std::optional<QString> password;
    // A new user has the password confirmed even if nothing was typed; an existing one only if the
    // box was touched. Otherwise password stays empty and saveUser() is told of no new one.
    if (idadd_ || pwChanged_) {
        const std::optional<QString> confirmed =
            hooks_.confirmPassword ? hooks_.confirmPassword() : frmpass::ask(this, ctx_.dirstart);
        if (!confirmed) return false;
        // Both sides are trimmed before comparing, and the trimmed text is what gets saved, so
        // spaces around a password do not count.
        if (confirmed->trimmed() != typedPassword_.trimmed()) {
            ask(QStringLiteral("Паролі не співпадають!!!"), mb::Ok + mb::IconQuestion,
                QStringLiteral("Повідомлення!!!"), 15000);
            userPages_->setCurrentIndex(0);
            field(QStringLiteral("Password"))->setFocus();
            return false;
        }
        password = typedPassword_.trimmed();
    }
    if (platform::Status s = data_->saveUser(u_, password); !s) {
        ask(QStringLiteral("Зміни не збережено: ") + s.message(), mb::Ok + mb::IconError,
            QStringLiteral("Помилка"), 0);
        return false;
    }
    // The flags fall only after the write has succeeded, and before setState() and the refresh,
    // which would otherwise meet a finished edit still marked as open.
    idadd_ = idedit_ = pwChanged_ = false;
    typedPassword_.clear();
    // showUser() moves to the first database, so the position is kept here: with d_ at 3, it drops
    // to 0 and showBase() below brings 3 back.
    const int d = d_;
    setState(false);
    refreshAll();
    showUser(u_);
    if (d >= 0 && d < data_->baseCount()) showBase(d);
    (userPages_->currentIndex() == 0 ? static_cast<QWidget*>(users_) : bases_)->setFocus();
    return true;
}

void frmpermiss::cmdCancel() {
    if (!(idadd_ || idedit_)) return;
    // Both values are needed after the resets below: the flag is cleared there, and showUser()
    // changes d_.
    const bool added = idadd_;
    const int d = d_;
    data_->cancelUser(u_, snapshot_);
    idadd_ = idedit_ = pwChanged_ = false;
    typedPassword_.clear();
    setState(false);
    refreshAll();
    // A cancelled new user gives way to the one above: u_ 5 becomes 4, and 0 stays 0. The next
    // line also covers a list that has become shorter or empty.
    const int u = added ? std::max(0, u_ - 1) : u_;
    showUser(u < data_->userCount() ? u : data_->userCount() - 1);
    if (userPages_->currentIndex() == 1) {
        if (d >= 0 && d < data_->baseCount()) showBase(d);
        bases_->setFocus();
    }
}

// Asks what to do with an open edit before the window closes; true means closing may go on. Yes
// passes on the result of cmdSave(), so a failed save keeps the window open, as does an answer
// other than Yes or No.
bool frmpermiss::settle() {
    if (!(idadd_ || idedit_)) return true;
    const int answer =
        ask(QStringLiteral("Зберегти зміни?"), mb::YesNoCancel + mb::IconError + mb::DefButton3,
            QStringLiteral("Повідомлення"), 10000);
    if (answer == platform::answer::Yes) return cmdSave();
    if (answer == platform::answer::No) {
        cmdCancel();
        return true;
    }
    left_->tabBar()->setFocus();
    return false;
}

void frmpermiss::cmdExit() {
    if (!settle()) return;
    // Runs before accept() so that data_ is closed while the page and the current indices still
    // stand.
    closingSteps();
    accept();
}

void frmpermiss::closingSteps() {
    // The exit button and the window's own close both lead here, and the flag lets the steps run
    // once. It is set before the close is tried, so a failure is told once and does not hold the
    // window open.
    if (closed_) return;
    closed_ = true;
    if (platform::Status s = data_->close(page_, u_, g_); !s)
        ask(QStringLiteral("Зміни не збережено: ") + s.message(), mb::Ok + mb::IconError,
            QStringLiteral("Помилка"), 0);
}

void frmpermiss::closeEvent(QCloseEvent* e) {
    // After cmdExit() the question has been answered already and is not asked again.
    if (!closed_) {
        if (!settle()) {
            // Ignoring the event keeps the window and its edit open.
            e->ignore();
            return;
        }
        closingSteps();
    }
    baseform::closeEvent(e);
}

void frmpermiss::cmdAddData() {
    // Without the AddData right the button does nothing, and this window adds no message of its
    // own.
    if (!admin_.verefy_user(QStringLiteral("AddData"))) return;
    if (hooks_.openCatalogue) hooks_.openCatalogue();
    // The catalogue may have changed the list of databases, so data_ is brought in line before the
    // grids are redrawn. A failure is told, and the grids are refreshed even then.
    if (platform::Status s = data_->resync(); !s)
        ask(s.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"), 0);
    refreshAll();
    showUser(u_);
    bases_->setFocus();
}

}  // namespace adminui
