// The program's own record editor reached as the user reaches it: the toolbar's "new
// document" button, an amendment and a class added through the list toolbar, saved; the
// rows are read back by python3-dbfread.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include "catalogue/datetime.h"
#include "editor/browserediting.h"
#include "editor/classfld.h"
#include "editor/edithtml.h"
#include "editor/pickers.h"
#include "editorrig.h"
#include "python3.h"
#include "search/referencepicker.h"

using editdb::press;
using editor::edithtml;
using testgui::waitFor;

namespace {

void clickListButton(edithtml& w, const char* objectName) {
    // Sends a real mouse click to the widget the toolbar made for the action, so the button's own
    // wiring is tested. The list row must be current beforehand, as this toolbar belongs to the
    // list page. An unknown name marks the test as failed.
    for (QAction* a : w.ToolBar5->actions())
        if (a->objectName() == QLatin1String(objectName))
            return QTest::mouseClick(w.ToolBar5->widgetForAction(a), Qt::LeftButton);
    ADD_FAILURE() << objectName;
}

// Rows of a table of the sample whose iff is the given one, as "a|b|c" of the columns, by
// python3-dbfread.
QStringList rowsOf(const QString& table, const QString& iff, const QString& columns) {
    // Matches iff without its padding and turns None into an empty string, so each line has as
    // many parts as columns were asked for.
    return testgui::python3Lines(
        QStringLiteral("import sys\nfrom dbfread import DBF\n"
                       "for r in DBF(sys.argv[1], encoding='cp1251', lowernames=True):\n"
                       "    if (r['iff'] or '').strip() == sys.argv[2]:\n"
                       "        print('|'.join(str(r[c] if r[c] is not None else '').strip() for c "
                       "in sys.argv[3].split(',')))"),
        {table, iff, columns});
}

}  // namespace

TEST(OwnRecordEditor, NewDocumentFromTheToolbarGetsItsListRowIdAndClass) {
    samplerig::Options o;
    o.docs = 300;
    editdb::EditorRig r(o);
    browsing::browser* b = r.rig->open();
    ASSERT_TRUE(b);
    r.rig->main->resize(1200, 900);
    r.rig->main->show();
    QToolButton* recnew = r.rig->nav("cmdrecnew");
    ASSERT_NE(recnew, nullptr);
    ASSERT_NE(r.rig->nav("cmdrecedit"), nullptr);
    ASSERT_TRUE(recnew->isEnabled());
    EXPECT_TRUE(r.rig->nav("cmdrecedit")->isEnabled());

    int editors = 0;
    QString listCell, pickedClass;
    bool driven = false;
    // Called for each editor as it opens: 1 is the document, 2 its amendment, 3 its class. The
    // timer copies the number and the editor's address because the hook has returned by the time
    // it fires; the rest are locals of the test, which outlive the editors. While 2 and 3 are
    // being driven, the handler of 1 is still waiting inside clickListButton().
    r.editing->onEditor = [&](edithtml& e) {
        const int mine = ++editors;
        QTimer::singleShot(0, &e, [&, mine, w = &e] {
            // A step that fails rejects its editor, since an open modal editor would keep the
            // click that started it from returning.
            if (!waitFor([&] { return w->isReady(); }, 20000)) return w->reject();
            if (mine == 2) {  // the new amendment
                if (!press(*w, "docs_az_az")) return w->reject();
                w->Edit1->setPlainText(QStringLiteral("Зміна 1"));
                if (!press(*w, "docs_az_dv")) return w->reject();
                w->datePicker->setValue(QDate(2026, 3, 15));
                return QTest::mouseClick(w->okButton, Qt::LeftButton);
            }
            if (mine == 3) {  // the new class: picked from its book
                if (!press(*w, "docs_ca_ca")) return w->reject();
                // Set up before refButton is clicked, because that click blocks until the picker
                // closes. It types the first column of the second book row and keeps that text to
                // compare with the saved row. With fewer than two rows it cancels, and pickedClass
                // stays empty.
                QTimer::singleShot(0, [&] {
                    auto* p = qobject_cast<editor::getrefval*>(QApplication::activeModalWidget());
                    if (!p) return;
                    const auto& rows = p->picker().rows();
                    if (rows.size() < 2) return p->reject();
                    pickedClass = rows[1].shown.value(0);
                    p->Text1->setText(pickedClass);
                    QTest::mouseClick(p->Command1, Qt::LeftButton);
                });
                QTest::mouseClick(w->refButton, Qt::LeftButton);
                return QTest::mouseClick(w->okButton, Qt::LeftButton);
            }
            if (!press(*w, "docs_caption")) return w->reject();
            w->Edit1->setPlainText(QStringLiteral("ДСТУ 7777:2026"));
            if (!press(*w, "docs_az")) return w->reject();
            clickListButton(*w, "newfile");
            // The nested editor has closed by now; pressing the row again makes sure it is current
            // before its cell is read.
            if (!press(*w, "docs_az")) return w->reject();
            listCell = w->cellHtml(editdb::rowOf(*w, "docs_az"));
            if (!press(*w, "docs_ca")) return w->reject();
            clickListButton(*w, "newfile");
            w->grab().save(QStringLiteral(VESSAR_BINARY_DIR "/ownrecordeditor-new.png"));
            // Set only when the document's handler got through all its steps, so an early reject
            // shows up as a failed assertion after the click.
            driven = true;
            QTest::mouseClick(w->okButton, Qt::LeftButton);
        });
    };
    // Returns after the document editor has closed, so the results can be checked at once.
    QTest::mouseClick(recnew, Qt::LeftButton);
    ASSERT_TRUE(driven);
    EXPECT_EQ(editors, 3);
    // The amendments' list shows the year in four digits.
    EXPECT_TRUE(listCell.contains(QStringLiteral("15.03.2026"))) << listCell.toStdString();
    ASSERT_FALSE(pickedClass.isEmpty());

    const QString folder = r.rig->prog + QStringLiteral("/bases/sample/");
    // Finds the new document by its caption to learn the iff it was given. With no match the
    // string is empty and the check for a leading underscore fails.
    const QString iff =
        testgui::python3Lines(
            QStringLiteral("import sys\nfrom dbfread import DBF\n"
                           "print(' '.join(r['iff'].strip() for r in DBF(sys.argv[1], "
                           "encoding='cp1251', lowernames=True) "
                           "if (r['caption'] or '').strip() == 'ДСТУ 7777:2026'))"),
            {folder + QStringLiteral("docs.dbf")})
            .value(0)
            .trimmed();
    ASSERT_TRUE(iff.startsWith(u'_')) << iff.toStdString();
    const QStringList az =
        rowsOf(folder + QStringLiteral("docs_az.dbf"), iff, QStringLiteral("id,az,dv"));
    // Exactly one amendment must carry the new document's iff, which shows that the child row was
    // saved with its parent's key and was not written twice.
    ASSERT_EQ(az.size(), 1) << az.join(u';').toStdString();
    const QStringList fields = az.front().split(u'|');
    EXPECT_TRUE(fields[0].startsWith(u'_')) << az.front().toStdString();  // an id of its own
    EXPECT_NE(fields[0], iff);
    EXPECT_EQ(fields[1], QStringLiteral("Зміна 1"));
    EXPECT_EQ(fields[2], QStringLiteral("2026-03-15"));
    // The class row holds the text picked from the book, and there is just one.
    EXPECT_EQ(rowsOf(folder + QStringLiteral("docs_ca.dbf"), iff, QStringLiteral("ca")),
              QStringList({pickedClass}));
}
