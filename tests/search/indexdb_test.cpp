#include "search/indexdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <semaphore>

#include "fixture.h"
#include "peers.h"
#include "platform/messages.h"
#include "python3.h"
#include "testout.h"
#include "waitfor.h"
#include "xbase/database.h"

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
    // Holds the build in the worker after source row `row` (counted over all fields) until
    // release() is called; reached() says it is there.
    void holdAt(int row) {
        window->setRowHook([this, row] {
            if (++rows_ == row) {
                reached_ = true;
                gate_.acquire();
            }
        });
    }
    bool reached() const { return reached_; }
    void release() { gate_.release(); }
    // Every file of the database folder with its bytes.
    std::map<QString, QByteArray> files() {
        std::map<QString, QByteArray> out;
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            out[QDir(dir.path()).relativeFilePath(f.fileName())] = f.readAll();
        }
        return out;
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
    std::atomic<int> rows_{0};
    std::atomic<bool> reached_{false};
    std::binary_semaphore gate_{0};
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

    holdAt(450);  // half-way through the second field
    child<QPushButton>("start")->click();
    ASSERT_TRUE(testgui::waitFor([&] { return reached(); }));
    // The window is the window thread's while the build runs: its progress arrives and it
    // takes clicks (Cancel is pressable, the commands that would conflict are not).
    EXPECT_TRUE(testgui::waitFor([&] {
        return child<QLabel>("fieldline")->text() == QStringLiteral("Анотація") &&
               child<QLabel>("percentline")->text().endsWith(QStringLiteral(" %"));
    })) << child<QLabel>("percentline")->text().toStdString();
    EXPECT_TRUE(child<QProgressBar>("progresspicture")->isVisible());
    EXPECT_TRUE(child<QPushButton>("cancel")->isEnabled());
    for (const char* name : {"start", "choosebase", "markall"})
        EXPECT_FALSE(child<QPushButton>(name)->isEnabled()) << name;
    EXPECT_TRUE(window->building());
    testout::save(window->grab(), QStringLiteral("indexdb_during_build.png"));
    release();
    window->waitForBuild();
    EXPECT_EQ(window->lastOutcome(), WordIndexBuilder::Outcome::Done);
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
    EXPECT_FALSE(child<QPushButton>("cancel")->isEnabled());
}

// "Скасувати" pressed at once, half-way and on the last row: every file of the database is
// as it was (the index of an earlier build included), the window says the build was
// cancelled, and the earlier index still reads with an independent reader.
TEST_F(IndexDbWindow, CancelLeavesEveryFileAsItWas) {
    child<QPushButton>("choosebase")->click();
    window->fieldList()->item(0)->setCheckState(Qt::Checked);
    child<QPushButton>("start")->click();  // an index that is there before
    window->waitForBuild();
    ASSERT_EQ(window->lastOutcome(), WordIndexBuilder::Outcome::Done);
    window->markAll();
    const std::map<QString, QByteArray> before = files();
    ASSERT_TRUE(before.count(QStringLiteral("cont_docs_nameua.dbf")));

    const struct {
        const char* moment;
        int row;  // 0: pressed right after the start, before any row
    } cases[] = {{"at once", 0}, {"half-way", 300}, {"on the last row", 600}};
    for (const auto& c : cases) {
        rows_ = 0;
        reached_ = false;
        if (c.row > 0) {
            holdAt(c.row);
        } else {
            window->setRowHook({});
        }
        child<QPushButton>("start")->click();
        ASSERT_TRUE(window->building()) << c.moment;
        if (c.row > 0) {
            ASSERT_TRUE(testgui::waitFor([&] { return reached(); })) << c.moment;
        }
        child<QPushButton>("cancel")->click();
        if (c.row > 0) release();
        window->waitForBuild();
        EXPECT_EQ(window->lastOutcome(), WordIndexBuilder::Outcome::Cancelled) << c.moment;
        EXPECT_EQ(child<QLabel>("percentline")->text(),
                  QStringLiteral("Індексацію скасовано. Індекс бази не змінено."))
            << c.moment;
        EXPECT_TRUE(files() == before) << c.moment;
        EXPECT_TRUE(messages.asked().isEmpty()) << c.moment;
    }
    EXPECT_FALSE(containerLists(QStringLiteral("cont_docs_annot")));

    const bool peer = QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbfread"));
    VESSAR_NEED_PEER(peer, "python3-dbfread");
    const QStringList lines =
        testgui::python3Lines(QStringLiteral("import sys, dbfread\n"
                                             "t = dbfread.DBF(sys.argv[1], encoding='cp1251')\n"
                                             "print(len(list(t)))\n"),
                              {QDir(dir.path()).filePath(QStringLiteral("cont_docs_nameua.dbf"))});
    EXPECT_EQ(lines, QStringList{QStringLiteral("1500")});  // 300 names of five words
}

// Closing the window during a build cancels it; the window goes once the build stopped.
TEST_F(IndexDbWindow, ClosingDuringABuildCancelsIt) {
    child<QPushButton>("choosebase")->click();
    window->markAll();
    const std::map<QString, QByteArray> before = files();
    holdAt(10);
    child<QPushButton>("start")->click();
    ASSERT_TRUE(testgui::waitFor([&] { return reached(); }));
    EXPECT_FALSE(window->close());  // not yet: the build stops first
    release();
    QPointer<indexdb> alive(window.get());
    window->waitForBuild();
    EXPECT_EQ(window->lastOutcome(), WordIndexBuilder::Outcome::Cancelled);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(files() == before);
    testgui::settle();  // the closed window deletes itself
    if (!alive) (void)window.release();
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
    schema.write(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><users><User "
        "Id=\"DefaultUser\"><CurrentSchema name=\"DefaultSchema\"/><schema "
        "name=\"DefaultSchema\"><VisualSettings/></schema></User></users>");
    schema.close();
    child<QPushButton>("choosebase")->click();
    EXPECT_EQ(window->fieldList()->count(), 0);
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Неможливо завантажити конфігураційний файл."));
}

}  // namespace
