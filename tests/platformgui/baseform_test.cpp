#include "platform/gui/baseform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A prompt whose result is stored by queryUnload, as the derived dialogs do.
class Prompt : public platform::baseform {
  public:
    Prompt() : baseform(nullptr, QStringLiteral("/nonexistent")) {
        auto* layout = new QVBoxLayout(this);
        box = new QLineEdit(this);
        layout->addWidget(box);
        buttons = new platform::ok_undo(this);
        layout->addWidget(buttons);
    }
    void queryUnload() override {
        ++unloads;
        result = box->text();
    }
    QLineEdit* box;
    platform::ok_undo* buttons;
    int unloads = 0;
    QString result;
};

TEST(BaseForm, EscAndConfirmRunQueryUnloadCancelDoesNot) {
    enum class How { Esc, Ok, Undo };
    for (How how : {How::Esc, How::Ok, How::Undo}) {
        Prompt p;
        EXPECT_EQ(p.windowTitle(), "Form");
        p.show();
        p.box->setFocus();
        p.box->setText("typed");
        bool stored = false;
        p.buttons->setOnConfirm([&] { stored = true; });
        if (how == How::Esc) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(p.box, &esc);
        }
        if (how == How::Ok) p.buttons->cmd_ok()->click();
        if (how == How::Undo) p.buttons->cmd_undo()->click();
        EXPECT_FALSE(p.isVisible());
        EXPECT_EQ(p.unloads, how == How::Undo ? 0 : 1);
        EXPECT_EQ(p.result, how == How::Undo ? "" : "typed");
        EXPECT_EQ(stored, how == How::Ok);
        EXPECT_EQ(p.buttons->cmd_ok()->toolTip(), "Зберегти");
        EXPECT_EQ(p.buttons->cmd_undo()->toolTip(), "Відміна");
    }
}

}  // namespace
