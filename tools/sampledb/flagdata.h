#pragma once
// The data that reaches every rule of a flag program, added to a written sample: the sample
// becomes a database of code 4417, 4452 or 7719 whose first documents lie around each date
// window of a run on `today`, with replacing-document rows, comments in
// Reestr\minireestrall.DBF and, for the client registry, products with their end dates and
// the demo, seminar and test clients that the registry drops.

#include <QDate>
#include <QString>

#include "platform/result.h"

namespace sampledb {

// The codes addFlagData knows.
bool isFlagCode(const QString& code);

platform::Status addFlagData(const QString& folder, const QString& code, const QDate& today);

}  // namespace sampledb
