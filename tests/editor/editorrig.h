#pragma once
// The sample database's rig with the record editor behind the browser's editing commands.

#include <functional>
#include <memory>

#include "../browser/samplerig.h"
#include "editor/browserediting.h"
#include "editor/classfld.h"
#include "editor/edithtml.h"
#include "waitfor.h"

namespace editdb {

struct EditorRig {
    editor::BrowserEditing* editing = nullptr;
    std::unique_ptr<samplerig::SampleRig> rig;
    // before: runs on the sample's database folder before the browser opens it.
    explicit EditorRig(samplerig::Options o,
                       const std::function<void(const QString& folder)>& before = {}) {
        o.allHtm = true;
        o.editing = [this](platform::Messages* m) {
            auto e = std::make_unique<editor::BrowserEditing>(m);
            editing = e.get();
            return e;
        };
        rig = std::make_unique<samplerig::SampleRig>(o);
        if (before) before(rig->prog + QStringLiteral("/bases/sample/"));
    }
};

// The row of the editor's record view that shows a member, by the member's name; -1 when none.
inline int rowOf(editor::edithtml& w, const char* name) {
    const auto& ms = w.oRecord().items.front()->members;
    for (size_t i = 0; i < ms.size(); ++i)
        if (ms[i]->Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// Presses that row and waits until the editor has made it current.
inline bool press(editor::edithtml& w, const char* name) {
    const int row = rowOf(w, name);
    if (row < 0) return false;
    w.pressRow(row);
    return testgui::waitFor([&] { return w.currentRow() == row; });
}

}  // namespace editdb
