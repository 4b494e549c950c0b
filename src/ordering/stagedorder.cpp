#include "ordering/stagedorder.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <algorithm>

#include "platform/messages.h"
#include "platform/paths.h"

namespace ordering {

namespace mb = platform::mb;

QString supplierName() { return QStringLiteral("DUZ \"Тарвеск\""); }

QString customerName(const QString& programFolder) {
    QFile f(platform::resolvePath(QStringLiteral("htm\\UserData.xml"), programFolder));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QXmlStreamReader x(&f);
    int depth = 0, group = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            ++depth;
            if (depth == 2) ++group;
            if (depth == 3 && group == 1 &&
                x.name().compare(QLatin1String("name"), Qt::CaseInsensitive) == 0)
                return x.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (x.isEndElement()) {
            --depth;
            if (depth == 1 && group == 1) return QString();
        }
    }
    return QString();
}

StagedOrder::StagedOrder(OrderBook& book, platform::Messages* messages, OrderRequisites* requisites,
                         QList<MarkedDocument> marked, Setup setup)
    : book_(book),
      messages_(messages),
      requisites_(requisites),
      marked_(std::move(marked)),
      setup_(std::move(setup)) {
    if (auto p = book_.processes()) processes_ = *p;
    if (auto s = book_.statuses()) statuses_ = *s;
    if (auto t = book_.changeTypes()) types_ = *t;
    date = QDate::currentDate();
    declarant = setup_.customer;
    provider = supplierName();
    status_ = QStringLiteral("1");
    if (!processes_.isEmpty()) chooseProcess(0);
}

QString StagedOrder::statusName(const QString& id) const {
    for (const OrderStatus& s : statuses_)
        if (s.id == id.trimmed()) return s.name;
    return QString();
}

int StagedOrder::lastStage() const {
    int last = 0;
    for (const Stage& s : stages_) last = std::max(last, s.number);
    return last;
}

void StagedOrder::chooseProcess(int index) {
    if (index < 0 || index >= processes_.size()) return;
    process_ = processes_[index].code;
    fieldsEnabled_ = statusEnabled_ = false;
    auto st = book_.stages(process_);
    stages_ = st ? *st : QList<Stage>();
    stage_ = 0;
    stageChoosable_ = true;
    canExecute_ = canPick_ = false;
    wide_ = false;
    rows_.clear();
    amendments_.clear();
    current_ = -1;
}

void StagedOrder::chooseStage(int index) {
    if (index < 0 || index >= stages_.size()) return;
    stage_ = stages_[index].number;
    fieldsEnabled_ = true;
    number_.clear();
    rows_.clear();
    amendments_.clear();
    current_ = -1;
    if (stage_ == 1) {
        canExecute_ = true;
        statusEnabled_ = canPick_ = false;
        status_ = QStringLiteral("1");
        wide_ = false;
        return;
    }
    canExecute_ = false;
    statusEnabled_ = canPick_ = true;
    if (stage_ == 2) fillMarked();
    wide_ = true;
    setCurrentRow(rows_.isEmpty() ? -1 : 0);
}

void StagedOrder::fillMarked() {
    QList<MarkedDocument> take;
    for (const MarkedDocument& d : marked_) {
        if (!d.checked) continue;
        if (d.kst) {
            const QString k = d.kst->trimmed().toLower();
            if (k != QStringLiteral("чинний") && k != QStringLiteral("ще не введений в дію"))
                continue;
        }
        take << d;
    }
    if (take.size() > kOrderDocumentLimit && messages_)
        messages_->tell(QStringLiteral("Кількість документів в замовленні обмежено до 1000!"),
                        mb::Ok + mb::IconExclamation, QStringLiteral("Повідомлення"));
    std::stable_sort(take.begin(), take.end(),
                     [](const MarkedDocument& a, const MarkedDocument& b) {
                         return a.id.trimmed() < b.id.trimmed();
                     });
    if (take.size() > kOrderDocumentLimit) take = take.mid(0, kOrderDocumentLimit);
    for (const MarkedDocument& d : take) {
        WorkRow r;
        r.iff = d.id.trimmed();
        r.caption = d.caption;
        r.nameua = d.nameua;
        r.txp = 1;
        r.txf = book_.firstTxf(r.iff);
        r.mdoc = QStringLiteral("1");
        for (const QString& a : book_.amendments(r.iff)) r.az += a + QLatin1Char(',');
        rows_ << r;
    }
}

