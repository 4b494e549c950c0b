#pragma once
// Recording stand-ins for the windows and the administration object the shell addresses.

#include <QString>
#include <QStringList>

#include "kernel/administration.h"
#include "kernel/commandwindow.h"
#include "kernel/openbase.h"
#include "platform/runcontext.h"

namespace shelltest {

// A window with a tag that records every method called on it. With a left panel it stands
// for the document browser.
class FakeWindow : public kernel::CommandWindow {
  public:
    explicit FakeWindow(QString tag = QStringLiteral("Browser"), bool leftPanel = true,
                        QString id = QStringLiteral("db1"))
        : tag_(std::move(tag)), leftPanel_(leftPanel), id_(std::move(id)) {}
    QString windowTag() const override { return tag_; }
    bool hasMethod(const QString& name) const override { return name != QLatin1String("none"); }
    platform::Status callMethod(const QString& name) override {
        calls << name;
        return platform::Status::ok();
    }
    QString iddata() const override { return id_; }
    bool hasLeftPanel() const override { return leftPanel_; }
    platform::Status showLeftPage(int page) override {
        calls << QStringLiteral("page%1").arg(page);
        return platform::Status::ok();
    }
    platform::Status pressLeftPageButton(const QString& caption) override {
        calls << QStringLiteral("button:") + caption;
        return platform::Status::ok();
    }
    QStringList calls;

  private:
    QString tag_;
    bool leftPanel_;
    QString id_;
};

// Grants the rights listed (right or right@db) and records every question.
class FakeAdministration : public kernel::Administration {
  public:
    platform::Status create() override {
        log << QStringLiteral("create");
        return platform::Status::ok();
    }
    void logon(platform::RunContext& context) override {
        log << QStringLiteral("logon");
        context.dostup = logonSucceeds ? 1 : 0;
        if (logonSucceeds) context.username = QStringLiteral("ivan");
    }
    void verify_data(int mode) override { log << QStringLiteral("verify_data %1").arg(mode); }
    void reestr_user() override { log << QStringLiteral("reestr_user"); }
    void unreestr_user() override { log << QStringLiteral("unreestr_user"); }
    void reestr_data(const QString& right, const QString& path) override {
        log << QStringLiteral("reestr_data %1|%2").arg(right, path);
    }
    bool verefy_user(const QString& right, const QString& dbId = QString()) override {
        const QString asked = dbId.isEmpty() ? right : right + u'@' + dbId;
        log << QStringLiteral("verefy ") + asked;
        return granted.contains(right) || granted.contains(asked);
    }
    QStringList granted;
    QStringList log;
    bool logonSucceeds = true;
};

// The open dialog with a scripted answer, and a browser opener that records.
class ScriptedDialog : public kernel::OpenDialog {
  public:
    std::optional<QString> answer;
    int runs = 0;
    std::optional<QString> run() override {
        ++runs;
        return answer;
    }
};

class RecordingOpener : public kernel::BrowserOpener {
  public:
    QStringList opened;
    bool open(const QString& id, const QString& table) override {
        opened << id + "/" + table;
        return true;
    }
};

}  // namespace shelltest
