#pragma once

#include "vault/SshKeyEditorResult.h"

namespace velkor {

class NativeApi;
class NativeLib;

// The key editor's generator: that native library's key generation through its bridge. Failures
// pass through with their text (the editor shows them); before the bridge is started the call
// fails with the bridge's not-initialised error. The library outlives the generator.
SshKeyGenerator nativeSshKeyGenerator(NativeLib& native);

// The same over a given bridge (tests open their own).
QCoro::Task<Result<GeneratedSshKey>> generateSshKey(NativeApi& api, QString algorithm, quint32 bits,
                                                    QString passphrase);

} // namespace velkor
