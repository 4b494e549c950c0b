#include "adminfixture.h"

namespace admintest {

std::vector<std::map<QString, QString>> rows(const QString& path) {
    std::vector<std::map<QString, QString>> out;
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return out;
    xbase::Reader rd(**t);
    while (rd.next()) {
        std::map<QString, QString> row;
        for (int i = 0; i < (*t)->fieldCount(); ++i) {
            auto v = rd.value(i);
            QString s;
            if (v) {
                if (v->isNumber())
                    s = QString::number(v->asNumber());
                else if (v->isDateTime())
                    s = v->asDateTime().isValid() ? v->asDateTime().toString(Qt::ISODate)
                                                  : QString();
                else
                    s = v->asText().trimmed();
            }
            row[(*t)->field(i).name.toLower()] = s;
        }
        out.push_back(std::move(row));
    }
    return out;
}

platform::Status appendRow(const QString& path, const xbase::FieldValues& v) {
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return t.status();
    auto r = (*t)->append(v);
    return r ? platform::Status::ok() : r.status();
}

QByteArray python(const QByteArray& script, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput();
}

bool havePython(const char* module) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import ") + QString::fromLatin1(module)});
    p.waitForFinished(20000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace admintest
