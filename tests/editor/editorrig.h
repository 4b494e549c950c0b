#pragma once
// The sample database's rig with the record editor behind the browser's editing commands.

#include <functional>
#include <memory>

#include "../browser/samplerig.h"
#include "editor/browserediting.h"

namespace editdb {

struct EditorRig {
    editor::BrowserEditing* editing = nullptr;
    std::unique_ptr<samplerig::SampleRig> rig;
    // before: runs on the sample's database folder before the browser opens it.
    explicit EditorRig(samplerig::Options o, const std::function<void(const QString& folder)>& before = {}) {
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

}  // namespace editdb
