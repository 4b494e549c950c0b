#pragma once
// The content of the sample documents database. Everything about document j is a pure
// function of (seed, j), so the generator streams rows without holding the documents, and a
// row that refers to another document recomputes what it needs of it.

#include <QDate>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace sampledb {

// splitmix64: small, fast and the same on every platform (std distributions are not).
class Rng {
  public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    // A generator for one purpose of one item, independent of the others.
    static Rng of(uint64_t seed, uint64_t item, uint64_t stream);
    uint64_t next();
    // 0 <= r < n (n > 0).
    int below(int n) { return int(next() % uint64_t(n)); }
    // True with the given chance in per mille.
    bool chance(int perMille) { return below(1000) < perMille; }
    template <class T>
    const T& pick(const std::vector<T>& items) {
        return items[size_t(below(int(items.size())))];
    }

  private:
    uint64_t s_;
};

// Document states, as the documents and the table `kst` hold them.
namespace state {
inline const QString InForce = QStringLiteral("чинний");
inline const QString InForceUa = QStringLiteral("чинний в Україні");
inline const QString Replaced = QStringLiteral("замінений ");
inline const QString Cancelled = QStringLiteral("скасований");
inline const QString NotYet = QStringLiteral("ще не введений в дію");
inline const QString Suspended = QStringLiteral("призупинений");
}  // namespace state
QStringList allStates();

// A class of the classification tree `knd`.
struct Class {
    QString id;      // "01", "01.020", "01.020.10"
    QString parent;  // "0" at the top
    QString caption;
};

// A row of a small reference book: a code and its name.
struct RefRow {
    QString id;
    QString name;
    QString extra;
};

// An amendment of a document.
struct Amendment {
    QString id;  // the document's iff, "-" and the number
    QString az;  // "Зміна № 1"
    QDate dv;
    QString fpdf;  // empty when it has no file
    QString pi;    // the issue that announced it
};

struct Doc {
    qint64 index = 0;
    QString id;  // also iff
    QString caption;
    QString nameua;
    QString tru;    // Russian name; empty for most documents of our own
    QString tu;     // English name of adopted international documents
    QString annot;  // scope, for some documents
    QString vid;    // document kind code (reference book `vid`)
    QString tk;     // technical committee code (reference book `tk`)
    QString kst;
    QDate dv;  // entry into force
    QDate wd;  // cessation; invalid: NULL
    int kps = 0;
    int txf = 0;  // copies in the fund, 0: NULL
    QString fpdf;
    QString flag1;
    QString flag3;
    QString flag4;
    QString developer;
    QStringList classes;  // codes of `knd` leaves
    std::vector<Amendment> amendments;
    qint64 replacedBy = -1;      // the document that replaced this one
    std::vector<qint64> refers;  // documents this one refers to (normative references)
    qint64 related = -1;         // an earlier edition or a related document
};

class Content {
  public:
    Content(uint64_t seed, qint64 docCount);

    qint64 docCount() const { return count_; }
    uint64_t seed() const { return seed_; }
    // The day the data were issued: the base of all content dates (never the clock's).
    static QDate dataDate() { return QDate(2026, 5, 1); }

    Doc doc(qint64 j) const;
    // Cheap parts, for rows that name other documents.
    QString idOf(qint64 j) const;
    QString captionOf(qint64 j) const;
    QString stateOf(qint64 j) const;
    qint64 replacementOf(qint64 j) const;  // -1 unless the document is replaced
    // The documents that document k replaces (those whose replacement is k).
    std::vector<qint64> replacedBy(qint64 k) const;

    const std::vector<Class>& classes() const { return classes_; }
    const std::vector<RefRow>& kinds() const;
    const std::vector<RefRow>& committees() const;
    // Codes of flag1 and flag2 with their names.
    static const std::vector<RefRow>& flag1Codes();
    static const std::vector<RefRow>& flag2Codes();

    // The issue name for a date: "ІПС 5-2015", two-digit year before 2000.
    static QString issueName(const QDate& d);
    // The flag1 code of the 4417 rules on the data date.
    static QString flagFor(const QString& kst, const QDate& dv, const QDate& wd, bool replaced);
    // A Latin file name stem for a designation: "DSTU_3008-2015".
    static QString fileStem(const QString& caption);

  private:
    struct Head {
        int kind;  // index into the designation kinds
        int year;
        QString kst;
    };
    Head head(qint64 j) const;

    uint64_t seed_;
    qint64 count_;
    std::vector<Class> classes_;
    std::vector<int> leaves_;  // indexes of classes without children
};

}  // namespace sampledb
