#include "search/indexdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "fixture.h"
#include "platform/messages.h"
#include "xbase/database.h"
#include "testout.h"

using namespace search;

namespace {

class IndexDbWindow : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        std::vector<testsearch::Doc> docs;
        for (int i = 1; i <= 300; ++i)
            docs.push_back({double(i), QStringLiteral("ДСТУ %1 Настанови щодо якості").arg(i),
                            QStringLiteral("Анотація документа %1").arg(i), QString()});
        ASSERT_TRUE(testsearch::makeDatabase(dir.path(), docs));
        ASSERT_TRUE(testsearch::writeSchema(
            dir.path(),
            QStringLiteral("<f id=\"docs_nameua\" Caption=\"Назва\" IndexLen=\"20\"/>"
                           "<f id=\"docs_annot\" Caption=\"Анотація\" IndexLen=\"5\"/>")));
        IndexDbServices s;
        s.messages = &messages;
        s.typecrypt = &typecrypt;
        s.chooseDatabase = [this]() -> std::optional<ChosenDatabase> {
            if (cancel) return std::nullopt;
            return ChosenDatabase{QStringLiteral("Тестова база"), dir.path()};
        };
        window = std::make_unique<indexdb>(std::move(s));
        window->show();
    }
    template <class T>
    T* child(const char* name) {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    bool containerLists(const QString& name) {
        auto db = xbase::Database::open(QDir(dir.path()).filePath(QStringLiteral("edb.dbc")),
                                        xbase::OpenMode::ReadOnly);
        return db && (*db)->hasTable(name);
    }

    QTemporaryDir dir;
    platform::ScriptedMessages messages;
    bool typecrypt = true;
    bool cancel = false;
    std::unique_ptr<indexdb> window;
};

TEST_F(IndexDbWindow, BuildsTheTickedFieldsIntoTheContainer) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Індексація бази"));
    child<QPushButton>("choosebase")->click();
    EXPECT_EQ(child<QLabel>("basename")->text(), QStringLiteral("Тестова база"));
    QListWidget* list = child<QListWidget>("fieldlist");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Назва"));
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), QStringLiteral("docs_nameua"));
    EXPECT_EQ(list->item(1)->data(Qt::UserRole + 1).toString(), QStringLiteral("5#"));
    EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked);
    child<QPushButton>("markall")->click();
    EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);

    int rows = 0;
    bool sawProgress = false;
        window->setRowHook([&] {
        if (++rows == 450) {  // half-way through the second field
            sawProgress = child<QProgressBar>("progresspicture")->isVisible() &&
                          child<QLabel>("fieldline")->text() == QStringLiteral("Анотація") &&
                          child<QLabel>("percentline")->text().endsWith(QStringLiteral(" %")) &&
                          !child<QPushButton>("start")->isEnabled();
            testout::save(window->grab(), QStringLiteral("indexdb_during_build.png"));
        }
        return true;
    });
    child<QPushButton>("start")->click();
    EXPECT_TRUE(sawProgress);
    EXPECT_TRUE(messages.asked().isEmpty());
    EXPECT_FALSE(typecrypt);  // the database's TypeCrypt is 0
    EXPECT_TRUE(containerLists(QStringLiteral("cont_docs_nameua")));
    EXPECT_TRUE(containerLists(QStringLiteral("cont_docs_annot")));
    EXPECT_EQ(testsearch::contRows(QDir(dir.path()).filePath(QStringLiteral("cont_docs_annot.dbf")))
                  .size(),
              900u);
    EXPECT_EQ(child<QLabel>("percentline")->text(), QStringLiteral("Готово"));
    EXPECT_TRUE(child<QLabel>("fieldline")->text().isEmpty());
    EXPECT_FALSE(child<QProgressBar>("progresspicture")->isVisible());
    EXPECT_TRUE(child<QPushButton>("start")->isEnabled());
}

TEST_F(IndexDbWindow, MessagesBeforeABuild) {
    child<QPushButton>("start")->click();  // no database chosen yet
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Не вибрано жодного поля."));

    child<QPushButton>("choosebase")->click();
    ASSERT_EQ(window->fieldList()->count(), 2);
    cancel = true;  // a cancelled choice leaves the window as it was
    child<QPushButton>("choosebase")->click();
    EXPECT_EQ(window->fieldList()->count(), 2);

    cancel = false;
    ASSERT_TRUE(QFile::remove(
        QDir(dir.path()).filePath(QStringLiteral("UsersSettings/usersSettings.xml"))));
    child<QPushButton>("choosebase")->click();
    EXPECT_EQ(window->fieldList()->count(), 0);
    EXPECT_EQ(messages.last().text, QStringLiteral("Неможливо завантажити конфігураційний файл."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Помилка"));

    // A schema without the search list is no field list either.
    messages.clear();
    QFile schema(QDir(dir.path()).filePath(QStringLiteral("UsersSettings/usersSettings.xml")));
    ASSERT_TRUE(schema.open(QIODevice::WriteOnly));
    schema.write("<?xml version=\"1.0\" encoding=\"windows-1251\"?><users><User "
                 "Id=\"DefaultUser\"><CurrentSchema name=\"DefaultSchema\"/><schema "
                 "name=\"DefaultSchema\"><VisualSettings/></schema></User></users>");
    schema.close();
    child<QPushButton>("choosebase")->click();
    EXPECT_EQ(window->fieldList()->count(), 0);
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Неможливо завантажити конфігураційний файл."));
}

}  // namespace
