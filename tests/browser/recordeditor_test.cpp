// The browser's record editor program commands over the generated sample database: the
// argument vectors a stub vessarv in Project gets on each page, the gates of the database
// code, the lock test, the missing program and the activity log's rows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QTreeWidget>

#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/searchpanel.h"
#include "samplerig.h"
#include "shell/mavazeru.h"
#include "stubprogram.h"
#include "xbase/cursor.h"
#include "xbase/table.h"

using namespace browsing;
using samplerig::SampleRig;
using stubprogram::argumentsOf;
using stubprogram::installStub;

namespace {

const QString kMissing = QStringLiteral("Відсутній модуль KORA!");
const QString kLocked =
    QStringLiteral("Запис використовується іншим користувачем. Спробуйте пізніше.");

samplerig::Options small() {
    samplerig::Options o;
    o.docs = 40;
    return o;
}

// A rig whose database carries the code, with the stub editor installed.
struct EditorRig {
    explicit EditorRig(const QString& code = QStringLiteral("XXXX4417")) : rig(small()) {
        auto t = xbase::Table::open(rig.prog + QStringLiteral("/bases/sample/info.dbf"));
        EXPECT_TRUE(t);
        if (t) {
            EXPECT_TRUE((*t)->replace(1, QStringLiteral("id"), xbase::Value::text(code)));
        }
        installStub(rig.prog, QStringLiteral("vessarv"));
        b = rig.open();
        if (!b) return;
        b->show();
        b->tree->setCurrentItem(b->tree->topLevelItem(0));
        b->showAllLevels();
        container = b->session().fdatapath + QStringLiteral("edb.dbc");
    }
    std::optional<QStringList> run(const char* command) {
        rig.messages.clear();
        EXPECT_TRUE(b->callMethod(QString::fromLatin1(command)));
        return argumentsOf(rig.prog, QStringLiteral("vessarv"));
    }
    QStringList args(const QString& id, const QString& mode, const QString& condition) const {
        return {container, id, mode, condition, layout};
    }
    // Another handle's lock on the documents table's row of the id.
    std::unique_ptr<xbase::Table> lockRow(const QString& id) {
        auto t = xbase::Table::open(rig.prog + QStringLiteral("/bases/sample/docs.dbf"),
                                    xbase::OpenMode::Shared);
        EXPECT_TRUE(t);
        if (!t) return nullptr;
        for (uint32_t r = 1; r <= (*t)->recordCount(); ++r)
            if ((*t)->value(r, QStringLiteral("id"))->asText().trimmed() == id) {
                EXPECT_TRUE((*t)->lockRecord(r));
                return std::move(*t);
            }
        ADD_FAILURE() << id.toStdString();
        return nullptr;
    }
    SampleRig rig;
    browser* b = nullptr;
    QString container;
    const QString layout = shell::mavazeru::getkeyboardln();
};

}  // namespace

