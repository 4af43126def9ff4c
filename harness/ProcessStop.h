#pragma once
// Ends a helper process that a test or benchmark started: asked first, killed when it does not
// end within 10 s.

#include <QProcess>

inline void stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
