/*
 * Loads the groups and the rights from two tables into maps and lets the user shift rights between
 * two lists for the chosen group. Selecting a group runs chooseGroup(), which looks up its rights
 * text in agroup_ and has fillRights() deal the rights out to held_ and other_. The buttons are
 * kept by name in buttons_, and setGroupState() and setRightState() switch them between browsing
 * and editing. The maps are filled in the constructor and then just read, so refilling the lists
 * brings back the loaded state.
 */
#include "adminui/frmgroup.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "admin/admintables.h"
#include "admin/rightslist.h"
#include "platform/gui/controls.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/table.h"

namespace adminui {

namespace {

// Builds one of the three look-alike lists, with the number in column 0 and the name in column 1.
// Sorting stays switched on, so a row added later, for instance by a move, falls into its place
// without further work.
QTreeWidget* list(QWidget* parent, const char* name) {
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setColumnCount(2);
    t->setHeaderHidden(true);
    t->setRootIsDecorated(false);
    t->setSortingEnabled(true);
    t->sortByColumn(0, Qt::AscendingOrder);
    t->setColumnWidth(0, 36);
    t->setMinimumWidth(260);
    return t;
}

}  // namespace

// Makes a row that has no owner yet; the list it is added to takes it over. The number is padded
// to two places because the lists sort column 0 as text, where "10" would otherwise come before
// "2". The plain number is kept under UserRole for lookups, so these need not parse the padded
// text.
QTreeWidgetItem* frmgroup::entry(int number, const QString& name) {
    auto* it = new QTreeWidgetItem({QStringLiteral("%1").arg(number, 2), name});
    it->setData(0, Qt::UserRole, number);
    it->setTextAlignment(0, Qt::AlignRight);
    return it;
}

frmgroup::frmgroup(const QString& adminFolder, platform::Messages* messages, QWidget* parent,
                   const QString& programFolder)
    : QDialog(parent), messages_(messages) {
    setObjectName(QStringLiteral("frmgroup"));
    setWindowTitle(QStringLiteral("Управління правами"));
    const QString folder =
        programFolder.isEmpty() ? platform::RunContext::programFolder() : programFolder;
    // If the table can't be opened the map stays empty and the window still comes up, just without
    // groups. The handle lives only inside this if, so name and rights text are copied out. When
    // two records carry the same number, the later one replaces the earlier.
    if (auto t = admin::openShared(admin::tableFile(adminFolder, admin::kGroup))) {
        xbase::Reader rd(**t);
        while (rd.next())
            agroup_[int(rd.value(QStringLiteral("Iff"))->asNumber())] = {
                rd.value(QStringLiteral("name"))->asText().trimmed(),
                rd.value(QStringLiteral("Right"))->asText().trimmed()};
    }
    // The same pattern as for the groups: a failed open leaves rights_ empty, and both rights
    // lists then stay empty too.
    if (auto t = admin::openShared(admin::tableFile(adminFolder, admin::kAccess))) {
        xbase::Reader rd(**t);
        while (rd.next())
            rights_[int(rd.value(QStringLiteral("iff"))->asNumber())] =
                rd.value(QStringLiteral("name"))->asText().trimmed();
    }
    auto* grid = new QGridLayout(this);
    // Creates a button and files it in buttons_ under its object name. The connections and the
    // state setters below find it by that name, and operator[] yields a null pointer for a
    // misspelt one, so a name must be changed in all places together.
    auto button = [&](const char* name, const char* picture, const QString& tip) {
        auto* b = new platform::vcbutton(this, name, folder, picture, tip);
        buttons_[QString::fromLatin1(name)] = b;
        return b;
    };
    groups_ = list(this, "lstGroups");
    held_ = list(this, "lstHeld");
    other_ = list(this, "lstOther");
    grid->addWidget(new QLabel(QStringLiteral("Групи"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Права - доступні"), this), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Права - наявні"), this), 0, 4);
    auto* gbuttons = new QVBoxLayout;
    gbuttons->addWidget(
        button("cmdAddG", "picts\\file_apply.ico", QStringLiteral("Додати нову групу")));
    gbuttons->addWidget(button("cmdEditG", "picts\\edit.ico", QStringLiteral("Редагувати групу")));
    gbuttons->addWidget(button("cmdSaveG", "picts\\save.ico", QStringLiteral("Зберегти")));
    gbuttons->addWidget(button("cmdUndoG", "picts\\undo.ico", QStringLiteral("Відмінити")));
    gbuttons->addWidget(button("cmdDelG", "picts\\file_del.ico", QStringLiteral("Видалити групу")));
    gbuttons->addStretch();
    grid->addWidget(groups_, 1, 0);
    grid->addLayout(gbuttons, 1, 1);
    grid->addWidget(held_, 1, 2);
    auto* moves = new QVBoxLayout;
    moves->addStretch();
    moves->addWidget(button("cmdIn", "picts\\play2.ico", QString()));
    moves->addWidget(button("cmdOut", "picts\\play.ico", QString()));
    moves->addWidget(button("cmdAllIn", "picts\\skip forward.ico", QString()));
    moves->addWidget(button("cmdAllOut", "picts\\fast forward.ico", QString()));
    moves->addStretch();
    grid->addLayout(moves, 1, 3);
    grid->addWidget(other_, 1, 4);
    auto* abuttons = new QVBoxLayout;
    abuttons->addWidget(button("cmdAddA", "picts\\file_apply.ico", QStringLiteral("Додати")));
    abuttons->addWidget(button("cmdEditA", "picts\\edit.ico", QStringLiteral("Редагувати")));
    abuttons->addWidget(button("cmdSaveA", "picts\\save.ico", QStringLiteral("Зберегти")));
    abuttons->addWidget(button("cmdUndoA", "picts\\undo.ico", QStringLiteral("Відмінити")));
    abuttons->addWidget(button("cmdDelA", "picts\\file_del.ico", QStringLiteral("Видалити")));
    abuttons->addStretch();
    abuttons->addWidget(button("cmdClose", "picts\\delete.ico", QStringLiteral("Вихід")));
    grid->addLayout(abuttons, 1, 5);
    // The four edit fields are created once and stay in the grid; the state setters show them just
    // while something is being edited.
    gName_ = new QLineEdit(this);
    gName_->setObjectName(QStringLiteral("txtGroupName"));
    gNumber_ = new QLineEdit(this);
    gNumber_->setObjectName(QStringLiteral("txtGroupNumber"));
    aName_ = new QLineEdit(this);
    aName_->setObjectName(QStringLiteral("txtRightName"));
    aNumber_ = new QLineEdit(this);
    aNumber_->setObjectName(QStringLiteral("txtRightNumber"));
    grid->addWidget(gName_, 2, 0);
    grid->addWidget(gNumber_, 3, 0);
    grid->addWidget(aName_, 2, 4);
    grid->addWidget(aNumber_, 3, 4);

    // The rows go in before currentItemChanged is connected, so filling the list doesn't trigger
    // chooseGroup().
    for (auto it = agroup_.cbegin(); it != agroup_.cend(); ++it)
        groups_->addTopLevelItem(entry(it.key(), it->name));
    // Group number 1 supplies the first split. If there is no such group, value() returns an empty
    // Group instead of failing.
    fillRights(agroup_.value(1).right);
    connect(groups_, &QTreeWidget::currentItemChanged, this, [this] { chooseGroup(); });
    // A double click makes the clicked row current first, which is why moveSelected() can work
    // from currentItem().
    connect(held_, &QTreeWidget::itemDoubleClicked, this, [this] { moveSelected(held_, other_); });
    connect(other_, &QTreeWidget::itemDoubleClicked, this, [this] { moveSelected(other_, held_); });
    connect(buttons_["cmdIn"], &QToolButton::clicked, this,
            [this] { moveSelected(other_, held_); });
    connect(buttons_["cmdOut"], &QToolButton::clicked, this,
            [this] { moveSelected(held_, other_); });
    connect(buttons_["cmdAllIn"], &QToolButton::clicked, this, [this] { moveAll(other_, held_); });
    connect(buttons_["cmdAllOut"], &QToolButton::clicked, this, [this] { moveAll(held_, other_); });
    connect(buttons_["cmdClose"], &QToolButton::clicked, this, &QDialog::close);
    connectGroupButtons();
    connectRightButtons();
    // Both setters touch buttons and edit fields, so they can run only after all of these have
    // been created.
    setGroupState(false);
    setRightState(false);
    // This comes after the connections on purpose: choosing the top row fires currentItemChanged,
    // and chooseGroup() then replaces the first split with that group's rights.
    if (groups_->topLevelItemCount() > 0) groups_->setCurrentItem(groups_->topLevelItem(0));
    resize(900, 460);
}

// The group editing buttons: the edits stay in the lists.
void frmgroup::connectGroupButtons() {
    connect(buttons_["cmdAddG"], &QToolButton::clicked, this, [this] {
        add_g = true;
        setGroupState(true);
        gNumber_->setText(QString::number(groups_->topLevelItemCount()));
        gName_->clear();
        gName_->setFocus();
    });
    connect(buttons_["cmdEditG"], &QToolButton::clicked, this, [this] {
        // With no group chosen there is nothing to edit, so the window stays in browsing state.
        QTreeWidgetItem* it = groups_->currentItem();
        if (!it) return;
        edit_g = true;
        setGroupState(true);
        gName_->setText(it->text(1));
        // Column 0 holds the padded text, so the blank in front of a one-digit number is cut off
        // for the field.
        gNumber_->setText(it->text(0).trimmed());
    });
    connect(buttons_["cmdSaveG"], &QToolButton::clicked, this, [this] {
        // The typed name goes onto the chosen group's row, in the list only.
        if (QTreeWidgetItem* it = groups_->currentItem()) it->setText(1, gName_->text().trimmed());
        add_g = edit_g = false;
        setGroupState(false);
    });
    connect(buttons_["cmdUndoG"], &QToolButton::clicked, this, [this] {
        // The flag is read before the next line clears it. After an edit, chooseGroup() fills the
        // lists again from agroup_, which the moves never touch, so rights shifted during the edit
        // return to their old side.
        const bool edited = edit_g;
        add_g = edit_g = false;
        setGroupState(false);
        if (edited) chooseGroup();
    });
    connect(buttons_["cmdDelG"], &QToolButton::clicked, this, [this] {
        QTreeWidgetItem* it = groups_->currentItem();
        // Without a message service the question can't be asked, and nothing is deleted unasked.
        if (!it || !messages_) return;
        const int answer = messages_->ask(
            QStringLiteral("Ви справді хочете видалити групу \"") + it->text(1) + u'"',
            platform::mb::YesNo + platform::mb::IconError, QStringLiteral("Попередження!!!"),
            15000);
        // Deleting a row item also takes it out of its list. The group's entry in agroup_ stays,
        // as this changes the window and not the loaded data.
        if (answer == platform::answer::Yes) delete it;
    });
}

// The right editing buttons.
void frmgroup::connectRightButtons() {
    connect(buttons_["cmdAddA"], &QToolButton::clicked, this, [this] {
        add_a = true;
        setRightState(true);
        aName_->setFocus();
    });
    connect(buttons_["cmdEditA"], &QToolButton::clicked, this, [this] {
        edit_a = true;
        setRightState(true);
        if (QTreeWidgetItem* it = other_->currentItem()) {
            aName_->setText(it->text(1));
            aNumber_->setText(it->text(0).trimmed());
        }
    });
    for (const char* n : {"cmdSaveA", "cmdUndoA"})
        connect(buttons_[QString::fromLatin1(n)], &QToolButton::clicked, this, [this] {
            add_a = edit_a = false;
            setRightState(false);
        });
    connect(buttons_["cmdDelA"], &QToolButton::clicked, this, [this] {
        // Deletion works on the current row of other_; a selection in held_ plays no part.
        QTreeWidgetItem* it = other_->currentItem();
        if (!it || !messages_) return;
        const int answer = messages_->ask(
            QStringLiteral("Ви справді хочете право доступу \"") + it->text(1) + u'"',
            platform::mb::YesNo + platform::mb::IconError, QStringLiteral("Попередження!!!"),
            15000);
        if (answer == platform::answer::Yes) delete it;
    });
}

// Gives null for an unknown name. value() is used because operator[] would insert an empty entry,
// which a const method can't do.
QToolButton* frmgroup::button(const QString& name) const { return buttons_.value(name); }

// Puts each known right into exactly one list, by asking IsInCondition whether its number occurs
// in the given text. clear() deletes the old rows, so item pointers taken before this call must
// not be used after it.
void frmgroup::fillRights(const QString& list) {
    held_->clear();
    other_->clear();
    for (auto it = rights_.cbegin(); it != rights_.cend(); ++it)
        (admin::IsInCondition(QString::number(it.key()), list) ? held_ : other_)
            ->addTopLevelItem(entry(it.key(), it.value()));
}

// Finds the group by the number stored in the row, not by row position, since sorting and
// deletions make positions and numbers differ. With no current row the rights lists are left as
// they are.
void frmgroup::chooseGroup() {
    QTreeWidgetItem* it = groups_->currentItem();
    if (!it) return;
    fillRights(agroup_.value(it->data(0, Qt::UserRole).toInt()).right);
}

// takeTopLevelItem() detaches the row without deleting it, so the same item with its stored number
// passes to the other list. Nothing happens when no row is current.
void frmgroup::moveSelected(QTreeWidget* from, QTreeWidget* to) {
    QTreeWidgetItem* it = from->currentItem();
    if (!it) return;
    to->addTopLevelItem(from->takeTopLevelItem(from->indexOfTopLevelItem(it)));
}

// Row 0 is taken each time because the rest move up: three rows take three rounds. The two lists
// must differ, since a list moved onto itself would never become empty.
void frmgroup::moveAll(QTreeWidget* from, QTreeWidget* to) {
    while (from->topLevelItemCount() > 0) to->addTopLevelItem(from->takeTopLevelItem(0));
}

// Switches between browsing and editing a group. Delete gives way to Save and Undo, Add and Edit
// are greyed so that a second edit can't start over the first, and the four move buttons appear
// just while editing. It leaves add_g and edit_g to the callers.
void frmgroup::setGroupState(bool editing) {
    buttons_["cmdAddG"]->setEnabled(!editing);
    buttons_["cmdEditG"]->setEnabled(!editing);
    buttons_["cmdDelG"]->setVisible(!editing);
    buttons_["cmdSaveG"]->setVisible(editing);
    buttons_["cmdUndoG"]->setVisible(editing);
    gName_->setVisible(editing);
    gNumber_->setVisible(editing);
    for (const char* n : {"cmdIn", "cmdOut", "cmdAllIn", "cmdAllOut"})
        buttons_[QString::fromLatin1(n)]->setVisible(editing);
}

// The counterpart for rights. It works on its own set of controls, so group and right editing can
// be open independently, and it leaves the move buttons to setGroupState().
void frmgroup::setRightState(bool editing) {
    buttons_["cmdAddA"]->setEnabled(!editing);
    buttons_["cmdEditA"]->setEnabled(!editing);
    buttons_["cmdDelA"]->setVisible(!editing);
    buttons_["cmdSaveA"]->setVisible(editing);
    buttons_["cmdUndoA"]->setVisible(editing);
    aName_->setVisible(editing);
    aNumber_->setVisible(editing);
}

}  // namespace adminui
