#pragma once

#include "vault/SshKeyEditorResult.h"

namespace velkor {

class NativeApi;

// The key editor's generator: the native library's key generation through the bridge. Failures
// pass through with their text (the editor shows them); before the bridge is started the call
// fails with the bridge's not-initialised error.
SshKeyGenerator nativeSshKeyGenerator();

// The same over a given bridge (tests open their own).
QCoro::Task<Result<GeneratedSshKey>> generateSshKey(NativeApi& api, QString algorithm, quint32 bits,
                                                    QString passphrase);

} // namespace velkor