TEST(RecordEditorProgram, ArgumentsOnTheListPages) {
    EditorRig r;
    ASSERT_NE(r.b, nullptr);
    browser* b = r.b;
    b->groupGrid->setCurrentRow(2);
    const QString id = b->groupGrid->currentrecid().trimmed();
    ASSERT_FALSE(id.isEmpty());

    EXPECT_EQ(r.run("bottom_edit"), r.args(id, "edit", "*"));
    EXPECT_EQ(b->key_id, id);
    EXPECT_EQ(r.run("bottom_add"), QStringList({r.container, "*", "add", "*", r.layout}));
    EXPECT_EQ(r.run("bottom_editf"), r.args("*", "edit", ".not.DELETED()"));
    EXPECT_EQ(b->key_id, id);
    EXPECT_TRUE(r.rig.messages.asked().isEmpty()) << r.rig.lastMessage();

    // The index and favourites pages hand over their own current document.
    ASSERT_TRUE(b->showLeftPage(2));
    const QString indexed =
        b->currentIndexList()->idAt(b->indexList->currentIndex().row()).trimmed();
    ASSERT_FALSE(indexed.isEmpty());
    EXPECT_EQ(r.run("bottom_edit"), r.args(indexed, "edit", "*"));
    EXPECT_EQ(b->key_id, indexed);
    ASSERT_TRUE(b->showLeftPage(1));

    // Blanks and a shell's characters in the id: still one argument, the blanks as ™.
    xbase::Cursor* group = b->cursorOf(QStringLiteral("GroupCursor"));
    const uint32_t row = uint32_t(b->groupGrid->currentRow() + 1);
    ASSERT_TRUE(group->setValueAt(row, group->fieldIndex(QStringLiteral("id")),
                                  xbase::Value::text(QStringLiteral(" a b'\"$(x)"))));
    EXPECT_EQ(r.run("bottom_edit"), r.args(QStringLiteral("a™b'\"$(x)"), "edit", "*"));
    EXPECT_EQ(b->key_id, QStringLiteral("a b'\"$(x)"));

    // No current document: the editor adds one.
    ASSERT_TRUE(group->setValueAt(row, group->fieldIndex(QStringLiteral("id")),
                                  xbase::Value::text(QString())));
    EXPECT_EQ(r.run("bottom_edit"), r.args("*", "add", "*"));
    EXPECT_TRUE(b->key_id.isEmpty());
}

TEST(RecordEditorProgram, SearchPageHandsOverTheConditionAndTakesNoLock) {
    EditorRig r;
    ASSERT_NE(r.b, nullptr);
    browser* b = r.b;
    ASSERT_TRUE(b->showLeftPage(3));
    SearchPanel* panel = b->searchPanel;
    ASSERT_NE(panel, nullptr);
    // Before any search: no document, an empty condition.
    EXPECT_EQ(r.run("bottom_edit"), r.args("*", "add", ""));

    // A search in all fields finds documents; its condition is "*".
    panel->globalText->setText(QStringLiteral("ДСТУ"));
    ASSERT_TRUE(panel->globalSearch());
    panel->waitForGlobalSearch();
    const QString found = b->searchGrid->currentrecid().trimmed();
    ASSERT_FALSE(found.isEmpty());
    EXPECT_EQ(r.run("bottom_edit"), r.args(found, "edit", "*"));

    // The condition text stays one argument, whatever it holds; the additional condition
    // joins by the choice, the child tables follow.
    panel->sqlumowa = QStringLiteral("'ДСТУ \"1\"' $ caption .AND. kst <> '$(x)'");
    panel->sqlumowad = QStringLiteral("dv > {^2020-01-01}");
    panel->xxxtable = QStringLiteral("*docs_az*docs_kg");
    panel->optAnd->setChecked(true);
    EXPECT_EQ(
        r.run("bottom_edit"),
        r.args(
            found, "edit",
            "'ДСТУ \"1\"' $ caption .AND. kst <> '$(x)'.AND.dv > {^2020-01-01}*docs_az*docs_kg"));
    panel->optOr->setEnabled(true);
    panel->optOr->setChecked(true);
    panel->xxxtable.clear();
    EXPECT_EQ(
        r.run("bottom_edit"),
        r.args(found, "edit", "'ДСТУ \"1\"' $ caption .AND. kst <> '$(x)'.OR.dv > {^2020-01-01}"));
    panel->sqlumowad.clear();
    EXPECT_EQ(r.run("bottom_edit"),
              r.args(found, "edit", "'ДСТУ \"1\"' $ caption .AND. kst <> '$(x)'"));
    EXPECT_EQ(r.run("bottom_add"), r.args("*", "add", "*"));

    // Another workstation's lock holds the editor back on the list pages only.
    auto other = r.lockRow(found);
    ASSERT_TRUE(other);
    EXPECT_EQ(r.run("bottom_edit").value_or(QStringList()).value(1), found);
    EXPECT_TRUE(r.rig.messages.asked().isEmpty()) << r.rig.lastMessage();
    other.reset();
    ASSERT_TRUE(b->showLeftPage(1));
    const auto locked = r.lockRow(b->groupGrid->currentrecid().trimmed());
    ASSERT_TRUE(locked);
    EXPECT_FALSE(r.run("bottom_edit"));
    ASSERT_EQ(r.rig.messages.asked().size(), 1);
    EXPECT_EQ(r.rig.messages.last().text, kLocked);
    EXPECT_EQ(r.rig.messages.last().title, QStringLiteral("Повідомлення"));
    EXPECT_EQ(r.rig.messages.last().timeoutMs, 15000);
    // The whole table and a new record take no lock test.
    EXPECT_TRUE(r.run("bottom_editf"));
    EXPECT_TRUE(r.run("bottom_add"));
}

