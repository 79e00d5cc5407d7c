#pragma once
// Runs a command-line tool (xclip, xdotool, ...) to its end, at most 15 s,
// with `input` on its standard input. Its standard output; empty when it
// could not be started.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace qn::test {

inline QByteArray RunTool(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(15000);
    return process.readAllStandardOutput();
}

} // namespace qn::test
