#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace platform;

namespace {
void writeEntry(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}
}  // namespace

TEST(DesktopEntries, ExecLineToArguments) {
    struct Case {
        const char* name;
        QString exec;
        QStringList expected;
    };
    const QString f = "/home/u/Мої документи/a b.pdf";
    const Case cases[] = {
        {"single file code", "viewer %f", {"viewer", f}},
        {"url list code", "viewer --new %U", {"viewer", "--new", f}},
        {"no code: file appended", "viewer -x", {"viewer", "-x", f}},
        {"quoted program", "\"/opt/My App/run\" %F", {"/opt/My App/run", f}},
        {"escapes in quotes", R"(sh -c "echo \"\$1\"" %f)", {"sh", "-c", "echo \"$1\"", f}},
        {"name, entry and icon",
         "app --title=%c %k %i %f",
         {"app", "--title=Переглядач", "/usr/share/applications/v.desktop", "--icon", "v-icon", f}},
        {"percent and deprecated codes", "app 100%% %d %m %f", {"app", "100%", f}},
        {"code inside an argument", "app --file=%f", {"app", "--file=" + f}},
        {"open quote", "app \"unterminated %f", {}},
        {"empty", "", {}},
    };
    DesktopEntry e;
    e.name = "Переглядач";
    e.path = "/usr/share/applications/v.desktop";
    e.icon = "v-icon";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.exec = c.exec;
        EXPECT_EQ(desktopExecArguments(e, f), c.expected);
    }
}

TEST(DesktopEntries, ApplicationsForATypeFromTheFolders) {
    QTemporaryDir tmp;
    const QString user = tmp.path() + "/user", sys = tmp.path() + "/sys";
    QDir().mkpath(user);
    QDir().mkpath(sys + "/kde");
    writeEntry(sys + "/zviewer.desktop",
               "[Desktop Entry]\nType=Application\nName=Zeta\nName[uk]=Переглядач\n"
               "Exec=zview %f\nMimeType=application/pdf;image/png;\n");
    writeEntry(sys + "/editor.desktop",
               "[Desktop Entry]\nType=Application\nName=Alpha\nExec=edit\\sor %F\n"
               "MimeType=text/plain;\n");
    // The user's copy of an entry hides the system's.
    writeEntry(
        sys + "/dup.desktop",
        "[Desktop Entry]\nType=Application\nName=System\nExec=sys\nMimeType=application/pdf\n");
    writeEntry(
        user + "/dup.desktop",
        "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\nMimeType=application/pdf\n");
    writeEntry(sys + "/gone.desktop",
               "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=g\n"
               "MimeType=application/pdf\n");
    writeEntry(sys + "/link.desktop",
               "[Desktop Entry]\nType=Link\nName=Link\nURL=x\nMimeType=application/pdf\n");
    writeEntry(sys + "/missing.desktop",
               "[Desktop Entry]\nType=Application\nName=Missing\nTryExec=/no/such/program\n"
               "Exec=m\nMimeType=application/pdf\n");
    writeEntry(sys + "/kde/okular.desktop",
               "[Other Group]\nName=Wrong\n[Desktop Entry]\nType=Application\nName=Docs\n"
               "Exec=docs %u\nMimeType=application/pdf\n");

    QStringList ids;
    for (const auto& e : applicationsForMimeTypes({"application/pdf"}, {user, sys}))
        ids << e.id + "=" + e.name;
    EXPECT_EQ(ids, QStringList({"kde-okular.desktop=Docs", "dup.desktop=Mine",
                                "zviewer.desktop=Переглядач"}));

    // Entries of the type itself come before those of its ancestors.
    ids.clear();
    for (const auto& e :
         applicationsForMimeTypes({"image/png", "application/octet-stream", "text/plain"}, {sys}))
        ids << e.id;
    EXPECT_EQ(ids, QStringList({"zviewer.desktop", "editor.desktop"}));

    const auto ed = readDesktopEntry(sys + "/editor.desktop");
    ASSERT_TRUE(ed);
    EXPECT_EQ(ed->exec, "edit or %F");
    EXPECT_FALSE(readDesktopEntry(sys + "/none.desktop"));
}
