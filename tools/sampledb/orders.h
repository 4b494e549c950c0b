#pragma once
// The sample's orders: the order tables installed into the database folder and a dozen
// orders of both processes, in every stage, over documents of the sample.

#include <QDate>
#include <QString>
#include <cstdint>

#include "platform/result.h"

namespace sampledb {

platform::Status writeSampleOrders(const QString& dbFolder, uint64_t seed, const QDate& day);

}  // namespace sampledb
