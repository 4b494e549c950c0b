#include "content.h"

#include <algorithm>

namespace sampledb {

namespace {

// Hash streams, so that one purpose's draws never shift another's.
enum Stream : uint64_t {
    StreamHead = 1,
    StreamName,
    StreamDates,
    StreamLinks,
    StreamLists,
    StreamMisc,
    StreamTree,
    StreamCaption,
};

uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A phrase in Ukrainian, Russian and English.
struct Phrase {
    const char* ua;
    const char* ru;
    const char* en;
};

const Phrase kSubjects[] = {
    {"Системи управління якістю", "Системы менеджмента качества", "Quality management systems"},
    {"Будинки і споруди", "Здания и сооружения", "Buildings and structures"},
    {"Електроустановки будинків", "Электроустановки зданий", "Electrical installations"},
    {"Продукти харчові", "Продукты пищевые", "Food products"},
    {"Безпека праці", "Безопасность труда", "Occupational safety"},
    {"Інформаційні технології", "Информационные технологии", "Information technology"},
    {"Вироби медичні", "Изделия медицинские", "Medical devices"},
    {"Метрологія", "Метрология", "Metrology"},
    {"Сталь листова", "Сталь листовая", "Steel sheets"},
    {"Машини сільськогосподарські", "Машины сельскохозяйственные", "Agricultural machinery"},
    {"Охорона довкілля", "Охрана окружающей среды", "Environmental protection"},
    {"Енергозбереження", "Энергосбережение", "Energy conservation"},
    {"Цемент загальнобудівельного призначення", "Цемент общестроительный", "Common cement"},
    {"Трубопровідна арматура", "Арматура трубопроводная", "Industrial valves"},
    {"Автомобільні дороги", "Дороги автомобильные", "Motor roads"},
    {"Пожежна безпека", "Пожарная безопасность", "Fire safety"},
    {"Вода питна", "Вода питьевая", "Drinking water"},
    {"Засоби індивідуального захисту", "Средства индивидуальной защиты",
     "Personal protective equipment"},
    {"Нафта і нафтопродукти", "Нефть и нефтепродукты", "Petroleum products"},
    {"Побутові електричні прилади", "Приборы электрические бытовые",
     "Household electrical appliances"},
    {"Деревина клеєна", "Древесина клееная", "Glued laminated timber"},
    {"Освітлення штучне", "Освещение искусственное", "Artificial lighting"},
    {"Шини пневматичні", "Шины пневматические", "Pneumatic tyres"},
    {"Зварювання", "Сварка", "Welding"},
};

const Phrase kObjects[] = {
    {"Вироби", "Изделия", "Products"},           {"Матеріали", "Материалы", "Materials"},
    {"Обладнання", "Оборудование", "Equipment"}, {"Конструкції", "Конструкции", "Structures"},
    {"Процеси", "Процессы", "Processes"},        {"Системи", "Системы", "Systems"},
    {"Зразки", "Образцы", "Specimens"},
};

const Phrase kAspects[] = {
    {"Загальні вимоги", "Общие требования", "General requirements"},
    {"Методи випробувань", "Методы испытаний", "Test methods"},
    {"Терміни та визначення понять", "Термины и определения", "Terms and definitions"},
    {"Технічні умови", "Технические условия", "Technical conditions"},
    {"Вимоги безпеки", "Требования безопасности", "Safety requirements"},
    {"Правила приймання", "Правила приемки", "Acceptance rules"},
    {"Основні положення", "Основные положения", "Basic provisions"},
    {"Методи контролю", "Методы контроля", "Control methods"},
    {"Маркування, пакування, транспортування і зберігання",
     "Маркировка, упаковка, транспортирование и хранение",
     "Marking, packaging, transport and storage"},
    {"Класифікація", "Классификация", "Classification"},
    {"Настанови щодо застосування", "Руководство по применению", "Guidelines for application"},
    {"Вимоги до проєктування", "Требования к проектированию", "Design requirements"},
    {"Визначення показників якості", "Определение показателей качества",
     "Determination of quality indicators"},
    {"Структура і правила оформлення", "Структура и правила оформления",
     "Structure and presentation rules"},
};

const char* kScopes[] = {
    "Цей стандарт поширюється на продукцію та роботи галузі \"%1\" і встановлює %2.",
    "Стандарт встановлює %2 для галузі \"%1\" і придатний для цілей сертифікації.",
    "Норми поширюються на об'єкти галузі \"%1\", що проєктуються, будуються та "
    "реконструюються; вони встановлюють %2.",
    "Документ призначено для підприємств галузі \"%1\"; він встановлює %2.",
};

const char* kDevelopers[] = {
    "ДП \"УкрНДНЦ\"",
    "ТК 93 \"Системи управління якістю\"",
    "ДП \"Укрметртестстандарт\"",
    "ДП \"Науково-дослідний інститут будівельних конструкцій\"",
    "Інститут електрозварювання ім. Є. О. Патона НАН України",
    "ДП \"Харківстандартметрологія\"",
    "ТОВ \"Науково-технічний центр \"Енергоаудит\"",
    "Національний університет харчових технологій",
};

// Designation kinds: how numbers and years are written, and the document kind they belong to.
struct DesignationKind {
    const char* prefix;
    const char* vid;
    bool gost;     // "ГОСТ s.N-yy": year of two digits after a hyphen
    bool russian;  // has a Russian name
    bool english;  // adopted international document: an English name
    int yearFrom, yearTo;
    int weight;
};

const DesignationKind kKinds[] = {
    {"ДСТУ ", "ДСТУ", false, false, false, 1993, 2025, 30},
    {"ДСТУ ISO ", "ДСТУ", false, false, true, 1999, 2025, 18},
    {"ДСТУ EN ", "ДСТУ", false, false, true, 2005, 2025, 14},
    {"ДСТУ IEC ", "ДСТУ", false, false, true, 2004, 2025, 6},
    {"ДСТУ ГОСТ ", "ДСТУ", false, true, false, 2000, 2012, 8},
    {"ГОСТ ", "ГОСТ", true, true, false, 1970, 1999, 12},
    {"ДБН В.2.2-", "ДБН", false, false, false, 2006, 2025, 5},
    {"ДСТУ-Н Б В.1.1-", "ДСТУ-Н", false, false, false, 2008, 2025, 3},
    {"СОУ ", "СОУ", false, false, false, 2004, 2024, 4},
};

// The documents every sample holds first, so that tests and people can find them.
struct Known {
    int kind;
    const char* caption;
    const char* nameua;
    const char* tru;
    const char* tu;
    int year;
};

const Known kKnown[] = {
    {0, "ДСТУ 3008:2015",
     "Інформація та документація. Звіти у сфері науки і техніки. Структура "
     "та правила оформлення",
     "", "", 2015},
    {1, "ДСТУ ISO 9001:2015", "Системи управління якістю. Вимоги", "",
     "Quality management systems. Requirements", 2015},
    {5, "ГОСТ 2.105-95",
     "Єдина система конструкторської документації. Загальні вимоги до "
     "текстових документів",
     "Единая система конструкторской документации. Общие требования "
     "к текстовым документам",
     "", 1995},
    {6, "ДБН В.2.2-15:2019", "Житлові будинки. Основні положення", "", "", 2019},
    {0, "ДСТУ 4163:2020",
     "Уніфікована система організаційно-розпорядчої документації. Вимоги "
     "до оформлювання документів",
     "", "", 2020},
};
constexpr int kKnownCount = int(sizeof(kKnown) / sizeof(kKnown[0]));

// The top of the classification and the captions of its lower levels.
const char* kTopClasses[][2] = {
    {"01", "Загальні положення. Термінологія. Стандартизація. Документація"},
    {"03", "Послуги. Організація виробництва, керування та якість"},
    {"11", "Охорона здоров'я"},
    {"13", "Довкілля. Захист людини від впливу довкілля. Безпека"},
    {"17", "Метрологія та вимірювання. Фізичні явища"},
    {"25", "Машинобудування"},
    {"27", "Енергетика і теплотехніка"},
    {"29", "Електротехніка"},
    {"35", "Інформаційні технології"},
    {"67", "Харчові технології"},
    {"77", "Металургія"},
    {"91", "Будівельні матеріали і будівництво"},
};

const char* kSubClasses[] = {
    "Загальні питання", "Словники",           "Кількості та одиниці",
    "Кольори",          "Технічні креслення", "Системи якості",
    "Вимірювання",      "Випробування",       "Безпека машин",
    "Охорона праці",    "Обладнання",         "Матеріали",
    "Захист від пожеж", "Контроль якості",    "Пакування",
    "Інші стандарти",
};

const std::vector<RefRow> kFlag1 = {
    {QStringLiteral("0"), QStringLiteral("Без позначки"), QString()},
    {QStringLiteral("01"), QStringLiteral("Термін дії минув"), QString()},
    {QStringLiteral("1021"), QStringLiteral("Скасовується протягом року"), QString()},
    {QStringLiteral("1022"), QStringLiteral("Скасовується протягом кварталу"), QString()},
    {QStringLiteral("1023"), QStringLiteral("Скасовується протягом місяця"), QString()},
    {QStringLiteral("1031"), QStringLiteral("Замінюється протягом року"), QString()},
    {QStringLiteral("1032"), QStringLiteral("Замінюється протягом кварталу"), QString()},
    {QStringLiteral("1033"), QStringLiteral("Замінюється протягом місяця"), QString()},
    {QStringLiteral("1041"), QStringLiteral("Набуває чинності протягом року"), QString()},
    {QStringLiteral("1042"), QStringLiteral("Набуває чинності протягом кварталу"), QString()},
    {QStringLiteral("1043"), QStringLiteral("Набуває чинності протягом місяця"), QString()},
};

const std::vector<RefRow> kFlag2 = {
    {QStringLiteral("30"), QStringLiteral("Є коментарі"), QString()},
};

QString u(const char* s) { return QString::fromUtf8(s); }

int quarterOf(const QDate& d) { return (d.month() - 1) / 3 + 1; }

}  // namespace

uint64_t Rng::next() {
    s_ += 0x9E3779B97F4A7C15ULL;
    return mix(s_);
}

Rng Rng::of(uint64_t seed, uint64_t item, uint64_t stream) {
    return Rng(mix(mix(seed ^ 0x5A17ULL) + item * 0x9E3779B97F4A7C15ULL) ^ (stream << 56));
}

QStringList allStates() {
    return {state::InForce,   state::InForceUa, state::Replaced,
            state::Cancelled, state::NotYet,    state::Suspended};
}

Content::Content(uint64_t seed, qint64 docCount) : seed_(seed), count_(docCount) {
    // Three levels: the fixed top, then sub-classes and groups chosen by the seed.
    const int subCount = int(sizeof(kSubClasses) / sizeof(kSubClasses[0]));
    int item = 0;
    for (const auto& top : kTopClasses) {
        const QString topId = QString::fromLatin1(top[0]);
        classes_.push_back({topId, QStringLiteral("0"), u(top[1])});
        Rng r = Rng::of(seed_, uint64_t(item++), StreamTree);
        const int subs = 2 + r.below(3);
        int code = 0;
        for (int s = 0; s < subs; ++s) {
            code += 10 + 10 * r.below(3);
            const QString subId = topId + QStringLiteral(".%1").arg(code, 3, 10, QLatin1Char('0'));
            classes_.push_back({subId, topId, u(kSubClasses[r.below(subCount)])});
            const int groups = r.below(4);  // some sub-classes are leaves themselves
            if (groups == 0) leaves_.push_back(int(classes_.size()) - 1);
            for (int g = 0; g < groups; ++g) {
                const QString gId =
                    subId + QStringLiteral(".%1").arg(10 * (g + 1), 2, 10, QLatin1Char('0'));
                classes_.push_back(
                    {gId, subId, u(kSubjects[r.below(int(std::size(kSubjects)))].ua)});
                leaves_.push_back(int(classes_.size()) - 1);
            }
        }
    }
}

const std::vector<RefRow>& Content::kinds() const {
    static const std::vector<RefRow> rows = {
        {QStringLiteral("ДСТУ"), QStringLiteral("Національний стандарт України"), QString()},
        {QStringLiteral("ГОСТ"), QStringLiteral("Міждержавний стандарт"), QString()},
        {QStringLiteral("ДБН"), QStringLiteral("Державні будівельні норми"), QString()},
        {QStringLiteral("ДСТУ-Н"), QStringLiteral("Настанова"), QString()},
        {QStringLiteral("СОУ"), QStringLiteral("Стандарт організації України"), QString()},
    };
    return rows;
}

const std::vector<RefRow>& Content::committees() const {
    static const std::vector<RefRow> rows = [] {
        std::vector<RefRow> r;
        const int numbers[] = {1, 20, 44, 63, 73, 93, 100, 105, 119, 140, 155, 185};
        for (size_t i = 0; i < std::size(numbers); ++i)
            r.push_back({QStringLiteral("ТК %1").arg(numbers[i]),
                         QStringLiteral("Технічний комітет стандартизації \"%1\"")
                             .arg(u(kSubjects[i * 2 % std::size(kSubjects)].ua)),
                         QString()});
        return r;
    }();
    return rows;
}

const std::vector<RefRow>& Content::flag1Codes() { return kFlag1; }
const std::vector<RefRow>& Content::flag2Codes() { return kFlag2; }

Content::Head Content::head(qint64 j) const {
    Head h;
    Rng r = Rng::of(seed_, uint64_t(j), StreamHead);
    if (j < kKnownCount) {
        h.kind = kKnown[j].kind;
        h.year = kKnown[j].year;
    } else {
        int total = 0;
        for (const auto& k : kKinds) total += k.weight;
        int w = r.below(total);
        h.kind = 0;
        while (w >= kKinds[h.kind].weight) w -= kKinds[h.kind++].weight;
        const auto& k = kKinds[h.kind];
        h.year = k.yearFrom + r.below(k.yearTo - k.yearFrom + 1);
    }
    const auto& k = kKinds[h.kind];
    const int s = r.below(100);
    if (j < kKnownCount)
        h.kst = j == 2 ? state::InForceUa : state::InForce;
    else if (k.gost)
        h.kst = s < 55 ? state::InForceUa : s < 80 ? state::Replaced : state::Cancelled;
    else if (h.year >= 2025 && s < 50)
        h.kst = state::NotYet;
    else
        h.kst = s < 62   ? state::InForce
                : s < 80 ? state::Replaced
                : s < 96 ? state::Cancelled
                         : state::Suspended;
    return h;
}

QString Content::idOf(qint64 j) const {
    return QStringLiteral("%1").arg(j + 1, 10, 10, QLatin1Char('0'));
}

QString Content::stateOf(qint64 j) const { return head(j).kst; }

QString Content::captionOf(qint64 j) const {
    if (j < kKnownCount) return u(kKnown[j].caption);
    const Head h = head(j);
    const auto& k = kKinds[h.kind];
    Rng r = Rng::of(seed_, uint64_t(j), StreamCaption);
    // The number carries j, so designations never repeat; known ones stay below 10000.
    const qint64 number = 10000 + j;
    QString part;
    if (r.chance(150)) part = QStringLiteral("-%1").arg(1 + r.below(9));
    if (k.gost) {
        const QString series =
            r.chance(400) ? QStringLiteral("%1.").arg(1 + r.below(30)) : QString();
        return u(k.prefix) + series + QString::number(number) + part +
               QStringLiteral("-%1").arg(h.year % 100, 2, 10, QLatin1Char('0'));
    }
    return u(k.prefix) + QString::number(number) + part + QStringLiteral(":%1").arg(h.year);
}

qint64 Content::replacementOf(qint64 j) const {
    if (head(j).kst != state::Replaced) return -1;
    Rng r = Rng::of(seed_, uint64_t(j), StreamLinks);
    const qint64 k = j + 1 + r.below(50);
    return k < count_ ? k : -1;
}

std::vector<qint64> Content::replacedBy(qint64 k) const {
    std::vector<qint64> out;
    for (qint64 j = std::max<qint64>(0, k - 50); j < k; ++j)
        if (replacementOf(j) == k) out.push_back(j);
    return out;
}

QString Content::issueName(const QDate& d) {
    const int y = d.year() >= 2000 ? d.year() : d.year() % 100;
    return QStringLiteral("ІПС %1-%2")
        .arg(d.month())
        .arg(y, d.year() >= 2000 ? 4 : 2, 10, QLatin1Char('0'));
}

QString Content::flagFor(const QString& kst, const QDate& dv, const QDate& wd, bool replaced) {
    const QDate t = dataDate();
    const QDate m = t.addMonths(1);
    const QDate y = t.addYears(1);
    auto inMonth = [&](const QDate& d) { return d.isValid() && t < d && d < m; };
    auto inQuarter = [&](const QDate& d) {
        return d.isValid() && d > t && d.year() == t.year() && quarterOf(d) == quarterOf(t);
    };
    auto inYear = [&](const QDate& d) { return d.isValid() && t < d && d < y; };
    const QString s = kst.trimmed().toLower();
    if (s.startsWith(state::InForce)) {
        if (inMonth(wd)) return replaced ? QStringLiteral("1033") : QStringLiteral("1023");
        if (inQuarter(wd)) return replaced ? QStringLiteral("1032") : QStringLiteral("1022");
        if (s == state::InForce && inYear(wd))
            return replaced ? QStringLiteral("1031") : QStringLiteral("1021");
    }
    if (s.startsWith(state::NotYet)) {
        if (inMonth(dv)) return QStringLiteral("1043");
        if (inQuarter(dv)) return QStringLiteral("1042");
        if (s == state::NotYet && inYear(dv)) return QStringLiteral("1041");
    }
    if (wd.isValid() && wd < t) return QStringLiteral("01");
    return QStringLiteral("0");
}

QString Content::fileStem(const QString& caption) {
    static const char* latin[] = {"A",  "B",  "V",  "H",    "D", "E", "Zh", "Z", "Y",  "Y", "K",
                                  "L",  "M",  "N",  "O",    "P", "R", "S",  "T", "U",  "F", "Kh",
                                  "Ts", "Ch", "Sh", "Shch", "",  "Y", "",   "E", "Yu", "Ya"};
    QString out;
    for (const QChar c : caption) {
        const char16_t ch = c.toUpper().unicode();
        if (ch >= u'А' && ch <= u'Я')
            out += QLatin1String(latin[ch - u'А']);
        else if (ch == u'І' || ch == u'Ї')
            out += QLatin1Char('I');
        else if (ch == u'Є')
            out += QLatin1String("Ye");
        else if (ch == u'Ґ')
            out += QLatin1Char('G');
        else if (c.isLetterOrNumber() && c.unicode() < 128)
            out += c;
        else if (c == QLatin1Char(' ') || c == QLatin1Char('.'))
            out += QLatin1Char('_');
        else if (c == QLatin1Char(':') || c == QLatin1Char('-'))
            out += QLatin1Char('-');
    }
    return out;
}

Doc Content::doc(qint64 j) const {
    Doc d;
    d.index = j;
    d.id = idOf(j);
    d.caption = captionOf(j);
    const Head h = head(j);
    const auto& k = kKinds[h.kind];
    d.kst = h.kst;
    d.vid = u(k.vid);

    Rng n = Rng::of(seed_, uint64_t(j), StreamName);
    if (j < kKnownCount) {
        d.nameua = u(kKnown[j].nameua);
        d.tru = u(kKnown[j].tru);
        d.tu = u(kKnown[j].tu);
    } else {
        const Phrase& s = kSubjects[n.below(int(std::size(kSubjects)))];
        const Phrase& a = kAspects[n.below(int(std::size(kAspects)))];
        const bool withObject = n.chance(350);
        const Phrase& o = kObjects[n.below(int(std::size(kObjects)))];
        const int partNo = n.chance(200) ? 1 + n.below(6) : 0;
        auto compose = [&](const char* subject, const char* object, const char* aspect,
                           const char* partWord) {
            QString t = u(subject);
            if (withObject) t += QStringLiteral(". ") + u(object);
            if (partNo) t += QStringLiteral(". %1 %2").arg(u(partWord)).arg(partNo);
            return t + QStringLiteral(". ") + u(aspect);
        };
        d.nameua = compose(s.ua, o.ua, a.ua, "Частина");
        if (k.russian) d.tru = compose(s.ru, o.ru, a.ru, "Часть");
        if (k.english) d.tu = compose(s.en, o.en, a.en, "Part");
        if (n.chance(300)) {
            QString scope = u(kScopes[n.below(int(std::size(kScopes)))]);
            d.annot = scope.arg(u(s.ua), u(a.ua).toLower());
        }
    }

    Rng t = Rng::of(seed_, uint64_t(j), StreamDates);
    const QDate base = dataDate();
    if (d.kst == state::NotYet) {
        d.dv = base.addDays(1 + t.below(400));
    } else {
        d.dv = QDate(h.year, 1 + t.below(12), 1 + t.below(28));
        if (d.dv > base) d.dv = base.addDays(-1 - t.below(60));
    }
    const int wdDraw = t.below(100);
    if (d.kst == state::Replaced || d.kst == state::Cancelled) {
        const qint64 span = std::max<qint64>(1, d.dv.daysTo(base) - 1);
        d.wd = d.dv.addDays(1 + qint64(t.next() % uint64_t(span)));
    } else if (d.kst == state::InForce && wdDraw < 8) {
        d.wd = base.addDays(1 + t.below(500));  // to be cancelled: the flag windows
    }
    d.kps = 4 + t.below(120);

    Rng m = Rng::of(seed_, uint64_t(j), StreamMisc);
    d.txf = m.chance(400) ? 1 + m.below(5) : 0;
    d.tk = committees()[size_t(m.below(int(committees().size())))].id;
    d.developer = u(kDevelopers[m.below(int(std::size(kDevelopers)))]);
    if (j < kKnownCount || m.chance(350))
        d.fpdf =
            fileStem(d.caption) + (m.chance(850) ? QStringLiteral(".pdf") : QStringLiteral(".txt"));
    d.flag3 = d.fpdf.isEmpty() ? QString() : QStringLiteral("00");
    d.flag4 = m.chance(30) ? QStringLiteral("1") : QString();

    Rng l = Rng::of(seed_, uint64_t(j), StreamLists);
    const int nClasses = 1 + (l.chance(300) ? 1 : 0) + (l.chance(80) ? 1 : 0);
    for (int c = 0; c < nClasses; ++c) {
        const QString code = classes_[size_t(leaves_[size_t(l.below(int(leaves_.size())))])].id;
        if (!d.classes.contains(code)) d.classes << code;
    }
    const int nAz = l.chance(250) ? 1 + l.below(3) : 0;
    QDate azDate = d.dv;
    for (int a = 0; a < nAz; ++a) {
        azDate = azDate.addDays(90 + l.below(700));
        if (azDate > base) break;
        Amendment am;
        am.id = d.id + QStringLiteral("-%1").arg(a + 1);
        am.az = QStringLiteral("Зміна № %1").arg(a + 1);
        am.dv = azDate;
        am.pi = issueName(azDate.addMonths(-1));
        if (!d.fpdf.isEmpty() && l.chance(600))
            am.fpdf = fileStem(d.caption) + QStringLiteral("_z%1.pdf").arg(a + 1);
        d.amendments.push_back(am);
    }
    d.replacedBy = replacementOf(j);
    if (j > 0) {
        const int nRefs = l.below(4);
        for (int r = 0; r < nRefs; ++r) {
            const qint64 target = qint64(l.next() % uint64_t(j));
            if (std::find(d.refers.begin(), d.refers.end(), target) == d.refers.end())
                d.refers.push_back(target);
        }
        if (l.chance(120)) d.related = qint64(l.next() % uint64_t(j));
    }
    d.flag1 = flagFor(d.kst, d.dv, d.wd, d.replacedBy >= 0);
    return d;
}

}  // namespace sampledb
