#pragma once
// A fresh temporary home for one test: the per-user and system XDG folders
// and the runtime folder point into it, so no test reads or writes the real
// home, and the variables are put back when it ends. The fixed-timer scale,
// which tests speed up, is back at 1 on both ends.
#include "platform/FixedTimers.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace qn::test {

class IsolatedHome {
public:
    IsolatedHome()
        : dataHome_("XDG_DATA_HOME", Path("data")), dataDirs_("XDG_DATA_DIRS", Path("common")),
          configHome_("XDG_CONFIG_HOME", Path("config")), configDirs_("XDG_CONFIG_DIRS", Path("etc")),
          runtime_("XDG_RUNTIME_DIR", Path("run"))
    {
        EXPECT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(dir_.filePath(QStringLiteral("run")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FixedTimers::SetPeriodScale(1.0);
    }
    ~IsolatedHome() { FixedTimers::SetPeriodScale(1.0); }
    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    // A path under the home ("" for the home itself).
    std::string Path(const std::string& relative) const
    {
        return dir_.filePath(QString::fromStdString(relative)).toStdString();
    }
    QString FilePath(const QString& relative) const { return dir_.filePath(relative); }

private:
    QTemporaryDir dir_;
    ScopedEnv dataHome_, dataDirs_, configHome_, configDirs_, runtime_;
};

} // namespace qn::test
