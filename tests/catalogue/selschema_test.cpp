#include "catalogue/selschema.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>

#include "platform/text.h"
#include "testout.h"
#include "testutil.h"

using namespace catalogue;

namespace {

const char* const kSchemas = R"(<?xml version="1.0" encoding="windows-1251"?>
<users>
  <User Id="DefaultUser">
    <CurrentSchema name="DefaultSchema"/>
    <schema name="DefaultSchema"/>
    <schema name="Коротка"/>
  </User>
  <User Id="ivan">
    <CurrentSchema name="Моя"/>
    <schema name="Моя"/>
    <schema name="Друга"/>
  </User>
</users>
)";

UsersSettings settings() {
    auto s = UsersSettings::parse(
        platform::encode(QString::fromUtf8(kSchemas), platform::CodePage::Windows1251));
    EXPECT_TRUE(s) << s.message().toStdString();
    return s ? *s : UsersSettings();
}

QStringList texts(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

void press(QWidget* w, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
}

bool choosable(const QComboBox* box, int row) {
    const auto* model = qobject_cast<const QStandardItemModel*>(box->model());
    return model->item(row)->flags().testFlag(Qt::ItemIsEnabled) &&
           model->item(row)->flags().testFlag(Qt::ItemIsSelectable);
}

TEST(SchemaPicker, ListsBothGroupsUnderHeadingsThatCannotBeChosen) {
    selschema d(settings(), "ivan");
    d.show();
    QComboBox* box = d.schemaList();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Схеми відображення"));
    EXPECT_EQ(texts(box), QStringList({"Стандартні схеми", "DefaultSchema", "Коротка", "",
                                       "Користувацькі схеми", "Моя", "Друга"}));
    EXPECT_EQ(box->itemData(3, Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("separator"));
    for (int row : {0, 3, 4}) EXPECT_FALSE(choosable(box, row)) << row;
    for (int row : {1, 2, 5, 6}) EXPECT_TRUE(choosable(box, row)) << row;
    // The first standard schema at the start.
    EXPECT_EQ(box->currentText(), QStringLiteral("DefaultSchema"));
    EXPECT_EQ(d.currentNumber(), 1);

    // Keys step over the headings and the separator, and stop at the ends.
    box->setFocus();
    press(box, Qt::Key_Up);
    EXPECT_EQ(box->currentText(), QStringLiteral("DefaultSchema"));
    press(box, Qt::Key_Down);
    press(box, Qt::Key_Down);
    EXPECT_EQ(box->currentText(), QStringLiteral("Моя"));
    press(box, Qt::Key_Home);
    EXPECT_EQ(box->currentText(), QStringLiteral("DefaultSchema"));
    // Even put on a heading from outside, the choice stays on a schema.
    box->setCurrentIndex(4);
    EXPECT_EQ(box->currentText(), QStringLiteral("DefaultSchema"));

    d.resize(d.sizeHint().expandedTo(QSize(320, 0)));
    EXPECT_TRUE(testout::save(d.grab(), QStringLiteral("selschema.png")));
    box->showPopup();
    QApplication::processEvents();
    QWidget* popup = box->view()->window();
    EXPECT_TRUE(testout::save(popup->grab(), QStringLiteral("selschema_list.png")));
    box->hidePopup();
}

TEST(SchemaPicker, OkGivesTheNumberAndCancelTheEmptyText) {
    struct Case {
        const char* label;
        QString pick;  // the text chosen; empty keeps the start
        bool ok;
        QString result;
    };
    const std::vector<Case> cases = {
        {"start, Ok", "", true, "1"},        {"second standard", "Коротка", true, "2"},
        {"first own", "Моя", true, "3"},     {"second own", "Друга", true, "4"},
        {"own, Cancel", "Друга", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        selschema d(settings(), "ivan");
        d.show();
        if (!c.pick.isEmpty()) d.schemaList()->setCurrentIndex(d.schemaList()->findText(c.pick));
        (c.ok ? d.okButton() : d.cancelButton())->click();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(d.Res(), c.result);
    }
}

TEST(SchemaPicker, RunsModallyAndAUserWithoutSchemasGetsTheStandardOnes) {
    const UsersSettings s = settings();
    auto clickLater = [](const char* button) {
        QTimer::singleShot(0, [button] {
            auto* d = qobject_cast<selschema*>(QApplication::activeModalWidget());
            if (!d) return;
            d->schemaList()->setCurrentIndex(d->schemaList()->count() - 1);
            (QString(button) == "ok" ? d->okButton() : d->cancelButton())->click();
        });
    };
    clickLater("ok");
    EXPECT_EQ(selschema::choose(s, "ivan"), QStringLiteral("4"));
    clickLater("cancel");
    EXPECT_EQ(selschema::choose(s, "ivan"), QString());
    // The window closed by its title bar answers as Cancel does.
    QTimer::singleShot(0, [] {
        if (auto* d = QApplication::activeModalWidget()) d->close();
    });
    EXPECT_EQ(selschema::choose(s, "ivan"), QString());

    // Nobody's own schemas: the last item is the second heading, which Ok cannot give.
    selschema stranger(s, "petro");
    EXPECT_EQ(texts(stranger.schemaList()).last(), QStringLiteral("Користувацькі схеми"));
    stranger.schemaList()->setCurrentIndex(stranger.schemaList()->count() - 1);
    EXPECT_EQ(stranger.currentNumber(), 1);
    stranger.okButton()->click();
    EXPECT_EQ(stranger.Res(), QStringLiteral("1"));

    // No schemas at all: nothing is selected and Ok gives nothing.
    auto empty = UsersSettings::parse("<?xml version=\"1.0\" encoding=\"windows-1251\"?><users/>");
    ASSERT_TRUE(empty);
    selschema none(*empty, "ivan");
    EXPECT_EQ(none.currentNumber(), 0);
    EXPECT_FALSE(none.okButton()->isEnabled());
    EXPECT_EQ(none.Res(), QString());
}

}  // namespace