bool StagedOrder::pickOrder(const QString& picked) {
    const QString nzam = picked.trimmed();
    if (nzam.isEmpty() || stage_ < 2) return false;
    if (auto next = book_.stageRow(nzam, stage_ + 1); next && next->datestep.isValid()) {
        if (messages_)
            messages_->tell(
                QStringLiteral("Дане замовлення в процесі виконання на старшому етапі!"),
                mb::Ok + mb::IconExclamation, QStringLiteral("Повідомлення"));
        number_.clear();
        return false;
    }
    auto o = book_.order(nzam);
    if (!o) return false;
    number_ = nzam;
    canExecute_ = true;
    declarant = o->declarant;
    provider = o->provider;
    if (auto row = book_.stageRow(nzam, stage_); row && row->datestep.isValid()) {
        date = row->datestep;
        note = row->comm;
    } else {
        date = QDate::currentDate();
        note.clear();
    }
    if (stage_ > 2) {
        if (o->statezam.toInt() > 2) {
            const int a =
                messages_ ? messages_->ask(QStringLiteral("Замовлення ") + nzam + QLatin1Char(' ') +
                                               statusName(o->statezam) +
                                               QStringLiteral(". Відновити його до роботи?"),
                                           mb::YesNo + mb::IconQuestion, QStringLiteral("Увага!"))
                          : platform::answer::No;
            if (a == platform::answer::Yes) status_ = QStringLiteral("2");
        } else {
            status_ = QStringLiteral("2");
        }
    } else {
        status_ = o->statezam;
    }
    // The saved documents of the order picked last: those of an earlier pick go first.
    rows_.erase(
        std::remove_if(rows_.begin(), rows_.end(), [](const WorkRow& r) { return r.sflag; }),
        rows_.end());
    for (const Purchase& p : book_.purchases(nzam)) {
        const bool listed = std::any_of(rows_.begin(), rows_.end(), [&](const WorkRow& r) {
            return orderKey(r.iff) == orderKey(p.iff);
        });
        if (listed) continue;
        WorkRow r;
        static_cast<Purchase&>(r) = p;
        r.checked = true;
        r.sflag = true;
        rows_ << r;
    }
    if (stage_ == lastStage()) status_ = QStringLiteral("0");
    setCurrentRow(rows_.isEmpty() ? -1 : std::max(0, current_));
    return true;
}

void StagedOrder::tickAll(bool on) {
    for (WorkRow& r : rows_) r.checked = on;
    setCurrentRow(rows_.isEmpty() ? -1 : 0);
}

void StagedOrder::setCurrentRow(int row) {
    amendments_.clear();
    current_ = (row >= 0 && row < rows_.size()) ? row : -1;
    if (current_ < 0) return;
    const WorkRow& r = rows_[current_];
    QStringList items;
    for (const QString& a : r.az.split(u',')) items << a.trimmed();
    const bool all = r.az.trimmed().isEmpty();
    for (const QString& a : book_.amendments(r.iff))
        amendments_ << Amendment{a, all || items.contains(a.trimmed())};
}

void StagedOrder::saveAmendments() {
    if (current_ < 0) return;
    QString az;
    for (const Amendment& a : amendments_)
        if (a.checked) az += a.az + QLatin1Char(',');
    rows_[current_].az = az;
}

void StagedOrder::execute() {
    if (!canExecute_) return;
    if (stage_ == 1) {
        auto n = book_.createOrder(process_, date, declarant, provider, note);
        if (!n) {
            number_.clear();
            if (messages_ && n.kind() == xbase::ErrorKind::Locked)
                messages_->tell(
                    QStringLiteral("Процес заблокований іншим користувачем. Спробуйте пізніше!"),
                    mb::Ok + mb::IconExclamation, QStringLiteral("Повідомлення"));
            else if (messages_)
                messages_->tell(n.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        } else {
            number_ = *n;
        }
    } else if (!number_.isEmpty()) {
        const int last = lastStage();
        // A write that fails is told once, after the rest has been tried.
        QString failed;
        auto keep = [&failed](const platform::Status& st) {
            if (!st && failed.isEmpty()) failed = st.message();
        };
        keep(book_.setStatus(number_, status_));
        keep(book_.setStage(number_, stage_, date, note));
        if (stage_ == 2) {
            // The question names the ticked documents (the first of a long list).
            QStringList names;
            qsizetype ticked = 0;
            for (const WorkRow& r : rows_) {
                if (!r.checked) continue;
                if (++ticked <= kQuestionListed)
                    names << (setup_.decipher ? setup_.decipher(r.caption) : r.caption).trimmed();
            }
            if (ticked > kQuestionListed)
                names << QStringLiteral("... та ще %1").arg(ticked - kQuestionListed);
            QString question = QStringLiteral("Додати відмічені документи до замовлення?");
            if (!names.isEmpty()) question += QStringLiteral("\n\n") + names.join(u'\n');
            const int a = messages_ ? messages_->ask(question, mb::YesNo + mb::IconQuestion,
                                                     QStringLiteral("Увага"))
                                    : platform::answer::No;
            if (a == platform::answer::Yes)
                for (const WorkRow& r : rows_) {
                    if (!r.checked) continue;
                    keep(book_.savePurchase(number_, r));
                }
        }
        if (stage_ > 2 && stage_ < last) {
            if (stage_ == 3) {
                saveAmendments();
                if (requisites_) {
                    RequisitesCall call{setup_.fcryption, setup_.bPath, setup_.dbpath,
                                        number_.trimmed().toLower(), &rows_};
                    requisites_->frmzamov(call);
                    // The form may have cancelled the order (status 5).
                    if (std::optional<Order> o = book_.order(number_))
                        status_ = o->statezam.trimmed();
                }
            }
            if (status_ == QLatin1String("2") || status_ == QLatin1String("5"))
                for (const WorkRow& r : rows_)
                    if (!r.checked) keep(book_.removePurchase(number_, r.iff));
        }
        if (stage_ == last)
            for (const WorkRow& r : rows_)
                if (r.checked) keep(book_.clearMark(number_, r.iff));
        if (!failed.isEmpty() && messages_)
            messages_->tell(failed, mb::Ok + mb::IconError, QStringLiteral("Помилка"));
    }
    wide_ = false;
    canExecute_ = canPick_ = false;
}

}  // namespace ordering