TEST(RecordEditorProgram, GatesOfTheDatabaseCode) {
    // Edit needs a leading X, add the four; the code is compared in upper case.
    struct Case {
        const char* code;
        bool edit, add;
    };
    for (const Case& c : {Case{"x4417", true, false}, Case{"A4417XXXX", false, true}}) {
        EditorRig r(QString::fromLatin1(c.code));
        ASSERT_NE(r.b, nullptr) << c.code;
        for (const auto& [command, allowed] :
             {std::pair{"bottom_edit", c.edit}, std::pair{"bottom_editf", c.edit},
              std::pair{"bottom_add", c.add}}) {
            r.b->key_id.clear();
            EXPECT_EQ(r.run(command).has_value(), allowed) << c.code << " " << command;
            EXPECT_EQ(r.b->key_id.isEmpty(), !allowed) << c.code << " " << command;
            if (allowed) {
                EXPECT_TRUE(r.rig.messages.asked().isEmpty()) << c.code << " " << command;
            } else {
                ASSERT_EQ(r.rig.messages.asked().size(), 1) << c.code << " " << command;
                EXPECT_EQ(r.rig.messages.last().text,
                          QStringLiteral("Ви не можете вносити зміни в цю Базу Данних"));
                EXPECT_EQ(r.rig.messages.last().timeoutMs, 10000);
            }
        }
    }
}

TEST(RecordEditorProgram, MissingProgramAndTheActivityLog) {
    EditorRig r;
    ASSERT_NE(r.b, nullptr);
    r.rig.context.gmultiuser = true;
    r.rig.admin.logged.clear();
    EXPECT_TRUE(r.run("bottom_edit"));
    EXPECT_TRUE(r.run("bottom_add"));
    EXPECT_TRUE(r.run("bottom_editf"));
    EXPECT_EQ(r.rig.admin.logged, QStringList({"5|002|", "6||", "5|002|", "6||", "5|002|", "6||"}));

    // A refused start still ends the module's row (edit only); the others write none.
    r.rig.admin.logged.clear();
    {
        const auto locked = r.lockRow(r.b->groupGrid->currentrecid().trimmed());
        EXPECT_FALSE(r.run("bottom_edit"));
        EXPECT_EQ(r.rig.messages.last().text, kLocked);
    }
    QFile::remove(r.rig.prog + QStringLiteral("/Project/vessarv"));
    for (const char* command : {"bottom_edit", "bottom_add", "bottom_editf"}) {
        EXPECT_FALSE(r.run(command)) << command;
        ASSERT_EQ(r.rig.messages.asked().size(), 1) << command;
        EXPECT_EQ(r.rig.messages.last().text, kMissing);
        EXPECT_EQ(r.rig.messages.last().title, QStringLiteral("Повідомлення"));
    }
    ASSERT_TRUE(r.b->showLeftPage(3));
    EXPECT_FALSE(r.run("bottom_edit"));
    EXPECT_EQ(r.rig.messages.last().text, kMissing);
    r.rig.context.gmultiuser = false;
    EXPECT_EQ(r.rig.admin.logged, QStringList({"5|002|", "6||", "5|002|", "6||", "5|002|", "6||"}));
    // Single-user mode writes no rows.
    r.rig.admin.logged.clear();
    EXPECT_FALSE(r.run("bottom_edit"));
    EXPECT_TRUE(r.rig.admin.logged.isEmpty());
}
