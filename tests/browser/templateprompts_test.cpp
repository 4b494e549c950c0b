// The template prompts of the field selection dialog on the dialog base: the confirm button
// gives the trimmed answer, Esc and the cancel button give "".

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "browser/dovfilt.h"
#include "search/filtertemplates.h"
#include "testout.h"

namespace {

using browsing::DeleteTemplatePrompt;
using browsing::NewTemplatePrompt;

// Runs the prompt's function while drive acts on the open prompt of type P.
template <class P>
QString answer(const std::function<QString()>& open, const std::function<void(P&)>& drive) {
    // Set inside the timer's lambda, so a prompt that was never reached fails the test instead of
    // passing on whatever open() returned.
    bool driven = false;
    // Queued before open() because that call returns only once the prompt has closed. The prompt's
    // own event loop fires the timer, so drive runs while the prompt is up.
    QTimer::singleShot(0, [&] {
        auto* p = qobject_cast<P*>(QApplication::activeModalWidget());
        if (!p) return;
        driven = true;
        drive(*p);
    });
    const QString out = open();
    // EXPECT and not ASSERT, since ASSERT can only leave a function that returns void and this one
    // returns a QString.
    EXPECT_TRUE(driven);
    return out;
}

// The key goes straight to w without needing keyboard focus. A key press that w does not accept
// travels on to its parents, which is how the Esc reaches the dialog around the field.
void esc(QWidget* w) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST(TemplatePrompts, NewTemplateGivesTheTrimmedNameOnlyWhenConfirmed) {
    auto open = [] { return browsing::newtemplate(nullptr); };
    EXPECT_EQ(answer<NewTemplatePrompt>(
                  open,
                  [](NewTemplatePrompt& p) {
                      EXPECT_EQ(p.windowTitle(), QStringLiteral("Створення нового шаблону"));
                      EXPECT_EQ(p.buttons->cmd_ok()->toolTip(), QStringLiteral("Зберегти"));
                      EXPECT_EQ(p.buttons->cmd_undo()->toolTip(), QStringLiteral("Відміна"));
                      // Two spaces on each side check the trimming, while the single space between
                      // the words has to survive it.
                      p.tname->setText(QStringLiteral("  Чинні ДСТУ  "));
                      testout::save(p.grab(), QStringLiteral("refbook-newtemplate.png"));
                      p.buttons->cmd_ok()->click();
                  }),
              QStringLiteral("Чинні ДСТУ"));
    EXPECT_EQ(answer<NewTemplatePrompt>(open,
                                        [](NewTemplatePrompt& p) {
                                            // A name is typed before Esc, so the empty answer can
                                            // only come from the cancelling and not from an empty
                                            // field.
                                            p.tname->setText(QStringLiteral("Чинні"));
                                            esc(p.tname);
                                        }),
              QString());
    EXPECT_EQ(answer<NewTemplatePrompt>(open,
                                        [](NewTemplatePrompt& p) {
                                            p.tname->setText(QStringLiteral("Чинні"));
                                            p.buttons->cmd_undo()->click();
                                        }),
              QString());
}

TEST(TemplatePrompts, DeleteTemplateListsTheTemplatesInTableOrder) {
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // No template file: an empty list.
    EXPECT_EQ(
        answer<DeleteTemplatePrompt>([&] { return browsing::deletetemplate(folder, nullptr); },
                                     [](DeleteTemplatePrompt& p) {
                                         // Confirming with nothing to choose gives the same "" as
                                         // cancelling.
                                         EXPECT_EQ(p.tname->count(), 0);
                                         p.buttons->cmd_ok()->click();
                                     }),
        QString());
    search::FilterTemplates t(folder);
    // The names are not in alphabetical order: sorted, "Другий" would come first, so finding
    // "Перший" at index 0 shows that the order of creation is kept.
    for (const char* name : {"Перший", "Другий", "Третій"})
        ASSERT_TRUE(t.create(QString::fromUtf8(name), QStringLiteral("pc"), {}));
    auto open = [&] { return browsing::deletetemplate(folder, nullptr); };
    EXPECT_EQ(answer<DeleteTemplatePrompt>(
                  open,
                  [](DeleteTemplatePrompt& p) {
                      EXPECT_EQ(p.windowTitle(), QStringLiteral("Видалення шаблону"));
                      EXPECT_EQ(p.buttons->cmd_ok()->toolTip(), QStringLiteral("Видалити"));
                      ASSERT_EQ(p.tname->count(), 3);
                      EXPECT_EQ(p.tname->itemText(0), QStringLiteral("Перший"));
                      EXPECT_EQ(p.tname->itemText(2), QStringLiteral("Третій"));
                      // Picks the middle entry, so an answer taken from either end of the list
                      // would fail the comparison.
                      p.tname->setCurrentIndex(1);
                      testout::save(p.grab(), QStringLiteral("refbook-deletetemplate.png"));
                      p.buttons->cmd_ok()->click();
                  }),
              QStringLiteral("Другий"));
    // The list holds three names here, so the "" comes from Esc and not from an empty list.
    EXPECT_EQ(answer<DeleteTemplatePrompt>(open, [](DeleteTemplatePrompt& p) { esc(p.tname); }),
              QString());
}

}  // namespace
