#include "kernel/commandwindow.h"

namespace kernel {

using platform::Status;

Status gridrest(int mode, CommandWindow* b, const QString& lwin) {
    if (mode == 2) return b ? b->callMethod(QStringLiteral("resetlayout")) : Status::ok();
    // The selection dialog is held only while it is open.
    SelectionDialog* d =
        b && (mode == 12 || mode == 13 || mode == 14) ? b->selectionDialog() : nullptr;
    if (!d) return Status::ok();
    if (mode == 12) d->createfilter();
    if (mode == 13) d->deletefilter();
    if (mode == 14) d->setfilter(lwin);
    return Status::ok();
}

}  // namespace kernel
