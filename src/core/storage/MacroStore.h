/*
 * Reads and writes macros through a borrowed preferences store, which must outlive this object and
 * any load or save still running.
 */
#pragma once

#include <QList>
#include <qcorotask.h>

#include "core/Result.h"
#include "core/model/Macro.h"

namespace velkor {

class PreferencesStore;

// Macros ("macros_v1"), stored as they are.
class MacroStore
{
public:
    explicit MacroStore(PreferencesStore& preferences);

    QCoro::Task<Result<QList<Macro>>> loadMacros() const;
    QCoro::Task<Result<void>> saveMacros(QList<Macro> macros) const;

private:
    PreferencesStore* m_preferences;
};

} // namespace velkor
