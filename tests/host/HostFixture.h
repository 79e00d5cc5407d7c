/*
 * Each constructor argument points one variable at its own subfolder of the temporary directory;
 * ScopedEnv holds each setting for the fixture's lifetime. The constructor also installs a log
 * observer that appends every log call to a list guarded by a mutex, and the destructor removes
 * it. Tests build paths with Path and inspect captured lines through Logs, Logged and CountLogged.
 */
#pragma once
// Points every IME folder at a fresh temporary tree through the XDG variables,
// so no test touches the real home. Captures log lines.
#include "host/Log.h"
#include "support/FileBytes.h"
#include "support/ScopedEnv.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace qn::test {

// One captured log call, with level, module and text as the observer received them.
struct LogLine {
    int level;
    std::wstring module;
    std::wstring text;
};

class HostFixture : public ::testing::Test {
protected:
    HostFixture()
        : dataHome_("XDG_DATA_HOME", Path("data")), dataDirs_("XDG_DATA_DIRS", Path("common")),
          configHome_("XDG_CONFIG_HOME", Path("config")), configDirs_("XDG_CONFIG_DIRS", Path("etc")),
          runtime_("XDG_RUNTIME_DIR", Path(""))
    {
        // Each append takes logMutex_, so calls made from several threads do not race on logs_.
        SetLogObserverForTesting([this](int level, const std::wstring& module, const std::wstring& text) {
            std::lock_guard lock(logMutex_);
            logs_.push_back({level, module, text});
        });
    }
    // Clears the observer first, so no later log call reaches this destroyed fixture.
    ~HostFixture() override { SetLogObserverForTesting({}); }

    std::string Path(const std::string& rel) const { return dir_.filePath(QString::fromStdString(rel)).toStdString(); }
    // The folder the IME is expected to use under XDG_DATA_HOME, without a trailing slash.
    std::string UserDataFolder() const { return Path("data/Vantor/VantorPinyin"); }

    // Returns a copy taken under the lock, so callers can iterate while logging continues.
    std::vector<LogLine> Logs()
    {
        std::lock_guard lock(logMutex_);
        return logs_;
    }
    bool Logged(int level, const std::wstring& module, const std::wstring& text)
    {
        for (const LogLine& l : Logs())
            if (l.level == level && l.module == module && l.text == text)
                return true;
        return false;
    }
    // Counts lines whose text matches exactly, whatever their level or module.
    size_t CountLogged(const std::wstring& text)
    {
        size_t n = 0;
        for (const LogLine& l : Logs())
            n += l.text == text;
        return n;
    }

    // Declared before the ScopedEnv members, so it is constructed first; the constructor's
    // initializers call Path, which depends on it.
    QTemporaryDir dir_;

private:
    ScopedEnv dataHome_, dataDirs_, configHome_, configDirs_, runtime_;
    std::mutex logMutex_;
    std::vector<LogLine> logs_;
};

} // namespace qn::test
