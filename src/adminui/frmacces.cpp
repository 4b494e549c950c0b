/*
 * Shows the rights as numbered tick boxes and carries the ticks back into the shared PermissData
 * when the user saves. The constructor settles the mode from nameobl, reads the marks for the user
 * and database or for the group, and builds the rows. Save runs save() and then accept(), while
 * the exit button rejects and leaves the marks alone. Row r of the boxes stands for right r of the
 * data throughout, so the order of rights must not change while the dialog is open.
 */
#include "adminui/frmacces.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "adminui/permissdata.h"
#include "platform/gui/controls.h"
#include "platform/messages.h"

namespace adminui {

namespace {

// "Робота з примітками (COMM)" shows as "Робота з примітками (comm)".
QString sentenceCase(const QString& name) {
    // Trimming comes first so that left(1) is a visible character; with a leading blank the
    // capital would be lost.
    const QString t = name.trimmed();
    if (t.isEmpty()) return t;
    return t.left(1).toUpper() + t.mid(1).toLower();
}

}  // namespace

frmacces::frmacces(PermissData& data, const QString& nameobl, const QString& cUser, int u, int g,
                   int d, const QString& cLabel2, const QString& cLabel4, const QString& flag,
                   int npage, platform::Messages* messages, QWidget* parent,
                   const QString& programFolder)
    : baseform(parent, programFolder),
      data_(data),
      nameobl_(nameobl),
      u_(u),
      g_(g),
      d_(d),
      npage_(npage),
      flag_(flag),
      messages_(messages) {
    setObjectName(QStringLiteral("frmacces"));
    setWindowTitle(npage == 2 ? QStringLiteral("Права - ") + cUser
                              : QStringLiteral("Права користувачa - ") + cUser);
    auto* v = new QVBoxLayout(this);
    auto* baseRow = new QHBoxLayout;
    base_ = new QLabel(this);
    base_->setObjectName(QStringLiteral("lblBase"));
    if (npage != 2) base_->setText(QStringLiteral("База даних: ") + cLabel2.left(37));
    baseRow->addWidget(base_);
    v->addLayout(baseRow);
    groupLine_ = new QLabel(this);
    groupLine_->setObjectName(QStringLiteral("lblGroup"));
    groupLine_->setWordWrap(true);
    v->addWidget(groupLine_);

    auto* grid = new QGridLayout;
    v->addLayout(grid);
    const bool own = ownMode();
    // Own rights: what the user's groups on that database grant stands beside each box.
    std::vector<int> memberOf;
    // Without a user or database memberOf stays empty, no group mark can be set, and the line
    // falls back to cLabel4.
    if (own && u >= 0 && d >= 0) {
        for (int gi = 0; gi < data.groupCount(); ++gi)
            if (data.groupMark(u, d, gi)) memberOf.push_back(gi);
        QStringList names;
        for (int gi : memberOf) names << data.group(gi).name;
        groupLine_->setText(QStringLiteral("Група користувачів: ") +
                            names.join(QStringLiteral(", ")));
    } else {
        groupLine_->setText(QStringLiteral("Група користувачів: ") + cLabel4);
    }
    // Outside own mode a blank flag makes the list view-only: the boxes are read-only and the save
    // button is hidden.
    const bool standard = !own && flag.trimmed().isEmpty();
    for (int r = 0; r < data.rightCount(); ++r) {
        const int i = r + 1;
        bool groupMark = false;
        // One granting group is enough: if the user is in groups 0 and 2 and just group 2 has the
        // right, the mark is true.
        for (int gi : memberOf) groupMark = groupMark || data.accMark(gi, r, 1);
        // The index tests stand before the lookups so that a negative index gives an unticked box
        // instead of reaching the data.
        const bool held = own ? (u >= 0 && d >= 0 && data.ownMark(u, d, r))
                              : (g >= 0 && data.accMark(g, r, npage));
        if (own) {
            auto* gb = new platform::mycheckbox(QString(), this);
            gb->setObjectName(QStringLiteral("grp%1").arg(i));
            gb->setChecked(groupMark);
            gb->setReadOnly(true);
            gb->setEnabled(false);
            gb->setBlue(false);  // drawn black although disabled
            grid->addWidget(gb, r, 0);
            group_.push_back(gb);
        }
        // The number is padded to two places, so right 3 starts with a blank and lines up with
        // right 12.
        auto* box = new platform::mycheckbox(
            QStringLiteral("%1. ").arg(i, 2) + sentenceCase(data.right(r).name), this);
        box->setObjectName(QStringLiteral("chk%1").arg(i));
        box->setChecked(held);
        // A right that already comes from a group is locked here, yet the box still shows the
        // user's own mark, so saving writes that mark back as it was.
        box->setReadOnly(standard || (own && groupMark));
        box->setBlue(held || groupMark);
        grid->addWidget(box, r, 1);
        main_.push_back(box);
    }
    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton(QStringLiteral("Зберегти"), this);
    save_->setObjectName(QStringLiteral("cmdsave"));
    auto* out = new QPushButton(QStringLiteral("Вихід"), this);
    out->setObjectName(QStringLiteral("cmdexit"));
    buttons->addStretch();
    buttons->addWidget(save_);
    buttons->addWidget(out);
    v->addLayout(buttons);
    if (standard) save_->hide();
    // The marks are stored before accept() ends the dialog, so a caller that sees Accepted reads
    // the new state.
    connect(save_, &QPushButton::clicked, this, [this] {
        save();
        accept();
    });
    connect(out, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
}

void frmacces::save() {
    std::vector<int> ticked;
    // The list is made of the rights' own numbers, not of row indexes.
    for (int r = 0; r < data_.rightCount() && r < boxCount(); ++r)
        if (main_[size_t(r)]->isChecked()) ticked.push_back(data_.right(r).number);
    const QString list = PermissData::listOf(ticked);
    // Own rights go into the marks alone; the number list serves the group branch below.
    if (ownMode()) {
        if (u_ < 0 || d_ < 0) return;
        for (int r = 0; r < data_.rightCount(); ++r)
            data_.setOwnMark(u_, d_, r, main_[size_t(r)]->isChecked());
        return;
    }
    if (g_ < 0) return;
    for (int r = 0; r < data_.rightCount(); ++r) {
        // Pages 1 and 2 get the same mark, because the constructor reads a group's rights by npage
        // and both pages must agree.
        data_.setAccMark(g_, r, 1, main_[size_t(r)]->isChecked());
        data_.setAccMark(g_, r, 2, main_[size_t(r)]->isChecked());
    }
    if (platform::Status s = data_.writeGroupRight(g_, list); !s && messages_)
        messages_->ask(s.message(), platform::mb::Ok + platform::mb::IconError,
                       QStringLiteral("Помилка"));
}

}  // namespace adminui
