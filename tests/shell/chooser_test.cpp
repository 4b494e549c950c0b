#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "shell/guimessages.h"

using shell::ProgramChooserDialog;

TEST(ProgramChooser, OffersTheApplicationsAndABrowsedProgram) {
    platform::DesktopEntry a, b;
    a.name = "Переглядач";
    b.name = "Редактор";
    {
        ProgramChooserDialog d("/tmp/звіт.xyz", {a, b});
        ASSERT_EQ(d.list()->count(), 2);
        EXPECT_EQ(d.list()->item(1)->text(), "Редактор");
        d.list()->setCurrentRow(1);
        d.okButton()->click();
        ASSERT_TRUE(d.choice());
        EXPECT_EQ(d.choice()->app, 1);
    }
    {
        ProgramChooserDialog d("/tmp/звіт.xyz", {});
        EXPECT_FALSE(d.okButton()->isEnabled());
        d.setBrowser([] { return QStringLiteral("/usr/bin/true"); });
        d.findChild<QPushButton*>("browse")->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        ASSERT_TRUE(d.choice());
        EXPECT_EQ(d.choice()->app, -1);
        EXPECT_EQ(d.choice()->program, "/usr/bin/true");
    }
    {
        ProgramChooserDialog d("/tmp/x", {a});
        d.setBrowser([] { return QString(); });  // browsing cancelled
        d.findChild<QPushButton*>("browse")->click();
        EXPECT_FALSE(d.choice());
        d.reject();
        EXPECT_FALSE(d.choice());
    }
}
