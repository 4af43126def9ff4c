#pragma once
// Qt warns on every start without XDG_RUNTIME_DIR (as root from a plain shell, say) and then
// uses a private folder of its own, /tmp/runtime-USER: nothing the user can or need act on.
// Only that warning is dropped; every other message goes where it went before.

void dropMissingRuntimeDirectoryWarning();
